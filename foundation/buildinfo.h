#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QString>

namespace Ostra {

// Constants of the build, shown by the version output.
QString frameworkVersion();   // "4.10.0"
QString qtBuildVersion();     // the Qt version the program was built with
QString buildDate();          // the compiler's __DATE__ form, "Jun  3 2025"
QString sourceRevision();     // 40 hexadecimal digits

// The 29-byte creation-time field in the program's read-only data. A plain
// build holds a placeholder that is not a valid time; the installer writer
// replaces its 21 leading bytes in each installer it makes with the time of
// making, "yyyy-MM-dd - HH:mm:ss".
QByteArray creationTimeField();          // the field's text up to its first NUL
QDateTime installerCreationTime();       // invalid unless the field was stamped
inline constexpr int CreationTimeFieldSize = 29;
inline constexpr const char CreationTimeFormat[] = "yyyy-MM-dd - HH:mm:ss";

} // namespace Ostra
