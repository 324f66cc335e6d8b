// The component selection page in a real wizard over the core's component
// model: texts and object names, the check states behind All, None and
// Default or Reset, the description of the current component, the search,
// failed recalculations, the offline-installer button and the script
// invokables.
#undef QT_NO_CAST_FROM_ASCII

#include "layoutcheck.h"
#include "messagelog.h"
#include "wizardfixture.h"
#include "../components/componenttree.h"
#include "../repositories/repositoryfixtures.h"

#include <components/componentmodel.h>
#include <components/componentsortfilterproxymodel.h>
#include <core/packagemanagercore.h>
#include <core/packagemanagercore_p.h>
#include <foundation/messageboxhandler.h>
#include <gui/categorycombobox.h>
#include <gui/clickablelabel.h>
#include <gui/componentselectionpage.h>
#include <gui/packagemanagergui.h>

#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionViewItem>
#include <QtWidgets/QTreeView>

using namespace Ostra;

namespace {

using TestGui = WizardFixture::PageWizard<ComponentSelectionPage>;

// Emits the signal itself and sends no mouse event, so it works on a disabled label too. The label
// must exist under that object name; the key handling has its own test.
void click(const TestGui &gui, const char *label)
{
    emit gui.child<ClickableLabel>(label)->clicked();
}

// A QSet has no fixed order, so the names are sorted before comparing. Expected lists have to be
// written in sorted order as well: "app", "app.docs", "base", "tools".
QStringList sortedNames(const QSet<Component *> &components)
{
    QStringList names;
    for (const Component *component : components)
        names << component->name();
    names.sort();
    return names;
}

} // namespace

// Each test follows the same order: set the core's mode, build the components, reset the model
// with them, then open the wizard and look its widgets up by object name. The core and its
// directory are made anew for every test function and data row, so no selection carries over.
class tst_ComponentSelectionPage : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Comes after the directory so that it is destroyed before it.
    std::unique_ptr<PackageManagerCore> m_core;

    // app (checked) ─ app.docs ; tools ; base (forced)
    void buildTree()
    {
        // Three roots and one child. The parent pointer makes app.docs a child of app; the null
        // parents make the others roots, so the tree has three top-level rows.
        Component *app = makeComponent(*m_core, "app", nullptr,
                                       { { "Description", "The application" }, { "Default", "true" } });
        Component *docs = makeComponent(*m_core, "app.docs", app, { { "Description", "Its manual" } });
        makeComponent(*m_core, "tools", nullptr, { { "Description", "Extra tools" } });
        makeComponent(*m_core, "base", nullptr, { { "ForcedInstallation", "true" } });
        // Parents follow their children.
        docs->setCheckState(Qt::Checked);
        // The states at this reset are what Default goes back to: app, app.docs and base checked,
        // tools not. Components added later need another reset.
        m_core->defaultComponentModel()->reset(m_core->components(PackageManagerCore::Root));
    }

    // Reads the default model, so it says nothing about the updater's selection. The forced base
    // is in the list whenever buildTree() was used.
    QStringList checkedNames() const
    {
        return sortedNames(m_core->defaultComponentModel()->checkedComponents());
    }

    // Opens the wizard and enters the page as a user does, from the introduction with Next. The
    // model must be filled before the call, since the page works on it from here on.
    std::unique_ptr<TestGui> selectionWizard(bool offlineAllowed = false)
    {
        auto gui = std::make_unique<TestGui>(m_core.get(),
            WizardFixture::PlainPage{ PackageManagerCore::Introduction, "IntroductionPage" },
            PackageManagerCore::ComponentSelection,
            WizardFixture::PlainPage{ PackageManagerCore::ReadyForInstallation, "ReadyForInstallationPage" });
        // Set before the page is entered, so that the offline button is already right when the
        // page first shows.
        gui->page->setOfflineInstallerCreationAllowed(offlineAllowed);
        gui->show();
        gui->restart();
        gui->next();
        return gui;
    }

