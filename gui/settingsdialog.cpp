#include <gui/settingsdialog.h>

#include <core/packagemanagercore.h>
#include <gui/passworddelegate.h>
#include <gui/repositoryitem.h>
#include <repositories/testrepository.h>

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <utility>

using namespace Ostra;

// The widgets of the dialog; scripts and styles find them by object name.
class SettingsDialogForm
{
public:
    QVBoxLayout *verticalLayout_3 = nullptr;
    QTabWidget *tabWidget = nullptr;
    QDialogButtonBox *buttonBox = nullptr;

    QWidget *m_network = nullptr;
    QRadioButton *m_noProxySettings = nullptr;
    QRadioButton *m_systemProxySettings = nullptr;
    QRadioButton *m_manualProxySettings = nullptr;
    QWidget *m_rootWidget = nullptr;
    QLabel *m_httpProxyLabel = nullptr;
    QLineEdit *m_httpProxy = nullptr;
    QLabel *m_httpProxyPortLabel = nullptr;
    QSpinBox *m_httpProxyPort = nullptr;
    QWidget *m_httpAuthWidget = nullptr;
    QLabel *m_ftpProxyLabel = nullptr;
    QLineEdit *m_ftpProxy = nullptr;
    QLabel *m_ftpProxyPortLabel = nullptr;
    QSpinBox *m_ftpProxyPort = nullptr;
    QWidget *m_ftpAuthWidget = nullptr;

    QWidget *m_repositories = nullptr;
    QLabel *m_httpAuthLabel = nullptr;
    QTreeWidget *m_repositoriesView = nullptr;
    QCheckBox *m_useTmpRepositories = nullptr;
    QPushButton *m_addRepository = nullptr;
    QPushButton *m_removeRepository = nullptr;
    QPushButton *m_testRepository = nullptr;
    QPushButton *m_selectAll = nullptr;
    QPushButton *m_deselectAll = nullptr;
    QPushButton *m_showPasswords = nullptr;

    QWidget *m_localCache = nullptr;
    QLabel *m_cacheDescriptionLabel = nullptr;
    QLabel *m_cachePathLabel = nullptr;
    QLineEdit *m_cachePathLineEdit = nullptr;
    QLabel *m_clearCacheProgressLabel = nullptr;
    QProgressBar *m_clearCacheProgressBar = nullptr;
    QPushButton *m_clearPushButton = nullptr;
};

