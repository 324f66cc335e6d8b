// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include <foundation/messageboxhandler.h>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>
#include <QtCore/QTimer>
#include <components/component.h>
#include <components/componentmodel.h>
#include <components/componentsortfilterproxymodel.h>
#include <components/scriptengine.h>
#include <core/packagemanagercore.h>
#include <core/packagemanagercore_p.h>
#include <formats/binarycontent.h>
#include <foundation/errors.h>
#include <foundation/verbosewriter.h>
#include <operations/init.h>
#include <operations/updateoperation.h>
#include <operations/updateoperationfactory.h>
#include <remote/remoteclient.h>
#include <repositories/job.h>
#include <repositories/localpackagehub.h>

#include <QtCore/QProcess>
#include <QtCore/QResource>
#include <QtCore/QTemporaryDir>
#include <QtGui/QFont>
#include <QtTest/QtTest>

#include "../components/componenttree.h"

#include <memory>

#include <signal.h>
#include <unistd.h>

using Ostra::PackageManagerCore;
using Ostra::PackageManagerCorePrivate;

// Tests the core as a whole, mostly through cores that binaryCore() builds from a real installer,
// and through plain ones where binary content does not matter. initTestCase() packs that installer
// once, reads its operations and marker, and registers its meta resource under ":/metadata"; the
// cores built later read their configuration there. A test that takes the registration away has to
// put it back before it can fail.
class tst_PackageManagerCore : public QObject
{
    Q_OBJECT

public:
    ~tst_PackageManagerCore() override;

private slots:
    void initTestCase();
    void fromBinaryContent();
    void missingConfiguration();
    void runModesByMarker_data();
    void runModesByMarker();
    void recordedOperations();
    void operationsSanityCheck();
    void installationLog();
    void accessors();
    void metadataJobCodes();
    void identifiers_data();
    void identifiers();
    void componentsByKind();
    void componentsDependingOn();
    void componentsMarkedForInstallation();
    void selection();
    void checkStateSnapshot();
    void dependencyIndexes();
    void virtualComponentsFont();
    void status();
    void values();
    void runModes();
    void adminRights();
    void processes();
    void performOperation();

private:
    std::unique_ptr<PackageManagerCore> binaryCore(qint64 marker, const QHash<QString, QString> &parameters,
                                                   const QList<Ostra::OperationRecord> &operations = {},
                                                   bool commandLine = true);


    QTemporaryDir m_dir;
    // What the packed installer itself records; binaryCore() puts these in front of the operations
    // a test adds.
    QList<Ostra::OperationRecord> m_operations;
    qint64 m_marker = 0;
    // The bytes behind ":/metadata". Qt's resource system keeps a pointer to them and no copy, so
    // the array must not be changed or released while it is registered.
    QByteArray m_metaResource;
};

namespace {
using Ostra::OperationRecord;

// The recorded form of an operation made by the factory.
OperationRecord recordOf(const QString &name, const QStringList &arguments, const QString &component)
{
    // The operation is needed just long enough to produce its XML, so it is owned here and
    // released on return.
    std::unique_ptr<NyUpdater::UpdateOperation> operation(
        NyUpdater::UpdateOperationFactory::instance().create(name, nullptr));
    operation->setArguments(arguments);
    // With an empty name the record belongs to no component, a case that operationsSanityCheck()
    // needs.
    if (!component.isEmpty())
        operation->setValue("component", component);
    return { name, operation->toXml().toString() };
}
} // namespace

tst_PackageManagerCore::~tst_PackageManagerCore()
{
    // The array is empty if initTestCase() failed before it read the resource, and then there is
    // nothing to unregister. Members are destroyed after this body, so the data is still valid
    // during the call.
    if (!m_metaResource.isEmpty())
        QResource::unregisterResource(reinterpret_cast<const uchar *>(m_metaResource.constData()), "/metadata");
}

void tst_PackageManagerCore::initTestCase()
{
    // Keep the test framework's message handler.
    qInstallMessageHandler(Ostra::initFramework());

    // A real installer, written by okt-pack; its meta resource carries the
    // config.xml that the cores built from binary content read.
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir(m_dir.path()).mkpath("config"));
    QFile config(m_dir.filePath("config/config.xml"));
    QVERIFY(config.open(QIODevice::WriteOnly));
    // The values with variables are picked up in fromBinaryContent(): "~/@ProductName@" has to
    // become "Binary Demo" in the home directory, "@Publisher@" has to become "Demo Corp". The two
    // arguments test that a list is kept as a list.
    config.write("<?xml version=\"1.0\"?>\n<Installer><Name>Binary Demo</Name><Version>2.0.1</Version>"
                 "<Title>Binary Demo Setup</Title><Publisher>Demo Corp</Publisher>"
                 "<TargetDir>~/@ProductName@</TargetDir><StartMenuDir>@Publisher@</StartMenuDir>"
                 "<RunProgramArguments><Argument>--first</Argument><Argument>--second</Argument>"
                 "</RunProgramArguments></Installer>\n");
    // Writes out the buffered text; the packer is a separate process and reads the file from disk.
    config.close();
    const QString installer = m_dir.filePath("installer");
    QProcess pack;
    pack.start(OKT_PACK_EXECUTABLE, { "installer", "--config", config.fileName(), "--template",
                                      OKT_BASE_EXECUTABLE, "--online-only", installer });
    QVERIFY(pack.waitForFinished(120000));
    QVERIFY2(pack.exitCode() == 0, pack.readAllStandardError().constData());

    QFile file(installer);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.errorString()));
    Ostra::ResourceCollectionManager collections;
    // Fills the operations, the resource collections and the marker from the end product, in the
    // same way for all tests, so they share one packed file.
    Ostra::BinaryContent::readContent(&file, &m_operations, &collections, &m_marker,
                                      Ostra::BinaryContent::InstallerCookie);
    QCOMPARE(m_marker, Ostra::BinaryContent::InstallerMarker);
    const QSharedPointer<Ostra::Resource> meta
        = collections.collectionByName(Ostra::metaResourcesCollectionName()).resources().constFirst();
    QVERIFY(meta->open());
    m_metaResource = meta->readAll();
    // Registered under ":/metadata", as start-up does.
    QVERIFY(QResource::registerResource(reinterpret_cast<const uchar *>(m_metaResource.constData()),
                                        "/metadata"));
}

