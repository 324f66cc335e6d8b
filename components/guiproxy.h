#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtQml/QJSValue>

namespace Ostra {

class ScriptEngine;

// The script object "gui": forwards to the wizard while one is set and
// answers as "no wizard" otherwise, so that command-line runs can call it
// freely. Its five signals relay those of whichever wizard is current.
class GuiProxy : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(GuiProxy)

public:
    // The engine is used to wrap results; it is not owned.
    GuiProxy(ScriptEngine *engine, QObject *parent = nullptr);

    // Moves the five signal relays from the previous wizard to this one
    // (may be null).
    void setPackageManagerGui(QObject *gui);
    QObject *packageManagerGui() const { return m_gui; }

Q_SIGNALS:
    void interrupted();
    void languageChanged();
    void finishButtonClicked();
    void gotRestarted();
    void settingsButtonClicked();

public Q_SLOTS:
    void cancelButtonClicked();
    void reject();
    void rejectWithoutPrompt();
    void showFinishedPage();
    void setModified(bool value);

public:
    Q_INVOKABLE QJSValue pageById(int id) const;
    Q_INVOKABLE QJSValue pageByObjectName(const QString &name) const;
    Q_INVOKABLE QJSValue currentPageWidget() const;
    Q_INVOKABLE QJSValue pageWidgetByObjectName(const QString &name) const;
    Q_INVOKABLE QString defaultButtonText(int wizardButton) const;
    Q_INVOKABLE void clickButton(int wizardButton, int delayInMs = 0);
    Q_INVOKABLE void clickButton(const QString &objectName, int delayInMs = 0);
    Q_INVOKABLE bool isButtonEnabled(int wizardButton);
    Q_INVOKABLE void setWizardPageButtonText(int pageId, int buttonId, const QString &buttonText);
    Q_INVOKABLE void showSettingsButton(bool show);
    Q_INVOKABLE void setSettingsButtonEnabled(bool enable);

    // The first descendant of parent with that object name, wrapped; null
    // when there is none or parent is null.
    Q_INVOKABLE QJSValue findChild(QObject *parent, const QString &objectName);
    // Every such descendant, wrapped, as a script array (empty for a null
    // parent).
    Q_INVOKABLE QJSValue findChildren(QObject *parent, const QString &objectName);

    Q_INVOKABLE void setSilent(bool silent);
    Q_INVOKABLE void setTextItems(QObject *object, const QStringList &items);

private:
    // Calls the wizard's invokable member that returns a widget and wraps
    // the result; undefined without a wizard.
    QJSValue wrappedWidget(const char *member, QGenericArgument argument) const;

    ScriptEngine *m_engine;
    QPointer<QObject> m_gui;
};

} // namespace Ostra
