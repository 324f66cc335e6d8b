/*
 * Copies a tree of icons into an icon folder of the system or the user, and takes it out again on
 * undo. Perform picks the target folder, recreates the source's folders there, then copies the
 * files, moving aside what is in the way. After each step it stores what it has done in the
 * operation's values, so undo can also work from a run that stopped halfway. Undo deletes the
 * copied files, restores the backups and removes the created folders, in that order.
 */
#include "installiconsoperation.h"

#include <core/packagemanagercore.h>
#include <foundation/loggingcategories.h>
#include <operations/operationhelpers_p.h>

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryFile>

namespace Ostra {

namespace {
// Perform records its work under these keys and undo reads it back, so both must use the same
// ones.
const QString directoryKey = QStringLiteral("directory");
const QString filesKey = QStringLiteral("files");
const QString backupFilesKey = QStringLiteral("backupfiles");
const QString createdDirectoriesKey = QStringLiteral("createddirectories");

// Whether a file can be created in dir: probed with a file of a fresh
// unique name, never one that could be somebody's file.
bool isWritableDirectory(const QString &dir)
{
    QTemporaryFile probe(dir + QLatin1String("/.okt-probe-XXXXXX"));
    return probe.open(); // removed again when it goes out of scope
}

QString prefixedName(const QString &vendorPrefix, const QString &fileName)
{
    // Puts exactly one dash between prefix and name: "vendor" and "vendor-" both turn "app.png"
    // into "vendor-app.png". An empty prefix leaves the name alone.
    if (vendorPrefix.isEmpty())
        return fileName;
    if (vendorPrefix.endsWith(QLatin1Char('-')))
        return vendorPrefix + fileName;
    return vendorPrefix + QLatin1Char('-') + fileName;
}
} // namespace

InstallIconsOperation::InstallIconsOperation(PackageManagerCore *core)
    : UpdateOperation(core)
{
    setName(QStringLiteral("InstallIcons"));
}

void InstallIconsOperation::backup()
{
}

// Returns the first candidate whose "icons" folder can be created and written to, or an empty
// string if there is none. The choice is stored, so later calls give the same folder even if the
// environment or the rights have changed since.
QString InstallIconsOperation::targetDirectory()
{
    const QString stored = value(directoryKey).toString();
    if (!stored.isEmpty())
        return stored;

    QStringList candidates;
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    // Without XDG_DATA_HOME the user's folder is ~/.local/share, the default of the XDG base
    // directory specification.
    candidates.append(dataHome.isEmpty() ? QDir::home().absoluteFilePath(QStringLiteral(".local/share"))
                                         : dataHome);
    // With admin rights the shared folder is tried first and the user's folder remains as the
    // fallback. Without a core just the user's folder is tried.
    if (packageManager() && packageManager()->hasAdminRights())
        candidates.prepend(QStringLiteral("/usr/local/share"));

    for (const QString &candidate : std::as_const(candidates)) {
        if (candidate.isEmpty())
            continue;
        const QString dir = QDir(candidate).absoluteFilePath(QStringLiteral("icons"));
        if (!QDir().mkpath(dir) || !isWritableDirectory(dir))
            continue;
        setValue(directoryKey, dir);
        return dir;
    }
    return QString();
}

bool InstallIconsOperation::performOperation()
{
    if (!checkArgumentCount(1, 2, tr("<source path> [vendor prefix]")))
        return false;

    const QStringList args = performArguments();
    const QString source = args.at(0);
    // value(1) gives an empty string when the prefix is left out, where at(1) would be out of
    // range.
    const QString vendorPrefix = args.value(1);
    if (source.isEmpty()) {
        setError(ErrorInvalidArguments, tr("Invalid Argument: source directory must not be empty."));
        return false;
    }
    // The prefix becomes part of each file name; it must not lead out of
    // the icon folder.
    if (vendorPrefix.contains(QLatin1Char('/'))) {
        setError(ErrorInvalidArguments, tr("Invalid Argument: vendor prefix \"%1\" must not contain "
                                           "\"/\".").arg(vendorPrefix));
        return false;
    }

    const QString target = targetDirectory();
    if (target.isEmpty()) {
        setError(ErrorFailed, tr("Cannot create directory") + QLatin1String(": ")
                                  + tr("No writable folder for icons found."));
        return false;
    }

    // Starts from what is already recorded, so that a repeated perform adds to the lists instead
    // of losing earlier entries that undo needs.
    QStringList files = value(filesKey).toStringList();
    QStringList backupFiles = value(backupFilesKey).toStringList();
    QStringList createdDirectories = value(createdDirectoriesKey).toStringList();
    const QDir sourceDir(source);
    const QDir targetDir(target);

    QDirIterator it(source, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                     QDirIterator::Subdirectories);
    // Folders come before what they hold, so that every destination has its
    // folder in place.
    QStringList sourceFiles;
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString relative = sourceDir.relativeFilePath(path);
        if (info.isDir() && !info.isSymLink()) {
            const QString dir = targetDir.absoluteFilePath(relative);
            // A folder that was there before is not recorded, so undo will not try to remove it.
            if (QFileInfo(dir).isDir())
                continue;
            if (!QDir().mkpath(dir)) {
                setError(ErrorFailed, tr("Cannot create directory") + QLatin1String(" \"")
                                          + QDir::toNativeSeparators(dir) + QLatin1Char('"'));
                return false;
            }
            createdDirectories.append(dir);
            // Stored after each folder rather than after the loop: if a later step fails, undo
            // still knows the folders made so far.
            setValue(createdDirectoriesKey, createdDirectories);
        } else {
            sourceFiles.append(path);
        }
    }