// Builds a core the way an installed or packed binary would: the marker selects the run mode and
// the parameters become variables. Qt Test's checks cannot be used in a function that returns a
// value, so a failure is logged with its reason and thrown on. missingConfiguration() catches it;
// in other tests the exception ends the test and the warning tells why.
std::unique_ptr<PackageManagerCore> tst_PackageManagerCore::binaryCore(
    qint64 marker, const QHash<QString, QString> &parameters, const QList<OperationRecord> &operations,
    bool commandLine)
{
    try {
        // The marker is part of the socket name, so runModesByMarker() can tell which core
        // prepared the remote client.
        return std::make_unique<PackageManagerCore>(marker, m_operations + operations, "installer.dat",
                                                    "socket-" + QString::number(marker), "key",
                                                    Ostra::Protocol::Production, parameters,
                                                    commandLine);
    } catch (const Ostra::Error &error) {
        qWarning("The core cannot be built: %s", qPrintable(error.message()));
        throw;
    }
}

void tst_PackageManagerCore::fromBinaryContent()
{
    const auto core = binaryCore(m_marker, { { "Answer", "42" }, { "Raw", "@Answer@" } });
    QVERIFY(core->isInstaller());
    QVERIFY(core->isCommandLineInstance());
    // The framework version is available under two names, and both literals have to follow when
    // the version changes.
    QCOMPARE(core->value("FrameworkVersion"), QString("4.10.0"));
    QCOMPARE(core->value("OKT_VERSION_STR"), QString("4.10.0"));
    QCOMPARE(core->value("os"), QString("x11"));
    QCOMPARE(core->value("ApplicationsDir"), QString("/opt"));
    QCOMPARE(core->value("RootDir"), QString("/"));
    QCOMPARE(core->value("InstallerFilePath"), QCoreApplication::applicationFilePath());
    QCOMPARE(core->value("ProductName"), QString("Binary Demo"));
    QCOMPARE(core->value("ProductVersion"), QString("2.0.1"));
    QCOMPARE(core->value("Title"), QString("Binary Demo Setup"));
    QCOMPARE(core->value("StartMenuDir"), QString("Demo Corp"));
    QCOMPARE(core->value("TargetDir"), QDir::home().absoluteFilePath("Binary Demo"));
    QCOMPARE(core->installerSettings().value("Name").toString(), QString("Binary Demo"));
    // Positional parameters are stored as given; configuration lists stay lists.
    QCOMPARE(core->value("Answer"), QString("42"));
    QCOMPARE(core->value("Raw"), QString("@Answer@"));
    // values() gives the list as it was configured; for a variable with one value, like Answer
    // below, it gives a list of one.
    QCOMPARE(core->values("RunProgramArguments"), QStringList({ "--first", "--second" }));
    QCOMPARE(core->values("Answer"), QStringList("42"));

    // One pass from left to right: inserted values are not scanned again.
    QCOMPARE(core->substituteVariables("@Raw@|@ProductName@|mail@host"), QString("@Answer@|Binary Demo|mail@host"));
    // A name no variable has stays as written, and "@@" writes one '@'.
    QCOMPARE(core->substituteVariables("@A@B@"), QString("@A@B@"));
    // An unknown name does not end the pass: "@A@" is kept as written and ProductName behind it is
    // still replaced.
    QCOMPARE(core->substituteVariables("@A@ @ProductName@"), QString("@A@ Binary Demo"));
    QCOMPARE(core->substituteVariables("a@@b"), QString("a@b"));

    QSignalSpy changed(core.get(), &PackageManagerCore::valueChanged);
    core->setValue("Where", "@HomeDir@/x");
    // Variables are replaced before the new value is compared with the stored one. The second call
    // and the third, which spells out the home directory, therefore change nothing, and the three
    // calls give one signal. The signal's second argument is the replaced text, not the text
    // passed in.
    core->setValue("Where", "@HomeDir@/x");
    core->setValue("Where", QDir::homePath() + "/x");
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().at(1).toString(), QDir::homePath() + "/x");
    core->setValue("Where", "y");
    QCOMPARE(changed.count(), 2);

    // A parameter wins over the configuration's target directory, also
    // over the administrator's one when running as root.
    const auto other = binaryCore(m_marker, { { "TargetDir", "/srv/demo" } });
    QCOMPARE(other->value("TargetDir"), QString("/srv/demo"));
}

void tst_PackageManagerCore::missingConfiguration()
{
    // Without the configuration the core is not built; the reader's error says why.
    const auto *data = reinterpret_cast<const uchar *>(m_metaResource.constData());
    // Unregistering needs the same data pointer and the same root as the registration had.
    QVERIFY(QResource::unregisterResource(data, "/metadata"));
    QString message;
    try {
        // Must be set before the call, since it takes the warning that binaryCore() writes on
        // failure. Qt Test also fails the test if the announced message does not come.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^The core cannot be built"));
        // If no exception comes, the message stays empty and the last check fails.
        binaryCore(m_marker, {});
    } catch (const Ostra::Error &error) {
        message = error.message();
    }
    // Stands before the check on the message: a failed QVERIFY2 returns at once, and the later
    // tests would find no configuration.
    QVERIFY(QResource::registerResource(data, "/metadata"));
    QVERIFY2(message.contains(":/metadata/installer-config/config.xml"), qPrintable(message));
}

void tst_PackageManagerCore::runModesByMarker_data()
{
    QTest::addColumn<qint64>("marker");
    QTest::addColumn<QString>("mode");
    // The markers are written out as numbers and not taken from the constants, so a changed
    // constant shows up here as a failure.
    QTest::newRow("installer 0x12023233") << qint64(0x12023233) << "installer";
    QTest::newRow("uninstaller 0x12023234") << qint64(0x12023234) << "uninstaller";
    QTest::newRow("updater 0x12023235") << qint64(0x12023235) << "updater";
    QTest::newRow("package manager 0x12023236") << qint64(0x12023236) << "packagemanager";
}

