// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include <components/component.h>
#include <core/packagemanagercore.h>
#include <core/packagemanagercore_p.h>
#include <components/componentalias.h>
#include <formats/installerfileengine.h>
#include <foundation/logmanager.h>
#include <foundation/messageboxhandler.h>
#include <repositories/localpackagehub.h>
#include <repositories/update.h>

#include <foundation/repository.h>
#include <foundation/repositorycategory.h>
#include <foundation/settings.h>

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include "../repositories/repositoryfixtures.h"
#include "../repositories/testservers.h"

#include <memory>

using Ostra::Component;
using Ostra::PackageManagerCore;
using Ostra::PackageManagerCorePrivate;
using NyUpdater::LocalPackage;
using NyUpdater::Update;

namespace {

// Builds component trees from packages made in memory, from a components file or after a download
// from a local web server, and checks the result for installer, package manager and updater.
// makeCore() sets the mode first, because the tree depends on it; Packages stands for what
// repositories offer and records() for what is installed. Most tests pass both to
// buildTreeFromFetchedPackages() and then read names, parents, check states, status and signals
// from the core. Expected log messages and signal spies have to be set up before the build, since
// they see only what happens afterwards.
enum class Mode { Installer, PackageManager, Updater };

// Gives each test a fresh core, so that no tree or status carries over. The mode and the setting
// for unstable components have to be in place before a tree is built, as both change its result.
std::unique_ptr<PackageManagerCore> makeCore(Mode mode, bool allowUnstable = true)
{
    auto core = std::make_unique<PackageManagerCore>();
    switch (mode) {
    case Mode::Installer: core->setInstaller(); break;
    case Mode::PackageManager: core->setPackageManager(); break;
    case Mode::Updater: core->setUpdater(); break;
    }
    core->installerSettings().setAllowUnstableComponents(allowUnstable);
    return core;
}

// Remote packages, owned by the list.
class Packages
{
public:
    // Pointers from list() are valid only while this object lives. Building a tree does not take
    // them over, so one list can serve several cores in turn.
    ~Packages() { qDeleteAll(m_updates); }
    // Returns the object itself, so that calls can be chained; the packages keep the order of the
    // calls.
    Packages &add(const QString &name, QHash<QString, QVariant> values = {},
                  const QString &treeName = QString(), bool moveChildren = false)
    {
        values.insert("Name", name);
        // A value given by the caller stays and only a missing one is filled in: { "Version",
        // "2.0" } remains 2.0, while a package without a version gets 1.0. "Name" is always taken
        // from the parameter.
        values.insert("DisplayName", values.value("DisplayName", name));
        values.insert("Version", values.value("Version", "1.0"));
        // Inserted for each package, also without a tree name; the pair then holds an empty name,
        // and the package is placed by its own name. The second value says whether packages below
        // this one move along.
        values.insert("TreeName", QVariant::fromValue(qMakePair(treeName, moveChildren)));
        m_updates.append(new Update(NyUpdater::UpdateSourceEntry(), values));
        return *this;
    }
    const QList<Update *> &list() const { return m_updates; }

private:
    QList<Update *> m_updates;
};

// Fills just the name, title, version and tree name. A test that depends on the checksum or the
// last update date sets it on the returned record.
LocalPackage record(const QString &name, const QString &version = "1.0",
                    const QString &treeName = QString())
{
    LocalPackage package;
    package.name = name;
    package.title = name;
    package.version = version;
    package.treeName = qMakePair(treeName, false);
    return package;
}

QMap<QString, LocalPackage> records(const QList<LocalPackage> &packages)
{
    QMap<QString, LocalPackage> map;
    // The map is keyed by name, so of two records with the same name the later one stays.
    for (const LocalPackage &package : packages)
        map.insert(package.name, package);
    return map;
}

// Keeps the order of the list, for tests in which the order itself is checked.
QStringList names(const QList<Component *> &components)
{
    QStringList result;
    for (const Component *component : components)
        result.append(component->name());
    return result;
}

// For lists where only the content matters: the order is made alphabetical before the comparison.
QStringList sortedNames(const QList<Component *> &components)
{
    QStringList result = names(components);
    result.sort();
    return result;
}

QString clashLine(const QString &name, const QString &key)
{
    // "%2" occurs twice and both places get the key. For "a.b" and "x" the line reads: Cannot
    // register component a.b with name x! Component with identifier x already exists.
    return QString("Cannot register component %1 with name %2! Component with identifier %2 already exists.")
        .arg(name, key);
}

} // namespace

class tst_ComponentTrees : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void automaticTreeNames_data();
    void automaticTreeNames();
    void replacements();
    void linkingAndOrder();
    void unresolvedDependencyFailsTheLoad();
    void initialCheckStates();
    void displayVersions();
    void treeNameClash_data();
    void treeNameClash();
    void pendingMarkForUnknownName();
    void failedBuildDropsAliases();
    void maintenanceRebuildDropsDownloads_data();
    void maintenanceRebuildDropsDownloads();
    void propertyWarnings();
    void installedRecords();
    void importantUpdate_data();
    void importantUpdate();
    void newerThanInstalled_data();
    void newerThanInstalled();
    void scriptLoadingProgress();
    void checksumMismatchFromRepository();
    void localTree();
    void localTreeFailures();
    void updaterTree();
    void updaterMandatoryUpdate();
    void updaterReplacement();
    void updaterWithoutCandidates();
    void unstableComponentsForCategories();
};

void tst_ComponentTrees::initTestCase()
{
    // Questions are answered automatically, so no message box waits for a user. The tests that
    // expect an error box set their own answer for the "Error" identifier.
    Ostra::MessageBoxHandler::instance()->setAutomaticAnswerMode(Ostra::MessageBoxHandler::RejectAnswer);
}

