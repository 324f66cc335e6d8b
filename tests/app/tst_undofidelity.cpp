// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtTest/QtTest>

#include "mergedrun.h"

#include "flowsrepositories.h"

using namespace FlowsRepositories;

// Undo takes back only what its own operation wrote, in real runs of
// installers written by okt-pack: a user's edit of a file the installation
// appended to survives purge, remove and update; a file two components ship
// stays until the last of them goes; a first installation that fails or is
// cancelled leaves no folder; a purge takes the folders the installation
// made above its target.
class tst_UndoFidelity : public QObject
{
    Q_OBJECT

    // org.und.a (1.0 in "packages", 1.1 in "update") appends a line to
    // RUN/profile and ships shared/common.txt; org.und.b ships it too.
    static bool writeUndoPackages(const QString &dir, const QByteArray &version)
    {
        const auto package = [&](const char *name, const QByteArray &values, const char *file) {
            return writeFile(dir + "/" + name + "/meta/package.xml",
                             "<Package><DisplayName>" + QByteArray(name) + "</DisplayName><Version>" + version
                                 + "</Version>" + values + "<ReleaseDate>2026-12-01</ReleaseDate></Package>")
                && writeFile(dir + "/" + name + "/data/" + file, QByteArray(name) + " " + version + "\n")
                && writeFile(dir + "/" + name + "/data/shared/common.txt", "common\n");
        };
        return package("org.und.a", "<Script>install.qs</Script>", "a.txt")
            && writeFile(dir + "/org.und.a/meta/install.qs",
                         "function Component() {}\n"
                         "Component.prototype.createOperations = function() {\n"
                         "    component.createOperations();\n"
                         "    component.addOperation('AppendFile', '@TargetDir@/../profile',\n"
                         "                           'export UND_A=1\\n');\n"
                         "};\n")
            && package("org.und.b", QByteArray(), "b.txt");
    }

    using Result = MergedRun;

    Result run(const QString &program, QStringList arguments, const QString &fault = QString()) const
    {
        arguments << "--cache-path" << m_run->filePath("cache");
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TMPDIR", m_run->filePath("tmp"));
        environment.insert("XDG_RUNTIME_DIR", m_run->path());
        environment.insert("HOME", m_run->filePath("home"));
        environment.insert("XDG_DATA_HOME", m_run->filePath("data"));
        if (!fault.isEmpty())
            environment.insert("OKT_FAULT_INJECTION", fault);
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setWorkingDirectory(m_run->path());
        process.start(program, arguments);
        return finishMergedRun(process);
    }

    // Installs the components into target with the offline installer.
    QString install(const QString &target, const QStringList &components, const QString &fault = QString(),
                    Result *result = nullptr) const
    {
        const Result installed = run(m_installer, QStringList { "install" } + components
                                                      + QStringList { "--root", target, "--confirm-command" },
                                     fault);
        if (result)
            *result = installed;
        if (installed.exitCode != 0)
            return "installation failed: " + installed.out;
        return QString();
    }

    QString profile() const { return m_run->filePath("profile"); }
    QString target() const { return m_run->filePath("target"); }
    QString tool() const { return target() + "/maintenancetool"; }

    QTemporaryDir m_packages;
    QString m_installer;
    QString m_updateRepository;
    std::unique_ptr<QTemporaryDir> m_run;

private slots:
    void initTestCase()
    {
        QVERIFY(writeUndoPackages(m_packages.filePath("packages"), "1.0"));
        QVERIFY(writeUndoPackages(m_packages.filePath("update"), "1.1"));
        QVERIFY(writeFile(m_packages.filePath("config.xml"),
                          "<?xml version=\"1.0\"?>\n<Installer><Name>Undo</Name><Version>1.0</Version>"
                          "<TargetDir>@HomeDir@/Undo</TargetDir></Installer>\n"));
        m_installer = m_packages.filePath("installer");
        const QString error = pack({ "installer", "--config", m_packages.filePath("config.xml"), "--template",
                                     OKT_BASE_EXECUTABLE, "--offline-only", "--packages",
                                     m_packages.filePath("packages"), m_installer });
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QString repository = m_packages.filePath("repository");
        const QString packed = pack({ "repository", "-p", m_packages.filePath("update"), repository });
        QVERIFY2(packed.isEmpty(), qPrintable(packed));
        m_updateRepository = QUrl::fromLocalFile(repository).toString();
    }