void tst_PackageManagerCore::runModesByMarker()
{
    QFETCH(qint64, marker);
    QFETCH(QString, mode);
    QTemporaryDir target;
    // The remote client keeps the names of the last core that prepared it.
    Ostra::RemoteClient::instance().init("before", "key", Ostra::Protocol::Debug, Ostra::Protocol::Administrator);
    const auto core = binaryCore(marker, { { "TargetDir", target.path() } });
    QCOMPARE(core->binaryMarker(), marker);
    QCOMPARE(core->isInstaller(), mode == "installer");
    QCOMPARE(core->isUninstaller(), mode == "uninstaller");
    QCOMPARE(core->isUpdater(), mode == "updater");
    QCOMPARE(core->isPackageManager(), mode == "packagemanager");
    // Maintenance mode covers the updater and the package manager; the uninstaller does not count
    // as one.
    QCOMPARE(core->isMaintenanceMode(), mode == "updater" || mode == "packagemanager");
    QVERIFY(!core->isOfflineGenerator() && !core->isPackageViewer());
    QVERIFY(!Ostra::RemoteClient::instance().isActive());
    // A production client keeps its socket in a private directory of its own.
    const QString socketName = Ostra::RemoteClient::instance().socketName();
    // An updater core leaves the remote client unprepared, so the name from the init() call above
    // is still there. That call used the debug mode, whose socket lies directly in the temporary
    // directory. For the other markers the core's own name has replaced it, and just the file name
    // is compared because the private directory is not known in advance.
    if (mode == "updater")
        QCOMPARE(socketName, QDir::temp().filePath("before"));
    else
        QCOMPARE(QFileInfo(socketName).fileName(), "socket-" + QString::number(marker));
    // A maintenance tool has no installer-only variables.
    QCOMPARE(PackageManagerCorePrivate::get(core.get())->m_data.keys().contains("StartMenuDir"),
             mode == "installer");
}

void tst_PackageManagerCore::recordedOperations()
{
    // The first two records below that cannot be loaded each cost one warning. The remaining
    // messages come from the sanity check, since org.demo is not an installed package here.
    QTest::ignoreMessage(QtWarningMsg, "Failed to load unknown operation \"NoSuchOperation\"");
    QTest::ignoreMessage(QtWarningMsg, "Failed to load XML for operation \"Copy\"");
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Orphaned operations"));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Operations missing"));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Your installation seems to be corrupted"));
    // Of the four records the second has an unknown name and the third is not XML. Both are
    // skipped without stopping the load, so the first and the fourth remain, in their order.
    const auto core = binaryCore(m_marker, {},
                                 { recordOf("Mkdir", { "/tmp/one" }, "org.demo"),
                                   { "NoSuchOperation", "<operation/>" },
                                   { "Copy", "this is no XML" },
                                   recordOf("Mkdir", { "/tmp/two" }, "org.demo") });
    const QList<NyUpdater::UpdateOperation *> operations = core->recordedOperations();
    // The count also shows that the packed installer brings no recorded operations of its own.
    QCOMPARE(operations.size(), 2);
    QCOMPARE(operations.at(0)->arguments(), QStringList("/tmp/one"));
    QCOMPARE(operations.at(1)->arguments(), QStringList("/tmp/two"));
    QCOMPARE(operations.at(1)->value("component").toString(), QString("org.demo"));
}

void tst_PackageManagerCore::operationsSanityCheck()
{
    QTemporaryDir target;
    {
        // The hub writes the list of installed packages that the cores below read from the target
        // directory. It is saved and gone before the first core is built.
        NyUpdater::LocalPackageHub hub;
        hub.setFileName(QDir(target.path()).filePath("components.xml"));
        for (const char *name : { "org.a", "org.b" })
            hub.insertPackage(name, "1.0", name, {}, {}, 0, {}, {}, false, false, 0, {}, false, false, {});
        QVERIFY2(hub.save(), qPrintable(hub.saveErrorString()));
    }
    const QHash<QString, QString> parameters { { "TargetDir", target.path() } };

    // org.b has no operations, org.c has operations but is not installed.
    QTest::ignoreMessage(QtCriticalMsg, "Operations missing for installed packages QList(\"org.b\")");
    QTest::ignoreMessage(QtCriticalMsg, "Orphaned operations QList(\"org.c\")");
    QTest::ignoreMessage(QtCriticalMsg,
                         "Your installation seems to be corrupted. Please consider re-installing from "
                         "scratch, remove the packages from components.xml which operations are "
                         "missing, or reinstall the packages.");
    {
        const auto core = binaryCore(0x12023236, parameters,
                                     { recordOf("Mkdir", { "/x" }, "org.a"), recordOf("Mkdir", { "/y" }, "org.c") });
        // The installed packages come from the file alone: org.c has an operation but does not
        // become a package through it. org.a has both an entry and an operation, so neither
        // message names it.
        QCOMPARE(core->installedPackages().keys(), QStringList({ "org.a", "org.b" }));
    }

    QTest::ignoreMessage(QtDebugMsg, "Operations sanity check succeeded.");
    // Here org.a and org.b each have an operation. The third record names no component and must
    // not be counted as orphaned, so the check succeeds while all three operations are loaded.
    const auto consistent = binaryCore(0x12023236, parameters,
                                       { recordOf("Mkdir", { "/x" }, "org.a"), recordOf("Mkdir", { "/y" }, "org.b"),
                                         recordOf("Mkdir", { "/z" }, "") });
    QCOMPARE(consistent->recordedOperations().size(), 3);
}

void tst_PackageManagerCore::installationLog()
{
    Ostra::VerboseWriter *writer = Ostra::VerboseWriter::instance();
    QVERIFY(writer);
    QTemporaryDir target;
    // The writer is shared by the whole process, so its name is cleared at the start and after a
    // case that sets it; otherwise an earlier name would be taken for a new one. Each core lives
    // in a scope of its own, so its destructor has run before the name is looked at.
    writer->setFileName(QString());
    {
        // A cancelled installer leaves no log.
        const auto core = binaryCore(m_marker, { { "TargetDir", target.path() } });
        core->setCanceled();
    }
    QCOMPARE(writer->fileName(), QString());
    {
        // A cancelled maintenance tool writes it under the configured name.
        const auto core = binaryCore(0x12023236, { { "TargetDir", target.path() } });
        core->setValue("LogFileName", "run.log");
        core->setCanceled();
    }
    // The configured name is relative and is resolved against the target directory.
    QCOMPARE(writer->fileName(), QDir(target.path()).filePath("run.log"));
    writer->setFileName(QString());
    {
        // A plain core writes none, even with a target directory.
        PackageManagerCore plain;
        plain.setValue("TargetDir", target.path());
    }
    QCOMPARE(writer->fileName(), QString());
}

