#pragma once

#include <QtCore/QString>
#include <QtCore/QUrl>

namespace Ostra {

// The origin of a URL as credentials are bound to it: scheme, host and port
// (the scheme's default port when none is given), as "http://host:80".
QString urlOrigin(const QUrl &url);

inline bool isSameOrigin(const QUrl &a, const QUrl &b)
{
    return urlOrigin(a) == urlOrigin(b);
}

} // namespace Ostra