namespace {

template<typename T>
T *named(QWidget *parent, const char *name)
{
    T *widget = new T(parent);
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

template<typename T>
T *namedLayout(const char *name, QWidget *parent = nullptr)
{
    T *layout = new T(parent);
    layout->setObjectName(QString::fromLatin1(name));
    return layout;
}

struct ProxyRowNames
{
    const char *label;
    const char *host;
    const char *portLabel;
    const char *port;
    const char *auth;
    const char *authLayout;
};

struct ProxyRowWidgets
{
    QLabel **label;
    QLineEdit **host;
    QLabel **portLabel;
    QSpinBox **port;
    QWidget **auth;
};

// One proxy in two grid rows: label, host, port label and port, then an
// empty placeholder for its authentication fields below.
void addProxyRow(QGridLayout *grid, int row, const ProxyRowNames &names, const ProxyRowWidgets &widgets)
{
    QWidget *parent = grid->parentWidget();
    *widgets.label = named<QLabel>(parent, names.label);
    grid->addWidget(*widgets.label, row, 0);
    *widgets.host = named<QLineEdit>(parent, names.host);
    grid->addWidget(*widgets.host, row, 1);
    *widgets.portLabel = named<QLabel>(parent, names.portLabel);
    grid->addWidget(*widgets.portLabel, row, 2);
    *widgets.port = named<QSpinBox>(parent, names.port);
    (*widgets.port)->setRange(0, 65535);
    grid->addWidget(*widgets.port, row, 3);
    *widgets.auth = named<QWidget>(parent, names.auth);
    auto *authGrid = namedLayout<QGridLayout>(names.authLayout, *widgets.auth);
    authGrid->setContentsMargins(-1, 0, 0, 0);
    grid->addWidget(*widgets.auth, row + 1, 0);
}

} // namespace

SettingsDialog::SettingsDialog(PackageManagerCore *core, QWidget *parent)
    : QDialog(parent), m_form(std::make_unique<SettingsDialogForm>()), m_core(core)
{
    setupForm();
    setupRepositoriesView();

    const Settings &settings = m_core->installerSettings();
    switch (settings.proxyType()) {
    case Settings::SystemProxy:
        m_form->m_systemProxySettings->setChecked(true);
        break;
    case Settings::UserDefinedProxy:
        m_form->m_manualProxySettings->setChecked(true);
        break;
    default:
        m_form->m_noProxySettings->setChecked(true);
        break;
    }
    const QNetworkProxy ftpProxy = settings.ftpProxy();
    m_form->m_ftpProxy->setText(ftpProxy.hostName());
    m_form->m_ftpProxyPort->setValue(ftpProxy.port());
    const QNetworkProxy httpProxy = settings.httpProxy();
    m_form->m_httpProxy->setText(httpProxy.hostName());
    m_form->m_httpProxyPort->setValue(httpProxy.port());

    connect(m_form->m_addRepository, &QPushButton::clicked, this, &SettingsDialog::addRepository);
    connect(m_form->m_showPasswords, &QPushButton::clicked, this, &SettingsDialog::updatePasswords);
    connect(m_form->m_removeRepository, &QPushButton::clicked, this, &SettingsDialog::removeRepository);
    connect(m_form->m_useTmpRepositories, &QCheckBox::clicked, this, &SettingsDialog::useTmpRepositoriesOnly);
    connect(m_form->m_repositoriesView, &QTreeWidget::currentItemChanged, this,
            &SettingsDialog::currentRepositoryChanged);
    connect(m_form->m_testRepository, &QPushButton::clicked, this, &SettingsDialog::testRepository);
    connect(m_form->m_selectAll, &QPushButton::clicked, this, &SettingsDialog::selectAll);
    connect(m_form->m_deselectAll, &QPushButton::clicked, this, &SettingsDialog::deselectAll);
    // The controller clears the cache on the signal; only then is the button
    // done with.
    connect(m_form->m_clearPushButton, &QPushButton::clicked, this, &SettingsDialog::clearLocalCacheClicked);
    connect(m_form->m_clearPushButton, &QPushButton::clicked, this, [this] {
        m_form->m_clearPushButton->setEnabled(false);
        m_cacheCleared = true;
    });
    connect(m_form->m_cachePathLineEdit, &QLineEdit::textChanged, this, [this](const QString &path) {
        if (!m_cacheCleared)
            m_form->m_clearPushButton->setEnabled(path == m_core->installerSettings().localCachePath());
    });

    const bool replace = settings.temporaryRepositoriesReplaceDefaults();
    useTmpRepositoriesOnly(replace);
    m_form->m_useTmpRepositories->setChecked(replace);
    m_form->m_useTmpRepositories->setEnabled(replace);
    m_form->m_repositoriesView->setCurrentItem(m_groups.at(replace ? TemporaryGroup : DefaultGroup));

    if (!settings.repositorySettingsPageVisible()) {
        m_form->tabWidget->removeTab(m_form->tabWidget->indexOf(m_form->m_repositories));
        m_form->m_repositories->setParent(this);
        m_form->m_repositories->hide();
    }

    m_form->m_cachePathLineEdit->setText(settings.localCachePath());
    m_form->m_clearPushButton->setEnabled(core->metadataCacheUsable());
    showClearCacheProgress(false);
}

SettingsDialog::~SettingsDialog() = default;

void SettingsDialog::setupForm()
{
    SettingsDialogForm &f = *m_form;
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("SettingsDialog"));
    resize(543, 443);
    f.verticalLayout_3 = namedLayout<QVBoxLayout>("verticalLayout_3", this);
    f.tabWidget = named<QTabWidget>(this, "tabWidget");

    // Network
    f.m_network = named<QWidget>(nullptr, "m_network");
    auto *networkLayout = namedLayout<QVBoxLayout>("verticalLayout_2", f.m_network);
    f.m_noProxySettings = named<QRadioButton>(f.m_network, "m_noProxySettings");
    f.m_noProxySettings->setChecked(true);
    networkLayout->addWidget(f.m_noProxySettings);
    f.m_systemProxySettings = named<QRadioButton>(f.m_network, "m_systemProxySettings");
    networkLayout->addWidget(f.m_systemProxySettings);
    f.m_manualProxySettings = named<QRadioButton>(f.m_network, "m_manualProxySettings");
    networkLayout->addWidget(f.m_manualProxySettings);

