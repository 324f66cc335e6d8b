// The component selection page on a 1280×1024 screen at the scale factor 2
// (640×512 for the layout): the details move below the tree so that the
// window fits the screen with its frame and buttons, as the wizard is on
// any other page.
#undef QT_NO_CAST_FROM_ASCII

#include "wizardfixture.h"
#include "../components/componenttree.h"

#include <components/componentmodel.h>
#include <core/packagemanagercore.h>
#include <foundation/messageboxhandler.h>
#include <gui/componentselectionpage.h>

#include <QtCore/QTemporaryDir>
#include <QtGui/QScreen>
#include <QtTest/QtTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QTreeView>

using namespace Ostra;

// Runs one wizard on a simulated small screen. main() has to prepare the screen description and
// the environment before the application exists; init() then makes a fresh core, and the test
// fills its component model before it opens the wizard.
class tst_ComponentSelectionFit : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Declared after the directory, so it is destroyed first should both still be set: the core
    // never outlives the directory it was set up with.
    std::unique_ptr<PackageManagerCore> m_core;

private slots:
    void init()
    {
        // When this fails, Qt Test skips the test function, so the test itself need not check the
        // core.
        QVERIFY(WizardFixture::setUpInstaller(m_dir, m_core));
        // An answer given in advance keeps a failed calculation from waiting for a click that
        // nobody makes.
        MessageBoxHandler::instance()->setAnswerForIdentifier("CalculateComponentsError", QMessageBox::Ok);
    }

    void cleanup()
    {
        WizardFixture::tearDown(m_dir, m_core);
    }

    void fitsTheScreen()
    {
        // 1280x1024 divided by the scale factor 2 gives 640x512. If the platform settings were not
        // taken up, the test stops here and not at a confusing size later.
        QCOMPARE(qApp->primaryScreen()->geometry(), QRect(0, 0, 640, 512));
        Component *app = makeComponent(*m_core, "org.example.application", nullptr,
                                       { { "DisplayName", "Application with its documentation" },
                                         { "Description", "The application and everything it needs" },
                                         { "Default", "true" } });
        makeComponent(*m_core, "org.example.application.documentation", app,
                      { { "DisplayName", "Documentation" }, { "Description", "Its manual" } });
        // The model is handed the root components after both exist; the documentation comes in as
        // a child of the application.
        m_core->defaultComponentModel()->reset(m_core->components(PackageManagerCore::Root));

        // Plain pages before and after give the selection page both a way back and a way on, so
        // Back and Next are there to be measured below.
        auto gui = WizardFixture::wizardOnPage<ComponentSelectionPage>(m_core.get(),
            WizardFixture::PlainPage{ PackageManagerCore::Introduction, "IntroductionPage" },
            PackageManagerCore::ComponentSelection,
            WizardFixture::PlainPage{ PackageManagerCore::ReadyForInstallation, "ReadyForInstallationPage" });
        QVERIFY(QTest::qWaitForWindowExposed(gui.get()));
        QCOMPARE(gui->currentId(), int(PackageManagerCore::ComponentSelection));

        // Both rectangles are in scaled pixels, and frameGeometry() includes the window's frame
        // where rect() would leave it out.
        const QRect available = gui->screen()->availableGeometry();
        // The window comes back onto the screen once the details are below.
        QTRY_VERIFY2(available.contains(gui->frameGeometry()),
                     qPrintable(QString("window %1x%2 at %3,%4 on a screen of %5x%6")
                                    .arg(gui->frameGeometry().width()).arg(gui->frameGeometry().height())
                                    .arg(gui->frameGeometry().x()).arg(gui->frameGeometry().y())
                                    .arg(available.width()).arg(available.height())));
        const auto *tree = gui->page->findChild<QTreeView *>("ComponentsTreeView");
        const auto *description = gui->page->findChild<QLabel *>("ComponentDescriptionLabel");
        QVERIFY(tree && description);
        // Both points are mapped to the wizard, as the widgets may have different parents. A tree
        // at y 60 with a height of 200 ends at 260, so the description has to start below that.
        QVERIFY2(description->mapTo(gui.get(), QPoint(0, 0)).y() > tree->mapTo(gui.get(), QPoint(0, tree->height())).y(),
                 "the details stand beside the tree");
        // Every button reads whole and lies in the window.
        for (int which : { QWizard::BackButton, QWizard::NextButton, QWizard::CancelButton }) {
            const QAbstractButton *button = gui->button(QWizard::WizardButton(which));
            QVERIFY(button && button->isVisible());
            // A button narrower than its size hint would cut its text.
            QVERIFY2(button->width() >= button->sizeHint().width(), qPrintable(button->text()));
            QVERIFY2(gui->rect().contains(QRect(button->mapTo(gui.get(), QPoint(0, 0)), button->size())),
                     qPrintable(button->text()));
        }

        const QString shots = qEnvironmentVariable("OKT_SCREENSHOT_DIR");
        // Saving creates no directories, so the named one must exist; a failed save fails the
        // test.
        if (!shots.isEmpty())
            QVERIFY(gui->grab().save(QDir(shots).filePath("componentselection-scale2.png")));
    }
};

// QTEST_MAIN would construct the application first, too early for the settings made here.
int main(int argc, char *argv[])
{
    // The screen and the scale factor are read when the application starts.
    QTemporaryDir dir;
    const QString screens = dir.filePath("screens.json");
    // The file describes the screen in real pixels with a ratio of 1; the halving comes from
    // QT_SCALE_FACTOR alone.
    if (!WizardFixture::writeFile(screens, "{ \"screens\": [ { \"name\": \"OffscreenScreen\", \"x\": 0, \"y\": 0, "
                                           "\"width\": 1280, \"height\": 1024, \"logicalDpi\": 96, "
                                           "\"logicalBaseDpi\": 96, \"dpr\": 1 } ] }")) {
        return 1;
    }
    // The directory lives until main() returns, so the file is there when the platform plugin
    // reads it.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(screens));
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication application(argc, argv);
    tst_ComponentSelectionFit test;
    // The result is the number of failed tests, so zero means success to the caller.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_componentselectionfit.moc"
