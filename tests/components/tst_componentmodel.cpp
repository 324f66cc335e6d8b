// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include <components/component.h>
#include <components/componentmodel.h>
#include <core/packagemanagercore.h>
#include <core/packagemanagercore_p.h>
#include <operations/init.h>

#include <QtGui/QColor>
#include <QtGui/QIcon>
#include <QtTest/QtTest>

#include "componenttree.h"

using Ostra::Component;
using Ostra::ComponentModel;
using Ostra::PackageManagerCore;

// The tree used by most tests:
//   a          (tristate)
//   ├─ a.x
//   └─ a.y     (tristate)
//      ├─ a.y.1
//      └─ a.y.2
//   b
class tst_ComponentModel : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the other slots. Each of those builds its own core and model, so check
    // states never leak from one test into the next.
    void initTestCase();
    void structure();
    void checkPropagation();
    void skippedDescendants();
    void partiallyCheckedRequest();
    void modelStates();
    void emptyModel();
    void setCheckedState();
    void forcedInstallation();
    void selectionComplete();
    void displayData();
    void headers();

private:
    // These helpers stay out of the private slots section, because Qt Test would otherwise try to
    // run those without arguments as tests.
    void buildTree(PackageManagerCore &core);
    QModelIndex indexOf(ComponentModel &model, const QString &name);
    bool check(ComponentModel &model, const QString &name, Qt::CheckState state);
    Qt::CheckState stateOf(PackageManagerCore &core, const QString &name);
};

void tst_ComponentModel::initTestCase()
{
    // Makes the handler returned by initFramework() the active one for the whole run.
    qInstallMessageHandler(Ostra::initFramework());
}


// The order of creation decides the rows that structure() relies on: "a" is row 0 and "b" row 1,
// and "a.y" is row 1 below "a". Parents come first, as a child is attached through the pointer
// passed here and not through the dots in its name.
void tst_ComponentModel::buildTree(PackageManagerCore &core)
{
    Component *a = makeComponent(core, "a");
    makeComponent(core, "a.x", a);
    Component *y = makeComponent(core, "a.y", a);
    makeComponent(core, "a.y.1", y);
    makeComponent(core, "a.y.2", y);
    makeComponent(core, "b");
}

// Gives an index in the first column, the one that accepts check states, or an invalid index for
// an unknown name. Other columns are reached from it with siblingAtColumn().
QModelIndex tst_ComponentModel::indexOf(ComponentModel &model, const QString &name)
{
    return model.indexFromComponentName(name);
}

// Goes through the model, so parents and children are updated as for a click in the view. Calling
// setCheckState() on a component is used instead where a test prepares states before a reset.
bool tst_ComponentModel::check(ComponentModel &model, const QString &name, Qt::CheckState state)
{
    return model.setData(indexOf(model, name), state, Qt::CheckStateRole);
}

// Reads the component itself, which shows that the model wrote the state through to it. The name
// must exist, since the result of the lookup is used unchecked.
Qt::CheckState tst_ComponentModel::stateOf(PackageManagerCore &core, const QString &name)
{
    return core.componentByName(name)->checkState();
}

void tst_ComponentModel::structure()
{
    PackageManagerCore core;
    buildTree(core);
    ComponentModel model(6, &core);
    model.reset(core.components(PackageManagerCore::Root));
    // Only the top level is counted, so "a" and "b" give 2 although the tree has six components.
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.columnCount(), 6);
    const QModelIndex a = model.index(0, 0);
    QCOMPARE(model.componentFromIndex(a)->name(), QString("a"));
    QCOMPARE(model.rowCount(a), 2);
    const QModelIndex y = model.index(1, 0, a);
    QCOMPARE(model.componentFromIndex(y)->name(), QString("a.y"));
    QCOMPARE(model.parent(y), a);
    QCOMPARE(model.parent(a), QModelIndex());
    QCOMPARE(model.index(1, 0, y).data().toString(), QString("a.y.2"));
    // Each index is one past the end: "a" has rows 0 and 1, the columns run from 0 to 5, and the
    // top level has rows 0 and 1.
    QVERIFY(!model.index(2, 0, a).isValid());
    QVERIFY(!model.index(0, 6, a).isValid());
    QVERIFY(!model.index(2, 0).isValid());
    QVERIFY(!model.indexFromComponentName("nothing").isValid());
    QCOMPARE(indexOf(model, "a.y.1").parent(), y);
    // A check state is refused for an invalid index and also outside the first column; the return
    // value is the only sign of it.
    QVERIFY(!model.setData(QModelIndex(), Qt::Checked, Qt::CheckStateRole));
    QVERIFY(!model.setData(model.index(0, 1), Qt::Checked, Qt::CheckStateRole));
}