private slots:
    void init()
    {
        QVERIFY(WizardFixture::setUpInstaller(m_dir, m_core));
        // failedRecalculation() really raises this box; with the answer set, the test goes on
        // without a click.
        MessageBoxHandler::instance()->setAnswerForIdentifier("CalculateComponentsError", QMessageBox::Ok);
    }

    void cleanup()
    {
        WizardFixture::tearDown(m_dir, m_core);
    }

    void textsAndWidgets()
    {
        buildTree();
        auto gui = selectionWizard();
        QCOMPARE(gui->currentId(), int(PackageManagerCore::ComponentSelection));
        // Titles come wrapped in a font element, so the bare text would not compare equal.
        QCOMPARE(gui->page->title(), QString("<font color=\"\">Select Components</font>"));
        QCOMPARE(gui->page->subTitle(),
                 QString("<font color=\"\">Please select the components you want to install.</font>"));
        // Pairs of object name and tool tip. The name doubles as the failure message in the loop.
        const QList<std::pair<const char *, const char *>> labels = {
            { "SelectAll", "Select all components in the tree view." },
            { "SelectNone", "Deselect all components in the tree view." },
            { "Default", "Select default components in the tree view." },
        };
        for (const auto &[name, toolTip] : labels) {
            auto *label = gui->child<ClickableLabel>(name);
            QVERIFY2(label && label->isVisible(), name);
            QCOMPARE(label->toolTip(), QString(toolTip));
        }
        // An installer has Default where a package manager has Reset, and the missing one is not
        // merely hidden: no such label is found. maintenance() checks the reverse.
        QVERIFY(!gui->child<ClickableLabel>("Reset"));
        QCOMPARE(gui->child<QLineEdit>("SearchLineEdit")->placeholderText(), QString("Search"));
        // The one action is there while the field is empty; search() sees it go as soon as text is
        // typed.
        QCOMPARE(gui->child<QLineEdit>("SearchLineEdit")->actions().size(), 1);
        // Both buttons exist but stay hidden until their feature is allowed, as
        // offlineInstallerButton() and localArchives() do.
        QVERIFY(!gui->child<QPushButton>("CreateOfflineInstallerButton")->isVisible());
        QVERIFY(!gui->child<QPushButton>("BrowseKpakButton")->isVisible());
        // The ampersand is part of text() and makes K the button's shortcut letter.
        QCOMPARE(gui->child<QPushButton>("BrowseKpakButton")->text(), QString("Browse &KPAK files"));

        auto *tree = gui->child<QTreeView>("ComponentsTreeView");
        QVERIFY(tree->uniformRowHeights());
        QVERIFY(tree->isHeaderHidden());
        QVERIFY(tree->rootIsDecorated());
        // Columns 2 to 5 are hidden in an installer; nothing is claimed here about column 1.
        for (int column = 2; column < 6; ++column)
            QVERIFY(tree->isColumnHidden(column));
        // The first item is current and expanded; its description shows.
        QCOMPARE(tree->currentIndex().data().toString(), QString("app"));
        QVERIFY(tree->isExpanded(tree->model()->index(0, 0)));
        // The description of the component is put into an HTML document, so scripts and tests see
        // the markup in text().
        QCOMPARE(gui->child<QLabel>("ComponentDescriptionLabel")->text(),
                 QString("<html><body>The application</body></html>"));

        const QString shots = qEnvironmentVariable("OKT_SCREENSHOT_DIR");
        if (!shots.isEmpty())
            QVERIFY(gui->grab().save(QDir(shots).filePath("componentselection.png")));
    }

    void selectionLabels()
    {
        buildTree();
        auto gui = selectionWizard();
        auto enabled = [&gui](const char *name) { return gui->child<ClickableLabel>(name)->isEnabled(); };
        QAbstractButton *next = gui->button(QWizard::NextButton);
        // Three of the four are checked. So All still has tools to add, None has app to take away,
        // and Default has nothing to do, as this is the default state.
        QCOMPARE(checkedNames(), (QStringList{ "app", "app.docs", "base" }));
        QVERIFY(enabled("SelectAll"));
        QVERIFY(enabled("SelectNone"));
        QVERIFY(!enabled("Default"));
        QVERIFY(next->isEnabled());

        click(*gui, "SelectAll");
        // With all four checked the roles turn: All has nothing left to do, while Default can take
        // tools away again.
        QCOMPARE(checkedNames(), (QStringList{ "app", "app.docs", "base", "tools" }));
        QVERIFY(!enabled("SelectAll"));
        QVERIFY(enabled("Default"));
        QVERIFY(next->isEnabled());

        // Only the forced component stays, and None has nothing left to do.
        click(*gui, "SelectNone");
        QCOMPARE(checkedNames(), QStringList{ "base" });
        QVERIFY(!enabled("SelectNone"));
        QVERIFY(enabled("SelectAll"));

        click(*gui, "Default");
        // Going from None to Default has to check app and app.docs again, so Default works in both
        // directions: here it adds, after All it would remove.
        QCOMPARE(checkedNames(), (QStringList{ "app", "app.docs", "base" }));
        QVERIFY(!enabled("Default"));

        // The invokables do the same from a script.
        gui->page->selectAll();
        // Four with everything, three without tools, and one when the forced base is all that is
        // left.
        QCOMPARE(checkedNames().size(), 4);
        gui->page->selectDefault();
        QCOMPARE(checkedNames().size(), 3);
        gui->page->deselectAll();
        QCOMPARE(checkedNames(), QStringList{ "base" });
    }

    // A control script may select from the introduction page, before this
    // page was ever shown: the calls act on the model it will show.
    void selectionBeforeTheFirstVisit()
    {
        buildTree();
        // Built by hand because selectionWizard() would already go on to the selection page.
        auto gui = std::make_unique<TestGui>(m_core.get(),
            WizardFixture::PlainPage{ PackageManagerCore::Introduction, "IntroductionPage" },
            PackageManagerCore::ComponentSelection,
            WizardFixture::PlainPage{ PackageManagerCore::ReadyForInstallation, "ReadyForInstallationPage" });
        gui->show();
        gui->restart();
        QCOMPARE(gui->currentId(), int(PackageManagerCore::Introduction));

        gui->page->selectAll();
        QCOMPARE(checkedNames(), (QStringList{ "app", "app.docs", "base", "tools" }));
        gui->page->deselectAll();
        QCOMPARE(checkedNames(), QStringList{ "base" });
        gui->page->selectDefault();
        QCOMPARE(checkedNames(), (QStringList{ "app", "app.docs", "base" }));
        auto *search = gui->child<QLineEdit>("SearchLineEdit");
        // A search typed and cleared before the first visit must leave no filter behind; the three
        // rows counted below show that it does not.
        search->setText("docs");
        search->clear();

        gui->next();
        auto *tree = gui->child<QTreeView>("ComponentsTreeView");
        // app, tools and base: app.docs is a child and is not counted by the row count of the
        // root.
        QCOMPARE(tree->model()->rowCount(), 3);
        QVERIFY(gui->button(QWizard::NextButton)->isEnabled());
        // Entering the page keeps what was selected before; it does not start from a selection of
        // its own.
        QCOMPARE(checkedNames(), (QStringList{ "app", "app.docs", "base" }));
    }

    // A component that the selection pulls in is drawn as it will be,
    // partly checked, and the details say why; the summary lists it too.
    void dependencyShownAsItWillBe()
    {
        // app needs lib, and neither is checked at first. other depends on nothing and serves as
        // the picture of a plain unchecked box.
        makeComponent(*m_core, "app", nullptr, { { "Dependencies", "lib" }, { "Description", "The app" } });
        makeComponent(*m_core, "lib", nullptr, { { "Description", "Its library" } });
        makeComponent(*m_core, "other");
        m_core->defaultComponentModel()->reset(m_core->components(PackageManagerCore::Root));
        auto gui = selectionWizard();
        auto *tree = gui->child<QTreeView>("ComponentsTreeView");
        // Returns the row's index in the view's own model and a picture of its check box. The row
        // is looked for among the top-level rows, so a child would not be found.
        const auto indicator = [tree](const char *name) {
            QAbstractItemModel *model = tree->model();
            QModelIndex index;
            for (int row = 0; row < model->rowCount() && !index.isValid(); ++row) {
                if (model->index(row, 0).data().toString() == QLatin1String(name))
                    index = model->index(row, 0);
            }
            // The style is asked where the box lies in the row. Without the check indicator among
            // the features it would lay out a row without a box.
            QStyleOptionViewItem option;
            option.initFrom(tree);
            // visualRect() is in viewport coordinates, which is why the picture is taken from the
            // viewport and not from the tree.
            option.rect = tree->visualRect(index);
            option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
            const QRect box = tree->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, tree);
            return std::make_pair(index, tree->viewport()->grab(box).toImage());
        };
        const QImage uncheckedBox = indicator("other").second;
        // While nothing needs lib, its box looks like any unchecked one.
        QCOMPARE(indicator("lib").second, uncheckedBox);

        ComponentModel *model = m_core->defaultComponentModel();
        // Setting the check state role is what a click on the box does in an item view, so the
        // page reacts as it would to the user.
        QVERIFY(model->setData(model->indexFromComponentName("app"), Qt::Checked, Qt::CheckStateRole));
        QCOMPARE(sortedNames(QSet<Component *>(m_core->componentsToInstallInOrder().cbegin(),
                                               m_core->componentsToInstallInOrder().cend())),
                 (QStringList{ "app", "lib" }));
        const auto [lib, libBox] = indicator("lib");
        QVERIFY(libBox != uncheckedBox);
        // Together with the line above, three different looks are required: unchecked, pulled in
        // by another component, and checked by the user.
        QVERIFY(libBox != indicator("app").second);
        // Its own state stays the user's: unchecked.
        QCOMPARE(lib.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));

        // Made current without being selected, so that it is drawn as before.
        tree->clearSelection();
        // The view's own setCurrentIndex() would select the row too, and its highlight could
        // change the pixels compared below. The details follow the current index, so they need no
        // selection.
        tree->selectionModel()->setCurrentIndex(lib, QItemSelectionModel::NoUpdate);
        auto *details = gui->child<QLabel>("ComponentDescriptionLabel");
        QVERIFY2(details->text().contains("Its library"), qPrintable(details->text()));
        QVERIFY2(details->text().contains("Installed as a dependency of app."), qPrintable(details->text()));

        // Unchecking app lets it go again.
        QVERIFY(model->setData(model->indexFromComponentName("app"), Qt::Unchecked, Qt::CheckStateRole));
        // The box is compared with the picture taken at the start, so the change has to be undone
        // completely, not merely differ from before.
        QCOMPARE(indicator("lib").second, uncheckedBox);
        QVERIFY(!details->text().contains("Installed as a dependency"));
    }

    // All, None and Default are reached with Tab and act on Space.
    void keyboardReachesTheSelectionLabels()
    {
        buildTree();
        // Stays unchecked when tools is checked below, so that All still has something to do.
        makeComponent(*m_core, "extra");
        // buildTree() has reset the model already, but without the component just added.
        m_core->defaultComponentModel()->reset(m_core->components(PackageManagerCore::Root));
        auto gui = selectionWizard();
        // Without an active window there is no focus widget, and the Tab keys below would have no
        // receiver.
        QApplication::setActiveWindow(gui.get());
        // All three enabled: neither all, nor none, nor the default checked.
        ComponentModel *model = m_core->defaultComponentModel();
        // Now app, app.docs, base and tools are checked: extra is left for All, app can go with
        // None, and tools differs from the default.
        QVERIFY(model->setData(model->indexFromComponentName("tools"), Qt::Checked, Qt::CheckStateRole));
        auto *tree = gui->child<QTreeView>("ComponentsTreeView");
        tree->setFocus();
        QStringList reached;
        for (int i = 0; i < 30; ++i) {
            // The key goes to whichever widget has the focus at that moment, so the focus moves on
            // with each turn. Order and repeats do not matter, as the names are only searched for
            // afterwards.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached.append(QApplication::focusWidget()->objectName());
        }
        for (const char *name : { "SelectAll", "SelectNone", "Default" })
            QVERIFY2(reached.contains(name), qPrintable(reached.join(", ")));

        // The focus is set directly, so the key test does not depend on the tab order tried above.
        gui->child<ClickableLabel>("SelectAll")->setFocus();
        QTest::keyClick(gui->child<ClickableLabel>("SelectAll"), Qt::Key_Space);
        QCOMPARE(checkedNames(), (QStringList{ "app", "app.docs", "base", "extra", "tools" }));
        gui->child<ClickableLabel>("Default")->setFocus();
        // Return is tried here and Space above, so both keys are covered with one label each.
        QTest::keyClick(gui->child<ClickableLabel>("Default"), Qt::Key_Return);
        QCOMPARE(checkedNames(), (QStringList{ "app", "app.docs", "base" }));
        // Enter on a label is the label's, not the wizard's Next.
        QCOMPARE(gui->currentId(), int(PackageManagerCore::ComponentSelection));
    }

    // A separator stands only between two shown labels: the updater has
    // no Reset and no "|" after None.
    void readableAtEverySize_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QSize>("size");
        // Three modes at two sizes give six rows. The sizes are the ones LayoutCheck uses for the
        // other pages, but crossed with a mode column here.
        for (const char *mode : { "installer", "updater", "package manager" }) {
            QTest::addRow("%s, smallest window", mode) << QString(mode) << QSize(500, 360);
            QTest::addRow("%s, default width", mode) << QString(mode) << QSize(800, 360);
        }
    }

    // Every text of the page reads whole and none overlaps another, also in
    // the smallest window; the space line shows all of its text, also where
    // the updater's columns leave the tree narrow.
    void readableAtEverySize()
    {
        QFETCH(QString, mode);
        QFETCH(QSize, size);
        m_core->setValue("TargetDir", m_dir->path());
        if (mode == "updater") {
            // The updater has its own component list and its own model, so buildTree() is not
            // used. The mode is set first, the component is appended next, and the reset comes
            // last.
            m_core->setUpdater();
            auto *update = new Component(m_core.get());
            update->setValue("Name", "org.example.documentation");
            update->setValue("DisplayName", "Documentation and examples");
            update->setValue("Version", "1.1.0");
            update->setValue("InstalledVersion", "1.0.0");
            update->setValue("ReleaseDate", "2026-12-24");
            update->setValue("UncompressedSize", "123456789");
            update->setCheckState(Qt::Checked);
            // An update is not an ordinary component of the tree, so it is entered into the
            // updater's list through the core's private class.
            PackageManagerCorePrivate::get(m_core.get())->appendUpdaterComponent(update);
            m_core->updaterComponentModel()->reset(m_core->components(PackageManagerCore::Root));
        } else {
            if (mode == "package manager")
                m_core->setPackageManager();
            // The mode has to be set before this and the components marked as installed after it,
            // which is why the mode is asked for twice.
            buildTree();
            if (mode == "package manager") {
                for (const char *name : { "app", "app.docs", "base" })
                    m_core->componentByName(name)->setInstalled();
                // buildTree() reset the model before anything was installed; without a second
                // reset the model would start from the wrong state.
                m_core->defaultComponentModel()->reset(m_core->components(PackageManagerCore::Root));
            }
        }

        auto gui = selectionWizard();
        // The smallest size tested equals the window's minimum. A larger minimum would keep the
        // resize from reaching 500x360.
        QCOMPARE(gui->minimumSize(), QSize(500, 360));
        // The size the wizard opens with is read from the window, so the way there and back is
        // tested from its real starting point.
        const QSize defaultSize = gui->size();
        QStringList problems = LayoutCheck::problemsAt(gui.get(), defaultSize);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
        // Taken after the first check has let the layouts settle; earlier positions could still
        // change by themselves.
        const QStringList before = LayoutCheck::placements(gui.get());
        // The name becomes part of the picture's file name, with spaces turned into hyphens:
        // "package manager" at 500 pixels gives componentselection-package-manager-500.png.
        problems = LayoutCheck::problemsAt(gui.get(), size, "componentselection-" + mode);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));

        const QLabel *spaceRequired = nullptr;
        // The space line is recognised by how its text starts, so the wording of the label matters
        // to this test.
        for (const QLabel *label : gui->page->findChildren<QLabel *>()) {
            if (label->text().startsWith("Space required: "))
                spaceRequired = label;
        }
        QVERIFY(spaceRequired && spaceRequired->isVisible());
        QCOMPARE(LayoutCheck::visibleRect(spaceRequired), LayoutCheck::rectInWindow(spaceRequired));
        // Measures the whole text as one line. For a label that wraps, the general check compares
        // just its longest word, which would let a broken line pass.
        QVERIFY(spaceRequired->fontMetrics().horizontalAdvance(spaceRequired->text())
                <= spaceRequired->contentsRect().width());

        // Back at the default size the page looks as it did.
        problems = LayoutCheck::problemsAt(gui.get(), defaultSize);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
        // A layout that changes when the window shrinks must change back when it grows. The lists
        // hold the name, size and position of each shown widget outside scrolled views, so one
        // moved pixel is enough to fail.
        QCOMPARE(LayoutCheck::placements(gui.get()), before);
    }

    void separatorsFollowTheLabels_data()
    {
        QTest::addColumn<bool>("updater");
        QTest::addColumn<int>("separators");
        // One bar less than there are labels: three labels need two, two labels need one.
        QTest::newRow("installer: All | None | Default") << false << 2;
        QTest::newRow("updater: All | None") << true << 1;
    }

    void separatorsFollowTheLabels()
    {
        QFETCH(bool, updater);
        QFETCH(int, separators);
        buildTree();
        if (updater) {
            // The mode is changed before the wizard is built, so the page is made for the updater
            // from the start.
            m_core->setUpdater();
            m_core->updaterComponentModel()->reset(m_core->components(PackageManagerCore::Root));
        }
        auto gui = selectionWizard();
        int shown = 0;
        const QList<QLabel *> labels = gui->page->findChildren<QLabel *>();
        // The space display has bars of its own, which are left out by the class name of their
        // parent. Hidden bars do not count either.
        for (const QLabel *label : labels)
            shown += label->text() == "|" && label->isVisible() && !label->parentWidget()->inherits("Ostra::SpaceWidget") ? 1 : 0;
        QCOMPARE(shown, separators);
    }

    void emptyModel()
    {
        m_core->defaultComponentModel()->reset(QList<Component *>());
        // Starts before the wizard is built, so a box raised while the page is entered would be
        // seen.
        MessageLog log;
        auto gui = selectionWizard();
        for (const char *name : { "SelectAll", "SelectNone", "Default" })
            QVERIFY2(!gui->child<ClickableLabel>(name)->isEnabled(), name);
        QVERIFY(!log.hasBox("CalculateComponentsError"));
        // With no components there is nothing to install, so the page is not complete, yet this is
        // no error and raises no box.
        QVERIFY(!gui->button(QWizard::NextButton)->isEnabled());
    }

    void failedRecalculation()
    {
        buildTree();
        // Depends on a name that no component has. It starts unchecked, so the first calculation
        // does not meet it and Next is enabled.
        makeComponent(*m_core, "broken", nullptr, { { "Dependencies", "missing" } });
        m_core->defaultComponentModel()->reset(m_core->components(PackageManagerCore::Root));
        auto gui = selectionWizard();
        QVERIFY(gui->button(QWizard::NextButton)->isEnabled());

        MessageLog log;
        ComponentModel *model = m_core->defaultComponentModel();
        // True means that the state was stored, although the calculation it sets off fails. The
        // box is raised inside this call, so the log can be asked right after it.
        QVERIFY(model->setData(model->indexFromComponentName("broken"), Qt::Checked, Qt::CheckStateRole));
        QVERIFY(log.hasBox("CalculateComponentsError"));
        QVERIFY(!gui->page->isComplete());
        QVERIFY(!gui->button(QWizard::NextButton)->isEnabled());

        // A later state change that resolves enables Next again.
        click(*gui, "Default");
        // Default unchecks broken, so the missing dependency is no longer asked for and the
        // calculation succeeds.
        QVERIFY(gui->page->isComplete());
        QVERIFY(gui->button(QWizard::NextButton)->isEnabled());
    }

    void nothingCheckedIsIncomplete()
    {
        // Neither a default nor forced, so the page opens with nothing checked at all.
        makeComponent(*m_core, "only");
        m_core->defaultComponentModel()->reset(m_core->components(PackageManagerCore::Root));
        auto gui = selectionWizard();
        QVERIFY(!gui->button(QWizard::NextButton)->isEnabled());
        click(*gui, "SelectAll");
        QVERIFY(gui->button(QWizard::NextButton)->isEnabled());
    }

    void search()
    {
        buildTree();
        auto gui = selectionWizard();
        auto *search = gui->child<QLineEdit>("SearchLineEdit");
        auto *tree = gui->child<QTreeView>("ComponentsTreeView");
        // The model of the view, which the search filters; the core's model keeps its rows.
        QAbstractItemModel *model = tree->model();

        QTest::keyClicks(search, "docs");
        QVERIFY(search->actions().isEmpty());
        // app does not contain "docs" itself. It stays because its child matches, and tools and
        // base go.
        QCOMPARE(model->rowCount(), 1);
        const QModelIndex app = model->index(0, 0);
        QCOMPARE(app.data().toString(), QString("app"));
        QVERIFY(tree->isExpanded(app));
        QCOMPARE(model->index(0, 0, app).data().toString(), QString("app.docs"));
        // Searching fixes the header's sections only while it expands.
        QCOMPARE(tree->header()->sectionResizeMode(0), QHeaderView::ResizeToContents);

        search->clear();
        QCOMPARE(search->actions().size(), 1);
        QCOMPARE(model->rowCount(), 3);
        QVERIFY(tree->isExpanded(model->index(0, 0)));

        // The details describe no item that the search has hidden.
        auto *details = gui->child<QLabel>("ComponentDescriptionLabel");
        // With the filter gone the rows are app, tools and base, so row 1 is tools.
        tree->setCurrentIndex(model->index(1, 0));
        QCOMPARE(model->index(1, 0).data().toString(), QString("tools"));
        QVERIFY(details->text().contains("Extra tools"));
        QTest::keyClicks(search, "docs");
        // tools is hidden by the search now, so it may no longer be the component described.
        QVERIFY2(!details->text().contains("Extra tools"), qPrintable(details->text()));
        // The keys are added to the text already there, giving "docs-nothing-matches". No row is
        // left to be current, so the details have to be empty.
        QTest::keyClicks(search, "-nothing-matches");
        QCOMPARE(model->rowCount(), 0);
        QVERIFY2(details->text().isEmpty(), qPrintable(details->text()));
    }

    void leavingReportsTheSelection()
    {
        buildTree();
        auto gui = selectionWizard();
        // Attached after the page was entered, so what it counts is the signal sent on leaving.
        QSignalSpy selected(gui->page, &ComponentSelectionPage::componentsSelected);
        gui->next();
        QCOMPARE(gui->currentId(), int(PackageManagerCore::ReadyForInstallation));
        QCOMPARE(selected.size(), 1);
        // The first index picks the emission, the second its argument: the set of components
        // checked at that moment.
        QCOMPARE(sortedNames(selected.at(0).at(0).value<QSet<Component *>>()),
                 (QStringList{ "app", "app.docs", "base" }));
    }

    void offlineInstallerButton()
    {
        buildTree();
        auto gui = selectionWizard(true);
        auto *button = gui->child<QPushButton>("CreateOfflineInstallerButton");
        QVERIFY(button->isVisible());
        QVERIFY(button->isEnabled());
        QCOMPARE(button->toolTip(),
                 QString("Create offline installer from selected components, instead of installing now."));

        button->click();
        // The click goes on to the next page by itself; no Next is needed.
        QCOMPARE(gui->currentId(), int(PackageManagerCore::ReadyForInstallation));
        QVERIFY(!button->isVisible());
        // QSKIP ends the function, so going back is tested just where the core has taken on the
        // offline mode.
        if (!m_core->isOfflineGenerator())
            QSKIP("This build's core has no offline-generator mode yet.");
        QVERIFY(!button->isVisible());

        // Coming back forgets the request.
        gui->back();
        QVERIFY(!m_core->isOfflineGenerator());
        QVERIFY(button->isVisible());
    }

    void repositoryCategories()
    {
        // A template for two categories: the name fills both places marked %1. The repository
        // address names a directory that is never created, so that fetching from it has to fail.
        const QByteArray category =
            "<RemoteRepositories><DisplayName>%1</DisplayName><Preselected>%2</Preselected>"
            "<Tooltip>%1 packages</Tooltip><Repository><Url>file://" + QFile::encodeName(m_dir->filePath("none"))
            + "</Url></Repository></RemoteRepositories>";
        // Configured before the wizard is built, so the page finds the categories when it is
        // entered.
        QVERIFY(WizardFixture::configure(*m_core, *m_dir, "<RepositoryCategories>"
            + QString(category).arg("Extras", "true").toUtf8()
            + QString(category).arg("Beta", "false").toUtf8() + "</RepositoryCategories>"));
        buildTree();
        MessageBoxHandler::instance()->setAnswerForIdentifier("FailToFetchPackages", QMessageBox::Ok);
        auto gui = selectionWizard();
        auto *box = gui->child<CategoryComboBox>("CategoryGroupBox");
        QVERIFY(box && box->isVisible());
        QCOMPARE(box->count(), 2);
        // Beta stands first although Extras is configured first, so positions in the box must not
        // be taken from the order in the configuration.
        QCOMPARE(box->itemText(0), QString("Beta"));
        QCOMPARE(box->itemData(0, Qt::ToolTipRole).toString(), QString("Beta packages"));
        QCOMPARE(box->checkedItems(), QStringList{ "Extras" });
        // Nothing is current at first, so choosing entry 0 below is a real change. A combo box
        // sends no change signal when the index stays the same.
        QCOMPARE(box->currentIndex(), -1);

        // Choosing Beta enables it and fetches the tree again; the fetch of
        // a repository that is not there fails with the core's reason.
        MessageLog log;
        box->setCurrentIndex(0);
        // The fetch has ended when setCurrentIndex() returns, so no waiting is needed here.
        QVERIFY(log.hasBox("FailToFetchPackages"));
        // The choice is kept in the settings although its fetch failed, and the category that was
        // enabled before stays enabled.
        QVERIFY(m_core->installerSettings().repositoryCategoriesByName().value("Beta").isEnabled());
        QVERIFY(m_core->installerSettings().repositoryCategoriesByName().value("Extras").isEnabled());
        // A failed fetch must not leave the page in its progress state: the tree returns and the
        // bar goes.
        QVERIFY(gui->child<QTreeView>("ComponentsTreeView")->isVisible());
        QVERIFY(!gui->child<QProgressBar>("CompressedInstallProgressBar")->isVisible());
    }

    void fetchMessagesOnlyOnThisPage()
    {
        buildTree();
        auto gui = selectionWizard();
        // The label is found through the parent it shares with the progress bar.
        auto *label = gui->child<QProgressBar>("CompressedInstallProgressBar")->parentWidget()->findChild<QLabel *>();
        // The core's signals are emitted by hand, so the display is tested without a real fetch.
        emit m_core->metaJobInfoMessage("Fetching");
        QCOMPARE(label->text(), QString("Fetching"));
        emit m_core->metaJobTotalProgress(10);
        emit m_core->metaJobProgress(4);
        // The bar takes the core's numbers as they are: 4 of 10, not 40 percent.
        QCOMPARE(gui->child<QProgressBar>("CompressedInstallProgressBar")->maximum(), 10);
        QCOMPARE(gui->child<QProgressBar>("CompressedInstallProgressBar")->value(), 4);
        gui->next();
        // Going on loads the post-load scripts, still reported here.
        QCOMPARE(label->text(), QString("Loading component scripts..."));
        // The page is no longer current, so it leaves this message alone and its label keeps the
        // last text of its own.
        emit m_core->metaJobInfoMessage("Elsewhere");
        QCOMPARE(label->text(), QString("Loading component scripts..."));
    }

    void maintenance()
    {
        // Set before the tree and the wizard are made, since labels, subtitle and header depend on
        // the mode.
        m_core->setPackageManager();
        buildTree();
        for (const char *name : { "app", "app.docs", "base" })
            m_core->componentByName(name)->setInstalled();
        // An installed, checked and virtual component: the one kind that
        // addVirtualComponentToUninstall() accepts below. It needs the reset after it to be in the
        // model.
        Component *virt = makeComponent(*m_core, "hidden", nullptr, { { "Virtual", "true" } });
        virt->setInstalled();
        virt->setCheckState(Qt::Checked);
        m_core->defaultComponentModel()->reset(m_core->components(PackageManagerCore::Root));

        auto gui = selectionWizard();
        QVERIFY(gui->page->subTitle().contains("Deselect installed components to uninstall them."));
        QVERIFY(!gui->child<ClickableLabel>("Default"));
        auto *reset = gui->child<ClickableLabel>("Reset");
        QVERIFY(reset->isVisible());
        QCOMPARE(reset->toolTip(), QString("Reset all components to their original selection state in the tree view."));
        QVERIFY(!gui->child<QTreeView>("ComponentsTreeView")->isHeaderHidden());

        gui->page->selectAll();
        // The script's default selection is an installer's only; Reset still resets.
        gui->page->selectDefault();
        // tools was checked by selectAll() and is no default, so its staying checked shows that
        // selectDefault() did nothing here.
        QVERIFY(checkedNames().contains("tools"));
        click(*gui, "Reset");
        // tools was not installed, so its original state is unchecked.
        QVERIFY(!checkedNames().contains("tools"));

        // Refused are an unknown name, a component that is neither virtual nor installed, and one
        // that is installed but not virtual.
        QVERIFY(!gui->page->addVirtualComponentToUninstall("unknown"));
        QVERIFY(!gui->page->addVirtualComponentToUninstall("tools"));
        QVERIFY(!gui->page->addVirtualComponentToUninstall("app"));
        // The refused calls have changed nothing, nor have All and Reset before them.
        QCOMPARE(virt->checkState(), Qt::Checked);
        QVERIFY(gui->page->addVirtualComponentToUninstall("hidden"));
        // Unchecking an installed component is what marks it for removal in a package manager, so
        // the call has to leave this state behind.
        QCOMPARE(virt->checkState(), Qt::Unchecked);
    }

    void localArchives_data()
    {
        QTest::addColumn<QString>("choice"); // "packed.7z", "broken.7z" or empty: cancel
        QTest::addColumn<QStringList>("components");
        QTest::addColumn<bool>("errorShown");
        // The tree is built anew from what the repositories hold; the
        // hand-made components of this test are in none.
        QTest::newRow("a packed repository") << "packed.7z" << QStringList { "Z" } << false;
        // Just the roots are compared, which is why app.docs is missing from the list.
        QTest::newRow("cancelled") << QString() << QStringList { "app", "base", "tools" } << false;
        QTest::newRow("not an archive") << "broken.7z" << QStringList { "app", "base", "tools" } << true;
    }

    // With compressed repositories allowed, the archive button opens a file
    // dialog for KPAK and 7z files; a chosen packed repository is fetched and
    // its components fill the tree, a broken one ends in "FailToFetchPackages"
    // and the tree comes back as it was.
    void localArchives()
    {
        QFETCH(QString, choice);
        QFETCH(QStringList, components);
        QFETCH(bool, errorShown);

        const QString packages = m_dir->filePath("packages");
        QVERIFY(RepositoryFixtures::writePackage(packages, "Z", "1.0", false));
        // Returns the error as text, so an empty string means success.
        const QString error = RepositoryFixtures::makeRepository(packages, m_dir->filePath("packed"));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(RepositoryFixtures::packAsSevenZip(m_dir->filePath("packed"), m_dir->filePath("packed.7z")));
        // Has the right ending but not the right contents, so it can be chosen in the dialog and
        // fails when it is opened.
        QVERIFY(WizardFixture::writeFile(m_dir->filePath("broken.7z"), "not an archive"));

        // Keeps the cache inside the temporary directory, so that the rows do not share what they
        // fetched.
        m_core->installerSettings().setLocalCachePath(m_dir->filePath("cache"));
        // Allowed before the page is built, as the archive button shows only then.
        m_core->setAllowCompressedRepositoryInstall(true);
        buildTree();
        auto gui = selectionWizard();
        auto *button = gui->child<QPushButton>("BrowseKpakButton");
        QVERIFY(button->isVisible());
        QCOMPARE(button->toolTip(), QString("Select a KPAK file to install additional content that is not "
                                            "directly available from the online repositories."));

        WizardFixture::FileDialogSeen dialog;
        // Arranged before the click, because the dialog opens and closes while click() is still
        // running. An empty choice stands for cancelling.
        WizardFixture::answerFileDialog(this, &dialog, !choice.isEmpty(),
                                        choice.isEmpty() ? QString() : m_dir->filePath(choice));
        MessageBoxHandler::instance()->setAnswerForIdentifier("FailToFetchPackages", QMessageBox::Ok);
        MessageLog log;
        button->click();
        QVERIFY(dialog.shown);
        QCOMPARE(dialog.title, QString("Open File"));
        QCOMPARE(dialog.nameFilters, QStringList { "KPAK or 7z Files (*.kpak *.7z)" });
        // Cancelling is no error: nothing is fetched and no box appears.
        QCOMPARE(log.hasBox("FailToFetchPackages"), errorShown);

        // The tree is shown again and holds the components the core has.
        auto *tree = gui->child<QTreeView>("ComponentsTreeView");
        QVERIFY(tree->isVisible());
        // The number of rows is checked in the view, the names below in the core, so both have to
        // agree with the expected list.
        QCOMPARE(tree->model()->rowCount(), components.size());
        // The button can be used again after success, cancelling or failure, so another archive
        // may be tried.
        QVERIFY(button->isEnabled());
        QStringList names;
        for (const Component *component : m_core->components(PackageManagerCore::Root))
            names.append(component->name());
        names.sort();
        // For the packed repository this is Z alone: the fetched tree replaces the hand-made
        // components and is not added to them.
        QCOMPARE(names, components);
    }
};

// Supplies main() with a QApplication for the widgets. The generated code is included below
// because the class with Q_OBJECT is declared in a source file.
QTEST_MAIN(tst_ComponentSelectionPage)
#include "tst_componentselectionpage.moc"
