/*
 * Wraps a script-supplied form in a wizard page and keeps the page's state on the form itself, as
 * dynamic properties. A setter or a script writes a property, Qt sends the form a
 * DynamicPropertyChange event, and the event filter turns that into wizard updates. The getters
 * read the form each time, so there is no second copy to keep in step. Once the form is deleted,
 * the getters return false and the setters do nothing.
 */
#include <gui/dynamicinstallerpage.h>

#include <components/scriptengine.h>
#include <core/packagemanagercore.h>
#include <foundation/loggingcategories.h>

#include <QtCore/QEvent>
#include <QtCore/QVariant>
#include <QtWidgets/QVBoxLayout>

using namespace Ostra;

namespace {

const char *const forwardedProperties[] = { "final", "commit", "complete" };

} // namespace

DynamicInstallerPage::DynamicInstallerPage(QWidget *widget, PackageManagerCore *core)
    : PackageManagerPage(core)
    , m_widget(widget)
{
    // A form named "Form" gives the page "DynamicForm", the name the forwarding script builds for
    // its target.
    setObjectName(QLatin1String("Dynamic") + widget->objectName());
    setPixmap(QWizard::WatermarkPixmap, QPixmap());

    setSubTitleColored(QStringLiteral(" "));
    setTitleColored(widget->windowTitle());

    // Set before the filter is installed: the first values notify nobody.
    widget->setProperty("complete", true);
    widget->setProperty("final", false);
    widget->setProperty("commit", false);
    widget->installEventFilter(this);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(widget);
    layout->setContentsMargins(0, 0, 0, 0);

    addPagePropertiesToScript(core->controlScriptEngine());
    addPagePropertiesToScript(core->componentScriptEngine());
}

void DynamicInstallerPage::addPagePropertiesToScript(ScriptEngine *engine)
{
    // The form must be a global before the script below runs, because defineProperty needs the
    // object itself.
    engine->exposeGlobalObject(this);
    engine->exposeGlobalObject(m_widget);

    // The widget's name becomes part of the program text: anything but a
    // plain identifier could run as code, so such widgets get no forwarding.
    const QString name = m_widget->objectName();
    if (!isJavaScriptIdentifier(name)) {
        qCWarning(lcDeveloperBuild).noquote()
            << QStringLiteral("The object name \"%1\" of a page form is no script identifier; "
                              "its properties are not forwarded to the page.").arg(name);
        return;
    }
    for (const char *property : forwardedProperties) {
        // For "Form" and "final" this defines Form.final, whose getter and setter use
        // DynamicForm.final.
        engine->evaluate(QStringLiteral("Object.defineProperty(%1, \"%2\", {get : function() { return "
                                        "Dynamic%1.%2; },set: function(val) { Dynamic%1.%2 = val; }});")
                             .arg(name, QLatin1String(property)),
                         QString(), 1);
    }
}

bool DynamicInstallerPage::isFinal() const
{
    return m_widget && m_widget->property("final").toBool();
}

void DynamicInstallerPage::setFinal(bool final)
{
    // Only the form is written here; the wizard's own flag follows when the event filter sees the
    // change.
    if (m_widget && final != isFinal())
        m_widget->setProperty("final", final);
}

bool DynamicInstallerPage::isCommit() const
{
    return m_widget && m_widget->property("commit").toBool();
}

void DynamicInstallerPage::setCommit(bool commit)
{
    if (m_widget && commit != isCommit())
        m_widget->setProperty("commit", commit);
}

bool DynamicInstallerPage::isComplete() const
{
    // A page whose form is gone has nothing to complete.
    return m_widget && m_widget->property("complete").toBool();
}

void DynamicInstallerPage::setComplete(bool complete)
{
    if (m_widget && complete != isComplete())
        m_widget->setProperty("complete", complete);
}

bool DynamicInstallerPage::eventFilter(QObject *watched, QEvent *event)
{
    if (m_widget && watched == m_widget) {
        switch (event->type()) {
        case QEvent::WindowTitleChange:
            setTitleColored(m_widget->windowTitle());
            break;
        case QEvent::DynamicPropertyChange:
            // Makes the wizard ask isComplete() again and so update its Next button. A change to
            // any dynamic property arrives here, so the two flags below are compared first and set
            // only when they differ.
            emit completeChanged();
            if (isFinal() != isFinalPage())
                setFinalPage(isFinal());
            if (isCommit() != isCommitPage())
                setCommitPage(isCommit());
            break;
        default:
            break;
        }
    }
    // The event is only observed; the base class decides whether it goes on to the form.
    return PackageManagerPage::eventFilter(watched, event);
}
