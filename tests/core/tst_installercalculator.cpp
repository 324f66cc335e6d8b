// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include <components/component.h>
#include <components/componentalias.h>
#include <components/componentmodel.h>
#include <core/installercalculator.h>
#include <core/packagemanagercore.h>
#include <core/packagemanagercore_p.h>
#include <foundation/settings.h>
#include <operations/init.h>

#include <QtTest/QtTest>

#include "../components/componenttree.h"
#include "calculationfixtures.h"

using Ostra::CalculatorBase;
using Ostra::Component;
using Ostra::ComponentAlias;
using Ostra::ComponentModelHelper;
using Ostra::PackageManagerCore;
using Ostra::PackageManagerCorePrivate;

namespace {
// Model reset comes before the check states, so each selection starts from the root components
// present in the core at that moment. Every name must belong to a component already made, because
// the lookup result is dereferenced directly. An empty list leaves nothing checked by this helper.
void select(PackageManagerCore &core, const QStringList &selected)
{
    core.defaultComponentModel()->reset(core.components(PackageManagerCore::Root));
    for (const QString &name : selected)
        core.componentByName(PackageManagerCore::plainComponentIdentifier(name))->setCheckState(Qt::Checked);
}

// The placeholder takes the component that has the dependency, not the one being added: when B
// depends on C, the text for C contains "B".
const QString DependencyOfText = "Components added as dependency for \"%1\":";
// The second placeholder takes a whole reason text. The two-argument arg() fills both in one pass,
// so percent signs inside the inserted reason are not substituted again.
const QString RecursionText = "Recursion detected, component \"%1\" already added with reason: \"%2\"";
} // namespace

// Each test builds its own PackageManagerCore on the stack, so tests share no components, aliases
// or results and can run in any order. The usual sequence is to make components, select some,
// calculate, and then compare order, reasons and error text. Components must exist before they are
// selected, and results are read only after the calculation, except where a test checks the state
// before it.
class tst_InstallerCalculator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void workedExample();
    void emptySelection();
    void reasons();
    void dependencyCycle();
    void missingDependency_data();
    void missingDependency();
    void installedDependencies_data();
    void installedDependencies();
    void automaticDependants();
    void automaticDependantVersions_data();
    void automaticDependantVersions();
    void installedAutomaticDependantInUpdater();
    void reportEscapesRepositoryTexts();
    void aliases();
    void aliasRecursion();
    void aliasCycle();
    void droppedWithTheComponents();
};

void tst_InstallerCalculator::initTestCase()
{
    // Qt Test runs this slot before the other tests. QTest::ignoreMessage is matched inside Qt
    // Test's own message handler, so the expected warnings in the tests below depend on which
    // handler is installed here.
    qInstallMessageHandler(Ostra::initFramework());
}

// A depends on B, B on C; E depends automatically on A and D. Selecting A
// and D installs D (no dependencies) first, then C, B and A, then E.
void tst_InstallerCalculator::workedExample()
{
    PackageManagerCore core;
    core.setInstaller();
    makeComponent(core, "A", nullptr, { { "Dependencies", "B" } });
    makeComponent(core, "B", nullptr, { { "Dependencies", "C" } });
    makeComponent(core, "C");
    makeComponent(core, "D");
    makeComponent(core, "E", nullptr, { { "AutoDependOn", "A, D" } });
    select(core, { "A", "D" });

    // Both spies have to exist before the calculation, since QSignalSpy records only what is
    // emitted after its construction. One calculation is expected to emit each signal exactly
    // once.
    QSignalSpy about(&core, &PackageManagerCore::aboutCalculateComponentsToInstall);
    QSignalSpy finished(&core, &PackageManagerCore::finishedCalculateComponentsToInstall);
    QVERIFY(core.calculateComponentsToInstall());
    QCOMPARE(about.size(), 1);
    QCOMPARE(finished.size(), 1);

    const QList<Component *> ordered = core.componentsToInstallInOrder();
    QCOMPARE(componentNames(ordered), QStringList({ "D", "C", "B", "A", "E" }));
    QCOMPARE(core.componentSetToInstall(), QSet<QString>({ "A", "B", "C", "D", "E" }));
    QVERIFY(core.installCalculationError().isEmpty());

    // This list runs parallel to the install order D, C, B, A, E: the text at index i belongs to
    // ordered.at(i). Changing the expected order above means reordering these entries too.
    const QStringList reasons = { "Selected components without dependencies:", DependencyOfText.arg("B"),
                                  DependencyOfText.arg("A"), "Components that have resolved dependencies:",
                                  "Components added as automatic dependencies:" };
    // The name comparison above leaves the test on a mismatch, so ordered has five entries here
    // and reasons.at(i) stays in range.
    for (int i = 0; i < ordered.size(); ++i) {
        QCOMPARE(core.installReasonText(ordered.at(i)), reasons.at(i));
        QCOMPARE(ordered.at(i)->installAction(), ComponentModelHelper::Install);
    }

    // The report follows the install order and uses the same texts as headings, with their quotes
    // escaped. All five reasons differ, so every heading gets a list with a single item.
    QCOMPARE(core.dependencyResolutionHtml(),
             "<h3>Selected components without dependencies:</h3><ul><li> D </li></ul>"
             "<h3>Components added as dependency for &quot;B&quot;:</h3><ul><li> C </li></ul>"
             "<h3>Components added as dependency for &quot;A&quot;:</h3><ul><li> B </li></ul>"
             "<h3>Components that have resolved dependencies:</h3><ul><li> A </li></ul>"
             "<h3>Components added as automatic dependencies:</h3><ul><li> E </li></ul>");
}

