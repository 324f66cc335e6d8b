// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include <components/component.h>
#include <components/componentmodel.h>
#include <core/packagemanagercore.h>
#include <core/packagemanagercore_p.h>
#include <core/progresscoordinator.h>
#include <foundation/messageboxhandler.h>
#include <operations/extractarchiveoperation.h>
#include <operations/init.h>
#include <repositories/localpackagehub.h>

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include "../formats/archivetestutils.h"
#include "../formats/packagefixture.h"
#include "../repositories/testservers.h"
#include "configfixture.h"
#include "runfixtures.h"

#include <memory>

#include <unistd.h>

using Ostra::Component;
using Ostra::PackageManagerCore;
using Ostra::PackageManagerCorePrivate;

namespace {
// A maintenance core over a components.xml of its own: each installed
// package is a checked, installed root component with the operations an
// installation recorded for it, in the order they were performed.
class InstalledCore
{
public:
    explicit InstalledCore(bool updater)
    {
        loadConfiguration(core, dir.path());
        if (updater)
            core.setUpdater();
        else
            core.setPackageManager();
        core.setValue("TargetDir", dir.path());
        // The maintenance tool is written by its own tests; the run's commit
        // is then the components file alone.
        core.setMaintenanceToolWritingDisabled(true);
        hub().setFileName(dir.filePath("components.xml"));
        hub().setApplicationName("Demo");
        hub().setApplicationVersion("1.0.0");
    }

    Component *install(const QString &name)
    {
        addInstalledPackage(hub(), name);
        hub().save();
        NyUpdater::LocalPackage package = hub().packageInfo(name);
        auto *component = new Component(&core);
        component->loadDataFromLocalPackage(package);
        component->setValue("Version", "1.0");
        component->setCheckState(Qt::Checked);
        if (core.isUpdater())
            PackageManagerCorePrivate::get(&core)->appendUpdaterComponent(component);
        else
            core.appendRootComponent(component);
        return component;
    }

    // Records a real operation of the component, performed into the folder.
    NyUpdater::UpdateOperation *record(const QString &name, const QStringList &arguments,
                                       const QString &component = QString())
    {
        NyUpdater::UpdateOperation *operation = performedOperation(&core, name, arguments, component);
        if (operation)
            d()->m_performedOperationsOld.append(operation);
        return operation;
    }

    QStringList installedNames()
    {
        NyUpdater::LocalPackageHub reread;
        reread.setFileName(hub().fileName());
        QStringList names = reread.packageNames();
        names.sort();
        return names;
    }

    QString path(const QString &name) const { return dir.filePath(name); }
    PackageManagerCorePrivate *d() { return PackageManagerCorePrivate::get(&core); }
    NyUpdater::LocalPackageHub &hub() { return *d()->m_localPackageHub; }

    QTemporaryDir dir;
    PackageManagerCore core;
};
} // namespace

class tst_UpdateRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void packageManagerUndoesDeselected();
    void updaterUndoesRequestedUpdates();
    void replacedComponents_data();
    void replacedComponents();
    void canceledUndo();
    void completeUninstallation();
    void unwritableTarget();
    void fromRepository_data();
    void fromRepository();
    void undoRunsThePackagesOwnProgram_data();
    void undoRunsThePackagesOwnProgram();
};

void tst_UpdateRun::initTestCase()
{
    qInstallMessageHandler(Ostra::initFramework());
}

