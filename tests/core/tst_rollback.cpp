// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include <components/component.h>
#include <core/packagemanagercore.h>
#include <core/packagemanagercore_p.h>
#include <core/progresscoordinator.h>
#include <foundation/errors.h>
#include <foundation/messageboxhandler.h>
#include <operations/init.h>
#include <repositories/localpackagehub.h>

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include "../components/componenttree.h"
#include "configfixture.h"
#include "runfixtures.h"

using Ostra::PackageManagerCore;
using Ostra::PackageManagerCorePrivate;

class tst_Rollback : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void failedRunNewestFirst();
    void failedRunKeepsTargetWithForeignFiles();
    void failedUpdateKeepsComponentsFile();
    void undoLoop();
    void nothingToInstallSaysNothingInstalled();
    void undoLoopRetry_data();
    void undoLoopRetry();
    void undoLoopCanceled();

private:
    // An installer core whose components file lies in the temporary folder
    // and lists the named components as installed.
    std::unique_ptr<PackageManagerCore> installerCore(const QStringList &installed);
    QString path(const QString &name) const { return m_dir->filePath(name); }
    QStringList hubPackages(PackageManagerCore &core) const;
    QStringList filePackages(PackageManagerCore &core) const;

    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_Rollback::initTestCase()
{
    qInstallMessageHandler(Ostra::initFramework());
}

void tst_Rollback::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    ScriptedOperation::destructions() = 0;
}

std::unique_ptr<PackageManagerCore> tst_Rollback::installerCore(const QStringList &installed)
{
    auto core = std::make_unique<PackageManagerCore>();
    if (!loadConfiguration(*core, m_dir->path()))
        return nullptr;
    core->setInstaller();
    core->setValue("TargetDir", m_dir->path());
    NyUpdater::LocalPackageHub &hub = *PackageManagerCorePrivate::get(core.get())->m_localPackageHub;
    hub.setFileName(path("components.xml"));
    hub.setApplicationName("Demo");
    hub.setApplicationVersion("1.0.0");
    for (const QString &name : installed) {
        makeComponent(*core, name)->setInstalled();
        addInstalledPackage(hub, name);
    }
    if (!hub.save())
        return nullptr;
    return core;
}

// The packages the core now counts as installed; the components file on
// disk changes only when a run commits.
QStringList tst_Rollback::hubPackages(PackageManagerCore &core) const
{
    QStringList names = PackageManagerCorePrivate::get(&core)->m_localPackageHub->packageNames();
    names.sort();
    return names;
}

QStringList tst_Rollback::filePackages(PackageManagerCore &core) const
{
    NyUpdater::LocalPackageHub reread;
    reread.setFileName(PackageManagerCorePrivate::get(&core)->m_localPackageHub->fileName());
    QStringList names = reread.packageNames();
    names.sort();
    return names;
}

