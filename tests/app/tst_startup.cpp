// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include <foundation/lockfile.h>

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include "processrun.h"

#include <sys/stat.h>

// The start-up sequence of the real executable: a bare base binary, an
// installer written by okt-pack and a maintenance tool with its data file run
// as processes. Each run has its own temporary folder, so the run-once lock
// of one test never meets another's.
class tst_StartUp : public QObject
{
    Q_OBJECT

public:
    enum Program {
        Installer,
        MaintenanceTool
    };
    Q_ENUM(Program)

private:
    using Result = ProcessResult;

    // The refusal of a start-up, as the command line logs it.
    static QString refusal(const QString &text) { return "Warning: " + text; }
    // What a run prints on standard error once start-up has passed: the
    // wizard of a graphical run is cancelled by the control script without
    // a word; a command writes only to the log.
    static QString started(bool graphical)
    {
        Q_UNUSED(graphical)
        return QString();
    }
    static int exitCode(bool graphical) { return graphical ? 3 : 1; }

    QString path(Program program) const { return program == Installer ? m_installer : m_maintenanceTool; }

    static Result run(const QString &program, const QStringList &arguments, const QString &tempDir)
    {
        return runProcess(program, arguments, tempDir);
    }

    static QTemporaryDir *privateDir()
    {
        auto *dir = new QTemporaryDir;
        if (dir->isValid()) {
            QFile::setPermissions(dir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                   | QFileDevice::ExeOwner);
        }
        return dir;
    }

