// The installation run of a real installer: an offline installer written by
// okt-pack carries two components with archives; a core made from its
// binary content installs them into a temporary directory.

// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include <components/component.h>
#include <core/packagemanagercore.h>
#include <core/packagemanagercore_p.h>
#include <formats/binarycontent.h>
#include <formats/installerfileengine.h>
#include <foundation/errors.h>
#include <foundation/messageboxhandler.h>
#include <operations/init.h>
#include <operations/updateoperation.h>
#include <operations/updateoperationfactory.h>
#include <repositories/localpackagehub.h>

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QMutex>
#include <QtCore/QProcess>
#include <QtCore/QResource>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <QtXml/QDomDocument>

#include "../components/componenttree.h"

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using Ostra::Component;
using Ostra::MessageBoxHandler;
using Ostra::PackageManagerCore;
using Ostra::PackageManagerCorePrivate;

namespace {

// Every perform and undo of a TestStep, in the order they happened.
QMutex eventsMutex;
// Shared by all steps of the process. Read and write it through takeEvents() and addEvent(), which
// hold eventsMutex; direct access would lose that protection for steps performed on other threads.
QStringList events;

void addEvent(const QString &event)
{
    QMutexLocker locker(&eventsMutex);
    events.append(event);
}

// Hands out the events and empties the list in one locked step. A second call returns nothing from
// before the first, so a test keeps the result and passes it on to recordedSteps().
QStringList takeEvents()
{
    QMutexLocker locker(&eventsMutex);
    return std::exchange(events, {});
}

// "TestStep": arguments name, number of failing performs before the first
// success, error code of a failure. Writes nothing; records its steps.
class TestStep : public NyUpdater::UpdateOperation
{
public:
    explicit TestStep(Ostra::PackageManagerCore *core = nullptr)
        : UpdateOperation(core)
    {
        // The same text is the key registered in initTestCase() and the name recordedSteps()
        // filters by, so the three must change together.
        setName("TestStep");
    }
    void backup() override {}
    bool performOperation() override
    {
        addEvent("perform " + arguments().value(0));
        // The counter holds the earlier performs, because it is compared before it is raised. With
        // "2" as second argument the tries see 0 and 1 and fail, the third sees 2 and succeeds. A
        // missing or non-numeric argument counts as 0, so the step succeeds at once.
        if (m_performs++ < arguments().value(1).toInt()) {
            // The code comes from the test row because it decides what the run does with the
            // failed step: the rows of failingOperation_data() expect a step that failed with 128
            // to be recorded and one that failed with 1 not to be.
            setError(arguments().value(2).toInt(), "step " + arguments().value(0) + " failed");
            return false;
        }
        // Clears the error of an earlier failed try, so a step that succeeds on Retry does not
        // keep its old error code.
        setError(ErrorNone);
        return true;
    }
    bool undoOperation() override
    {
        // recordedSteps() parses this text: it looks for the prefix "undo " and takes the rest,
        // from position 5, as the step's name.
        addEvent("undo " + arguments().value(0));
        return true;
    }
    bool checkOperation() override { return true; }

private:
    // Counts per object and is not reset by an undo. Each test row makes new steps, so each row
    // starts at 0.
    int m_performs = 0;
};

// Log lines of the run, for the texts its message boxes show.
QMutex logMutex;
QStringList logLines;
// The handler that captureMessage() forwards to. It is still null between the installation of
// captureMessage() and the assignment of the returned value, which is why the handler checks it
// before the call.
QtMessageHandler previousHandler = nullptr;

void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        // The lock ends with this inner block, before the message is forwarded. The mutex is not
        // recursive, so a forwarded-to handler that logs something itself would otherwise block on
        // it.
        QMutexLocker locker(&logMutex);
        logLines.append(message);
    }
    // The run's debug lines stay out of the test's output.
    if (previousHandler && type != QtDebugMsg)
        previousHandler(type, context, message);
}

// Empties the log as it returns it. A test that checks several texts must take the log once and
// search that copy.
QStringList takeLog()
{
    QMutexLocker locker(&logMutex);
    return std::exchange(logLines, {});
}

// Counts entries, not occurrences: a line that contains the text twice counts once. A logged
// message with line breaks is one entry, so a text with "\n" in it can be found.
int countContaining(const QStringList &lines, const QString &text)
{
    return int(std::count_if(lines.cbegin(), lines.cend(), [&text](const QString &line) {
        return line.contains(text);
    }));
}

// Creates missing parent folders and replaces an existing file. Returns false if the folder, the
// open or a full write fails. The file is closed on return, so what follows can read it.
bool writeFile(const QString &path, const QByteArray &data)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// A missing or unreadable file gives the same empty array as an empty one. The callers compare
// with non-empty text, so a file that is not there fails the comparison.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The name and first argument of each operation.
QStringList describe(const QList<NyUpdater::UpdateOperation *> &operations)
{
    QStringList result;
    // An operation without arguments yields its name and a trailing space, as in "MinimumProgress
    // ", because value(0) is an empty string when the list is empty.
    for (const NyUpdater::UpdateOperation *operation : operations)
        result.append(operation->name() + ' ' + operation->arguments().value(0));
    return result;
}

} // namespace

