// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include <components/component.h>
#include <core/packagemanagercore.h>
#include <core/packagemanagercore_p.h>
#include <repositories/localpackagehub.h>
#include <repositories/update.h>
#include <foundation/messageboxhandler.h>
#include <operations/init.h>
#include <operations/updateoperation.h>

#include <QtTest/QtTest>

#include "componenttree.h"

// Tests of Component through its public interface. Each test builds its own PackageManagerCore, so
// values and indexes do not carry over. The static switches of PackageManagerCore do outlive a
// core, so a test that turns one on also turns it off again. The core's mode (installer, updater,
// package manager) changes many answers, which is why the mode calls stand where they do inside
// the tests.
class tst_Component : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void values();
    void operationsGetComponentAndSubstitution();
    void elevatedOperation();
    void unknownOperation();
    void phaseMask();
    void automaticOperations();
    void credentialsKeepTheirText();
    void valueSideEffects();
    void forcedInstallationAndCheckable();
    void loadFromRepositoryPackage();
    void loadFromLocalPackage();
    void childrenOrder();
    void moveChildAndDestroy();
    void virtualStateMovesChild();
    void dependencies();
    void isDefault();
    void autoDependOn();
    void states();
    void sizes();
    void markUnstable();
    void tooltip();
    void tooltipLinks_data();
    void tooltipLinks();
    void scriptInterface();
    void debugDump();
};

void tst_Component::initTestCase()
{
    // QtTest calls this slot once before the others, so what initFramework() sets up is there for
    // the whole run. Its return value is the handler that then receives Qt's messages.
    qInstallMessageHandler(Ostra::initFramework());
}

// Stored text is read back with its placeholders filled from the core's values: "Demo @Version@"
// gives "Demo 2.0" because the core holds Version 2.0.
void tst_Component::values()
{
    Ostra::PackageManagerCore core;
    core.setValue("Version", "2.0");
    Ostra::Component component(&core);
    // The spy has to exist before the first setValue(), or the count below would miss signals.
    QSignalSpy changed(&component, &Ostra::Component::valueChanged);
    component.setValue("Name", "org.demo");
    component.setValue("DisplayName", "Demo @Version@");
    component.setValue("DisplayName", "Demo @Version@");
    component.setValue("Absent", "");
    QCOMPARE(component.name(), QString("org.demo"));
    QCOMPARE(component.displayName(), QString("Demo 2.0"));
    // Four calls give two signals: Name and the first DisplayName. Setting the same text again
    // emits nothing, and neither does an empty value for a key that is not there.
    QCOMPARE(changed.count(), 2);
    QCOMPARE(component.value("Absent", "default"), QString("default"));
    QVERIFY(component.removeValue("DisplayName"));
    QCOMPARE(component.displayName(), QString());
    component.setLocalMetadataPath("/tmp/meta");
    QCOMPARE(component.localMetadataPath(), QString("/tmp/meta"));
}

// An operation added to a component comes back with "@TargetDir@/bin" turned into "/opt/demo/bin"
// and with the component's name stored in it as the value "component".
void tst_Component::operationsGetComponentAndSubstitution()
{
    Ostra::PackageManagerCore core;
    core.setValue("TargetDir", "/opt/demo");
    Ostra::Component component(&core);
    component.setValue("Name", "org.demo");
    QVERIFY(component.addOperation("Mkdir", { "@TargetDir@/bin" }));
    const Ostra::OperationList ops = component.operations(NyUpdater::UpdateOperation::PhaseInstall);
    QVERIFY(!ops.isEmpty());
    QCOMPARE(ops.first()->name(), QString("Mkdir"));
    QCOMPARE(ops.first()->arguments(), QStringList("/opt/demo/bin"));
    QCOMPARE(ops.first()->value("component").toString(), QString("org.demo"));
    // An ordinary operation has no "admin" value at all, rather than a false one, so hasValue() is
    // enough to tell it from an elevated one.
    QVERIFY(!ops.first()->hasValue("admin"));
}

// The elevated variant takes the same arguments as addOperation() and differs in the "admin" value
// it leaves on the operation.
void tst_Component::elevatedOperation()
{
    Ostra::PackageManagerCore core;
    Ostra::Component component(&core);
    QVERIFY(component.addElevatedOperation("Mkdir", { "/x" }));
    QCOMPARE(component.operations().first()->value("admin").toBool(), true);
}