void tst_UpdateRun::packageManagerUndoesDeselected()
{
    InstalledCore tree(false);
    tree.install("Kept");
    Component *removed = tree.install("Removed");
    NyUpdater::UpdateOperation *target = tree.record("Mkdir", { tree.path("target") });
    target->setValue("uninstall-only", true);
    NyUpdater::UpdateOperation *keptDir = tree.record("Mkdir", { tree.path("kept") }, "Kept");
    NyUpdater::UpdateOperation *plain = tree.record("Mkdir", { tree.path("plain") });
    tree.record("Mkdir", { tree.path("removed") }, "Removed");
    tree.record("Mkdir", { tree.path("removed/sub") }, "Removed");
    QVERIFY(!tree.d()->m_performedOperationsOld.contains(nullptr));

    removed->setCheckState(Qt::Unchecked);
    QVERIFY(tree.core.recalculateAllComponents());
    QCOMPARE(removed->installAction(), Ostra::ComponentModelHelper::Uninstall);

    // A core without binary content does not forward the run's signals.
    QSignalSpy started(tree.d(), &PackageManagerCorePrivate::installationStarted);
    QSignalSpy finished(tree.d(), &PackageManagerCorePrivate::installationFinished);
    QSignalSpy labels(Ostra::ProgressCoordinator::instance(), &Ostra::ProgressCoordinator::detailTextChanged);
    QVERIFY(tree.core.runPackageUpdater());
    QCOMPARE(tree.core.status(), int(PackageManagerCore::Success));
    QCOMPARE(started.count(), 1);
    QCOMPARE(finished.count(), 1);

    // Both folders of the removed component went, the deeper one first (or
    // its parent would not have been empty); everything else stays.
    QVERIFY(!QFileInfo::exists(tree.path("removed")));
    QVERIFY(QFileInfo::exists(tree.path("kept")));
    QVERIFY(QFileInfo::exists(tree.path("plain")));
    QVERIFY(QFileInfo::exists(tree.path("target")));
    // In dependency order, which puts operations of no component first.
    const QList<NyUpdater::UpdateOperation *> recorded = tree.core.recordedOperations();
    QCOMPARE(QSet<NyUpdater::UpdateOperation *>(recorded.cbegin(), recorded.cend()),
             QSet<NyUpdater::UpdateOperation *>({ target, keptDir, plain }));
    QCOMPARE(tree.installedNames(), QStringList({ "Kept" }));
    QVERIFY(!removed->isInstalled());
    // The maintenance tool is written later, by whoever ends the run.
    QVERIFY(tree.core.runSucceeded());
    QCOMPARE(Ostra::ProgressCoordinator::instance()->progressInPercentage(), 100);
    QStringList texts;
    for (const QList<QVariant> &arguments : std::as_const(labels))
        texts.append(arguments.first().toString());
    QVERIFY2(texts.contains("Removing deselected components..."), qPrintable(texts.join('|')));
    // A run that only removes is no update.
    QVERIFY2(texts.contains("\nRemoval finished!"), qPrintable(texts.join('|')));
}

void tst_UpdateRun::updaterUndoesRequestedUpdates()
{
    InstalledCore tree(true);
    Component *updated = tree.install("Updated");
    Component *untouched = tree.install("Untouched");
    untouched->setCheckState(Qt::Unchecked);
    NyUpdater::UpdateOperation *old = tree.record("Mkdir", { tree.path("updated") }, "Updated");
    NyUpdater::UpdateOperation *kept = tree.record("Mkdir", { tree.path("untouched") }, "Untouched");
    QVERIFY(updated->updateRequested());
    QVERIFY(!untouched->updateRequested());
    QVERIFY(tree.core.recalculateAllComponents());

    QVERIFY(tree.core.runPackageUpdater());
    QCOMPARE(tree.core.status(), int(PackageManagerCore::Success));
    // Undone for the reinstallation; the installation itself records anew.
    QVERIFY(!QFileInfo::exists(tree.path("updated")));
    QVERIFY(QFileInfo::exists(tree.path("untouched")));
    // The reinstallation records its own operations anew.
    QVERIFY(tree.core.recordedOperations().contains(kept));
    QVERIFY(!tree.core.recordedOperations().contains(old));
}

void tst_UpdateRun::replacedComponents_data()
{
    QTest::addColumn<bool>("updater");
    QTest::addColumn<bool>("replacingSelected");
    QTest::addColumn<bool>("undone");

    QTest::newRow("package manager, replacement selected") << false << true << true;
    QTest::newRow("package manager, replacement not selected") << false << false << false;
    QTest::newRow("updater, replacement selected") << true << true << true;
    QTest::newRow("updater, replacement not selected") << true << false << false;
}

