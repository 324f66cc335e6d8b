// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include <app/sdkapp.h>
#include <core/packagemanagercore.h>
#include <formats/binarycontent.h>
#include <formats/installerfileengine.h>
#include <formats/resources.h>
#include <foundation/errors.h>
#include <operations/init.h>
#include <repositories/localpackagehub.h>

#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include "../formats/packagefixture.h"
#include "../repositories/testservers.h"

#include <memory>

#include <sys/stat.h>

// The whole job through the core: a repository written by okt-pack is served
// by nginx, an installer made from this program installs from it into a
// temporary directory, and the maintenance tool that installation leaves
// behind (this program again, with the data file the installation wrote)
// updates from a newer repository, removes a component and purges the rest.
// Each step is a process of its own, started the way the real programs
// start: the installer from its own binary content, the maintenance tool
// from the target directory with its data file, settings file and
// installer.dat beside it.

namespace {

QString statusLine(int status)
{
    return QStringLiteral("status:%1").arg(status);
}

// The start-up of the application, without its option parser: the content
// of the program (its data file for a maintenance tool), the meta resources
// under ":/metadata", the core. Then one command of the test.
int runHost(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    Ostra::initFramework();
    const QStringList arguments = application.arguments().mid(2);
    QTextStream out(stdout);
    try {
        const QString binary = SDKAppHelpers::binaryFile();
        const QString dataFile = SDKAppHelpers::datFile(binary);
        QFile file(dataFile.isEmpty() ? binary : dataFile);
        if (!file.open(QIODevice::ReadOnly))
            throw Ostra::Error(file.errorString());
        QList<Ostra::OperationRecord> operations;
        Ostra::ResourceCollectionManager collections;
        qint64 marker = 0;
        Ostra::BinaryContent::readContent(&file, &operations, &collections, &marker,
                                          dataFile.isEmpty() ? Ostra::BinaryContent::InstallerCookie
                                                             : Ostra::BinaryContent::DataFileCookie);
        QList<QByteArray> metaResources;
        SDKAppHelpers::registerMetaResources(collections.collectionByName(Ostra::metaResourcesCollectionName()),
                                             &metaResources);
        Ostra::BinaryFormatEngineHandler::instance()->registerResourceCollections(collections.collections());

        QStringList positional;
        QStringList names;
        for (const QString &argument : arguments)
            (argument.contains('=') ? positional : names).append(argument);
        const QString command = names.isEmpty() ? QString() : names.takeFirst();

        Ostra::PackageManagerCore core(marker, operations, dataFile, "socket-endtoend", "key",
                                       Ostra::Protocol::Production, SDKAppHelpers::userArguments(positional),
                                       true);
        core.autoRejectMessageBoxes();
        bool ok = false;
        // Selections go through the model of the mode, made before the tree
        // as the wizard and the command line make it.
        if (command == "install") {
            core.defaultComponentModel();
            ok = core.loadRemoteComponentTree(names);
            for (const QString &name : std::as_const(names))
                core.selectComponent(name);
            ok = ok && core.recalculateAllComponents() && core.runInstaller();
        } else if (command == "update") {
            core.setUpdater();
            core.updaterComponentModel();
            ok = core.loadRemoteComponentTree(names);
            for (const QString &name : std::as_const(names))
                core.selectComponent(name);
            ok = ok && core.recalculateAllComponents() && core.runPackageUpdater();
        } else if (command == "remove") {
            core.setPackageManager();
            core.defaultComponentModel();
            ok = core.loadRemoteComponentTree();
            for (const QString &name : std::as_const(names))
                core.deselectComponent(name);
            ok = ok && core.recalculateAllComponents() && core.runPackageUpdater();
        } else if (command == "purge") {
            core.setPackageManager();
            core.setCompleteUninstallation(true);
            ok = core.runUninstaller();
        }
        if (ok)
            core.saveMaintenanceTool();
        out << statusLine(core.status()) << Qt::endl;
        SDKAppHelpers::unregisterMetaResources(metaResources);
        return ok ? 0 : 1;
    } catch (const Ostra::Error &error) {
        out << "error:" << error.message() << Qt::endl;
        return 2;
    }
}

} // namespace

class tst_EndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void installUpdateRemovePurge();

private:
    bool writeRepository(const QByteArray &versionOfA, const QByteArray &contentOfA);
    bool run(const QString &program, const QStringList &arguments, QByteArray *output);
    QStringList installedPackages() const;
    QString target() const { return m_dir.filePath("target"); }

    QTemporaryDir m_dir;
    std::unique_ptr<TestServers::Nginx> m_server;
    QString m_installer;
};

bool tst_EndToEnd::writeRepository(const QByteArray &versionOfA, const QByteArray &contentOfA)
{
    using Fixture::basicPackage;
    using Fixture::writeFile;
    using Fixture::writePackage;
    const QString packages = m_dir.filePath("packages-" + QString::fromLatin1(versionOfA));
    const bool written = writePackage(packages, "A", basicPackage("A", versionOfA, "<Default>true</Default>"))
        && writeFile(packages + "/A/data/a/file.txt", contentOfA)
        && (versionOfA == "1.0" || writeFile(packages + "/A/data/a/new.txt", "new in " + versionOfA))
        && writePackage(packages, "B", basicPackage("B", "1.0"))
        && writeFile(packages + "/B/data/b.txt", "b");
    if (!written)
        return false;
    const QString repository = m_server->wwwRoot() + "/repository";
    QDir(repository).removeRecursively();
    QByteArray output;
    return run(OKT_PACK_EXECUTABLE, { "repository", "-p", packages, repository }, &output);
}