void tst_PackageManagerCore::accessors()
{
    const auto core = binaryCore(m_marker, {});
    QSignalSpy gui(core.get(), &PackageManagerCore::guiObjectChanged);
    QObject window;
    core->setGuiObject(&window);
    core->setGuiObject(&window);
    // Setting the same object again is no change and gives no second signal.
    QCOMPARE(gui.count(), 1);
    QCOMPARE(core->guiObject(), &window);

    Ostra::ScriptEngine *componentEngine = core->componentScriptEngine();
    QVERIFY(componentEngine);
    // The engine is made once and kept: asking again gives the same object, while control scripts
    // have an engine of their own.
    QCOMPARE(core->componentScriptEngine(), componentEngine);
    QVERIFY(core->controlScriptEngine() != componentEngine);

    QVERIFY(!core->runSucceeded());
    // A target directory below a file cannot be made: the run fails.
    QFile blocker(m_dir.filePath("blocker"));
    // A regular file in the place of a parent directory stops the run for root as well, which a
    // directory without write permission would not.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    core->setValue("TargetDir", blocker.fileName() + "/app");
    Ostra::MessageBoxHandler::instance()->setAnswerForIdentifier("installationError", QMessageBox::Ok);
    QVERIFY(!core->runInstaller());
    QCOMPARE(core->status(), int(PackageManagerCore::Failure));
    // The status is still Failure at this point, and yet runSucceeded() turns true: it follows
    // this flag, which says that a maintenance tool has to be written, and not the status alone.
    Ostra::PackageManagerCorePrivate::get(core.get())->m_needToWriteMaintenanceTool = true;
    QVERIFY(core->runSucceeded());

    core->setRestartWizardRequested(true);
    core->setCompleteUninstallation(true);
    // The spy is created after the failed run, so it sees nothing but the reset. reset() goes back
    // to Unfinished without emitting statusChanged, as status() checks again from another starting
    // point.
    QSignalSpy status(core.get(), &PackageManagerCore::statusChanged);
    core->reset();
    QCOMPARE(core->status(), int(PackageManagerCore::Unfinished));
    QVERIFY(!core->restartWizardRequested());
    QCOMPARE(status.count(), 0);

    QVERIFY(core->localInstallerBinaryUsed());
    QCOMPARE(core->installerBinaryPath(), QCoreApplication::applicationFilePath());
    QCOMPARE(core->dataFileName(), QString("installer.dat"));
    core->setAllowedRunningProcesses({ "a", "b" });
    QCOMPARE(core->allowedRunningProcesses(), QStringList({ "a", "b" }));

    // The meta-object carries the enumerations and the script-visible calls.
    const QMetaObject *meta = core->metaObject();
    QCOMPARE(meta->className(), "Ostra::PackageManagerCore");
    QVERIFY(meta->indexOfEnumerator("Status") >= 0);
    QVERIFY(meta->indexOfEnumerator("WizardPage") >= 0);
    // These lookups need signatures in Qt's normalized form, without spaces and without "const"
    // and "&" on the arguments; any other spelling gives -1.
    QVERIFY(meta->indexOfSignal("unstableComponentFound(QString,QString,QString)") >= 0);
    QVERIFY(meta->indexOfMethod("killProcess(QString)") >= 0);
    QVERIFY(meta->indexOfMethod("components()") >= 0);
}

void tst_PackageManagerCore::metadataJobCodes()
{
    // IgnoredError is set by no job; it reads as success, like no error.
    QVERIFY(PackageManagerCorePrivate::metadataJobSucceeded(Job::NoError));
    QVERIFY(PackageManagerCorePrivate::metadataJobSucceeded(Job::IgnoredError));
    QVERIFY(!PackageManagerCorePrivate::metadataJobSucceeded(Job::Canceled));
    QVERIFY(!PackageManagerCorePrivate::metadataJobSucceeded(Job::UpdatesXmlError));


    // A fetch without repositories succeeds and leaves the status alone.
    QTemporaryDir cache;
    const auto core = binaryCore(m_marker, {});
    // Points the cache at a temporary directory, so the fetch does not touch the user's own one.
    core->installerSettings().setLocalCachePath(cache.path());
    auto *d = PackageManagerCorePrivate::get(core.get());
    QVERIFY(d->fetchRepositoryMetadata(0));
    QCOMPARE(core->status(), int(PackageManagerCore::Unfinished));
    // The flag is set although there was nothing to download, so an empty set of repositories
    // counts as fetched.
    QVERIFY(d->m_metadataFetched);
}


// Each row pairs an identifier with the name of the component it must find, empty for none. The
// components are a 2.1, a.child, b 1.9 and tools-extra 3. A colon splits name and requirement;
// without a colon the first hyphen does. So "tools-extra" asks for a component "tools" with
// version "extra" and finds nothing, while "tools-extra:>1" asks for "tools-extra" above 1 and
// finds version 3.
void tst_PackageManagerCore::identifiers_data()
{
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<QString>("found");
    QTest::newRow("empty") << "" << "";
    QTest::newRow("plain name") << "a" << "a";
    // A colon with nothing behind it sets no condition, so a is found with its version 2.1.
    QTest::newRow("trailing colon: empty requirement") << "a:" << "a";
    QTest::newRow("no name") << ":1.0" << "";
    QTest::newRow("a:>=2.0 with 2.1") << "a:>=2.0" << "a";
    QTest::newRow("a->=2.0 with 2.1") << "a->=2.0" << "a";
    QTest::newRow("a:<2.0 with 2.1") << "a:<2.0" << "";
    // Without an operator the texts must be equal: "2.1.0" is not "2.1", even though both number
    // the same release in a comparison by parts. With an operator, as in ">=2.0", the versions are
    // compared in order.
    QTest::newRow("equality is textual") << "a:2.1.0" << "";
    QTest::newRow("exact version") << "a-2.1" << "a";
    QTest::newRow("b:>=2.0 with 1.9") << "b:>=2.0" << "";
    QTest::newRow("hyphen: name tools, requirement extra") << "tools-extra" << "";
    QTest::newRow("hyphenated name with colon") << "tools-extra:" << "tools-extra";
    QTest::newRow("hyphenated name with requirement") << "tools-extra:>1" << "tools-extra";
    QTest::newRow("descendant") << "a.child" << "a.child";
    QTest::newRow("replacement is not looked up") << "replacement" << "";
    QTest::newRow("names are case-sensitive") << "A" << "";
}