void tst_UpdateRun::replacedComponents()
{
    // The operations of a component that another one replaces are undone
    // only when the replacing component is installed in its place.
    QFETCH(bool, updater);
    QFETCH(bool, replacingSelected);
    QFETCH(bool, undone);

    InstalledCore tree(updater);
    Component *replacing = new Component(&tree.core);
    replacing->setValue("Name", "New");
    replacing->setValue("Version", "2.0");
    replacing->setCheckState(replacingSelected ? Qt::Checked : Qt::Unchecked);
    if (updater)
        tree.d()->appendUpdaterComponent(replacing);
    else
        tree.core.appendRootComponent(replacing);
    NyUpdater::UpdateOperation *old = tree.record("Mkdir", { tree.path("old") }, "Old");
    auto &map = updater ? tree.d()->m_updaterComponentReplacements : tree.d()->m_componentReplacements;
    QVERIFY(tree.core.recalculateAllComponents());
    map.insert("Old", { replacing, nullptr });

    QVERIFY(tree.core.runPackageUpdater());
    QCOMPARE(QFileInfo::exists(tree.path("old")), !undone);
    QCOMPARE(tree.core.recordedOperations().contains(old), !undone);
}

void tst_UpdateRun::canceledUndo()
{
    // The user cancels while the update undoes: no error box, the old
    // version comes back (what was undone is performed again and stays
    // recorded, the components file is as it was), and every operation
    // object is deleted exactly once.
    ScriptedOperation::destructions() = 0;
    {
        InstalledCore tree(false);
        Component *first = tree.install("First");
        Component *second = tree.install("Second");
        QStringList log;
        auto *a = new ScriptedOperation(&tree.core, "a", &log, 0, "First");
        auto *b = new ScriptedOperation(&tree.core, "b", &log, 0, "Second");
        tree.d()->m_performedOperationsOld = { a, b };
        tree.core.setValue("installedOperationAreSorted", "true");
        connect(b, &ScriptedOperation::undoing, &tree.core, &PackageManagerCore::setCanceled,
                Qt::BlockingQueuedConnection);
        first->setCheckState(Qt::Unchecked);
        second->setCheckState(Qt::Unchecked);
        QVERIFY(tree.core.recalculateAllComponents());
        Ostra::MessageBoxHandler::instance()->setAnswerForIdentifier("installationError", QMessageBox::Ok);

        QSignalSpy labels(Ostra::ProgressCoordinator::instance(), &Ostra::ProgressCoordinator::detailTextChanged);
        QVERIFY(!tree.core.runPackageUpdater());
        QCOMPARE(tree.core.status(), int(PackageManagerCore::Canceled));
        QCOMPARE(log, QStringList({ "b" }));
        QCOMPARE(tree.core.recordedOperations(), QList<NyUpdater::UpdateOperation *>({ a, b }));
        QCOMPARE(tree.installedNames(), QStringList({ "First", "Second" }));
        QVERIFY(first->isInstalled());
        QVERIFY(second->isInstalled());
        QVERIFY(!labels.isEmpty());
        QCOMPARE(labels.last().first().toString(), QString("\nUpdate aborted!"));
        QCOMPARE(ScriptedOperation::destructions(), 0);
    }
    QCOMPARE(ScriptedOperation::destructions(), 2);
}

void tst_UpdateRun::completeUninstallation()
{
    // With everything to go, the update is the uninstallation run.
    InstalledCore tree(false);
    tree.install("A");
    tree.record("Mkdir", { tree.path("a") }, "A");
    tree.core.setCompleteUninstallation(true);
    QSignalSpy uninstallation(tree.d(), &PackageManagerCorePrivate::uninstallationFinished);
    QSignalSpy installation(tree.d(), &PackageManagerCorePrivate::installationFinished);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Keeping .*not inside the target directory"));
    QVERIFY(tree.core.runPackageUpdater());
    QCOMPARE(uninstallation.count(), 1);
    QCOMPARE(installation.count(), 0);
    QVERIFY(!QFileInfo::exists(tree.path("a")));
    QCOMPARE(tree.installedNames(), QStringList());
}

