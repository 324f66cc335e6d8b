#include <gui/restartpage.h>

#include <core/packagemanagercore.h>

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWizard>

namespace Ostra {

RestartPage::RestartPage(PackageManagerCore *core)
    : PackageManagerPage(core)
{
    setObjectName(QStringLiteral("RestartPage"));
    setTitleColored(tr("Finished"));
    setShowOnPageList(false);
    setFinalPage(false);
}

int RestartPage::nextId() const
{
    return PackageManagerCore::Introduction;
}

void RestartPage::enterPage()
{
    if (core()->restartWizardRequested()) {
        // An essential component changed the maintenance tool itself: it
        // must be started anew, so the wizard closes.
        wizard()->accept();
        return;
    }
    if (QAbstractButton *finish = wizard()->button(QWizard::FinishButton))
        finish->setVisible(false);
    // The restart runs after the wizard has finished switching pages.
    QMetaObject::invokeMethod(this, "restart", Qt::QueuedConnection);
}

} // namespace Ostra
