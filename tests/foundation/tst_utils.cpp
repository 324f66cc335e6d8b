/*
 * Tests the free functions of foundation/utils.h, mostly with tables of input and expected result,
 * and with real files, processes and timers where the effect lies outside the return value.
 * Detached programs cannot be waited for directly, so they end their output file with a line "end"
 * and the test waits for that line before it reads. The file manager tests put a recording script
 * on a replaced PATH, and the image test runs itself again in a child process with another screen
 * scale.
 */
#include <foundation/utils.h>

#include "rerun.h"
#include "testfiles.h"

#include <QtConcurrent/QtConcurrent>
#include <QtCore/QBuffer>
#include <QtCore/QCommandLineParser>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtTest/QtTest>

#include <sstream>

using namespace Ostra;
using namespace Qt::Literals::StringLiterals;

namespace {

// A file-manager stand-in that appends its arguments, one per line, to a log.
bool writeRecorder(const QString &path, const QString &log)
{
    // Brackets around each argument make an empty one visible as "[]", where a bare line could be
    // overlooked. The "end" line comes last, so whoever waits for it reads a complete log. The log
    // path stands in single quotes in the script and so must not contain one itself.
    const QByteArray script = "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done >> '"
        + QFile::encodeName(log) + "'\necho end >> '" + QFile::encodeName(log) + "'\n";
    // The execute bit is needed because the script is started by its name through PATH.
    return writeFile(path, script)
        && QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                           | QFileDevice::ExeOwner);
}

// Replaces PATH for the lifetime of the object and puts the earlier value back in the destructor,
// also when a failed check returns early from the scope. The environment belongs to the whole
// process, so without the restore later tests would search the wrong folder.
class PathGuard
{
public:
    explicit PathGuard(const QByteArray &path) : m_old(qgetenv("PATH")) { qputenv("PATH", path); }
    ~PathGuard() { qputenv("PATH", m_old); }

private:
    QByteArray m_old;
};

} // namespace