// Having nothing to do counts as success: the calculation returns true, sets no error, leaves A at
// KeepUninstalled and gives an empty report without any heading.
void tst_InstallerCalculator::emptySelection()
{
    PackageManagerCore core;
    core.setInstaller();
    Component *a = makeComponent(core, "A");
    select(core, {});

    // A query before any calculation answers from an empty calculator.
    QVERIFY(core.componentsToInstallInOrder().isEmpty());
    QVERIFY(core.calculateComponentsToInstall());
    QVERIFY(core.componentsToInstallInOrder().isEmpty());
    QVERIFY(core.installCalculationError().isEmpty());
    QCOMPARE(a->installAction(), ComponentModelHelper::KeepUninstalled);
    QCOMPARE(core.dependencyResolutionHtml(), QString());
}

// The first reason recorded wins; runs of equal headings share one list.
void tst_InstallerCalculator::reasons()
{
    PackageManagerCore core;
    core.setInstaller();
    // X and Y both need Shared. X is resolved first and brings Shared in, so Shared keeps X as its
    // reference and is not listed again for Y.
    makeComponent(core, "X", nullptr, { { "Dependencies", "Shared" } });
    makeComponent(core, "Y", nullptr, { { "Dependencies", "Shared" } });
    makeComponent(core, "Shared");
    makeComponent(core, "P");
    makeComponent(core, "Q");
    select(core, { "X", "Y", "P", "Q" });

    QVERIFY(core.calculateComponentsToInstall());
    // P and Q were selected last but come first because they have no dependencies. Shared has to
    // precede X, which needs it.
    QCOMPARE(componentNames(core.componentsToInstallInOrder()), QStringList({ "P", "Q", "Shared", "X", "Y" }));
    // The calculator is fetched after the calculation, so that it holds the reasons of this run.
    // It gives the reason as a type and a reference name, where installReasonText gives only the
    // finished text.
    Ostra::InstallerCalculator *calculator = PackageManagerCorePrivate::get(&core)->installerCalculator();
    Component *shared = core.componentByName("Shared");
    QCOMPARE(calculator->reasonType(shared), CalculatorBase::DependencyOf);
    QCOMPARE(calculator->reasonReference(shared), "X");
    QCOMPARE(calculator->reasonType(core.componentByName("P")), CalculatorBase::UserChoice);
    QCOMPARE(calculator->reasonType(core.componentByName("Y")), CalculatorBase::DependenciesResolved);

    // P and Q are neighbours with the same reason and share one list, as do X and Y. Shared lies
    // between them with a heading of its own.
    QCOMPARE(core.dependencyResolutionHtml(),
             "<h3>Selected components without dependencies:</h3><ul><li> P </li><li> Q </li></ul>"
             "<h3>Components added as dependency for &quot;X&quot;:</h3><ul><li> Shared </li></ul>"
             "<h3>Components that have resolved dependencies:</h3><ul><li> X </li><li> Y </li></ul>");
}