void tst_ComponentTrees::automaticTreeNames_data()
{
    // The flag of "a.b", which moves to "x.y": whether the packages below it follow.
    QTest::addColumn<bool>("moveChildren");
    // When true, "a" moves as well, to "p" and with its children, so two ancestors compete for the
    // place of "a.b.c".
    QTest::addColumn<bool>("movedParentToo");
    QTest::addColumn<QString>("expected");
    QTest::newRow("moved ancestor takes its children") << true << false << "x.y.c";
    QTest::newRow("ancestor without the flag leaves them") << false << false << "a.b.c";
    // Following "a" would give "p.b.c". The nearer ancestor "a.b" decides instead, and replacing
    // its part "a.b" by "x.y" gives "x.y.c".
    QTest::newRow("the deeper moved ancestor wins") << true << true << "x.y.c";
}

void tst_ComponentTrees::automaticTreeNames()
{
    QFETCH(bool, moveChildren);
    QFETCH(bool, movedParentToo);
    QFETCH(QString, expected);

    auto core = makeCore(Mode::Installer);
    Packages packages;
    packages.add("a", {}, movedParentToo ? "p" : QString(), movedParentToo)
        .add("a.b", {}, "x.y", moveChildren)
        .add("a.b.c")
        .add("x");
    auto *d = PackageManagerCorePrivate::get(core.get());
    QVERIFY(d->buildTreeFromFetchedPackages(packages.list(), {}));

    // The lookup goes by name and not by tree name: the component is found as "a.b.c" even when it
    // sits at "x.y.c".
    Component *c = core->componentByName("a.b.c");
    QVERIFY(c);
    QCOMPARE(c->treeName(), expected);
    // The component hangs under its nearest ancestor by tree name.
    QCOMPARE(c->parentComponent()->name(), QString(moveChildren ? "a.b" : "a"));
    // No component has the tree name "x.y" except "a.b" itself, so its nearest ancestor is "x".
    QCOMPARE(core->componentByName("a.b")->parentComponent()->name(), QString("x"));
}

void tst_ComponentTrees::replacements()
{
    // The replaced package is offered under a tree name and found through it.
    {
        auto core = makeCore(Mode::Installer);
        Packages packages;
        // "gone" is in no package. It leaves no entry behind, so the list of replaced names below
        // holds "old" alone.
        packages.add("new", { { "Replaces", "old, gone" } }).add("old", {}, "t.old").add("t");
        auto *d = PackageManagerCorePrivate::get(core.get());
        QVERIFY(d->buildTreeFromFetchedPackages(packages.list(), {}));
        QVERIFY(!core->componentByName("old"));
        QCOMPARE(names(core->components(PackageManagerCore::Replacements)), QStringList { "old" });
        QCOMPARE(d->replacedNamesByComponent().value("new"), QStringList { "old" });
        // The first value of the pair is the replacing component, here found through the name of
        // the one it replaces.
        QCOMPARE(d->replacementComponentMap().value("old").first->name(), QString("new"));
        // The replaced component is listed under Replacements only and must not turn up in the
        // tree, neither as a root nor below one.
        QCOMPARE(sortedNames(core->components(PackageManagerCore::Root | PackageManagerCore::Descendants)),
                 (QStringList { "new", "t" }));
    }
    // A package manager takes a replaced component out only when the
    // replacing one is installed and the replaced one is not.
    {
        auto core = makeCore(Mode::PackageManager);
        Packages packages;
        packages.add("new", { { "Replaces", "old" } }).add("old");
        auto *d = PackageManagerCorePrivate::get(core.get());
        QVERIFY(d->buildTreeFromFetchedPackages(packages.list(), records({ record("old") })));
        // Here "old" is recorded as installed and "new" is not, so neither condition holds: "old"
        // can still be found by name, although it is also listed among the replacements.
        QVERIFY(core->componentByName("old"));
        QCOMPARE(names(core->components(PackageManagerCore::Replacements)), QStringList { "old" });
    }
}

void tst_ComponentTrees::linkingAndOrder()
{
    auto core = makeCore(Mode::Installer);
    Packages packages;
    // Both dotted names lack their direct parent. "a.b.c" skips the missing "a.b" and hangs under
    // "a"; for "q.r" there is no ancestor at all, so it becomes a root.
    packages.add("a").add("a.b.c").add("q.r")
        .add("ten", { { "SortingPriority", "10" } })
        .add("fiveB", { { "SortingPriority", "5" }, { "DisplayName", "B" } })
        .add("fiveA", { { "SortingPriority", "5" }, { "DisplayName", "A" } });
    auto *d = PackageManagerCorePrivate::get(core.get());
    // The spies have to exist before the build, because they record only signals emitted after
    // their creation.
    QSignalSpy reset(core.get(), &PackageManagerCore::finishAllComponentsReset);
    QSignalSpy recalculated(core.get(), &PackageManagerCore::componentsRecalculated);
    QVERIFY(d->buildTreeFromFetchedPackages(packages.list(), {}));

    QCOMPARE(core->componentByName("a.b.c")->parentComponent(), core->componentByName("a"));
    QVERIFY(!core->componentByName("q.r")->parentComponent());
    // The higher priority comes first, so 10 is before 5. The two with priority 5 are ordered by
    // display name, which puts "fiveA" (A) before "fiveB" (B) although it was added later. Those
    // without a priority follow.
    QCOMPARE(names(core->components(PackageManagerCore::Root)),
             (QStringList { "ten", "fiveA", "fiveB", "a", "q.r" }));
    // One build announces the new tree once, however many components it has; a second signal would
    // make listeners work twice.
    QCOMPARE(reset.count(), 1);
    QCOMPARE(recalculated.count(), 1);
    QCOMPARE(core->status(), int(PackageManagerCore::Success));
}