// Builds one installer in initTestCase() and reads its content into the members; the tests then
// either run it in this process through makeCore() or start the file itself through
// runInstaller(). The members filled in initTestCase() are shared by all tests and are not changed
// later. What a single test changes, such as its folder, the answers of the message boxes and the
// recorded events and log, is reset by init() and cleanup() around each data row.
class tst_InstallationRun : public QObject
{
    Q_OBJECT

public:
    ~tst_InstallationRun() override;

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void installsComponents_data();
    void installsComponents();
    void targetDirNotSet();
    void failingOperation_data();
    void failingOperation();
    void twoFailingUnpackOperations();
    void stopProcesses_data();
    void stopProcesses();
    void pathsForUninstallation();
    void unwritableTargetParent();
    void headlessInstallation();
    void injectedFailureRollsBack_data();
    void injectedFailureRollsBack();

private:
    // The installer itself, headless, with the messages accepted.
    bool runInstaller(const QStringList &arguments, int *exitCode, QByteArray *output);
    // The core is a command line one unless told otherwise. unwritableTargetParent() relies on
    // that default, since its expected error is the one for a run that cannot ask for more rights.
    std::unique_ptr<PackageManagerCore> makeCore(const QString &targetDir, bool commandLine = true);
    // Components A and B of the installer, both selected.
    void addComponents(PackageManagerCore &core);
    // The TestStep names that the run recorded: those still listed as
    // performed and those a rollback undid.
    static QStringList recordedSteps(PackageManagerCore &core, const QStringList &events);

    // Holds the package sources, the configuration and the finished installer for the whole test
    // program. The folders of the single tests are made inside it.
    QTemporaryDir m_dir;
    // Filled together with m_marker by readContent() and handed to each core that makeCore()
    // creates.
    QList<Ostra::OperationRecord> m_operations;
    qint64 m_marker = 0;
    // The bytes behind ":/metadata". QResource keeps a pointer to them instead of a copy, so this
    // array must stay unchanged from registration until the destructor has unregistered it.
    QByteArray m_metaResource;
    Ostra::ResourceCollectionManager m_collections;
    // The folder of the running test row. Replacing or resetting the pointer deletes the folder
    // with all that the test put there.
    std::unique_ptr<QTemporaryDir> m_testDir;
};

tst_InstallationRun::~tst_InstallationRun()
{
    // Empty if initTestCase() stopped before it read the resource; then there is nothing to
    // unregister. Otherwise pointer and root must be the ones given at registration. The array
    // itself is destroyed after this body, so the data is valid up to here.
    if (!m_metaResource.isEmpty())
        QResource::unregisterResource(reinterpret_cast<const uchar *>(m_metaResource.constData()), "/metadata");
}

void tst_InstallationRun::initTestCase()
{
    // The order matters: the framework's handler goes in first, then captureMessage() replaces it
    // and gets it back as previousHandler. The other way round captureMessage() would no longer be
    // installed and takeLog() would find nothing.
    qInstallMessageHandler(Ostra::initFramework());
    previousHandler = qInstallMessageHandler(captureMessage);
    // Turns on the debug lines of this category, so that they reach captureMessage(), which stores
    // them without forwarding them.
    QLoggingCategory::setFilterRules("okt.installer.installlog.debug=true");
    NyUpdater::UpdateOperationFactory::instance().registerUpdateOperation<TestStep>("TestStep");

    QVERIFY(m_dir.isValid());
    const QString packages = m_dir.filePath("packages");
    for (const char *name : { "A", "B" }) {
        const QString package = packages + '/' + name;
        QVERIFY(writeFile(package + "/meta/package.xml",
                          "<?xml version=\"1.0\"?>\n<Package><DisplayName>" + QByteArray(name)
                              + "</DisplayName><Version>1.0</Version><ReleaseDate>2024-05-17</ReleaseDate>"
                                "</Package>\n"));
        // Package A gets a.txt with "file of A", package B gets b.txt with "file of B"; the tests
        // compare these texts after the installation.
        QVERIFY(writeFile(package + "/data/" + QByteArray(name).toLower() + ".txt", "file of " + QByteArray(name)));
    }
    // A folder in the data becomes an archive of its own. B therefore has two, 1.0content.7z with
    // b.txt and 1.0docs.7z, and an installation of A and B extracts three.
    QVERIFY(writeFile(packages + "/B/data/docs/readme.txt", "read me"));
    // C fails: after its archive a copy of a file that does not exist.
    QVERIFY(writeFile(packages + "/C/meta/package.xml",
                      "<?xml version=\"1.0\"?>\n<Package><DisplayName>C</DisplayName><Version>1.0</Version>"
                      "<ReleaseDate>2024-05-17</ReleaseDate><Operations><Operation name=\"Copy\">"
                      "<Argument>@TargetDir@/does-not-exist</Argument><Argument>@TargetDir@/copy</Argument>"
                      "</Operation></Operations></Package>\n"));
    // Gives the failing package something to extract, so that a rollback has files to remove.
    // addComponents() leaves C out; it is installed by injectedFailureRollsBack() alone.
    QVERIFY(writeFile(packages + "/C/data/c.txt", "file of C"));
    // The tests read both names back: "Run Demo" as the application name in components.xml,
    // "maintenancetool" as the name of the tool and of its .dat and .ini files.
    QVERIFY(writeFile(m_dir.filePath("config/config.xml"),
                      "<?xml version=\"1.0\"?>\n<Installer><Name>Run Demo</Name><Version>1.0.0</Version>"
                      "<MaintenanceToolName>maintenancetool</MaintenanceToolName></Installer>\n"));

    const QString installer = m_dir.filePath("installer");
    QProcess pack;
    pack.setProcessChannelMode(QProcess::MergedChannels);
    // The template is the program that the packed content is added to; the result is an executable
    // that runInstaller() can start.
    pack.start(OKT_PACK_EXECUTABLE, { "installer", "--config", m_dir.filePath("config/config.xml"), "--template",
                                      OKT_BASE_EXECUTABLE, "--packages", packages, "--offline-only", installer });
    // Also false if the tool could not be started. Its output and error channels are merged, so
    // the text shown for a bad exit code in the next check holds both.
    QVERIFY(pack.waitForFinished(120000));
    QVERIFY2(pack.exitCode() == 0, pack.readAll().constData());

    QFile file(installer);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.errorString()));
    // Fills the operations, the collections and the marker from the file. This has to happen
    // before the first makeCore(), which passes on the marker and the operations.
    Ostra::BinaryContent::readContent(&file, &m_operations, &m_collections, &m_marker,
                                      Ostra::BinaryContent::InstallerCookie);
    QCOMPARE(m_marker, Ostra::BinaryContent::InstallerMarker);
    // Takes the first resource of the metadata collection. constFirst() needs a list that is not
    // empty, so an installer without metadata must not get this far.
    const QSharedPointer<Ostra::Resource> meta
        = m_collections.collectionByName(Ostra::metaResourcesCollectionName()).resources().constFirst();
    QVERIFY(meta->open());
    m_metaResource = meta->readAll();
    meta->close();
    // Registered as start-up does: the configuration under ":/metadata",
    // the archives under "installer://".
    QVERIFY(QResource::registerResource(reinterpret_cast<const uchar *>(m_metaResource.constData()), "/metadata"));
    Ostra::BinaryFormatEngineHandler::instance()->registerResourceCollections(m_collections.collections());
    // The path is component, then version and archive name joined without a separator: "1.0" and
    // "content.7z", or "1.0" and "docs.7z" for the folder.
    QVERIFY(QFileInfo::exists("installer://A/1.0content.7z"));
    QVERIFY(QFileInfo::exists("installer://B/1.0docs.7z"));
}

