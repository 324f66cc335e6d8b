// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include <components/component.h>
#include <components/componentmodel.h>
#include <core/packagemanagercore.h>
#include <core/packagemanagercore_p.h>
#include <formats/binarycontent.h>
#include <foundation/errors.h>
#include <foundation/messageboxhandler.h>
#include <operations/init.h>

#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QResource>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include "../components/componenttree.h"
#include "installerfixture.h"
#include "../repositories/repositoryfixtures.h"
#include "../repositories/testservers.h"

#include <memory>

using Ostra::BinaryContent;
using Ostra::Component;
using Ostra::PackageManagerCore;
using Ostra::PackageManagerCorePrivate;

namespace {


// Owner and user bits are set together; on Unix either one maps to the same three mode bits, so a
// directory with this value has mode 0700. That differs from the 0755 a directory made by the run
// has, which is how generate() tells the two cases apart.
constexpr QFile::Permissions Mode0700 = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser
    | QFile::WriteUser | QFile::ExeUser;

// Returns true when the program ended by itself with code 0 within two minutes. The output is
// handed over in the failing cases too, so a caller can show it as the reason; it is empty if the
// program could not be started.
bool run(const QString &program, const QStringList &arguments, QString *output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // waitForFinished() has to come first, because the exit status and code mean nothing before
    // the process has ended.
    const bool ok = process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
    *output = QString::fromUtf8(process.readAll());
    return ok;
}

} // namespace

// Checks the making of offline installers, from the name and mode of a run up to starting the
// produced installer. initTestCase() builds the shared state once: an online installer, a served
// repository with packages A and B, and a metadata cache. Qt Test runs the slots in the order of
// their declaration, and offlineInstallerInstalls() takes the server down, so a test that needs
// m_server has to stand before it.
class tst_OfflineGenerator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void outputName();
    void generatorModes();
    void baseExecutable();
    void targetDirectoryNotSet();
    void generate_data();
    void generate();
    void offlineInstallerInstalls();

private:
    std::unique_ptr<PackageManagerCore> makeCore(const QString &target);

    // Declared first and so destroyed last: the server's folder, the repository and the cache lie
    // inside it.
    QTemporaryDir m_dir;
    InstallerFixture m_installer;
    std::unique_ptr<TestServers::Nginx> m_server;
    QString m_repository;
    QString m_cache;
};

void tst_OfflineGenerator::initTestCase()
{
    qInstallMessageHandler(Ostra::initFramework());
    // The answer is given in advance, so a box with this identifier does not wait for a click when
    // a run fails.
    Ostra::MessageBoxHandler::instance()->setAnswerForIdentifier("installationError", QMessageBox::Ok);
    QVERIFY(m_dir.isValid());

    // The running installer, online only.
    const QString made = m_installer.make(m_dir.path(), "<Name>Offline Demo</Name><Version>1.0.0</Version>"
                                          "<RemoteRepositories><Repository><Url>http://127.0.0.1:1/repo</Url>"
                                          "</Repository></RemoteRepositories>");
    // make() returns an error text, empty on success. The repository entry in this configuration
    // matters later: generate() checks that it is gone from the offline installer.
    QVERIFY2(made.isEmpty(), qPrintable(made));

    // The repository it installs from, and the metadata cache a fetch
    // leaves: Updates.xml and the unpacked meta files of A.
    const QString packages = m_dir.filePath("packages");
    // A is the component that gets selected in the tests; B is there to show that an unselected
    // one stays out.
    QVERIFY(RepositoryFixtures::writePackage(packages, "A", "1.0", true));
    QVERIFY(RepositoryFixtures::writePackage(packages, "B", "1.0", false));
    m_server = std::make_unique<TestServers::Nginx>(m_dir.filePath("server"));
    m_repository = m_server->wwwRoot() + "/repo";
    const QString error = RepositoryFixtures::makeRepository(packages, m_repository);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY2(m_server->start(), qPrintable(m_server->errorText()));
    m_cache = m_dir.filePath("cache");
    QVERIFY(QDir().mkpath(m_cache));
    // QFile::copy() makes no folders, so the cache directory has to exist by now.
    QVERIFY(QFile::copy(m_repository + "/Updates.xml", m_cache + "/Updates.xml"));
    QString output;
    // The archive holds a folder named A, so the files land in A/ below the cache, next to
    // Updates.xml.
    QVERIFY2(run("bsdtar", { "-xf", m_repository + "/A/1.0meta.7z", "-C", m_cache }, &output), qPrintable(output));
    QVERIFY2(QFileInfo::exists(m_cache + "/A/install.qs"), qPrintable(QDir(m_cache).entryList().join(',')));
}

std::unique_ptr<PackageManagerCore> tst_OfflineGenerator::makeCore(const QString &target)
{
    // The marker puts the core into installer mode. An empty target is allowed and leaves
    // TargetDir unset, which targetDirectoryNotSet() relies on.
    return m_installer.core(BinaryContent::InstallerMarker, target);
}

