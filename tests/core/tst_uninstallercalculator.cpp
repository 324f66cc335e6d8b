// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include <components/component.h>
#include <components/componentmodel.h>
#include <core/packagemanagercore.h>
#include <core/packagemanagercore_p.h>
#include <core/uninstallercalculator.h>
#include <operations/init.h>
#include <repositories/localpackagehub.h>

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include "../components/componenttree.h"
#include "calculationfixtures.h"

using Ostra::Component;
using Ostra::ComponentModelHelper;
using Ostra::PackageManagerCore;
using Ostra::PackageManagerCorePrivate;

namespace {
// Checks which installed components a maintenance core removes, in what order and for what reason.
// Rows of packages become an InstalledTree, which gives the core both the records of the installed
// packages and matching checked components. A test then changes check states or values, runs a
// calculation and reads the ordered lists, the reasons and the install actions from the core. The
// lists follow a changed selection only after that calculation, so the order is build, select,
// calculate, compare. Each tree has its own core and folder, so no test depends on another.
struct Installed
{
    QString name;
    // The defaults let a row stop early: { "B" } is an ordinary package without dependencies, and
    // { "x", {}, { "a", "b" } } sets only the automatic dependencies.
    QStringList dependencies = {};
    QStringList autoDependOn = {};
    bool forced = false;
    bool isVirtual = false;
};

} // namespace

// Lets QtTest keep an Installed in a data column for QFETCH. The macro must stand at global scope,
// which is why the unnamed namespace is closed before it and opened again after it.
Q_DECLARE_METATYPE(Installed)

namespace {
// A maintenance core whose installed packages are recorded in a
// components.xml of its own and appear as installed, checked root components.
class InstalledTree
{
public:
    explicit InstalledTree(const QList<Installed> &packages)
    {
        // The mode matters: an installer core skips the calculation of removals, as
        // installerModeRemovesNothing() shows.
        core.setPackageManager();
        hub().setFileName(dir.filePath("components.xml"));
        for (const Installed &installed : packages)
            add(installed);
    }

    // Describes one package twice with the same values, as a record in the hub and as a root
    // component of the core. The returned pointer is good only until the tree is rebuilt, which
    // deletes the components.
    Component *add(const Installed &installed)
    {
        // The version is 1.0 for every package, so the requirement in "B:>=1.0" is met by an
        // installed B. A forced package is not checkable.
        NyUpdater::LocalPackage package;
        package.name = installed.name;
        package.title = installed.name;
        package.version = "1.0";
        package.dependencies = installed.dependencies;
        package.autoDependOn = installed.autoDependOn;
        package.forcedInstallation = installed.forced;
        package.isVirtual = installed.isVirtual;
        package.checkable = !installed.forced;
        hub().insertPackage(package.name, package.version, package.title, {}, {}, 0, package.dependencies,
                            package.autoDependOn, package.forcedInstallation, package.isVirtual, 0, {},
                            package.checkable, false, {});
        auto *component = new Component(&core);
        component->loadDataFromLocalPackage(package);
        // Checked means that an installed component is to stay, so a test only has to deselect
        // what should go.
        component->setCheckState(Qt::Checked);
        core.appendRootComponent(component);
        // Virtual packages that came in by an automatic dependency are left out of this list. A
        // forced virtual one is entered like the others, so when it stays, the calculation has
        // decided that and not this helper.
        if (installed.isVirtual && installed.autoDependOn.isEmpty())
            PackageManagerCorePrivate::get(&core)->m_installedVirtualPackages.append(installed.name);
        return component;
    }

    // Call it after the last add(): the model is given the root components as they are at this
    // moment.
    void resetModel() { core.defaultComponentModel()->reset(core.components(PackageManagerCore::Root)); }

    // The callers use the result without a null check, so the name must belong to a component of
    // the tree.
    Component *component(const QString &name) const
    {
        return core.componentByName(PackageManagerCore::plainComponentIdentifier(name));
    }

    void deselect(const QString &name) { component(name)->setCheckState(Qt::Unchecked); }