void tst_InstallerCalculator::dependencyCycle()
{
    PackageManagerCore core;
    core.setInstaller();
    makeComponent(core, "A", nullptr, { { "Dependencies", "B" } });
    makeComponent(core, "B", nullptr, { { "Dependencies", "A" } });
    select(core, { "A" });

    // Going from A to B records A as the reference of B, and going from B back to A records B as
    // the reference of A. The message therefore names A, together with the reason it got on the
    // way back.
    const QString expected = RecursionText.arg("A", DependencyOfText.arg("B"));
    // The expected warning is registered before the call that emits it. Qt Test also fails the
    // test if the message never arrives, so this line checks the logging as well.
    QTest::ignoreMessage(QtWarningMsg, qPrintable(expected));
    QVERIFY(!core.calculateComponentsToInstall());
    QCOMPARE(core.installCalculationError(), expected);
    Ostra::InstallerCalculator *calculator = PackageManagerCorePrivate::get(&core)->installerCalculator();
    QCOMPARE(calculator->reasonReference(core.componentByName("B")), "A");
    QCOMPARE(calculator->reasonReference(core.componentByName("A")), "B");

    // The report shows the failure alone.
    QCOMPARE(core.dependencyResolutionHtml(),
             "<h2><font color=\"red\">Cannot resolve all dependencies.</font></h2><ul><li> "
                 + expected.toHtmlEscaped() + " </li></ul>");
}

// The one column serves both as the setting and as the expected outcome, since the calculation
// should succeed exactly when unstable components are allowed.
void tst_InstallerCalculator::missingDependency_data()
{
    QTest::addColumn<bool>("allowUnstable");
    QTest::newRow("unstable components not allowed") << false;
    QTest::newRow("unstable components allowed") << true;
}

void tst_InstallerCalculator::missingDependency()
{
    QFETCH(bool, allowUnstable);
    PackageManagerCore core;
    core.setInstaller();
    core.installerSettings().setAllowUnstableComponents(allowUnstable);
    // The missing entry stands before B on purpose: B can appear in the result only if the
    // calculation goes on past the entry it could not find.
    Component *a = makeComponent(core, "A", nullptr, { { "Dependencies", "Missing:>=1.0, B" } });
    makeComponent(core, "B");
    // Dependant is never selected. It exists to show that the unstable mark reaches components
    // that depend on A even when they are not being installed.
    makeComponent(core, "Dependant", nullptr, { { "Dependencies", "A" } });
    select(core, { "A" });

    QSignalSpy unstable(&core, &PackageManagerCore::unstableComponentFound);
    const QString message = "Cannot find missing dependency \"Missing:>=1.0\" for \"A\".";
    QTest::ignoreMessage(QtWarningMsg, qPrintable(message));
    QCOMPARE(core.calculateComponentsToInstall(), allowUnstable);
    // The error text is set in both rows, also when the calculation returns true. A text that is
    // not empty therefore does not by itself mean failure; the return value decides that.
    QCOMPARE(core.installCalculationError(), message);
    QCOMPARE(a->isUnstable(), allowUnstable);
    if (allowUnstable) {
        // The calculation goes on with the next entry; the component and
        // what depends on it are marked unstable.
        QCOMPARE(componentNames(core.componentsToInstallInOrder()), QStringList({ "B", "A" }));
        QVERIFY(core.componentByName("Dependant")->isUnstable());
        // The signal carries the kind of problem first and then the same message that was logged.
        QCOMPARE(unstable.first().at(0).toString(), "MissingDependency");
        QCOMPARE(unstable.first().at(1).toString(), message);
    } else {
        QVERIFY(unstable.isEmpty());
    }
}

