// Test tables list many literal strings; let them convert implicitly.
#undef QT_NO_CAST_FROM_ASCII

#include <foundation/verbosewriter.h>
#include <foundation/verbosewriteradminoutput.h>

#include <core/packagemanagercore.h>
#include <foundation/errors.h>

#include "helperrun.h"
#include "testfiles.h"

#include <QtCore/QRegularExpression>
#include <QtTest/QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace Ostra;

namespace {

// Fixed start of a block's first line. blocks() splits wherever this text occurs, so test messages
// must not contain it.
const QByteArray header("************************************* Invoked: ");

// The blocks of a log file: each starts with the header line.
QList<QByteArray> blocks(const QByteArray &log)
{
    // Text before the first header is left out, and a log without a header gives an empty list.
    // Searching from at + 1 steps past the current header, and a length of -1 makes mid() take the
    // rest of the log for the last block.
    QList<QByteArray> result;
    qsizetype at = log.indexOf(header);
    while (at >= 0) {
        const qsizetype next = log.indexOf(header, at + 1);
        result.append(log.mid(at, next < 0 ? -1 : next - at));
        at = next;
    }
    return result;
}

} // namespace

// Most tests run the writer in a helper process, because its state belongs to the process and the
// last flush happens at exit. The helper's arguments are a small script carried out from left to
// right: messages, "logfile" with a path, and "flush", which reports "flush=1" or "flush=0" on
// standard output. The tests then read the log file that is left. Tests of the output classes call
// them directly instead.
class tst_VerboseWriter : public QObject
{
    Q_OBJECT

private slots:
    void twoRunsTwoBlocks()
    {
        QTemporaryDir dir;
        QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
        const QString log = dir.filePath(QStringLiteral("InstallationLog.txt"));
        // Each pass is a process of its own writing to the same file, so the second has to append
        // its block and keep the first.
        for (const QString &text : { QStringLiteral("first run"), QStringLiteral("second run") }) {
            const HelperResult result = runHelper({ QStringLiteral("handler"),
                QStringLiteral("debug"), text, QStringLiteral("warning"), QStringLiteral("ü"),
                QStringLiteral("logfile"), log, QStringLiteral("flush") });
            QCOMPARE(result.exitCode, 0);
            QCOMPARE(result.out.trimmed(), QByteArray("flush=1"));
        }
        const QList<QByteArray> parts = blocks(readFile(log));
        QCOMPARE(parts.size(), 2);
        // Something other than a blank must follow "Invoked: ", so a header with an empty command
        // fails.
        static const QRegularExpression headerLine(
            QStringLiteral("^\\*{37} Invoked: \\S.*\\n$"));
        for (qsizetype i = 0; i < parts.size(); ++i) {
            const QStringList lines = QString::fromUtf8(parts.at(i)).split(u'\n');
            // split() removed the line end that the pattern asks for, so it is put back.
            QVERIFY2(headerLine.match(lines.at(0) + u'\n').hasMatch(), qPrintable(lines.at(0)));
            // Debug lines are logged even when not verbose; the clock starts at 0.
            QCOMPARE(lines.at(1), i == 0 ? QStringLiteral("[0] first run") : QStringLiteral("[0] second run"));
            // Only the end is compared, as the clock may have moved on since the first message.
            QVERIFY2(lines.at(2).endsWith(QStringLiteral("Warning: ü")), qPrintable(lines.at(2)));
            // The final newline leaves an empty fourth piece. With exactly four pieces a block is
            // the header, two messages and nothing else.
            QCOMPARE(lines.at(3), QString());
            QCOMPARE(lines.size(), 4);
        }
    }

