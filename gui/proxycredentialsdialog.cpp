#include <gui/proxycredentialsdialog.h>

#include "credentialform_p.h"

namespace Ostra {

ProxyCredentialsDialog::ProxyCredentialsDialog(const QNetworkProxy &proxy, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ProxyCredentialsDialog"));
    setWindowTitle(tr("Proxy Credentials"));
    const QString proxyText = QStringLiteral("%1:%2").arg(proxy.hostName()).arg(proxy.port());
    Internal::buildForm(this, tr("The proxy %1 requires a username and password.").arg(proxyText), proxyText,
              &m_userEdit, &m_passwordEdit);
    m_userEdit->setText(proxy.user());
}

QString ProxyCredentialsDialog::userName() const
{
    return m_userEdit->text();
}

void ProxyCredentialsDialog::setUserName(const QString &username)
{
    m_userEdit->setText(username);
}

QString ProxyCredentialsDialog::password() const
{
    return m_passwordEdit->text();
}

void ProxyCredentialsDialog::setPassword(const QString &password)
{
    m_passwordEdit->setText(password);
}

} // namespace Ostra