    for (const QString &path : std::as_const(sourceFiles)) {
        const QFileInfo info(path);
        // The path below the source is kept and just the file name gets the prefix: with source /s
        // and prefix "vendor", /s/hicolor/48x48/app.png goes to hicolor/48x48/vendor-app.png in
        // the target. For a file directly in the source the relative folder is ".", which
        // cleanPath() drops.
        const QString relativeDir = sourceDir.relativeFilePath(info.absolutePath());
        const QString destinationDir = targetDir.absoluteFilePath(relativeDir);
        const QString destination = QDir::cleanPath(destinationDir + QLatin1Char('/')
                                                    + prefixedName(vendorPrefix, info.fileName()));

        // QFile::copy() does not overwrite, so an existing file has to leave the path first.
        if (pathExists(destination)) {
            const QString backupName = NyUpdater::backupFileName(destination);
            QFile existing(destination);
            if (!existing.rename(backupName)) {
                setError(ErrorFailed, tr("Cannot backup file \"%1\": %2")
                                          .arg(QDir::toNativeSeparators(destination), existing.errorString()));
                return false;
            }
            // A flat list of pairs, destination then backup name; undo reads it two at a time, so
            // both must be added together. It is stored before the copy, so that a failed copy can
            // still be undone.
            backupFiles << destination << backupName;
            setValue(backupFilesKey, backupFiles);
            if (QFileInfo::exists(destination) && !QFile::remove(destination)) {
                setError(ErrorFailed, tr("Failed to overwrite \"%1\": %2")
                                          .arg(QDir::toNativeSeparators(destination), existing.errorString()));
                return false;
            }
        }

        QFile file(path);
        if (!file.copy(destination)) {
            setError(ErrorFailed, tr("Failed to copy file \"%1\": %2")
                                      .arg(QDir::toNativeSeparators(path), file.errorString()));
            return false;
        }
        files.append(destination);
        setValue(filesKey, files);
    }
    return true;
}

// Carries on after a failure and collects the problems, so that one stuck file does not keep the
// rest from being undone.
bool InstallIconsOperation::undoOperation()
{
    QStringList problems;

    const QStringList files = value(filesKey).toStringList();
    // The copies must go before the backups return, because QFile::rename() refuses a path that is
    // taken.
    for (const QString &path : files) {
        QString reason;
        if (!deleteFileOrScheduleDeletion(path, &reason)) {
            problems << tr("Cannot move file from \"%1\" to \"%2\": %3")
                            .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(QDir::tempPath()),
                                 reason);
        }
    }

    const QStringList backupFiles = value(backupFilesKey).toStringList();
    // Steps over the pairs: four entries are handled at i = 0 and 2. The test on i + 1 keeps a
    // last entry without a partner from being read past the end.
    for (qsizetype i = 0; i + 1 < backupFiles.size(); i += 2) {
        const QString &path = backupFiles.at(i);
        const QString &backupName = backupFiles.at(i + 1);
        QFile backupFile(backupName);
        if (backupFile.rename(path))
            continue;
        // When the rename fails, a copy is tried; the backup is removed just after that copy has
        // succeeded.
        if (!QFile::copy(backupName, path)) {
            problems << tr("Cannot restore the backup \"%1\" to \"%2\".")
                            .arg(QDir::toNativeSeparators(backupName), QDir::toNativeSeparators(path));
        } else if (!QFile::remove(backupName)) {
            problems << tr("Cannot remove the backup \"%1\".").arg(QDir::toNativeSeparators(backupName));
        }
    }

    // Deepest first: they were made from the top down.
    const QStringList createdDirectories = value(createdDirectoriesKey).toStringList();
    for (auto it = createdDirectories.crbegin(); it != createdDirectories.crend(); ++it) {
        // rmdir() removes empty folders only, so one that has gained other files stays and is
        // reported as a problem.
        if (QFileInfo::exists(*it) && !QDir().rmdir(*it))
            problems << tr("Cannot remove directory \"%1\".").arg(QDir::toNativeSeparators(*it));
    }

    // Problems end up in the log alone: no error is set and the undo still counts as done.
    if (!problems.isEmpty()) {
        qCWarning(lcInstallerInstallLog).noquote()
            << "Undo of operation" << name() << "with arguments" << arguments().join(QLatin1String(", "))
            << "had some problems." << problems.join(QLatin1Char('\n'));
    }
    return true;
}

bool InstallIconsOperation::checkOperation()
{
    return true;
}

} // namespace Ostra