    QTemporaryDir m_dir;
    QString m_installer;
    QString m_maintenanceTool;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QFile config(m_dir.filePath("config.xml"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write("<?xml version=\"1.0\"?>\n<Installer><Name>Start</Name><Version>1.0</Version>"
                     "<TargetDir>@HomeDir@/Start</TargetDir><ControlScript>cancel.qs</ControlScript>"
                     "</Installer>\n");
        config.close();
        QFile script(m_dir.filePath("cancel.qs"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(cancellingControlScript);
        script.close();
        m_installer = m_dir.filePath("installer");
        QProcess pack;
        pack.start(OKT_PACK_EXECUTABLE, { "installer", "--config", config.fileName(), "--template",
                                          OKT_BASE_EXECUTABLE, "--online-only", m_installer });
        QVERIFY(pack.waitForFinished(120000));
        QVERIFY2(pack.exitCode() == 0, pack.readAllStandardError().constData());

        QVERIFY(QDir(m_dir.path()).mkdir("tool"));
        m_maintenanceTool = m_dir.filePath("tool/maintenancetool");
        QVERIFY(writeMaintenanceTool(m_installer, OKT_BASE_EXECUTABLE, m_maintenanceTool));
    }

    // Without appended content and without installer.dat beside it the base
    // executable cannot start, in a command and in a graphical run alike.
    void bareBaseExecutable_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("command") << QStringList { "list" };
        QTest::newRow("graphical") << QStringList();
    }

    void bareBaseExecutable()
    {
        QFETCH(QStringList, arguments);
        const QScopedPointer<QTemporaryDir> temp(privateDir());
        QVERIFY(temp->isValid());
        const Result result = run(OKT_BASE_EXECUTABLE, arguments, temp->path());
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.startsWith("Cannot read the installer data of \"") && result.err.endsWith("\n")
                     && result.err.contains("\": No marker found, stopped after 1.00 MB. "),
                 qPrintable(result.err));
    }

    void refusals_data()
    {
        QTest::addColumn<Program>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("exitCode");

        QTest::newRow("empty cache path") << Installer << QStringList { "--cache-path=" }
                                          << "Empty value for option 'cache-path'." << 2;
        QTest::newRow("updater on an installer") << Installer << QStringList { "--start-updater" }
                                                 << "Cannot start installer binary as updater." << 1;
        QTest::newRow("hidden updater option") << Installer << QStringList { "--updater" }
                                               << "Cannot start installer binary as updater." << 1;
        QTest::newRow("package manager on an installer") << Installer << QStringList { "--sm" }
                                                         << "Cannot start installer binary as package manager." << 1;
        QTest::newRow("uninstaller on an installer") << Installer << QStringList { "--start-uninstaller" }
                                                     << "Cannot start installer binary as uninstaller." << 1;
        QTest::newRow("add-repository with only commas") << Installer << QStringList { "--add-repository", ",," }
                                                         << "Empty repository list for option 'addRepository'." << 2;
        QTest::newRow("add-temp-repository without value") << Installer << QStringList { "--add-temp-repository" }
                                                           << "Missing value after \"--add-temp-repository\"." << 2;
        QTest::newRow("set-temp-repository empty") << MaintenanceTool << QStringList { "--st=" }
                                                   << "Empty repository list for option 'setTempRepository'." << 2;
        QTest::newRow("install-compressed-repository empty") << Installer << QStringList { "-i", "," }
            << "Empty repository list for option 'installCompressedRepository'." << 2;
        QTest::newRow("compressed repository missing")
            << Installer << QStringList { "--install-compressed-repository", "config.xml,,missing.7z,gone.7z" }
            << "The file missing.7z does not exist." << 2;
        QTest::newRow("thread count with a letter") << Installer << QStringList { "--mco", "4x" }
                                                    << "Invalid value for 'max-concurrent-operations'." << 2;
        QTest::newRow("thread count beyond int") << Installer << QStringList { "--mco", "99999999999" }
                                                 << "Invalid value for 'max-concurrent-operations'." << 2;
        QTest::newRow("auto-answer lone comma") << Installer << QStringList { "--auto-answer", "," }
                                                << "Arguments missing for option auto-answer" << 2;
        QTest::newRow("auto-answer without =") << Installer << QStringList { "--aa", "a.id=Ok,lonely" }
                                               << "Incorrect arguments for auto-answer" << 2;
        QTest::newRow("auto-answer unknown button") << Installer << QStringList { "--aa", "a.id=Maybe" }
                                                    << "Invalid button value QMessageBox::Maybe" << 2;
        QTest::newRow("first failing step wins")
            << Installer << QStringList { "--mco", "x", "--cache-path=", "--start-updater" }
            << "Empty value for option 'cache-path'." << 2;
    }

    // A value that cannot work is wrong usage: its message and exit code 2,
    // before anything runs. A run mode this binary cannot take is refused at
    // start-up, once the binary's kind is known, with exit code 1.
    void refusals()
    {
        QFETCH(Program, program);
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        QFETCH(int, exitCode);
        const QScopedPointer<QTemporaryDir> temp(privateDir());
        QVERIFY(temp->isValid());
        QVERIFY(QFile::copy(m_dir.filePath("config.xml"), temp->filePath("config.xml")));
        const Result result = run(path(program), QStringList { "list" } + arguments, temp->path());
        QCOMPARE(result.exitCode, exitCode);
        if (exitCode == 2) {
            QVERIFY2(result.err.startsWith(message + "\n"), qPrintable(result.err));
            QVERIFY2(!result.err.contains("Arguments:"), qPrintable(result.err));
        } else {
            QVERIFY2(result.err.contains(refusal(message)), qPrintable(result.err));
            QCOMPARE(result.err.count("Warning: "), 1);
        }
        QCOMPARE(result.out, QString());
    }

    void accepted_data()
    {
        QTest::addColumn<Program>("program");
        QTest::addColumn<QStringList>("arguments");

        QTest::newRow("nothing") << Installer << QStringList { "list" };
        QTest::newRow("run modes of a maintenance tool") << MaintenanceTool << QStringList { "list", "--su" };
        QTest::newRow("uninstaller of a maintenance tool") << MaintenanceTool << QStringList { "list", "--sr" };
        QTest::newRow("zero threads") << Installer << QStringList { "list", "--mco", "0" };
        QTest::newRow("existing compressed repositories")
            << Installer << QStringList { "list", "-i", "config.xml,,config.xml" };
        QTest::newRow("cache path, repositories, answers")
            << Installer << QStringList { "list", "--cache-path", "cache", "--ar", "file:///repo",
                                          "--aa", "OverwriteTargetDirectory=Yes", "--file-query", "a=b=c",
                                          "--al", "-c", "--ns", "--nf", "--nd", "--cl", "--sv", "--np" };
        QTest::newRow("checkupdates option counts as a command")
            << Installer << QStringList { "--checkupdates", "--aa", "a.id=Ok" };
        // Message-box options have no effect without a command word.
        QTest::newRow("graphical run ignores answers") << Installer << QStringList { "--aa", "," };
        QTest::newRow("graphical maintenance tool") << MaintenanceTool << QStringList { "--lang", "de" };
    }

    // These start-ups pass and hand over to the runner.
    void accepted()
    {
        QFETCH(Program, program);
        QFETCH(QStringList, arguments);
        const QScopedPointer<QTemporaryDir> temp(privateDir());
        QVERIFY(temp->isValid());
        QVERIFY(QFile::copy(m_dir.filePath("config.xml"), temp->filePath("config.xml")));
        const Result result = run(path(program), arguments, temp->path());
        const bool checkUpdates = arguments.contains("--checkupdates");
        const bool graphical = !arguments.contains("list") && !checkUpdates;
        // A maintenance tool without its components file lists nothing: it
        // names the file it cannot read and fails.
        if (!graphical && program == MaintenanceTool) {
            QCOMPARE(result.out, QString());
            QVERIFY2(result.err.contains("Cannot list the installed packages:") && result.err.contains("components.xml"),
                     qPrintable(result.err));
        } else
            QCOMPARE(result.out, started(graphical));
        // The production client's private socket folder is gone with the run.
        QCOMPARE(QDir(temp->path()).entryList({ "okt-*" }, QDir::AllEntries | QDir::Hidden), QStringList());
        // A graphical run only warns of the command-line-only options; a
        // command on an installer refuses to list or check for updates.
        qsizetype commandWarnings = 0;
        if (!graphical && program == Installer) {
            commandWarnings = 1;
            const QString refused = checkUpdates ? "Warning: Cannot check updates with installer.\n"
                                                 : "Warning: Cannot list installed packages with installer.\n";
            QVERIFY2(result.err.contains(refused), qPrintable(result.err));
        }
        // A command this binary cannot run is wrong usage.
        QCOMPARE(result.exitCode, graphical ? exitCode(true) : program == MaintenanceTool ? 1 : 2);
        QVERIFY2(result.err.count("Warning: ")
                     == result.err.count("Warning: Found command line only option") + commandWarnings,
                 qPrintable(result.err));
    }

    // A graphical run warns once per command-line-only option, by the name given.
    void graphicalRunWarnsOfCommandLineOnlyOptions()
    {
        const QScopedPointer<QTemporaryDir> temp(privateDir());
        QVERIFY(temp->isValid());
        const Result result = run(m_installer, { "--accept-licenses", "--root", "x", "--al", "--ns" },
                                  temp->path());
        QCOMPARE(result.out, started(true));
        QCOMPARE(result.exitCode, exitCode(true));
        const QString text = "Warning: Found command line only option %1. This will not have any effect "
                             "when running in graphical mode.";
        QCOMPARE(result.err.count(text.arg("accept-licenses")), 1);
        QCOMPARE(result.err.count(text.arg("root")), 1);
        QCOMPARE(result.err.count(text.arg("al")), 1);
        QCOMPARE(result.err.count("Found command line only option"), 3);
    }

    void loggingRules_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("argumentsLine");
        QTest::addColumn<bool>("resourceTree");

        QTest::newRow("command defaults") << QStringList { "list" } << true << false;
        QTest::newRow("verbose level 2 adds the developer category") << QStringList { "list", "-d" } << true
                                                                      << true;
        QTest::newRow("rules replace the defaults")
            << QStringList { "list", "--logging-rules", "okt.installer.installlog=false,okt.server=true" }
            << false << false;
        QTest::newRow("rules select the developer category")
            << QStringList { "list", "-g", "okt.developer.build=true" } << false << true;
        QTest::newRow("empty rules enable every category") << QStringList { "list", "--logging-rules=" }
                                                           << true << true;
        QTest::newRow("only commas are empty rules") << QStringList { "list", "-g", ",," } << true << true;
    }

