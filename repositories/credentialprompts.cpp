#include <repositories/credentialprompts.h>

#include <foundation/errors.h>
#include <gui/proxycredentialsdialog.h>
#include <gui/serverauthenticationdialog.h>

#include <QtWidgets/QApplication>

namespace Ostra {

bool canShowDialogs()
{
    return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
}

bool execServerAuthenticationDialog(const AuthenticationRequiredException &exception, QString *user,
                                    QString *password)
{
    if (!canShowDialogs())
        return false;
    ServerAuthenticationDialog dialog(exception.message(), exception.taskItem());
    if (dialog.exec() != QDialog::Accepted)
        return false;
    *user = dialog.user();
    *password = dialog.password();
    return true;
}

bool execProxyCredentialsDialog(const QNetworkProxy &proxy, QString *user, QString *password)
{
    if (!canShowDialogs())
        return false;
    ProxyCredentialsDialog dialog(proxy);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    *user = dialog.userName();
    *password = dialog.password();
    return true;
}

} // namespace Ostra