void tst_UpdateRun::unwritableTarget()
{
    // Without root rights a target directory that cannot be written needs
    // rights a command-line run cannot gain: the update fails before it
    // undoes anything. Root writes it and goes on.
    InstalledCore tree(false);
    tree.core.setCommandLineInstance(true);
    Component *removed = tree.install("Removed");
    NyUpdater::UpdateOperation *operation = tree.record("Mkdir", { tree.path("removed") }, "Removed");
    removed->setCheckState(Qt::Unchecked);
    QVERIFY(tree.core.recalculateAllComponents());
    QVERIFY(QFile::setPermissions(tree.dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    Ostra::MessageBoxHandler::instance()->setAnswerForIdentifier("installationError", QMessageBox::Ok);

    const bool root = ::geteuid() == 0;
    const bool ok = tree.core.runPackageUpdater();
    QFile::setPermissions(tree.dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(ok, root);
    QCOMPARE(tree.core.status(), int(root ? PackageManagerCore::Success : PackageManagerCore::Failure));
    QCOMPARE(QFileInfo::exists(tree.path("removed")), !root);
    QCOMPARE(tree.core.recordedOperations(),
             root ? QList<NyUpdater::UpdateOperation *>() : QList<NyUpdater::UpdateOperation *>({ operation }));
    if (!root) {
        // The failure keeps its cause.
        QVERIFY(!tree.core.lastErrorText().isEmpty());
        QCOMPARE(Ostra::ProgressCoordinator::instance()->labelText(), QString("Update aborted!"));
    }
}

void tst_UpdateRun::fromRepository_data()
{
    QTest::addColumn<bool>("updater");
    QTest::newRow("package manager") << false;
    QTest::newRow("updater") << true;
}

void tst_UpdateRun::fromRepository()
{
    // The trees come from a repository written by okt-pack on nginx and the
    // components file: Kept and Removed are installed; the repository offers
    // Kept 2.0, Removed and Added. The package manager removes Removed and
    // installs Added; the updater brings Kept to 2.0. Whatever is not
    // touched keeps its operations.
    QFETCH(bool, updater);
    QTemporaryDir server;
    TestServers::Nginx nginx(server.path());
    QVERIFY2(nginx.start(), qPrintable(nginx.errorText()));
    const QString packages = server.filePath("packages");
    using Fixture::basicPackage;
    QVERIFY(Fixture::writePackage(packages, "Kept", basicPackage("Kept", "2.0")));
    QVERIFY(Fixture::writeFile(packages + "/Kept/data/kept/file.txt", "kept 2.0"));
    QVERIFY(Fixture::writePackage(packages, "Removed", basicPackage("Removed", "1.0")));
    QVERIFY(Fixture::writeFile(packages + "/Removed/data/removed.txt", "removed"));
    QVERIFY(Fixture::writePackage(packages, "Added", basicPackage("Added", "1.0")));
    QVERIFY(Fixture::writeFile(packages + "/Added/data/added.txt", "added"));
    QProcess pack;
    pack.start(OKT_PACK_EXECUTABLE, { "repository", "-p", packages, nginx.wwwRoot() + "/repository" });
    QVERIFY(pack.waitForFinished(120000));
    QVERIFY2(pack.exitCode() == 0, pack.readAllStandardError().constData());

    InstalledCore tree(updater);
    QVERIFY(loadConfiguration(tree.core, tree.dir.path(),
        "<RemoteRepositories><Repository><Url>" + nginx.url("/repository").toEncoded()
            + "</Url></Repository></RemoteRepositories>"));
    tree.core.installerSettings().setLocalCachePath(tree.path("cache"));
    tree.core.setValue("TargetDir", tree.path("target"));
    tree.hub().setFileName(tree.path("target/components.xml"));
    QVERIFY(QDir().mkpath(tree.path("target/kept")));
    QVERIFY(Fixture::writeFile(tree.path("target/kept/file.txt"), "kept 1.0"));
    QVERIFY(Fixture::writeFile(tree.path("target/removed.txt"), "removed"));
    addInstalledPackage(tree.hub(), "Kept");
    addInstalledPackage(tree.hub(), "Removed");
    QVERIFY(tree.hub().save());
    NyUpdater::UpdateOperation *keptFile = tree.record("Delete", { tree.path("target/kept/file.txt") }, "Kept");
    NyUpdater::UpdateOperation *removedFile = tree.record("Delete", { tree.path("target/removed.txt") }, "Removed");
    QVERIFY(keptFile && removedFile);
    // Deleting was the "installation": undoing it brings the file back.
    QVERIFY(!QFileInfo::exists(tree.path("target/removed.txt")));

    // The model that selections go through exists before the tree, as in
    // the wizard and on the command line.
    updater ? tree.core.updaterComponentModel() : tree.core.defaultComponentModel();
    QVERIFY2(tree.core.loadRemoteComponentTree(), qPrintable(tree.core.lastErrorText()));
    if (updater) {
        tree.core.selectComponent("Kept");
    } else {
        tree.core.deselectComponent("Removed");
        tree.core.selectComponent("Added");
    }
    QVERIFY(tree.core.recalculateAllComponents());
    QVERIFY(tree.core.runPackageUpdater());
    QCOMPARE(tree.core.status(), int(PackageManagerCore::Success));

    if (updater) {
        QCOMPARE(Fixture::readFile(tree.path("target/kept/file.txt")), QByteArray("kept 2.0"));
        QVERIFY(!QFileInfo::exists(tree.path("target/removed.txt")));
        QVERIFY(tree.core.recordedOperations().contains(removedFile));
        QVERIFY(!tree.core.recordedOperations().contains(keptFile));
        QCOMPARE(tree.hub().packageInfo("Kept").version, QString("2.0"));
    } else {
        QVERIFY(QFileInfo::exists(tree.path("target/removed.txt")));
        QCOMPARE(Fixture::readFile(tree.path("target/added.txt")), QByteArray("added"));
        QVERIFY(tree.core.recordedOperations().contains(keptFile));
        QVERIFY(!tree.core.recordedOperations().contains(removedFile));
        QCOMPARE(tree.installedNames(), QStringList({ "Added", "Kept" }));
    }
}

namespace {
// A package's archive: a program that writes what it is asked to do and
// its version into a log, a text file, and a folder of its own mode.
bool writeToolArchive(const QString &path, const QByteArray &version, int folderMode)
{
    using ArchiveTest::Entry;
    const QString error = ArchiveTest::writeArchive(path, {
        Entry::dir("bin", folderMode),
        Entry::file("bin/tool", "#!/bin/sh\necho \"$1 " + version + "\" >> \"$2\"\n", 0755),
        Entry::file("README.txt", "tool " + version + "\n"),
    });
    if (!error.isEmpty())
        qWarning("%s: %s", qPrintable(path), qPrintable(error));
    return error.isEmpty();
}

// The Execute operation of such a package: the program registers the
// package when it is installed and unregisters it when it is removed.
QStringList registration(const QString &target, const QString &log)
{
    const QString tool = target + "/bin/tool";
    return { tool, "register", log, "UNDOEXECUTE", tool, "unregister", log };
}
} // namespace

void tst_UpdateRun::undoRunsThePackagesOwnProgram_data()
{
    QTest::addColumn<bool>("updater");
    QTest::addColumn<bool>("newVersionFails");
    QTest::addColumn<QByteArray>("calls");
    QTest::addColumn<QByteArray>("readme");

    QTest::newRow("removal") << false << false << QByteArray("register 1.0\nunregister 1.0\n") << QByteArray();
    QTest::newRow("update") << true << false
                            << QByteArray("register 1.0\nunregister 1.0\nregister 2.0\n")
                            << QByteArray("tool 2.0\n");
    // The new version's rollback runs its own program; the old version
    // comes back with its files and registers again.
    QTest::newRow("canceled update")
        << true << true
        << QByteArray("register 1.0\nunregister 1.0\nregister 2.0\nunregister 2.0\nregister 1.0\n")
        << QByteArray("tool 1.0\n");
}

void tst_UpdateRun::undoRunsThePackagesOwnProgram()
{
    // An installed package whose Execute operation runs the program that the
    // package's archive brought, and whose undo runs it again: the undo
    // finds the program in its place, in a removal and in an update alike,
    // and the files of the old version are set aside only when its own
    // extraction is undone.
    QFETCH(bool, updater);
    QFETCH(bool, newVersionFails);
    QFETCH(QByteArray, calls);
    QFETCH(QByteArray, readme);

    InstalledCore tree(updater);
    const QString target = tree.path("target");
    const QString log = tree.path("calls.txt");
    tree.core.setValue("TargetDir", target);
    tree.hub().setFileName(target + "/components.xml");
    QVERIFY(QDir().mkpath(target));
    QVERIFY(QDir().mkpath(tree.path("Tool")));
    QVERIFY(writeToolArchive(tree.path("Tool/1.0data.tar.gz"), "1.0", 0750));
    Component *tool = tree.install("Tool");
    tree.install("Other");
    NyUpdater::UpdateOperation *extract
        = tree.record("Extract", { tree.path("Tool/1.0data.tar.gz"), target }, "Tool");
    NyUpdater::UpdateOperation *execute = tree.record("Execute", registration(target, log), "Tool");
    QVERIFY(extract && execute);
    QCOMPARE(Fixture::readFile(log), QByteArray("register 1.0\n"));
    QCOMPARE(QFileInfo(target + "/bin").permissions() & QFileDevice::Permissions::fromInt(0x7077),
             QFileDevice::Permissions::fromInt(0x7050));
    const QList<NyUpdater::UpdateOperation *> old = tree.core.recordedOperations();

    if (updater) {
        // The new version, as its component script would add it.
        QVERIFY(QDir().mkpath(tree.path("new/Tool")));
        QVERIFY(writeToolArchive(tree.path("new/Tool/2.0data.tar.gz"), "2.0", 0755));
        tool->setAutoCreateOperations(false);
        QVERIFY(tool->addOperation("Extract", { tree.path("new/Tool/2.0data.tar.gz"), target }));
        QVERIFY(tool->addOperation("Execute", registration(target, log)));
        if (newVersionFails)
            QVERIFY(tool->addOperation("Copy", { tree.path("no-such-file"), target + "/copy.txt" }));
        tree.core.componentByName("Other")->setCheckState(Qt::Unchecked);
        QVERIFY(tool->updateRequested());
    } else {
        tool->setCheckState(Qt::Unchecked);
    }
    QVERIFY(tree.core.recalculateAllComponents());
    // Without the program the undo would fail: it is not ignored unseen.
    Ostra::MessageBoxHandler::instance()->setAnswerForIdentifier("installationErrorWithIgnore",
                                                                QMessageBox::Ignore);
    Ostra::MessageBoxHandler::instance()->setAnswerForIdentifier("installationErrorWithCancel",
                                                                QMessageBox::Cancel);
    Ostra::MessageBoxHandler::instance()->setAnswerForIdentifier("installationError", QMessageBox::Ok);

    QCOMPARE(tree.core.runPackageUpdater(), !newVersionFails);
    QCOMPARE(Fixture::readFile(log), calls);
    QVERIFY(!QFileInfo::exists(target + "/.okt-update-backup"));
    QVERIFY(!QFileInfo::exists(target + "/copy.txt"));
    QStringList left = QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    left.removeAll(".installation.lock");
    left.removeAll("InstallationLog.txt");
    if (readme.isEmpty()) {
        // The folders that the extraction made went with the files.
        QCOMPARE(left, QStringList({ "components.xml" }));
        QCOMPARE(tree.installedNames(), QStringList({ "Other" }));
        QVERIFY(tree.core.recordedOperations().isEmpty());
        return;
    }
    QCOMPARE(Fixture::readFile(target + "/README.txt"), readme);
    QCOMPARE(tree.installedNames(), QStringList({ "Other", "Tool" }));
    if (newVersionFails) {
        // The old version in full: its operations, its record (so that it
        // can be removed later) and its folder with the mode it had.
        QCOMPARE(tree.core.recordedOperations(), old);
        QVERIFY(Ostra::ExtractArchiveOperation::recordedFiles(extract, target).contains(target + "/bin/tool"));
        QCOMPARE(QFileInfo(target + "/bin").permissions() & QFileDevice::Permissions::fromInt(0x7077),
                 QFileDevice::Permissions::fromInt(0x7050));
        QVERIFY(tool->isInstalled());
    } else {
        QVERIFY(!tree.core.recordedOperations().contains(execute));
    }
}

QTEST_GUILESS_MAIN(tst_UpdateRun)

#include "tst_updaterun.moc"
