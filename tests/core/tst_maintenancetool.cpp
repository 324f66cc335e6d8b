// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include <components/component.h>
#include <core/packagemanagercore.h>
#include <core/packagemanagercore_p.h>
#include <formats/binarycontent.h>
#include <formats/fileio.h>
#include <foundation/errors.h>
#include <foundation/messageboxhandler.h>
#include <foundation/processrestarter.h>
#include <operations/init.h>
#include <operations/updateoperation.h>
#include <operations/updateoperationfactory.h>

#include <QtCore/QProcess>
#include <QtCore/QResource>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include "../components/componenttree.h"
#include "installerfixture.h"

#include <memory>

#include <unistd.h>

using Ostra::BinaryContent;
using Ostra::MessageBoxHandler;
using Ostra::OperationRecord;
using Ostra::PackageManagerCore;
using Ostra::PackageManagerCorePrivate;

namespace {


QStringList g_messages;
QtMessageHandler g_previousHandler = nullptr;

void recordingHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    g_messages.append(message);
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

int countMessages(const QString &part)
{
    return int(std::count_if(g_messages.cbegin(), g_messages.cend(),
                             [&part](const QString &message) { return message.contains(part); }));
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QList<qint64> integers(const QByteArray &bytes)
{
    QList<qint64> values;
    for (qsizetype i = 0; i + 8 <= bytes.size(); i += 8) {
        qint64 value;
        memcpy(&value, bytes.constData() + i, 8);
        values.append(value);
    }
    return values;
}


// What a written data file holds.
struct DataFile
{
    Ostra::BinaryLayout layout;
    QList<OperationRecord> operations;
    QList<QByteArray> meta;
};

DataFile readDataFile(const QString &path)
{
    DataFile result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return result;
    result.layout = BinaryContent::readLayout(&file, BinaryContent::DataFileCookie);
    BinaryContent::readContent(&file, &result.operations, nullptr, nullptr, BinaryContent::DataFileCookie);
    for (const Ostra::Range &range : std::as_const(result.layout.metaSegments)) {
        file.seek(range.start());
        result.meta.append(file.read(range.length()));
    }
    return result;
}

} // namespace

class tst_MaintenanceTool : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void writeAndReadBack();
    void linkAtANewFileIsReplaced_data();
    void linkAtANewFileIsReplaced();
    void writingDisabled();
    void dependencyCycle();
    void failedWriteKeepsOldFiles_data();
    void failedWriteKeepsOldFiles();
    void readOnlyTarget();
    void maintenanceModeRewrite_data();
    void maintenanceModeRewrite();

private:
    NyUpdater::UpdateOperation *addOperation(PackageManagerCore *core, const QString &directory,
                                             const QString &component);
    // A first installation: the tool written by an installer core.
    bool installFirstTool(const QString &target);

    QTemporaryDir m_dir;
    InstallerFixture m_installer;
};