void tst_ComponentModel::checkPropagation()
{
    PackageManagerCore core;
    buildTree(core);
    ComponentModel model(6, &core);
    model.reset(core.components(PackageManagerCore::Root));
    // Created after the reset, so that it counts only what the checks below cause.
    QSignalSpy dataChanged(&model, &ComponentModel::dataChanged);

    QVERIFY(check(model, "a.y.1", Qt::Checked));
    QCOMPARE(stateOf(core, "a.y.1"), Qt::Checked);
    QCOMPARE(stateOf(core, "a.y"), Qt::PartiallyChecked);
    QCOMPARE(stateOf(core, "a"), Qt::PartiallyChecked);
    // One signal per item whose state changed: "a.y.1" itself, then "a.y" and "a" above it.
    QCOMPARE(dataChanged.count(), 3);

    QVERIFY(check(model, "a.y.2", Qt::Checked));
    QCOMPARE(stateOf(core, "a.y"), Qt::Checked);
    // "a.y" is complete now, but "a.x" is still unchecked, which keeps "a" partial until the next
    // step.
    QCOMPARE(stateOf(core, "a"), Qt::PartiallyChecked);
    QVERIFY(check(model, "a.x", Qt::Checked));
    QCOMPARE(stateOf(core, "a"), Qt::Checked);

    // Unchecking a parent unchecks its subtree.
    QVERIFY(check(model, "a", Qt::Unchecked));
    for (const char *name : { "a", "a.x", "a.y", "a.y.1", "a.y.2" })
        QCOMPARE(stateOf(core, name), Qt::Unchecked);
    QVERIFY(check(model, "a", Qt::Checked));
    for (const char *name : { "a", "a.x", "a.y", "a.y.1", "a.y.2" })
        QCOMPARE(stateOf(core, name), Qt::Checked);
    QCOMPARE(stateOf(core, "b"), Qt::Unchecked);
    // The five are "a" and its four descendants, so parents are listed along with leaves. The one
    // left is "b".
    QCOMPARE(model.checkedComponents().size(), 5);
    QCOMPARE(model.uncheckedComponents().size(), 1);
}

void tst_ComponentModel::skippedDescendants()
{
    PackageManagerCore core;
    buildTree(core);
    // Both obstacles are set before the reset, so the model sees them from the start: "a.y.1" is
    // disabled, and "a.x" is selected only through its dependency on "b".
    core.componentByName("a.y.1")->setEnabled(false);
    core.componentByName("a.x")->setValue("AutoDependOn", "b");
    ComponentModel model(6, &core);
    model.reset(core.components(PackageManagerCore::Root));
    // The request succeeds although it cannot reach the whole subtree. "a.y.2" is the only leaf
    // that changes, so "a.y" and "a" above it end up partially checked instead of checked.
    QVERIFY(check(model, "a", Qt::Checked));
    QCOMPARE(stateOf(core, "a.y.1"), Qt::Unchecked);
    QCOMPARE(stateOf(core, "a.y.2"), Qt::Checked);
    QCOMPARE(stateOf(core, "a.x"), Qt::Unchecked);
    QCOMPARE(stateOf(core, "a.y"), Qt::PartiallyChecked);
    QCOMPARE(stateOf(core, "a"), Qt::PartiallyChecked);
    // The auto-dependent one has no check box outside updater mode.
    QVERIFY(!indexOf(model, "a.x").data(Qt::CheckStateRole).isValid());
    QVERIFY(indexOf(model, "a.y.2").data(Qt::CheckStateRole).isValid());
}

void tst_ComponentModel::partiallyCheckedRequest()
{
    PackageManagerCore core;
    makeComponent(core, "leaf");
    ComponentModel model(6, &core);
    model.reset(core.components(PackageManagerCore::Root));
    // A leaf is not tristate, so a request for the partial state acts as a toggle: unchecked turns
    // to checked, and the same request again turns it back.
    QVERIFY(check(model, "leaf", Qt::PartiallyChecked));
    QCOMPARE(stateOf(core, "leaf"), Qt::Checked);
    QVERIFY(check(model, "leaf", Qt::PartiallyChecked));
    QCOMPARE(stateOf(core, "leaf"), Qt::Unchecked);

    // A tristate item without listed children becomes partially checked.
    Component *group = makeComponent(core, "group");
    Component *hidden = makeComponent(core, "group.hidden", group);
    // A virtual component gets no row outside the special views, so the group has a child but
    // nothing below it in the model.
    hidden->setValue("Virtual", "true");
    group->setTristate(true);
    // Components added after the last reset are unknown to the model until it is reset again.
    model.reset(core.components(PackageManagerCore::Root));
    QVERIFY(check(model, "group", Qt::Checked));
    QCOMPARE(stateOf(core, "group"), Qt::PartiallyChecked);
}

