/*
 * Copies a source tree entry by entry into a target directory that must exist already, and can
 * take the copy back. performOperation() checks the arguments, then copyTree() walks the source,
 * with makeDirectory() and clearDestination() preparing the place before an entry is written.
 * Member lists note what was made and what was moved aside as the walk goes on. removeCopies()
 * works from these lists, both when a copy fails halfway and when undoOperation() has refilled two
 * of them from the stored values. The list of moved files is not stored, so replaced files come
 * back only through the object that moved them.
 */
#include "copydirectoryoperation.h"

#include <foundation/fileutils.h>
#include <operations/operationhelpers_p.h>

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace Ostra {

namespace {
// Undo looks up its lists under these names; with another name here, the files of an earlier
// record would no longer be found.
const QString filesKey = QStringLiteral("files");
const QString createdDirsKey = QStringLiteral("createddirectories");

// The directory that holds the last component of path; for a path that ends
// in '/', the path itself.
QString baseDirectory(const QString &path)
{
    // The trailing slash decides whether the folder's own name is part of the copy. With source
    // "/src/app" and target "/opt/t/" the bases are "/src" and "/opt/t", so "/src/app/x" goes to
    // "/opt/t/app/x"; with source "/src/app/" it goes to "/opt/t/x".
    if (path.endsWith(QLatin1Char('/')))
        return QDir(path).absolutePath();
    return QFileInfo(path).absolutePath();
}
} // namespace

CopyDirectoryOperation::CopyDirectoryOperation(PackageManagerCore *core)
    : UpdateOperation(core)
{
    setName(QStringLiteral("CopyDirectory"));
}

// Does nothing, since the files in the way become known only during the walk; clearDestination()
// moves them aside one by one.
void CopyDirectoryOperation::backup()
{
}

QString CopyDirectoryOperation::targetBase() const
{
    return baseDirectory(performArguments().value(1));
}

bool CopyDirectoryOperation::performOperation()
{
    if (!checkArgumentCount(2, 3, QLatin1String("<source> <target> [\"forceOverwrite\"]")))
        return false;

    const QStringList args = performArguments();
    const QString sourcePath = args.at(0);
    const QString targetPath = args.at(1);
    bool overwrite = false;
    if (args.size() == 3) {
        if (args.at(2) != QLatin1String("forceOverwrite")) {
            setError(ErrorInvalidArguments, tr("Invalid argument in %1: Third argument needs to be "
                                               "forceOverwrite, if specified.").arg(name()));
            return false;
        }
        overwrite = true;
    }

    for (const QString &path : { sourcePath, targetPath }) {
        const QFileInfo fi(path);
        if (!fi.exists() || !fi.isDir()) {
            setError(ErrorInvalidArguments, tr("Invalid argument in %1: Directory \"%2\" is invalid.")
                                                .arg(name(), QDir::toNativeSeparators(baseDirectory(path))));
            return false;
        }
    }

    const QString sourceBase = baseDirectory(sourcePath);
    const QString destBase = baseDirectory(targetPath);

    m_files.clear();
    m_createdDirectories.clear();
    m_backups.clear();
    if (!copyTree(sourcePath, sourceBase, destBase, overwrite)) {
        // What was made so far goes again, and what was in the way comes back.
        removeCopies(destBase);
        return false;
    }
    // Stored only once the whole tree is copied; after a failure, removeCopies() has already
    // worked from the members.
    setValue(filesKey, m_files);
    setValue(createdDirsKey, m_createdDirectories);
    return true;
}

bool CopyDirectoryOperation::makeDirectory(const QString &dir, const QString &destBase)
{
    // Climbs to the nearest path that exists and lists what is missing, parents first. For
    // "/opt/t/app/lib" with only "/opt/t" there, that gives "/opt/t/app", then "/opt/t/app/lib".
    // The climb also stops at a plain file, which the directory check at the end then refuses.
    QStringList missing;
    for (QString d = QDir::cleanPath(dir); !d.isEmpty() && d != QLatin1String("/") && !pathExists(d);
         d = QFileInfo(d).absolutePath()) {
        missing.prepend(d);
    }
    // One mkdir per level instead of a single mkpath, so that a failure partway leaves the levels
    // already made on record for removal.
    for (const QString &d : std::as_const(missing)) {
        if (!QDir().mkdir(d)) {
            setError(ErrorInvalidArguments, tr("Cannot create directory \"%1\".").arg(QDir::toNativeSeparators(d)));
            return false;
        }
        m_createdDirectories.prepend(d);
    }
    // No symbolic link in the target may carry the copy out of it.
    if (!QFileInfo(dir).isDir() || !resolvesInside(dir, QStringList(destBase))) {
        setError(ErrorFailed, tr("Cannot copy into \"%1\": it is no directory inside \"%2\".")
                                  .arg(QDir::toNativeSeparators(dir), QDir::toNativeSeparators(destBase)));
        return false;
    }
    return true;
}

bool CopyDirectoryOperation::clearDestination(const QString &dest, bool overwrite, const QFileInfo &source,
                                              const QString &linkTarget)
{
    if (!pathExists(dest))
        return true;
    // A path that is taken is not replaced by a link, whatever the flag.
    if (source.isSymLink()) {
        setError(ErrorFailed, tr("Cannot create symbolic link \"%1\" to \"%2\": %3")
                                  .arg(QDir::toNativeSeparators(dest), QDir::toNativeSeparators(linkTarget),
                                       tr("The destination exists already.")));
        return false;
    }
    if (!overwrite) {
        setError(ErrorFailed, tr("Cannot copy file \"%1\" to \"%2\": %3")
                                  .arg(QDir::toNativeSeparators(source.absoluteFilePath()),
                                       QDir::toNativeSeparators(dest), tr("The destination exists already.")));
        return false;
    }
    // The file in the way is moved aside (a link as the link) and comes back
    // when the operation is undone in this run.
    const QString backup = NyUpdater::backupFileName(dest);
    if (std::rename(QFile::encodeName(dest).constData(), QFile::encodeName(backup).constData()) != 0) {
        setError(ErrorFailed, tr("Failed to overwrite \"%1\": %2")
                                  .arg(QDir::toNativeSeparators(dest), errnoToString(errno)));
        return false;
    }
    // Noted only after the rename worked. If the copy that follows fails, dest is free and
    // removeCopies() can move the old file back.
    m_backups.append({ dest, backup });
    return true;
}

bool CopyDirectoryOperation::copyTree(const QString &sourcePath, const QString &sourceBase, const QString &destBase,
                                      bool overwrite)
{
    const QDir sourceBaseDir(sourceBase);
    // Links to directories are listed but not entered, as FollowSymlinks is not set. Hidden brings
    // in dot files, and System brings in dangling links, which would otherwise be missing from the
    // copy.
    QDirIterator it(sourcePath, QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo fi = it.fileInfo();
        const QString relative = sourceBaseDir.relativeFilePath(fi.absoluteFilePath());
        const QString dest = QDir(destBase).absoluteFilePath(relative);

        if (fi.isDir() && !fi.isSymLink()) {
            // A folder that is there (also through a link that stays inside
            // the target) takes the copy; anything else is in the way.
            const QFileInfo existing(dest);
            // A folder that was there before is not recorded, so undo leaves it alone.
            if (existing.isDir() && (!existing.isSymLink() || resolvesInside(dest, QStringList(destBase))))
                continue;
            if (pathExists(dest)) {
                setError(ErrorInvalidArguments, tr("Cannot create directory \"%1\": %2")
                                                    .arg(QDir::toNativeSeparators(dest),
                                                         tr("Something else is in the way.")));
                return false;
            }
            if (!makeDirectory(dest, destBase))
                return false;
            continue;
        }
        // Sockets, pipes and devices, which the System filter also lists, are passed over without
        // an error.
        if (!fi.isSymLink() && !fi.isFile())
            continue;
        // The directory that holds the entry (also the copied source
        // directory itself, which the walk does not list) must exist.
        if (!makeDirectory(QFileInfo(dest).absolutePath(), destBase))
            return false;
        QString newTarget;
        if (fi.isSymLink()) {
            newTarget = fi.symLinkTarget();
            // A link within the source is pointed at the copy instead: with bases "/src" and
            // "/opt/t", a target "/src/app/v1" becomes "/opt/t/app/v1". Other targets stay as they
            // are.
            if (isPathInside(newTarget, sourceBase))
                newTarget = QDir(destBase).absoluteFilePath(sourceBaseDir.relativeFilePath(newTarget));
        }
        // Must come before the link or copy below, because neither QFile::link() nor QFile::copy()
        // replaces an existing file.
        if (!clearDestination(dest, overwrite, fi, newTarget))
            return false;
        if (fi.isSymLink()) {
            QFile link(newTarget);
            if (!link.link(dest)) {
                setError(ErrorFailed, tr("Cannot create symbolic link \"%1\" to \"%2\": %3")
                                          .arg(QDir::toNativeSeparators(dest), QDir::toNativeSeparators(newTarget),
                                               link.errorString()));
                return false;
            }
        } else {
            QFile file(fi.absoluteFilePath());
            if (!file.copy(dest)) {
                setError(ErrorFailed, tr("Cannot copy file \"%1\" to \"%2\": %3")
                                          .arg(QDir::toNativeSeparators(fi.absoluteFilePath()),
                                               QDir::toNativeSeparators(dest), file.errorString()));
                return false;
            }
        }
        // Newest first, so removal runs against the order of creation.
        m_files.prepend(dest);
        emit outputTextChanged(QDir::toNativeSeparators(dest));
    }
    return true;
}

bool CopyDirectoryOperation::removeCopies(const QString &base)
{
    for (const QString &file : std::as_const(m_files)) {
        // Only what lies below the target directory is ours to remove, and a
        // path that is already gone counts as removed.
        if (!isPathInside(file, base) || !parentResolvesInside(file, QStringList(base)))
            continue;
        if (!pathExists(file))
            continue;
        // A failure returns with the stored values unchanged, so a later undo can go through the
        // same list again.
        if (!QFile::remove(file)) {
            setError(ErrorInvalidArguments, tr("Cannot remove file \"%1\".").arg(QDir::toNativeSeparators(file)));
            return false;
        }
        emit outputTextChanged(QDir::toNativeSeparators(file));
    }
    // Runs after the copies are gone, because they occupied these names. A path that is still
    // taken is not overwritten.
    for (const auto &backup : std::as_const(m_backups)) {
        if (!pathExists(backup.first))
            std::rename(QFile::encodeName(backup.second).constData(), QFile::encodeName(backup.first).constData());
    }
    // Emptied so that the destructor does not delete a backup that could not be put back.
    m_backups.clear();
    // Deepest first; a directory that holds anything else stays.
    QStringList dirs = m_createdDirectories;
    // A path is longer than that of its parent, so sorting by length puts "/opt/t/app/lib" before
    // "/opt/t/app"; rmdir removes a directory only when it is empty.
    std::sort(dirs.begin(), dirs.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (const QString &dir : std::as_const(dirs)) {
        if (isPathInside(dir, base) || isPathInside(base, dir))
            QDir().rmdir(dir);
    }
    m_files.clear();
    m_createdDirectories.clear();
    return true;
}

CopyDirectoryOperation::~CopyDirectoryOperation()
{
    // Until now the replaced files could still be brought back; with the object gone, their
    // backups have no further use.
    for (const auto &backup : std::as_const(m_backups))
        deleteFileOrScheduleDeletion(backup.second);
}

bool CopyDirectoryOperation::undoOperation()
{
    if (skipUndoOperation())
        return true;
    if (!checkArgumentCount(2, 3, QLatin1String("<source> <target> [\"forceOverwrite\"]")))
        return false;

    const QString base = targetBase();
    m_files = value(filesKey).toStringList();
    if (!hasValue(createdDirsKey)) {
        // A record without its directories: the folders that held the files
        // go when they are empty.
        for (const QString &file : std::as_const(m_files)) {
            const QString dir = QFileInfo(file).absolutePath();
            // The target itself is left out, since perform required it to exist beforehand.
            if (QDir::cleanPath(dir) != QDir::cleanPath(base) && !m_createdDirectories.contains(dir))
                m_createdDirectories.append(dir);
        }
    } else {
        m_createdDirectories = value(createdDirsKey).toStringList();
    }
    if (!removeCopies(base))
        return false;
    // With both lists emptied, a second undo finds nothing to remove.
    setValue(filesKey, QStringList());
    setValue(createdDirsKey, QStringList());
    return true;
}

bool CopyDirectoryOperation::checkOperation()
{
    return true;
}

} // namespace Ostra
