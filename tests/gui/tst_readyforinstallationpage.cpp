// The ready-for-installation page in a real wizard: the install and
// uninstall lists with their sizes for each mode, the commit button texts,
// the removal warning of a complete uninstallation, and completeness from
// the selection's resolution and the disk-space check.
#undef QT_NO_CAST_FROM_ASCII

#include "layoutcheck.h"
#include "wizardfixture.h"
#include "../components/componenttree.h"

#include <components/componentmodel.h>
#include <core/packagemanagercore.h>
#include <foundation/utils.h>
#include <gui/labelwithpixmap.h>
#include <gui/packagemanagergui.h>
#include <gui/readyforinstallationpage.h>
#include <gui/spacewidget.h>

#include <QtCore/QTemporaryDir>

#include <functional>
#include <limits>
#include <QtTest/QtTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QTreeView>

using namespace Ostra;

namespace {

using TestGui = WizardFixture::PageWizard<ReadyForInstallationPage>;

bool shown(const TestGui &gui, const char *name)
{
    return gui.child<QWidget>(name)->isVisible();
}

// Name and size text of every row of the tree, depth first.
QStringList rows(const TestGui &gui, const char *treeName)
{
    QStringList result;
    QAbstractItemModel *model = gui.child<QTreeView>(treeName)->model();
    std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            result << index.data().toString() + " " + index.siblingAtColumn(5).data().toString();
            walk(index);
        }
    };
    walk(QModelIndex());
    return result;
}

} // namespace

class tst_ReadyForInstallationPage : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<PackageManagerCore> m_core;

    // app (2 KiB) ─ app.docs (1 KiB) ; tools (3 KiB)
    void buildTree(const QString &appSize = "2048")
    {
        Component *app = makeComponent(*m_core, "app", nullptr, { { "UncompressedSize", appSize } });
        makeComponent(*m_core, "app.docs", app, { { "UncompressedSize", "1024" } });
        makeComponent(*m_core, "tools", nullptr, { { "UncompressedSize", "3072" } });
    }

    // Checks the components as a click in the tree would.
    void check(const QStringList &names)
    {
        ComponentModel *model = m_core->defaultComponentModel();
        model->reset(m_core->components(PackageManagerCore::Root));
        for (const QString &name : names) {
            const QModelIndex index = model->indexFromComponentName(name);
            QVERIFY2(model->setData(index, Qt::Checked, Qt::CheckStateRole), qPrintable(name));
        }
        // The selection page recalculates on every change of the check states.
        m_core->recalculateAllComponents();
    }

    std::unique_ptr<TestGui> readyWizard()
    {
        return WizardFixture::wizardOnPage<ReadyForInstallationPage>(
            m_core.get(), { PackageManagerCore::ComponentSelection, "ComponentSelectionPage" },
            PackageManagerCore::ReadyForInstallation, { PackageManagerCore::PerformInstallation, "PerformInstallationPage" });
    }

