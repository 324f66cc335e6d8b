#pragma once

#include <QtCore/QFileDevice>
#include <QtCore/QString>

QT_BEGIN_NAMESPACE
class QFileInfo;
class QUrl;
QT_END_NAMESPACE

namespace Ostra {

// Permission sets handed to the permission setters (QFileDevice::Permissions bits).
enum PermissionPreset : int {
    PlainFile = 0x6644,      // 0644
    ExecutableFile = 0x7755  // 0755
};

// Whether anything is at path, without following a link: a dangling link
// exists too.
bool entryExists(const QString &path);

// strerror text of an errno value.
QString errnoToString(int errorNumber);

// Throw Ostra::Error on failure.
void mkdir(const QString &path);
void mkpath(const QString &path);
bool createDirectoryWithParents(const QString &path);

// Copy or move the contents of sourceDir into targetDir; never overwrite an
// existing target. Symbolic links are copied or moved as links and are never
// followed into a directory. Throw Ostra::Error on the first failure.
void copyTreeContents(const QString &sourceDir, const QString &targetDir);
void moveTreeContents(const QString &sourceDir, const QString &targetDir);

// Remove the files and links directly inside path, or the whole tree at path.
// With ignoreErrors each failure becomes a warning; otherwise it is thrown.
void removeFiles(const QString &path, bool ignoreErrors);
void removeTree(const QString &path, bool ignoreErrors);

// Give a file (open or closed) or a path the permissions of a preset; log
// and return false on failure.
bool setDefaultFilePermissions(QFileDevice *file, QFileDevice::Permissions permissions);
bool setDefaultFilePermissionsForPath(const QString &path, QFileDevice::Permissions permissions);
inline bool setDefaultFilePermissions(QFileDevice *file, PermissionPreset preset)
{
    return setDefaultFilePermissions(file, QFileDevice::Permissions::fromInt(preset));
}
inline bool setDefaultFilePermissionsForPath(const QString &path, PermissionPreset preset)
{
    return setDefaultFilePermissionsForPath(path, QFileDevice::Permissions::fromInt(preset));
}

// Size of the entry; for a symbolic link the length of its target text.
qint64 fileSize(const QFileInfo &info);

// Replaces the leading directory before of path by after. before matches
// only whole path components.
QString replacePath(const QString &path, const QString &before, const QString &after,
                    bool cleanPath = false);

bool isLocalUrl(const QUrl &url);
QString pathFromUrl(const QUrl &url);

// Which file system entry is at path (device and inode, following links):
// the same text while that entry stays, another one once it was removed and
// something new made in its place, empty when nothing is there.
QString fileIdentity(const QString &path);
// Whether path belongs to the effective user: the path itself or, while it
// does not exist yet, the nearest folder above it that does.
bool belongsToCurrentUser(const QString &path);

// Removes a symbolic link at path (not what it points to), so that a file the
// run writes there is never written through a link someone else put in its
// place. True when no link is left; on failure, error (if given) says why.
bool removeLinkAt(const QString &path, QString *error = nullptr);

// Platform hooks.
QString preparePathForRemoval(const QString &path);
bool isInsideAppBundle(const QString &path);
bool adminMarkingNotNeeded();

} // namespace Ostra

namespace NyUpdater {
bool pathIsOnLocalDrive(const QString &path);
} // namespace NyUpdater
