#pragma once

#include <components/component.h>

#include <QtCore/QMultiMap>
#include <QtCore/QPointer>
#include <QtGui/QPixmap>
#include <QtWidgets/QWizardPage>

namespace Ostra {

class PackageManagerCore;

// The base of every wizard page: a complete flag set by the page itself,
// coloured titles, the entry in the side page list, the settings-button
// request, the configured pixmaps, a validator component whose control-script
// callback can veto leaving the page, and the hooks the wizard runs when the
// page becomes current and when it stops being current.
class PackageManagerPage : public QWizardPage
{
    Q_OBJECT
    Q_DISABLE_COPY(PackageManagerPage)

public:
    explicit PackageManagerPage(PackageManagerCore *core);

    PackageManagerCore *core() const { return m_core; }

    bool validatePage() override;
    bool isComplete() const override;
    int nextId() const override;

    virtual QString configuredProductName() const;
    // The core value under key as a pixmap; a "Banner" is scaled to the
    // wizard's default width, or to the page's width without that setting.
    virtual QPixmap pixmapFromValue(const QString &key);
    // True for a page whose Cancel interrupts a running operation.
    virtual bool cancelInterruptsOperation() const { return false; }
    // Inserts widget into the box layout of the descendant named sibling, at
    // the sibling's index plus offset; nothing when there is no such layout.
    virtual void insertWidgetBesideSibling(QWidget *widget, const QString &sibling, int offset = 0);
    virtual QWidget *childWidgetByName(const QString &name) const;
    virtual void enterPage() {}
    virtual void leavePage() {}

    void setCompleteFlag(bool complete);
    void setTitleColored(const QString &title);
    void setSubTitleColored(const QString &subTitle);

    QString pageListText() const { return m_pageListText; }
    void setPageListText(const QString &text) { m_pageListText = text; }

    bool isShownOnPageList() const { return m_showOnPageList; }
    void setShowOnPageList(bool show);

    bool isSettingsButtonRequested() const { return m_settingsButtonRequested; }
    void setSettingsButtonRequested(bool request) { m_settingsButtonRequested = request; }

    void setValidatorComponent(Component *component) { m_validatorComponent = component; }

    // Widgets that scripts inserted, by position.
    QMultiMap<int, QWidget *> &customWidgets() { return m_customWidgets; }
    void removeCustomWidget(QWidget *widget);

Q_SIGNALS:
    void entered();
    void left();
    void showOnPageListChanged();

private:
    QString colored(const QString &text) const;

    bool m_complete = true;
    QString m_titleColor;
    QString m_pageListText;
    bool m_showOnPageList = true;
    bool m_settingsButtonRequested = false;
    PackageManagerCore *m_core;
    // Components go with a rebuilt component tree; the page then validates
    // as if none were set.
    QPointer<Component> m_validatorComponent;
    QMultiMap<int, QWidget *> m_customWidgets;
};

} // namespace Ostra