void tst_PackageManagerCore::identifiers()
{
    QFETCH(QString, identifier);
    QFETCH(QString, found);
    PackageManagerCore core;
    Ostra::Component *a = makeComponent(core, "a", nullptr, { { "Version", "2.1" } });
    makeComponent(core, "a.child", a);
    makeComponent(core, "b", nullptr, { { "Version", "1.9" } });
    makeComponent(core, "tools-extra", nullptr, { { "Version", "3" } });
    auto *replacement = new Ostra::Component(&core);
    replacement->setValue("Name", "replacement");
    // Entered straight into the private list, so the component is a replacement without being part
    // of the tree.
    PackageManagerCorePrivate::get(&core)->m_replacementComponents.append(replacement);

    Ostra::Component *component = core.componentByName(identifier);
    // A missing component gives a null string, which Qt treats as equal to the empty text in the
    // table.
    QCOMPARE(component ? component->name() : QString(), found);
    // The list for All includes the replacements, so the same identifier that componentByName()
    // does not resolve is found here. For the other rows both ways must agree.
    Ostra::Component *inList = PackageManagerCore::findComponentInList(identifier, core.components(PackageManagerCore::All));
    if (identifier == "replacement")
        QCOMPARE(inList, replacement);
    else
        QCOMPARE(inList ? inList->name() : QString(), found);
}

void tst_PackageManagerCore::componentsByKind()
{
    // A hyphenated name gets a colon at its end, because the parser would otherwise cut it at the
    // hyphen. A name that already has a colon, or has no hyphen, is returned unchanged.
    QCOMPARE(PackageManagerCore::plainComponentIdentifier("tools-extra"), QString("tools-extra:"));
    QCOMPARE(PackageManagerCore::plainComponentIdentifier("tools-extra:1"), QString("tools-extra:1"));
    QCOMPARE(PackageManagerCore::plainComponentIdentifier("tools"), QString("tools"));
    QString name;
    QString version;
    PackageManagerCore::parseNameAndVersion("a-b:1.0", &name, &version);
    QCOMPARE(name, QString("a-b"));
    QCOMPARE(version, QString("1.0"));
    // With no colon the hyphen splits, so "a-b" gives the name "a". The version pointer may be
    // null if the caller does not need it.
    PackageManagerCore::parseNameAndVersion("a-b", &name, nullptr);
    QCOMPARE(name, QString("a"));
    QVERIFY(PackageManagerCore::versionMatches("1.0.1", ">=1.0"));
    // Equality is textual here as well, so "1.0" does not meet "1.0.0".
    QVERIFY(!PackageManagerCore::versionMatches("1.0", "1.0.0"));
    QVERIFY(PackageManagerCore::versionMatches("", ""));
    // An empty requirement accepts an empty version but not "1". This is stricter than in an
    // identifier, where "a:" finds a component of version 2.1.
    QVERIFY(!PackageManagerCore::versionMatches("1", ""));
    QVERIFY(PackageManagerCore::versionMatches("3", "<>2"));

    PackageManagerCore core;
    Ostra::Component *qt = makeComponent(core, "qt.tools");
    makeComponent(core, "qt.tools.designer", qt);
    makeComponent(core, "other");
    auto *replacement = new Ostra::Component(&core);
    replacement->setValue("Name", "qt.replacement");
    auto *d = PackageManagerCorePrivate::get(&core);
    d->m_replacementComponents.append(replacement);
    const auto namesOf = [](const QList<Ostra::Component *> &list) {
        QStringList names;
        for (const Ostra::Component *component : list)
            names << component->name();
        return names;
    };
    // The order is fixed: root components first, then replacements, then descendants. The pattern
    // search below returns its matches in that same order.
    QCOMPARE(namesOf(core.components(PackageManagerCore::All)),
             QStringList({ "qt.tools", "other", "qt.replacement", "qt.tools.designer" }));
    QCOMPARE(namesOf(core.components(PackageManagerCore::Root)), QStringList({ "qt.tools", "other" }));
    QCOMPARE(namesOf(core.components("^qt\\.")), QStringList({ "qt.tools", "qt.replacement", "qt.tools.designer" }));
    // The pattern is case-sensitive, and one that is not a valid expression, such as the single
    // bracket below, gives an empty list and no error.
    QVERIFY(core.components("QT").isEmpty());
    QVERIFY(core.components("(").isEmpty());
    QVERIFY(core.components(PackageManagerCore::Dependencies).isEmpty());

    // The updater lists its own components, dependencies and replacements.
    auto *update = new Ostra::Component(&core);
    update->setValue("Name", "update");
    auto *dependency = new Ostra::Component(&core);
    dependency->setValue("Name", "dependency");
    d->m_updaterComponents.append(update);
    d->m_updaterDependencyComponents.append(dependency);
    // From here on the core answers from the updater's lists. The components made above still
    // exist, but "other" can no longer be found by name, while a dependency can.
    core.setUpdater();
    QCOMPARE(namesOf(core.components(PackageManagerCore::Root | PackageManagerCore::Descendants)),
             QStringList("update"));
    QCOMPARE(namesOf(core.components(PackageManagerCore::Dependencies)), QStringList("dependency"));
    QCOMPARE(core.componentByName("dependency"), dependency);
    QVERIFY(!core.componentByName("other"));
}

// A component is listed once per matching dependency entry, so "twice" appears two times for base
// 2.0: through the plain name and through ">=1.0". "group.member" matches by equal text, and
// "tooOld" is missing because 2.0 is not greater than 2.0.
void tst_PackageManagerCore::componentsDependingOn()
{
    PackageManagerCore core;
    Ostra::Component *base = makeComponent(core, "base", nullptr, { { "Version", "2.0" } });
    makeComponent(core, "twice", nullptr, { { "Dependencies", "base, base:>=1.0" } });
    Ostra::Component *group = makeComponent(core, "group");
    makeComponent(core, "group.member", group, { { "Dependencies", "other, base:2.0" } });
    makeComponent(core, "tooOld", nullptr, { { "Dependencies", "base:>2.0" } });
    QStringList names;
    for (const Ostra::Component *component : core.componentsDependingOn(base))
        names << component->name();
    QCOMPARE(names, QStringList({ "twice", "twice", "group.member" }));
    // A null component is accepted and gives an empty list.
    QVERIFY(core.componentsDependingOn(nullptr).isEmpty());
}

