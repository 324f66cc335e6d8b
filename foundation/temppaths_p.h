#pragma once

#include <QtCore/QString>

namespace Ostra {

// The first "<templ>.tmp.<random>.<n>" (n = 1, 2, ...) that names no entry.
QString firstFreeTemporaryName(const QString &templ, const QString &random);

} // namespace Ostra