// addOperation() returns false for an unregistered name whatever the answer is. The answer decides
// about the component as a whole: Ignore keeps operationsCreatedOk() true, Abort makes it false.
void tst_Component::unknownOperation()
{
    Ostra::PackageManagerCore core;
    Ostra::Component component(&core);
    // The answer is stored under the message's identifier beforehand, so no dialog waits for a
    // user. The Ignore case runs first, while the component has no failed creation yet.
    Ostra::MessageBoxHandler::instance()->setAnswerForIdentifier("OperationDoesNotExistError", QMessageBox::Ignore);
    QVERIFY(!component.addOperation("NoSuchOperation", { "x" }));
    QVERIFY(component.operationsCreatedOk());
    Ostra::MessageBoxHandler::instance()->setAnswerForIdentifier("OperationDoesNotExistError", QMessageBox::Abort);
    QVERIFY(!component.addOperation("NoSuchOperation", { "x" }));
    QVERIFY(!component.operationsCreatedOk());
}

// Operations are sorted into phases by their kind and not by the order of adding: Extract is
// returned for the unpack phase and Copy for the install phase, though both were added to one
// component.
void tst_Component::phaseMask()
{
    Ostra::PackageManagerCore core;
    Ostra::Component component(&core);
    QVERIFY(component.addOperation("Extract", { "/a.7z", "/t" }));
    QVERIFY(component.addOperation("Copy", { "/a", "/b" }));
    const Ostra::OperationList unpack = component.operations(NyUpdater::UpdateOperation::PhaseUnpack);
    // A size of 1 also shows that the automatic MinimumProgress is not part of the unpack phase.
    QCOMPARE(unpack.size(), 1);
    QCOMPARE(unpack.first()->name(), QString("Extract"));
    const Ostra::OperationList install = component.operations(NyUpdater::UpdateOperation::PhaseInstall);
    QStringList names;
    for (auto *op : install)
        names << op->name();
    // Then the automatic "MinimumProgress", when that operation is registered.
    QCOMPARE(names.first(), QString("Copy"));
    QVERIFY(!names.contains("Extract"));
    QCOMPARE(install.first()->name(), QString("Copy"));
    // The whole list is compared, so the automatic operation has to follow the one added by hand.
    QCOMPARE(names, QStringList({ "Copy", "MinimumProgress" }));
}

// Asking for the operations is what creates the automatic ones: nothing is added by hand here, yet
// the list holds a MinimumProgress and, because licenses are set, a License operation.
void tst_Component::automaticOperations()
{
    Ostra::PackageManagerCore core;
    Ostra::Component component(&core);
    component.setValue("Name", "org.demo");
    component.setLicenses({ { "GPL", QVariantMap { { "file", "gpl.txt" }, { "content", "GPL text" } } },
                            { "MIT", QVariantMap { { "file", "mit.txt" }, { "content", "MIT text" } } } });
    const Ostra::OperationList ops = component.operations();
    QCOMPARE(ops.size(), 2);
    QCOMPARE(ops.at(0)->name(), QString("MinimumProgress"));
    QCOMPARE(ops.at(0)->value("component").toString(), QString("org.demo"));
    QCOMPARE(ops.at(1)->name(), QString("License"));
    QCOMPARE(ops.at(1)->value("component").toString(), QString("org.demo"));
    // The operation's map is keyed by file name and not by license name: the entry "GPL" with file
    // "gpl.txt" and content "GPL text" becomes "gpl.txt" with "GPL text".
    QCOMPARE(ops.at(1)->value("licenses").toMap(),
             QVariantMap({ { "gpl.txt", "GPL text" }, { "mit.txt", "MIT text" } }));
    // They are added once only; a component without them gets none.
    QCOMPARE(component.operations().size(), 2);
    Ostra::Component manual(&core);
    // The flag has to be off before operations() is first called. The same licenses as above then
    // produce no operation.
    manual.setAutoCreateOperations(false);
    manual.setLicenses(component.licenses());
    QVERIFY(manual.operations().isEmpty());
}

// The keys "username" and "password" are left out of placeholder replacement, so an @ in a
// credential cannot change it. With secret set to "LEAK", "p@secret@ss@" stays as typed, while
// "x@secret@" under another key reads "xLEAK".
void tst_Component::credentialsKeepTheirText()
{
    Ostra::PackageManagerCore core;
    core.setValue("secret", "LEAK");
    Ostra::Component component(&core);
    component.setValue("username", "user@secret@");
    component.setValue("password", "p@secret@ss@");
    component.setValue("other", "x@secret@");
    QCOMPARE(component.value("username"), QString("user@secret@"));
    QCOMPARE(component.value("password"), QString("p@secret@ss@"));
    QCOMPARE(component.value("other"), QString("xLEAK"));
}