// The entry is the dependency text given to A, and expected is the full install order, so a row
// that lists B also fixes its place before A.
void tst_InstallerCalculator::installedDependencies_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("installed, no requirement: not followed") << "B" << QStringList({ "A" });
    QTest::newRow("installed 1.0, at least 2.0 required") << "B:>=2.0" << QStringList({ "B", "A" });
    // A hyphen can separate the name from the requirement just like a colon, so this entry means
    // component B with the requirement >=2.0.
    QTest::newRow("installed 1.0, hyphen form of the requirement") << "B->=2.0" << QStringList({ "B", "A" });
    // The boundary case: installed version 1.0 satisfies >=1.0, so B is left alone although 2.0 is
    // available.
    QTest::newRow("installed 1.0, at least 1.0 required") << "B:>=1.0" << QStringList({ "A" });
}

void tst_InstallerCalculator::installedDependencies()
{
    QFETCH(QString, entry);
    QFETCH(QStringList, expected);
    PackageManagerCore core;
    core.setPackageManager();
    makeComponent(core, "A", nullptr, { { "Dependencies", entry } });
    // The two versions differ so that the rows can tell which one is compared. With >=2.0 the
    // available 2.0 would fit but the installed 1.0 does not, and B is scheduled.
    Component *b = makeComponent(core, "B", nullptr, { { "Version", "2.0" }, { "InstalledVersion", "1.0" } });
    b->setInstalled();
    // B is checked as well because an installed component left unchecked is scheduled for removal
    // in this mode, as droppedWithTheComponents shows. Being checked and installed does not
    // schedule it; only the requirement of A can do that.
    select(core, { "A", "B" });

    QVERIFY(core.calculateComponentsToInstall());
    QCOMPARE(componentNames(core.componentsToInstallInOrder()), expected);
    QCOMPARE(b->installAction(),
             expected.contains("B") ? ComponentModelHelper::Install : ComponentModelHelper::KeepInstalled);
}

// An automatic dependant waits for the batch that scheduled what it names
// and is added only when all of it is going to be there.
void tst_InstallerCalculator::automaticDependants()
{
    PackageManagerCore core;
    core.setInstaller();
    makeComponent(core, "A");
    makeComponent(core, "D");
    // D exists but is not selected, so only half of what Both names will be there and Both stays
    // out.
    makeComponent(core, "Both", nullptr, { { "AutoDependOn", "A, D" } });
    makeComponent(core, "OnlyA", nullptr, { { "AutoDependOn", "A" } });
    // Second names a component that is itself added automatically, so it can be found only in a
    // further round, after OnlyA has been scheduled.
    makeComponent(core, "Second", nullptr, { { "AutoDependOn", "OnlyA" } });
    // This one names A too, but it is installed already and is not added again. In the updater the
    // outcome differs, see installedAutomaticDependantInUpdater.
    Component *installed = makeComponent(core, "InstalledAuto", nullptr, { { "AutoDependOn", "A" } });
    installed->setInstalled();
    select(core, { "A" });

    QVERIFY(core.calculateComponentsToInstall());
    QCOMPARE(componentNames(core.componentsToInstallInOrder()), QStringList({ "A", "OnlyA", "Second" }));
    QCOMPARE(core.installReasonText(core.componentByName("Second")),
             "Components added as automatic dependencies:");
}

void tst_InstallerCalculator::automaticDependantVersions_data()
{
    QTest::addColumn<QString>("entries");
    QTest::addColumn<bool>("added");
    QTest::newRow("requirement met") << "A:>=2.0" << true;
    QTest::newRow("exact version after a hyphen") << "A-2.0" << true;
    // A has version 2.0, so the strict comparison fails where >=2.0 in the first row succeeds.
    QTest::newRow("requirement not met") << "A:>2.0" << false;
    // The requirement on A is met, but D has version 1.0, which is not below 1.0. One failing
    // entry is enough to keep the dependant out.
    QTest::newRow("one of two not met") << "A:>=2.0, D:<1.0" << false;
    QTest::newRow("both met") << "A:=2.0, D:<2.0" << true;
}

void tst_InstallerCalculator::automaticDependantVersions()
{
    QFETCH(QString, entries);
    QFETCH(bool, added);
    PackageManagerCore core;
    core.setInstaller();
    makeComponent(core, "A", nullptr, { { "Version", "2.0" } });
    makeComponent(core, "D", nullptr, { { "Version", "1.0" } });
    makeComponent(core, "Auto", nullptr, { { "AutoDependOn", entries } });
    // A and D are selected in every row, so their presence never decides the outcome, only the
    // version requirements do.
    select(core, { "A", "D" });

    QVERIFY(core.calculateComponentsToInstall());
    QCOMPARE(componentNames(core.componentsToInstallInOrder()).contains("Auto"), added);
}