void tst_InstallationRun::init()
{
    // Lies inside m_dir; the X characters are replaced by a unique suffix. Each data row gets an
    // empty folder of its own, so "app" in one row never meets the "app" of another.
    m_testDir = std::make_unique<QTemporaryDir>(m_dir.filePath("run-XXXXXX"));
    QVERIFY(m_testDir->isValid());
    // A failed check leaves a test at once, possibly before it took its events and log. Dropping
    // them here keeps them out of the counts of the next test.
    takeEvents();
    takeLog();
}

void tst_InstallationRun::cleanup()
{
    // The handler is one object for the whole process, so an answer left in it would decide the
    // boxes of the next row too. This runs after a failed test as well, which is why the tests do
    // not reset the answers themselves.
    MessageBoxHandler::instance()->setAutomaticAnswerMode(MessageBoxHandler::NoAnswer);
    for (const char *identifier : { "installationErrorWithCancel", "stopProcessesForUpdates", "installationError" })
        MessageBoxHandler::instance()->removeAnswerForIdentifier(identifier);
    m_testDir.reset();
}

std::unique_ptr<PackageManagerCore> tst_InstallationRun::makeCore(const QString &targetDir, bool commandLine)
{
    // Each call builds an independent core from the same installer content. The target directory
    // is given as a start parameter; further variables such as RemoveTargetDir or BinDir are set
    // by the tests afterwards, before the run.
    auto core = std::make_unique<PackageManagerCore>(m_marker, m_operations, QString(), "okt-run-socket", "key",
                                                     Ostra::Protocol::Production,
                                                     QHash<QString, QString> { { "TargetDir", targetDir } },
                                                     commandLine);
    // The maintenance tool is written by its own tests; here it would be a
    // copy of this test program.
    core->setMaintenanceToolWritingDisabled(true);
    return core;
}

void tst_InstallationRun::addComponents(PackageManagerCore &core)
{
    for (const char *name : { "A", "B" }) {
        // The version must be that of the package, or the archive's path would not match. The
        // description is read back from components.xml as "about B".
        Component *component = makeComponent(core, name, nullptr, { { "Version", "1.0" }, { "Description", "about " + QString(name) } });
        // The check state is what calculateComponentsToInstall() goes by; an unchecked component
        // would not be part of the run.
        component->setCheckState(Qt::Checked);
    }
}

QStringList tst_InstallationRun::recordedSteps(PackageManagerCore &core, const QStringList &events)
{
    QStringList steps;
    // After a successful run the steps are still in this list. After a failed or canceled one the
    // rollback may have taken them out, and then the "undo" events tell which steps had been
    // recorded. The result is the same for both: a canceled "flaky" with code 128 is found through
    // "undo flaky".
    for (const NyUpdater::UpdateOperation *operation : PackageManagerCorePrivate::get(&core)->m_performedOperationsCurrentRun) {
        if (operation->name() == "TestStep")
            steps.append(operation->arguments().value(0));
    }
    for (const QString &event : events) {
        if (event.startsWith("undo "))
            steps.append(event.mid(5));
    }
    // Sorted, so that a comparison does not depend on the order of the steps or of their undo.
    // Duplicates stay: a step found in both places would appear twice and fail an exact
    // comparison.
    steps.sort();
    return steps;
}

void tst_InstallationRun::installsComponents_data()
{
    QTest::addColumn<QString>("targetText"); // %1: the test's folder
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("removeTargetDir");
    QTest::addColumn<bool>("targetExists");
    QTest::addColumn<QStringList>("expectedMkdirs"); // recorded, relative to the folder

    QTest::newRow("target missing") << "%1/app" << "app" << QString() << false << QStringList("app");
    QTest::newRow("target and parent missing: only the target is recorded")
        << "%1/parent/app" << "parent/app" << QString() << false << QStringList("parent/app");
    QTest::newRow("backslashes and a trailing slash") << "%1\\win\\app\\" << "win/app" << QString() << false
                                                      << QStringList("win/app");
    // The target is recorded as a Mkdir even though it was there before the run.
    QTest::newRow("existing target keeps its permissions") << "%1/app" << "app" << QString() << true
                                                           << QStringList("app");
    QTest::newRow("RemoveTargetDir false: the target is not recorded") << "%1/app" << "app" << "false" << false
                                                                       << QStringList();
}