void tst_Rollback::failedRunNewestFirst()
{
    const auto core = installerCore({ "A", "B" });
    QVERIFY(core);
    PackageManagerCorePrivate *d = PackageManagerCorePrivate::get(core.get());
    core->setValue("RemoveTargetDir", "true");

    // What an installation into a new target directory performed: the
    // target, a folder of A and a file copied into it, and a file of B.
    const QString target = path("target");
    QFile source(path("source.txt"));
    QVERIFY(source.open(QIODevice::WriteOnly));
    source.write("payload");
    source.close();

    NyUpdater::UpdateOperation *targetMkdir = performedOperation(core.get(), "Mkdir", { target });
    QVERIFY(targetMkdir);
    targetMkdir->setValue("forceremoval", true);
    targetMkdir->setValue("uninstall-only", true);
    const QList<NyUpdater::UpdateOperation *> performed = {
        targetMkdir,
        performedOperation(core.get(), "Mkdir", { target + "/a" }, "A"),
        performedOperation(core.get(), "Copy", { source.fileName(), target + "/a/file.txt" }, "A"),
        performedOperation(core.get(), "Copy", { source.fileName(), target + "/b.txt" }, "B"),
    };
    QVERIFY(!performed.contains(nullptr));
    QVERIFY(QFileInfo::exists(target + "/a/file.txt"));
    d->m_performedOperationsCurrentRun = performed;

    QSignalSpy titles(core.get(), &PackageManagerCore::titleMessageChanged);
    core->rollBackFailedRun();

    QCOMPARE(titles.count(), 1);
    // The run failed; nobody cancelled it.
    QCOMPARE(titles.first().first().toString(), QString("Rolling back the changes"));
    QVERIFY(d->m_performedOperationsCurrentRun.isEmpty());
    // The folder of A went only because its file went first; the target
    // went because nothing was left in it.
    QVERIFY(!QFileInfo::exists(target));
    QCOMPARE(targetMkdir->value("forceremoval").toBool(), false);
    QVERIFY(!core->componentByName("A")->isInstalled());
    QVERIFY(!core->componentByName("B")->isInstalled());
    // No package is left; a rollback writes no components file, so the
    // one on disk is what the last commit wrote.
    QCOMPARE(hubPackages(*core), QStringList());
    QCOMPARE(filePackages(*core), QStringList({ "A", "B" }));
    // Out of the run's list, kept with the operations the core deletes.
    QCOMPARE(QSet<NyUpdater::UpdateOperation *>(d->m_ownedOperations.cbegin(), d->m_ownedOperations.cend()),
             QSet<NyUpdater::UpdateOperation *>(performed.cbegin(), performed.cend()));
}

void tst_Rollback::failedRunKeepsTargetWithForeignFiles()
{
    const auto core = installerCore({ "A" });
    QVERIFY(core);
    core->setValue("RemoveTargetDir", "true");
    const QString target = path("target");
    NyUpdater::UpdateOperation *targetMkdir = performedOperation(core.get(), "Mkdir", { target });
    QVERIFY(targetMkdir);
    targetMkdir->setValue("forceremoval", true);
    targetMkdir->setValue("uninstall-only", true);
    QFile foreign(target + "/notes.txt");
    QVERIFY(foreign.open(QIODevice::WriteOnly));
    foreign.close();
    PackageManagerCorePrivate::get(core.get())->m_performedOperationsCurrentRun = { targetMkdir };

    core->rollBackFailedRun();
    // A file the run did not make is not taken with the target directory.
    QVERIFY(QFileInfo::exists(foreign.fileName()));
}

void tst_Rollback::failedUpdateKeepsComponentsFile()
{
    // An update's rollback removes what the run installed; the packages
    // installed before stay in the components file.
    const auto core = installerCore({ "Old", "New" });
    QVERIFY(core);
    core->setPackageManager();
    NyUpdater::UpdateOperation *mkdir = performedOperation(core.get(), "Mkdir", { path("new") }, "New");
    QVERIFY(mkdir);
    PackageManagerCorePrivate::get(core.get())->m_performedOperationsCurrentRun = { mkdir };

    core->rollBackFailedRun();
    QVERIFY(!QFileInfo::exists(path("new")));
    QCOMPARE(hubPackages(*core), QStringList({ "Old" }));
    QCOMPARE(filePackages(*core), QStringList({ "New", "Old" }));
    QVERIFY(core->componentByName("Old")->isInstalled());
}

// A maintenance run that only removes components installs none, and its
// status line must not say that it installed them all.
void tst_Rollback::nothingToInstallSaysNothingInstalled()
{
    const auto core = installerCore({ "A" });
    QVERIFY(core);
    QSignalSpy status(Ostra::ProgressCoordinator::instance(),
                      &Ostra::ProgressCoordinator::additionalProgressStatusChanged);
    PackageManagerCorePrivate::get(core.get())->installComponents({}, 0.5);
    for (const QList<QVariant> &arguments : std::as_const(status))
        QVERIFY2(arguments.first().toString() != QLatin1String("All components installed."), "installed nothing");
}