void tst_PackageManagerCore::componentsMarkedForInstallation()
{
    PackageManagerCore core;
    core.setPackageManager();
    Ostra::Component *chosen = makeComponent(core, "chosen");
    makeComponent(core, "idle");
    Ostra::Component *kept = makeComponent(core, "kept");
    Ostra::Component *removed = makeComponent(core, "removed");
    chosen->setCheckState(Qt::Checked);
    kept->setInstalled();
    kept->setCheckState(Qt::Checked);
    removed->setInstalled();
    // An installed component counts as marked while it stays checked, so "kept" is in the list
    // next to the newly chosen one. "removed" is installed but unchecked, which means it is to go.
    QCOMPARE(core.componentsMarkedForInstallation(), QList<Ostra::Component *>({ chosen, kept }));

    kept->setUpdateAvailable(true);
    core.setUpdater();
    auto *d = PackageManagerCorePrivate::get(&core);
    // Both components move from the root list to the updater's, so each stands in one list.
    // "chosen" stays a root component and is still checked, but is not returned, since an updater
    // looks at its own list.
    d->m_updaterComponents = { kept, removed };
    d->m_rootComponents.removeAll(kept);
    d->m_rootComponents.removeAll(removed);
    QCOMPARE(core.componentsMarkedForInstallation(), QList<Ostra::Component *>({ kept }));
}

void tst_PackageManagerCore::selection()
{
    PackageManagerCore core;
    Ostra::Component *group = makeComponent(core, "group");
    Ostra::Component *member = makeComponent(core, "group.member", group);
    makeComponent(core, "group.other", group);
    Ostra::Component *hidden = makeComponent(core, "hidden", nullptr, { { "Virtual", "true" } });
    Ostra::ComponentModel *model = core.defaultComponentModel();
    // The core's signal fills the default model, and selecting by name works on the components
    // that the model shows. There is one row: the group; its members lie below it and the virtual
    // component is left out.
    emit core.finishAllComponentsReset(core.components(PackageManagerCore::Root));
    QCOMPARE(model->rowCount(), 1);

    core.selectComponent("group.member");
    QCOMPARE(member->checkState(), Qt::Checked);
    // One of the two members is checked, so the group shows the partial state; taking the member
    // back clears it.
    QCOMPARE(group->checkState(), Qt::PartiallyChecked);
    core.deselectComponent("group.member");
    QCOMPARE(group->checkState(), Qt::Unchecked);
    // A component the model does not show is left alone.
    core.selectComponent("hidden");
    QCOMPARE(hidden->checkState(), Qt::Unchecked);
    QTest::ignoreMessage(QtWarningMsg, "Unable to set selection for: \"nothing\". Component not found.");
    core.deselectComponent("nothing");

    // The core's reset signals empty and refill the model.
    emit core.startAllComponentsReset();
    QCOMPARE(model->rowCount(), 0);
    QCOMPARE(int(model->checkedState()), -1);
}

// A snapshot holds the components checked at the time it is taken, here a and b. Restoring brings
// back a and clears c, which was checked later. It can be used one time: a second restore finds no
// snapshot and leaves the states as they are.
void tst_PackageManagerCore::checkStateSnapshot()
{
    PackageManagerCore core;
    Ostra::Component *a = makeComponent(core, "a");
    Ostra::Component *b = makeComponent(core, "b");
    Ostra::Component *c = makeComponent(core, "c");
    core.restoreSavedCheckStates(); // no snapshot: nothing happens
    a->setCheckState(Qt::Checked);
    b->setCheckState(Qt::Checked);
    auto *d = PackageManagerCorePrivate::get(&core);
    d->storeCheckState();
    a->setCheckState(Qt::Unchecked);
    c->setCheckState(Qt::Checked);
    // b was checked in the snapshot but becomes unstable before the restore. Restoring must not
    // check it again, so it ends up unchecked in spite of the snapshot and of the call below.
    b->setUnstable(Ostra::Component::MissingDependency, "gone");
    b->setCheckState(Qt::Checked);
    core.restoreSavedCheckStates();
    QCOMPARE(a->checkState(), Qt::Checked);
    QCOMPARE(b->checkState(), Qt::Unchecked);
    QCOMPARE(c->checkState(), Qt::Unchecked);
    c->setCheckState(Qt::Checked);
    core.restoreSavedCheckStates(); // the snapshot was used up
    QCOMPARE(c->checkState(), Qt::Checked);
}

void tst_PackageManagerCore::dependencyIndexes()
{
    PackageManagerCore core;
    Ostra::Component *x = makeComponent(core, "x", nullptr, { { "AutoDependOn", "a,b" } });
    makeComponent(core, "y", nullptr, { { "AutoDependOn", "b" } });
    // Changing the value moves the component in the index: x leaves "a", whose entry disappears
    // with it, and is entered anew for "b" behind y and for "c". Spaces after the comma are
    // dropped.
    x->setValue("AutoDependOn", "b, c");
    const QHash<QString, QStringList> autoIndex = core.autoDependOnIndex();
    QVERIFY(!autoIndex.contains("a"));
    QCOMPARE(autoIndex.value("b"), QStringList({ "y", "x" }));
    QCOMPARE(autoIndex.value("c"), QStringList("x"));

    x->setValue("LocalDependencies", "l1, l2");
    // This index grows and does not shrink: x stays listed under "l1" although the new value no
    // longer names it. It is not entered a second time under "l2", so that list is x followed by
    // z.
    x->setValue("LocalDependencies", "l2");
    makeComponent(core, "z", nullptr, { { "LocalDependencies", "l2" } });
    const QHash<QString, QStringList> localIndex = core.localDependencyIndex();
    QCOMPARE(localIndex.value("l1"), QStringList("x"));
    QCOMPARE(localIndex.value("l2"), QStringList({ "x", "z" }));
}