void tst_ComponentModel::modelStates()
{
    PackageManagerCore core;
    buildTree(core);
    ComponentModel model(6, &core);
    // In place before the reset, because the reset itself announces the first state.
    QSignalSpy states(&model, &ComponentModel::checkStateChanged);
    model.reset(core.components(PackageManagerCore::Root));
    // The value is a combination of flags: nothing is checked, and that is also what the reset
    // found as the default.
    QCOMPARE(int(model.checkedState()), ComponentModel::DefaultChecked | ComponentModel::AllUnchecked);
    QCOMPARE(states.count(), 1);

    check(model, "a.x", Qt::Checked);
    // One leaf is enough to lose both flags, as the selection is now neither the default nor
    // uniform.
    QCOMPARE(int(model.checkedState()), int(ComponentModel::PartiallyChecked));
    check(model, "a", Qt::Checked);
    check(model, "b", Qt::Checked);
    // DefaultChecked is absent because the defaults of this reset were unchecked. It returns below
    // as soon as the selection matches them again, however it got there.
    QCOMPARE(int(model.checkedState()), int(ComponentModel::AllChecked));
    check(model, "a", Qt::Unchecked);
    check(model, "b", Qt::Unchecked);
    QCOMPARE(int(model.checkedState()), ComponentModel::DefaultChecked | ComponentModel::AllUnchecked);

    // Defaults that check everything: 5 right after the reset.
    core.componentByName("a")->setCheckState(Qt::Checked);
    for (const char *name : { "a.x", "a.y.1", "a.y.2", "b" })
        core.componentByName(name)->setCheckState(Qt::Checked);
    model.reset(core.components(PackageManagerCore::Root));
    QCOMPARE(int(model.checkedState()), 5);
    QCOMPARE(stateOf(core, "a.y"), Qt::Checked);
}

void tst_ComponentModel::emptyModel()
{
    PackageManagerCore core;
    ComponentModel model(6, &core);
    QSignalSpy states(&model, &ComponentModel::checkStateChanged);
    model.reset();
    // Without components no state is worked out and none is announced. All bits of -1 are set, so
    // testing it for a single flag would succeed; compare the whole value instead.
    QCOMPARE(int(model.checkedState()), -1);
    QCOMPARE(states.count(), 0);
    QCOMPARE(model.rowCount(), 0);
}

void tst_ComponentModel::setCheckedState()
{
    PackageManagerCore core;
    buildTree(core);
    // Set before the reset, which takes the states it finds as the defaults. Here the default is
    // "b" alone, so that it differs from both all checked and all unchecked.
    core.componentByName("b")->setCheckState(Qt::Checked);
    ComponentModel model(6, &core);
    model.reset(core.components(PackageManagerCore::Root));
    model.setCheckedState(ComponentModel::AllChecked);
    QCOMPARE(int(model.checkedState()), int(ComponentModel::AllChecked));
    QCOMPARE(stateOf(core, "a"), Qt::Checked);
    model.setCheckedState(ComponentModel::AllUnchecked);
    QCOMPARE(int(model.checkedState()), int(ComponentModel::AllUnchecked));
    // Goes back to the states found at the reset, whatever was selected in between: "b" is checked
    // again and the tree below "a" is not.
    model.setCheckedState(ComponentModel::DefaultChecked);
    QCOMPARE(int(model.checkedState()), int(ComponentModel::DefaultChecked));
    QCOMPARE(model.checkedComponents(), QSet<Component *>({ core.componentByName("b") }));
}

