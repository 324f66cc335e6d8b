#include <foundation/fileutils.h>

#include <foundation/errors.h>
#include <foundation/loggingcategories.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Ostra {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("Ostra", text);
}

// Every entry of a directory: hidden ones, dangling links and special files too.
QFileInfoList allEntries(const QString &directory)
{
    return QDir(directory).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System
                                             | QDir::NoDotAndDotDot,
                                         QDir::Name | QDir::DirsFirst);
}

bool isRealDirectory(const QFileInfo &info)
{
    return info.isDir() && !info.isSymLink();
}

// The target text of a link as stored, not resolved.
bool readLinkText(const QString &path, QByteArray *target)
{
    const QByteArray native = QFile::encodeName(path);
    QByteArray buffer(256, Qt::Uninitialized);
    while (true) {
        const ssize_t length = ::readlink(native.constData(), buffer.data(), buffer.size());
        if (length < 0)
            return false;
        if (length < buffer.size()) {
            buffer.truncate(length);
            *target = buffer;
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// Makes a link at target with the same target text as the link at source.
// Fails with EEXIST when something exists at target.
bool copySymLink(const QString &source, const QString &target, QString *error)
{
    QByteArray linkText;
    errno = 0;
    if (!readLinkText(source, &linkText)
        || ::symlink(linkText.constData(), QFile::encodeName(target).constData()) != 0) {
        *error = errnoToString(errno);
        return false;
    }
    return true;
}

// Renames a link without replacing an existing target; across file systems
// the link is made anew and the old one removed.
bool moveSymLink(const QString &source, const QString &target, QString *error)
{
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
    errno = 0;
    if (entryExists(target)) {
        *error = errnoToString(EEXIST);
        return false;
    }
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EINVAL || errno == ENOSYS) {
        if (::rename(from.constData(), to.constData()) == 0)
            return true;
    }
    if (errno != EXDEV) {
        *error = errnoToString(errno);
        return false;
    }
    if (!copySymLink(source, target, error))
        return false;
    if (::unlink(from.constData()) != 0) {
        *error = errnoToString(errno);
        ::unlink(to.constData());
        return false;
    }
    return true;
}

void ensureTargetDirectory(const QString &targetDir)
{
    if (!QDir().mkpath(targetDir))
        throw Error(tr("Cannot create directory \"%1\".").arg(targetDir));
}

// Copies or moves what lies in sourceDir into the existing targetDir:
// directories are made in the target and walked into (a target inside the
// source is skipped, so it is never walked into itself), every other entry is
// handed to transfer, which fills the error text and returns false on failure;
// the first failure is thrown with failureMessage ("...%1...%2...: %3").
template<typename Transfer>
void transferTreeContents(const QString &sourceDir, const QString &targetDir,
                          const QString &topTarget, const char *failureMessage,
                          const Transfer &transfer)
{
    const QFileInfoList entries = allEntries(sourceDir);
    for (const QFileInfo &entry : entries) {
        const QString source = sourceDir + QLatin1Char('/') + entry.fileName();
        const QString target = targetDir + QLatin1Char('/') + entry.fileName();
        if (isRealDirectory(entry)) {
            if (entry.canonicalFilePath() != topTarget) {
                ensureTargetDirectory(target);
                transferTreeContents(source, target, topTarget, failureMessage, transfer);
            }
            continue;
        }
        QString error;
        if (!transfer(entry, source, target, &error))
            throw Error(tr(failureMessage).arg(source, target, error));
    }
}

// The entry point of copyTreeContents and moveTreeContents: the target must
// exist before its canonical path can be taken.
template<typename Transfer>
void transferTree(const QString &sourceDir, const QString &targetDir, const char *failureMessage,
                  const Transfer &transfer)
{
    ensureTargetDirectory(targetDir);
    transferTreeContents(sourceDir, targetDir, QFileInfo(targetDir).canonicalFilePath(),
                         failureMessage, transfer);
}

bool copyEntry(const QFileInfo &entry, const QString &source, const QString &target,
               QString *error)
{
    if (entry.isSymLink())
        return copySymLink(source, target, error);
    if (!entry.isFile()) {
        *error = tr("Not a regular file.");
        return false;
    }
    QFile file(source);
    if (file.copy(target))
        return true;
    *error = file.errorString();
    return false;
}

bool moveEntry(const QFileInfo &entry, const QString &source, const QString &target,
               QString *error)
{
    if (entry.isSymLink())
        return moveSymLink(source, target, error);
    QFile file(source);
    if (file.rename(target))
        return true;
    *error = file.errorString();
    return false;
}

// A removal that failed: thrown, or with ignoreErrors logged as a warning.
void reportRemovalFailure(const QString &message, bool ignoreErrors)
{
    if (!ignoreErrors)
        throw Error(message);
    qCWarning(lcInstallerInstallLog()).noquote() << message;
}

} // namespace

bool entryExists(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

QString errnoToString(int errorNumber)
{
    char buffer[256];
    // GNU strerror_r returns the text, which may or may not live in buffer.
    const char *text = ::strerror_r(errorNumber, buffer, sizeof buffer);
    return QString::fromLocal8Bit(text);
}

void mkdir(const QString &path)
{
    errno = 0;
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (::mkdir(QFile::encodeName(absolute).constData(), 0777) != 0) {
        throw Error(tr("Cannot create directory \"%1\": %2").arg(path, errnoToString(errno)));
    }
}

void mkpath(const QString &path)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (QFileInfo(absolute).isDir())
        return;

    // Create the missing parents top-down, keeping errno of the call that failed.
    QStringList missing;
    QString current = absolute;
    while (!entryExists(current)) {
        missing.prepend(current);
        const QString parent = QFileInfo(current).path();
        if (parent == current)
            break;
        current = parent;
    }
    for (const QString &directory : std::as_const(missing)) {
        errno = 0;
        if (::mkdir(QFile::encodeName(directory).constData(), 0777) != 0) {
            const int error = errno;
            if (error == EEXIST && QFileInfo(directory).isDir())
                continue;
            throw Error(tr("Cannot create directory \"%1\": %2").arg(path, errnoToString(error)));
        }
    }
}

bool createDirectoryWithParents(const QString &path)
{
    if (path.isEmpty())
        return false;

    const QFileInfo info(path);
    if (info.exists() && info.isDir())
        return true;
    if (info.isRoot())
        return false;

    QDir directory(path);
    if (directory.exists())
        return true;
    if (directory.mkdir(directory.absolutePath()))
        return true;

    const QString parent = QFileInfo(info.absoluteFilePath()).absolutePath();
    if (parent == info.absoluteFilePath())
        return false;
    if (!createDirectoryWithParents(parent))
        return false;
    if (directory.exists() || directory.mkdir(directory.absolutePath()))
        return true;
    return QFileInfo(path).isDir();
}

void copyTreeContents(const QString &sourceDir, const QString &targetDir)
{
    transferTree(sourceDir, targetDir,
                 QT_TRANSLATE_NOOP("Ostra", "Cannot copy file from \"%1\" to \"%2\": %3"),
                 copyEntry);
}

void moveTreeContents(const QString &sourceDir, const QString &targetDir)
{
    transferTree(sourceDir, targetDir,
                 QT_TRANSLATE_NOOP("Ostra", "Cannot move file from \"%1\" to \"%2\": %3"),
                 moveEntry);
}

void removeFiles(const QString &path, bool ignoreErrors)
{
    const QFileInfoList entries = QDir(path).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo &entry : entries) {
        if (isRealDirectory(entry))
            continue;
        const QString filePath = entry.filePath();
        const QByteArray native = QFile::encodeName(filePath);
        errno = 0;
        if (::unlink(native.constData()) == 0)
            continue;
        const int firstErrno = errno;
        const QString firstError = errnoToString(firstErrno);
        // While the elevated server serves this process's files, its file
        // engine removes what this user may not.
        if ((firstErrno == EACCES || firstErrno == EPERM) && QFile::remove(filePath))
            continue;

        // A regular file without the owner's write bit gets it and one more try;
        // a link is never chmod-ed (that would change what it points to).
        bool removed = false;
        if (!entry.isSymLink() && entry.isFile()) {
            const QFileDevice::Permissions permissions = QFile::permissions(filePath);
            if (!(permissions & QFileDevice::WriteUser)
                && QFile::setPermissions(filePath, permissions | QFileDevice::WriteUser)) {
                removed = ::unlink(native.constData()) == 0;
            }
        }
        if (removed)
            continue;

        reportRemovalFailure(tr("Cannot remove file \"%1\": %2").arg(filePath, firstError),
                             ignoreErrors);
    }
}

