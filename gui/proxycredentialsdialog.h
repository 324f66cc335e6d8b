#pragma once

#include <QtNetwork/QNetworkProxy>
#include <QtWidgets/QDialog>

namespace Ostra {

namespace Internal {
class ProxyCredentialsForm;
}

// Asks for the user name and password of a proxy that requires authentication.
// It opens with the credentials the proxy already carries; the caller reads
// back what was entered once the dialog is accepted. Nothing is stored.
class ProxyCredentialsDialog : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY(ProxyCredentialsDialog)

public:
    explicit ProxyCredentialsDialog(const QNetworkProxy &proxy, QWidget *parent = nullptr);
    ~ProxyCredentialsDialog() override;

    QString enteredUserName() const;
    QString enteredPassword() const;

    // The fields by their older names, for callers that fill them in.
    QString userName() const { return enteredUserName(); }
    void setUserName(const QString &username);
    QString password() const { return enteredPassword(); }
    void setPassword(const QString &password);

private:
    Internal::ProxyCredentialsForm *m_form;
};

} // namespace Ostra