    f.m_rootWidget = named<QWidget>(f.m_network, "m_rootWidget");
    auto *grid = namedLayout<QGridLayout>("gridLayout_3", f.m_rootWidget);
    addProxyRow(grid, 0, { "m_httpProxyLabel", "m_httpProxy", "m_httpProxyPortLabel", "m_httpProxyPort",
                           "m_httpAuthWidget", "gridLayout_2" },
                { &f.m_httpProxyLabel, &f.m_httpProxy, &f.m_httpProxyPortLabel, &f.m_httpProxyPort,
                  &f.m_httpAuthWidget });
    addProxyRow(grid, 2, { "m_ftpProxyLabel", "m_ftpProxy", "m_ftpProxyPortLabel", "m_ftpProxyPort",
                           "m_ftpAuthWidget", "gridLayout" },
                { &f.m_ftpProxyLabel, &f.m_ftpProxy, &f.m_ftpProxyPortLabel, &f.m_ftpProxyPort,
                  &f.m_ftpAuthWidget });
    grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 3, 2);
    networkLayout->addWidget(f.m_rootWidget);

    // The proxy fields are usable exactly while the manual proxy is chosen.
    const QList<QWidget *> proxyFields { f.m_httpProxyLabel, f.m_httpProxy, f.m_httpProxyPortLabel,
                                         f.m_httpProxyPort, f.m_httpAuthWidget, f.m_ftpProxyLabel,
                                         f.m_ftpProxy, f.m_ftpProxyPortLabel, f.m_ftpProxyPort,
                                         f.m_ftpAuthWidget };
    for (QWidget *field : proxyFields) {
        field->setEnabled(false);
        connect(f.m_manualProxySettings, &QRadioButton::toggled, field, &QWidget::setEnabled);
    }
    f.tabWidget->addTab(f.m_network, QString());

    // Repositories
    f.m_repositories = named<QWidget>(nullptr, "m_repositories");
    auto *repositoriesLayout = namedLayout<QVBoxLayout>("verticalLayout", f.m_repositories);
    f.m_httpAuthLabel = named<QLabel>(f.m_repositories, "m_httpAuthLabel");
    repositoriesLayout->addWidget(f.m_httpAuthLabel);
    f.m_repositoriesView = named<QTreeWidget>(f.m_repositories, "m_repositoriesView");
    repositoriesLayout->addWidget(f.m_repositoriesView);
    f.m_useTmpRepositories = named<QCheckBox>(f.m_repositories, "m_useTmpRepositories");
    repositoriesLayout->addWidget(f.m_useTmpRepositories);
    auto *buttonRow = namedLayout<QHBoxLayout>("horizontalLayout");
    f.m_addRepository = named<QPushButton>(f.m_repositories, "m_addRepository");
    f.m_removeRepository = named<QPushButton>(f.m_repositories, "m_removeRepository");
    f.m_testRepository = named<QPushButton>(f.m_repositories, "m_testRepository");
    f.m_selectAll = named<QPushButton>(f.m_repositories, "m_selectAll");
    f.m_deselectAll = named<QPushButton>(f.m_repositories, "m_deselectAll");
    for (QPushButton *button : { f.m_addRepository, f.m_removeRepository, f.m_testRepository, f.m_selectAll,
                                 f.m_deselectAll }) {
        buttonRow->addWidget(button);
    }
    buttonRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    f.m_showPasswords = named<QPushButton>(f.m_repositories, "m_showPasswords");
    buttonRow->addWidget(f.m_showPasswords);
    repositoriesLayout->addLayout(buttonRow);
    f.tabWidget->addTab(f.m_repositories, QString());

    // Local cache
    f.m_localCache = named<QWidget>(nullptr, "m_localCache");
    auto *cacheLayout = namedLayout<QVBoxLayout>("verticalLayout_5", f.m_localCache);
    f.m_cacheDescriptionLabel = named<QLabel>(f.m_localCache, "m_cacheDescriptionLabel");
    f.m_cacheDescriptionLabel->setWordWrap(true);
    cacheLayout->addWidget(f.m_cacheDescriptionLabel);
    auto *pathRow = namedLayout<QHBoxLayout>("horizontalLayout_2");
    f.m_cachePathLabel = named<QLabel>(f.m_localCache, "m_cachePathLabel");
    pathRow->addWidget(f.m_cachePathLabel);
    f.m_cachePathLineEdit = named<QLineEdit>(f.m_localCache, "m_cachePathLineEdit");
    pathRow->addWidget(f.m_cachePathLineEdit);
    cacheLayout->addLayout(pathRow);
    cacheLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    f.m_clearCacheProgressLabel = named<QLabel>(f.m_localCache, "m_clearCacheProgressLabel");
    cacheLayout->addWidget(f.m_clearCacheProgressLabel);
    f.m_clearCacheProgressBar = named<QProgressBar>(f.m_localCache, "m_clearCacheProgressBar");
    f.m_clearCacheProgressBar->setRange(0, 0);
    f.m_clearCacheProgressBar->reset();
    f.m_clearCacheProgressBar->setFormat(QStringLiteral("%p%"));
    cacheLayout->addWidget(f.m_clearCacheProgressBar);
    cacheLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    f.m_clearPushButton = named<QPushButton>(f.m_localCache, "m_clearPushButton");
    f.m_clearPushButton->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    cacheLayout->addWidget(f.m_clearPushButton);
    f.tabWidget->addTab(f.m_localCache, QString());

    f.verticalLayout_3->addWidget(f.tabWidget);
    f.buttonBox = named<QDialogButtonBox>(this, "buttonBox");
    f.buttonBox->setOrientation(Qt::Horizontal);
    f.buttonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    f.verticalLayout_3->addWidget(f.buttonBox);
    connect(f.buttonBox, &QDialogButtonBox::accepted, this, &SettingsDialog::accept);
    connect(f.buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    retranslateForm();
    f.tabWidget->setCurrentIndex(0);
}