void removeTree(const QString &path, bool ignoreErrors)
{
    if (path.isEmpty())
        return;

    // A link at path is removed as a link: its target is not ours to empty.
    const QFileInfo top(path);
    if (top.isSymLink()) {
        errno = 0;
        if (::unlink(QFile::encodeName(path).constData()) != 0) {
            reportRemovalFailure(tr("Cannot remove file \"%1\": %2")
                                     .arg(path, errnoToString(errno)),
                                 ignoreErrors);
        }
        return;
    }

    QStringList directories;
    QDirIterator it(path, QDir::Dirs | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString directory = it.next();
        directories.prepend(directory);
        removeFiles(directory, ignoreErrors);
    }
    directories.append(path);
    removeFiles(path, ignoreErrors);

    for (const QString &directory : std::as_const(directories)) {
        errno = 0;
        if (!entryExists(path))
            break;
        if (::rmdir(QFile::encodeName(directory).constData()) == 0)
            continue;
        const int error = errno;
        if ((error == EACCES || error == EPERM) && QDir().rmdir(directory))
            continue;
        errno = error;
        reportRemovalFailure(tr("Cannot remove directory \"%1\": %2")
                                 .arg(directory, errnoToString(errno)),
                             ignoreErrors);
    }
}

bool setDefaultFilePermissions(QFileDevice *file, QFileDevice::Permissions permissions)
{
    if (!QFileInfo::exists(file->fileName())) {
        qCWarning(lcInstallerInstallLog()) << "Target" << file->fileName() << "does not exists.";
        return false;
    }
    if (file->permissions() == permissions)
        return true;
    if (!file->setPermissions(permissions)) {
        qCWarning(lcInstallerInstallLog()) << "Cannot set default permissions for target"
                                           << file->fileName() << ":" << file->errorString();
        return false;
    }
    return true;
}