void tst_OfflineGenerator::outputName()
{
    QTemporaryDir target;
    const auto core = makeCore(target.path());
    const QString name = core->offlineBinaryName();
    // The path and the application name are escaped, since they may contain characters with a
    // meaning in a pattern. The default name ends in a time stamp exact to the second.
    const QRegularExpression pattern(
        QRegularExpression::escape(target.path() + '/' + QCoreApplication::applicationName())
        + "_offline-\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$");
    QVERIFY2(pattern.match(name).hasMatch(), qPrintable(name));
    // Waits longer than the one-second step of the time stamp, so a name computed anew in the
    // second call would differ. The name must stay the same once it has been asked for.
    QTest::qWait(1100);
    QCOMPARE(core->offlineBinaryName(), name);
    // A bare file name is placed below the target directory.
    core->setOfflineBinaryName("demo-offline");
    QCOMPARE(core->offlineBinaryName(), target.path() + "/demo-offline");
}

void tst_OfflineGenerator::generatorModes()
{
    QTemporaryDir target;
    const auto core = makeCore(target.path());
    QSignalSpy marker(core.get(), &PackageManagerCore::installerBinaryMarkerChanged);
    core->setOfflineGenerator();
    QVERIFY(core->isOfflineGenerator() && !core->isPackageViewer());
    core->setPackageViewer();
    QVERIFY(!core->isOfflineGenerator() && core->isPackageViewer());
    core->clearGeneratorMode();
    QVERIFY(!core->isOfflineGenerator() && !core->isPackageViewer());
    // Each of the three calls emits the signal, yet the marker it carries stays the installer's:
    // generator and viewer are modes on top of the installer, and the core still reports
    // isInstaller().
    QCOMPARE(marker.size(), 3);
    for (const QList<QVariant> &arguments : std::as_const(marker))
        QCOMPARE(arguments.constFirst().toLongLong(), BinaryContent::InstallerMarker);
    QVERIFY(core->isInstaller());
    QVERIFY(!core->isHybridGeneration());
}

void tst_OfflineGenerator::baseExecutable()
{
    QTemporaryDir target;
    // The test does not create "sub", so writing the base executable must also work when that
    // folder is not there yet.
    const auto core = makeCore(target.path() + "/sub");
    core->setOfflineBinaryName("out");
    PackageManagerCorePrivate::get(core.get())->writeOfflineBaseExecutable(target.path() + "/sub/base");
    QFile written(target.path() + "/sub/base");
    QVERIFY(written.open(QIODevice::ReadOnly));
    QFile installer(m_installer.path);
    QVERIFY(installer.open(QIODevice::ReadOnly));
    // The base must equal the installer's bytes up to executableEnd, in content and in length, so
    // nothing that follows the executable in the installer may be carried over.
    QCOMPARE(written.readAll(), installer.read(m_installer.layout.executableEnd));
}

void tst_OfflineGenerator::targetDirectoryNotSet()
{
    const auto core = makeCore(QString());
    QSignalSpy started(core.get(), &PackageManagerCore::offlineGenerationStarted);
    QSignalSpy finished(core.get(), &PackageManagerCore::offlineGenerationFinished);
    QVERIFY(!core->runOfflineGenerator());
    QCOMPARE(core->status(), int(PackageManagerCore::Failure));
    QCOMPARE(core->lastErrorText(), QString("Variable 'TargetDir' not set."));
    // Both signals come once even though the run stops at the missing variable, so a listener that
    // waits for the end is not left hanging.
    QCOMPARE(started.size(), 1);
    QCOMPARE(finished.size(), 1);
}

void tst_OfflineGenerator::generate_data()
{
    QTest::addColumn<bool>("targetExists");
    QTest::newRow("target made by the run") << false;
    QTest::newRow("existing target") << true;
}

