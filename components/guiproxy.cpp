#include <components/guiproxy.h>

#include <components/scriptengine.h>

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

void GuiProxy::cancelButtonClicked()
{
}

void GuiProxy::reject()
{
}

void GuiProxy::rejectWithoutPrompt()
{
}

void GuiProxy::showFinishedPage()
{
}

void GuiProxy::setModified(bool value)
{
}

QJSValue GuiProxy::pageById(int id) const
{
    return QJSValue();
}

QJSValue GuiProxy::pageByObjectName(const QString &name) const
{
    return QJSValue();
}

QJSValue GuiProxy::currentPageWidget() const
{
    return QJSValue();
}

QJSValue GuiProxy::pageWidgetByObjectName(const QString &name) const
{
    return QJSValue();
}

QString GuiProxy::defaultButtonText(int wizardButton) const
{
    return QString();
}

void GuiProxy::clickButton(int wizardButton, int delayInMs)
{
}

void GuiProxy::clickButton(const QString &objectName, int delayInMs)
{
}

bool GuiProxy::isButtonEnabled(int wizardButton)
{
    return false;
}

void GuiProxy::setWizardPageButtonText(int pageId, int buttonId, const QString &buttonText)
{
}

void GuiProxy::showSettingsButton(bool show)
{
}

void GuiProxy::setSettingsButtonEnabled(bool enable)
{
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
}

void GuiProxy::setTextItems(QObject *object, const QStringList &items)
{
}

} // namespace Ostra