// Some keys do more than store their text. The checks cover what is dropped, what is rewritten on
// the way in and which of several keys wins when read.
void tst_Component::valueSideEffects()
{
    Ostra::PackageManagerCore core;
    Ostra::Component component(&core);
    QSignalSpy changed(&component, &Ostra::Component::valueChanged);
    component.setValue("Absent", "");
    QVERIFY(!component.values().contains("Absent"));
    QCOMPARE(changed.count(), 0);

    component.setValue("Default", "true");
    QCOMPARE(component.value("Default"), QString("true"));
    // isDefault() ignores case, so "TRUE" counts like "true".
    component.setValue("Default", "TRUE");
    QVERIFY(component.isDefault());

    // The switch acts when the value is set, not when it is read: it is off again before the
    // checks, and the component still holds "false" although "true" was passed.
    Ostra::PackageManagerCore::setNoDefaultInstallation(true);
    Ostra::Component noDefault(&core);
    noDefault.setValue("Default", "true");
    Ostra::PackageManagerCore::setNoDefaultInstallation(false);
    QCOMPARE(noDefault.values().value("Default"), QString("false"));
    QCOMPARE(noDefault.value("Default"), QString("false"));

    component.setValue("ExpandedByDefault", "True");
    QVERIFY(component.isExpanded());
    // The tree name comes from the first of TreeName, AutoTreeName and Name that is set, and is
    // empty without them. The steps go from the weakest key to the strongest, since a stronger one
    // set earlier would hide the others.
    QCOMPARE(component.treeName(), QString());
    component.setValue("Name", "org.n");
    QCOMPARE(component.treeName(), QString("org.n"));
    component.setValue("AutoTreeName", "auto.n");
    QCOMPARE(component.treeName(), QString("auto.n"));
    component.setValue("TreeName", "tree.n");
    QCOMPARE(component.treeName(), QString("tree.n"));
}

// Shows how ForcedInstallation and Checkable act on the check box. The blocks share one core but
// each has its own component, because setting a value changes the check state and the stored
// values of that component.
void tst_Component::forcedInstallationAndCheckable()
{
    Ostra::PackageManagerCore core;
    {
        Ostra::Component component(&core);
        // Only the lower-case "true" locks and checks the item at this point. "TRUE" leaves it
        // checkable and unchecked, while isForcedInstallation() accepts both spellings.
        component.setValue("ForcedInstallation", "TRUE");
        QVERIFY(component.isCheckable());
        QCOMPARE(component.checkState(), Qt::Unchecked);
        QVERIFY(component.isForcedInstallation());
    }
    {
        Ostra::Component component(&core);
        component.setValue("ForcedInstallation", "true");
        QVERIFY(!component.isCheckable());
        QCOMPARE(component.checkState(), Qt::Checked);
        // Setting the forced value also writes Checkable, so the lock can be seen in the stored
        // values.
        QCOMPARE(component.values().value("Checkable"), QString("false"));
    }
    {
        // As with the default switch, only the moment of setting counts, so it can be turned off
        // before the check.
        Ostra::PackageManagerCore::setNoForceInstallation(true);
        Ostra::Component component(&core);
        component.setValue("ForcedInstallation", "true");
        Ostra::PackageManagerCore::setNoForceInstallation(false);
        QVERIFY(component.isCheckable());
    }
    {
        Ostra::Component component(&core);
        component.setValue("Checkable", "false");
        QVERIFY(!component.isCheckable());
        component.setValue("Checkable", "true");
        QVERIFY(component.isCheckable());
    }
    // The mode is changed on the shared core, so this has to come after the blocks that expect
    // items to be locked.
    core.setUpdater();
    {
        // The updater keeps every item checkable, forced or not.
        Ostra::Component component(&core);
        component.setValue("Checkable", "false");
        QVERIFY(component.isCheckable());
        component.setValue("ForcedInstallation", "true");
        QVERIFY(component.isCheckable());
        QCOMPARE(component.checkState(), Qt::Unchecked);
    }
}