void tst_MaintenanceTool::initTestCase()
{
    g_previousHandler = qInstallMessageHandler(Ostra::initFramework());
    g_previousHandler = qInstallMessageHandler(recordingHandler);
    MessageBoxHandler::instance()->setAnswerForIdentifier("WriteError", QMessageBox::Ok);

    QVERIFY(m_dir.isValid());
    const QString error = m_installer.make(m_dir.path(), "<Name>Tool Demo</Name><Version>1.0.0</Version>"
                                           "<MaintenanceToolName>maintenancetool</MaintenanceToolName>");
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void tst_MaintenanceTool::init()
{
    g_messages.clear();
}

NyUpdater::UpdateOperation *tst_MaintenanceTool::addOperation(PackageManagerCore *core, const QString &directory,
                                                              const QString &component)
{
    NyUpdater::UpdateOperation *operation = NyUpdater::UpdateOperationFactory::instance().create("Mkdir", core);
    operation->setArguments({ directory });
    if (!component.isEmpty())
        operation->setValue("component", component);
    PackageManagerCorePrivate::get(core)->addPerformedOperation(operation);
    PackageManagerCorePrivate::get(core)->m_needToWriteMaintenanceTool = true;
    return operation;
}

bool tst_MaintenanceTool::installFirstTool(const QString &target)
{
    const auto core = m_installer.core(BinaryContent::InstallerMarker, target);
    addOperation(core.get(), target + "/first", QString());
    core->saveMaintenanceTool();
    return core->status() != PackageManagerCore::Failure && QFileInfo::exists(target + "/maintenancetool.dat");
}

void tst_MaintenanceTool::writeAndReadBack()
{
    QTemporaryDir target;
    const auto core = m_installer.core(BinaryContent::InstallerMarker, target.path());
    QCOMPARE(core->maintenanceToolName(), target.path() + "/maintenancetool");
    QCOMPARE(core->dataFileName(), target.path() + "/maintenancetool.dat");

    // A needs B; operations of a component the core does not know and
    // operations without a component stay.
    makeComponent(*core, "A", nullptr, { { "Dependencies", "B:>=1.0" } });
    makeComponent(*core, "B");
    QList<NyUpdater::UpdateOperation *> added;
    added << addOperation(core.get(), target.path() + "/a1", "A")
          << addOperation(core.get(), target.path() + "/free", QString())
          << addOperation(core.get(), target.path() + "/gone", "Gone")
          << addOperation(core.get(), target.path() + "/b", "B")
          << addOperation(core.get(), target.path() + "/a2", "A");
    const QList<NyUpdater::UpdateOperation *> expected { added[1], added[3], added[0], added[4], added[2] };

    core->saveMaintenanceTool();
    QVERIFY2(core->status() != PackageManagerCore::Failure, qPrintable(core->lastErrorText()));
    QCOMPARE(countMessages("WriteError"), 0);
    QCOMPARE(core->value("installedOperationAreSorted"), QString("true"));
    QCOMPARE(core->recordedOperations().size(), 5);
    QVERIFY(PackageManagerCorePrivate::get(core.get())->m_performedOperationsCurrentRun.isEmpty());

    // The tool is the installer's executable part.
    const QString tool = target.filePath("maintenancetool");
    QCOMPARE(unixMode(tool), 0755);
    QCOMPARE(readAll(tool), readAll(m_installer.path).left(m_installer.layout.executableEnd));

    const QByteArray marker = readAll(target.filePath("installer.dat"));
    QCOMPARE(marker.size(), 48);
    QCOMPARE(integers(marker), QList<qint64>({ 0, 0, 0, 32, BinaryContent::MaintenanceToolMarker,
                                               BinaryContent::InstallerCookie }));
    QCOMPARE(unixMode(target.filePath("installer.dat")), 0644);

    const QString dataPath = target.filePath("maintenancetool.dat");
    QCOMPARE(unixMode(dataPath), 0644);
    const QList<qint64> tail = integers(readAll(dataPath).right(16));
    QCOMPARE(tail, QList<qint64>({ BinaryContent::MaintenanceToolMarker, BinaryContent::DataFileCookie }));
    const DataFile data = readDataFile(dataPath);
    QCOMPARE(data.layout.marker, BinaryContent::MaintenanceToolMarker);
    QCOMPARE(data.layout.executableEnd, 0);
    QCOMPARE(data.meta, m_installer.meta);
    QCOMPARE(data.operations.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        QCOMPARE(data.operations.at(i).name, QString("Mkdir"));
        QCOMPARE(data.operations.at(i).xml, expected.at(i)->toXml().toString(1));
    }
    QVERIFY(QFileInfo::exists(target.filePath("maintenancetool.ini")));
    QVERIFY(QDir(target.path()).entryList({ "*.new", "*.tmp.*" }, QDir::Files | QDir::Hidden).isEmpty());

    // Nothing pending: a second call writes nothing.
    const QDateTime written = QFileInfo(dataPath).lastModified();
    QTest::qWait(20);
    core->saveMaintenanceTool();
    QCOMPARE(QFileInfo(dataPath).lastModified(), written);
}

// The new files are written beside the old ones under fixed names; a link
// that an archive of the installation put at such a name (to a file, or to
// nothing yet) is replaced, never written through.
void tst_MaintenanceTool::linkAtANewFileIsReplaced_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("toAFile");
    for (const char *name : { "components.xml.new", "maintenancetool.new", "maintenancetool.dat.new" }) {
        QTest::addRow("%s, to a file", name) << QString::fromLatin1(name) << true;
        QTest::addRow("%s, to nothing", name) << QString::fromLatin1(name) << false;
    }
}