void tst_OfflineGenerator::generate()
{
    QFETCH(bool, targetExists);
    QTemporaryDir parent;
    const QString target = parent.path() + "/out";
    if (targetExists) {
        QVERIFY(QDir().mkpath(target));
        QVERIFY(QFile::setPermissions(target, Mode0700));
    }
    const auto core = makeCore(target);
    Component *a = makeComponent(*core, "A", nullptr, { { "Version", "1.0" } });
    Component *b = makeComponent(*core, "B", nullptr, { { "Version", "1.0" } });
    for (Component *component : { a, b }) {
        component->setRepositoryUrl(m_server->url("/repo"));
        component->setLocalMetadataPath(m_cache);
        // The archive is named without its version; the repository and the finished installer hold
        // it with the version in front, here "1.0" + "content.7z" = "1.0content.7z".
        component->addDownloadableArchive("content.7z");
    }
    core->defaultComponentModel()->reset(core->components(PackageManagerCore::Root));
    a->setCheckState(Qt::Checked);
    // Works from the check states, so it has to follow setCheckState(). B was left unchecked and
    // must not appear in the result.
    QVERIFY(core->calculateComponentsToInstall());
    core->setOfflineBinaryName("offline-installer");

    QVERIFY2(core->runOfflineGenerator(), qPrintable(core->lastErrorText()));
    QCOMPARE(core->status(), int(PackageManagerCore::Success));
    const QString installer = target + "/offline-installer";
    QCOMPARE(unixMode(installer), 0755);
    QVERIFY(!QFileInfo::exists(installer + ".new"));
    // A directory made by the run is open for reading to others, while one that was there before
    // keeps its own mode.
    QCOMPARE(unixMode(target), targetExists ? 0700 : 0755);

    // The selected component's archive travels inside; B stays out.
    QFile file(installer);
    QVERIFY(file.open(QIODevice::ReadOnly));
    Ostra::ResourceCollectionManager collections;
    qint64 marker = 0;
    BinaryContent::readContent(&file, nullptr, &collections, &marker, BinaryContent::InstallerCookie);
    QCOMPARE(marker, BinaryContent::InstallerMarker);
    const Ostra::ResourceBundle collection = collections.collectionByName("A");
    QVERIFY(collections.collectionByName("B").resources().isEmpty());
    // Stays empty if no resource has the expected name, and then the comparison after the loop
    // fails.
    QByteArray archive;
    for (const QSharedPointer<Ostra::Resource> &resource : collection.resources()) {
        if (resource->name() == "1.0content.7z") {
            QVERIFY(resource->open());
            archive = resource->readAll();
            resource->close();
        }
    }
    QCOMPARE(archive, TestServers::readFile(m_repository + "/A/1.0content.7z"));

    // Its meta resource: the package, its meta files and a configuration
    // without the online repositories.
    const QSharedPointer<Ostra::Resource> metaResource
        = collections.collectionByName(Ostra::metaResourcesCollectionName()).resources().constFirst();
    QVERIFY(metaResource->open());
    const QByteArray meta = metaResource->readAll();
    QVERIFY(QResource::registerResource(reinterpret_cast<const uchar *>(meta.constData()), "/offline"));
    // Registering does not copy the data, so the array must outlive the registration. The guard is
    // declared after it and therefore runs first, also when a failed check returns early.
    const auto unregister = qScopeGuard(
        [&meta] { QResource::unregisterResource(reinterpret_cast<const uchar *>(meta.constData()), "/offline"); });
    const QByteArray updates = TestServers::readFile(":/offline/Updates.xml");
    QVERIFY2(updates.contains("<Name>A</Name>") && !updates.contains("<Name>B</Name>"), updates.constData());
    QVERIFY(QFileInfo::exists(":/offline/A/install.qs"));
    const QByteArray configuration = TestServers::readFile(":/offline/installer-config/config.xml");
    QVERIFY2(configuration.contains("Offline Demo"), configuration.constData());
    QVERIFY2(!configuration.contains("RemoteRepositories"), configuration.constData());
}

void tst_OfflineGenerator::offlineInstallerInstalls()
{
    // An offline installer made by the generator, run as a process with no
    // repository anywhere: the server is gone and its configuration names none.
    QTemporaryDir parent;
    const QString output = parent.path() + "/made";
    const auto core = makeCore(output);
    Component *a = makeComponent(*core, "A", nullptr, { { "Version", "1.0" } });
    a->setRepositoryUrl(m_server->url("/repo"));
    a->setLocalMetadataPath(m_cache);
    a->addDownloadableArchive("content.7z");
    core->defaultComponentModel()->reset(core->components(PackageManagerCore::Root));
    a->setCheckState(Qt::Checked);
    QVERIFY(core->calculateComponentsToInstall());
    core->setOfflineBinaryName("offline-installer");
    QVERIFY2(core->runOfflineGenerator(), qPrintable(core->lastErrorText()));
    // Leaves the pointer null, so no later test may use the server.
    m_server.reset();

    const QString target = parent.path() + "/installed";
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The process gets a home, configuration and cache of its own, so it neither reads the user's
    // settings nor leaves traces there. The rest of the environment is passed on.
    environment.insert("HOME", parent.path());
    environment.insert("XDG_CONFIG_HOME", parent.path() + "/config");
    environment.insert("XDG_CACHE_HOME", parent.path() + "/cache");
    install.setProcessEnvironment(environment);
    install.start(output + "/offline-installer",
                  { "--root", target, "--accept-licenses", "--confirm-command", "install", "A" });
    QVERIFY(install.waitForFinished(120000));
    const QByteArray log = install.readAll();
    QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0, log.constData());
    // The file comes from A's archive, so its content shows that the embedded data was unpacked
    // and not merely listed.
    QCOMPARE(TestServers::readFile(target + "/A.txt"), QByteArray("A"));
    QCOMPARE(unixMode(target + "/maintenancetool"), 0755);
    QVERIFY2(TestServers::readFile(target + "/components.xml").contains("<Name>A</Name>"), log.constData());
}

QTEST_MAIN(tst_OfflineGenerator)
#include "tst_offlinegenerator.moc"