bool setDefaultFilePermissionsForPath(const QString &path, QFileDevice::Permissions permissions)
{
    QFile file(path);
    return setDefaultFilePermissions(&file, permissions);
}

qint64 fileSize(const QFileInfo &info)
{
    if (info.isSymLink()) {
        struct stat st;
        if (::lstat(info.absoluteFilePath().toLocal8Bit().constData(), &st) != 0)
            return 0;
        return qint64(st.st_size);
    }
    return info.size();
}

QString replacePath(const QString &path, const QString &before, const QString &after,
                    bool cleanPath)
{
    if (path.isEmpty() || before.isEmpty())
        return path;

    const QString cleanedPath = QDir::cleanPath(path);
    const QString cleanedBefore = QDir::cleanPath(before);
    const QChar slash = QLatin1Char('/');

    // before matches whole path components only: /opt/app is a prefix of
    // /opt/app and /opt/app/x, never of /opt/apple.
    auto matchLength = [slash](const QString &text, const QString &prefix) -> qsizetype {
        QString stem = prefix;
        while (stem.size() > 1 && stem.endsWith(slash))
            stem.chop(1);
        if (stem == QString(slash))
            return text.startsWith(slash) ? 0 : -1;
        if (!text.startsWith(stem))
            return -1;
        if (text.size() == stem.size() || text.at(stem.size()) == slash)
            return stem.size();
        return -1;
    };

    const qsizetype cleanedLength = matchLength(cleanedPath, cleanedBefore);
    if (cleanedLength < 0)
        return path;

    auto join = [slash](const QString &head, QStringView tail) -> QString {
        if (head.endsWith(slash) && tail.startsWith(slash))
            tail = tail.mid(1);
        return head + tail;
    };

    if (cleanPath)
        return join(QDir::cleanPath(after), QStringView(cleanedPath).mid(cleanedLength));

    // Keep the caller's spelling of the rest of the path where its texts line up.
    const qsizetype rawLength = matchLength(path, before);
    if (rawLength >= 0)
        return join(after, QStringView(path).mid(rawLength));
    return join(after, QStringView(cleanedPath).mid(cleanedLength));
}

bool isLocalUrl(const QUrl &url)
{
    return url.scheme().isEmpty() || url.scheme().toLower() == QLatin1String("file");
}

QString pathFromUrl(const QUrl &url)
{
    if (url.scheme().isEmpty())
        return url.path(QUrl::FullyDecoded);
    if (isLocalUrl(url))
        return url.toLocalFile();
    const QString text = url.toString();
    if (url.scheme() == QLatin1String("resource"))
        return text.mid(8);
    return text;
}

bool removeLinkAt(const QString &path, QString *error)
{
    if (!QFileInfo(path).isSymLink())
        return true;
    QFile link(path);
    if (link.remove())
        return true;
    if (error)
        *error = link.errorString();
    return false;
}

} // namespace Ostra