void tst_InstallationRun::installsComponents()
{
    QFETCH(QString, targetText);
    QFETCH(QString, target);
    QFETCH(QString, removeTargetDir);
    QFETCH(bool, targetExists);
    QFETCH(QStringList, expectedMkdirs);

    const QString base = m_testDir->path();
    const QString targetDir = base + '/' + target;
    if (targetExists) {
        QVERIFY(QDir().mkpath(targetDir));
        // Owner rights alone, narrower than the 0755 a new target gets, so a run that set
        // permissions on an existing folder would be noticed.
        QVERIFY(QFile::setPermissions(targetDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                     | QFileDevice::ExeOwner));
        QVERIFY(writeFile(targetDir + "/old.txt", "old"));
    }
    // Without the run's own permissions a new folder would be 0700.
    const mode_t previousMask = ::umask(077);
    // The mask belongs to the whole process and a failed check returns early, so a guard restores
    // it on each way out.
    const auto restoreMask = qScopeGuard([previousMask] { ::umask(previousMask); });
    auto core = makeCore(targetText.arg(base));
    if (!removeTargetDir.isEmpty())
        core->setValue("RemoveTargetDir", removeTargetDir);
    addComponents(*core);
    // The spies must exist before the run, since they count the signals emitted from here on. Each
    // signal is expected exactly once.
    QSignalSpy started(core.get(), &PackageManagerCore::installationStarted);
    QSignalSpy finished(core.get(), &PackageManagerCore::installationFinished);

    // Turns the checked components into the list to install. It comes before runInstaller() in
    // each test, as does all that adds operations or requests to a component.
    QVERIFY(core->calculateComponentsToInstall());
    QVERIFY(core->runInstaller());
    QCOMPARE(core->status(), int(PackageManagerCore::Success));
    QCOMPARE(started.count(), 1);
    QCOMPARE(finished.count(), 1);

    // The archives' files land in the target directory.
    QCOMPARE(readFile(targetDir + "/a.txt"), QByteArray("file of A"));
    QCOMPARE(readFile(targetDir + "/b.txt"), QByteArray("file of B"));
    QCOMPARE(readFile(targetDir + "/docs/readme.txt"), QByteArray("read me"));
    if (targetExists) {
        QCOMPARE(readFile(targetDir + "/old.txt"), QByteArray("old"));
        QCOMPARE(QFileInfo(targetDir).permissions().toInt() & 0x0fff, 0x0700);
    } else {
        // The permission flags of Qt are hexadecimal digits: owner, current user, group, others.
        // The mask drops the owner's digit, so 0x0755 reads like the usual mode 755. With the mask
        // of 077 set above, plain folder creation would give 0x0700 here.
        QCOMPARE(QFileInfo(targetDir).permissions().toInt() & 0x0fff, 0x0755);
    }

    // components.xml lists both packages.
    NyUpdater::LocalPackageHub hub;
    // Setting the file name is enough to load the file; the next check would show a read error.
    hub.setFileName(targetDir + "/components.xml");
    QCOMPARE(hub.error(), NyUpdater::LocalPackageHub::NoError);
    QCOMPARE(hub.packageMap().keys(), QStringList({ "A", "B" }));
    QCOMPARE(hub.packageInfo("B").description, QString("about B"));
    QCOMPARE(hub.packageInfo("A").version, QString("1.0"));
    QCOMPARE(hub.applicationName(), QString("Run Demo"));
    QVERIFY(core->componentByName("A")->isInstalled());

    // Recorded in the order performed: the target directory, the archives
    // (largest first), then each component's installation operations.
    QStringList recorded = describe(PackageManagerCorePrivate::get(core.get())->m_performedOperationsCurrentRun);
    QStringList mkdirs;
    for (const QString &entry : std::as_const(expectedMkdirs))
        mkdirs.append("Mkdir " + base + '/' + entry);
    // If no Mkdir is expected this compares two empty lists. An unexpected one is still caught,
    // because it would make the remaining list longer than five.
    QCOMPARE(recorded.mid(0, mkdirs.size()), mkdirs);
    recorded = recorded.mid(mkdirs.size());
    // Three extractions, one for A and two for B, and one MinimumProgress for each of the two
    // components.
    QCOMPARE(recorded.size(), 5);
    QStringList extracts = recorded.mid(0, 3);
    // Sorting takes the order of the archives out of the check; the three must be there, in
    // whatever sequence they were extracted.
    extracts.sort();
    QCOMPARE(extracts, QStringList({ "Extract installer://A/1.0content.7z", "Extract installer://B/1.0content.7z",
                                     "Extract installer://B/1.0docs.7z" }));
    QCOMPARE(recorded.mid(3), QStringList({ "MinimumProgress ", "MinimumProgress " }));
    const auto performed = PackageManagerCorePrivate::get(core.get())->m_performedOperationsCurrentRun;
    // Both MinimumProgress entries have the same text, so the component value shows that B's
    // operations come after A's.
    QCOMPARE(performed.constLast()->value("component").toString(), QString("B"));
}

void tst_InstallationRun::targetDirNotSet()
{
    auto core = makeCore(QString());
    // Set again on the finished core, so a target directory that the core had filled in by itself
    // would be cleared as well.
    core->setValue("TargetDir", QString());
    addComponents(*core);
    QSignalSpy finished(core.get(), &PackageManagerCore::installationFinished);
    QVERIFY(core->calculateComponentsToInstall());
    // The run fails for want of a target, yet it still emits installationFinished once and ends
    // with the status Failure.
    QVERIFY(!core->runInstaller());
    QCOMPARE(core->status(), int(PackageManagerCore::Failure));
    QCOMPARE(finished.count(), 1);
    const QStringList log = takeLog();
    QCOMPARE(countContaining(log, "installationError : Error : Variable 'TargetDir' not set."), 1);
    QCOMPARE(countContaining(log, "Installation aborted!"), 1);
}