void SettingsDialog::retranslateForm()
{
    SettingsDialogForm &f = *m_form;
    setWindowTitle(tr("Settings"));
    f.m_noProxySettings->setText(tr("No proxy"));
    f.m_systemProxySettings->setText(tr("System proxy settings"));
    f.m_manualProxySettings->setText(tr("Manual proxy configuration"));
    f.m_httpProxyLabel->setText(tr("HTTP proxy:"));
    f.m_httpProxyPortLabel->setText(tr("Port:"));
    f.m_ftpProxyLabel->setText(tr("FTP proxy:"));
    f.m_ftpProxyPortLabel->setText(tr("Port:"));
    f.tabWidget->setTabText(f.tabWidget->indexOf(f.m_network), tr("Network"));

    f.m_httpAuthLabel->setText(tr("Add Username and Password for authentication if needed."));
    f.m_useTmpRepositories->setText(tr("Use temporary repositories only"));
    f.m_addRepository->setText(tr("Add"));
    f.m_removeRepository->setText(tr("Remove"));
    f.m_testRepository->setText(tr("Test"));
    f.m_selectAll->setText(tr("Select All"));
    f.m_deselectAll->setText(tr("Deselect All"));
    f.m_showPasswords->setText(m_showPasswords ? tr("Hide Passwords") : tr("Show Passwords"));
    f.tabWidget->setTabText(f.tabWidget->indexOf(f.m_repositories), tr("Repositories"));

    f.m_cacheDescriptionLabel->setText(
        tr("The meta information from remote repositories is cached to disk to improve loading times. You may "
           "select another directory to store the cache or clear the contents of the current cache."));
    f.m_cachePathLabel->setText(tr("Path for cache:"));
    f.m_clearCacheProgressLabel->setText(tr("Clearing cache..."));
    f.m_clearPushButton->setToolTip(tr("Deletes the contents of the cache directory"));
    f.m_clearPushButton->setText(tr("Clear cache"));
    f.tabWidget->setTabText(f.tabWidget->indexOf(f.m_localCache), tr("Local cache"));
}

void SettingsDialog::setupRepositoriesView()
{
    QTreeWidget *view = m_form->m_repositoriesView;
    view->header()->setVisible(true);
    view->setHeaderLabels({ QString(), tr("Use"), tr("Username"), tr("Password"), tr("Repository") });
    m_groups = { new RepositoryItem(tr("Default repositories")), new RepositoryItem(tr("Temporary repositories")),
                 new RepositoryItem(tr("User defined repositories")) };
    for (RepositoryItem *group : std::as_const(m_groups))
        view->addTopLevelItem(group);

    const Settings &settings = m_core->installerSettings();
    const std::pair<Group, QSet<Repository>> contents[] = {
        { UserGroup, settings.userRepositories() },
        { DefaultGroup, settings.defaultRepositories() },
        { TemporaryGroup, settings.temporaryRepositories() },
    };
    for (const auto &[group, repositories] : contents) {
        m_groups.at(group)->setFirstColumnSpanned(true);
        for (const Repository &repository : repositories)
            m_groups.at(group)->addChild(new RepositoryItem(repository));
    }

    view->expandAll();
    for (int column = 0; column < view->columnCount(); ++column)
        view->resizeColumnToContents(column);
    view->header()->setSectionResizeMode(0, QHeaderView::Fixed);
    view->header()->setSectionResizeMode(1, QHeaderView::Fixed);
    view->header()->setMinimumSectionSize(view->columnWidth(1));

    view->setItemDelegateForColumn(0, new PasswordDelegate(view));
    view->setItemDelegateForColumn(1, new PasswordDelegate(view));
    m_delegate = new PasswordDelegate(view);
    m_delegate->setPasswordsShown(false);
    m_delegate->setEditorBlocked(false);
    view->setItemDelegateForColumn(3, m_delegate);
}

