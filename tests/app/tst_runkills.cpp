// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include <QtCore/QDirIterator>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include "mergedrun.h"

#include "flowsrepositories.h"

using namespace FlowsRepositories;

// Runs of the real executable killed with SIGKILL at moments spread over the
// whole run: "kill:journal@N" kills at the N-th time the run's journal is
// about to write or has written a line, that is, right before or right after
// each step that changes the disk. After every kill the tool (or the
// installer) is started again, and the folder must hold what its records
// say: every listed component complete, files and script operations alike,
// and nothing of an unlisted one.
class tst_RunKills : public QObject
{
    Q_OBJECT

    using Result = MergedRun;

    Result run(const QString &program, QStringList arguments, const QString &fault = QString()) const
    {
        arguments << "--cache-path" << m_dir.filePath("cache");
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TMPDIR", m_dir.path());
        environment.insert("XDG_RUNTIME_DIR", m_dir.path());
        environment.insert("HOME", m_dir.filePath("home"));
        if (!fault.isEmpty())
            environment.insert("OKT_FAULT_INJECTION", fault);
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setWorkingDirectory(m_dir.path());
        process.start(program, arguments);
        return finishMergedRun(process);
    }

    QString target() const { return m_dir.filePath("target"); }
    Result install(const QString &fault = QString()) const
    {
        return run(m_dir.filePath("installer"),
                   { "install", "--root", target(), "--accept-licenses", "--confirm-command" }, fault);
    }
    Result tool(const QStringList &arguments, const QString &fault = QString()) const
    {
        return run(target() + "/maintenancetool", arguments, fault);
    }

    // The packages of one version: alpha with a script that adds Replace,
    // AppendFile and an Execute with an undo, beta (in 2.0 with a file more),
    // gamma on beta.
    static bool writeVersion(const QString &dir, const QByteArray &version)
    {
        const auto package = [&](const char *name, const QByteArray &extra, int files) {
            bool ok = writeFile(dir + "/" + name + "/meta/package.xml",
                                "<Package><DisplayName>" + QByteArray(name) + "</DisplayName><Version>" + version
                                    + "</Version><Default>true</Default>" + extra
                                    + "<ReleaseDate>2026-12-01</ReleaseDate></Package>");
            for (int i = 0; ok && i < files; ++i) {
                const QByteArray content = QByteArray(name) + " " + version + " " + QByteArray::number(i) + "\n";
                ok = writeFile(dir + "/" + name + "/data/" + name + "/f" + QString::number(i) + ".bin",
                               content.repeated(4096));
            }
            return ok;
        };
        return package("alpha", "<Script>alpha.qs</Script>", 6)
            && writeFile(dir + "/alpha/data/alpha/config.txt", "prefix=PLACEHOLDER\n")
            && writeFile(dir + "/alpha/meta/alpha.qs",
                         "function Component() {}\n"
                         "Component.prototype.createOperations = function() {\n"
                         "    component.createOperations();\n"
                         "    component.addOperation('Replace', '@TargetDir@/alpha/config.txt', 'PLACEHOLDER', 'done');\n"
                         "    component.addOperation('AppendFile', '@TargetDir@/alpha/notes.txt', 'noted\\n');\n"
                         "    component.addOperation('Execute', '/bin/sh', '-c', 'echo yes > @TargetDir@/registered.txt',\n"
                         "                           'UNDOEXECUTE', '/bin/sh', '-c',\n"
                         "                           'rm -f @TargetDir@/registered.txt; if [ -e @TargetDir@/../interrupt-undo ]; "
                         "then kill -INT $PPID; sleep 2; fi; if [ -e @TargetDir@/../kill-undo ]; then kill -KILL $PPID; fi');\n"
                         "};\n")
            && package("beta", QByteArray(), version == "2.0" ? 7 : 6)
            && (version != "2.0" || writeFile(dir + "/beta/data/beta/new.bin", "new\n"))
            && package("gamma", "<Dependencies>beta</Dependencies>", 6);
    }

    // The version of each listed component, or an error text.
    QMap<QString, QString> listing(QString *error) const
    {
        const Result result = tool({ "list" });
        QMap<QString, QString> versions;
        if (result.exitCode != 0) {
            *error = QStringLiteral("list exits %1: %2").arg(result.exitCode).arg(result.out);
            return versions;
        }
        for (const QString &entry : listed(result.out, "localpackages", "package"))
            versions.insert(entry.section(' ', 0, 0), entry.section(' ', 1));
        return versions;
    }

