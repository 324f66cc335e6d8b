#pragma once

#include <gui/packagemanagerpage.h>

#include <QtCore/QPointer>

namespace Ostra {
class ScriptEngine;
}

// A wizard page around a form widget that a component script loaded. Scripts
// drive it through three dynamic properties of the widget: "complete" (Next
// enabled), "final" (Finish shown) and "commit" (commit page). The page and
// the widget are published to both script engines, and the widget's script
// object forwards the three properties to the page.
class DynamicInstallerPage : public Ostra::PackageManagerPage
{
    Q_OBJECT
    Q_DISABLE_COPY(DynamicInstallerPage)
    Q_PROPERTY(bool final READ isFinal WRITE setFinal)
    Q_PROPERTY(bool commit READ isCommit WRITE setCommit)
    Q_PROPERTY(bool complete READ isComplete WRITE setComplete)

public:
    DynamicInstallerPage(QWidget *widget, Ostra::PackageManagerCore *core);

    QWidget *widget() const { return m_widget; }

    // Publishes the page and the widget to the engine; for a widget whose
    // object name is a script identifier, its "final", "commit" and
    // "complete" then read and write the page's properties.
    void addPagePropertiesToScript(Ostra::ScriptEngine *engine);

    bool isFinal() const;
    void setFinal(bool final);
    bool isCommit() const;
    void setCommit(bool commit);
    bool isComplete() const override;
    void setComplete(bool complete);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Null once the component deleted its form; the wizard then drops the page.
    QPointer<QWidget> m_widget;
};