// Loads a component from a repository record. The record mixes plain text, a pair, a hash and a
// list, and each form has to arrive in its own place in the component.
void tst_Component::loadFromRepositoryPackage()
{
    QTemporaryDir dir;
    Ostra::PackageManagerCore core;
    core.setValue("Base", "/opt/base");
    NyUpdater::UpdateSourceEntry source;
    // A local folder as source makes that folder the component's metadata path, which is checked
    // further down.
    source.url = QUrl::fromLocalFile(dir.path());
    QHash<QString, QVariant> data {
        { "Name", "org.repo" }, { "DisplayName", "Repo @Base@" }, { "Version", "1.2" },
        { "Dependencies", "org.a, org.b,org.c" }, { "AutoDependOn", "org.x" },
        { "ForcedInstallation", "TRUE" }, { "Default", "script" }, { "SortingPriority", "7" },
        { "TreeName", QVariant::fromValue(qMakePair(QString("tree.repo"), true)) },
        { "Script", QHash<QString, QVariant> { { "installScript", "install.qs" } } },
        { "Operations", QVariant::fromValue(QList<QPair<QString, QStringList>> {
                            { "Mkdir", { "@TargetDir@/x" } } }) },
        { "Unrelated", "not copied" },
    };
    Ostra::Component component(&core);
    component.loadDataFromRepositoryPackage(NyUpdater::Update(source, data));
    QCOMPARE(component.name(), QString("org.repo"));
    QCOMPARE(component.displayName(), QString("Repo /opt/base"));
    // The list is split at commas and trimmed, so "org.a, org.b,org.c" gives three names with or
    // without the space.
    QCOMPARE(component.dependencies(), QStringList({ "org.a", "org.b", "org.c" }));
    QCOMPARE(component.autoDependencies(), QStringList("org.x"));
    // The record's value is lower-cased first, so it counts as forced.
    QCOMPARE(component.values().value("ForcedInstallation"), QString("true"));
    QVERIFY(component.isForcedInstallation());
    // TreeName is a pair here: the text becomes the tree name and the flag says whether the
    // children move along.
    QCOMPARE(component.treeName(), QString("tree.repo"));
    QVERIFY(component.treeNameMoveChildren());
    QCOMPARE(component.localMetadataPath(), dir.path());
    QVERIFY(!component.values().contains("Unrelated"));
    // A key the record lacks is not stored as an empty value either.
    QVERIFY(!component.values().contains("Description"));
    QCOMPARE(component.metadataOperations.size(), 1);
    QCOMPARE(component.metadataOperations.first().first, QString("Mkdir"));
    // Operations from the metadata are kept with their placeholders as written. Here
    // "@TargetDir@/x" is still unreplaced after loading.
    QCOMPARE(component.metadataOperations.first().second.toStringList(), QStringList("@TargetDir@/x"));
    // The index runs the other way round from the component's own value: it leads from the name
    // depended on, org.x, to the components that wait for it.
    QCOMPARE(core.autoDependOnIndex().value("org.x"), QStringList("org.repo"));

    // The embedded metadata lies in the resources.
    NyUpdater::UpdateSourceEntry embedded;
    embedded.url = QUrl("resource://metadata/");
    Ostra::Component fromResources(&core);
    fromResources.loadDataFromRepositoryPackage(NyUpdater::Update(embedded, { { "Name", "org.embedded" } }));
    // cleanPath() drops a trailing or doubled slash, so the comparison does not hang on how the
    // path was joined.
    QCOMPARE(QDir::cleanPath(fromResources.localMetadataPath()), QString(":/metadata"));
}

// Loads a component from the record of an installed package. This marks it installed, turns the
// typed fields into text values and enters its dependencies in the core's index.
void tst_Component::loadFromLocalPackage()
{
    Ostra::PackageManagerCore core;
    NyUpdater::LocalPackage package;
    package.name = "org.local";
    package.title = "Local";
    package.version = "3.0";
    package.size = 2048;
    package.dependencies = { "org.a", "org.b" };
    package.installDate = QDate(2026, 1, 2);
    package.treeName = { "tree.local", true };
    package.checkable = true;
    Ostra::Component component(&core);
    component.loadDataFromLocalPackage(package);
    QVERIFY(component.isInstalled());
    QVERIFY(component.isInstalled("3.0"));
    // The version is compared as text, not by number: "3.0" matches and "3.0.0" does not.
    QVERIFY(!component.isInstalled("3.0.0"));
    QCOMPARE(component.displayName(), QString("Local"));
    QCOMPARE(component.value("UncompressedSize"), QString("2048"));
    // The list is joined with a comma and a space, and is also kept as the local dependencies.
    QCOMPARE(component.value("Dependencies"), QString("org.a, org.b"));
    QCOMPARE(component.localDependencies(), QStringList({ "org.a", "org.b" }));
    QCOMPARE(component.value("InstallDate"), QDate(2026, 1, 2).toString(Qt::TextDate));
    QCOMPARE(component.value("Virtual"), QString("false"));
    QCOMPARE(component.treeName(), QString("tree.local"));
    QVERIFY(component.treeNameMoveChildren());
    // The index leads from a dependency to the installed packages that need it, here from org.b to
    // org.local.
    QCOMPARE(core.localDependencyIndex().value("org.b"), QStringList("org.local"));

    // Without dependencies nothing is stored for them.
    Ostra::Component bare(&core);
    NyUpdater::LocalPackage none;
    none.name = "org.bare";
    bare.loadDataFromLocalPackage(none);
    // These checks use values() because value() could not tell a missing key from an empty text.
    QVERIFY(!bare.values().contains("Dependencies"));
    QVERIFY(!bare.values().contains("LocalDependencies"));
    QVERIFY(!bare.values().contains("LastUpdateDate"));
}

