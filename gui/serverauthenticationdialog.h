#pragma once

#include <repositories/filetaskitem.h>

#include <QtWidgets/QDialog>

namespace Ostra {

namespace Internal {
class ServerAuthenticationForm;
}

// Asks for the user name and password of a repository server that requires
// authentication. The site text names the realm and the host; the fields open
// with the credentials of the request held by the task item.
class ServerAuthenticationDialog : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY(ServerAuthenticationDialog)

public:
    ServerAuthenticationDialog(const QString &siteText, const FileTaskItem &item, QWidget *parent = nullptr);
    ~ServerAuthenticationDialog() override;

    QString enteredUserName() const;
    QString enteredPassword() const;

    // The fields by their older names.
    QString user() const { return enteredUserName(); }
    QString password() const { return enteredPassword(); }

private:
    Internal::ServerAuthenticationForm *m_form;
};

} // namespace Ostra
