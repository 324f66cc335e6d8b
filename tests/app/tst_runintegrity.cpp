// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include "mergedrun.h"

#include "flowsrepositories.h"

#include <csignal>

using namespace FlowsRepositories;

// Runs of the real executable that fail, are killed or get a signal at
// named steps (OKT_FAULT_INJECTION), and what they leave: every check starts
// the installer or the maintenance tool again and looks at what it lists
// and finds on disk.
class tst_RunIntegrity : public QObject
{
    Q_OBJECT

    using Result = MergedRun;

    // One run; fault is the value of OKT_FAULT_INJECTION. With whileStopped
    // the run is waited for until it stops itself, then whileStopped runs
    // with its process ID, then it goes on.
    Result run(const QString &program, QStringList arguments, const QString &fault = QString(),
               const std::function<void(qint64)> &whileStopped = {}, const QString &temp = QString()) const
    {
        arguments << "--cache-path" << m_dir.filePath("cache");
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The run-once guard lies in the runtime folder.
        environment.insert("TMPDIR", temp.isEmpty() ? m_dir.path() : temp);
        environment.insert("XDG_RUNTIME_DIR", temp.isEmpty() ? m_dir.path() : temp);
        environment.insert("HOME", m_dir.filePath("home"));
        if (!fault.isEmpty())
            environment.insert("OKT_FAULT_INJECTION", fault);
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setWorkingDirectory(m_dir.path());
        process.start(program, arguments);
        if (whileStopped) {
            if (process.waitForStarted() && waitUntilStopped(process.processId()))
                whileStopped(process.processId());
            ::kill(pid_t(process.processId()), SIGCONT);
        }
        return finishMergedRun(process);
    }