void tst_InstallerCalculator::installedAutomaticDependantInUpdater()
{
    PackageManagerCore core;
    core.setUpdater();
    // These components are built by hand because they go into the updater's own list further down,
    // which the updater model is then filled from.
    auto *a = new Component(&core);
    a->setValue("Name", "A");
    auto *automatic = new Component(&core);
    automatic->setValue("Name", "Auto");
    automatic->setValue("AutoDependOn", "A");
    for (Component *component : { a, automatic }) {
        component->setInstalled();
        component->setUpdateAvailable(true);
        PackageManagerCorePrivate::get(&core)->m_updaterComponents.append(component);
    }
    core.updaterComponentModel()->reset(core.components(PackageManagerCore::Root));
    // Only A is checked. Auto is expected to follow because it names A, even though it is
    // installed already.
    a->setCheckState(Qt::Checked);

    QVERIFY(core.calculateComponentsToInstall());
    QCOMPARE(componentNames(core.componentsToInstallInOrder()), QStringList({ "A", "Auto" }));
}

void tst_InstallerCalculator::reportEscapesRepositoryTexts()
{
    PackageManagerCore core;
    core.setInstaller();
    // The name holds markup and the dependency an ampersand, so one calculation covers escaping
    // both in list items and in a heading, where the name of the dependent component is inserted.
    makeComponent(core, "<b>bold</b>", nullptr, { { "Dependencies", "dep&co" } });
    makeComponent(core, "dep&co");
    select(core, { "<b>bold</b>" });

    QVERIFY(core.calculateComponentsToInstall());
    const QString html = core.dependencyResolutionHtml();
    QVERIFY2(html.contains("<li> &lt;b&gt;bold&lt;/b&gt; </li>"), qPrintable(html));
    QVERIFY2(html.contains("<h3>Components added as dependency for &quot;&lt;b&gt;bold&lt;/b&gt;&quot;:</h3>"),
             qPrintable(html));
    QVERIFY2(html.contains("<li> dep&amp;co </li>"), qPrintable(html));
    QVERIFY(!html.contains("<b>"));

    // With unstable components disallowed, the missing dependency ends the calculation with an
    // error, which leads to the other form of the report, the one showing the failure.
    core.installerSettings().setAllowUnstableComponents(false);
    makeComponent(core, "evil", nullptr, { { "Dependencies", "<img src=x>" } });
    select(core, { "evil" });
    // The logged warning keeps the raw text; escaping is applied only when the HTML report is
    // built.
    QTest::ignoreMessage(QtWarningMsg, "Cannot find missing dependency \"<img src=x>\" for \"evil\".");
    QVERIFY(!core.calculateComponentsToInstall());
    QVERIFY2(core.dependencyResolutionHtml().contains("&lt;img src=x&gt;"), qPrintable(core.dependencyResolutionHtml()));
    QVERIFY(!core.dependencyResolutionHtml().contains("<img"));
}

void tst_InstallerCalculator::aliases()
{
    PackageManagerCore core;
    core.setInstaller();
    makeComponent(core, "A", nullptr, { { "Dependencies", "B" } });
    makeComponent(core, "B");
    makeComponent(core, "C");
    makeComponent(core, "Checked");
    ComponentAlias *inner = makeAlias(core, "inner", { { "RequiredComponents", "A" } });
    // Selecting outer has to reach A through inner, and then B through the dependency of A. That
    // gives B and A first, followed by outer's own components C and Checked.
    ComponentAlias *outer = makeAlias(core, "outer", { { "RequiredComponents", "C, Checked" },
                                                       { "RequiredAliases", "inner" } });
    // This alias also requires B but is not selected, so it must not influence the reason recorded
    // for B.
    makeAlias(core, "unselected", { { "RequiredComponents", "B" } });
    select(core, { "Checked" });
    outer->setSelected(true);
    QVERIFY(outer->isSelected());

    QVERIFY(core.calculateComponentsToInstall());
    // The nested alias first; the checked component brought in by the alias
    // is not calculated again as part of the selection.
    QCOMPARE(componentNames(core.componentsToInstallInOrder()), QStringList({ "B", "A", "C", "Checked" }));
    // The reason names the alias that lists the component directly, so A refers to inner although
    // the user selected outer.
    QCOMPARE(core.installReasonText(core.componentByName("A")), "Components selected by alias \"inner\":");
    QCOMPARE(core.installReasonText(core.componentByName("C")), "Components selected by alias \"outer\":");
    QCOMPARE(core.installReasonText(core.componentByName("B")), DependencyOfText.arg("A"));
    // The alias checked its components in the model.
    QCOMPARE(core.componentByName("C")->checkState(), Qt::Checked);
    QCOMPARE(core.componentByName("A")->checkState(), Qt::Checked);
    // Inner was only pulled in by outer. Its component gets checked, but its own selected state
    // stays false.
    QVERIFY(!inner->isSelected());
}

