#pragma once

#include <QtCore/QString>

class QDomNode;
class QUrl;

namespace Ostra {

// The placeholder that stands in for a hidden secret.
inline constexpr char16_t maskedSecretText[] = u"****";

// The URL as text with its whole user information (user name and password,
// often a token) replaced by the placeholder: "https://****@host/path".
QString maskedUrl(const QUrl &url);

// The text with the secrets it may carry hidden: the content of elements
// whose name ends in "Password" in any letter case (<Password>..</Password>,
// <ProxyPassword>..) and the user information of URLs written as
// scheme://userinfo@host.
// Text without either is returned unchanged.
QString maskSecrets(const QString &text);

// The text of an XML node and its descendants, as QDomElement::text() reads
// it, for a log line: the content of elements whose name ends in "Password"
// (any letter case) is replaced by the placeholder, and so is the user
// information of the URLs in it.
QString maskedXmlText(const QDomNode &node);

} // namespace Ostra