    static bool waitUntilStopped(qint64 pid)
    {
        for (int i = 0; i < 1200; ++i) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (stat.open(QIODevice::ReadOnly)) {
                const QByteArray text = stat.readAll();
                const qsizetype end = text.lastIndexOf(')');
                if (end > 0 && text.mid(end + 2, 1) == "T")
                    return true;
            }
            QTest::qWait(50);
        }
        return false;
    }

    Result install(const QString &fault = QString(), const QStringList &extra = {}) const
    {
        return run(m_dir.filePath("installer"),
                   QStringList { "install", "org.flows.extra", "--root", target(), "--accept-licenses",
                                 "--confirm-command" } + extra,
                   fault);
    }
    Result tool(const QStringList &arguments, const QString &fault = QString(),
                const std::function<void(qint64)> &whileStopped = {}) const
    {
        return run(target() + "/maintenancetool", arguments, fault, whileStopped);
    }
    Result update(const QString &repository, const QString &fault = QString()) const
    {
        return tool({ "up", "--st", repository, "--confirm-command", "--accept-licenses" }, fault);
    }
    QStringList list() const
    {
        const Result result = tool({ "list" });
        const QStringList packages = listed(result.out, "localpackages", "package");
        if (packages == QStringList { "no listing" })
            qWarning("list (exit %d): %s", result.exitCode, qPrintable(result.out));
        return packages;
    }
    QString target() const { return m_dir.filePath("target"); }
    QByteArray appFile() const { return readFile(target() + "/app.txt"); }

    // A fresh installation of the first version.
    bool freshInstallation()
    {
        QDir(target()).removeRecursively();
        const Result result = install();
        if (result.exitCode != 0) {
            qWarning("%s", qPrintable(result.out));
            return false;
        }
        return true;
    }

    // The installation names one version of the app, and its file is that
    // version's; the maintenance tool can then update it to the second.
    void checkConsistentAndUpdatable()
    {
        const QStringList packages = list();
        QVERIFY2(packages == (QStringList { "org.flows.app 1.0", "org.flows.extra 1.0", "org.flows.lib 1.0" })
                     || packages == (QStringList { "org.flows.app 1.1", "org.flows.extra 1.0", "org.flows.lib 1.0" }),
                 qPrintable(packages.join(", ")));
        const QByteArray version = packages.constFirst().section(' ', 1).toLatin1();
        QCOMPARE(appFile(), "org.flows.app " + version + "\n");
        for (const char *file : { "lib.txt", "extra.txt" })
            QVERIFY2(QFileInfo::exists(target() + "/" + file), file);

        if (version == "1.0") {
            const Result result = update(m_repositories->v2);
            QVERIFY2(result.exitCode == 0, qPrintable(result.out));
        }
        QCOMPARE(list(), (QStringList { "org.flows.app 1.1", "org.flows.extra 1.0", "org.flows.lib 1.0" }));
        QCOMPARE(appFile(), QByteArray("org.flows.app 1.1\n"));
        const Result removed = tool({ "remove", "org.flows.extra", "--confirm-command" });
        QVERIFY2(removed.exitCode == 0, qPrintable(removed.out));
        QVERIFY(!QFileInfo::exists(target() + "/extra.txt"));
        QCOMPARE(list(), (QStringList { "org.flows.app 1.1", "org.flows.lib 1.0" }));
    }

    QTemporaryDir m_dir;
    std::unique_ptr<Repositories> m_repositories;
    QString m_broken; // a repository whose app 1.2 fails in its last operation

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir().mkpath(m_dir.filePath("home")));
        m_repositories = std::make_unique<Repositories>(m_dir.path());
        QString error = startRepositories(*m_repositories, m_dir.path());
        QVERIFY2(error.isEmpty(), qPrintable(error));

        const QString broken = m_dir.filePath("packages-broken");
        QVERIFY(writePackages(broken, "1.2"));
        QVERIFY(writeFile(broken + "/org.flows.app/meta/package.xml",
                          "<Package><DisplayName>org.flows.app</DisplayName><Version>1.2</Version>"
                          "<Default>true</Default><Dependencies>org.flows.lib</Dependencies>"
                          "<Script>broken.qs</Script><ReleaseDate>2026-12-01</ReleaseDate></Package>"));
        QVERIFY(writeFile(broken + "/org.flows.app/meta/broken.qs",
                          "function Component() {}\n"
                          "Component.prototype.createOperations = function() {\n"
                          "    component.createOperations();\n"
                          "    component.addOperation('Copy', '@TargetDir@/no-such-file', '@TargetDir@/copy.txt');\n"
                          "};\n"));
        error = pack({ "repository", "-p", broken, m_repositories->nginx.wwwRoot() + "/broken" });
        QVERIFY2(error.isEmpty(), qPrintable(error));
        m_broken = m_repositories->nginx.url("/broken").toString();

        QVERIFY(writeFile(m_dir.filePath("config.xml"),
                          "<?xml version=\"1.0\"?>\n<Installer><Name>Flows</Name><Version>1.0</Version>"
                          "<TargetDir>@HomeDir@/Flows</TargetDir><RemoveTargetDir>true</RemoveTargetDir>"
                          "</Installer>\n"));
        error = pack({ "installer", "--config", m_dir.filePath("config.xml"), "--template", OKT_BASE_EXECUTABLE,
                       "--offline-only", "--packages", m_dir.filePath("packages-v1"), m_dir.filePath("installer") });
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    // A maintenance tool, data file or components file that cannot be
    // written fails the run: no success text, a failure exit code, nothing
    // recorded that the written files do not match.
    void failedWriteFailsTheRun_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("updateWritesIt");
        // An update keeps the tool unless a script gives it a new one.
        QTest::newRow("write-tool") << "write-tool" << false;
        QTest::newRow("write-data-file") << "write-data-file" << true;
        QTest::newRow("write-components-file") << "write-components-file" << true;
    }

    void failedWriteFailsTheRun()
    {
        QFETCH(QString, step);
        QFETCH(bool, updateWritesIt);
        QDir(target()).removeRecursively();
        Result result = install("fail:" + step);
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(!result.out.contains("successfully"), qPrintable(result.out));
        QVERIFY2(result.out.contains("Cannot write the maintenance tool (" + step + ")"), qPrintable(result.out));
        for (const char *file : { "maintenancetool", "maintenancetool.dat", "components.xml", "app.txt" })
            QVERIFY2(!QFileInfo::exists(target() + "/" + file), file);

        // Installed again, it works; an update whose write fails keeps the
        // old version.
        QVERIFY(freshInstallation());
        if (!updateWritesIt)
            return;
        result = update(m_repositories->v2, "fail:" + step);
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(!result.out.contains("successfully"), qPrintable(result.out));
        QCOMPARE(list(), (QStringList { "org.flows.app 1.0", "org.flows.extra 1.0", "org.flows.lib 1.0" }));
        QCOMPARE(appFile(), QByteArray("org.flows.app 1.0\n"));
        checkConsistentAndUpdatable();
    }

    // A first installation killed at any step: the installer run again over
    // what it left succeeds.
    void killedInstallation_data()
    {
        QTest::addColumn<QString>("step");
        for (const char *step : { "unpacked", "install-operation", "write-tool", "write-data-file", "commit",
                                  "data-file-renamed", "components-file-renamed" })
            QTest::newRow(step) << QString::fromLatin1(step);
    }

    void killedInstallation()
    {
        QFETCH(QString, step);
        QDir(target()).removeRecursively();
        Result result = install("kill:" + step);
        QCOMPARE(result.exitCode, -1);
        if (QFileInfo::exists(target() + "/maintenancetool")) {
            // Only a written pair is in place.
            QVERIFY(QFileInfo::exists(target() + "/maintenancetool.dat"));
            checkConsistentAndUpdatable();
            return;
        }
        result = install(QString(), { "--auto-answer", "OverwriteTargetDirectory=Yes" });
        // Past the commit point the next start completes the installation,
        // which the installer then keeps.
        if (result.out.contains("The interrupted installation in")) {
            QVERIFY2(result.out.contains("was completed.") && result.out.contains("TargetDirectoryInUse"),
                     qPrintable(result.out));
        } else {
            QVERIFY2(result.exitCode == 0, qPrintable(result.out));
        }
        checkConsistentAndUpdatable();
    }

    // An update killed at any step leaves the old version or the new one,
    // in its records and its files alike.
    void killedUpdate_data()
    {
        QTest::addColumn<QString>("step");
        for (const char *step : { "old-files-set-aside", "old-version-undone", "unpacked", "install-operation",
                                  "write-data-file", "commit", "data-file-renamed", "components-file-renamed" })
            QTest::newRow(step) << QString::fromLatin1(step);
    }

    void killedUpdate()
    {
        QFETCH(QString, step);
        QVERIFY(freshInstallation());
        const Result result = update(m_repositories->v2, "kill:" + step);
        QCOMPARE(result.exitCode, -1);
        checkConsistentAndUpdatable();
    }

    // An update whose new version fails in an operation brings the old
    // version back with its files, its record and its operations, and
    // reports a failure, not a cancellation.
    void failedUpdateKeepsTheOldVersion_data()
    {
        QTest::addColumn<bool>("broken");
        QTest::addColumn<QString>("fault");
        QTest::newRow("an operation of the new version fails") << true << QString();
        QTest::newRow("the old files cannot be set aside") << false << "fail:old-files-set-aside";
    }

    void failedUpdateKeepsTheOldVersion()
    {
        QFETCH(bool, broken);
        QFETCH(QString, fault);
        QVERIFY(freshInstallation());
        const Result result = update(broken ? m_broken : m_repositories->v2, fault);
        QVERIFY2(result.exitCode == 1, qPrintable(result.out));
        QVERIFY2(!result.out.contains("successfully"), qPrintable(result.out));
        QCOMPARE(list(), (QStringList { "org.flows.app 1.0", "org.flows.extra 1.0", "org.flows.lib 1.0" }));
        QCOMPARE(appFile(), QByteArray("org.flows.app 1.0\n"));
        QVERIFY(!QFileInfo::exists(target() + "/.okt-update-backup"));
        // The old operations are recorded again: an update and a removal work.
        checkConsistentAndUpdatable();
        const Result purged = tool({ "purge", "--confirm-command" });
        QVERIFY2(purged.exitCode == 0, qPrintable(purged.out));
        QVERIFY2(!QFileInfo::exists(target()), qPrintable(purged.out));
    }

    // While a run changes the installation, another run is refused and told
    // which; a lock left by a killed run does not block.
    void secondRunRefused()
    {
        QVERIFY(freshInstallation());
        Result second;
        const Result first = tool({ "up", "--st", m_repositories->v2, "--confirm-command", "--accept-licenses" },
                                  "stop:install-operation", [&](qint64 pid) {
                                      // Another session, with its own runtime and
                                      // temporary folder: only the lock in the
                                      // target guards.
                                      const QString temp = m_dir.filePath("other-temp");
                                      QDir().mkpath(temp);
                                      second = run(target() + "/maintenancetool",
                                                   { "remove", "org.flows.extra", "--confirm-command" }, QString(),
                                                   {}, temp);
                                      QVERIFY2(second.out.contains(QStringLiteral("process %1 (").arg(pid)),
                                               qPrintable(second.out));
                                  });
        QVERIFY2(first.exitCode == 0, qPrintable(first.out));
        QVERIFY2(second.exitCode != 0, qPrintable(second.out));
        QVERIFY2(second.out.contains("Another run is changing the installation in"), qPrintable(second.out));
        QVERIFY2(!second.out.contains("successfully"), qPrintable(second.out));
        QCOMPARE(list(), (QStringList { "org.flows.app 1.1", "org.flows.extra 1.0", "org.flows.lib 1.0" }));

        const Result killed = tool({ "remove", "org.flows.extra", "--confirm-command" }, "kill:old-version-undone");
        QCOMPARE(killed.exitCode, -1);
        QVERIFY(QFileInfo::exists(target() + "/.installation.lock"));
        const Result after = tool({ "remove", "org.flows.extra", "--confirm-command" });
        QVERIFY2(after.exitCode == 0, qPrintable(after.out));
        QCOMPARE(list(), (QStringList { "org.flows.app 1.1", "org.flows.lib 1.0" }));
    }

    // SIGTERM, SIGINT and SIGHUP cancel a run: it rolls back, ends with the
    // exit code of a cancellation and leaves its log, in the temporary
    // folder when the target directory was new and went.
    void signalCancelsTheRun_data()
    {
        QTest::addColumn<QString>("signal");
        QTest::newRow("SIGTERM") << "term";
        QTest::newRow("SIGINT") << "int";
        QTest::newRow("SIGHUP") << "hup";
    }

    void signalCancelsTheRun()
    {
        QFETCH(QString, signal);
        QDir(target()).removeRecursively();
        const auto logs = [this] { return QDir(m_dir.path()).entryList({ "InstallationLog-*.txt" }, QDir::Files); };
        const QStringList logsBefore = logs();
        Result result = install(signal + ":install-operation");
        QCOMPARE(result.exitCode, 3);
        QVERIFY2(!result.out.contains("successfully"), qPrintable(result.out));
        QVERIFY(!QFileInfo::exists(target()));
        QStringList newLogs = logs();
        for (const QString &old : logsBefore)
            newLogs.removeAll(old);
        QCOMPARE(newLogs.size(), 1);
        const QByteArray log = readFile(m_dir.filePath(newLogs.first()));
        QVERIFY2(log.contains("Received signal") && log.contains("Installation aborted!"), log.constData());

        // An update that gets the signal keeps the old version.
        QVERIFY(freshInstallation());
        result = update(m_repositories->v2, signal + ":install-operation");
        QCOMPARE(result.exitCode, 3);
        QVERIFY2(!result.out.contains("successfully"), qPrintable(result.out));
        QCOMPARE(list(), (QStringList { "org.flows.app 1.0", "org.flows.extra 1.0", "org.flows.lib 1.0" }));
        QCOMPARE(appFile(), QByteArray("org.flows.app 1.0\n"));
        QVERIFY(readFile(target() + "/InstallationLog.txt").contains("Update aborted!"));
    }

    // A killed run leaves the log of what it did so far.
    void killedRunLeavesItsLog()
    {
        QDir(target()).removeRecursively();
        const Result result = install("kill:install-operation");
        QCOMPARE(result.exitCode, -1);
        QVERIFY(readFile(target() + "/InstallationLog.txt").contains("Install size:"));
    }

    // Purge removes the folder that holds the maintenance tool, never one
    // that only its settings file names; and a purge stopped before its
    // last step leaves a folder the installer installs into again.
    void purgeRemovesTheToolsFolder()
    {
        QVERIFY(freshInstallation());
        const QString elsewhere = m_dir.filePath("elsewhere");
        QDir(elsewhere).removeRecursively();
        QVERIFY(QDir().mkpath(elsewhere));
        const QStringList fixedNames { "network.xml", "InstallationLog.txt", "maintenancetool.ini",
                                       "maintenancetool.dat", "components.xml", "user.txt" };
        for (const QString &name : fixedNames)
            QVERIFY(writeFile(elsewhere + "/" + name, "kept"));
        {
            QSettings settings(target() + "/maintenancetool.ini", QSettings::IniFormat);
            QVariantMap variables = settings.value("Variables").toMap();
            variables.insert("TargetDir", elsewhere);
            settings.setValue("Variables", variables);
        }
        Result result = tool({ "purge", "--confirm-command" });
        QVERIFY2(result.exitCode == 0, qPrintable(result.out));
        QVERIFY2(!QFileInfo::exists(target()), qPrintable(result.out));
        for (const QString &name : fixedNames)
            QVERIFY2(readFile(elsewhere + "/" + name) == "kept", qPrintable(name));

        QVERIFY(freshInstallation());
        result = tool({ "purge", "--confirm-command" }, "kill:purge-data-file-removed");
        QCOMPARE(result.exitCode, -1);
        result = install(QString(), { "--auto-answer", "OverwriteTargetDirectory=Yes" });
        QVERIFY2(result.exitCode == 0, qPrintable(result.out));
        checkConsistentAndUpdatable();
    }
};

QTEST_GUILESS_MAIN(tst_RunIntegrity)
#include "tst_runintegrity.moc"