void tst_ComponentModel::forcedInstallation()
{
    PackageManagerCore core;
    makeComponent(core, "forced", nullptr, { { "ForcedInstallation", "true" } });
    makeComponent(core, "free");
    ComponentModel model(6, &core);
    model.reset(core.components(PackageManagerCore::Root));
    // Forced components are set apart as uncheckable at the reset, which is why the request to
    // uncheck all passes them over.
    QCOMPARE(model.uncheckableComponents(), QSet<Component *>({ core.componentByName("forced") }));
    model.setCheckedState(ComponentModel::AllUnchecked);
    QCOMPARE(stateOf(core, "forced"), Qt::Checked);

    // In updater mode deselecting all unchecks it too.
    PackageManagerCore updater;
    // The mode is set before components() is called, as it decides which list the core returns:
    // the single row below is the component appended to the updater list.
    updater.setUpdater();
    auto *update = new Component(&updater);
    update->setValue("Name", "forced");
    update->setValue("ForcedInstallation", "true");
    update->setCheckState(Qt::Checked);
    // The updater list is filled directly through the private class, so no repository or update
    // search is needed for the test.
    Ostra::PackageManagerCorePrivate::get(&updater)->m_updaterComponents.append(update);
    ComponentModel updaterModel(6, &updater);
    updaterModel.reset(updater.components(PackageManagerCore::Root));
    QCOMPARE(updaterModel.rowCount(), 1);
    updaterModel.setCheckedState(ComponentModel::AllUnchecked);
    QCOMPARE(update->checkState(), Qt::Unchecked);
}

void tst_ComponentModel::selectionComplete()
{
    // Installer and maintenance runs alike are complete once a component is checked.
    for (const bool installer : { true, false }) {
        // A new core per pass, since the run mode is set on it before the tree is built.
        PackageManagerCore core;
        if (installer)
            core.setInstaller();
        else
            core.setPackageManager();
        buildTree(core);
        ComponentModel model(6, &core);
        model.reset(core.components(PackageManagerCore::Root));
        QVERIFY(!model.isSelectionComplete());
        check(model, "b", Qt::Checked);
        QVERIFY(model.isSelectionComplete());
        // The installer pass ends here; the steps below concern the maintenance run only.
        if (installer)
            continue;

        check(model, "b", Qt::Unchecked);
        QVERIFY(!model.isSelectionComplete());

        // A forced installation that is not installed yet needs the run.
        makeComponent(core, "forced", nullptr, { { "ForcedInstallation", "true" } });
        // Brings the new component into the model. Nothing was checked by hand since "b" was
        // cleared, so the forced component alone makes the selection complete.
        model.reset(core.components(PackageManagerCore::Root));
        QVERIFY(model.isSelectionComplete());
        core.componentByName("forced")->setInstalled();
        // There is no reset after setInstalled(), so the answer is worked out from the component's
        // present state on each call and not remembered.
        QVERIFY(!model.isSelectionComplete());
    }
}

