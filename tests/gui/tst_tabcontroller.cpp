// The controller with the two concrete wizards as the graphical application
// builds them: start-up in installer, maintenance and updater mode with
// their page sets, the control script loaded once, restarts, and the
// settings and about dialogs.
#undef QT_NO_CAST_FROM_ASCII

#include "wizardfixture.h"

#include <components/scriptengine.h>
#include <core/packagemanagercore.h>
#include <foundation/errors.h>
#include <foundation/settings.h>
#include <gui/aboutapplicationdialog.h>
#include <gui/installergui.h>
#include <gui/introductionpage.h>
#include <gui/restartpage.h>
#include <gui/settingsdialog.h>
#include <gui/tabcontroller.h>

#include <QtCore/QLoggingCategory>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkProxy>
#include <QtTest/QtTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QRadioButton>

#include <functional>

using namespace Ostra;

namespace {

// Runs action on the next modal dialog of type T once it is shown, then
// closes it; counts the dialogs met.
template<typename T>
class ModalDialogWatcher : public QObject
{
public:
    explicit ModalDialogWatcher(std::function<void(T *)> action = {})
        : m_action(std::move(action))
    {
        // Polls with a timer because the opener does not return until the dialog is closed, while
        // timers keep firing in the nested event loop.
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
            // Other modal widgets fail the cast and are left alone, so watchers for two dialog
            // types can run side by side, as in clearCache(). A dialog already handled is skipped
            // on later ticks.
            if (!dialog || dialog == m_last)
                return;
            // Stored before the action runs, because the action may enter an event loop of its own
            // while this dialog is still open. As a QPointer, m_last turns null when the dialog
            // dies, so a later dialog at the same address counts as new.
            m_last = dialog;
            ++count;
            if (m_action)
                m_action(dialog);
            // Rejecting lets the blocked opener return. Nothing is accepted here, so a test that
            // wants a change emits the dialog's signal in its action.
            dialog->reject();
        });
        m_timer.start(20);
    }
    int count = 0;

private:
    QTimer m_timer;
    QPointer<T> m_last;
    std::function<void(T *)> m_action;
};

// Leaves two traces in the core's values: 'constructed' goes up by one per Controller object,
// starting from '0', and 'entered' gains an 'i' per call of the introduction callback. After a
// start and one restart they read "1" and "ii".
const QByteArray controlScript =
    "function Controller() {\n"
    "  installer.setValue('constructed', String(Number(installer.value('constructed', '0')) + 1)); }\n"
    "Controller.prototype.IntroductionPageCallback = function() {\n"
    "  installer.setValue('entered', installer.value('entered') + 'i'); };\n";

} // namespace

// Each test function gets a fresh directory and core from init(), sets the core's mode if it needs
// another one, and then builds the controller.
class tst_TabController : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<PackageManagerCore> m_core;

    // The controller as the graphical application builds it.
    std::unique_ptr<TabController> makeController(const QByteArray &script = controlScript)
    {
        auto controller = std::make_unique<TabController>();
        controller->setCore(m_core.get());
        if (!script.isEmpty()) {
            // The file lives in the test's directory, which has to outlast controller->init(),
            // where the script is run.
            const QString path = m_dir->filePath("control.qs");
            WizardFixture::writeFile(path, script);
            controller->setControlScriptFile(path);
        }
        // The wizard class follows the core's mode at this moment, so a test calls setUpdater(),
        // setPackageManager() or setUninstaller() before makeController().
        if (m_core->isInstaller())
            controller->setWizard(new InstallerGui(m_core.get()));
        else
            controller->setWizard(new MaintenanceGui(m_core.get()));
        return controller;
    }

    void configureRepository()
    {
        QVERIFY(WizardFixture::configure(*m_core, *m_dir,
            "<RemoteRepositories><Repository><Url>file:///nowhere/repo</Url></Repository></RemoteRepositories>"));
    }

