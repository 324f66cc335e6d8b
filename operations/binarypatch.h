#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

QT_BEGIN_NAMESPACE
class QFile;
class QIODevice;
QT_END_NAMESPACE

namespace Ostra {

// Overwrites every occurrence of find in a device opened exactly read-write
// with replace, padded with zero bytes to the length of find; the device's
// length never changes. A replacement longer than find is refused (a caller
// that means to overwrite what follows a match includes those bytes in find).
// Returns false, with a warning, when the device is not open read-write, the
// replacement is too long, or a seek or write fails.
bool patchBinaryData(QIODevice *device, const QByteArray &find, const QByteArray &replace);

// Opens file read-write, retrying every 500 ms for about 30 seconds while
// it cannot be opened. False when it was already open or stays closed.
bool openForPatching(QFile *file);

// patchBinaryData() on the file at path. False, with a warning, when the
// file does not exist, cannot be opened or cannot be patched; true also
// when nothing was found.
bool patchBinaryFile(const QString &path, const QByteArray &find, const QByteArray &replace);

} // namespace Ostra
