#include <gui/tabcontroller.h>

#include <core/packagemanagercore.h>
#include <foundation/loggingcategories.h>
#include <gui/aboutapplicationdialog.h>
#include <gui/introductionpage.h>
#include <gui/packagemanagergui.h>
#include <gui/packagemanagerpage.h>
#include <gui/settingsdialog.h>

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QEventLoop>
#include <QtCore/QFutureWatcher>
#include <QtCore/QTimer>
#include <QtWidgets/QMessageBox>

#include <memory>

using namespace Ostra;

struct TabController::Private
{
    ~Private() { delete m_wizard; }

    bool m_initialized = false;
    QString m_controlScript;
    Settings m_networkSettings;
    bool m_networkSettingsChanged = false;
    PackageManagerGui *m_wizard = nullptr;
    PackageManagerCore *m_core = nullptr;
};

TabController::TabController(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
}

TabController::~TabController()
{
    if (d->m_core)
        d->m_core->saveMaintenanceTool();
}

void TabController::setCore(PackageManagerCore *core)
{
    d->m_core = core;
}

void TabController::setControlScriptFile(const QString &path)
{
    d->m_controlScript = path;
}

void TabController::setWizard(PackageManagerGui *wizard)
{
    d->m_wizard = wizard;
    connect(wizard, &PackageManagerGui::gotRestarted, this, &TabController::restartWizard);
}

PackageManagerGui *TabController::wizard() const
{
    return d->m_wizard;
}

int TabController::init()
{
    PackageManagerGui *wizard = d->m_wizard;
    if (!d->m_initialized) {
        d->m_initialized = true;
        if (!d->m_controlScript.isEmpty()) {
            wizard->loadControllerScript(d->m_controlScript);
            qCDebug(lcInstallerInstallLog) << "Using control script:" << d->m_controlScript;
        }
        connect(wizard, &QWizard::currentIdChanged, this, &TabController::onCurrentIdChanged);
        connect(wizard, &PackageManagerGui::settingsButtonClicked, this,
                &TabController::onSettingsButtonClicked);
        connect(wizard, &PackageManagerGui::aboutApplicationClicked, this,
                &TabController::onAboutApplicationClicked);
    }

    // A restarted wizard fetches again.
    clearIntroductionPageMessages();
    if (auto *introduction = qobject_cast<IntroductionPage *>(wizard->page(PackageManagerCore::Introduction)))
        introduction->resetFetchState();

    wizard->restart();
    wizard->setVisible(!wizard->isSilent());
    onCurrentIdChanged(wizard->currentId());
    return PackageManagerCore::Success;
}

void TabController::clearIntroductionPageMessages()
{
    if (auto *introduction =
            qobject_cast<IntroductionPage *>(d->m_wizard->page(PackageManagerCore::Introduction))) {
        introduction->setMessage(QString());
        introduction->setErrorMessage(QString());
    }
}

void TabController::restartWizard()
{
    PackageManagerCore *core = d->m_core;
    if (d->m_networkSettingsChanged) {
        d->m_networkSettingsChanged = false;
        Settings &settings = core->installerSettings();
        const Settings &changed = d->m_networkSettings;
        settings.setFtpProxy(changed.ftpProxy());
        settings.setHttpProxy(changed.httpProxy());
        settings.setProxyType(changed.proxyType());
        settings.setUserRepositories(changed.userRepositories());
        settings.setDefaultRepositories(changed.defaultRepositories());
        settings.setTemporaryRepositories(changed.temporaryRepositories(),
                                          changed.temporaryRepositoriesReplaceDefaults());
        settings.setLocalCachePath(changed.localCachePath());
        core->applyNetworkSettings();
    }

    core->saveMaintenanceTool();
    core->reset();
    // The wizard starts again once the handler that asked for it is over.
    QTimer::singleShot(0, this, &TabController::init);
}

void TabController::onSettingsButtonClicked()
{
    PackageManagerCore *core = d->m_core;
    SettingsDialog dialog(core);
    dialog.adjustSize();
    connect(&dialog, &SettingsDialog::networkSettingsChanged, this, &TabController::onNetworkSettingsChanged);
    connect(&dialog, &SettingsDialog::clearLocalCacheClicked, this, &TabController::onClearCacheClicked);
    dialog.exec();

    if (d->m_networkSettingsChanged) {
        core->setCanceled();
        clearIntroductionPageMessages();
        restartWizard();
    }
}

void TabController::onNetworkSettingsChanged(const Settings &settings)
{
    d->m_networkSettings = settings;
    d->m_networkSettingsChanged = true;
}

void TabController::onAboutApplicationClicked()
{
    AboutApplicationDialog dialog(d->m_core);
    dialog.exec();
}

void TabController::onClearCacheClicked()
{
    auto *dialog = qobject_cast<SettingsDialog *>(sender());
    if (!dialog)
        return;
    dialog->setEnabled(false);
    dialog->showClearCacheProgress(true);

    // The error text is written by the task and read here only after the
    // watcher reported the end, so it needs no lock.
    QString error;
    bool success = true;
    QEventLoop loop;
    QFutureWatcher<bool> watcher;
    connect(&watcher, &QFutureWatcher<bool>::finished, this, [&] {
        success = watcher.future().result();
        if (loop.isRunning())
            loop.quit();
    });
    PackageManagerCore *core = d->m_core;
    watcher.setFuture(QtConcurrent::run([core, &error] { return core->clearLocalCache(&error); }));
    if (!watcher.isFinished())
        loop.exec();
    // The finished signal is queued: the result is taken here when it has
    // not arrived yet.
    success = watcher.future().result();

    dialog->setEnabled(true);
    dialog->showClearCacheProgress(false);

    QMessageBox box(dialog);
    box.setWindowModality(Qt::WindowModal);
    box.setStandardButtons(QMessageBox::Close);
    if (success) {
        box.setIcon(QMessageBox::Information);
        box.setText(tr("Cache cleared successfully!"));
    } else {
        box.setIcon(QMessageBox::Critical);
        box.setText(error);
    }
    box.exec();
}

void TabController::onCurrentIdChanged(int newId)
{
    if (!d->m_wizard)
        return;
    if (auto *page = qobject_cast<PackageManagerPage *>(d->m_wizard->page(newId)))
        d->m_wizard->showSettingsButtonForPage(page->isSettingsButtonRequested());
}