void tst_ComponentTrees::unresolvedDependencyFailsTheLoad()
{
    // The failing build reports through an error box, which needs this answer to go on without a
    // user.
    Ostra::MessageBoxHandler::instance()->setAnswerForIdentifier("Error", QMessageBox::Ok);
    auto core = makeCore(Mode::Installer, false);
    Packages packages;
    // "b" has no dependency and could be installed, yet the unresolved one of "a" fails the whole
    // load when unstable components are refused.
    packages.add("a", { { "Dependencies", "missing" } }).add("b");
    auto *d = PackageManagerCorePrivate::get(core.get());
    QVERIFY(!d->buildTreeFromFetchedPackages(packages.list(), {}));
    QCOMPARE(core->status(), int(PackageManagerCore::Failure));
    // The error text has to name the dependency that was not found, not just report a failure.
    QVERIFY2(d->m_error.contains("missing"), qPrintable(d->m_error));
}

void tst_ComponentTrees::initialCheckStates()
{
    Packages packages;
    packages.add("default", { { "Default", "true" } })
        .add("plain")
        .add("virtual", { { "Virtual", "true" }, { "Checkable", "false" } });
    // The same records go to both modes below, so that only the mode can explain the different
    // check states.
    const auto installed = records({ record("plain"), record("virtual") });
    {
        auto core = makeCore(Mode::Installer);
        QVERIFY(PackageManagerCorePrivate::get(core.get())->buildTreeFromFetchedPackages(packages.list(), installed));
        // In an installer the "Default" property decides. The records are ignored: "plain" is
        // recorded and is still neither checked nor installed.
        QCOMPARE(core->componentByName("default")->checkState(), Qt::Checked);
        QCOMPARE(core->componentByName("plain")->checkState(), Qt::Unchecked);
        QVERIFY(!core->componentByName("plain")->isInstalled());
    }
    {
        auto core = makeCore(Mode::PackageManager);
        QVERIFY(PackageManagerCorePrivate::get(core.get())->buildTreeFromFetchedPackages(packages.list(), installed));
        // In a package manager the check state follows what is installed, so "default" without a
        // record starts unchecked.
        QCOMPARE(core->componentByName("default")->checkState(), Qt::Unchecked);
        QCOMPARE(core->componentByName("plain")->checkState(), Qt::Checked);
        Component *virtualComponent = core->componentByName("virtual");
        QVERIFY(!virtualComponent->isCheckable());
        // A component that the user cannot check is still shown as checked when it is installed.
        QCOMPARE(virtualComponent->checkState(), Qt::Checked);
    }
}

void tst_ComponentTrees::displayVersions()
{
    auto core = makeCore(Mode::Installer);
    Packages packages;
    // Two components that point at each other must end the search for a version, not keep it
    // running; both get "Invalid", as does a component whose source does not exist.
    packages.add("loopA", { { "inheritVersionFrom", "loopB" } })
        .add("loopB", { { "inheritVersionFrom", "loopA" } })
        .add("orphan", { { "inheritVersionFrom", "nowhere" } })
        .add("child", { { "inheritVersionFrom", "base" } })
        .add("base", { { "Version", "2.5" } });
    QVERIFY(PackageManagerCorePrivate::get(core.get())->buildTreeFromFetchedPackages(packages.list(), {}));
    const QString key = "RemoteDisplayVersion";
    QCOMPARE(core->componentByName("loopA")->value(key), QString("Invalid"));
    QCOMPARE(core->componentByName("loopB")->value(key), QString("Invalid"));
    QCOMPARE(core->componentByName("orphan")->value(key), QString("Invalid"));
    // The child's own version is 1.0, the default of add(), so 2.5 can only come from "base".
    QCOMPARE(core->componentByName("child")->value(key), QString("2.5"));
    QCOMPARE(core->componentByName("base")->value(key), QString("2.5"));
}

void tst_ComponentTrees::treeNameClash_data()
{
    QTest::addColumn<bool>("allowUnstable");
    QTest::newRow("unstable components allowed") << true;
    QTest::newRow("unstable components refused") << false;
}

void tst_ComponentTrees::treeNameClash()
{
    QFETCH(bool, allowUnstable);
    auto core = makeCore(Mode::Installer, allowUnstable);
    Packages packages;
    // "a.b" asks for the tree name "x", which the package "x" holds by its own name.
    packages.add("a.b", {}, "x").add("x");
    // Has to be set before the build. Qt Test also fails the test when the announced message does
    // not come, so this checks the log line too.
    QTest::ignoreMessage(QtCriticalMsg, qPrintable(clashLine("a.b", "x")));
    QVERIFY(PackageManagerCorePrivate::get(core.get())->buildTreeFromFetchedPackages(packages.list(), {}));

    Component *moved = core->componentByName("a.b");
    // The build succeeds in both rows. With unstable components allowed the moved one stays and
    // falls back to its own name as tree name; otherwise it is dropped.
    QCOMPARE(moved != nullptr, allowUnstable);
    if (moved) {
        QCOMPARE(moved->treeName(), QString("a.b"));
        QVERIFY(moved->isUnstable());
    }
    // The clash is charged to the component that moved; the one that holds the name stays stable.
    QVERIFY(!core->componentByName("x")->isUnstable());
}

