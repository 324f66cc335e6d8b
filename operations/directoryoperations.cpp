#include "directoryoperations.h"

#include <core/packagemanagercore.h>
#include <foundation/fileutils.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFileInfo>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace NyUpdater {

namespace {
const QString createdDirKey = QStringLiteral("createddir");
const QString modeKey = QStringLiteral("mode");

// True when dir is path itself or one of its ancestors.
bool isSameOrAncestor(const QString &dir, const QString &path)
{
    const QString d = QDir::cleanPath(dir);
    const QString p = QDir::cleanPath(path);
    if (d == p)
        return true;
    if (d == QLatin1String("/"))
        return false; // the root stands for "nothing was created"
    return p.startsWith(d + QLatin1Char('/'));
}
} // namespace

bool removeDirectoryContents(const QString &path, QString *errorString, bool force, const QStringList &keep)
{
    const QDir dir(path);
    const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::System | QDir::Hidden
                                                    | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo &fi : entries) {
        if (fi.isSymLink() || !fi.isDir()) {
            if (force && !keep.contains(fi.absoluteFilePath())) {
                if (!QFile::remove(fi.absoluteFilePath()))
                    return false;
            }
        } else {
            removeDirectoryContents(fi.absoluteFilePath(), errorString, force, keep);
        }
    }

    // Through the file engine: while the elevated server holds the rights,
    // a folder only root may remove goes through it.
    errno = 0;
    const QFileInfo folder(path);
    bool removed = QDir(folder.absolutePath()).rmdir(folder.fileName());
    const int error = removed ? 0 : errno;
    if (!removed) {
        const qsizetype left = QDir(path).entryList(QDir::AllEntries | QDir::System | QDir::Hidden
                                                    | QDir::NoDotAndDotDot).size();
        if (QFileInfo::exists(path) && left == keep.size() && !keep.isEmpty())
            removed = true;
    }
    if (error != 0 && errorString)
        *errorString = Ostra::errnoToString(error);
    return removed;
}

// -- Mkdir

MkdirOperation::MkdirOperation(Ostra::PackageManagerCore *core)
    : UpdateOperation(core)
{
    setName(QStringLiteral("Mkdir"));
}

void MkdirOperation::backup()
{
    QString path = arguments().value(0);
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!QDir::isAbsolutePath(path))
        return; // refused by perform
    // "a/new1/../new2" makes only a/new2: what is created is judged on the
    // cleaned path.
    path = QDir::cleanPath(path);

    QString createdDir;
    for (int k = 1;; ++k) {
        const QString prefix = path.section(QLatin1Char('/'), 0, k);
        if (!QFileInfo(prefix).isDir()) {
            createdDir = prefix;
            break;
        }
        if (prefix == path || prefix.size() >= path.size()) {
            createdDir = QStringLiteral("/");
            break;
        }
    }
    setValue(createdDirKey, QFileInfo(createdDir).absoluteFilePath());
}

bool MkdirOperation::performOperation()
{
    if (!checkArgumentCount(1, 3, QLatin1String("<directory> [UNDOOPERATION, \"\"]")))
        return false;
    const QString dirName = arguments().at(0);
    if (!QDir::isAbsolutePath(QDir::fromNativeSeparators(dirName))) {
        setError(ErrorInvalidArguments, QCoreApplication::translate("NyUpdater::MkdirOperation",
            "Cannot create directory \"%1\": %2").arg(QDir::toNativeSeparators(dirName),
                QCoreApplication::translate("NyUpdater::MkdirOperation", "The path is not absolute.")));
        return false;
    }
    if (!hasValue(createdDirKey))
        backup();
    errno = 0;
    if (!QDir(QStringLiteral("/")).mkpath(QDir::cleanPath(QDir::fromNativeSeparators(dirName)))) {
        // The system's reason (a read-only file system, no permission, a
        // file in the way) from the mkdir that failed.
        const int cause = errno;
        setError(ErrorFailed, QCoreApplication::translate("NyUpdater::MkdirOperation",
            "Cannot create directory \"%1\": %2").arg(QDir::toNativeSeparators(dirName),
                cause != 0 ? QString::fromLocal8Bit(std::strerror(cause))
                           : QCoreApplication::translate("NyUpdater::MkdirOperation", "Unknown error.")));
        // What was made before the failure goes again.
        const QString created = value(createdDirKey).toString();
        if (!created.isEmpty() && QDir::cleanPath(created) != QLatin1String("/"))
            removeDirectoryContents(created, nullptr, false);
        return false;
    }
    return true;
}

