#pragma once

#include <QtCore/QString>

namespace NyUpdater {

// Orders two version texts: -1 when left is older than right, 0 when they
// count as equal, 1 when left is newer. Parts are separated by '.', '-' or
// '_'; numeric parts compare as numbers, a part "x" matches anything, text
// parts compare after their common prefix is dropped.
int compareVersionStrings(const QString &left, const QString &right);

} // namespace NyUpdater
