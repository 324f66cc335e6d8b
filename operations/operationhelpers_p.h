#pragma once

#include <operations/updateoperation.h>

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <sys/stat.h>

namespace Ostra {

// Whether something occupies path; a dangling symbolic link counts.
inline bool pathExists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Takes the first argument that starts with keyword (any letter case) out of
// arguments, together with every argument equal to it; value gets the text
// behind the keyword. Only the whole argument or its start counts, so a
// keyword inside some other text stays part of that text.
inline bool takeKeywordArgument(QStringList &arguments, const QString &keyword, QString *value)
{
    for (const QString &argument : std::as_const(arguments)) {
        if (!argument.startsWith(keyword, Qt::CaseInsensitive))
            continue;
        const QString found = argument;
        *value = found.mid(keyword.size());
        arguments.removeAll(found);
        return true;
    }
    return false;
}

// Whether path, with every symbolic link resolved (the last one included),
// lies in one of dirs (resolved as well). An installed link must not carry a
// write onto a file elsewhere on the system. False when path does not exist.
inline bool resolvesInside(const QString &path, const QStringList &dirs)
{
    const QString resolved = QFileInfo(path).canonicalFilePath();
    if (resolved.isEmpty())
        return false;
    for (const QString &dir : dirs) {
        const QString resolvedDir = QFileInfo(dir).canonicalFilePath();
        if (!resolvedDir.isEmpty() && isPathInside(resolved, resolvedDir))
            return true;
    }
    return false;
}

// Whether path lies in dir as written, or through a symbolic link to dir:
// one of path's folders is dir once links are resolved.
inline bool namesPathInside(const QString &path, const QString &dir)
{
    if (isPathInside(QFileInfo(path).absoluteFilePath(), dir))
        return true;
    const QString resolvedDir = QFileInfo(dir).canonicalFilePath();
    if (resolvedDir.isEmpty())
        return false;
    for (QString folder = QFileInfo(QFileInfo(path).absoluteFilePath()).absolutePath();
         folder.size() > 1; folder = QFileInfo(folder).absolutePath()) {
        const QString resolved = QFileInfo(folder).canonicalFilePath();
        if (!resolved.isEmpty() && isPathInside(resolved, resolvedDir))
            return true;
    }
    return false;
}

// The permission bits of the file at path (links followed); -1 when there
// is no such file.
inline int fileMode(const QString &path)
{
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return int(status.st_mode & 07777);
}

// Gives the file at path the mode that fileMode() returned, when it has
// another one now.
inline void restoreFileMode(const QString &path, int mode)
{
    if (mode >= 0 && fileMode(path) != mode)
        ::chmod(QFile::encodeName(path).constData(), mode_t(mode));
}

// Copies a file with its exact mode (a copy of a 0444 file is 0444 too).
inline bool copyFileWithMode(const QString &from, const QString &to, QString *errorString)
{
    QFile source(from);
    if (!source.copy(to)) {
        *errorString = source.errorString();
        return false;
    }
    restoreFileMode(to, fileMode(from));
    return true;
}

// The folders of the absolute path dir that do not exist yet, the
// shallowest first: what making dir would create.
inline QStringList missingFolders(const QString &dir)
{
    QStringList missing;
    for (QString folder = QDir::cleanPath(dir); folder.size() > 1 && !pathExists(folder);
         folder = QFileInfo(folder).absolutePath()) {
        missing.prepend(folder);
    }
    return missing;
}

// Removes the folders an operation made (as missingFolders() listed them),
// the deepest first, up to the first one that is not empty.
inline void removeMadeFolders(const QStringList &made)
{
    for (qsizetype i = made.size() - 1; i >= 0; --i) {
        if (!QDir().rmdir(made.at(i)))
            return;
    }
}

// The SHA-256 digest of what the file at path holds (hexadecimal); empty when
// it cannot be read. Undo compares it with what perform wrote.
inline QByteArray contentDigest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return QByteArray();
    return hash.result().toHex();
}

} // namespace Ostra
