#include <components/desktopservicesproxy.h>
#include <components/filedialogproxy.h>
#include <components/scriptengine.h>
#include <foundation/errors.h>
#include <foundation/logmanager.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtQml/QJSValue>
#include <QtTest/QtTest>

using Ostra::QFileDialogProxy;

namespace {

bool touch(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

// Receives what QDesktopServices::openUrl() is asked to open.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;

public Q_SLOTS:
    void open(const QUrl &url) { urls.append(url); }
};

struct HelperOutput
{
    int exitCode = -1;
    QString out;
};

// Runs the script in okt_script_helper, on pipes or on a terminal driven by
// the okt_ptyrun steps.
HelperOutput runScript(const QStringList &helperArguments, const QStringList &ptySteps = {},
                       bool onTerminal = false)
{
    QProcess process;
    // Log lines and prompts go to standard error, the helper's results to
    // standard output; read together they show what the user sees.
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (onTerminal) {
        process.start(QStringLiteral(OKT_PTYRUN),
                      ptySteps + QStringList { QStringLiteral("--"), QStringLiteral(OKT_SCRIPT_HELPER) }
                          + helperArguments);
    } else {
        process.start(QStringLiteral(OKT_SCRIPT_HELPER), helperArguments);
    }
    HelperOutput output;
    if (!process.waitForStarted(10000))
        return output;
    process.closeWriteChannel();
    process.waitForFinished(30000);
    output.exitCode = process.exitCode();
    output.out = QString::fromUtf8(process.readAllStandardOutput()).replace(QLatin1String("\r\n"),
                                                                           QLatin1String("\n"));
    return output;
}

} // namespace

class tst_ScriptGlobals : public QObject
{
    Q_OBJECT

private slots:
    void findFiles()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString root = dir.path();
        QVERIFY(QDir(root).mkpath(QStringLiteral("skipped.bin/deeper")));
        QVERIFY(QDir(root).mkpath(QStringLiteral(".hiddendir")));
        for (const char *name : { "a.txt", "b.log", ".hidden.txt", "skipped.bin/c.txt",
                                  "skipped.bin/deeper/d.txt", ".hiddendir/e.txt" }) {
            QVERIFY(touch(root + QLatin1Char('/') + QLatin1String(name)));
        }
        QVERIFY(QFile::link(root + QStringLiteral("/a.txt"), root + QStringLiteral("/link.txt")));
        QVERIFY(QFile::link(root + QStringLiteral("/skipped.bin"), root + QStringLiteral("/linkdir")));

        Ostra::ScriptEngine engine;
        const QJSValue found =
            engine.evaluate(QStringLiteral("QDesktopServices.findFiles(\"%1\", '*.txt')").arg(root));
        QVERIFY(found.isArray());
        QStringList files;
        for (int i = 0; i < found.property(QStringLiteral("length")).toInt(); ++i)
            files.append(found.property(quint32(i)).toString());
        // Files of a folder come before those of its subfolders, depth first.
        QCOMPARE(files, QStringList({ root + QStringLiteral("/a.txt"),
                                      root + QStringLiteral("/skipped.bin/c.txt"),
                                      root + QStringLiteral("/skipped.bin/deeper/d.txt") }));

        // "/" is always added; a missing folder gives an empty array.
        QCOMPARE(engine.evaluate(QStringLiteral("QDesktopServices.findFiles(\"%1/skipped.bin/\", 'c*')[0]")
                                     .arg(root)).toString(),
                 root + QStringLiteral("/skipped.bin//c.txt"));
        QCOMPARE(engine.evaluate(QStringLiteral("QDesktopServices.findFiles(\"%1/missing\", '*').length")
                                     .arg(root)).toInt(),
                 0);