void tst_InstallationRun::failingOperation_data()
{
    // The phase the flaky step runs in. Each case is repeated for both phases with the same
    // expected numbers.
    QTest::addColumn<int>("phase");
    QTest::addColumn<int>("failures");
    QTest::addColumn<int>("errorCode");
    QTest::addColumn<int>("answerMode");   // MessageBoxHandler mode, or NoAnswer for a fixed answer
    QTest::addColumn<int>("fixedAnswer");
    QTest::addColumn<int>("status");
    // How often performOperation() is called on the flaky step, the first try included.
    QTest::addColumn<int>("performs");
    // How many times the box with Retry, Ignore and Cancel is shown: once for each failed perform.
    QTest::addColumn<int>("questions");
    // Whether the run kept the step for a later undo, as seen by recordedSteps().
    QTest::addColumn<bool>("recorded");

    // Row values must have exactly the type of their column, which is int. An enumerator put in
    // directly would not match, hence these constants and the int() conversions below.
    const int retry = QMessageBox::Retry;
    const int ignore = QMessageBox::Ignore;
    const int cancel = QMessageBox::Cancel;
    for (const int phase : { int(NyUpdater::UpdateOperation::PhaseUnpack), int(NyUpdater::UpdateOperation::PhaseInstall) }) {
        const char *name = phase == NyUpdater::UpdateOperation::PhaseUnpack ? "unpack" : "install";
        // Two failures and then a success: three performs and two questions.
        QTest::addRow("%s: Retry succeeds", name) << phase << 2 << 128 << 0 << retry
                                                  << int(PackageManagerCore::Success) << 3 << 2 << true;
        // With code 1 the run goes on without the step in its list; the next row differs in the
        // code alone and expects the step to be recorded.
        QTest::addRow("%s: Ignore of code 1 is not recorded", name)
            << phase << 1 << 1 << 0 << ignore << int(PackageManagerCore::Success) << 1 << 1 << false;
        QTest::addRow("%s: Ignore of code 128 is recorded", name)
            << phase << 1 << 128 << 0 << ignore << int(PackageManagerCore::Success) << 1 << 1 << true;
        QTest::addRow("%s: Cancel of code 128 is recorded", name)
            << phase << 1 << 128 << 0 << cancel << int(PackageManagerCore::Canceled) << 1 << 1 << true;
        QTest::addRow("%s: Cancel of code 1 is not recorded", name)
            << phase << 1 << 1 << 0 << cancel << int(PackageManagerCore::Canceled) << 1 << 1 << false;
        // --accept-messages answers Retry: five retries, then the operation
        // has failed, and so has the run; nobody canceled it.
        QTest::addRow("%s: automatic Retry gives up after five", name)
            << phase << 100 << 128 << int(MessageBoxHandler::AcceptAnswer) << 0
            << int(PackageManagerCore::Failure) << 6 << 6 << true;
        // The first try and five retries make six performs. The sixth failure still brings up its
        // box, so there are six questions as well, the same as with the automatic answer.
        QTest::addRow("%s: fixed Retry gives up after five", name)
            << phase << 100 << 128 << 0 << retry << int(PackageManagerCore::Failure) << 6 << 6 << true;
        // A rejected box counts as Cancel: one try, one question and the status Canceled, not
        // Failure.
        QTest::addRow("%s: rejected answers cancel", name)
            << phase << 1 << 128 << int(MessageBoxHandler::RejectAnswer) << 0
            << int(PackageManagerCore::Canceled) << 1 << 1 << true;
    }
}

void tst_InstallationRun::failingOperation()
{
    QFETCH(int, phase);
    QFETCH(int, failures);
    QFETCH(int, errorCode);
    QFETCH(int, answerMode);
    QFETCH(int, fixedAnswer);
    QFETCH(int, status);
    QFETCH(int, performs);
    QFETCH(int, questions);
    QFETCH(bool, recorded);

    MessageBoxHandler::instance()->setAutomaticAnswerMode(answerMode);
    // 0 stands for a row without a fixed answer, where the automatic mode decides. In the other
    // rows the answer is tied to the identifier of this one box, so an unexpected other box does
    // not receive it.
    if (fixedAnswer != 0) {
        MessageBoxHandler::instance()->setAnswerForIdentifier("installationErrorWithCancel",
                                                              QMessageBox::StandardButton(fixedAnswer));
    }

    const QString targetDir = m_testDir->filePath("app");
    auto core = makeCore(targetDir);
    addComponents(*core);
    Component *a = core->componentByName("A");
    auto *step = new TestStep(core.get());
    // In the order TestStep reads them: name, number of failing performs, error code.
    step->setArguments({ "flaky", QString::number(failures), QString::number(errorCode) });
    step->setExecutionPhase(phase);
    // Ties the step to A; the name appears in the text of the question, "Error during installation
    // process (A)".
    step->setValue("component", "A");
    QVERIFY(a->addOperation(step));
    // A step of B after it shows whether the run went on.
    auto *after = new TestStep(core.get());
    after->setArguments({ "after", "0", "0" });
    after->setValue("component", "B");
    QVERIFY(core->componentByName("B")->addOperation(after));

    QVERIFY(core->calculateComponentsToInstall());
    QCOMPARE(core->runInstaller(), status == PackageManagerCore::Success);
    QCOMPARE(core->status(), status);

    const QStringList events = takeEvents();
    QCOMPARE(events.count("perform flaky"), performs);
    QCOMPARE(recordedSteps(*core, events).contains("flaky"), recorded);
    // B's step comes later than A's in both phases, so it is performed when the run got past the
    // failure and left out when the run was stopped.
    QCOMPARE(events.contains("perform after"), status == PackageManagerCore::Success);

    const QStringList log = takeLog();
    QCOMPARE(countContaining(log, "installationErrorWithCancel : Installer Error : Error during installation process (A):\nstep flaky failed"),
             questions);
    // A canceled run shows no error box; a failed one shows its error.
    QCOMPARE(countContaining(log, "installationError : Error : step flaky failed"),
             status == PackageManagerCore::Failure ? 1 : 0);
    // Wider than the check before it: together they show that a failed run has no further error
    // box with another text.
    QCOMPARE(countContaining(log, "installationError : Error"), status == PackageManagerCore::Failure ? 1 : 0);
    if (status == PackageManagerCore::Success) {
        NyUpdater::LocalPackageHub hub;
        hub.setFileName(targetDir + "/components.xml");
        QCOMPARE(hub.packageMap().keys(), QStringList({ "A", "B" }));
    } else {
        QCOMPARE(countContaining(log, "Installation aborted!"), 1);
    }
}

