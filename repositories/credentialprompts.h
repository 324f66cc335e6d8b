#pragma once

#include <QtCore/QString>

class QNetworkProxy;

namespace Ostra {

class AuthenticationRequiredException;

// Dialogs need a widget application; a headless run shows none.
bool canShowDialogs();

// Asks in a dialog for what the request of the exception wants; true when the
// dialog was accepted, false when it was rejected or cannot be shown. The
// strings are only written on acceptance.
bool execServerAuthenticationDialog(const AuthenticationRequiredException &exception, QString *user,
                                    QString *password);
bool execProxyCredentialsDialog(const QNetworkProxy &proxy, QString *user, QString *password);

} // namespace Ostra