// The children are added out of order on purpose. A higher SortingPriority comes first (10, then
// 5), then those without one by display name with capitals ahead ("Alpha", "alpha", "none"), and
// virtual ones come last.
void tst_Component::childrenOrder()
{
    Ostra::PackageManagerCore core;
    Ostra::Component *root = makeComponent(core, "root");
    makeComponent(core, "none", root);
    makeComponent(core, "five", root, { { "SortingPriority", "5" } });
    makeComponent(core, "virtual", root, { { "Virtual", "true" } });
    makeComponent(core, "ten", root, { { "SortingPriority", "10" } });
    makeComponent(core, "alpha", root, { { "DisplayName", "alpha" } });
    makeComponent(core, "Alpha", root, { { "DisplayName", "Alpha" } });
    QStringList names;
    for (Ostra::Component *child : root->descendantComponents())
        names << child->name();
    QCOMPARE(names, QStringList({ "ten", "five", "Alpha", "alpha", "none", "virtual" }));
    QVERIFY(root->isTristate());
    // Six children exist, but childCount() and childAt() leave out the virtual one until virtual
    // components are made visible. Index 5 is therefore null here and "virtual" below, while
    // descendantComponents() lists it either way.
    QCOMPARE(root->childCount(), 5);
    QVERIFY(!root->childAt(5));
    Ostra::PackageManagerCore::setVirtualComponentsVisible(true);
    QCOMPARE(root->childCount(), 6);
    QCOMPARE(root->childAt(5)->name(), QString("virtual"));
    Ostra::PackageManagerCore::setVirtualComponentsVisible(false);
}

// A component has one parent at a time: appending it elsewhere takes it from the old parent
// together with its own children.
void tst_Component::moveChildAndDestroy()
{
    Ostra::PackageManagerCore core;
    Ostra::Component *first = makeComponent(core, "first");
    Ostra::Component *second = makeComponent(core, "second");
    Ostra::Component *child = makeComponent(core, "child", first);
    QPointer<Ostra::Component> grandChild = makeComponent(core, "grandchild", child);
    second->appendComponent(child);
    // Appending a child again to the parent it already has must not list it twice.
    second->appendComponent(child);
    QVERIFY(first->descendantComponents().isEmpty());
    QCOMPARE(child->parentComponent(), second);
    QCOMPARE(second->descendantComponents(), QList<Ostra::Component *>({ child, grandChild }));
    // Deleting a component deletes its children and takes it out of its parent's list. The
    // QPointer turns null when the grandchild is destroyed, so it can be checked without touching
    // freed memory.
    delete child;
    QVERIFY(grandChild.isNull());
    QVERIFY(second->descendantComponents().isEmpty());

    // This has to come last, since in updater mode appendComponent() throws and the tree above
    // could not be built.
    core.setUpdater();
    try {
        Ostra::Component orphan(&core);
        first->appendComponent(&orphan);
        QFAIL("no exception");
    } catch (const Ostra::Error &error) {
        QCOMPARE(error.message(), QString("Components cannot have children in updater mode."));
    }
}

// Changing Virtual on a child that already has a parent moves it between the visible and the
// virtual children and emits one signal per change. The text is read without regard to case.
void tst_Component::virtualStateMovesChild()
{
    Ostra::PackageManagerCore core;
    Ostra::Component *root = makeComponent(core, "root");
    Ostra::Component *a = makeComponent(core, "a", root);
    makeComponent(core, "b", root);
    QSignalSpy virtualChanged(a, &Ostra::Component::virtualStateChanged);
    a->setValue("Virtual", "TRUE");
    QCOMPARE(virtualChanged.count(), 1);
    QCOMPARE(root->childCount(), 1);
    // The child is hidden from childCount() but still belongs to the root, now behind the visible
    // "b".
    QCOMPARE(root->descendantComponents().last(), a);
    a->setValue("Virtual", "false");
    QCOMPARE(virtualChanged.count(), 2);
    // Made visible again, it is sorted back in by name, so "a" stands before "b" and is not added
    // at the end.
    QCOMPARE(root->childAt(0), a);
}

void tst_Component::dependencies()
{
    Ostra::PackageManagerCore core;
    Ostra::Component component(&core);
    // The first entry is stored without a separator. Later ones follow after a comma and a space,
    // so "A" and "B" give "A, B".
    component.addDependency("B");
    QCOMPARE(component.value("Dependencies"), QString("B"));
    component.setValue("Dependencies", "A");
    component.addDependency("B");
    QCOMPARE(component.value("Dependencies"), QString("A, B"));
    component.addAutoDependOn("X");
    QCOMPARE(component.autoDependencies(), QStringList("X"));
    component.setValue("LocalDependencies", "L");
    // The list in force depends on the state: Dependencies before installation, LocalDependencies
    // once installed, and Dependencies again when an available update is selected, because the new
    // version's needs then count.
    QCOMPARE(component.currentDependencies(), QStringList({ "A", "B" }));
    component.setInstalled();
    QCOMPARE(component.currentDependencies(), QStringList("L"));
    component.setUpdateAvailable(true);
    component.setCheckState(Qt::Checked);
    QCOMPARE(component.currentDependencies(), QStringList({ "A", "B" }));
}