void tst_InstallerCalculator::aliasRecursion()
{
    PackageManagerCore core;
    core.setInstaller();
    makeComponent(core, "A");
    ComponentAlias *alias = makeAlias(core, "bundle", { { "RequiredComponents", "A" } });
    select(core, {});

    // The calculator is created directly, without going through the core, so that the same
    // instance can be given an alias twice.
    Ostra::InstallerCalculator calculator(&core, {});
    QVERIFY(calculator.selectAliases({ alias }));
    QCOMPARE(componentNames(calculator.orderedComponents()), QStringList({ "A" }));
    const QString message = "Recursion detected, component alias \"bundle\" already added.";
    QTest::ignoreMessage(QtWarningMsg, qPrintable(message));
    // The calculator remembers handled aliases between calls, so repeating one counts as recursion
    // even without a cycle. A fresh run needs a new calculator.
    QVERIFY(!calculator.selectAliases({ alias }));
    QCOMPARE(calculator.errorText(), message);
}

// Aliases naming each other fail the selection instead of recursing without end.
void tst_InstallerCalculator::aliasCycle()
{
    PackageManagerCore core;
    core.setInstaller();
    makeComponent(core, "A");
    makeComponent(core, "B");
    // The name second is used before that alias exists, so the reference can be resolved only
    // later, when the selection is calculated.
    ComponentAlias *first = makeAlias(core, "first", { { "RequiredComponents", "A" }, { "RequiredAliases", "second" } });
    makeAlias(core, "second", { { "RequiredComponents", "B" }, { "RequiredAliases", "first" } });
    select(core, {});
    first->setSelected(true);

    // The path goes from first to second and back to first, so the alias reported is the one
    // reached twice, here also the one selected.
    QTest::ignoreMessage(QtWarningMsg, "Recursion detected, component alias \"first\" already added.");
    QVERIFY(!core.calculateComponentsToInstall());
    QCOMPARE(core.installCalculationError(), "Recursion detected, component alias \"first\" already added.");
}

// Clearing the component trees drops the results that point into them,
// and the aliases with them.
void tst_InstallerCalculator::droppedWithTheComponents()
{
    PackageManagerCore core;
    // This mode makes one selection fill both results: A is checked and new, so it gets installed,
    // while B is installed and unchecked, so it gets removed.
    core.setPackageManager();
    makeComponent(core, "A");
    Component *installed = makeComponent(core, "B");
    installed->setInstalled();
    makeAlias(core, "bundle", { { "RequiredComponents", "A" } });
    select(core, { "A" });
    // Unlike calculateComponentsToInstall, which the other tests call, this call is followed by
    // checks on the uninstall order as well, so both lists are known to be filled before they are
    // cleared.
    QVERIFY(core.recalculateAllComponents());
    QCOMPARE(componentNames(core.componentsToInstallInOrder()), QStringList({ "A" }));
    QCOMPARE(componentNames(core.componentsToUninstallInOrder()), QStringList({ "B" }));

    PackageManagerCorePrivate::get(&core)->clearComponentLists();
    QVERIFY(core.componentsToInstallInOrder().isEmpty());
    QVERIFY(core.componentsToUninstallInOrder().isEmpty());
    QVERIFY(!core.componentAliasByName("bundle"));
}

QTEST_MAIN(tst_InstallerCalculator)

#include "tst_installercalculator.moc"