void tst_Rollback::undoLoop()
{
    const auto core = installerCore({ "A", "B" });
    QVERIFY(core);
    PackageManagerCorePrivate *d = PackageManagerCorePrivate::get(core.get());
    QStringList log;
    auto *first = new ScriptedOperation(core.get(), "first", &log, 0, "A");
    // An operation of no component is undone once and its failure is not
    // asked about.
    auto *plain = new ScriptedOperation(core.get(), "plain", &log, AlwaysFails);
    auto *last = new ScriptedOperation(core.get(), "last", &log, 0, "B");
    d->m_performedOperationsOld = { last, plain, first };

    QSignalSpy status(Ostra::ProgressCoordinator::instance(),
                      &Ostra::ProgressCoordinator::additionalProgressStatusChanged);
    d->rollBackOperations({ first, plain, last }, 0.5, true);

    QCOMPARE(log, QStringList({ "first", "plain", "last" }));
    QStringList texts;
    for (const QList<QVariant> &arguments : std::as_const(status))
        texts.append(arguments.first().toString());
    QCOMPARE(texts, QStringList({ "1 of 3 operations rolled back.", "2 of 3 operations rolled back.",
                                  "3 of 3 operations rolled back.", "Removal complete." }));
    // Deleted once each, and no list holds them any more.
    QCOMPARE(ScriptedOperation::destructions(), 3);
    QVERIFY(d->m_performedOperationsOld.isEmpty());
    QCOMPARE(hubPackages(*core), QStringList());
}

void tst_Rollback::undoLoopRetry_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("failures");
    QTest::addColumn<int>("undos");

    QTest::newRow("retry until it works") << int(QMessageBox::Retry) << 2 << 3;
    // An automatic Retry of an undo that never works is tried five times,
    // then taken as Ignore.
    QTest::newRow("automatic retry is bounded") << int(QMessageBox::Retry) << AlwaysFails << 5;
    QTest::newRow("ignore") << int(QMessageBox::Ignore) << AlwaysFails << 1;
    // An answer the box does not offer falls back to its default, Ignore.
    QTest::newRow("answer not offered") << int(QMessageBox::Yes) << AlwaysFails << 1;
}

void tst_Rollback::undoLoopRetry()
{
    QFETCH(int, answer);
    QFETCH(int, failures);
    QFETCH(int, undos);

    const auto core = installerCore({ "A", "B" });
    QVERIFY(core);
    Ostra::MessageBoxHandler::instance()->setAnswerForIdentifier(
        "installationErrorWithIgnore", QMessageBox::StandardButton(answer));
    QStringList log;
    ScriptedOperation failing(core.get(), "failing", &log, failures, "A");
    PackageManagerCorePrivate::get(core.get())->rollBackOperations({ &failing }, 1.0, false);

    QCOMPARE(log.size(), undos);
    // Undone or ignored, the component is gone either way.
    QVERIFY(!core->componentByName("A")->isInstalled());
    QCOMPARE(hubPackages(*core), QStringList({ "B" }));
}

void tst_Rollback::undoLoopCanceled()
{
    // The user cancels while the first operation is undone: the loop stops
    // before the second, the first is deleted and no longer recorded, and
    // the core deletes the second exactly once.
    auto core = installerCore({ "A", "B" });
    QVERIFY(core);
    PackageManagerCorePrivate *d = PackageManagerCorePrivate::get(core.get());
    QStringList log;
    auto *first = new ScriptedOperation(core.get(), "first", &log, 0, "B");
    auto *second = new ScriptedOperation(core.get(), "second", &log, 0, "A");
    connect(first, &ScriptedOperation::undoing, core.get(), &PackageManagerCore::setCanceled,
            Qt::BlockingQueuedConnection);
    d->m_performedOperationsOld = { second, first };

    try {
        d->rollBackOperations({ first, second }, 0.5, true);
        QFAIL("The canceled loop went on.");
    } catch (const Ostra::Error &error) {
        QCOMPARE(error.message(), QString("Installation canceled by user"));
    }
    QCOMPARE(log, QStringList({ "first" }));
    QCOMPARE(d->m_performedOperationsOld, QList<NyUpdater::UpdateOperation *>({ second }));
    // Saved also after the failure.
    QCOMPARE(hubPackages(*core), QStringList({ "A" }));
    core.reset();
    QCOMPARE(ScriptedOperation::destructions(), 2);
}

QTEST_GUILESS_MAIN(tst_Rollback)

#include "tst_rollback.moc"