    void init()
    {
        m_run = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir().mkpath(m_run->filePath("tmp")));
        QVERIFY(QDir().mkpath(m_run->filePath("home")));
    }

    // The user adds a line to the file after the installation appended to
    // it: the line stays after every kind of run that undoes the append.
    void userEditSurvives_data()
    {
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("purge") << QStringList { "purge" } << QByteArray("mine\nuser\n");
        QTest::newRow("remove") << QStringList { "remove", "org.und.a" } << QByteArray("mine\nuser\n");
        QTest::newRow("update") << QStringList { "update", "--st", "UPDATE" }
                                << QByteArray("mine\nuser\nexport UND_A=1\n");
    }

    void userEditSurvives()
    {
        QFETCH(QStringList, command);
        QFETCH(QByteArray, expected);
        command.replaceInStrings("UPDATE", m_updateRepository);
        QVERIFY(writeFile(profile(), "mine\n"));
        const QString error = install(target(), { "org.und.a", "org.und.b" });
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(readFile(profile()), QByteArray("mine\nexport UND_A=1\n"));
        // No copy of the user's file lies beside it.
        QCOMPARE(QDir(m_run->path()).entryList({ "profile*" }, QDir::Files | QDir::Hidden), QStringList("profile"));

        QVERIFY(writeFile(profile(), readFile(profile()) + "user\n"));
        const Result result = run(tool(), command + QStringList { "--confirm-command" });
        QVERIFY2(result.exitCode == 0, qPrintable(result.out));
        QCOMPARE(readFile(profile()), expected);
        QCOMPARE(QDir(m_run->path()).entryList({ "profile*" }, QDir::Files | QDir::Hidden), QStringList("profile"));
    }

    // Two components ship the same file: removing either leaves it for the
    // other, and it goes with the second.
    void sharedFileStaysForItsOtherOwner_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("a first") << "org.und.a" << "org.und.b";
        QTest::newRow("b first") << "org.und.b" << "org.und.a";
    }

    void sharedFileStaysForItsOtherOwner()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        const QString error = install(target(), { "org.und.a", "org.und.b" });
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QString common = target() + "/shared/common.txt";
        QVERIFY(QFileInfo::exists(common));

        Result result = run(tool(), { "remove", first, "--confirm-command" });
        QVERIFY2(result.exitCode == 0, qPrintable(result.out));
        QVERIFY2(QFileInfo::exists(common), qPrintable(result.out));
        QCOMPARE(readFile(common), QByteArray("common\n"));

        result = run(tool(), { "remove", second, "--confirm-command" });
        QVERIFY2(result.exitCode == 0, qPrintable(result.out));
        QVERIFY(!QFileInfo::exists(common));
        QVERIFY(!QFileInfo::exists(target() + "/shared"));
    }

    // A first installation that fails or is cancelled leaves no folder; its
    // log is in the temporary folder, and the last line says where.
    void unfinishedFirstInstallationLeavesNoFolder_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("failed") << "fail:write-tool";
        QTest::newRow("cancelled") << "int:unpacked";
    }

    void unfinishedFirstInstallationLeavesNoFolder()
    {
        QFETCH(QString, fault);
        const QString nested = m_run->filePath("new/x/y/App");
        Result result;
        QVERIFY(!install(nested, { "org.und.a" }, fault, &result).isEmpty());
        QVERIFY2(!QFileInfo::exists(m_run->filePath("new")), qPrintable(result.out));

        const QStringList logs = QDir(m_run->filePath("tmp")).entryList({ "InstallationLog-*.txt" }, QDir::Files);
        QCOMPARE(logs.size(), 1);
        const QString log = m_run->filePath("tmp/" + logs.first());
        QVERIFY(readFile(log).contains("Installation"));
        // One line says where the log went; the last line stays the run's
        // own ending (its cause, or the cancel).
        const QStringList lines = result.out.trimmed().split('\n');
        const QString said = QString("The log of this installation is in \"%1\".").arg(log);
        const qsizetype at = lines.indexOf(QRegularExpression(".*" + QRegularExpression::escape(said) + ".*"));
        QVERIFY2(at >= 0 && at < lines.size() - 1, qPrintable(result.out));
    }

    // A purge takes the target and the folders above it that the
    // installation made, up to the first that existed before.
    void purgeRemovesMadeParents()
    {
        const QString nested = m_run->filePath("new/x/y/App");
        const QString error = install(nested, { "org.und.b" });
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const Result result = run(nested + "/maintenancetool", { "purge", "--confirm-command" });
        QVERIFY2(result.exitCode == 0, qPrintable(result.out));
        QVERIFY2(!QFileInfo::exists(m_run->filePath("new")), qPrintable(result.out));
        QVERIFY(QFileInfo(m_run->path()).isDir());
    }
};

QTEST_GUILESS_MAIN(tst_UndoFidelity)
#include "tst_undofidelity.moc"