        // No folder, no files: an empty path does not list the current
        // folder under names that point to the root.
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(root));
        const int inCurrent =
            engine.evaluate(QStringLiteral("QDesktopServices.findFiles('', '*.txt').length")).toInt();
        QVERIFY(QDir::setCurrent(previous));
        QCOMPARE(inCurrent, 0);
    }

    void locations()
    {
        Ostra::ScriptEngine engine;
        QCOMPARE(engine.evaluate(QStringLiteral("QDesktopServices.storageLocation(QDesktopServices.TempLocation)"))
                     .toString(),
                 QStandardPaths::writableLocation(QStandardPaths::TempLocation));
        QCOMPARE(engine.evaluate(QStringLiteral("QDesktopServices.storageLocation(QDesktopServices.GenericConfigLocation)"))
                     .toString(),
                 QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
        QCOMPARE(engine.evaluate(QStringLiteral("QDesktopServices.displayName(QDesktopServices.HomeLocation)"))
                     .toString(),
                 QStandardPaths::displayName(QStandardPaths::HomeLocation));
    }

    void openUrl_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QUrl>("url");
        QTest::newRow("doubled backslashes")
            << QStringLiteral("\\\\\\\\tmp\\\\\\\\setup\\\\\\\\readme.txt")
            << QUrl::fromLocalFile(QStringLiteral("/tmp/setup/readme.txt"));
        QTest::newRow("single backslashes")
            << QStringLiteral("\\\\tmp\\\\setup\\\\readme.txt")
            << QUrl::fromLocalFile(QStringLiteral("/tmp/setup/readme.txt"));
        QTest::newRow("host name") << QStringLiteral("example.org\\\\docs")
                                   << QUrl(QStringLiteral("http://example.org/docs"));
        QTest::newRow("plain URL") << QStringLiteral("https://example.org/a")
                                   << QUrl(QStringLiteral("https://example.org/a"));
    }

    void openUrl()
    {
        QFETCH(QString, text);
        QFETCH(QUrl, url);
        UrlRecorder recorder;
        for (const char *scheme : { "file", "http", "https" })
            QDesktopServices::setUrlHandler(QLatin1String(scheme), &recorder, "open");
        Ostra::ScriptEngine engine;
        const bool opened =
            engine.evaluate(QStringLiteral("QDesktopServices.openUrl(\"%1\")").arg(text)).toBool();
        for (const char *scheme : { "file", "http", "https" })
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
        QVERIFY(opened);
        QCOMPARE(recorder.urls, QList<QUrl>({ url }));
    }

    void automaticAnswers_data()
    {
        QTest::addColumn<QString>("answer"); // relative to the test folder
        QTest::addColumn<bool>("directory");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("directory") << QStringLiteral("folder") << true << true;
        QTest::newRow("link to a directory") << QStringLiteral("folderlink") << true << true;
        QTest::newRow("file for a directory") << QStringLiteral("file.txt") << true << false;
        QTest::newRow("missing directory") << QStringLiteral("nothing") << true << false;
        QTest::newRow("file") << QStringLiteral("file.txt") << false << true;
        QTest::newRow("link to a file") << QStringLiteral("filelink") << false << true;
        QTest::newRow("directory for a file") << QStringLiteral("folder") << false << false;
    }

    void automaticAnswers()
    {
        QFETCH(QString, answer);
        QFETCH(bool, directory);
        QFETCH(bool, accepted);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
        QVERIFY(touch(dir.filePath(QStringLiteral("file.txt"))));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("folder")), dir.filePath(QStringLiteral("folderlink"))));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("file.txt")), dir.filePath(QStringLiteral("filelink"))));

        const QString identifier = directory ? QStringLiteral("GetExistingDirectory")
                                             : QStringLiteral("GetExistingFile");
        const QString path = dir.filePath(answer);
        const QHash<QString, QString> answers { { identifier, path } };
        if (!accepted) {
            QTest::ignoreMessage(QtWarningMsg,
                                 qPrintable(QStringLiteral("Automatic answer for %1: %2 '%3' not found.")
                                                .arg(identifier, directory ? QStringLiteral("Directory")
                                                                           : QStringLiteral("File"),
                                                     path)));
        }
        const QString result = QFileDialogProxy::answerOnCommandLine(
            answers, QStringLiteral("Pick"), identifier,
            directory ? QFileDialogProxy::Choice::Directory : QFileDialogProxy::Choice::File);
        QCOMPARE(result, accepted ? path : QString());
    }

    void queryWithoutTerminal_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::newRow("command-line core") << QStringList();
        // Without a widget application no dialog can be shown.
        QTest::newRow("core of a graphical run") << QStringList { QStringLiteral("not-command-line") };
    }

    void queryWithoutTerminal()
    {
        QFETCH(QStringList, options);
        // Standard output is a pipe: nobody can answer.
        const HelperOutput output = runScript(options + QStringList { QStringLiteral(
            "var caught; try { QFileDialog.getOpenFileName('Pick a file', '/', '*') }"
            " catch (e) { caught = e.message; }"
            " caught + '|' + QFileDialog.getExistingDirectory('Pick a folder', '/')") });
        QCOMPARE(output.exitCode, 0);
        QVERIFY2(output.out.endsWith(QLatin1String(
                     "error: Error: User input is required but the output device is not associated "
                     "with a terminal.\n")),
                 qPrintable(output.out));
        QVERIFY2(!output.out.contains(QLatin1String("|")), qPrintable(output.out));
    }

    void queryOnTerminal_data()
    {
        QTest::addColumn<bool>("verbose");
        QTest::addColumn<QString>("typed");  // %1: an existing folder
        QTest::addColumn<QString>("result"); // %1 as above
        QTest::addColumn<QString>("warning");
        QTest::newRow("folder") << false << QStringLiteral("%1") << QStringLiteral("%1") << QString();
        QTest::newRow("folder, verbose") << true << QStringLiteral("%1") << QStringLiteral("%1") << QString();
        QTest::newRow("missing folder") << false << QStringLiteral("%1/nope") << QString()
                                        << QStringLiteral("Directory '%1/nope' not found.");
    }

    void queryOnTerminal()
    {
        QFETCH(bool, verbose);
        QFETCH(QString, typed);
        QFETCH(QString, result);
        QFETCH(QString, warning);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QStringList arguments;
        if (verbose)
            arguments << QStringLiteral("verbose");
        arguments << QStringLiteral("QFileDialog.getExistingDirectory('Pick a folder', '/')");
        // In verbose mode the prompt is also a log line, whose trailing blank
        // the log drops.
        const QString prompt = QStringLiteral("GetExistingDirectory: Pick a folder:");
        const HelperOutput output =
            runScript(arguments,
                      { QStringLiteral("--expect"), prompt, QStringLiteral("--send"),
                        typed.arg(dir.path()) + QLatin1Char('\n') },
                      true);
        QCOMPARE(output.exitCode, 0);
        // The prompt reaches the terminal once, verbose or not.
        QCOMPARE(output.out.count(prompt), 1);
        const QString expected = result.isEmpty() ? result : result.arg(dir.path());
        QVERIFY2(output.out.contains(QLatin1String("result: ") + expected + QLatin1Char('\n')),
                 qPrintable(output.out));
        if (!warning.isEmpty())
            QVERIFY2(output.out.contains(warning.arg(dir.path())), qPrintable(output.out));
    }

    void readConsoleLine_data()
    {
        QTest::addColumn<bool>("verbose");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("result");
        const QString name = QStringLiteral("Ada Lovelace\n");
        QTest::newRow("whole line") << false << QStringLiteral("installer.readConsoleLine()") << name
                                    << QStringLiteral("Ada Lovelace");
        QTest::newRow("at most maxlen") << false << QStringLiteral("installer.readConsoleLine('', 3)") << name
                                        << QStringLiteral("Ada");
        QTest::newRow("empty line") << false << QStringLiteral("installer.readConsoleLine()")
                                    << QStringLiteral("\n") << QString();
        QTest::newRow("non-ASCII") << false << QStringLiteral("installer.readConsoleLine()")
                                   << QStringLiteral("Gr\u00fc\u00dfe\n") << QStringLiteral("Gr\u00fc\u00dfe");
        // The title is a log line: shown in verbose mode, before the input.
        QTest::newRow("title") << true << QStringLiteral("installer.readConsoleLine('Your name?')") << name
                               << QStringLiteral("Ada Lovelace");
    }

    void readConsoleLine()
    {
        QFETCH(bool, verbose);
        QFETCH(QString, script);
        QFETCH(QString, typed);
        QFETCH(QString, result);
        QStringList arguments;
        if (verbose)
            arguments << QStringLiteral("verbose");
        arguments << script;
        QStringList steps;
        if (verbose)
            steps << QStringLiteral("--expect") << QStringLiteral("Your name?");
        steps << QStringLiteral("--send") << typed;
        const HelperOutput output = runScript(arguments, steps, true);
        QCOMPARE(output.exitCode, 0);
        QVERIFY2(output.out.contains(QLatin1String("result: ") + result + QLatin1Char('\n')), qPrintable(output.out));

        // On pipes there is no one to ask: the script sees the error.
        const HelperOutput piped = runScript(arguments);
        QCOMPARE(piped.exitCode, 0);
        QVERIFY2(piped.out.contains(QLatin1String("error: Error: User input is required but the output device "
                                                  "is not associated with a terminal.")),
                 qPrintable(piped.out));
    }

    void directCallThrows()
    {
        // Outside a script the proxy's failure is an ordinary exception.
        if (!Ostra::LogManager::instance().isOutputRedirected())
            QSKIP("Standard output is a terminal: the query would wait for input.");
        QFileDialogProxy proxy;
        try {
            proxy.getExistingDirectory(QStringLiteral("Pick"), QString());
            QFAIL("no exception");
        } catch (const Ostra::Error &error) {
            QCOMPARE(error.message(), QStringLiteral("User input is required but the output device "
                                                     "is not associated with a terminal."));
        }
    }
};

QTEST_GUILESS_MAIN(tst_ScriptGlobals)
#include "tst_scriptglobals.moc"