    // The texts stand in the order of componentsToUninstallInOrder(), so a text and a name at the
    // same index belong together.
    QStringList reasons() const
    {
        QStringList result;
        const QList<Component *> removed = core.componentsToUninstallInOrder();
        for (Component *component : removed)
            result.append(core.uninstallReasonText(component));
        return result;
    }

    NyUpdater::LocalPackageHub &hub() { return *PackageManagerCorePrivate::get(&core)->m_localPackageHub; }

    // Declared before the core and therefore destroyed after it: the folder still exists while the
    // core is torn down.
    QTemporaryDir dir;
    PackageManagerCore core;
};

const QString DeselectedText = "Deselected Components:";
// The placeholder takes the name of the component whose removal pulls the other one along, not of
// the one listed under the text.
const QString DependencyText = "Components dependency \"%1\" removed:";
} // namespace

// QtTest calls the slots in the order of their declaration and runs a test once for each row of
// the _data slot with its name. The object itself holds no state between them.
class tst_UninstallerCalculator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void dependantRemovedFirst_data();
    void dependantRemovedFirst();
    void forcedDependant_data();
    void forcedDependant();
    void reinstalledDependantKept();
    void automaticDependant_data();
    void automaticDependant();
    void unneededVirtualComponents_data();
    void unneededVirtualComponents();
    void replacedComponent();
    void listedOnce();
    void dependencyCycle();
    void installerModeRemovesNothing();
    void uninstallable_data();
    void uninstallable();
    void identifierNames();
    void treeRebuildDropsTheResult();
};

void tst_UninstallerCalculator::initTestCase()
{
    // ignoreMessage() works only while QtTest's own message handler is in place, so the handler
    // that initFramework() returns is installed here, before the first test.
    qInstallMessageHandler(Ostra::initFramework());
}

// Whatever version requirement the dependant wrote, it goes with B, and
// first, even though it stays selected itself.
void tst_UninstallerCalculator::dependantRemovedFirst_data()
{
    QTest::addColumn<QString>("entry");
    QTest::newRow("plain name") << "B";
    QTest::newRow("colon requirement") << "B:>=1.0";
    QTest::newRow("hyphen requirement") << "B-1.0";
}

void tst_UninstallerCalculator::dependantRemovedFirst()
{
    QFETCH(QString, entry);
    // C depends on B and has to follow it; Other has no tie to either and shows that the removal
    // does not spread.
    InstalledTree tree({ { "B" }, { "C", { entry } }, { "Other" } });
    tree.deselect("B");

    // The spies must exist before the calculation, or they would miss its signals. One
    // recalculation announces itself and finishes exactly once.
    QSignalSpy about(&tree.core, &PackageManagerCore::aboutCalculateComponentsToUninstall);
    QSignalSpy finished(&tree.core, &PackageManagerCore::finishedCalculateComponentsToUninstall);
    QVERIFY(tree.core.recalculateAllComponents());
    QCOMPARE(about.size(), 1);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(componentNames(tree.core.componentsToUninstallInOrder()), QStringList({ "C", "B" }));
    QCOMPARE(tree.core.componentSetToUninstall(), QSet<QString>({ "B", "C" }));
    // C goes because of B, and B because of the user, so the two reasons differ although one click
    // caused both.
    QCOMPARE(tree.reasons(), QStringList({ DependencyText.arg("B"), DeselectedText }));
    QCOMPARE(tree.component("C")->installAction(), ComponentModelHelper::Uninstall);
    QCOMPARE(tree.component("Other")->installAction(), ComponentModelHelper::KeepInstalled);
    QVERIFY(tree.core.componentsToInstallInOrder().isEmpty());

    // The components are grouped under their reasons in the order of removal, and the quotes
    // inside a reason are escaped.
    QCOMPARE(tree.core.dependencyResolutionHtml(),
             "<h3>Components about to be removed:</h3><ul>"
             "<h4>Components dependency &quot;B&quot; removed:</h4><ul><li> C </li></ul>"
             "<h4>Deselected Components:</h4><ul><li> B </li></ul></ul>");
}

void tst_UninstallerCalculator::forcedDependant_data()
{
    QTest::addColumn<bool>("essential");
    QTest::newRow("forced installation") << false;
    QTest::newRow("essential") << true;
}

