#include <gui/serverauthenticationdialog.h>

#include "credentialform_p.h"

#include <QtNetwork/QAuthenticator>

namespace Ostra {

ServerAuthenticationDialog::ServerAuthenticationDialog(const QString &siteText, const FileTaskItem &item,
                                                       QWidget *parent)
    : QDialog(parent), m_form(new Internal::ServerAuthenticationForm)
{
    m_form->setupUi(this);
    m_form->siteDescription->setText(siteText);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setModal(true);

    const QAuthenticator authenticator = item.value(TaskRole::Authenticator).value<QAuthenticator>();
    m_form->userEdit->setText(authenticator.user());
    m_form->passwordEdit->setText(authenticator.password());
}

ServerAuthenticationDialog::~ServerAuthenticationDialog()
{
    delete m_form;
}

QString ServerAuthenticationDialog::enteredUserName() const
{
    return m_form->userEdit->text();
}

QString ServerAuthenticationDialog::enteredPassword() const
{
    return m_form->passwordEdit->text();
}

} // namespace Ostra
