#include <gui/licenseagreementpage.h>

#include <components/component.h>
#include <core/packagemanagercore.h>
#include <foundation/settings.h>

#include <QtCore/QEvent>
#include <QtGui/QDesktopServices>
#include <QtGui/QFontDatabase>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QTextBrowser>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWizard>

#include <algorithm>

namespace Ostra {

LicenseAgreementPage::ClickForwarder::ClickForwarder(QCheckBox *checkBox)
    : QObject(checkBox)
    , m_checkBox(checkBox)
{
}

bool LicenseAgreementPage::ClickForwarder::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        m_checkBox->click();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

LicenseAgreementPage::LicenseAgreementPage(PackageManagerCore *core)
    : PackageManagerPage(core)
{
    setPixmap(QWizard::WatermarkPixmap, QPixmap());
    setObjectName(QStringLiteral("LicenseAgreementPage"));
    setTitleColored(tr("License Agreement"));

    m_licenseListWidget = new QListWidget(this);
    m_licenseListWidget->setObjectName(QStringLiteral("LicenseListWidget"));

    m_textBrowser = new QTextBrowser(this);
    m_textBrowser->setReadOnly(true);
    m_textBrowser->setOpenLinks(false);
    m_textBrowser->setOpenExternalLinks(true);
    m_textBrowser->setObjectName(QStringLiteral("LicenseTextBrowser"));
    m_textBrowser->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    auto *splitter = new QSplitter(Qt::Vertical, this);
    splitter->setChildrenCollapsible(false);
    splitter->addWidget(m_licenseListWidget);
    splitter->addWidget(m_textBrowser);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 3);

    m_acceptCheckBox = new QCheckBox(this);
    m_acceptCheckBox->setObjectName(QStringLiteral("AcceptLicenseCheckBox"));
    m_acceptCheckBox->setShortcut(QKeySequence(tr("Alt+A", "Agree license")));

    m_acceptLabel = new QLabel(this);
    m_acceptLabel->setWordWrap(true);
    m_acceptLabel->setObjectName(QStringLiteral("AcceptLicenseLabel"));
    m_acceptLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    m_acceptLabel->installEventFilter(new ClickForwarder(m_acceptCheckBox));

    auto *grid = new QGridLayout;
    grid->addWidget(m_acceptCheckBox, 0, 0);
    grid->addWidget(m_acceptLabel, 0, 1);
    grid->setColumnStretch(1, 1);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(splitter);
    layout->addLayout(grid);
    if (core->installerSettings().wizardShowPageList()) {
        QMargins margins = layout->contentsMargins();
        margins.setLeft(0);
        layout->setContentsMargins(margins);
    }

    connect(m_licenseListWidget, &QListWidget::currentItemChanged, this,
            &LicenseAgreementPage::currentItemChanged);
    connect(m_textBrowser, &QTextBrowser::anchorClicked, this, &LicenseAgreementPage::openLicenseUrl);
    connect(m_acceptCheckBox, &QCheckBox::toggled, this, &QWizardPage::completeChanged);
    connect(m_acceptCheckBox, &QCheckBox::toggled, this, [this](bool checked) {
        m_acceptedLicenses = checked ? listedLicenses() : QMap<QString, QString>();
    });
}

bool LicenseAgreementPage::isComplete() const
{
    return m_acceptCheckBox->isChecked();
}

void LicenseAgreementPage::enterPage()
{
    m_licenseListWidget->clear();
    m_textBrowser->setHtml(QString());
    m_licenseListWidget->setVisible(false);

    PackageManagerCore *core = this->core();
    const QList<Component *> components = core->componentsToInstallInOrder();
    for (Component *component : components)
        core->addLicenses(component->licenses());

    addLicenseItems();
    const int count = m_licenseListWidget->count();
    if (count > 0) {
        m_licenseListWidget->setVisible(count > 1);
        m_licenseListWidget->setCurrentItem(m_licenseListWidget->item(0));
    }
    core->clearLicenses();
    updateAcceptTexts();

    // An acceptance given for other licences does not cover these.
    if (m_acceptCheckBox->isChecked() && m_acceptedLicenses != listedLicenses())
        m_acceptCheckBox->setChecked(false);
}

void LicenseAgreementPage::addLicenseItems()
{
    const QHash<QString, QMap<QString, QString>> licenses = core()->sortedLicenses();
    QStringList priorities = licenses.keys();
    // Priorities compare as text, highest first.
    std::sort(priorities.begin(), priorities.end());
    for (auto priority = priorities.crbegin(); priority != priorities.crend(); ++priority) {
        const QMap<QString, QString> byName = licenses.value(*priority);
        QStringList names = byName.keys();
        std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
            return a.compare(b, Qt::CaseInsensitive) < 0;
        });
        for (const QString &name : std::as_const(names)) {
            auto *item = new QListWidgetItem(name, m_licenseListWidget);
            item->setData(Qt::UserRole, byName.value(name));
        }
    }
}

void LicenseAgreementPage::updateAcceptTexts()
{
    if (m_licenseListWidget->count() == 1) {
        setSubTitleColored(tr("Please read the following license agreement. You must accept the terms "
                              "contained in this agreement before continuing with the installation."));
        m_acceptLabel->setText(tr("I accept the license."));
    } else {
        setSubTitleColored(tr("Please read the following license agreements. You must accept the terms "
                              "contained in these agreements before continuing with the installation."));
        m_acceptLabel->setText(tr("I accept the licenses."));
    }
    m_licenseListWidget->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
}

QMap<QString, QString> LicenseAgreementPage::listedLicenses() const
{
    QMap<QString, QString> licenses;
    for (int row = 0; row < m_licenseListWidget->count(); ++row) {
        const QListWidgetItem *item = m_licenseListWidget->item(row);
        licenses.insert(item->text(), item->data(Qt::UserRole).toString());
    }
    return licenses;
}

void LicenseAgreementPage::openLicenseUrl(const QUrl &url)
{
    QDesktopServices::openUrl(url);
}

void LicenseAgreementPage::currentItemChanged(QListWidgetItem *current)
{
    if (current)
        m_textBrowser->setText(current->data(Qt::UserRole).toString());
}

} // namespace Ostra