void tst_InstallationRun::twoFailingUnpackOperations()
{
    // Cancel at the first: the second is not asked about, both are recorded.
    MessageBoxHandler::instance()->setAnswerForIdentifier("installationErrorWithCancel", QMessageBox::Cancel);
    auto core = makeCore(m_testDir->filePath("app"));
    addComponents(*core);
    for (const char *name : { "A", "B" }) {
        auto *step = new TestStep(core.get());
        // Fails more often than it is tried in this test, so the step never succeeds.
        step->setArguments({ QString("broken-") + name, "9", "128" });
        step->setExecutionPhase(NyUpdater::UpdateOperation::PhaseUnpack);
        step->setValue("component", name);
        QVERIFY(core->componentByName(name)->addOperation(step));
    }
    QVERIFY(core->calculateComponentsToInstall());
    QVERIFY(!core->runInstaller());
    QCOMPARE(core->status(), int(PackageManagerCore::Canceled));
    const QStringList events = takeEvents();
    // Both steps were tried although the first question was answered with Cancel, and both must be
    // kept for the undo. The exact list also shows that neither is recorded twice.
    QCOMPARE(recordedSteps(*core, events), QStringList({ "broken-A", "broken-B" }));
    QCOMPARE(countContaining(takeLog(), "installationErrorWithCancel : "), 1);
}

void tst_InstallationRun::stopProcesses_data()
{
    QTest::addColumn<bool>("commandLine");
    QTest::addColumn<int>("answerMode");
    QTest::addColumn<int>("fixedAnswer");
    QTest::addColumn<int>("status");
    // How many times the box about running processes is shown.
    QTest::addColumn<int>("questions");
    // Text of the final error box; empty if the run must not show one.
    QTest::addColumn<QString>("error");

    // Here five boxes are the limit altogether, unlike a failing operation, which is asked about
    // six times.
    QTest::newRow("command line, automatic Retry: five tries") << true << int(MessageBoxHandler::AcceptAnswer) << 0
                                                                << int(PackageManagerCore::Failure) << 5
                                                                << "Retry count exceeded";
    QTest::newRow("graphical core, automatic Retry: five tries")
        << false << int(MessageBoxHandler::AcceptAnswer) << 0 << int(PackageManagerCore::Failure) << 5
        << "Retry count exceeded";
    QTest::newRow("Ignore goes on") << true << 0 << int(QMessageBox::Ignore) << int(PackageManagerCore::Success)
                                    << 1 << QString();
    QTest::newRow("Cancel") << true << 0 << int(QMessageBox::Cancel) << int(PackageManagerCore::Canceled) << 1
                            << QString();
}

void tst_InstallationRun::stopProcesses()
{
    QFETCH(bool, commandLine);
    QFETCH(int, answerMode);
    QFETCH(int, fixedAnswer);
    QFETCH(int, status);
    QFETCH(int, questions);
    QFETCH(QString, error);

    // A real process under a known path.
    const QString program = m_testDir->filePath("bin/demo-app");
    QVERIFY(QDir().mkpath(m_testDir->filePath("bin")));
    // A copy under its own path, so the request matches this process and no other sleep that
    // happens to run on the machine.
    QVERIFY(QFile::copy("/bin/sleep", program));
    QProcess process;
    process.start(program, { "60" });
    QVERIFY(process.waitForStarted());
    // Ends the process on each way out of the test, also after a failed check. Declared after the
    // process, the guard runs before its destructor, and both come before cleanup() deletes the
    // folder with the program.
    const auto stopProcess = qScopeGuard([&process] {
        process.kill();
        process.waitForFinished();
    });

    MessageBoxHandler::instance()->setAutomaticAnswerMode(answerMode);
    if (fixedAnswer != 0) {
        MessageBoxHandler::instance()->setAnswerForIdentifier("stopProcessesForUpdates",
                                                              QMessageBox::StandardButton(fixedAnswer));
    }
    auto core = makeCore(m_testDir->filePath("app"), commandLine);
    // Must be set before the run, since "@BinDir@" in A's request is replaced when the processes
    // are looked for.
    core->setValue("BinDir", m_testDir->filePath("bin"));
    addComponents(*core);
    // Given with a variable and a redundant segment: substituted and cleaned.
    core->componentByName("A")->addStopProcessForUpdateRequest("@BinDir@/./demo-app");
    // With BinDir replaced, A's request names this same program, so both components wait for one
    // process.
    core->componentByName("B")->addStopProcessForUpdateRequest(program);

    QVERIFY(core->calculateComponentsToInstall());
    QCOMPARE(core->runInstaller(), status == PackageManagerCore::Success);
    QCOMPARE(core->status(), status);
    const QStringList log = takeLog();
    QCOMPARE(countContaining(log, "stopProcessesForUpdates : Stop Processes : These processes need to be "
                                  "terminated to continue setup:<br><br>" + program),
             questions);
    if (!error.isEmpty())
        QCOMPARE(countContaining(log, "installationError : Error : " + error), 1);
    else
        QCOMPARE(countContaining(log, "installationError : Error"), 0);

    if (status == PackageManagerCore::Success) {
        // The request travels with the recorded operations.
        const auto performed = PackageManagerCorePrivate::get(core.get())->m_performedOperationsCurrentRun;
        QStringList stops;
        for (const NyUpdater::UpdateOperation *operation : performed) {
            // Joining the arguments shows that there is exactly one: a second one would add a "|"
            // to the text.
            if (operation->name() == "FakeStopProcessForUpdate")
                stops.append(operation->value("component").toString() + ':' + operation->arguments().join('|'));
        }
        // Cleaned, and substituted only when the processes are looked for.
        QCOMPARE(stops, QStringList({ "A:@BinDir@/demo-app", "B:" + program }));
    }
}

