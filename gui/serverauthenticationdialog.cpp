#include <gui/serverauthenticationdialog.h>

#include "credentialform_p.h"

#include <QtNetwork/QAuthenticator>

namespace Ostra {

ServerAuthenticationDialog::ServerAuthenticationDialog(const QString &message, const FileTaskItem &item,
                                                       QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ServerAuthenticationDialog"));
    setWindowTitle(tr("Server Requires Authentication"));
    Internal::buildForm(this, tr("You need to supply a username and password to access this site."), message,
              &m_userEdit, &m_passwordEdit);
    const QAuthenticator auth = item.value(TaskRole::Authenticator).value<QAuthenticator>();
    m_userEdit->setText(auth.user());
}

QString ServerAuthenticationDialog::user() const
{
    return m_userEdit->text();
}

QString ServerAuthenticationDialog::password() const
{
    return m_passwordEdit->text();
}

} // namespace Ostra