void SettingsDialog::showClearCacheProgress(bool show)
{
    m_form->m_clearCacheProgressLabel->setVisible(show);
    m_form->m_clearCacheProgressBar->setVisible(show);
}

bool SettingsDialog::isGroupItem(const QTreeWidgetItem *item) const
{
    return std::find(m_groups.cbegin(), m_groups.cend(), item) != m_groups.cend();
}

void SettingsDialog::currentRepositoryChanged(QTreeWidgetItem *current, QTreeWidgetItem *previous)
{
    Q_UNUSED(previous)
    if (!current)
        return;
    m_form->m_testRepository->setEnabled(!isGroupItem(current));
    m_form->m_removeRepository->setEnabled(!current->data(0, Qt::UserRole).toBool());
    RepositoryItem *defaultGroup = m_groups.at(DefaultGroup);
    m_form->m_addRepository->setEnabled(current != defaultGroup && current->parent() != defaultGroup);
}

void SettingsDialog::addRepository()
{
    QTreeWidget *view = m_form->m_repositoriesView;
    QTreeWidgetItem *current = view->currentItem();
    if (!current)
        return;
    QTreeWidgetItem *group = isGroupItem(current) ? current : current->parent();
    const int position = group == current ? 0 : group->indexOfChild(current);
    auto *item = new RepositoryItem(Repository(QUrl(), false));
    group->insertChild(position, item);
    view->editItem(item, 4);
    view->scrollToItem(item, QAbstractItemView::EnsureVisible);
    view->setCurrentItem(item);
    if (group == m_groups.at(TemporaryGroup))
        m_form->m_useTmpRepositories->setEnabled(group->childCount() > 0);
}

void SettingsDialog::removeRepository()
{
    QTreeWidgetItem *current = m_form->m_repositoriesView->currentItem();
    if (!current || isGroupItem(current))
        return;
    QTreeWidgetItem *group = current->parent();
    group->removeChild(current);
    delete current;
    if (group == m_groups.at(TemporaryGroup) && group->childCount() == 0) {
        useTmpRepositoriesOnly(false);
        m_form->m_useTmpRepositories->setChecked(false);
        m_form->m_useTmpRepositories->setEnabled(false);
    }
}

void SettingsDialog::useTmpRepositoriesOnly(bool use)
{
    for (Group group : { DefaultGroup, UserGroup }) {
        RepositoryItem *item = m_groups.at(group);
        item->setFlags(use ? item->flags() & ~Qt::ItemIsEnabled : item->flags() | Qt::ItemIsEnabled);
    }
}

void SettingsDialog::setCheckStates(Qt::CheckState state)
{
    QList<QTreeWidgetItem *> pending;
    QTreeWidget *view = m_form->m_repositoriesView;
    for (int i = view->topLevelItemCount() - 1; i >= 0; --i)
        pending.append(view->topLevelItem(i));
    while (!pending.isEmpty()) {
        QTreeWidgetItem *item = pending.takeLast();
        if (item->flags() & Qt::ItemIsUserCheckable)
            item->setData(1, Qt::CheckStateRole, state);
        for (int i = item->childCount() - 1; i >= 0; --i)
            pending.append(item->child(i));
    }
}

void SettingsDialog::selectAll()
{
    setCheckStates(Qt::Checked);
}

void SettingsDialog::deselectAll()
{
    setCheckStates(Qt::Unchecked);
}

void SettingsDialog::updatePasswords()
{
    m_showPasswords = !m_showPasswords;
    m_delegate->setPasswordsShown(m_showPasswords);
    m_form->m_showPasswords->setText(m_showPasswords ? tr("Hide Passwords") : tr("Show Passwords"));
    m_form->m_repositoriesView->viewport()->update();
}