private slots:
    void init()
    {
        QVERIFY(WizardFixture::setUpInstaller(m_dir, m_core));
        m_core->setValue("TargetDir", m_dir->filePath("target"));
    }

    void cleanup()
    {
        WizardFixture::tearDown(m_dir, m_core);
    }

    void installer()
    {
        buildTree();
        check({ "app" });
        auto gui = readyWizard();
        QCOMPARE(gui->currentId(), int(PackageManagerCore::ReadyForInstallation));
        QCOMPARE(gui->page->objectName(), QString("ReadyForInstallationPage"));
        QCOMPARE(gui->page->title(), QString("<font color=\"\">Installation Summary</font>"));
        QVERIFY(gui->page->isCommitPage());
        QCOMPARE(gui->button(QWizard::CommitButton)->text(), QString("&Install"));
        QVERIFY(gui->button(QWizard::CommitButton)->isEnabled());

        QVERIFY(!shown(*gui, "RemoveAllMsgLabel"));
        QVERIFY(!shown(*gui, "UninstallComponentsWidget"));
        QVERIFY(shown(*gui, "InstallComponentsWidget"));
        QCOMPARE(gui->child<QLabel>("InstallMsgLabel")->text(), QString("You are installing"));
        QCOMPARE(rows(*gui, "InstallComponentsTreeview"), (QStringList{ "app " + formatByteSize(3072), "app.docs " + formatByteSize(1024) }));
        auto *tree = gui->child<QTreeView>("InstallComponentsTreeview");
        QVERIFY(tree->isHeaderHidden());
        for (int column = 1; column <= 4; ++column)
            QVERIFY(tree->isColumnHidden(column));
        QVERIFY(!tree->isColumnHidden(5));
        // The size serves every role, tool tip included.
        const QModelIndex size = tree->model()->index(0, 5);
        QCOMPARE(size.data(Qt::ToolTipRole), size.data(Qt::DisplayRole));

        // The space widget below the lists tells what the selection needs.
        auto *space = gui->page->findChild<SpaceWidget *>("SpaceItem");
        QVERIFY(space && space->isVisible());
        QStringList texts;
        for (const QLabel *label : space->findChildren<QLabel *>())
            texts << label->text();
        QVERIFY2(texts.contains("Space required: " + formatByteSize(m_core->requiredDiskSpace(), 2)),
                 qPrintable(texts.join(", ")));
        QVERIFY(!space->findChild<LabelWithPixmap *>("SpaceWarning")->isVisible());

        const QString shots = qEnvironmentVariable("OKT_SCREENSHOT_DIR");
        if (!shots.isEmpty())
            QVERIFY(gui->grab().save(QDir(shots).filePath("readyforinstallation.png")));

        // Going back gives the wizard its own commit text again.
        gui->back();
        QCOMPARE(gui->page->buttonText(QWizard::CommitButton), gui->defaultButtonText(QWizard::CommitButton));

        // A second visit shows the new selection.
        ComponentModel *model = m_core->defaultComponentModel();
        model->setData(model->indexFromComponentName("tools"), Qt::Checked, Qt::CheckStateRole);
        m_core->recalculateAllComponents();
        gui->next();
        QCOMPARE(rows(*gui, "InstallComponentsTreeview"),
                 (QStringList{ "app " + formatByteSize(3072), "app.docs " + formatByteSize(1024),
                              "tools " + formatByteSize(3072) }));
    }

    void notEnoughSpace()
    {
        buildTree(QString::number(std::numeric_limits<qint64>::max() / 4));
        check({ "app" });
        auto gui = readyWizard();
        QVERIFY(!gui->button(QWizard::CommitButton)->isEnabled());
        auto *warning = gui->page->findChild<LabelWithPixmap *>("SpaceWarning");
        QVERIFY(warning->isVisible());
        QCOMPARE(warning->text(), QString("There is not enough disk space for the installation"));
        QVERIFY(!m_core->diskSpaceMessage().isEmpty());

        const QString shots = qEnvironmentVariable("OKT_SCREENSHOT_DIR");
        if (!shots.isEmpty())
            QVERIFY(gui->grab().save(QDir(shots).filePath("readyforinstallation-nospace.png")));
    }

    void unresolvedSelection()
    {
        buildTree();
        makeComponent(*m_core, "broken", nullptr, { { "Dependencies", "missing" } });
        check({ "broken" });
        auto gui = readyWizard();
        QCOMPARE(gui->currentId(), int(PackageManagerCore::ReadyForInstallation));
        QVERIFY(!gui->button(QWizard::CommitButton)->isEnabled());
    }

    void uninstaller()
    {
        m_core->setUninstaller();
        buildTree();
        check({});
        auto gui = readyWizard();
        QCOMPARE(gui->button(QWizard::CommitButton)->text(), QString("U&ninstall"));
        QVERIFY(gui->button(QWizard::CommitButton)->isEnabled());
        QVERIFY(shown(*gui, "RemoveAllMsgLabel"));
        QCOMPARE(gui->child<QLabel>("RemoveAllMsgLabel")->text(),
                 QString("All required information is now available to begin removing Widget from your computer.<br>"
                         "<font color=\"red\">The program directory %1 will be deleted completely</font>, "
                         "including all content in that directory!").arg(m_dir->filePath("target")));
        QVERIFY(!shown(*gui, "InstallComponentsWidget"));
        QVERIFY(!shown(*gui, "UninstallComponentsWidget"));
        QVERIFY(!gui->page->findChild<SpaceWidget *>());

        const QString shots = qEnvironmentVariable("OKT_SCREENSHOT_DIR");
        if (!shots.isEmpty())
            QVERIFY(gui->grab().save(QDir(shots).filePath("readyforinstallation-uninstall.png")));
    }

    void packageManager()
    {
        m_core->setPackageManager();
        buildTree();
        Component *app = m_core->componentByName("app");
        Component *extra = makeComponent(*m_core, "app.extra", app, { { "UncompressedSize", "512" } });
        for (Component *component : { app, m_core->componentByName("app.docs"), extra })
            component->setInstalled();
        check({ "app.extra", "tools" });
        // The docs go, the tools come.
        auto gui = readyWizard();
        QCOMPARE(gui->button(QWizard::CommitButton)->text(), QString("U&pdate"));
        QVERIFY(shown(*gui, "InstallComponentsWidget"));
        QVERIFY(shown(*gui, "UninstallComponentsWidget"));
        QCOMPARE(gui->child<QLabel>("UninstallMsgLabel")->text(), QString("You are uninstalling"));
        QCOMPARE(rows(*gui, "InstallComponentsTreeview"), QStringList{ "tools " + formatByteSize(3072) });
        // The installed parent is listed with the size of what goes below it.
        QCOMPARE(rows(*gui, "UninstallComponentsTreeview"), (QStringList{ "app " + formatByteSize(1024), "app.docs " + formatByteSize(1024) }));

        const QString shots = qEnvironmentVariable("OKT_SCREENSHOT_DIR");
        if (!shots.isEmpty())
            QVERIFY(gui->grab().save(QDir(shots).filePath("readyforinstallation-packagemanager.png")));
    }

    void offlineGenerator()
    {
        buildTree();
        check({ "tools" });
        m_core->setOfflineGenerator();
        if (!m_core->isOfflineGenerator())
            QSKIP("This build's core has no offline-generator mode yet.");
        auto gui = readyWizard();
        QCOMPARE(gui->child<QLabel>("InstallMsgLabel")->text(), QString("You are including following packages"));
        QCOMPARE(gui->button(QWizard::CommitButton)->text(), QString("Create Offline Installer"));
    }

    void readableInTheSmallestWindow_data()
    {
        LayoutCheck::addWindowSizes();
    }

    // The summary with its sizes and the space line read whole in every
    // size.
    void readableInTheSmallestWindow()
    {
        QFETCH(QSize, size);
        buildTree("123456789");
        check({ "app", "tools" });
        auto gui = readyWizard();
        const QStringList problems = LayoutCheck::problemsAt(gui.get(), size, "readyforinstallation");
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
    }
};

QTEST_MAIN(tst_ReadyForInstallationPage)
#include "tst_readyforinstallationpage.moc"