    void linesOfManyThreadsStayWhole()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString log = dir.filePath(QStringLiteral("log.txt"));
        const int threads = 8;
        const int lines = 500;
        // Eight threads with 500 lines each make 4000 message lines in a single flush.
        const HelperResult result = runHelper({ QStringLiteral("handler"), QStringLiteral("threads"),
            QString::number(threads), QString::number(lines), QStringLiteral("logfile"), log,
            QStringLiteral("flush") });
        QCOMPARE(result.exitCode, 0);

        // The anchors at both ends reject a line that has a piece of another thread's line mixed
        // into it.
        static const QRegularExpression linePattern(
            QStringLiteral("^\\[\\d+\\] thread (\\d+) line (\\d+)$"));
        // Messages go to the log file and to standard error, and both copies must be whole.
        for (const QByteArray &output : { readFile(log), result.err }) {
            // next[t] is the line number expected from thread t. Threads may interleave freely,
            // but a lost, doubled or swapped line within one thread fails the comparison at once.
            QList<int> next(threads, 0);
            const QStringList all = QString::fromUtf8(output).split(u'\n', Qt::SkipEmptyParts);
            int seen = 0;
            for (const QString &line : all) {
                // The header line starts with a star and is no thread's message.
                if (line.startsWith(u'*'))
                    continue;
                const QRegularExpressionMatch match = linePattern.match(line);
                QVERIFY2(match.hasMatch(), qPrintable(line));
                const int thread = match.captured(1).toInt();
                // Each thread's lines arrive whole and in its own order.
                QCOMPARE(match.captured(2).toInt(), next[thread]++);
                ++seen;
            }
            // The order check cannot notice lines missing at the end of a thread; the total of
            // 4000 does.
            QCOMPARE(seen, threads * lines);
        }
    }

    void flushWithoutFileNameKeepsCollecting()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString log = dir.filePath(QStringLiteral("log.txt"));
        // The first flush has no file name yet: it reports success, writes nothing and keeps
        // "before". The second has a name and writes "before" and "middle" as one block.
        const HelperResult result = runHelper({ QStringLiteral("handler"),
            QStringLiteral("info"), QStringLiteral("before"), QStringLiteral("flush"),
            QStringLiteral("info"), QStringLiteral("middle"),
            QStringLiteral("logfile"), log, QStringLiteral("flush"),
            QStringLiteral("info"), QStringLiteral("after"), QStringLiteral("flush") });
        // The last flush also reports 1 although "after" is not written, so the value says that
        // nothing failed, not that something reached the file.
        QCOMPARE(outputLines(result.out), QStringList({ "flush=1", "flush=1", "flush=1" }));
        const QByteArray content = readFile(log);
        QCOMPARE(blocks(content).size(), 1);
        QVERIFY(content.contains("] before\n"));
        QVERIFY(content.contains("] middle\n"));
        // After a successful flush nothing more is collected or written.
        QVERIFY2(!content.contains("after"), content.constData());
    }

    void missingDirectoryWritesNothing()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString log = dir.filePath(QStringLiteral("never/created/log.txt"));
        const HelperResult result = runHelper({ QStringLiteral("handler"),
            QStringLiteral("info"), QStringLiteral("line"),
            QStringLiteral("logfile"), log, QStringLiteral("flush") });
        // A missing folder counts as success too: the log is skipped and the folder is not
        // created. This differs from a file that exists but cannot be opened, which gives 0.
        QCOMPARE(result.out.trimmed(), QByteArray("flush=1"));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("never"))));
    }

    void failedOutputKeepsCollectingAndExitRetries()
    {
        // An output that cannot open the file leaves the writer collecting; the
        // final flush at exit writes everything with the plain output.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString log = dir.filePath(QStringLiteral("log.txt"));
        // No flush follows "two", so finding both lines in one block shows that the failed attempt
        // neither lost "one" nor wrote it early, and that the exit wrote the rest.
        const HelperResult result = runHelper({ QStringLiteral("handler"),
            QStringLiteral("info"), QStringLiteral("one"), QStringLiteral("logfile"), log,
            QStringLiteral("flush-failing"), QStringLiteral("info"), QStringLiteral("two") });
        QCOMPARE(result.out.trimmed(), QByteArray("flush=0"));
        const QByteArray content = readFile(log);
        QCOMPARE(blocks(content).size(), 1);
        QVERIFY2(content.contains("] one\n") && content.contains("] two\n"), content.constData());
    }

    void permissionsIgnoreUmask()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString log = dir.filePath(QStringLiteral("log.txt"));
        // The umask is set before the writer creates the file. With 077 a file created as 0644
        // would end up as 0600, so the mode has to be set explicitly afterwards to reach 0644.
        const HelperResult result = runHelper({ QStringLiteral("umask"), QStringLiteral("077"),
            QStringLiteral("handler"), QStringLiteral("info"), QStringLiteral("x"),
            QStringLiteral("logfile"), log, QStringLiteral("flush") });
        QCOMPARE(result.out.trimmed(), QByteArray("flush=1"));
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(log).constData(), &info), 0);
        // The mask 07777 removes the file type bits from st_mode and keeps the permissions with
        // the special bits.
        QCOMPARE(info.st_mode & 07777, mode_t(0644));
    }

    void unwritableFileFailsPlainOutput()
    {
        // File permissions do not hold root back, so the write would succeed and the check below
        // would be wrong.
        if (::geteuid() == 0)
            QSKIP("Root can open any file; the unprivileged run is unwritableAsUnprivilegedUser.");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString log = dir.filePath(QStringLiteral("log.txt"));
        QFile file(log);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // The owner may read but not write, so opening for ReadWrite must fail; the output reports
        // that as false and does not throw.
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner));
        PlainVerboseWriterOutput output;
        QVERIFY(!output.write(log, QIODevice::ReadWrite | QIODevice::Append, "x"));
    }

    void unwritableAsUnprivilegedUser()
    {
        // The plain output fails on a file the user cannot open; the elevated
        // output of a command-line core cannot gain rights and throws, and
        // the writer keeps collecting.
        if (::geteuid() != 0)
            QSKIP("Needs root to switch to an unprivileged user.");
        if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
            QSKIP("setpriv is not installed.");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // QTemporaryDir creates its folder for the owner alone. The unprivileged user has to enter
        // it and create the results file in it, so the rights for others are added.
        QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
            | QFileDevice::ExeOwner | QFileDevice::ReadOther | QFileDevice::ExeOther
            | QFileDevice::WriteOther));
        const QString log = dir.filePath(QStringLiteral("log.txt"));
        QFile file(log);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // The log belongs to root with mode 0600, so the helper can see it in the folder but
        // cannot open it.
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        const QString results = dir.filePath(QStringLiteral("results"));

        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The inherited values may name folders of root that the new user cannot use, so home,
        // runtime and working directory all point to the opened folder.
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(dir.path());
        // The steps give the three expected lines in turn: the plain flush fails with 0, the
        // elevated one throws since a command-line core cannot ask for rights, and with the file
        // name cleared a flush succeeds without writing. Clearing it also leaves the flush at exit
        // no file to try.
        process.start(QStringLiteral("setpriv"), { QStringLiteral("--reuid=65534"),
            QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
            QStringLiteral(OKT_LOGGING_HELPER), QStringLiteral("results"), results,
            QStringLiteral("handler"), QStringLiteral("info"), QStringLiteral("line"),
            QStringLiteral("logfile"), log, QStringLiteral("flush"),
            QStringLiteral("core"), QStringLiteral("commandline"), QStringLiteral("flush-admin"),
            QStringLiteral("logfile"), QString(), QStringLiteral("flush") });
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 0);
        QCOMPARE(outputLines(readFile(results)),
                 QStringList({ "flush=0",
                               "error=Cannot elevate access rights while running from command line. "
                               "Please restart the application as administrator.",
                               "flush=1" }));
        // The file is read back as root; it must still be empty, so no failed attempt wrote part
        // of its text.
        QCOMPARE(readFile(log), QByteArray());
    }

    void adminOutputWritesLocallyWithRights()
    {
        // With rights already held (root) the elevated output writes through
        // the file engine directly.
        if (::geteuid() != 0)
            QSKIP("Gaining rights needs the elevated server when not root.");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString log = dir.filePath(QStringLiteral("log.txt"));
        PackageManagerCore core;
        VerboseWriterAdminOutput output(&core);
        QVERIFY(output.write(log, QIODevice::ReadWrite | QIODevice::Append | QIODevice::Text,
                             "first\n"));
        // A second write through the same output has to append, as the comparison expects both
        // lines in order.
        QVERIFY(output.write(log, QIODevice::ReadWrite | QIODevice::Append | QIODevice::Text,
                             "second\n"));
        QCOMPARE(readFile(log), QByteArray("first\nsecond\n"));
        // A missing folder is reported by the return value, unlike missing rights, which throw.
        QVERIFY(!output.write(dir.filePath(QStringLiteral("missing/log.txt")),
                              QIODevice::ReadWrite | QIODevice::Append, "x"));
    }
    void linkAtTheLogIsReplaced_data()
    {
        QTest::addColumn<QString>("output");
        QTest::newRow("plain output") << QStringLiteral("plain");
        QTest::newRow("output with rights") << QStringLiteral("admin");
        // This row takes the path where the writer itself opens the log through startWriting(),
        // before any output object is involved.
        QTest::newRow("log written while running") << QStringLiteral("running");
    }

    void linkAtTheLogIsReplaced()
    {
        // An archive of the installation may put a link where the log goes;
        // the run (often as root) writes its own file instead of appending to
        // what the link names.
        QFETCH(QString, output);
        // The other two rows need no extra rights and run for any user.
        if (output == QLatin1String("admin") && ::geteuid() != 0)
            QSKIP("Gaining rights needs the elevated server when not root.");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString victim = dir.filePath(QStringLiteral("victim"));
        QFile file(victim);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("original\n");
        file.close();
        // Mode 0600 differs from the 0644 that a log gets, so a permission change that went
        // through the link would show on the target later.
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        const QString log = dir.filePath(QStringLiteral("InstallationLog.txt"));
        QVERIFY(QFile::link(victim, log));

        const QIODevice::OpenMode mode = QIODevice::ReadWrite | QIODevice::Append | QIODevice::Text;
        if (output == QLatin1String("plain")) {
            PlainVerboseWriterOutput plain;
            QVERIFY(plain.write(log, mode, "line\n"));
        } else if (output == QLatin1String("admin")) {
            PackageManagerCore core;
            VerboseWriterAdminOutput admin(&core);
            QVERIFY(admin.write(log, mode, "line\n"));
        } else {
            VerboseWriter *writer = VerboseWriter::instance();
            // The writer opens the log here, so the link has to be replaced at this moment and not
            // at the flush. instance() is shared by the whole test process.
            QVERIFY(writer->startWriting(log));
            PlainVerboseWriterOutput plain;
            QVERIFY(writer->flush(&plain)); // closes the file
        }
        QCOMPARE(readFile(victim), QByteArray("original\n"));
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(victim).constData(), &info), 0);
        // Unchanged text is not enough: the mode must still be 0600, which shows that the log's
        // permissions were set on the new file.
        QCOMPARE(info.st_mode & 07777, mode_t(0600));
        // isFile() follows links and would also be true for a link to a regular file, so the link
        // has to be ruled out separately.
        QVERIFY(!QFileInfo(log).isSymLink());
        QVERIFY(QFileInfo(log).isFile());
    }
};

// No test here needs a screen, so a core application is enough and the tests run without a
// display.
QTEST_GUILESS_MAIN(tst_VerboseWriter)
#include "tst_verbosewriter.moc"