class tst_Utils : public QObject
{
    Q_OBJECT

private slots:
    void startDetachedRunsInWorkingDirectory()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString out = dir.filePath(QStringLiteral("out"));
        qint64 pid = 0;
        // The relative file names land in the temporary folder only if the working directory was
        // applied. The shell writes out.tmp first and renames it at the end, so "out" appears
        // complete. "$$" is the shell's own process id, which must equal the pid handed back.
        QVERIFY(startDetached(QStringLiteral("/bin/sh"),
                              { QStringLiteral("-c"),
                                QStringLiteral("echo $$ > out.tmp; pwd >> out.tmp; echo end >> out.tmp;"
                                               " mv out.tmp out") },
                              dir.path(), &pid));
        QVERIFY(pid > 0);
        QVERIFY(waitForFile(out, "end\n"));
        const QList<QByteArray> lines = readFile(out).split('\n');
        QCOMPARE(lines.value(0).toLongLong(), pid);
        // A shell that inherits a PWD naming another folder prints its directory with links
        // resolved, so the expected path is made canonical as well.
        QCOMPARE(QString::fromLocal8Bit(lines.value(1)), QDir(dir.path()).canonicalPath());
    }

    void startFailures()
    {
        QVERIFY(!startDetached(QStringLiteral("/nonexistent/program"), {}, QString()));
        // The expected message has to be announced before the call; the test also fails if the
        // warning does not come.
        QTest::ignoreMessage(QtWarningMsg,
                             "Could not launch process /nonexistent/program with arguments QList(a, b)");
        QVERIFY(!launchDetached(QStringLiteral("/nonexistent/program"),
                                { QStringLiteral("a"), QStringLiteral("b") }));
    }

    void openLocationInFileManager_data()
    {
        QTest::addColumn<bool>("withXdgOpen");
        QTest::addColumn<bool>("exists");
        QTest::newRow("xdg-open, existing path") << true << true;
        // An unresolvable location still starts the file manager, with one empty argument.
        QTest::newRow("xdg-open, missing path gives empty argument") << true << false;
        QTest::newRow("only gnome-open") << false << true;
    }

    void openLocationInFileManager()
    {
        QFETCH(bool, withXdgOpen);
        QFETCH(bool, exists);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // This folder will be the whole PATH and holds a single recorder, so the test decides
        // which opener can be found, whatever is installed on the machine.
        const QString bin = dir.filePath(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(bin));
        const QString log = dir.filePath(QStringLiteral("log"));
        if (withXdgOpen)
            QVERIFY(writeRecorder(bin + QStringLiteral("/xdg-open"), log));
        else
            QVERIFY(writeRecorder(bin + QStringLiteral("/gnome-open"), log));

        // The location is handed over canonical: through a link it is the target.
        const QString target = dir.filePath(QStringLiteral("real dir"));
        QVERIFY(QDir().mkpath(target));
        const QString link = dir.filePath(QStringLiteral("link"));
        QVERIFY(QFile::link(target, link));

        {
            // The guard covers just the launch, as the child takes its copy of the environment
            // when it starts. The recorder still runs with this short PATH: its interpreter is
            // given as /bin/sh and it uses echo and printf, which common shells have built in.
            PathGuard path(QFile::encodeName(bin));
            // xdg-open is tried first; when it cannot be started, that failure is logged and
            // gnome-open gets its turn.
            if (!withXdgOpen)
                QTest::ignoreMessage(QtWarningMsg,
                                     QRegularExpression(QStringLiteral("^Could not launch process xdg-open")));
            Ostra::openLocationInFileManager(exists ? link : dir.filePath(QStringLiteral("missing")));
        }
        QVERIFY(waitForFile(log, "end\n"));
        // For the missing path the whole log must read "[]" and "end"; for the link it holds the
        // canonical path of "real dir". The space in that name would show up as two bracketed
        // lines if the argument were split.
        const QString expected = exists ? QDir(target).canonicalPath() : QString();
        QCOMPARE(QString::fromLocal8Bit(readFile(log)),
                 QStringLiteral("[%1]\nend\n").arg(expected));
    }

    void formatByteSize_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<int>("precision");
        QTest::addColumn<QString>("expected");
        const qint64 KiB = 1024;
        // Below 1024 the count is printed whole and the precision of 2 has no effect.
        QTest::newRow("zero") << qint64(0) << 2 << u"0 bytes"_s;
        QTest::newRow("1023 stays bytes") << qint64(1023) << 2 << u"1023 bytes"_s;
        QTest::newRow("1024 is one KB") << KiB << 2 << u"1.00 KB"_s;
        QTest::newRow("1536") << qint64(1536) << 2 << u"1.50 KB"_s;
        // The sign is dropped: -2048 gives 2048 / 1024 = 2.00 KB.
        QTest::newRow("negative formats like positive") << qint64(-2048) << 2 << u"2.00 KB"_s;
        // 1536 / 1024 is 1.5, which rounds up to 2 when no decimals are kept.
        QTest::newRow("precision 0") << qint64(1536) << 0 << u"2 KB"_s;
        // 5 * 1048576 + 524288 = 5767168 bytes, and 5767168 / 1048576 = 5.5.
        QTest::newRow("precision 1, MB") << qint64(5 * KiB * KiB + 512 * KiB) << 1 << u"5.5 MB"_s;
        QTest::newRow("GB") << KiB * KiB * KiB << 2 << u"1.00 GB"_s;
        QTest::newRow("EB") << KiB * KiB * KiB * KiB * KiB * KiB << 2 << u"1.00 EB"_s;
        // 2^63 - 1 is one byte short of 8 * 2^60, so two decimals round it to 8.00. This is the
        // largest input the type allows, so no unit above EB is needed.
        QTest::newRow("largest qint64") << std::numeric_limits<qint64>::max() << 2
                                        << u"8.00 EB"_s;
    }

    void formatByteSize()
    {
        QFETCH(qint64, bytes);
        QFETCH(int, precision);
        QFETCH(QString, expected);
        QCOMPARE(Ostra::formatByteSize(bytes, precision), expected);
    }

    void hashOfFileMatchesDigest_data()
    {
        QTest::addColumn<int>("size");
        // The sizes cover no data at all, an exact 1 MiB, and 3670016 bytes, where the last half
        // block must be hashed without stale bytes behind it.
        QTest::newRow("empty") << 0;
        QTest::newRow("one block exactly") << 1024 * 1024;
        QTest::newRow("three and a half blocks") << 3 * 1024 * 1024 + 512 * 1024;
    }

    void hashOfFileMatchesDigest()
    {
        QFETCH(int, size);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QByteArray content(size, Qt::Uninitialized);
        // The array starts uninitialized, so each byte has to be set here. i * 131 alone would
        // repeat every 256 bytes; mixing in i >> 9 alters the run every 512 bytes and stretches
        // the period to 128 KiB, so pieces swapped or shifted within that span change the digest.
        for (int i = 0; i < size; ++i)
            content[i] = char((i * 131) ^ (i >> 9));
        const QString path = dir.filePath(QStringLiteral("data"));
        QVERIFY(writeFile(path, content));
        QCOMPARE(hashOfFile(path, QCryptographicHash::Sha1),
                 QCryptographicHash::hash(content, QCryptographicHash::Sha1));
        QCOMPARE(hashOfFile(path, QCryptographicHash::Sha256),
                 QCryptographicHash::hash(content, QCryptographicHash::Sha256));
    }

    void hashOfDeviceStartsAtCurrentPosition()
    {
        QByteArray content("0123456789abcdef");
        QBuffer buffer(&content);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        // Ten bytes are skipped, leaving "abcdef"; a hash that rewound the device first would
        // cover all sixteen.
        QVERIFY(buffer.seek(10));
        QCOMPARE(hashOfDevice(&buffer, QCryptographicHash::Sha1),
                 QCryptographicHash::hash("abcdef", QCryptographicHash::Sha1));
    }

    void hashOfMissingFileIsEmpty()
    {
        // An empty result means the file could not be read. It cannot be confused with an empty
        // file, whose digest has the full length.
        QVERIFY(hashOfFile(QStringLiteral("/nonexistent/file"), QCryptographicHash::Sha1).isEmpty());
    }

    void hashesInParallel()
    {
        // Pool threads hash different files at the same time; each result must
        // be its own file's digest.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QList<QString> paths;
        QList<QByteArray> expected;
        for (int f = 0; f < 8; ++f) {
            // Sizes run from 2097152 bytes for f = 0 to 2125845 for f = 7, and the letter and the
            // middle byte differ as well, so a buffer or state shared between threads gives a
            // digest that matches no expected one.
            QByteArray content(2 * 1024 * 1024 + f * 4099, char('a' + f));
            content[content.size() / 2] = char(f);
            const QString path = dir.filePath(QString::number(f));
            QVERIFY(writeFile(path, content));
            paths.append(path);
            expected.append(QCryptographicHash::hash(content, QCryptographicHash::Sha1));
        }
        // A pool of its own with eight threads lets all eight files be hashed together, even where
        // the global pool would be smaller because of few cores.
        QThreadPool pool;
        pool.setMaxThreadCount(8);
        for (int round = 0; round < 4; ++round) {
            // blockingMapped returns results in the order of its input, whichever thread finishes
            // first, so the lists can be compared as they are. The rounds repeat the race with the
            // same files.
            const QList<QByteArray> results = QtConcurrent::blockingMapped(&pool, paths,
                [](const QString &path) { return hashOfFile(path, QCryptographicHash::Sha1); });
            QCOMPARE(results, expected);
        }
    }

    void sleepProcessingEvents()
    {
        bool fired = false;
        // A zero timer fires only when events are processed. A plain sleep would pass the time
        // check below but leave this flag false.
        QTimer::singleShot(0, this, [&fired] { fired = true; });
        QElapsedTimer timer;
        timer.start();
        Ostra::sleepProcessingEvents(25);
        QVERIFY2(timer.elapsed() >= 25, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(fired);

        fired = false;
        QTimer::singleShot(0, this, [&fired] { fired = true; });
        // A wait of 0 must still process pending events once instead of returning at once.
        Ostra::sleepProcessingEvents(0);
        QVERIFY(fired);
    }

    void argvToStringList()
    {
        char first[] = "prog";
        char second[] = "caf\xc3\xa9";
        // The null entry in the middle must become an empty string and keep its place, so the
        // indexes of later arguments do not move. The third entry holds the UTF-8 bytes of "é".
        char *argv[] = { first, nullptr, second };
        QCOMPARE(Ostra::argvToStringList(3, argv),
                 QStringList({ QStringLiteral("prog"), QString(), QStringLiteral("café") }));
        // The count decides, not the array: with 0 nothing of argv is taken, although it has
        // entries.
        QCOMPARE(Ostra::argvToStringList(0, argv), QStringList());
    }

    void conflictingOptions_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("none set") << QStringList() << QStringList();
        QTest::newRow("one set") << QStringList({ u"--beta"_s }) << QStringList();
        // The result follows the list of names given to the function, not the command line:
        // "--gamma --alpha" yields alpha, gamma. A single set option conflicts with nothing and
        // yields an empty list.
        QTest::newRow("two of three, in the order of the names")
            << QStringList({ u"--gamma"_s, u"--alpha"_s }) << QStringList({ u"alpha"_s, u"gamma"_s });
        QTest::newRow("all three") << QStringList({ u"--beta"_s, u"--gamma"_s, u"--alpha"_s })
                                   << QStringList({ u"alpha"_s, u"beta"_s, u"gamma"_s });
    }

    void conflictingOptions()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, expected);
        QCommandLineParser parser;
        parser.addOptions({ QCommandLineOption(QStringLiteral("alpha")),
                            QCommandLineOption(QStringLiteral("beta")),
                            QCommandLineOption(QStringLiteral("gamma")) });
        // parse() takes the first entry as the program name and skips it, so "prog" must be there
        // or the first option would be lost. Unlike process(), it reports errors by its return
        // value and does not end the test program.
        QVERIFY(parser.parse(QStringList(QStringLiteral("prog")) + arguments));
        QCOMPARE(Ostra::conflictingOptions(parser, { QStringLiteral("alpha"), QStringLiteral("beta"),
                                                     QStringLiteral("gamma") }),
                 expected);
    }

    void localeFallbackNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("en") << u"en"_s << QStringList({ u"en"_s });
        // The name itself comes first, then it is cut at its last dash again and again: "de-DE-x",
        // "de-DE", "de".
        QTest::newRow("de-DE-x") << u"de-DE-x"_s << QStringList({ u"de-DE-x"_s, u"de-DE"_s, u"de"_s });
        QTest::newRow("zh-Hant-TW") << u"zh-Hant-TW"_s << QStringList({ u"zh-Hant-TW"_s, u"zh-Hant"_s, u"zh"_s });
        // A dash at index 0 ends the cutting, since cutting there would leave an empty name.
        // "-x-y" therefore stops at "-x".
        QTest::newRow("leading dash is not cut") << u"-x"_s << QStringList({ u"-x"_s });
        QTest::newRow("leading dash, later dash") << u"-x-y"_s << QStringList({ u"-x-y"_s, u"-x"_s });
    }

    void localeFallbackNames()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, expected);
        QCOMPARE(Ostra::localeFallbackNames(name), expected);
    }

    void selectHighDpiImagePath()
    {
        // Runs itself once more on a screen scaled by 2.
        QScreen *screen = QGuiApplication::primaryScreen();
        QVERIFY(screen);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString plain = dir.filePath(QStringLiteral("logo.big.png"));
        const QString highDpi = dir.filePath(QStringLiteral("logo@2x.png"));
        const QString lonely = dir.filePath(QStringLiteral("icon.png"));
        QVERIFY(writeFile(plain, "x"));
        QVERIFY(writeFile(highDpi, "x"));
        QVERIFY(writeFile(lonely, "x"));

        QString path = plain;
        QString lonelyPath = lonely;
        // The path is changed in place, hence the copies; plain and lonely stay available for the
        // comparison.
        Ostra::selectHighDpiImagePath(path);
        Ostra::selectHighDpiImagePath(lonelyPath);
        QCOMPARE(lonelyPath, lonely);
        // The child ends here, and so does a first run on a screen that already has a ratio of 2
        // or more.
        if (screen->devicePixelRatio() >= 2.0) {
            QCOMPARE(path, highDpi);
            return;
        }
        QCOMPARE(path, plain);
        // A child that gets this far did not receive its scale. Failing here also keeps it from
        // starting a child of its own, and so on without end.
        if (isTestChild())
            QFAIL("the scaled screen has a ratio below 2");
        QProcessEnvironment env;
        // Qt reads this variable when the application starts up, so setting it in the running
        // process would come too late.
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
        const RerunResult rerun = rerunTestFunction(QStringLiteral("selectHighDpiImagePath"), false, env);
        QVERIFY(rerun.started);
        QVERIFY2(rerun.exitCode == 0, rerun.output.constData());
    }

    void writeToStandardStream()
    {
        std::ostringstream stream;
        // The explicit length of 8 keeps the NUL and "here" inside the string; a plain literal
        // would already stop at "cut". The stream then ends the text at the NUL and writes "é" as
        // two UTF-8 bytes.
        stream << QStringLiteral("caf\u00e9 ") << QString::fromLatin1("cut\0here", 8);
        QCOMPARE(QByteArray::fromStdString(stream.str()), QByteArray("caf\xc3\xa9 cut"));
    }

    void expandPercentVariables_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one variable") << u"a%OKT_TEST_VAR%b"_s << u"a/value/b"_s;
        QTest::newRow("two variables") << u"%OKT_TEST_VAR%-%OKT_TEST_VAR%"_s << u"/value/-/value/"_s;
        QTest::newRow("unset is empty") << u"x%OKT_TEST_UNSET%y"_s << u"xy"_s;
        // Two adjacent signs form a pair around an empty name, which expands to nothing.
        QTest::newRow("%% vanishes") << u"100%%"_s << u"100"_s;
        QTest::newRow("unpaired stays") << u"50%"_s << u"50%"_s;
        // Pairs are matched from the left: the second sign closes the variable, so the third has
        // no partner and is copied with the rest.
        QTest::newRow("third unpaired stays") << u"%OKT_TEST_VAR%%x"_s << u"/value/%x"_s;
        QTest::newRow("no variables") << u"plain"_s << u"plain"_s;
    }

    void expandPercentVariables()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // Both variables are put in a known state for each row, so a value inherited from the
        // caller's environment cannot change the result.
        qputenv("OKT_TEST_VAR", "/value/");
        qunsetenv("OKT_TEST_UNSET");
        QCOMPARE(Ostra::expandPercentVariables(text), expected);
    }

    void expandAtVariables_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("known name") << u"@TargetDir@/bin"_s << u"/opt/app/bin"_s;
        QTest::newRow("unknown name is empty") << u"<@Nope@>"_s << u"<>"_s;
        // A single sign has no partner, so an ordinary mail address passes through unchanged.
        QTest::newRow("unpaired stays") << u"mail@example.org"_s << u"mail@example.org"_s;
        QTest::newRow("@@ vanishes") << u"a@@b"_s << u"ab"_s;
    }

    void expandAtVariables()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // The keys are bare names without the @ signs. Any other name expands to nothing, as the
        // "Nope" row expects.
        const QHash<QString, QString> table { { QStringLiteral("TargetDir"), QStringLiteral("/opt/app") } };
        QCOMPARE(Ostra::expandAtVariables(table, text), expected);
    }
};

// The image test asks for the primary screen, which needs a GUI application; the guiless main
// would leave it without one.
QTEST_MAIN(tst_Utils)
#include "tst_utils.moc"