void tst_ComponentModel::displayData()
{
    PackageManagerCore core;
    Component *plain = makeComponent(core, "plain", nullptr, { { "ExpandedByDefault", "true" } });
    Component *broken = makeComponent(core, "broken");
    Component *automatic = makeComponent(core, "automatic", nullptr, { { "AutoDependOn", "plain" } });
    plain->setValue("DisplayVersion", "1.0");
    plain->setValue("RemoteDisplayVersion", "2.0");
    plain->setValue("ReleaseDate", "2026-12-31");
    // The size is handed over as finished text under its role, and the last column shows it
    // unchanged.
    plain->setData(QStringLiteral("4.00 KB"), Ostra::ComponentModelHelper::UncompressedSize);
    plain->setInstallAction(Ostra::ComponentModelHelper::KeepInstalled);
    // Marked before the reset, so that the model is filled with the component already unstable.
    broken->setUnstable(Component::ScriptLoadingFailed, "no script");
    ComponentModel model(6, &core);
    model.reset(core.components(PackageManagerCore::Root));

    const QModelIndex name = indexOf(model, "plain");
    QCOMPARE(name.data().toString(), QString("plain"));
    QCOMPARE(name.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QCOMPARE(name.data(Ostra::ComponentModelHelper::ExpandedByDefault).toBool(), true);
    // 49 is 1 + 16 + 32, that is selectable, user checkable and enabled. The editable flag, 2, is
    // not set, so views offer no editor, although setData() accepts an edit at the end of this
    // test.
    QCOMPARE(int(model.flags(name)), 49);
    const QModelIndex action = name.siblingAtColumn(1);
    // The action column has no text of its own; it tells the action by an icon and a tooltip.
    QVERIFY(!action.data().isValid());
    QVERIFY(action.data(Qt::DecorationRole).canConvert<QIcon>());
    QCOMPARE(action.data(Qt::ToolTipRole).toString(), QString("Component is installed."));
    QVERIFY(!action.data(Qt::CheckStateRole).isValid());
    const QStringList columns = { "1.0", "2.0", "2026-12-31", "4.00 KB" };
    // Columns 2 to 5 map to entries 0 to 3 of the list: column 2 shows "1.0" and column 5 "4.00
    // KB". Their tooltips repeat the text.
    for (int column = 2; column < 6; ++column) {
        QCOMPARE(name.siblingAtColumn(column).data().toString(), columns.at(column - 2));
        QCOMPARE(name.siblingAtColumn(column).data(Qt::ToolTipRole).toString(), columns.at(column - 2));
        QVERIFY(!name.siblingAtColumn(column).data(Qt::CheckStateRole).isValid());
    }
    const QStringList tips = { "Component is marked for installation.", "Component is marked for uninstallation.",
                               "Component is installed.", "Component is not installed." };
    // The tips stand in the order of the enum values, since the loop counter is cast to an action.
    // A reordered enum would break this test.
    for (int value = 0; value < 4; ++value) {
        plain->setInstallAction(Ostra::ComponentModelHelper::InstallAction(value));
        QCOMPARE(action.data(Qt::ToolTipRole).toString(), tips.at(value));
    }
    // Writes a value beyond the four actions straight into the role that stores the action. The
    // tooltip turns empty instead of keeping the text of the last loop pass.
    plain->setData(7, Qt::UserRole + 1);
    QCOMPARE(action.data(Qt::ToolTipRole).toString(), QString());

    const QModelIndex unstable = indexOf(model, "broken");
    QVERIFY(!unstable.data(Qt::CheckStateRole).isValid());
    // Unstable components are greyed out in the text columns, checked here for the name and column
    // 3. The action column has no such colour.
    QCOMPARE(unstable.data(Qt::ForegroundRole).value<QColor>(), QColor(128, 128, 128));
    QCOMPARE(unstable.siblingAtColumn(3).data(Qt::ForegroundRole).value<QColor>(), QColor(128, 128, 128));
    QVERIFY(!unstable.siblingAtColumn(1).data(Qt::ForegroundRole).isValid());

    QVERIFY(!indexOf(model, "automatic").data(Qt::CheckStateRole).isValid());
    // The mode changes without a reset, yet the check box appears at once, so data() asks the core
    // on each call.
    core.setUpdater();
    QVERIFY(indexOf(model, "automatic").data(Qt::CheckStateRole).isValid());
    Q_UNUSED(automatic)

    // Other roles are stored and announced.
    QSignalSpy changed(&model, &ComponentModel::dataChanged);
    QVERIFY(model.setData(name, "edited", Qt::EditRole));
    // Written under the edit role and read under the display role: both share one value.
    QCOMPARE(name.data(Qt::DisplayRole).toString(), QString("edited"));
    QCOMPARE(changed.count(), 1);
}

void tst_ComponentModel::headers()
{
    PackageManagerCore core;
    ComponentModel model(3, &core);
    QSignalSpy changed(&model, &ComponentModel::headerDataChanged);
    // A header text is set under the edit role but read under the display role, and asking for the
    // edit role gives nothing.
    QVERIFY(model.setHeaderData(1, Qt::Horizontal, "Second", Qt::EditRole));
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QString("Second"));
    QVERIFY(!model.headerData(1, Qt::Horizontal, Qt::EditRole).isValid());
    QVERIFY(!model.headerData(1, Qt::Vertical).isValid());
    QVERIFY(!model.setHeaderData(1, Qt::Vertical, "x"));
    // With three columns the sections run from 0 to 2, so 3 is refused, as are a vertical header
    // and a role such as the tooltip.
    QVERIFY(!model.setHeaderData(3, Qt::Horizontal, "x"));
    QVERIFY(!model.setHeaderData(0, Qt::Horizontal, "x", Qt::ToolTipRole));
    // Only the one accepted call sends the signal; the three refused ones stay silent.
    QCOMPARE(changed.count(), 1);

    // The core's models have the six headers of the component tree.
    ComponentModel *all = core.defaultComponentModel();
    QCOMPARE(all->objectName(), QString("AllComponentsModel"));
    QCOMPARE(core.updaterComponentModel()->objectName(), QString("UpdaterComponentsModel"));
    QStringList texts;
    for (int i = 0; i < all->columnCount(); ++i)
        texts << all->headerData(i, Qt::Horizontal).toString();
    QCOMPARE(texts, QStringList({ "Component Name", "Action", "Installed Version", "New Version",
                                  "Release Date", "Size" }));
    // A second request returns the same object, so states and connections made on the model are
    // kept between calls.
    QCOMPARE(core.defaultComponentModel(), all);
}

// The class with Q_OBJECT is declared in a .cpp file, so its meta-object code has to be included
// after it for the slots to be found.
QTEST_MAIN(tst_ComponentModel)
#include "tst_componentmodel.moc"