private slots:
    void initTestCase()
    {
        // ignoreMessage() in installerStartUp() fails that test when its debug message does not
        // come, so debug output is enabled beforehand.
        QLoggingCategory::setFilterRules("okt.installer.installlog.debug=true");
    }

    void init()
    {
        QVERIFY(WizardFixture::setUpInstaller(m_dir, m_core));
    }

    void cleanup()
    {
        WizardFixture::tearDown(m_dir, m_core);
    }

    void installerStartUp()
    {
        auto controller = makeController();
        PackageManagerGui *gui = controller->wizard();
        // Every standard page but the start-menu page.
        QCOMPARE(gui->pageIds(), (QList<int> { 0x1000, 0x2000, 0x3000, 0x4000, 0x6000, 0x7000, 0x8000 }));
        QCOMPARE(gui->windowTitle(), QString("Demo Setup"));
        for (ScriptEngine *engine : { m_core->controlScriptEngine(), m_core->componentScriptEngine() }) {
            // typeof yields "undefined" for an unknown name instead of throwing, so a missing page
            // shows up in the joined string at its own position. The check comes before init():
            // the pages are objects in both engines as soon as the wizard is set.
            QCOMPARE(engine->evaluate("[typeof IntroductionPage, typeof TargetDirectoryPage,"
                                      " typeof ComponentSelectionPage, typeof LicenseAgreementPage,"
                                      " typeof ReadyForInstallationPage, typeof PerformInstallationPage,"
                                      " typeof FinishedPage].join()").toString(),
                     QString("object,object,object,object,object,object,object"));
        }

        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Using control script: .*control.qs"));
        QCOMPARE(controller->init(), 0);
        QVERIFY(gui->isVisible());
        QCOMPARE(gui->currentId(), int(PackageManagerCore::Introduction));
        QCOMPARE(m_core->value("constructed"), QString("1"));
        QCOMPARE(m_core->value("entered"), QString("i"));
        // The introduction page asks for the settings button.
        QVERIFY(gui->button(QWizard::CustomButton1)->isVisible());

        // A restart loads nothing again and starts at the first page.
        m_core->setCanceled();
        // The core was set to canceled first, so that Unfinished proves the restart reset it. The
        // status is compared at once, whereas the page entry is polled for because it comes later
        // from the event loop.
        controller->restartWizard();
        QCOMPARE(m_core->status(), int(PackageManagerCore::Unfinished));
        QTRY_COMPARE(m_core->value("entered"), QString("ii"));
        QCOMPARE(m_core->value("constructed"), QString("1"));
    }

    void withoutControlScript()
    {
        // An empty script makes makeController() skip setControlScriptFile(), so no callback runs
        // and 'entered' stays unset, which reads as an empty string.
        auto controller = makeController(QByteArray());
        QCOMPARE(controller->init(), 0);
        QCOMPARE(m_core->value("entered"), QString());
        QCOMPARE(controller->wizard()->currentId(), int(PackageManagerCore::Introduction));
    }

    void silentWizardStaysHidden()
    {
        auto controller = makeController();
        controller->wizard()->setSilent(true);
        // Silence hides the window but does not stop the page flow: the introduction callback
        // still runs once.
        controller->init();
        QVERIFY(!controller->wizard()->isVisible());
        QCOMPARE(m_core->value("entered"), QString("i"));
    }

    void brokenControlScript()
    {
        // The throw sits in the constructor function, so it surfaces while init() runs the script,
        // as an exception rather than a return code.
        auto controller = makeController("function Controller() { throw new Error('broken'); }\n");
        QVERIFY_THROWS_EXCEPTION(Ostra::Error, controller->init());
    }

    void maintenanceStartUp_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("package manager") << "PackageManagerRadioButton";
        QTest::newRow("updater") << "UpdaterRadioButton";
    }

    void maintenanceStartUp()
    {
        QFETCH(QString, mode);
        configureRepository();
        if (mode == "UpdaterRadioButton")
            m_core->setUpdater();
        else
            m_core->setPackageManager();
        auto controller = makeController();
        PackageManagerGui *gui = controller->wizard();
        QCOMPARE(gui->windowTitle(), QString("Maintain Demo"));
        // Against the installer's set, 0x2000 is gone and the restart page is added at the end.
        QCOMPARE(gui->pageIds(),
                 (QList<int> { 0x1000, 0x3000, 0x4000, 0x6000, 0x7000, 0x8000, RestartPage::Id }));
        QCOMPARE(m_core->controlScriptEngine()->evaluate("typeof RestartPage").toString(), QString("object"));

        controller->init();
        QCOMPARE(gui->currentId(), int(PackageManagerCore::Introduction));
        QVERIFY(gui->findChild<QRadioButton *>(mode)->isChecked());

        // Removal hides the restart page; updating brings it back.
        gui->findChild<QRadioButton *>("UninstallerRadioButton")->click();
        // The click alone switches the core's mode, and the page set follows it; page() returns
        // null for an id that is not in the wizard.
        QVERIFY(m_core->isUninstaller());
        QVERIFY(!gui->page(RestartPage::Id));
        gui->findChild<QRadioButton *>("UpdaterRadioButton")->click();
        QVERIFY(gui->page(RestartPage::Id));
    }

    void maintenanceUninstallerHidesRestartPage()
    {
        configureRepository();
        m_core->setUninstaller();
        // The mode is set up front, so the restart page has to be absent without init() or a
        // click. The introduction page is checked too, to show that the wizard is not simply
        // empty.
        auto controller = makeController();
        QVERIFY(!controller->wizard()->page(RestartPage::Id));
        QVERIFY(controller->wizard()->page(PackageManagerCore::Introduction));
    }

    // The restart page's request writes the tool, resets the core and starts
    // the wizard again from the event loop.
    void restartPageRestarts()
    {
        configureRepository();
        m_core->setPackageManager();
        auto controller = makeController();
        controller->init();
        // Gives the status a value that the reset has to change; otherwise Unfinished would prove
        // nothing.
        m_core->setCanceled();
        auto *restartPage = qobject_cast<RestartPage *>(controller->wizard()->page(RestartPage::Id));
        QVERIFY(restartPage);
        emit restartPage->restart();
        QCOMPARE(m_core->status(), int(PackageManagerCore::Unfinished));
        // A single 'i' straight after the signal shows that the new start is deferred: the core is
        // reset inside the call, the page is entered later.
        QCOMPARE(m_core->value("entered"), QString("i"));
        QTRY_COMPARE(m_core->value("entered"), QString("ii"));
    }

    void settingsDialogWithoutChanges()
    {
        auto controller = makeController();
        controller->init();
        PackageManagerGui *gui = controller->wizard();
        auto *introduction = qobject_cast<IntroductionPage *>(gui->page(PackageManagerCore::Introduction));
        // A marker: a restart empties this label, as changedNetworkSettingsRestart() checks, so
        // finding the text again shows that none took place.
        introduction->setErrorMessage("kept");
        ModalDialogWatcher<SettingsDialog> watcher;
        emit gui->settingsButtonClicked();
        QCOMPARE(watcher.count, 1);
        // A queued restart would run during this wait; comparing at once would miss it.
        QTest::qWait(50);
        QCOMPARE(m_core->value("entered"), QString("i"));
        QCOMPARE(gui->findChild<QLabel *>("ErrorLabel")->text(), QString("kept"));
        QCOMPARE(m_core->status(), int(PackageManagerCore::Unfinished));
    }

    void changedNetworkSettingsRestart()
    {
        auto controller = makeController();
        controller->init();
        PackageManagerGui *gui = controller->wizard();
        auto *introduction = qobject_cast<IntroductionPage *>(gui->page(PackageManagerCore::Introduction));
        introduction->setErrorMessage("old error");

        const QNetworkProxy proxy(QNetworkProxy::HttpProxy, "proxy.example", 3128);
        const QString cachePath = m_dir->filePath("cache");
        {
            // The enclosing block destroys this watcher before the second click, so it cannot
            // close that dialog ahead of the new watcher.
            ModalDialogWatcher<SettingsDialog> watcher([&](SettingsDialog *dialog) {
                // A copy of the current settings, so the signal carries the three changed values
                // along with the others as they were.
                Settings changed = m_core->installerSettings();
                changed.setProxyType(Settings::UserDefinedProxy);
                changed.setHttpProxy(proxy);
                changed.setLocalCachePath(cachePath);
                emit dialog->networkSettingsChanged(changed);
            });
            emit gui->settingsButtonClicked();
            QCOMPARE(watcher.count, 1);
        }
        const Settings &settings = m_core->installerSettings();
        QCOMPARE(settings.proxyType(), Settings::UserDefinedProxy);
        QCOMPARE(settings.httpProxy().hostName(), QString("proxy.example"));
        QCOMPARE(settings.localCachePath(), cachePath);
        QCOMPARE(m_core->status(), int(PackageManagerCore::Unfinished));
        QCOMPARE(gui->findChild<QLabel *>("ErrorLabel")->text(), QString());
        QTRY_COMPARE(m_core->value("entered"), QString("ii"));
        QCOMPARE(gui->currentId(), int(PackageManagerCore::Introduction));

        // One dialog per click after the restart, too.
        ModalDialogWatcher<SettingsDialog> again;
        // Connections doubled by the restart would open two dialogs here and give a count of 2.
        emit gui->settingsButtonClicked();
        QCOMPARE(again.count, 1);
    }

    // The cache is cleared on a worker while the dialog is disabled; the
    // box after it shows the core's outcome.
    void clearCache()
    {
        auto controller = makeController();
        controller->init();
        QString expectedError;
        // The direct call supplies the expected outcome, success or error text, and the dialog has
        // to report the same one.
        const bool expectedSuccess = m_core->clearLocalCache(&expectedError);

        bool enabledDuringBox = false;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString text;
        QMessageBox::StandardButtons buttons;
        bool modalToDialog = false;
        // Created before the signal is emitted, because the box opens and has to be closed before
        // settingsButtonClicked() returns.
        ModalDialogWatcher<QMessageBox> boxWatcher([&](QMessageBox *box) {
            icon = box->icon();
            text = box->text();
            buttons = box->standardButtons();
            modalToDialog = box->windowModality() == Qt::WindowModal
                && qobject_cast<SettingsDialog *>(box->parentWidget());
            // Read while the box is open: the dialog must be enabled again before the result is
            // shown, not after it.
            enabledDuringBox = box->parentWidget() && box->parentWidget()->isEnabled();
        });
        ModalDialogWatcher<SettingsDialog> watcher([](SettingsDialog *dialog) {
            emit dialog->clearLocalCacheClicked();
        });
        emit controller->wizard()->settingsButtonClicked();
        QCOMPARE(watcher.count, 1);
        QCOMPARE(boxWatcher.count, 1);
        QVERIFY(modalToDialog);
        QVERIFY(enabledDuringBox);
        QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Close));
        if (expectedSuccess) {
            QCOMPARE(icon, QMessageBox::Information);
            QCOMPARE(text, QString("Cache cleared successfully!"));
        } else {
            QCOMPARE(icon, QMessageBox::Critical);
            QCOMPARE(text, expectedError);
        }
    }

    void aboutDialogOncePerRequest()
    {
        auto controller = makeController();
        controller->init();
        // The restart comes first, so that a count of 1 also shows it connected no second handler
        // to the signal.
        controller->restartWizard();
        QTRY_COMPARE(m_core->value("entered"), QString("ii"));
        ModalDialogWatcher<AboutApplicationDialog> watcher;
        emit controller->wizard()->aboutApplicationClicked();
        QCOMPARE(watcher.count, 1);
    }
};

QTEST_MAIN(tst_TabController)
#include "tst_tabcontroller.moc"