void tst_UninstallerCalculator::forcedDependant()
{
    QFETCH(bool, essential);
    // Each row uses one kind of protection alone: C is either recorded as forced, or unforced and
    // then marked as essential below.
    InstalledTree tree({ { "B" }, { "C", { "B:>=1.0" }, {}, !essential } });
    if (essential)
        tree.component("C")->setValue("Essential", "true");
    tree.deselect("B");

    // The text quotes the reason for B's own removal in full, including its closing colon.
    const QString message = "Impossible dependency resolution detected. Forced install component \"C\" would "
                            "be uninstalled because its dependency \"B\" is marked for uninstallation with "
                            "reason: \"Deselected Components:\".";
    // Must come before the calculation that warns; the test also fails if the warning never
    // appears.
    QTest::ignoreMessage(QtWarningMsg, qPrintable(message));
    QVERIFY(!tree.core.recalculateAllComponents());
    QCOMPARE(tree.core.uninstallCalculationError(), message);
    // B alone could have gone, but a failed calculation leaves no partial list.
    QVERIFY(tree.core.componentsToUninstallInOrder().isEmpty());
    QCOMPARE(tree.core.dependencyResolutionHtml(),
             "<h2><font color=\"red\">Cannot resolve components to uninstall.</font></h2><ul><li> "
                 + message.toHtmlEscaped() + " </li></ul>");
}

// A dependant that the installer calculator installs again stays.
void tst_UninstallerCalculator::reinstalledDependantKept()
{
    InstalledTree tree({ { "B" }, { "C", { "B" } } });
    // C was recorded as 1.0 and now offers 2.0. New needs at least 2.0, so C has to be installed
    // again before New, and being in the install list keeps it out of the removals caused by B.
    tree.component("C")->setValue("Version", "2.0");
    makeComponent(tree.core, "New", nullptr, { { "Dependencies", "C:>=2.0" } })->setCheckState(Qt::Checked);
    tree.deselect("B");

    QVERIFY(tree.core.recalculateAllComponents());
    QCOMPARE(componentNames(tree.core.componentsToInstallInOrder()), QStringList({ "C", "New" }));
    QCOMPARE(componentNames(tree.core.componentsToUninstallInOrder()), QStringList({ "B" }));
    QCOMPARE(tree.component("C")->installAction(), ComponentModelHelper::Install);
}

void tst_UninstallerCalculator::automaticDependant_data()
{
    QTest::addColumn<QString>("entry");
    QTest::newRow("plain name") << "B";
    // An entry with a version requirement names the same component.
    QTest::newRow("colon and requirement") << "B:>=1.0";
    QTest::newRow("hyphen and version") << "B-1.0";
}

void tst_UninstallerCalculator::automaticDependant()
{
    QFETCH(QString, entry);
    // Auto came in because of B and leaves with it. Unrelated hangs on Other in the same way, and
    // since Other stays, so does Unrelated.
    InstalledTree tree({ { "B" }, { "Auto", {}, { entry } }, { "Unrelated", {}, { "Other" } }, { "Other" } });
    tree.deselect("B");

    QVERIFY(tree.core.recalculateAllComponents());
    // Unlike a dependant by ordinary dependency, the automatic one comes after the component that
    // it follows.
    QCOMPARE(componentNames(tree.core.componentsToUninstallInOrder()), QStringList({ "B", "Auto" }));
    QCOMPARE(tree.reasons(), QStringList({ DeselectedText, "Components autodependency \"B\" removed:" }));
}

void tst_UninstallerCalculator::unneededVirtualComponents_data()
{
    QTest::addColumn<Installed>("runtime");
    QTest::addColumn<bool>("selectedNeedsIt");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("virtual, nothing needs it")
        << Installed { "Runtime", {}, {}, false, true } << false << QStringList({ "App", "Runtime" });
    // App goes as in the first row, but Fresh is about to be installed and needs Runtime, so
    // Runtime stays.
    QTest::newRow("virtual, a new selected component needs it")
        << Installed { "Runtime", {}, {}, false, true } << true << QStringList({ "App" });
    QTest::newRow("virtual and forced")
        << Installed { "Runtime", {}, {}, true, true } << false << QStringList({ "App" });
    QTest::newRow("not virtual") << Installed { "Runtime" } << false << QStringList({ "App" });
}

