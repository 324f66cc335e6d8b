#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QString>

namespace Ostra {

// Replaces, in the raw bytes of the file at path, every occurrence of each
// key of replacements by its value (left to right, without overlap; pairs
// in the hash's order, each seeing the result of the ones before). The file
// is rewritten only when something changed. False, with a warning, when the
// file cannot be read or written.
bool patchTextFile(const QString &path, const QHash<QByteArray, QByteArray> &replacements);

// The "key:value" lines of a tool's "-query" output; values that are
// "**Unknown**" are left out, a later key replaces an earlier one.
QHash<QString, QByteArray> parseQueryOutput(const QByteArray &output);

// Runs "<tool> -query" (up to three attempts of at most 10 seconds) and
// parses its output. Diagnostics, and the tool's output, are appended to
// output. Empty when the tool is missing, not executable, fails, or prints
// nothing usable.
QHash<QString, QByteArray> queryInstallationPaths(const QString &toolPath, QByteArray &output);

} // namespace Ostra