void tst_MaintenanceTool::linkAtANewFileIsReplaced()
{
    QFETCH(QString, name);
    QFETCH(bool, toAFile);
    QTemporaryDir target;
    QTemporaryDir outside;
    const QString victim = outside.filePath("victim");
    if (toAFile) {
        QFile file(victim);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("original\n");
    }
    QVERIFY(QFile::link(victim, target.filePath(name)));
    const auto core = m_installer.core(BinaryContent::InstallerMarker, target.path());
    makeComponent(*core, "A");
    addOperation(core.get(), target.path() + "/a", "A");

    core->saveMaintenanceTool();
    QVERIFY2(core->status() != PackageManagerCore::Failure, qPrintable(core->lastErrorText()));
    if (toAFile)
        QCOMPARE(readAll(victim), QByteArray("original\n"));
    else
        QVERIFY(!QFileInfo::exists(victim));
    QCOMPARE(QDir(outside.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             toAFile ? QStringList("victim") : QStringList());
    for (const char *written : { "components.xml", "maintenancetool", "maintenancetool.dat" }) {
        const QFileInfo info(target.filePath(written));
        QVERIFY2(info.isFile() && !info.isSymLink(), written);
    }
}

void tst_MaintenanceTool::writingDisabled()
{
    QTemporaryDir target;
    const auto core = m_installer.core(BinaryContent::InstallerMarker, target.path());
    core->setMaintenanceToolWritingDisabled(true);
    addOperation(core.get(), target.path() + "/x", QString());
    core->saveMaintenanceTool();
    QCOMPARE(countMessages("Maintenance tool writing disabled."), 1);
    QVERIFY(QDir(target.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    // Still pending for a later run that may write.
    QVERIFY(PackageManagerCorePrivate::get(core.get())->m_needToWriteMaintenanceTool);
}

void tst_MaintenanceTool::dependencyCycle()
{
    QTemporaryDir target;
    const auto core = m_installer.core(BinaryContent::InstallerMarker, target.path());
    makeComponent(*core, "A", nullptr, { { "Dependencies", "B" } });
    makeComponent(*core, "B", nullptr, { { "Dependencies", "A" } });
    addOperation(core.get(), target.path() + "/a", "A");

    core->saveMaintenanceTool();
    QCOMPARE(core->status(), int(PackageManagerCore::Failure));
    QCOMPARE(countMessages("Automatic answer for \"WriteError\""), 1);
    QCOMPARE(countMessages("Error writing Maintenance Tool: Dependency cycle between components"), 1);
    QVERIFY(countMessages("Dependency cycle between components \"A\" and \"B\" detected.") > 0
            || countMessages("Dependency cycle between components \"B\" and \"A\" detected.") > 0);
    // Shown once; and nothing was written.
    core->saveMaintenanceTool();
    QCOMPARE(countMessages("Automatic answer for \"WriteError\""), 1);
    QVERIFY(QDir(target.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

void tst_MaintenanceTool::failedWriteKeepsOldFiles_data()
{
    QTest::addColumn<QString>("blocked");
    QTest::addColumn<QString>("reason");
    QTest::newRow("the tool cannot be replaced") << "maintenancetool" << "Cannot rename";
    QTest::newRow("the new data file cannot be written") << "maintenancetool.dat.new" << "Cannot remove data file";
}

void tst_MaintenanceTool::failedWriteKeepsOldFiles()
{
    QFETCH(QString, blocked);
    QFETCH(QString, reason);
    QTemporaryDir target;
    QVERIFY(installFirstTool(target.path()));
    const QString dataPath = target.filePath("maintenancetool.dat");
    const QString toolPath = target.filePath("maintenancetool");
    const QByteArray oldData = readAll(dataPath);
    QVERIFY(!oldData.isEmpty());

    // A folder that no rename or removal can replace takes the place.
    QFile::remove(target.filePath(blocked));
    QVERIFY(QDir(target.path()).mkpath(blocked + "/inside"));
    const QByteArray oldTool = readAll(toolPath);

    g_messages.clear();
    const auto core = m_installer.core(BinaryContent::InstallerMarker, target.path());
    addOperation(core.get(), target.path() + "/second", QString());
    core->saveMaintenanceTool();
    QCOMPARE(core->status(), int(PackageManagerCore::Failure));
    QCOMPARE(countMessages("Automatic answer for \"WriteError\""), 1);
    QCOMPARE(countMessages("Error writing Maintenance Tool: " + reason), 1);
    QCOMPARE(readAll(dataPath), oldData);
    QCOMPARE(readAll(toolPath), oldTool);
    QVERIFY(QDir(target.path()).entryList({ "*.new", "*.tmp.*" }, QDir::Files | QDir::Hidden).isEmpty());
}

void tst_MaintenanceTool::readOnlyTarget()
{
    if (::geteuid() == 0)
        QSKIP("Root writes into any folder; run as an unprivileged user.");
    QTemporaryDir target;
    QVERIFY(QFile::setPermissions(target.path(), QFile::ReadOwner | QFile::ExeOwner));
    const auto restore = qScopeGuard([&target] {
        QFile::setPermissions(target.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });
    const auto core = m_installer.core(BinaryContent::InstallerMarker, target.path());
    addOperation(core.get(), target.path() + "/x", QString());
    core->saveMaintenanceTool();
    // A command-line run cannot ask for rights: the write fails as a whole.
    QCOMPARE(core->status(), int(PackageManagerCore::Failure));
    QCOMPARE(countMessages("Automatic answer for \"WriteError\""), 1);
    QCOMPARE(countMessages("Cannot elevate access rights while running from command line."), 2);
    QVERIFY(QDir(target.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

void tst_MaintenanceTool::maintenanceModeRewrite_data()
{
    QTest::addColumn<bool>("replacementMadeByCore");
    QTest::newRow("replacements made by this run") << true;
    QTest::newRow("replacements that were there before") << false;
}

void tst_MaintenanceTool::maintenanceModeRewrite()
{
    QFETCH(bool, replacementMadeByCore);
    QTemporaryDir target;
    QVERIFY(installFirstTool(target.path()));
    const QString dataPath = target.filePath("maintenancetool.dat");
    const DataFile first = readDataFile(dataPath);
    QCOMPARE(first.operations.size(), 1);

    const QString baseBinary = target.filePath("../" + QFileInfo(target.path()).fileName() + "-base");
    const QString resource = target.filePath("../" + QFileInfo(target.path()).fileName() + "-resource");
    const auto writeReplacements = [&] {
        QFile base(baseBinary);
        QFile meta(resource);
        return base.open(QIODevice::WriteOnly) && base.write("NEW TOOL") == 8 && meta.open(QIODevice::WriteOnly)
            && meta.write("NEW META") == 8;
    };
    if (!replacementMadeByCore) {
        QVERIFY(writeReplacements());
        QTest::qWait(1500);
    }

    // The maintenance tool carries the application's own name.
    const QString applicationName = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName("maintenancetool");
    const auto restoreName = qScopeGuard([&] { QCoreApplication::setApplicationName(applicationName); });
    const auto core = m_installer.core(BinaryContent::PackageManagerMarker, target.path(), dataPath, first.operations);
    if (replacementMadeByCore)
        QVERIFY(writeReplacements());
    QCOMPARE(core->recordedOperations().size(), 1);
    core->setInstallerBaseBinary(baseBinary);
    core->setValue("DefaultResourceReplacement", resource);
    // Without a program to start, the restarter never starts anything.
    char *noArguments[] = { nullptr };
    NyUpdater::ProcessRestarter restarter(0, noArguments);
    core->setRestartWizardRequested(true);
    addOperation(core.get(), target.path() + "/more", QString());

    core->saveMaintenanceTool();
    QVERIFY2(core->status() != PackageManagerCore::Failure, qPrintable(core->lastErrorText()));
    QCOMPARE(readAll(target.filePath("maintenancetool")), QByteArray("NEW TOOL"));
    QCOMPARE(unixMode(target.filePath("maintenancetool")), 0755);
    QVERIFY(NyUpdater::ProcessRestarter::isRestartRequested());

    // The replacement resource stands in for the first meta resource.
    const DataFile second = readDataFile(dataPath);
    QCOMPARE(second.meta.size(), m_installer.meta.size());
    QCOMPARE(second.meta.constFirst(), QByteArray("NEW META"));
    QCOMPARE(second.meta.mid(1), m_installer.meta.mid(1));
    QCOMPARE(second.operations.size(), 2);
    QCOMPARE(second.operations.constFirst().name, first.operations.constFirst().name);
    // Restored against the folder the running program lives in.
    QVERIFY(second.operations.constFirst().xml.contains("/first</argument>"));
    QCOMPARE(core->value("DefaultResourceReplacement"), QString());
    QCOMPARE(core->installerBaseBinary(), QString());

    // Files named by values go only when this process made them.
    QCOMPARE(QFileInfo::exists(baseBinary), !replacementMadeByCore);
    QCOMPARE(QFileInfo::exists(resource), !replacementMadeByCore);
    QFile::remove(baseBinary);
    QFile::remove(resource);
}

QTEST_GUILESS_MAIN(tst_MaintenanceTool)
#include "tst_maintenancetool.moc"