void tst_UninstallerCalculator::unneededVirtualComponents()
{
    QFETCH(Installed, runtime);
    QFETCH(bool, selectedNeedsIt);
    QFETCH(QStringList, expected);
    // Only App holds Runtime among the installed packages. Helper is virtual as well, but Tool
    // stays and needs it, so it must not show up in any row.
    InstalledTree tree({ runtime, { "App", { "Runtime" } }, { "Tool", { "Helper" } },
                         { "Helper", {}, {}, false, true } });
    // Fresh is in the tree in every row; while it is unchecked, its dependency does not keep
    // Runtime.
    Component *fresh = makeComponent(tree.core, "Fresh", nullptr, { { "Dependencies", "Runtime" } });
    if (selectedNeedsIt)
        fresh->setCheckState(Qt::Checked);
    tree.deselect("App");

    QVERIFY(tree.core.recalculateAllComponents());
    QCOMPARE(componentNames(tree.core.componentsToUninstallInOrder()), expected);
    // Only the row that removes Runtime has two names, and Runtime is the last of them, so the
    // last reason is its own.
    if (expected.size() == 2) {
        QCOMPARE(tree.reasons().last(), "Removing virtual components without existing dependencies:");
    }
}

void tst_UninstallerCalculator::replacedComponent()
{
    InstalledTree tree({ { "Kept" } });
    Component *replacing = makeComponent(tree.core, "Replacing");
    replacing->setCheckState(Qt::Checked);
    // The old component is not added to the tree; the core knows it only through the two private
    // containers filled below.
    auto *old = new Component(&tree.core);
    old->setValue("Name", "Old");
    old->setInstalled();
    PackageManagerCorePrivate *d = PackageManagerCorePrivate::get(&tree.core);
    d->m_replacementComponents.append(old);
    // The key is the name of the replaced component, and the pair holds the replacing one first.
    d->m_componentReplacements.insert("Old", qMakePair(replacing, old));

    QVERIFY(tree.core.recalculateAllComponents());
    QCOMPARE(componentNames(tree.core.componentsToInstallInOrder()), QStringList({ "Replacing" }));
    QCOMPARE(componentNames(tree.core.componentsToUninstallInOrder()), QStringList({ "Old" }));
    QCOMPARE(tree.reasons(), QStringList({ "Components replaced by \"Replacing\":" }));

    // Without the replacing component being installed, the old one stays.
    replacing->setCheckState(Qt::Unchecked);
    QVERIFY(tree.core.recalculateAllComponents());
    QVERIFY(tree.core.componentsToUninstallInOrder().isEmpty());
}

// Deselecting a component and its dependant lists the dependant once.
void tst_UninstallerCalculator::listedOnce()
{
    InstalledTree tree({ { "B" }, { "C", { "B" } } });
    tree.deselect("B");
    tree.deselect("C");

    QVERIFY(tree.core.recalculateAllComponents());
    // C is reached twice, through B and by its own deselection, and still keeps its place before
    // B.
    QCOMPARE(componentNames(tree.core.componentsToUninstallInOrder()), QStringList({ "C", "B" }));
}

// Installed components that depend on each other go together instead of
// recursing without end.
void tst_UninstallerCalculator::dependencyCycle()
{
    InstalledTree tree({ { "A", { "B" } }, { "B", { "A" } } });
    tree.deselect("A");

    QVERIFY(tree.core.recalculateAllComponents());
    // A is deselected and B depends on it, so B goes first. B's own dependant is A, which is
    // already being removed, and there the search ends.
    QCOMPARE(componentNames(tree.core.componentsToUninstallInOrder()), QStringList({ "B", "A" }));
    QCOMPARE(tree.reasons(), QStringList({ DependencyText.arg("A"), DeselectedText }));
}

void tst_UninstallerCalculator::installerModeRemovesNothing()
{
    InstalledTree tree({ { "B" }, { "C", { "B" } } });
    // Switched only after the tree stands, because the constructor makes every core a package
    // manager.
    tree.core.setInstaller();
    tree.deselect("B");

    QSignalSpy about(&tree.core, &PackageManagerCore::aboutCalculateComponentsToUninstall);
    QVERIFY(tree.core.recalculateAllComponents());
    // The missing signal shows that the calculation was not started, rather than that it ran and
    // found nothing.
    QVERIFY(about.isEmpty());
    QVERIFY(tree.core.componentsToUninstallInOrder().isEmpty());
}