void tst_ComponentTrees::pendingMarkForUnknownName()
{
    auto core = makeCore(Mode::Installer);
    auto *d = PackageManagerCorePrivate::get(core.get());
    // Put straight into the private map, because no package of that name exists through which a
    // build could put it there.
    d->m_pendingUnstableComponents.insert("ghost", qMakePair(Component::ShaMismatch, QString("bad")));
    QTest::ignoreMessage(QtWarningMsg,
                         "Failure while marking component unstable. No such component exists: \"ghost\"");
    d->markPendingUnstableComponents();
    // The mark is removed although no component could take it, so the same warning does not come
    // back with the next tree.
    QVERIFY(d->m_pendingUnstableComponents.isEmpty());
}

// A tree whose build throws leaves no alias that names its components.
void tst_ComponentTrees::failedBuildDropsAliases()
{
    Ostra::MessageBoxHandler::instance()->setAnswerForIdentifier("Error", QMessageBox::Ok);
    auto core = makeCore(Mode::Updater);
    auto *d = PackageManagerCorePrivate::get(core.get());
    // Added before the build, so that there is an alias for the failure to remove.
    d->m_componentAliases.insert("alias", new Ostra::ComponentAlias(core.get()));
    QHash<QString, Component *> table;
    // The updater's list has no levels. "a.b" would become a child of "a", and this is what makes
    // the build fail.
    for (const char *name : { "a", "a.b" }) {
        auto *component = new Component(core.get());
        component->setValue("Name", name);
        table.insert(name, component);
    }
    // The exception does not reach the caller: the failure comes back as false, with its text in
    // m_error.
    QVERIFY(!d->buildComponentTree(table, false));
    QVERIFY2(d->m_error.contains("Components cannot have children in updater mode."), qPrintable(d->m_error));
    QVERIFY(d->m_componentAliases.isEmpty());
    QVERIFY(!core->componentAliasByName("alias"));
}

void tst_ComponentTrees::maintenanceRebuildDropsDownloads_data()
{
    QTest::addColumn<bool>("maintenance");
    QTest::newRow("installer keeps them") << false;
    QTest::newRow("package manager drops them") << true;
}

// The archives that a run registered under installer:// belong to the
// tree they were downloaded for: a maintenance tool's new tree drops them.
void tst_ComponentTrees::maintenanceRebuildDropsDownloads()
{
    QFETCH(bool, maintenance);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString archive = dir.filePath("data.7z");
    QFile file(archive);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The word has 7 letters, so a shorter count would mean an incomplete file.
    QVERIFY(file.write("archive") == 7);
    file.close();
    auto *handler = Ostra::BinaryFormatEngineHandler::instance();
    handler->registerResource("installer://dl/data.7z", archive);
    // Shows that the resource can be opened before the build; a failure afterwards then comes from
    // the new tree and not from the registration.
    QVERIFY(QFile("installer://dl/data.7z").open(QIODevice::ReadOnly));

    auto core = makeCore(maintenance ? Mode::PackageManager : Mode::Installer);
    Packages packages;
    packages.add("a");
    QVERIFY(PackageManagerCorePrivate::get(core.get())->buildTreeFromFetchedPackages(packages.list(), {}));
    // The same open call as before the build: it still works for the installer and fails for the
    // package manager.
    QCOMPARE(QFile("installer://dl/data.7z").open(QIODevice::ReadOnly), !maintenance);
    // The handler is shared by the whole process, and in the installer row the registration is
    // still there. Without this it would outlive the temporary folder it points into.
    handler->clear();
}

