#pragma once

#include <gui/packagemanagerpage.h>

#include <QtCore/QPointer>

QT_BEGIN_NAMESPACE
class QAbstractButton;
class QCheckBox;
class QLabel;
QT_END_NAMESPACE

namespace Ostra {

class ClickableLabel;

// The last page of both wizards: the outcome of the run, the installation's
// location as a link to the file manager and the offer to start the
// installed program. In a maintenance run its Commit button reads "Restart"
// and its Cancel button ends the wizard without cancelling the core.
class FinishedPage : public PackageManagerPage
{
    Q_OBJECT
    Q_DISABLE_COPY(FinishedPage)

public:
    explicit FinishedPage(PackageManagerCore *core);

    void enterPage() override;
    void leavePage() override;

public Q_SLOTS:
    void locationLinkActivated();
    void handleFinishClicked();
    void cleanupChangedConnects();

private:
    QString successSentence() const;
    void rememberSelection();

    // What the maintenance run was asked to do, taken when it started.
    qsizetype m_componentsToInstall = 0;
    qsizetype m_componentsToRemove = 0;
    QLabel *m_msgLabel;
    ClickableLabel *m_targetDirLabel;
    QLabel *m_finishText;
    QCheckBox *m_runItCheckBox;
    QPointer<QAbstractButton> m_commitButton;
};

} // namespace Ostra