void tst_UninstallerCalculator::uninstallable_data()
{
    QTest::addColumn<Installed>("package");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("warning");
    QTest::newRow("checkable") << Installed { "x" } << true << QString();
    QTest::newRow("forced") << Installed { "x", {}, {}, true } << false
                            << "Cannot uninstall ForcedInstallation component x";
    // The warning joins the names with a bare comma. Neither a nor b is in the tree, as the
    // recorded names alone are enough to refuse.
    QTest::newRow("automatic dependency")
        << Installed { "x", {}, { "a", "b" } } << false
        << "Cannot uninstall component x because it is added as auto dependency to a,b";
    QTest::newRow("virtual") << Installed { "x", {}, {}, false, true } << false
                             << "Cannot uninstall virtual component x";
}

void tst_UninstallerCalculator::uninstallable()
{
    QFETCH(Installed, package);
    QFETCH(bool, result);
    QFETCH(QString, warning);
    InstalledTree tree({});
    Component *component = tree.add(package);
    // add() makes every unforced package checkable, a virtual one too, so this is turned off by
    // hand.
    if (package.isVirtual)
        component->setCheckable(false);
    tree.resetModel();

    // A row without a warning expects none, so nothing is registered for it.
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    QCOMPARE(tree.core.checkComponentUninstallable("x"), result);
}

void tst_UninstallerCalculator::identifierNames()
{
    // A colon takes precedence over a hyphen: "c-2.0" is cut at the hyphen to "c", while the
    // closing colon in "d-e:" keeps the hyphen as part of the name.
    QCOMPARE(PackageManagerCore::identifierNames({ "a", "b:>=1.0", "c-2.0", "d-e:" }),
             QStringList({ "a", "b", "c", "d-e" }));
}

// A rebuilt tree deletes the components that the last calculation listed:
// nothing of that result may be used afterwards, not even by a calculation
// that a script starts.
void tst_UninstallerCalculator::treeRebuildDropsTheResult()
{
    InstalledTree tree({ { "A" }, { "B", { "A" } } });
    // The records have to be on disk, and TargetDir has to name their folder, before the first
    // fetch.
    QVERIFY(tree.hub().save());
    tree.core.setValue("TargetDir", tree.dir.path());
    // Returns its result instead of using QVERIFY, which does a plain return and so does not fit a
    // lambda with a bool result. The boxes are checked again each time because a fetch makes new
    // components.
    const auto fetch = [&tree] {
        if (!tree.core.fetchLocalPackagesTree())
            return false;
        const QList<Component *> all = tree.core.components(PackageManagerCore::All);
        for (Component *component : all)
            component->setCheckState(Qt::Checked);
        return true;
    };
    QVERIFY(fetch());
    tree.deselect("A");
    QVERIFY(tree.core.calculateComponentsToUninstall());
    QCOMPARE(componentNames(tree.core.componentsToUninstallInOrder()), QStringList({ "B", "A" }));

    QVERIFY(fetch());
    // Empty straight after the fetch, with no calculation in between: the pointers listed before
    // now lead to deleted components.
    QVERIFY(tree.core.componentsToUninstallInOrder().isEmpty());
    QVERIFY(tree.core.componentsToInstallInOrder().isEmpty());

    // Runs the install calculation alone, which must not bring the earlier removal of B and A
    // back.
    QVERIFY(tree.core.calculateComponentsToInstall());
    QVERIFY(tree.core.componentsToUninstallInOrder().isEmpty());
    const QList<Component *> all = tree.core.components(PackageManagerCore::All);
    // Without this count the loop below would also pass on an empty tree.
    QCOMPARE(all.size(), 2);
    for (Component *component : all)
        QCOMPARE(component->installAction(), ComponentModelHelper::KeepInstalled);
}

QTEST_MAIN(tst_UninstallerCalculator)

#include "tst_uninstallercalculator.moc"