void tst_Component::isDefault()
{
    Ostra::PackageManagerCore core;
    Ostra::Component component(&core);
    component.setValue("Default", "TRUE");
    QVERIFY(component.isDefault());
    // Virtual overrules Default: the stored "TRUE" is still there, yet the component is no longer
    // a default one.
    component.setValue("Virtual", "true");
    QVERIFY(!component.isDefault());
    component.setValue("Virtual", "false");
    // A script decides; without a script function the answer is false.
    component.setValue("Default", "Script");
    QVERIFY(!component.isDefault());
    QCOMPARE(component.value("Default"), QString("false"));
}

void tst_Component::autoDependOn()
{
    Ostra::PackageManagerCore core;
    Ostra::Component *a = makeComponent(core, "A");
    makeComponent(core, "B");
    Ostra::Component *c = makeComponent(core, "C", nullptr, { { "AutoDependOn", "A, B" } });
    // Every name listed has to be in the set. A alone does not satisfy "A, B".
    QVERIFY(!c->isAutoDependOn({ "A" }));
    QVERIFY(c->isAutoDependOn({ "A", "B" }));
    // A component that lists nothing is not pulled in, although an empty list would trivially be
    // contained in the set.
    QVERIFY(!makeComponent(core, "D")->isAutoDependOn({ "A", "B" }));

    // With a mandatory update, both must be installed and one essential.
    core.setFoundEssentialUpdate(true);
    // The set that was enough a moment ago no longer is, until one of the listed components is
    // marked Essential. An essential A does not replace the missing B either.
    QVERIFY(!c->isAutoDependOn({ "A", "B" }));
    a->setValue("Essential", "True");
    QVERIFY(c->isAutoDependOn({ "A", "B" }));
    QVERIFY(!c->isAutoDependOn({ "A" }));
}

// Walks one component through its states. Each check builds on the state left by the steps before
// it, so the order of the calls matters.
void tst_Component::states()
{
    Ostra::PackageManagerCore core;
    core.setPackageManager();
    Ostra::Component component(&core);
    QVERIFY(component.isUninstalled());
    component.setInstalled();
    component.setInstallAction(Ostra::ComponentModelHelper::Install);
    QVERIFY(component.installationRequested());
    component.setCheckState(Qt::Checked);
    // Already installed, so checking it does not select it for installation, even though the
    // install action makes installationRequested() true.
    QVERIFY(!component.isSelectedForInstallation());
    QVERIFY(!component.uninstallationRequested());
    // For an installed component in the package manager, clearing the check mark is the request to
    // uninstall it.
    component.setCheckState(Qt::Unchecked);
    QVERIFY(component.uninstallationRequested());
    QVERIFY(component.componentChangeRequested());
    // A partial check counts as selected, which the update request below relies on.
    component.setCheckState(Qt::PartiallyChecked);
    QVERIFY(component.isSelected());

    component.setUpdateAvailable(true);
    QVERIFY(component.updateRequested());
    component.setValue("ForcedUpdate", "TRUE");
    QVERIFY(component.isForcedUpdate());
    // Becoming unstable withdraws the update, so both the request and the availability turn false
    // although the check state remains.
    component.setUnstable(Ostra::Component::ShaMismatch, "bad sum");
    QVERIFY(!component.updateRequested());
    QVERIFY(!component.isUpdateAvailable());
    // An installed component keeps its state in the package manager.
    QCOMPARE(component.checkState(), Qt::PartiallyChecked);

    // In the updater an unchecked item only means that it is not updated, so no uninstallation is
    // requested.
    core.setUpdater();
    component.setCheckState(Qt::Unchecked);
    QVERIFY(!component.uninstallationRequested());
}