    void loggingRules()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, argumentsLine);
        QFETCH(bool, resourceTree);
        const QScopedPointer<QTemporaryDir> temp(privateDir());
        QVERIFY(temp->isValid());
        const Result result = run(m_installer, arguments, temp->path());
        QCOMPARE(result.out, started(false));
        QCOMPARE(result.err.contains("] Arguments: "), argumentsLine);
        QCOMPARE(result.err.contains("] Resource tree:"), resourceTree);
        if (resourceTree)
            QVERIFY2(result.err.contains("]     :/"), qPrintable(result.err));
    }

    // Neither the server's key nor a repository password reaches the console
    // or the installation log.
    void maskedArguments()
    {
        const QScopedPointer<QTemporaryDir> temp(privateDir());
        QVERIFY(temp->isValid());
        const QString target = temp->filePath("target");
        QVERIFY(QDir().mkdir(target));
        const QStringList arguments { "list", "--start-client", "sock,SecretKey", "--ar",
                                      "https://user:Passw0rd@127.0.0.1/repo", "TargetDir=" + target };
        const Result result = run(m_installer, arguments, temp->path());
        QCOMPARE(result.out, started(false));
        const QString line = "] Arguments: " + m_installer + ", list, --start-client, ******, --ar, "
            "https://****@127.0.0.1/repo, TargetDir=" + target + "\n";
        QVERIFY2(result.err.contains(line), qPrintable(result.err));
        QVERIFY(result.err.contains("] Adding custom repository: https://****@127.0.0.1/repo\n"));

        QFile log(target + "/InstallationLog.txt");
        QVERIFY2(log.open(QIODevice::ReadOnly), qPrintable(log.errorString()));
        const QString logged = QString::fromUtf8(log.readAll());
        QVERIFY2(logged.contains(line), qPrintable(logged));
        for (const QString &text : { result.err, logged }) {
            QVERIFY(!text.contains("SecretKey"));
            QVERIFY(!text.contains("Passw0rd"));
        }
    }

    // The lock refuses only while another copy of the same executable runs;
    // a lock held by anything else, or a stale lock file, does not block.
    void runOnce()
    {
        const QScopedPointer<QTemporaryDir> temp(privateDir());
        QVERIFY(temp->isValid());
        const QString lockPath = temp->filePath("installer1234865.lock");

        QFile stale(lockPath);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("12345");
        stale.close();
        QCOMPARE(run(m_installer, { "list" }, temp->path()).out, started(false));

        NyUpdater::LockFile lock(lockPath);
        QVERIFY2(lock.lock(), qPrintable(lock.errorString()));
        Result result = run(m_installer, { "list" }, temp->path());
        QCOMPARE(result.out, started(false));

        // A second copy of the installer: a debug server waits in the foreground.
        QProcess other;
        other.setWorkingDirectory(temp->path());
        other.start(m_installer, { "--start-server", "DEBUG," + temp->filePath("sock") + ",key" });
        QVERIFY(other.waitForStarted());
        QTest::qWait(300);
        QCOMPARE(other.state(), QProcess::Running);
        result = run(m_installer, { "list" }, temp->path());
        other.kill();
        other.waitForFinished();
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.contains(refusal("Another installer instance is already running. Wait until it "
                                             "finishes, close it, or restart your system.")),
                 qPrintable(result.err));
        QCOMPARE(result.out, QString());
        QVERIFY(lock.unlock());
    }

    void runOnceGuardPlace_data()
    {
        QTest::addColumn<QString>("runtimeMode");
        QTest::addColumn<QString>("plantedIn");
        QTest::addColumn<bool>("refused");
        // The runtime folder is "run", the temporary folder "tmp"; a link to
        // nowhere lies at the lock's name in one of them.
        QTest::newRow("link in the runtime folder") << "0700" << "run" << true;
        QTest::newRow("link in the temporary folder, runtime folder usable") << "0700" << "tmp" << false;
        QTest::newRow("link in the temporary folder, no runtime folder") << "unset" << "tmp" << true;
        QTest::newRow("link in the temporary folder, runtime folder others may write") << "0777" << "tmp"
                                                                                       << true;
    }

    // The run-once guard lies in the user's runtime folder, where nobody
    // else can put anything at its fixed name; where it cannot be taken
    // (a link or another user's file at its name) the run is refused with
    // the file named, never started without the guard.
    void runOnceGuardPlace()
    {
        QFETCH(QString, runtimeMode);
        QFETCH(QString, plantedIn);
        QFETCH(bool, refused);
        const QScopedPointer<QTemporaryDir> temp(privateDir());
        QVERIFY(temp->isValid());
        const QString runtime = temp->filePath("run");
        const QString tmp = temp->filePath("tmp");
        QVERIFY(QDir().mkdir(runtime) && QDir().mkdir(tmp));
        if (runtimeMode != "unset")
            QCOMPARE(::chmod(QFile::encodeName(runtime).constData(), mode_t(runtimeMode.toUInt(nullptr, 8))), 0);
        const QString planted = temp->filePath(plantedIn + "/installer1234865.lock");
        QVERIFY(QFile::link(temp->filePath("nowhere"), planted));

        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TMPDIR", tmp);
        if (runtimeMode == "unset")
            environment.remove("XDG_RUNTIME_DIR");
        else
            environment.insert("XDG_RUNTIME_DIR", runtime);
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(temp->path());
        process.start(m_installer, { "list" });
        QVERIFY(process.waitForFinished(60000));
        const QString err = QString::fromLocal8Bit(process.readAllStandardError());
        if (refused) {
            QCOMPARE(process.exitCode(), 1);
            QVERIFY2(err.contains(refusal("Cannot create lock file \"" + planted + "\": ")), qPrintable(err));
        } else {
            // Start-up passed: the command itself answers.
            QVERIFY2(err.contains("Cannot list installed packages with installer.") && !err.contains("lock file"),
                     qPrintable(err));
        }
        // The planted link is left as it was, and nothing was made at its target.
        QVERIFY(QFileInfo(planted).isSymLink());
        QVERIFY(!QFileInfo::exists(temp->filePath("nowhere")));
    }
};

QTEST_GUILESS_MAIN(tst_StartUp)
#include "tst_startup.moc"