void tst_ComponentTrees::propertyWarnings()
{
    auto core = makeCore(Mode::Installer);
    Packages packages;
    // "script" here and "Script" below are both recognised, so the value is compared without
    // regard to case.
    packages.add("auto", { { "Default", "script" }, { "AutoDependOn", "base" } })
        .add("forced", { { "Default", "Script" }, { "AutoDependOn", "base" }, { "ForcedInstallation", "true" } })
        .add("base");
    QVERIFY(PackageManagerCorePrivate::get(core.get())->buildTreeFromFetchedPackages(packages.list(), {}));

    const QString scriptDefault = "Component %1 specifies script value for \"Default\" property together "
                                  "with \"AutoDependOn\" list. This combination of states may not work properly.";
    // Only one warning, because "auto" is checkable and not forced; each combination of properties
    // is judged separately.
    QCOMPARE(Ostra::componentPropertyWarnings(core->componentByName("auto")),
             QStringList { scriptDefault.arg("auto") });
    // A forced installation is not checkable either, which adds the last one.
    QCOMPARE(Ostra::componentPropertyWarnings(core->componentByName("forced")),
             (QStringList { "Component forced specifies \"ForcedInstallation\" property together with "
                            "\"AutoDependOn\" list. This combination of states may not work properly.",
                            scriptDefault.arg("forced"),
                            "Component forced specifies script value for \"Default\" property while being "
                            "not checkable. The \"Default\" property will get a \"false\" value." }));
    // A null component is accepted and has no warnings.
    QVERIFY(Ostra::componentPropertyWarnings(nullptr).isEmpty());

    // At the highest verbosity the tree build logs them.
    Ostra::LogManager::instance().setVerbose(true);
    Ostra::LogManager::instance().increaseVerbosity();
    // The expected messages below may be announced only when the build really logs them, since an
    // announced message that does not come fails the test.
    const bool logged = Ostra::LogManager::instance().verboseLevel() == 2;
    if (logged) {
        // Four warnings in all: one for "auto" and the three of "forced" that were compared above.
        QTest::ignoreMessage(QtWarningMsg, qPrintable(scriptDefault.arg("auto")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Component forced specifies"));
        QTest::ignoreMessage(QtWarningMsg, qPrintable(scriptDefault.arg("forced")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Component forced specifies script value"));
    }
    // A second core is needed because the warnings are logged while a tree is being built, and the
    // first one was built at normal verbosity.
    auto again = makeCore(Mode::Installer);
    const bool built = PackageManagerCorePrivate::get(again.get())->buildTreeFromFetchedPackages(packages.list(), {});
    // Taken back before the check below: a failing QVERIFY leaves the function at once, and the
    // later tests would then run with the raised verbosity.
    Ostra::LogManager::instance().setVerbose(false);
    QVERIFY(built);
    // Placed last, so that the warnings themselves and the build have been checked even where the
    // logging cannot be.
    if (!logged)
        QSKIP("the log manager has no second verbosity level here");
}

void tst_ComponentTrees::installedRecords()
{
    auto core = makeCore(Mode::PackageManager);
    Packages packages;
    // The dropped remote component of "moved" replaces nothing any more.
    packages.add("offered", { { "Version", "2.0" } }).add("moved", { { "Replaces", "old" } }, "y").add("old");
    // Three cases: "offered" is recorded and offered again, "abandoned" is recorded only, and
    // "moved" is recorded under another tree name than the one offered.
    const auto installed = records({ record("offered", "1.0"), record("abandoned", "3.0"),
                                     record("moved", "1.0", "x") });
    auto *d = PackageManagerCorePrivate::get(core.get());
    QVERIFY(d->buildTreeFromFetchedPackages(packages.list(), installed));

    // Offered without tree names: the remote component alone, marked installed.
    Component *offered = core->componentByName("offered");
    // The component carries the offered version, 2.0, and keeps the recorded one apart as the
    // installed version, 1.0.
    QCOMPARE(offered->value("Version"), QString("2.0"));
    QCOMPARE(offered->value("InstalledVersion"), QString("1.0"));
    QVERIFY(offered->isInstalled());
    // No repository offers it any more: it stays from its record.
    Component *abandoned = core->componentByName("abandoned");
    QVERIFY(abandoned);
    QCOMPARE(abandoned->value("Version"), QString("3.0"));
    // Recorded under x while the repository moves it to y: the record wins.
    Component *moved = core->componentByName("moved");
    QCOMPARE(moved->treeName(), QString("x"));
    QVERIFY(moved->isInstalled());
    // "moved" is listed once: the component made from its record takes the place of the offered
    // one instead of standing beside it.
    QCOMPARE(sortedNames(core->components(PackageManagerCore::All)),
             (QStringList { "abandoned", "moved", "offered", "old" }));
    QVERIFY(core->components(PackageManagerCore::Replacements).isEmpty());
}

void tst_ComponentTrees::importantUpdate_data()
{
    QTest::addColumn<QString>("essential");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QDate>("lastUpdate");
    QTest::addColumn<bool>("blocked");
    // Has to be the same day as the "ReleaseDate" text in the test function, since the rows are
    // placed around it.
    const QDate release(2026, 6, 1);
    QTest::newRow("essential, not installed") << "true" << false << QDate() << true;
    // The release day itself counts as up to date; one day earlier, in the next row, the package
    // manager is blocked. That row's "TRUE" also shows that case does not matter.
    QTest::newRow("essential, updated on the release date") << "true" << true << release << false;
    QTest::newRow("essential, updated before the release") << "TRUE" << true << release.addDays(-1) << true;
    QTest::newRow("ordinary, not installed") << "false" << false << QDate() << false;
}

void tst_ComponentTrees::importantUpdate()
{
    QFETCH(QString, essential);
    QFETCH(bool, installed);
    QFETCH(QDate, lastUpdate);
    QFETCH(bool, blocked);

    auto core = makeCore(Mode::PackageManager);
    Packages packages;
    packages.add("core", { { "Essential", essential }, { "Version", "2.0" }, { "ReleaseDate", "2026-06-01" } });
    // Made for each row but passed on only when the row says installed; otherwise the map is empty
    // and the date has no effect.
    LocalPackage local = record("core", "1.0");
    local.lastUpdateDate = lastUpdate;
    QSignalSpy recalculated(core.get(), &PackageManagerCore::componentsRecalculated);
    const bool result = PackageManagerCorePrivate::get(core.get())->buildTreeFromFetchedPackages(
        packages.list(), installed ? records({ local }) : QMap<QString, LocalPackage>());
    // The recorded version is 1.0 and the offered one 2.0 wherever there is a record, so a newer
    // version alone does not block: the package must be essential as well.
    QCOMPARE(result, !blocked);
    if (blocked) {
        // A status of its own and not Failure, so that a caller can tell a needed update from a
        // broken load.
        QCOMPARE(core->status(), int(PackageManagerCore::ForceUpdate));
        QCOMPARE(core->lastErrorText(),
                 QString("There is an important update available, please run the updater first."));
        // A blocked build stops before it announces recalculated components.
        QCOMPARE(recalculated.count(), 0);
    } else {
        QCOMPARE(core->status(), int(PackageManagerCore::Success));
    }
}

void tst_ComponentTrees::newerThanInstalled_data()
{
    QTest::addColumn<QString>("remoteVersion");
    QTest::addColumn<QString>("remoteSha1");
    QTest::addColumn<QString>("localSha1");
    QTest::addColumn<bool>("newer");
    // Without a remote checksum the versions decide: 1.1 is newer than 1.0, and an equal version
    // is not.
    QTest::newRow("greater version, no checksum") << "1.1" << "" << "aaa" << true;
    QTest::newRow("same version, no checksum") << "1.0" << "" << "aaa" << false;
    // With a remote checksum only the checksums decide. Here 0.9 counts as newer than 1.0 because
    // the contents differ; in the next row 2.0 does not, because they are equal.
    QTest::newRow("older version, other checksum") << "0.9" << "bbb" << "aaa" << true;
    QTest::newRow("greater version, same checksum") << "2.0" << "aaa" << "aaa" << false;
    // The checksums are compared with case, so the same digits in capitals count as other content.
    QTest::newRow("checksums differ in case") << "1.0" << "AAA" << "aaa" << true;
}

void tst_ComponentTrees::newerThanInstalled()
{
    QFETCH(QString, remoteVersion);
    QFETCH(QString, remoteSha1);
    QFETCH(QString, localSha1);
    QFETCH(bool, newer);
    LocalPackage local = record("p", "1.0");
    local.contentSha1 = localSha1;
    const Update remote(NyUpdater::UpdateSourceEntry(),
                        { { "Name", "p" }, { "Version", remoteVersion }, { "ContentSha1", remoteSha1 } });
    // A static function that needs no core: it works on the record and the offered package alone.
    QCOMPARE(PackageManagerCorePrivate::isNewerThanInstalled(local, &remote), newer);
}

void tst_ComponentTrees::scriptLoadingProgress()
{
    auto core = makeCore(Mode::Installer);
    auto *d = PackageManagerCorePrivate::get(core.get());
    QList<Component *> components;
    for (int i = 0; i < 3; ++i)
        components.append(new Component(core.get()));
    // Both spies are created before the first load, and the counts below are read before the later
    // loads can add to them.
    QSignalSpy message(core.get(), &PackageManagerCore::metaJobInfoMessage);
    QSignalSpy progress(core.get(), &PackageManagerCore::metaJobProgress);
    QVERIFY(d->loadComponentScripts(components, false));
    QCOMPARE(message.count(), 1);
    QCOMPARE(message.first().first().toString(), QString("Loading component scripts..."));
    QList<int> steps;
    for (const QList<QVariant> &arguments : std::as_const(progress))
        steps.append(arguments.first().toInt());
    // Progress is reported after each component and rounded, not cut off: 1 of 3 is 33, 2 of 3 is
    // 66.7 and so 67, and 3 of 3 is 100.
    QCOMPARE(steps, (QList<int> { 33, 67, 100 }));

    // A cancelled run stops before the next component.
    core->setCanceled();
    QVERIFY(!d->loadComponentScripts(components, false));
    // An empty list has nothing to stop.
    QVERIFY(d->loadComponentScripts(QList<Component *>(), false));
    // These components were never put into a tree, so the test has to delete them itself, while
    // the core they were made with still exists.
    qDeleteAll(components);
}

void tst_ComponentTrees::checksumMismatchFromRepository()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A real web server, so that the checksum is tested on the way a download takes and not on a
    // prepared result.
    TestServers::Nginx nginx(dir.filePath("nginx"));
    QVERIFY2(nginx.start(), qPrintable(nginx.errorText()));
    const QString packagesDir = dir.filePath("packages");
    QVERIFY(RepositoryFixtures::writePackage(packagesDir, "A", "1.0", true));
    QVERIFY(RepositoryFixtures::writePackage(packagesDir, "B", "1.0", true));
    const QString error = RepositoryFixtures::makeRepository(packagesDir, nginx.wwwRoot() + "/repo");
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The first checksum in Updates.xml is that of A's meta archive.
    const QString updatesPath = nginx.wwwRoot() + "/repo/Updates.xml";
    QFile updatesFile(updatesPath);
    QVERIFY(updatesFile.open(QIODevice::ReadOnly));
    QString updates = QString::fromUtf8(updatesFile.readAll());
    updatesFile.close();
    // Without a global match only the first occurrence is captured.
    const QString sha = QRegularExpression("<SHA1>[0-9a-f]+</SHA1>").match(updates).captured();
    QVERIFY(!sha.isEmpty());
    // Replaced by position and length, so only this one entry changes and the checksum of B's
    // archive still fits.
    updates.replace(updates.indexOf(sha), sha.size(), "<SHA1>0000000000000000000000000000000000000000</SHA1>");
    QVERIFY(RepositoryFixtures::writeFile(updatesPath, updates.toUtf8()));

    auto core = makeCore(Mode::Installer);
    Ostra::Settings &settings = core->installerSettings();
    // The cache lies in the temporary folder, so the test neither reads archives cached elsewhere
    // nor leaves its own behind.
    settings.setLocalCachePath(dir.filePath("cache"));
    settings.setPersistentLocalCache(true);
    settings.setDefaultRepositories({ Ostra::Repository(nginx.url("/repo"), true) });
    auto *d = PackageManagerCorePrivate::get(core.get());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Checksum mismatch detected for "));
    // A wrong checksum does not fail the fetch: it succeeds with a warning, and the job remembers
    // which package was affected.
    QVERIFY2(d->fetchRepositoryMetadata(0), qPrintable(core->lastErrorText()));
    QCOMPARE(d->m_metadataJob.shaMismatchPackages(), QStringList { "A" });

    Packages packages;
    // The core carries the mismatch from the fetch to this build by name, so these packages only
    // have to be called the same. "A" is marked for its checksum, "B" because it depends on "A",
    // and "C" has no link to either.
    packages.add("A").add("B", { { "Dependencies", "A" } }).add("C");
    QSignalSpy unstable(core.get(), &PackageManagerCore::unstableComponentFound);
    QVERIFY(d->buildTreeFromFetchedPackages(packages.list(), {}));
    QVERIFY(core->componentByName("A")->isUnstable());
    QVERIFY(core->componentByName("B")->isUnstable());
    QVERIFY(!core->componentByName("C")->isUnstable());
    QVERIFY(!unstable.isEmpty());
    // The signal carries the kind of error, its message and the component's name, in this order.
    // The first one is for the cause, "A", and not for the dependent "B".
    QCOMPARE(unstable.first(), (QList<QVariant> { "ShaMismatch", "SHA mismatch detected for component A", "A" }));
}

void tst_ComponentTrees::localTree()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    {
        // The block ends the hub's life before a core reads the file, so the cores see only what
        // was saved.
        NyUpdater::LocalPackageHub hub;
        hub.setFileName(dir.filePath("components.xml"));
        hub.setApplicationName("Demo");
        hub.setApplicationVersion("1.0.0");
        // The records differ only in name, tree name and the component they inherit their version
        // from; the other arguments are the same for all four.
        const auto insert = [&hub](const QString &name, const QString &treeName, const QString &inherit) {
            hub.insertPackage(name, "1.0", name, qMakePair(treeName, false), QString(), 0, {}, {}, false,
                              false, 0, inherit, true, false, QString());
        };
        insert("a", QString(), QString());
        insert("a.b", QString(), "a");
        // Both records claim the tree name "shared". "m" keeps it; "n" causes the clash and, where
        // unstable components are allowed, falls back to its own name.
        insert("m", "shared", QString());
        insert("n", "shared", QString());
        QVERIFY2(hub.save(), qPrintable(hub.saveErrorString()));
    }
    // Both cores read the same file, so the setting alone decides whether "n" is kept or left out.
    for (const bool allowUnstable : { true, false }) {
        auto core = makeCore(Mode::PackageManager, allowUnstable);
        // The components file is looked up in this folder, so it has to be set before the fetch.
        core->setValue("TargetDir", dir.path());
        QSignalSpy reset(core.get(), &PackageManagerCore::finishAllComponentsReset);
        QTest::ignoreMessage(QtCriticalMsg, qPrintable(clashLine("n", "shared")));
        QVERIFY(core->fetchLocalPackagesTree());
        QCOMPARE(core->status(), int(PackageManagerCore::Success));
        QCOMPARE(reset.count(), 1);
        QCOMPARE(core->componentByName("a.b")->parentComponent(), core->componentByName("a"));
        QCOMPARE(core->componentByName("a.b")->value("DisplayVersion"), QString("1.0"));
        QCOMPARE(core->componentByName("m")->treeName(), QString("shared"));
        Component *second = core->componentByName("n");
        QCOMPARE(second != nullptr, allowUnstable);
        if (second) {
            QCOMPARE(second->treeName(), QString("n"));
            QVERIFY(second->isUnstable());
        }
        // The local tree is made from records of installed packages, so no component in it may be
        // marked otherwise, not even the unstable one.
        for (const Component *component : core->components(PackageManagerCore::All))
            QVERIFY(component->isInstalled());
    }
}

void tst_ComponentTrees::localTreeFailures()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    {
        auto core = makeCore(Mode::Installer);
        // Refused for the mode, before any target folder is set; the error text below names the
        // mode and not a file.
        QVERIFY(!core->fetchLocalPackagesTree());
        QCOMPARE(core->lastErrorText(), QString("Application not running in Package Manager mode."));
        // An installer never reads the components file.
        QVERIFY(PackageManagerCorePrivate::get(core.get())->installedPackagesFromFile().isEmpty());
    }
    auto core = makeCore(Mode::PackageManager);
    core->setValue("TargetDir", dir.path());
    // The folder is empty, so the file to read does not exist; the message has to give its full
    // path.
    const QString expected = QString("Failure to read packages from %1.").arg(dir.filePath("components.xml"));
    // The second round shows that a failed fetch leaves nothing behind that would let the next one
    // succeed or change its error text.
    for (int fetch = 0; fetch < 2; ++fetch) {
        QVERIFY(!core->fetchLocalPackagesTree());
        QCOMPARE(core->status(), int(PackageManagerCore::Failure));
        QCOMPARE(core->lastErrorText(), expected);
    }
}

void tst_ComponentTrees::updaterTree()
{
    auto core = makeCore(Mode::Updater);
    Packages packages;
    // One package for each reason: "same" has the recorded checksum, "late" was released before
    // its last update, "fresh" after it, "newEssential" is not installed but essential, and
    // "unrelated" is neither.
    packages.add("same", { { "Version", "1.0" }, { "ContentSha1", "abc" } })
        .add("late", { { "Version", "2.0" }, { "ReleaseDate", "2026-01-01" } })
        .add("fresh", { { "Version", "2.0" }, { "ReleaseDate", "2026-03-01" } })
        .add("newEssential", { { "Essential", "true" } })
        .add("unrelated");
    LocalPackage same = record("same");
    same.contentSha1 = "abc";
    LocalPackage late = record("late");
    // A month after the release of "late" on 2026-01-01, so its version 2.0 is no update although
    // 1.0 is recorded. The same date for "fresh" lies before its release on 2026-03-01.
    late.lastUpdateDate = QDate(2026, 2, 1);
    LocalPackage fresh = record("fresh");
    fresh.lastUpdateDate = QDate(2026, 2, 1);
    auto *d = PackageManagerCorePrivate::get(core.get());
    QSignalSpy reset(core.get(), &PackageManagerCore::finishUpdaterComponentsReset);
    QVERIFY(d->buildTreeFromFetchedPackages(packages.list(),
                                            records({ same, late, fresh, record("localOnly") })));
    QCOMPARE(core->status(), int(PackageManagerCore::Success));
    QCOMPARE(reset.count(), 1);

    // Only real candidates are in this list. An essential package gets in without being installed,
    // while "unrelated", also not installed, does not.
    QCOMPARE(names(d->m_updaterComponents), (QStringList { "fresh", "newEssential" }));
    for (const Component *candidate : std::as_const(d->m_updaterComponents))
        QVERIFY2(candidate->isUpdateAvailable(), qPrintable(candidate->name()));
    // The essential package makes the update mandatory: only it stays chosen.
    QVERIFY(core->hasMandatoryUpdate());
    QCOMPARE(core->componentByName("newEssential")->checkState(), Qt::Checked);
    QCOMPARE(core->componentByName("fresh")->checkState(), Qt::Unchecked);
    // Unchecked and disabled: while a mandatory update is pending, an ordinary one cannot be
    // chosen beside it.
    QVERIFY(!core->componentByName("fresh")->isEnabled());
    // The remaining packages are kept apart from the candidates, also "localOnly", which no
    // repository offers.
    QCOMPARE(sortedNames(d->m_updaterDependencyComponents),
             (QStringList { "late", "localOnly", "same", "unrelated" }));
    // For these the check state tells whether they are installed: "same" has a record, "unrelated"
    // has none.
    QCOMPARE(core->componentByName("same")->checkState(), Qt::Checked);
    QCOMPARE(core->componentByName("unrelated")->checkState(), Qt::Unchecked);
}

void tst_ComponentTrees::updaterMandatoryUpdate()
{
    auto core = makeCore(Mode::Updater);
    Packages packages;
    // Both are recorded with 1.0 and offered with 2.0, so each is a candidate and only
    // "ForcedUpdate" makes the difference.
    packages.add("forced", { { "Version", "2.0" }, { "ForcedUpdate", "true" } })
        .add("ordinary", { { "Version", "2.0" } });
    auto *d = PackageManagerCorePrivate::get(core.get());
    QVERIFY(d->buildTreeFromFetchedPackages(packages.list(), records({ record("forced"), record("ordinary") })));
    QVERIFY(core->hasMandatoryUpdate());
    Component *forced = core->componentByName("forced");
    Component *ordinary = core->componentByName("ordinary");
    QCOMPARE(forced->checkState(), Qt::Checked);
    // The forced update is checked and cannot be unchecked, but it stays enabled; the ordinary one
    // is disabled instead.
    QVERIFY(!forced->isCheckable());
    QVERIFY(forced->isEnabled());
    QCOMPARE(ordinary->checkState(), Qt::Unchecked);
    QVERIFY(!ordinary->isEnabled());
}

void tst_ComponentTrees::updaterReplacement()
{
    auto core = makeCore(Mode::Updater);
    Packages packages;
    // "legacy" is offered with 9.0 and recorded with 1.0, so it would be a candidate on its own.
    // That it is missing from the list below is therefore due to the replacement and not to its
    // version.
    packages.add("successor", { { "Replaces", "legacy, unknown" } }).add("legacy", { { "Version", "9.0" } });
    auto *d = PackageManagerCorePrivate::get(core.get());
    // The name "unknown" matches no offered package; this gives a warning and does not fail the
    // build.
    QTest::ignoreMessage(QtWarningMsg, "unknown - Does not exist in the repositories anymore.");
    QVERIFY(d->buildTreeFromFetchedPackages(packages.list(), records({ record("legacy") })));
    // The successor is offered as the update of the replaced package; the
    // candidate under the replaced name is dropped.
    QCOMPARE(names(d->m_updaterComponents), QStringList { "successor" });
    // Counts as installed although only "legacy" has a record, because it takes that package's
    // place.
    QVERIFY(core->componentByName("successor")->isInstalled());
    QCOMPARE(names(core->components(PackageManagerCore::Replacements)), QStringList { "legacy" });
    QCOMPARE(d->replacementComponentMap().value("legacy").first->name(), QString("successor"));
}

void tst_ComponentTrees::updaterWithoutCandidates()
{
    auto core = makeCore(Mode::Updater);
    Packages packages;
    // Package and record both get version 1.0 by default and have no checksum, so there is nothing
    // to update.
    packages.add("same");
    auto *d = PackageManagerCorePrivate::get(core.get());
    QSignalSpy reset(core.get(), &PackageManagerCore::finishUpdaterComponentsReset);
    QVERIFY(d->buildTreeFromFetchedPackages(packages.list(), records({ record("same") })));
    // Finding no update is a success: the tree is still announced once, with an empty list, so
    // that listeners can clear what they showed before.
    QCOMPARE(core->status(), int(PackageManagerCore::Success));
    QCOMPARE(reset.count(), 1);
    QVERIFY(reset.first().first().value<QList<Component *>>().isEmpty());
    QVERIFY(d->m_updaterComponents.isEmpty());
}

void tst_ComponentTrees::unstableComponentsForCategories()
{
    for (const Mode mode : { Mode::Installer, Mode::Updater }) {
        auto core = makeCore(mode, false);
        // Without any category the question is answered with no in both modes, and the setting
        // stays off.
        QVERIFY(!core->allowUnstableComponentsForCategories());
        QVERIFY(!core->installerSettings().allowUnstableComponents());
        Ostra::RepositoryCategory category;
        category.setDisplayname("extras");
        core->installerSettings().setRepositoryCategories({ category });
        // One category is enough for an installer to allow unstable components, and the setting
        // then says so too. The updater keeps refusing them with the same category set.
        QCOMPARE(core->allowUnstableComponentsForCategories(), mode != Mode::Updater);
        QCOMPARE(core->installerSettings().allowUnstableComponents(), mode != Mode::Updater);
    }
}

QTEST_MAIN(tst_ComponentTrees)

#include "tst_componenttrees.moc"
