/*
 * Fills the form with a proxy's credentials and address; the getters read the line edits directly,
 * so they return the present text even before the dialog is accepted.
 */
#include <gui/proxycredentialsdialog.h>

#include "credentialform_p.h"

namespace Ostra {

ProxyCredentialsDialog::ProxyCredentialsDialog(const QNetworkProxy &proxy, QWidget *parent)
    : QDialog(parent), m_form(new Internal::ProxyCredentialsForm)
{
    m_form->setupUi(this);
    // After the form, whose own title would replace it.
    setWindowTitle(tr("Proxy Credentials"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setModal(true);

    m_form->usernameLineEdit->setText(proxy.user());
    m_form->passwordLineEdit->setText(proxy.password());

    // Host "proxy" and port 8080 give "proxy:8080", which takes the place of the marker in the
    // form's own info text; the form must therefore be set up first.
    const QString proxyText = QStringLiteral("%1:%2").arg(proxy.hostName(), QString::number(proxy.port()));
    m_form->infotext->setText(m_form->infotext->text().arg(proxyText));
}

ProxyCredentialsDialog::~ProxyCredentialsDialog()
{
    // Created in the constructor and owned through this plain pointer.
    delete m_form;
}

QString ProxyCredentialsDialog::enteredUserName() const
{
    return m_form->usernameLineEdit->text();
}

QString ProxyCredentialsDialog::enteredPassword() const
{
    return m_form->passwordLineEdit->text();
}

void ProxyCredentialsDialog::setUserName(const QString &username)
{
    m_form->usernameLineEdit->setText(username);
}

void ProxyCredentialsDialog::setPassword(const QString &password)
{
    m_form->passwordLineEdit->setText(password);
}

} // namespace Ostra
