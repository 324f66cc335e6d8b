#pragma once

#include <QtNetwork/QNetworkProxy>
#include <QtWidgets/QDialog>

class QLineEdit;

namespace Ostra {

// Asks for the user name and password of a proxy that requires authentication.
class ProxyCredentialsDialog : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY(ProxyCredentialsDialog)

public:
    explicit ProxyCredentialsDialog(const QNetworkProxy &proxy, QWidget *parent = nullptr);

    QString userName() const;
    void setUserName(const QString &username);
    QString password() const;
    void setPassword(const QString &password);

private:
    QLineEdit *m_userEdit;
    QLineEdit *m_passwordEdit;
};

} // namespace Ostra
