#include <components/guiproxy.h>

#include <components/scriptengine.h>

#include <QtWidgets/QWidget>

#include <array>

namespace Ostra {

namespace {

// The wizard's signals that the proxy relays, in the order they are
// connected; the proxy's own signals have the same signatures.
constexpr std::array relayedSignals {
    SIGNAL(interrupted()),
    SIGNAL(languageChanged()),
    SIGNAL(finishButtonClicked()),
    SIGNAL(gotRestarted()),
    SIGNAL(settingsButtonClicked()),
};

} // namespace

GuiProxy::GuiProxy(ScriptEngine *engine, QObject *parent)
    : QObject(parent)
    , m_engine(engine)
{
}

void GuiProxy::setPackageManagerGui(QObject *gui)
{
    if (m_gui) {
        for (const char *signal : relayedSignals)
            disconnect(m_gui, signal, this, signal);
    }
    m_gui = gui;
    if (m_gui) {
        for (const char *signal : relayedSignals)
            connect(m_gui, signal, this, signal);
    }
}

// The wizard sits above this layer: calls reach it through its meta-object,
// by the names of its slots and invokables.

void GuiProxy::cancelButtonClicked()
{
    if (m_gui)
        QMetaObject::invokeMethod(m_gui, "cancelButtonClicked");
}

void GuiProxy::reject()
{
    if (m_gui)
        QMetaObject::invokeMethod(m_gui, "reject");
}

void GuiProxy::rejectWithoutPrompt()
{
    if (m_gui)
        QMetaObject::invokeMethod(m_gui, "rejectWithoutPrompt");
}

void GuiProxy::showFinishedPage()
{
    if (m_gui)
        QMetaObject::invokeMethod(m_gui, "showFinishedPage");
}

void GuiProxy::setModified(bool value)
{
    if (m_gui)
        QMetaObject::invokeMethod(m_gui, "setModified", Q_ARG(bool, value));
}

QJSValue GuiProxy::wrappedWidget(const char *member, QGenericArgument argument) const
{
    if (!m_gui)
        return QJSValue();
    QWidget *widget = nullptr;
    QMetaObject::invokeMethod(m_gui, member, Qt::DirectConnection, Q_RETURN_ARG(QWidget *, widget),
                              argument);
    return m_engine->wrapObject(widget);
}

QJSValue GuiProxy::pageById(int id) const
{
    return wrappedWidget("pageById", Q_ARG(int, id));
}

QJSValue GuiProxy::pageByObjectName(const QString &name) const
{
    return wrappedWidget("pageByObjectName", Q_ARG(QString, name));
}

QJSValue GuiProxy::currentPageWidget() const
{
    return wrappedWidget("currentPageWidget", QGenericArgument());
}

QJSValue GuiProxy::pageWidgetByObjectName(const QString &name) const
{
    return wrappedWidget("pageWidgetByObjectName", Q_ARG(QString, name));
}

QString GuiProxy::defaultButtonText(int wizardButton) const
{
    QString text;
    if (m_gui) {
        QMetaObject::invokeMethod(m_gui, "defaultButtonText", Qt::DirectConnection,
                                  Q_RETURN_ARG(QString, text), Q_ARG(int, wizardButton));
    }
    return text;
}

void GuiProxy::clickButton(int wizardButton, int delayInMs)
{
    if (m_gui)
        QMetaObject::invokeMethod(m_gui, "clickButton", Q_ARG(int, wizardButton), Q_ARG(int, delayInMs));
}

void GuiProxy::clickButton(const QString &objectName, int delayInMs)
{
    if (m_gui) {
        QMetaObject::invokeMethod(m_gui, "clickButtonByObjectName", Q_ARG(QString, objectName),
                                  Q_ARG(int, delayInMs));
    }
}

bool GuiProxy::isButtonEnabled(int wizardButton)
{
    bool enabled = false;
    if (m_gui) {
        QMetaObject::invokeMethod(m_gui, "isButtonEnabled", Qt::DirectConnection,
                                  Q_RETURN_ARG(bool, enabled), Q_ARG(int, wizardButton));
    }
    return enabled;
}

void GuiProxy::setWizardPageButtonText(int pageId, int buttonId, const QString &buttonText)
{
    if (m_gui) {
        QMetaObject::invokeMethod(m_gui, "setWizardPageButtonText", Q_ARG(int, pageId),
                                  Q_ARG(int, buttonId), Q_ARG(QString, buttonText));
    }
}

void GuiProxy::showSettingsButton(bool show)
{
    if (m_gui)
        QMetaObject::invokeMethod(m_gui, "showSettingsButton", Q_ARG(bool, show));
}

void GuiProxy::setSettingsButtonEnabled(bool enable)
{
    if (m_gui)
        QMetaObject::invokeMethod(m_gui, "setSettingsButtonEnabled", Q_ARG(bool, enable));
}

QJSValue GuiProxy::findChild(QObject *parent, const QString &objectName)
{
    if (!parent)
        return QJSValue(QJSValue::NullValue);
    return m_engine->wrapObject(parent->findChild<QObject *>(objectName));
}

QJSValue GuiProxy::findChildren(QObject *parent, const QString &objectName)
{
    const QList<QObject *> children =
        parent ? parent->findChildren<QObject *>(objectName) : QList<QObject *>();
    QJSValue array = m_engine->newArray(uint(children.size()));
    for (qsizetype i = 0; i < children.size(); ++i)
        array.setProperty(quint32(i), m_engine->wrapObject(children.at(i)));
    return array;
}

void GuiProxy::setSilent(bool silent)
{
    if (m_gui)
        QMetaObject::invokeMethod(m_gui, "setSilent", Q_ARG(bool, silent));
}

void GuiProxy::setTextItems(QObject *object, const QStringList &items)
{
    if (m_gui)
        QMetaObject::invokeMethod(m_gui, "setTextItems", Q_ARG(QObject *, object), Q_ARG(QStringList, items));
}

} // namespace Ostra