bool tst_EndToEnd::run(const QString &program, const QStringList &arguments, QByteArray *output)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Caches, keys and desktop files of these runs stay in the test's folder.
    for (const char *variable : { "HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME" }) {
        const QString folder = m_dir.filePath(QString::fromLatin1(variable).toLower());
        QDir().mkpath(folder);
        environment.insert(QString::fromLatin1(variable), folder);
    }
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(240000)) {
        process.kill();
        process.waitForFinished();
    }
    *output = process.readAll();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("%s %s failed:\n%s", qPrintable(program), qPrintable(arguments.join(' ')), output->constData());
        return false;
    }
    return true;
}

QStringList tst_EndToEnd::installedPackages() const
{
    NyUpdater::LocalPackageHub hub;
    hub.setFileName(target() + "/components.xml");
    QStringList names;
    const QList<NyUpdater::LocalPackage> packages = hub.packageList();
    for (const NyUpdater::LocalPackage &package : packages)
        names.append(package.name + '-' + package.version);
    names.sort();
    return names;
}

void tst_EndToEnd::initTestCase()
{
    qInstallMessageHandler(Ostra::initFramework());
    QVERIFY(m_dir.isValid());
    m_server = std::make_unique<TestServers::Nginx>(m_dir.filePath("nginx"));
    QVERIFY2(m_server->start(), qPrintable(m_server->errorText()));
    QVERIFY(writeRepository("1.0", "one"));

    // The installer: this program with the installer content appended.
    const QString config = m_dir.filePath("config/config.xml");
    QVERIFY(Fixture::writeFile(config,
        "<?xml version=\"1.0\"?>\n<Installer><Name>End To End</Name><Version>1.0.0</Version>"
        "<Title>End To End</Title><Publisher>Demo</Publisher><RemoveTargetDir>true</RemoveTargetDir>"
        "<RemoteRepositories><Repository><Url>" + m_server->url("/repository").toEncoded()
        + "</Url></Repository></RemoteRepositories></Installer>\n"));
    m_installer = m_dir.filePath("installer/installer");
    QVERIFY(QDir().mkpath(QFileInfo(m_installer).absolutePath()));
    QByteArray output;
    QVERIFY(run(OKT_PACK_EXECUTABLE, { "installer", "--config", config, "--template",
                                       QCoreApplication::applicationFilePath(), "--online-only", m_installer },
                &output));
}

void tst_EndToEnd::installUpdateRemovePurge()
{
    QByteArray output;
    QVERIFY(run(m_installer, { "--host", "install", "A", "B", "TargetDir=" + target() }, &output));
    QVERIFY2(output.contains(statusLine(Ostra::PackageManagerCore::Success).toLatin1()), output.constData());
    QCOMPARE(Fixture::readFile(target() + "/a/file.txt"), QByteArray("one"));
    QVERIFY(QFileInfo::exists(target() + "/b.txt"));
    QCOMPARE(installedPackages(), QStringList({ "A-1.0", "B-1.0" }));
    const QString tool = target() + "/maintenancetool";
    QVERIFY(QFileInfo(tool).isExecutable());
    for (const char *name : { "maintenancetool.dat", "maintenancetool.ini", "network.xml", "InstallationLog.txt" })
        QVERIFY2(QFileInfo::exists(target() + '/' + QString::fromLatin1(name)), name);
    QCOMPARE(QFileInfo(target() + "/installer.dat").size(), 48);

    // A newer A: the update undoes A's operations and installs it again.
    QVERIFY(writeRepository("2.0", "two"));
    QVERIFY(run(tool, { "--host", "update", "A" }, &output));
    QVERIFY2(output.contains("status:0") || output.contains("status:6"), output.constData());
    QCOMPARE(Fixture::readFile(target() + "/a/file.txt"), QByteArray("two"));
    QCOMPARE(Fixture::readFile(target() + "/a/new.txt"), QByteArray("new in 2.0"));
    QCOMPARE(installedPackages(), QStringList({ "A-2.0", "B-1.0" }));

    // Removing B undoes its operations and drops its package.
    QVERIFY(run(tool, { "--host", "remove", "B" }, &output));
    QVERIFY2(output.contains("status:0"), output.constData());
    QVERIFY(!QFileInfo::exists(target() + "/b.txt"));
    QVERIFY(QFileInfo::exists(target() + "/a/file.txt"));
    QCOMPARE(installedPackages(), QStringList({ "A-2.0" }));

    // Purge: everything goes, the directory too.
    QVERIFY(run(tool, { "--host", "purge" }, &output));
    QVERIFY2(output.contains("status:0"), output.constData());
    QVERIFY2(!QFileInfo::exists(target()), output.constData());
}

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--host") == 0)
        return runHost(argc, argv);
    QCoreApplication application(argc, argv);
    tst_EndToEnd test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_endtoend.moc"