void tst_PackageManagerCore::virtualComponentsFont()
{
    QFont italic;
    italic.setItalic(true);
    // The font is static and belongs to no single core, so it can be set before one exists, and it
    // stays set for the tests that follow.
    PackageManagerCore::setVirtualComponentsFont(italic);
    QVERIFY(PackageManagerCore::virtualComponentsFont().italic());
    PackageManagerCore core;
    Ostra::Component *component = makeComponent(core, "v");
    // The font is worked out from the current value, so a change of "Virtual" shows at once in
    // both directions.
    component->setValue("Virtual", "true");
    QVERIFY(component->data(Qt::FontRole).value<QFont>().italic());
    component->setValue("Virtual", "false");
    QVERIFY(!component->data(Qt::FontRole).value<QFont>().italic());
}

void tst_PackageManagerCore::status()
{
    PackageManagerCore core;
    QCOMPARE(core.status(), int(PackageManagerCore::Unfinished));
    QSignalSpy spy(&core, &PackageManagerCore::statusChanged);
    // One warning is expected for each call: the error text is logged every time, whereas
    // statusChanged is emitted just when the status differs from the one before.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("x"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("x"));
    PackageManagerCorePrivate::get(&core)->setStatus(PackageManagerCore::Failure, "x");
    PackageManagerCorePrivate::get(&core)->setStatus(PackageManagerCore::Failure, "x");
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().first().value<PackageManagerCore::Status>(), PackageManagerCore::Failure);
    QCOMPARE(core.lastErrorText(), QString("x"));

    // The text is replaced along with the status, so an empty one clears the earlier error.
    PackageManagerCorePrivate::get(&core)->setStatus(PackageManagerCore::Success, "");
    QCOMPARE(core.lastErrorText(), QString());

    core.reset();
    QCOMPARE(core.status(), int(PackageManagerCore::Unfinished));
    // The two signals are those for Failure and Success; the reset between them and this line
    // added none.
    QCOMPARE(spy.count(), 2);

    QSignalSpy interrupted(&core, &PackageManagerCore::installationInterrupted);
    core.interrupt();
    QCOMPARE(core.status(), int(PackageManagerCore::Canceled));
    QCOMPARE(interrupted.count(), 1);
}

void tst_PackageManagerCore::values()
{
    PackageManagerCore core;
    // Set before the spy exists, so this change is not counted.
    core.setValue("Empty", "");
    QSignalSpy changed(&core, &PackageManagerCore::valueChanged);
    core.setValue("Home", "/home/u@Empty@");
    // Variables are replaced when the value is stored. "/home/u@Empty@" was kept as "/home/u", so
    // "@Home@/x" is stored as "/home/u/x". Setting the same text again gives the same result and
    // no signal.
    core.setValue("Dir", "@Home@/x");
    QCOMPARE(core.value("Dir"), QString("/home/u/x"));
    QCOMPARE(changed.count(), 2);
    core.setValue("Dir", "@Home@/x");
    QCOMPARE(changed.count(), 2);
    QCOMPARE(core.values("Dir"), QStringList("/home/u/x"));
    QVERIFY(core.containsValue("Dir"));
    QVERIFY(!core.containsValue("Missing"));
    QCOMPARE(core.value("Missing", "fallback"), QString("fallback"));
    // The reverse lookup takes the stored value, after replacement, and gives the name of the
    // variable.
    QCOMPARE(core.key("/home/u/x"), QString("Dir"));
    QCOMPARE(core.substituteVariablesInList({ "@Dir@", "plain" }), QStringList({ "/home/u/x", "plain" }));

    core.addFilesForDelayedDeletion({ "/tmp/a" });
    // A second call adds to the list and does not replace it.
    core.addFilesForDelayedDeletion({ "/tmp/b" });
    QCOMPARE(core.filesForDelayedDeletion(), QStringList({ "/tmp/a", "/tmp/b" }));
}

void tst_PackageManagerCore::runModes()
{
    PackageManagerCore core;
    QSignalSpy marker(&core, &PackageManagerCore::installerBinaryMarkerChanged);
    core.setInstaller();
    QVERIFY(core.isInstaller() && !core.isMaintenanceMode());
    core.setPackageManager();
    QVERIFY(core.isPackageManager() && core.isMaintenanceMode());
    core.setUpdater();
    QVERIFY(core.isUpdater() && core.isMaintenanceMode());
    core.setUninstaller();
    QVERIFY(core.isUninstaller() && !core.isMaintenanceMode());
    QVERIFY(!core.isOfflineOnly());
    // Each of the four setters emits the marker signal, and the last value is the uninstaller's.
    QCOMPARE(marker.count(), 4);
    QCOMPARE(marker.last().first().toLongLong(), 0x12023234);
}

