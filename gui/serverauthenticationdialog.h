#pragma once

#include <repositories/filetaskitem.h>

#include <QtWidgets/QDialog>

class QLineEdit;
class QLabel;

namespace Ostra {

// Asks for the user name and password of a repository server that requires
// authentication. The message names the realm and the host.
class ServerAuthenticationDialog : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY(ServerAuthenticationDialog)

public:
    ServerAuthenticationDialog(const QString &message, const FileTaskItem &item, QWidget *parent = nullptr);

    QString user() const;
    QString password() const;

private:
    QLineEdit *m_userEdit;
    QLineEdit *m_passwordEdit;
};

} // namespace Ostra