void tst_InstallationRun::pathsForUninstallation()
{
    // A registered folder without wipe yields one pseudo-operation for
    // itself and for each entry; with wipe only one.
    const QString keep = m_testDir->filePath("data/keep");
    QVERIFY(writeFile(keep + "/one.txt", "1"));
    QVERIFY(writeFile(keep + "/.hidden", "2"));
    QVERIFY(writeFile(keep + "/sub/three.txt", "3"));
    const QString wiped = m_testDir->filePath("data/wiped");
    QVERIFY(writeFile(wiped + "/x.txt", "x"));
    // Points to the folder with the installer and all test data. If the link were followed, its
    // entries would show up in the list below.
    QVERIFY(QFile::link(m_dir.path(), m_testDir->filePath("data/link")));

    auto core = makeCore(m_testDir->filePath("app"));
    core->setValue("DataDir", m_testDir->filePath("data"));
    addComponents(*core);
    Component *a = core->componentByName("A");
    a->registerPathForUninstallation("@DataDir@/keep");
    a->registerPathForUninstallation(wiped, true);
    a->registerPathForUninstallation(m_testDir->filePath("data/link"));
    // Not a number; components.xml must then carry the priority 0.
    a->setValue("SortingPriority", "abc");
    QVERIFY(core->calculateComponentsToInstall());
    QVERIFY(core->runInstaller());

    QStringList pseudo;
    for (const NyUpdater::UpdateOperation *operation : PackageManagerCorePrivate::get(core.get())->m_performedOperationsCurrentRun) {
        // Leaves the operations that come from the registered paths: B's operations, the
        // extractions, the progress entries and the target's own Mkdir, which is not assigned to
        // A, drop out.
        if (operation->value("component").toString() != "A" || operation->name() == "Extract"
            || operation->name() == "MinimumProgress") {
            continue;
        }
        // The path to remove is the last argument in each of these operations. It is made relative
        // to the test's folder, so the expected texts are fixed.
        const QString path = operation->arguments().constLast();
        QString line = operation->name() + ' ' + QDir(m_testDir->path()).relativeFilePath(path);
        // Prints the value as it is: "false" or "true" for a registered folder, and empty for a
        // folder found while walking through it, which has no such value.
        if (operation->name() == "Mkdir")
            line += " force=" + operation->value("forceremoval").toString();
        pseudo.append(line);
    }
    QCOMPARE(pseudo.constFirst(), QString("Mkdir data/keep force=false"));
    // Entry 0 is the folder itself, entries 1 to 4 are its three files and the subfolder, and 5
    // and 6 belong to the wiped folder and the link. The four are sorted because a directory walk
    // has no fixed order.
    QStringList walked = pseudo.mid(1, 4);
    walked.sort();
    QCOMPARE(walked, QStringList({ "Copy data/keep/.hidden", "Copy data/keep/one.txt", "Copy data/keep/sub/three.txt",
                                   "Mkdir data/keep/sub force=" }));
    // A link is removed as a link, never through its target.
    QCOMPARE(pseudo.mid(5), QStringList({ "Mkdir data/wiped force=true", "Copy data/link" }));
    // Nothing was touched yet.
    QVERIFY(QFileInfo::exists(keep + "/sub/three.txt"));

    NyUpdater::LocalPackageHub hub;
    hub.setFileName(m_testDir->filePath("app/components.xml"));
    QCOMPARE(hub.packageInfo("A").sortingPriority, 0);
}

void tst_InstallationRun::unwritableTargetParent()
{
    // A parent folder that only its owner (root, or this user) may write to.
    const QString locked = m_testDir->filePath("locked");
    QVERIFY(QDir().mkpath(locked));
    const QString target = locked + "/app";
    if (::geteuid() != 0 && qEnvironmentVariableIsSet("OKT_TEST_UNPRIVILEGED")) {
        // Owned by this user: make it read-only for everyone.
        QVERIFY(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner
                                                  | QFileDevice::ReadOther | QFileDevice::ExeOther));
    } else {
        QVERIFY(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }
    // Gives the write permission back on each way out, so that cleanup() can delete what lies
    // below this folder.
    const auto unlock = qScopeGuard([&locked] {
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    });

    auto core = makeCore(target);
    addComponents(*core);
    QVERIFY(core->calculateComponentsToInstall());
    const bool ok = core->runInstaller();
    // Permission bits do not hold back root, so the same setup has two valid results and the test
    // checks the one that fits its user.
    if (::geteuid() == 0) {
        // Root writes anywhere: no elevation is needed and the run succeeds.
        QVERIFY(ok);
        QCOMPARE(readFile(target + "/a.txt"), QByteArray("file of A"));
        return;
    }
    // Unprivileged on the command line: the second try needs rights that
    // cannot be gained there.
    QVERIFY(!ok);
    QCOMPARE(core->status(), int(PackageManagerCore::Failure));
    // The failed run must not leave a partly made target behind.
    QVERIFY(!QFileInfo::exists(target));
    QCOMPARE(countContaining(takeLog(), "installationError : Error : Cannot elevate access rights while running "
                                        "from command line."),
             1);
}