bool MkdirOperation::undoOperation()
{
    if (skipUndoOperation())
        return true;

    const QString target = arguments().value(0);
    QString dir = value(createdDirKey).toString();
    if (Ostra::PackageManagerCore *core = packageManager()) {
        dir = Ostra::fromRelocatablePath(dir, core->value(QStringLiteral("TargetDir")),
                                         Ostra::RelocationMode::CleanPath);
    }
    if (dir.isEmpty())
        dir = target;

    bool force = value(QStringLiteral("forceremoval")).toBool();
    // The folders this operation made above the directory that goes as a
    // whole, the deepest first; each goes when it is empty.
    QStringList madeAbove;
    if (value(QStringLiteral("uninstall-only")).toBool()) {
        // The whole directory goes only when this operation created it; a
        // directory that existed before keeps what it held.
        if (!isSameOrAncestor(dir, target))
            return true;
        const QString created = QDir::cleanPath(dir);
        for (QString folder = QFileInfo(QDir::cleanPath(target)).absolutePath();
             folder.size() > 1 && isSameOrAncestor(created, folder); folder = QFileInfo(folder).absolutePath()) {
            madeAbove.append(folder);
        }
        dir = target;
    }

    if (QDir::cleanPath(dir) == QLatin1String("/"))
        return true;
    if (!QFileInfo(dir).isDir()) {
        // Gone already (a purge removes the target as a whole first): the
        // folders made above it still go.
        if (!QFileInfo::exists(dir)) {
            for (const QString &folder : std::as_const(madeAbove)) {
                if (!QDir().rmdir(folder))
                    break;
            }
        }
        return true;
    }

    QString errorString;
    if (!removeDirectoryContents(dir, &errorString, force)) {
        setError(ErrorFailed, QCoreApplication::translate("NyUpdater::MkdirOperation",
            "Cannot remove directory \"%1\": %2").arg(QDir::toNativeSeparators(dir), errorString));
        return false;
    }
    for (const QString &folder : std::as_const(madeAbove)) {
        if (!QDir().rmdir(folder))
            break; // not empty: it holds something of someone else's
    }
    return true;
}

bool MkdirOperation::checkOperation()
{
    return true;
}

// -- Rmdir

RmdirOperation::RmdirOperation(Ostra::PackageManagerCore *core)
    : UpdateOperation(core)
{
    setName(QStringLiteral("Rmdir"));
    setValue(QStringLiteral("removed"), false);
}

void RmdirOperation::backup()
{
}

bool RmdirOperation::performOperation()
{
    if (!checkArgumentCount(1, 3, QLatin1String("<file to remove> [UNDOOPERATION, \"\"]")))
        return false;
    const QString dirName = arguments().at(0);
    if (!QFileInfo(dirName).exists()) {
        setError(ErrorFailed, QCoreApplication::translate("NyUpdater::RmdirOperation",
            "Cannot remove directory \"%1\": %2").arg(QDir::toNativeSeparators(dirName),
                QCoreApplication::translate("NyUpdater::RmdirOperation", "The directory does not exist.")));
        return false;
    }
    struct stat status;
    const bool known = ::lstat(QFile::encodeName(dirName).constData(), &status) == 0;
    errno = 0;
    const bool removed = ::rmdir(QFile::encodeName(dirName).constData()) == 0;
    const int error = errno;
    setValue(QStringLiteral("removed"), removed);
    if (removed && known)
        setValue(modeKey, int(status.st_mode & 07777));
    if (!removed) {
        setError(ErrorFailed, QCoreApplication::translate("NyUpdater::RmdirOperation",
            "Cannot remove directory \"%1\": %2").arg(QDir::toNativeSeparators(dirName),
                Ostra::errnoToString(error)));
        return false;
    }
    return true;
}

bool RmdirOperation::undoOperation()
{
    if (!value(QStringLiteral("removed")).toBool())
        return true;
    if (skipUndoOperation())
        return true;
    // "dir/" names dir.
    const QString path = QDir::cleanPath(QDir::fromNativeSeparators(arguments().value(0)));
    const bool hasMode = hasValue(modeKey);
    errno = 0;
    if (::mkdir(QFile::encodeName(path).constData(), hasMode ? 0700 : 0777) != 0) {
        const int error = errno;
        setError(ErrorFailed, QCoreApplication::translate("NyUpdater::RmdirOperation",
            "Cannot recreate directory \"%1\": %2").arg(QDir::toNativeSeparators(path),
                Ostra::errnoToString(error)));
        return false;
    }
    // The directory comes back with the mode it had (without a stored mode,
    // with the mode a new directory gets).
    if (hasMode)
        ::chmod(QFile::encodeName(path).constData(), mode_t(value(modeKey).toInt()));
    return true;
}

bool RmdirOperation::checkOperation()
{
    return true;
}

} // namespace NyUpdater