    // The folder holds exactly the listed components: their files with the
    // content of their versions, alpha's script operations in effect once,
    // and no file of a component that is not listed.
    QString checkAgainstRecords(const QMap<QString, QString> &versions) const
    {
        QSet<QString> expected { "maintenancetool", "maintenancetool.dat", "maintenancetool.ini", "components.xml",
                                 "installer.dat", "InstallationLog.txt", "network.xml" };
        for (auto it = versions.cbegin(); it != versions.cend(); ++it) {
            const QString name = it.key();
            const QByteArray version = it.value().toLatin1();
            const int files = name == "beta" && version == "2.0" ? 7 : 6;
            for (int i = 0; i < files; ++i) {
                const QString file = name + "/f" + QString::number(i) + ".bin";
                const QByteArray line = name.toLatin1() + " " + version + " " + QByteArray::number(i) + "\n";
                const QByteArray content = line.repeated(4096);
                if (readFile(target() + "/" + file) != content)
                    return file + " is not that of " + name + " " + version;
                expected.insert(file);
            }
            if (name == "beta" && version == "2.0") {
                if (readFile(target() + "/beta/new.bin") != "new\n")
                    return "beta/new.bin is missing";
                expected.insert("beta/new.bin");
            }
            if (name == "alpha") {
                if (readFile(target() + "/alpha/config.txt") != "prefix=done\n")
                    return "alpha/config.txt: " + QString::fromLatin1(readFile(target() + "/alpha/config.txt"));
                if (readFile(target() + "/alpha/notes.txt") != "noted\n")
                    return "alpha/notes.txt: " + QString::fromLatin1(readFile(target() + "/alpha/notes.txt"));
                if (readFile(target() + "/registered.txt") != "yes\n")
                    return "registered.txt is missing";
                expected.unite({ "alpha/config.txt", "alpha/notes.txt", "registered.txt" });
            }
        }
        QDirIterator it(target(), QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = QDir(target()).relativeFilePath(it.next());
            if (!expected.contains(file) && !file.startsWith("installerResources/"))
                return file + " is in no record";
        }
        return QString();
    }

    // A fresh installation of version 1.0 of all three.
    bool freshInstallation() const
    {
        removeTarget();
        const Result result = install();
        if (result.exitCode != 0)
            qWarning("%s", qPrintable(result.out));
        return result.exitCode == 0;
    }

    void removeTarget() const
    {
        QDir(target()).removeRecursively();
    }

    // The run of the kind, killed at the n-th journal moment; true when the
    // kill came before the run ended.
    bool killedRun(const QString &kind, int n, QString *out) const
    {
        return killedRun(kind, "kill:journal@" + QString::number(n), out);
    }
    bool killedRun(const QString &kind, const QString &fault, QString *out) const
    {
        Result result;
        if (kind == "install") {
            removeTarget();
            result = install(fault);
        } else {
            if (!freshInstallation()) {
                *out = "the fresh installation failed";
                return false;
            }
            if (kind == "update")
                result = tool({ "up", "--st", m_v2, "--confirm-command", "--accept-licenses" }, fault);
            else if (kind == "remove")
                result = tool({ "remove", "gamma", "--confirm-command" }, fault);
            else
                result = tool({ "purge", "--confirm-command" }, fault);
        }
        *out = result.out;
        return result.exitCode == -1;
    }

    // After a kill: what the next start finds matches the records, and the
    // installation works on.
    QString checkAfterKill(const QString &kind) const
    {
        QString error;
        if (QFileInfo::exists(target() + "/maintenancetool")) {
            const QMap<QString, QString> versions = listing(&error);
            // A purge past its commit point is finished by the next start,
            // which takes the tool with it; a tool whose data file went
            // cannot start, and the installer finishes it.
            const bool toolUsable = QFileInfo::exists(target() + "/maintenancetool")
                && QFileInfo::exists(target() + "/maintenancetool.dat");
            if (error.isEmpty() || kind != "purge" || toolUsable)
                return !error.isEmpty() ? error : versions.isEmpty() ? "nothing is listed" : checkAgainstRecords(versions);
        }
        {
            // Nothing left that runs: the installer takes the folder with no
            // question (the command line answers none).
            if (kind != "install" && kind != "purge")
                return "the maintenance tool is gone";
            const Result again = install();
            if (again.exitCode != 0)
                return "the installer refuses the folder: " + again.out;
        }
        error.clear();
        const QMap<QString, QString> versions = listing(&error);
        if (!error.isEmpty())
            return error;
        if (versions.isEmpty())
            return "nothing is listed";
        return checkAgainstRecords(versions);
    }