// Writes to exitCode and output when it returns true; on false they keep what the caller put in. A
// crash is reported as -1, so it fails a check for 0 and would pass a check for a mere non-zero
// code.
bool tst_InstallationRun::runInstaller(const QStringList &arguments, int *exitCode, QByteArray *output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(m_testDir->path());
    // A metadata cache of its own, not one that earlier installers left.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CACHE_HOME", m_testDir->filePath("cache"));
    // The log of a first installation that fails goes there.
    QDir().mkpath(m_testDir->filePath("tmp"));
    // injectedFailureRollsBack() looks for the log in this folder, so the variable and the path
    // there must agree. The folder has to exist before the installer starts.
    environment.insert("TMPDIR", m_testDir->filePath("tmp"));
    process.setProcessEnvironment(environment);
    // These options let the installer run without anyone to answer. Accepted messages mean Retry
    // for a failing operation, which gives the count of six boxes in injectedFailureRollsBack().
    process.start(m_dir.filePath("installer"),
                  QStringList { "--verbose", "--accept-licenses", "--accept-messages", "--confirm-command" } + arguments);
    // False if the installer did not start or is still running after three minutes. In the latter
    // case the destructor of the process object kills it.
    if (!process.waitForFinished(180000))
        return false;
    *output = process.readAll();
    *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return true;
}

namespace {
// Every entry below the folder, relative to it, sorted.
QStringList treeOf(const QString &folder)
{
    QStringList entries;
    // Folders are listed as well as files, and hidden entries are included, so a comparison with
    // the full list catches anything left over. A folder that does not exist gives an empty list.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries.append(QDir(folder).relativeFilePath(it.next()));
    // Sorted by character code: capitals come before small letters, so "InstallationLog.txt"
    // stands before "a.txt", and "installer.dat" before "installerResources". Expected lists must
    // be written in that order.
    entries.sort();
    return entries;
}
} // namespace

void tst_InstallationRun::headlessInstallation()
{
    const QString target = m_testDir->filePath("installed");
    int exitCode = -1;
    QByteArray output;
    // B is named before A on purpose of the later check: components.xml must list A first whatever
    // order was asked for.
    QVERIFY(runInstaller({ "--root", target, "install", "B", "A" }, &exitCode, &output));
    QVERIFY2(exitCode == 0, output.constData());

    // Exactly the maintenance tool's files, the extracted ones and the
    // extraction's records of what it wrote.
    QCOMPARE(treeOf(target),
             QStringList({ "InstallationLog.txt", "a.txt", "b.txt", "components.xml", "docs", "docs/readme.txt",
                           "installer.dat", "installerResources", "installerResources/A",
                           "installerResources/A/1.0content.txt", "installerResources/B",
                           "installerResources/B/1.0content.txt", "installerResources/B/1.0docs.txt",
                           "maintenancetool", "maintenancetool.dat", "maintenancetool.ini", "network.xml" }));
    QCOMPARE(readFile(target + "/docs/readme.txt"), QByteArray("read me"));
    QCOMPARE(QFileInfo(target + "/maintenancetool").permissions().toInt() & 0x0fff, 0x0755);
    QFile data(target + "/maintenancetool.dat");
    QVERIFY2(data.open(QIODevice::ReadOnly), qPrintable(data.errorString()));
    // Shows that the file written beside the tool is recognized as its data file and carries the
    // marker of a maintenance tool, not that of an installer.
    QCOMPARE(Ostra::BinaryContent::readMarker(&data, Ostra::BinaryContent::DataFileCookie),
             Ostra::BinaryContent::MaintenanceToolMarker);
    QCOMPARE(QFileInfo(target + "/installer.dat").size(), qint64(48));

    // The packages in name order.
    QDomDocument components;
    QVERIFY(components.setContent(readFile(target + "/components.xml")));
    QStringList names;
    // Walks the XML itself, so the names are in the order of the file.
    for (QDomElement package = components.documentElement().firstChildElement("Package"); !package.isNull();
         package = package.nextSiblingElement("Package")) {
        names.append(package.firstChildElement("Name").text());
    }
    QCOMPARE(names, QStringList({ "A", "B" }));
    QVERIFY(readFile(target + "/InstallationLog.txt").contains("Installation finished!"));
}

void tst_InstallationRun::injectedFailureRollsBack_data()
{
    QTest::addColumn<bool>("targetExists");
    QTest::newRow("target made by the run goes") << false;
    QTest::newRow("existing target keeps its old content") << true;
}

void tst_InstallationRun::injectedFailureRollsBack()
{
    QFETCH(bool, targetExists);
    const QString target = m_testDir->filePath("installed");
    if (targetExists)
        QVERIFY(writeFile(target + "/old.txt", "old"));

    // C's copy fails; the automatic Retry gives up after five and the run
    // fails. Its log stays in an existing target directory; a target that
    // the run made goes, and the log is in the temporary folder.
    int exitCode = -1;
    QByteArray output;
    QVERIFY(runInstaller({ "--root", target, "install", "A", "C" }, &exitCode, &output));
    QVERIFY2(exitCode != 0, output.constData());
    // One box for the first failure and one for each of the five retries. The count covers the
    // whole output of the process, so the identifier must not be printed anywhere else in it.
    QCOMPARE(output.count("installationErrorWithCancel"), 6);

    if (targetExists) {
        // The files of A and C, their extraction records and the folders made for them are gone;
        // what was there before and the log remain.
        QCOMPARE(treeOf(target), QStringList({ "InstallationLog.txt", "old.txt" }));
        QCOMPARE(readFile(target + "/old.txt"), QByteArray("old"));
        QVERIFY(readFile(target + "/InstallationLog.txt").contains("Installation aborted!"));
    } else {
        QVERIFY(!QFileInfo::exists(target));
        const QStringList logs = QDir(m_testDir->filePath("tmp")).entryList({ "InstallationLog-*.txt" });
        // The temporary folder was new for this row, so the one log found must come from this run.
        QCOMPARE(logs.size(), 1);
        QVERIFY(readFile(m_testDir->filePath("tmp/" + logs.first())).contains("Installation aborted!"));
    }
}

// Runs with a core application and no display; the message boxes of the runs are answered through
// MessageBoxHandler and read from the log.
QTEST_GUILESS_MAIN(tst_InstallationRun)
#include "tst_installationrun.moc"