void tst_PackageManagerCore::adminRights()
{
    PackageManagerCore core;
    if (::geteuid() == 0) {
        // Root has the rights already, so nothing has to be started, and a command line instance
        // succeeds here too. The refusals below can be tested only as another user, hence the
        // early return.
        QVERIFY(core.gainAdminRights());
        QVERIFY(core.hasAdminRights());
        core.setCommandLineInstance(true);
        QVERIFY(core.gainAdminRights());
        return;
    }
    // Unprivileged (the second ctest entry runs this as nobody).
    QVERIFY(!core.hasAdminRights());
    {
        const auto commandLine = binaryCore(m_marker, {}, {}, true);
        try {
            commandLine->gainAdminRights();
            // QFAIL records the failure and returns from the test; it throws nothing, so the
            // handler below does not swallow it.
            QFAIL("no exception");
        } catch (const Ostra::Error &error) {
            QCOMPARE(error.message(), QString("Cannot elevate access rights while running from command line. "
                                              "Please restart the application as administrator."));
        }
        // The refusal comes before the remote client is started.
        QVERIFY(!Ostra::RemoteClient::instance().isActive());
    }
    core.setCommandLineInstance(true);
    try {
        core.gainAdminRights();
        QFAIL("no exception");
    } catch (const Ostra::Error &error) {
        QCOMPARE(error.message(), QString("Cannot elevate access rights while running from command line. "
                                          "Please restart the application as administrator."));
    }
    core.setCommandLineInstance(false);
    // A plain core never prepared the remote client: nothing to start.
    try {
        core.gainAdminRights();
        QFAIL("no exception");
    } catch (const Ostra::Error &error) {
        QVERIFY2(error.message().startsWith(QString("Administrator rights are needed to write to \"%1\", "
                                                    "but they could not be gained: no elevated helper")
                                                .arg(core.value("TargetDir"))),
                 qPrintable(error.message()));
    }
    // Dropping rights that were not gained is allowed and changes nothing.
    core.dropAdminRights();
    QVERIFY(!core.hasAdminRights());

    // A graphical installer's core: without pkexec the server cannot start.
    // The "AuthorizationError" box comes up once, with Retry and Abort and
    // no fallback command; closing it aborts, and the failure is the one
    // error naming the folder and the cause.
    const auto graphical = binaryCore(m_marker, {}, {}, false);
    QTimer closer;
    int closed = 0;
    QStringList boxButtons;
    // gainAdminRights() does not return while the box is open, so the box is closed from a timer
    // that fires inside its event loop. Every modal widget closed is counted, while button texts
    // are collected from message boxes; the '&' that marks a shortcut is taken out of them.
    connect(&closer, &QTimer::timeout, this, [&closed, &boxButtons] {
        if (QWidget *box = QApplication::activeModalWidget()) {
            if (auto *messageBox = qobject_cast<QMessageBox *>(box)) {
                for (QAbstractButton *button : messageBox->buttons())
                    boxButtons << button->text().remove(QLatin1Char('&'));
            }
            box->close();
            ++closed;
        }
    });
    // Has to run before the call below, which blocks until the box is gone.
    closer.start(50);
    try {
        graphical->gainAdminRights();
        QFAIL("no exception");
    } catch (const Ostra::Error &error) {
        QCOMPARE(error.message(), QString("Administrator rights are needed to write to \"%1\", but they could "
                                          "not be gained: pkexec is missing or cannot be run.\n"
                                          "Choose a folder that you may write to, or run the installer as "
                                          "an administrator.")
                                      .arg(QDir::toNativeSeparators(graphical->value("TargetDir"))));
    }
    closer.stop();
    // A count of one shows that closing the box ended the attempt and did not lead to another.
    QCOMPARE(closed, 1);
    // The order of the buttons depends on the desktop's style, so the names are sorted before they
    // are compared.
    boxButtons.sort();
    QCOMPARE(boxButtons, (QStringList { "Abort", "Retry" }));
    graphical->dropAdminRights();
    QVERIFY(!graphical->hasAdminRights());
}

void tst_PackageManagerCore::processes()
{
    QProcess sleeper;
    sleeper.start("/bin/sleep", { "30" });
    QVERIFY(sleeper.waitForStarted());
    // /bin/sleep may be a link, and a running process is known by the file behind it.
    const QString path = QFileInfo("/bin/sleep").canonicalFilePath();
    PackageManagerCore core;
    QTRY_VERIFY(core.isProcessRunning(path));
    // A bare file name is accepted as well as the full path.
    QVERIFY(core.isProcessRunning(QFileInfo(path).fileName()));
    QVERIFY(!core.isProcessRunning("no-such-program-here"));
    // With no such process there is nothing to stop, and that counts as success.
    QVERIFY(core.killProcess("/no/such/program"));
    sleeper.kill();
    sleeper.waitForFinished();

    // A program of our own, stopped by its path.
    QTemporaryDir dir;
    const QString program = dir.filePath("okt-sleeper");
    // The copy has a name and path of its own, so stopping it cannot hit other programs on the
    // machine.
    QVERIFY(QFile::copy(path, program));
    QProcess own;
    own.start(program, { "30" });
    QVERIFY(own.waitForStarted());
    QTRY_VERIFY(core.isProcessRunning(program));
    // It ends on the request to terminate, and the call returns then, not
    // at the end of its timeout, which is long enough for a busy machine.
    QElapsedTimer timer;
    timer.start();
    QVERIFY(core.killProcess(program, 60000));
    QVERIFY(timer.elapsed() < 60000);
    QTRY_COMPARE(own.state(), QProcess::NotRunning);
    // Qt reports a process ended by a signal as crashed and gives the signal's number as its exit
    // code. SIGTERM shows that it ended on the request and was not killed.
    QCOMPARE(own.exitStatus(), QProcess::CrashExit);
    QCOMPARE(own.exitCode(), SIGTERM);

    // Every process of that program stops, also one that ignores the request
    // to terminate and is killed once the timeout has passed.
    const QString shell = dir.filePath("okt-stubborn");
    QVERIFY(QFile::copy(QFileInfo("/bin/sh").canonicalFilePath(), shell));
    QProcess polite;
    polite.start(shell, { "-c", "while :; do sleep 0.1; done" });
    QProcess stubborn;
    // The empty trap makes the shell ignore SIGTERM, so this process is still there when the 300
    // milliseconds are over. The "sleep" calls in both loops are other programs and are not what
    // the search by path looks for.
    stubborn.start(shell, { "-c", "trap '' TERM; while :; do sleep 0.1; done" });
    QVERIFY(polite.waitForStarted());
    QVERIFY(stubborn.waitForStarted());
    QTRY_VERIFY(core.isProcessRunning(shell));
    QVERIFY(core.killProcess(shell, 300));
    // The wait keeps the event loop running, which lets QProcess notice that its child has ended.
    QTRY_COMPARE(polite.state(), QProcess::NotRunning);
    QTRY_COMPARE(stubborn.state(), QProcess::NotRunning);
    QVERIFY(!core.isProcessRunning(shell));
}

void tst_PackageManagerCore::performOperation()
{
    QTemporaryDir dir;
    PackageManagerCore core;
    core.setValue("Base", dir.path());
    QVERIFY(core.operationExists("Mkdir"));
    // Variables in the arguments are replaced before the operation runs, so the folder appears
    // below the temporary directory.
    QVERIFY(core.performOperation("Mkdir", { "@Base@/made" }));
    QVERIFY(QFileInfo(dir.filePath("made")).isDir());
    QVERIFY(!core.performOperation("NoSuchOperation", {}));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Operation.*Copy.*failed.*"));
    // The source does not exist: the operation fails with a warning and a false return value, not
    // with an exception.
    QVERIFY(!core.performOperation("Copy", { dir.filePath("missing"), dir.filePath("x") }));
}

QTEST_MAIN(tst_PackageManagerCore)
#include "tst_packagemanagercore.moc"
