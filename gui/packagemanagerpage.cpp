#include <gui/packagemanagerpage.h>

#include <components/component.h>
#include <core/packagemanagercore.h>
#include <foundation/errors.h>
#include <foundation/constants.h>
#include <foundation/settings.h>
#include <foundation/utils.h>
#include <gui/packagemanagergui.h>

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QWizard>

namespace Ostra {

PackageManagerPage::PackageManagerPage(PackageManagerCore *core)
    : m_core(core)
{
    const Settings &settings = core->installerSettings();
    if (!settings.titleColor().isEmpty())
        m_titleColor = settings.titleColor();

    if (!settings.wizardShowPageList())
        setPixmap(QWizard::WatermarkPixmap, pixmapFromValue(QStringLiteral("Watermark")));
    setPixmap(QWizard::BannerPixmap, pixmapFromValue(QStringLiteral("Banner")));
    setPixmap(QWizard::LogoPixmap, pixmapFromValue(QStringLiteral("Logo")));

    if (auto *gui = qobject_cast<PackageManagerGui *>(core->guiObject())) {
        connect(this, &PackageManagerPage::showOnPageListChanged, gui,
                &PackageManagerGui::updatePageListWidget);
    }
}

bool PackageManagerPage::validatePage()
{
    if (!m_validatorComponent)
        return true;
    // A failing validator script keeps the user on the page instead of
    // ending the process from inside the button's click handler.
    try {
        return m_validatorComponent->callValidatorCallback();
    } catch (const Error &error) {
        qCritical().noquote() << error.message();
        return false;
    }
}

bool PackageManagerPage::isComplete() const
{
    return m_complete;
}

int PackageManagerPage::nextId() const
{
    const int next = QWizardPage::nextId();
    if (next != PackageManagerCore::LicenseCheck)
        return next;

    const QList<int> ids = wizard()->pageIds();
    const qsizetype index = ids.indexOf(PackageManagerCore::LicenseCheck);
    const int afterLicenses = index >= 0 && index + 1 < ids.size() ? ids.at(index + 1) : -1;
    // An uninstallation never shows the licence page, and an installation
    // only when what it installs carries licences: the selection can change
    // on every visit, so the components are recalculated each time.
    if (m_core->isUninstaller())
        return afterLicenses;
    m_core->recalculateAllComponents();
    return m_core->componentsToInstallHaveLicenses() ? next : afterLicenses;
}

QString PackageManagerPage::configuredProductName() const
{
    return m_core->value(QStringLiteral("ProductName"));
}

QPixmap PackageManagerPage::pixmapFromValue(const QString &key)
{
    QString path = m_core->value(key);
    selectHighDpiImagePath(path);
    QPixmap pixmap(path);
    if (key == QLatin1String("Banner") && !pixmap.isNull()) {
        const Settings &settings = m_core->installerSettings();
        const int width = settings.containsValue(ConfigurationKeys::WizardDefaultWidth)
            ? settings.wizardDefaultWidth() : this->width();
        pixmap = pixmap.scaledToWidth(width, Qt::SmoothTransformation);
    }
    return pixmap;
}

void PackageManagerPage::insertWidgetBesideSibling(QWidget *widget, const QString &sibling,
                                                   int offset)
{
    QWidget *siblingWidget = childWidgetByName(sibling);
    if (!siblingWidget || !siblingWidget->parentWidget())
        return;
    auto *layout = qobject_cast<QBoxLayout *>(siblingWidget->parentWidget()->layout());
    if (!layout)
        return;
    const int index = layout->indexOf(siblingWidget);
    if (index >= 0)
        layout->insertWidget(index + offset, widget);
}

QWidget *PackageManagerPage::childWidgetByName(const QString &name) const
{
    return findChild<QWidget *>(name);
}

void PackageManagerPage::setCompleteFlag(bool complete)
{
    m_complete = complete;
    if (QWizard *wizard = this->wizard()) {
        if (QAbstractButton *next = wizard->button(QWizard::NextButton))
            next->setFocus(Qt::OtherFocusReason);
    }
    emit completeChanged();
}

QString PackageManagerPage::colored(const QString &text) const
{
    return QStringLiteral("<font color=\"%1\">%2</font>").arg(m_titleColor, text);
}

void PackageManagerPage::setTitleColored(const QString &title)
{
    setTitle(colored(title));
}

void PackageManagerPage::setSubTitleColored(const QString &subTitle)
{
    setSubTitle(colored(subTitle));
}

void PackageManagerPage::setShowOnPageList(bool show)
{
    if (m_showOnPageList == show)
        return;
    m_showOnPageList = show;
    emit showOnPageListChanged();
}

void PackageManagerPage::removeCustomWidget(QWidget *widget)
{
    for (auto it = m_customWidgets.begin(); it != m_customWidgets.end();) {
        if (it.value() == widget)
            it = m_customWidgets.erase(it);
        else
            ++it;
    }
}

} // namespace Ostra