void SettingsDialog::testRepository()
{
    auto *item = dynamic_cast<RepositoryItem *>(m_form->m_repositoriesView->currentItem());
    if (!item || isGroupItem(item))
        return;

    m_form->tabWidget->setEnabled(false);
    m_form->buttonBox->setEnabled(false);

    TestRepository job(m_core);
    job.setRepository(item->repository());
    job.start();
    job.waitForFinished();
    // Credentials entered in a dialog during the test stay with the item.
    item->setRepository(job.repository());

    QMessageBox box(this);
    box.setWindowModality(Qt::WindowModal);
    box.setIcon(QMessageBox::Question);
    box.setDetailedText(job.errorString());
    const bool passed = job.error() == Job::NoError;
    box.setText(passed ? tr("The repository was tested successfully.")
                       : tr("An error occurred while testing this repository."));
    const bool enabled = item->repository().isEnabled();
    if (passed != enabled) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        box.setInformativeText(enabled ? tr("Do you want to disable the repository?")
                                       : tr("Do you want to enable the repository?"));
    } else {
        box.setStandardButtons(QMessageBox::Close);
        box.setDefaultButton(QMessageBox::Close);
    }
    if (box.exec() == QMessageBox::Yes)
        item->setData(1, Qt::CheckStateRole, enabled ? Qt::Unchecked : Qt::Checked);

    m_form->tabWidget->setEnabled(true);
    m_form->buttonBox->setEnabled(true);
}

QSet<Repository> SettingsDialog::repositoriesOf(Group group) const
{
    QSet<Repository> repositories;
    const RepositoryItem *groupItem = m_groups.at(group);
    for (int i = 0; i < groupItem->childCount(); ++i)
        repositories.insert(static_cast<const RepositoryItem *>(groupItem->child(i))->repository());
    return repositories;
}

QNetworkProxy SettingsDialog::proxyFromFields(const QString &host, int port, const QNetworkProxy &current) const
{
    QNetworkProxy proxy(QNetworkProxy::HttpProxy, host, quint16(port));
    // The dialog has no credential fields: a proxy left at its host and port
    // keeps the user and password it had, so that OK neither drops them nor
    // reports a change nobody made.
    if (host == current.hostName() && quint16(port) == current.port()) {
        proxy.setUser(current.user());
        proxy.setPassword(current.password());
    }
    return proxy;
}

void SettingsDialog::accept()
{
    const Settings &current = m_core->installerSettings();
    Settings settings;
    const bool replace = m_form->m_useTmpRepositories->isChecked();
    settings.setDefaultRepositories(repositoriesOf(DefaultGroup));
    settings.setTemporaryRepositories(repositoriesOf(TemporaryGroup), replace);
    settings.setUserRepositories(repositoriesOf(UserGroup));

    Settings::ProxyType proxyType = Settings::NoProxy;
    if (m_form->m_systemProxySettings->isChecked())
        proxyType = Settings::SystemProxy;
    if (m_form->m_manualProxySettings->isChecked())
        proxyType = Settings::UserDefinedProxy;
    settings.setProxyType(proxyType);
    if (proxyType == Settings::UserDefinedProxy) {
        settings.setFtpProxy(proxyFromFields(m_form->m_ftpProxy->text(), m_form->m_ftpProxyPort->value(),
                                             current.ftpProxy()));
        settings.setHttpProxy(proxyFromFields(m_form->m_httpProxy->text(), m_form->m_httpProxyPort->value(),
                                              current.httpProxy()));
    }
    settings.setLocalCachePath(m_form->m_cachePathLineEdit->text());

    bool changed = replace != current.temporaryRepositoriesReplaceDefaults()
        || settings.defaultRepositories() != current.defaultRepositories()
        || settings.temporaryRepositories() != current.temporaryRepositories()
        || settings.userRepositories() != current.userRepositories()
        || proxyType != current.proxyType()
        || settings.localCachePath() != current.localCachePath()
        || m_cacheCleared;
    if (proxyType == Settings::UserDefinedProxy) {
        changed = changed || settings.ftpProxy() != current.ftpProxy()
            || settings.httpProxy() != current.httpProxy();
    }

    m_cacheCleared = false;
    if (changed)
        emit networkSettingsChanged(settings);
    QDialog::accept();
}