void tst_Component::sizes()
{
    Ostra::PackageManagerCore core;
    Ostra::Component *root = makeComponent(core, "root", nullptr, { { "UncompressedSize", "100" } });
    Ostra::Component *child = makeComponent(core, "child", root, { { "UncompressedSize", "20" } });
    makeComponent(core, "other", root, { { "UncompressedSize", "3" } });
    root->setInstallAction(Ostra::ComponentModelHelper::Install);
    child->setInstallAction(Ostra::ComponentModelHelper::KeepInstalled);
    // Children are sorted by display name, so index 1 is "other", behind "child".
    root->childAt(1)->setInstallAction(Ostra::ComponentModelHelper::Uninstall);
    // Each action counts only the components that have it: 100 from the root for Install, 3 from
    // "other" for Uninstall.
    QCOMPARE(root->uncompressedSizeForAction(Ostra::ComponentModelHelper::Install), quint64(100));
    QCOMPARE(root->uncompressedSizeForAction(Ostra::ComponentModelHelper::Uninstall), quint64(3));
    // The sum takes what will be on disk afterwards: 100 to install plus 20 kept, without the 3
    // being uninstalled. It is also stored as UncompressedSizeSum, which the size column shows.
    QCOMPARE(root->recalculateUncompressedSizeSum(), quint64(120));
    QCOMPARE(root->value("UncompressedSizeSum"), QString("120"));
    QCOMPARE(root->data(Ostra::ComponentModelHelper::UncompressedSize).toString(), QString("120 bytes"));
    // A component being uninstalled shows no size, so the column gets an invalid value and not a
    // zero.
    QVERIFY(!root->childAt(1)->data(Ostra::ComponentModelHelper::UncompressedSize).isValid());

    // A size change shows the current sum, not the new size.
    root->setValue("UncompressedSize", "5000");
    QCOMPARE(root->data(Ostra::ComponentModelHelper::UncompressedSize).toString(), QString("120 bytes"));
}

// Marking a component unstable spreads to its descendants, to the components that depend on it
// directly, and to the descendants of those. It stops there: "userofuser" depends only on "user"
// and stays stable.
void tst_Component::markUnstable()
{
    Ostra::PackageManagerCore core;
    core.setInstaller();
    Ostra::Component *base = makeComponent(core, "base");
    Ostra::Component *baseChild = makeComponent(core, "base.child", base);
    Ostra::Component *user = makeComponent(core, "user", nullptr, { { "Dependencies", "base" } });
    Ostra::Component *userChild = makeComponent(core, "user.child", user);
    Ostra::Component *userOfUser = makeComponent(core, "userofuser", nullptr, { { "Dependencies", "user" } });
    // Checked beforehand, so that the check below shows that marking clears the selection.
    base->setCheckState(Qt::Checked);
    QSignalSpy found(&core, &Ostra::PackageManagerCore::unstableComponentFound);
    base->markUnstable(Ostra::Component::MissingDependency, "missing x");
    QVERIFY(base->isUnstable() && baseChild->isUnstable() && user->isUnstable() && userChild->isUnstable());
    QVERIFY(!userOfUser->isUnstable());
    QCOMPARE(base->checkState(), Qt::Unchecked);
    QCOMPARE(base->value("Default"), QString("false"));
    QCOMPARE(found.count(), 4);
    // The order of the signals is fixed: the component itself, then its dependent with that one's
    // child, then its own child. The error arrives as the enumerator's key, so renaming an
    // enumerator changes this text.
    QCOMPARE(found.at(0), QVariantList({ "MissingDependency", "missing x", "base" }));
    QCOMPARE(found.at(1), QVariantList({ "DepencyToUnstable", "Dependent on unstable component", "user" }));
    QCOMPARE(found.at(2), QVariantList({ "DescendantOfUnstable", "Descendant of unstable component", "user.child" }));
    QCOMPARE(found.at(3), QVariantList({ "DescendantOfUnstable", "Descendant of unstable component", "base.child" }));
    // The tooltip shows the error line although the description did not change.
    QVERIFY(base->data(Qt::ToolTipRole).toString().endsWith(
        "<br>There was an error loading the selected component. This component cannot be installed."));
}

// The tooltip is built from the current values and the core's mode on each check: outside the
// updater the description is wrapped in html and body, and a link mark becomes an anchor that
// shows its own address.
void tst_Component::tooltip()
{
    Ostra::PackageManagerCore core;
    Ostra::Component component(&core);
    component.setValue("Description", "See {external-link}='https://example.invalid/a' now");
    QCOMPARE(component.data(Qt::ToolTipRole).toString(),
             QString("<html><body>See <a href=\"https://example.invalid/a\">https://example.invalid/a</a> now</body></html>"));
    component.setValue("DisplayName", "Shown");
    QCOMPARE(component.data(Qt::DisplayRole).toString(), QString("Shown"));
    QCOMPARE(component.data(Qt::EditRole).toString(), QString("Shown"));
    component.setValue("RemoteDisplayVersion", "2.0");
    component.setValue("DisplayVersion", "1.0");
    component.setValue("ReleaseDate", "2026-01-01");
    // The two versions differ so that a mix-up of the columns would show: UserRole + 2 gives the
    // component's own display version and UserRole + 3 the remote one.
    QCOMPARE(component.data(Qt::UserRole + 2).toString(), QString("1.0"));
    QCOMPARE(component.data(Qt::UserRole + 3).toString(), QString("2.0"));
    QCOMPARE(component.data(Qt::UserRole + 4).toString(), QString("2026-01-01"));

    // The updater leaves out the html and body wrapping and adds the UpdateText after two line
    // breaks.
    core.setUpdater();
    component.setValue("UpdateText", "Fixes");
    QCOMPARE(component.data(Qt::ToolTipRole).toString(),
             QString("See {external-link}='https://example.invalid/a' now<br><br>Update Info: Fixes")
                 .replace("{external-link}='https://example.invalid/a'",
                          "<a href=\"https://example.invalid/a\">https://example.invalid/a</a>"));
}