    QTemporaryDir m_dir;
    std::unique_ptr<Repositories> m_repositories;
    QString m_v2;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir().mkpath(m_dir.filePath("home")));
        m_repositories = std::make_unique<Repositories>(m_dir.path());
        QVERIFY2(m_repositories->nginx.start(), qPrintable(m_repositories->nginx.errorText()));
        QVERIFY(writeVersion(m_dir.filePath("packages-1"), "1.0"));
        QVERIFY(writeVersion(m_dir.filePath("packages-2"), "2.0"));
        QString error = pack({ "repository", "-p", m_dir.filePath("packages-2"),
                               m_repositories->nginx.wwwRoot() + "/v2" });
        QVERIFY2(error.isEmpty(), qPrintable(error));
        m_v2 = m_repositories->nginx.url("/v2").toString();
        QVERIFY(writeFile(m_dir.filePath("config.xml"),
                          "<?xml version=\"1.0\"?>\n<Installer><Name>Kills</Name><Version>1.0</Version>"
                          "<TargetDir>@HomeDir@/Kills</TargetDir><RemoveTargetDir>true</RemoveTargetDir>"
                          "</Installer>\n"));
        error = pack({ "installer", "--config", m_dir.filePath("config.xml"), "--template", OKT_BASE_EXECUTABLE,
                       "--offline-only", "--packages", m_dir.filePath("packages-1"), m_dir.filePath("installer") });
        QVERIFY2(error.isEmpty(), qPrintable(error));

        // The fixture itself: a complete installation and update match.
        QVERIFY(freshInstallation());
        QCOMPARE(checkAfterKill("update"), QString());
    }

    // Records that cannot be read fail the commands that rely on them,
    // naming the file.
    void damagedRecords_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("command");
        const QStringList list { "list" };
        QTest::newRow("components.xml cut in half") << "components.xml" << QByteArray("half") << list;
        QTest::newRow("components.xml empty") << "components.xml" << QByteArray() << list;
        QTest::newRow("components.xml garbage") << "components.xml" << QByteArray("\x01\x02garbage") << list;
        QTest::newRow("components.xml missing") << "components.xml" << QByteArray("missing") << list;
        const QStringList remove { "remove", "gamma", "--confirm-command" };
        QTest::newRow("remove, record cut") << "installerResources/gamma" << QByteArray("half") << remove;
        QTest::newRow("remove, record missing") << "installerResources/gamma" << QByteArray("missing") << remove;
    }

    void damagedRecords()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(QStringList, command);
        QVERIFY(freshInstallation());
        QString path = target() + "/" + file;
        if (QFileInfo(path).isDir()) {
            const QStringList records = QDir(path).entryList(QDir::Files);
            QCOMPARE(records.size(), 1);
            path += "/" + records.constFirst();
        }
        const QByteArray before = readFile(path);
        QVERIFY(!before.isEmpty());
        if (content == "missing")
            QVERIFY(QFile::remove(path));
        else
            QVERIFY(writeFile(path, content == "half" ? before.left(before.size() / 2) : content));

        const Result result = tool(command);
        QVERIFY2(result.exitCode == 1, qPrintable(result.out));
        QVERIFY2(result.out.contains(QDir::toNativeSeparators(path)), qPrintable(result.out));
        QVERIFY2(!result.out.contains("successfully"), qPrintable(result.out));
        // Nothing was removed.
        QVERIFY(QFileInfo::exists(target() + "/gamma/f0.bin"));
    }

    // A data file of the maintenance tool that cannot be read still lets the
    // installation be purged, from its components file and the records of
    // the extracted files.
    void damagedDataFileStillPurges_data()
    {
        QTest::addColumn<bool>("empty");
        QTest::newRow("cut in half") << false;
        QTest::newRow("empty") << true;
    }

    void damagedDataFileStillPurges()
    {
        QFETCH(bool, empty);
        QVERIFY(freshInstallation());
        const QString dataFile = target() + "/maintenancetool.dat";
        const QByteArray data = readFile(dataFile);
        QVERIFY(writeFile(dataFile, empty ? QByteArray() : data.left(data.size() / 2)));
        const Result result = tool({ "purge", "--confirm-command" });
        QVERIFY2(result.exitCode == 0, qPrintable(result.out));
        QVERIFY2(result.out.contains(QDir::toNativeSeparators(dataFile)), qPrintable(result.out));
        for (const char *file : { "alpha/f0.bin", "beta/f5.bin", "gamma/f3.bin", "components.xml", "maintenancetool",
                                  "maintenancetool.dat", "installerResources" }) {
            QVERIFY2(!QFileInfo::exists(target() + "/" + file), file);
        }
    }

    // A purge cancelled (SIGINT) or killed (SIGKILL) while an undo runs, by
    // the undo program itself, keeps every component listed and in effect,
    // after the next start for a killed one.
    void interruptedPurgeKeepsItsComponents_data()
    {
        QTest::addColumn<QString>("marker");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("SIGINT") << "interrupt-undo" << 3;
        QTest::newRow("SIGKILL") << "kill-undo" << -1;
    }

    void interruptedPurgeKeepsItsComponents()
    {
        QFETCH(QString, marker);
        QFETCH(int, exitCode);
        QVERIFY(freshInstallation());
        QVERIFY(writeFile(m_dir.filePath(marker), "yes"));
        const Result result = tool({ "purge", "--confirm-command" });
        QFile::remove(m_dir.filePath(marker));
        QVERIFY2(result.exitCode == exitCode, qPrintable(result.out));
        QString error;
        const QMap<QString, QString> versions = listing(&error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(versions.keys(), (QStringList { "alpha", "beta", "gamma" }));
        error = checkAgainstRecords(versions);
        QVERIFY2(error.isEmpty(), qPrintable(error + "\n" + result.out));
        // It purges afterwards.
        const Result purged = tool({ "purge", "--confirm-command" });
        QVERIFY2(purged.exitCode == 0, qPrintable(purged.out));
        QVERIFY(!QFileInfo::exists(target()));
    }

    void killedRun_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char *kind : { "install", "update", "remove", "purge" })
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }

    // The moments double until the run outlives them, then fill the whole
    // run at even distances (those past its end let it finish).
    void killedRun()
    {
        QFETCH(QString, kind);
        QString out;
        // The named steps of a run first.
        int kills = 0;
        for (const char *step : { "unpacked", "install-operation", "old-version-undone", "commit",
                                  "purge-data-file-removed" }) {
            if (!killedRun(kind, "kill:" + QString::fromLatin1(step), &out))
                continue;
            ++kills;
            const QString error = checkAfterKill(kind);
            QVERIFY2(error.isEmpty(), qPrintable(QStringLiteral("killed at %1: %2\n%3").arg(step, error, out)));
        }
        QList<int> moments;
        int n = 1;
        for (; killedRun(kind, n, &out); n *= 2) {
            const QString error = checkAfterKill(kind);
            QVERIFY2(error.isEmpty(), qPrintable(QStringLiteral("killed at %1: %2\n%3").arg(n).arg(error, out)));
            moments.append(n);
            ++kills;
        }
        QVERIFY2(out.contains("successfully") || out.contains("removed"), qPrintable(out));
        const int last = n;
        const int spread = 12;
        for (int i = 1; i < spread; ++i) {
            const int moment = i * last / spread;
            if (moments.contains(moment) || !killedRun(kind, moment, &out))
                continue;
            ++kills;
            const QString error = checkAfterKill(kind);
            QVERIFY2(error.isEmpty(), qPrintable(QStringLiteral("killed at %1: %2\n%3").arg(moment).arg(error, out)));
        }
        // The moments reached into the run.
        QVERIFY2(kills >= 8, qPrintable(QString::number(kills)));
    }
};

QTEST_GUILESS_MAIN(tst_RunKills)
#include "tst_runkills.moc"
