#pragma once

#include <foundation/sysinfo.h>

#include <QtCore/QByteArray>

namespace NyUpdater {

// Every volume of a mount table in /etc/mtab form, in its order: a tmpfs or
// another file system without a device path holds its own space as much as
// a disk does. Sizes are not filled in.
QList<VolumeInfo> parseMountTable(const QByteArray &table);
// Decodes the octal escapes ("\040" for a blank) of a mount-table field.
QString decodeMountField(const QByteArray &field);
// The path itself or, for a path still to be made, its nearest existing
// ancestor (cleaned and absolute); empty for an empty path.
QString nearestExistingPath(const QString &path);
// The volume with the longest mount path that holds path's nearest existing
// ancestor, at a path-component boundary; empty when none does.
VolumeInfo volumeInfoFromPath(const QString &path, const QList<VolumeInfo> &volumes);
// The "MemTotal:" figure of a /proc/meminfo text in bytes; 0 when absent.
quint64 parseMemTotal(const QByteArray &meminfo);
// The figure of a field ("MemAvailable:") of a /proc/meminfo text in bytes;
// 0 when absent.
quint64 parseMemInfo(const QByteArray &meminfo, const char *field);

} // namespace NyUpdater