// An address becomes a link only if it is valid, has a host and uses http or https in any case.
// Otherwise it is shown as plain escaped text, without the mark around it.
void tst_Component::tooltipLinks_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("tooltip");
    QTest::newRow("http") << "{external-link}='http://example.invalid/x?a=1'"
                          << "<a href=\"http://example.invalid/x?a=1\">http://example.invalid/x?a=1</a>";
    QTest::newRow("https, two links") << "{external-link}='https://a.invalid' and {external-link}='HTTPS://b.invalid'"
                                      << "<a href=\"https://a.invalid\">https://a.invalid</a> and "
                                         "<a href=\"HTTPS://b.invalid\">HTTPS://b.invalid</a>";
    QTest::newRow("javascript") << "{external-link}='javascript:alert(1)'" << "javascript:alert(1)";
    QTest::newRow("file") << "{external-link}='file:///etc/passwd'" << "file:///etc/passwd";
    QTest::newRow("no host") << "{external-link}='http:relative'" << "http:relative";
    // A quote makes no valid address: it cannot end the attribute.
    QTest::newRow("quote in address") << "{external-link}='https://a.invalid/\"onmouseover=x'"
                                      << "https://a.invalid/&quot;onmouseover=x";
    // The & is escaped both in the attribute and in the visible text, since both are HTML.
    QTest::newRow("ampersand") << "{external-link}='https://a.invalid/?a=1&b=2'"
                               << "<a href=\"https://a.invalid/?a=1&amp;b=2\">https://a.invalid/?a=1&amp;b=2</a>";
}

void tst_Component::tooltipLinks()
{
    QFETCH(QString, description);
    QFETCH(QString, tooltip);
    Ostra::PackageManagerCore core;
    Ostra::Component component(&core);
    component.setValue("Description", description);
    QCOMPARE(component.data(Qt::ToolTipRole).toString(), "<html><body>" + tooltip + "</body></html>");
}

// Scripts reach a component by name through its meta-object, so a renamed property or method would
// still compile and fail only at run time. The names are therefore checked as text.
void tst_Component::scriptInterface()
{
    Ostra::PackageManagerCore core;
    Ostra::Component component(&core);
    component.setValue("Name", "org.s");
    component.setValue("Default", "true");
    const QMetaObject *meta = component.metaObject();
    QCOMPARE(meta->className(), "Ostra::Component");
    QVERIFY(component.qt_metacast("ComponentModelHelper"));
    for (const char *name : { "name", "displayName", "autoCreateOperations", "dependencies",
                              "autoDependencies", "fromOnlineRepository", "repositoryUrl", "default",
                              "installed", "enabled", "unstable", "treeName" }) {
        QVERIFY2(meta->indexOfProperty(name) >= 0, name);
    }
    QCOMPARE(component.property("default").toBool(), true);
    QVERIFY(component.setProperty("enabled", false));
    QVERIFY(!component.isEnabled());
    // indexOfMethod() expects a normalized signature, in which a constant reference is written as
    // the plain type.
    QVERIFY(meta->indexOfMethod("isAutoDependOn(QSet<QString>)") >= 0);
    QVERIFY(meta->indexOfMethod("value(QString)") >= 0);
    const QMetaEnum errors = meta->enumerator(meta->indexOfEnumerator("UnstableError"));
    QCOMPARE(errors.valueToKey(Ostra::Component::DepencyToUnstable), "DepencyToUnstable");
}

void tst_Component::debugDump()
{
    Ostra::PackageManagerCore core;
    Ostra::Component component(&core);
    component.setValue("Name", "org.dump");
    component.setInstalled();
    QString text;
    // The temporary QDebug ends with this statement, so its text has reached the string before the
    // comparison. nospace() keeps it from adding blanks between items.
    QDebug(&text).nospace() << &component;
    // Installed but not checked, the component reports isSelected false and an uninstallation
    // request.
    QCOMPARE(text, QString("component: org.dump\n\tisSelected: \tfalse\n\tisInstalled: \ttrue\n"
                           "\tisUninstalled: \tfalse\n\tupdateRequested: \tfalse\n"
                           "\tinstallationRequested: \ttrue\n\tuninstallationRequested: \ttrue\n"));
}

// QTEST_MAIN creates a GUI application object, unlike the guiless variant.
QTEST_MAIN(tst_Component)
#include "tst_component.moc"
