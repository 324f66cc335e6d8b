#include "createdesktopentryoperation.h"

#include <core/packagemanagercore.h>
#include <foundation/fileutils.h>
#include <foundation/loggingcategories.h>
#include <operations/operationhelpers_p.h>
#include <remote/elevation.h>

#include <QtCore/QCryptographicHash>
#include <QtCore/QDebug>
#include <QtCore/QDirIterator>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRandomGenerator>

#include <unistd.h>

namespace Ostra {

namespace {
const QString directoryKey = QStringLiteral("directory");
const QString backupKey = QStringLiteral("backupOfExistingDesktopEntry");
// Whether perform wrote the entry (a failed perform leaves the user's).
const QString writtenKey = QStringLiteral("written");
// The digest of the entry perform wrote: undo takes back only that entry.
const QString digestKey = QStringLiteral("writtenDigest");
// The folders perform made for the entry, the shallowest first.
const QString createdDirsKey = QStringLiteral("createddirs");

// Whether a file of that name can be made in dir, which exists. An entry
// that is there already is replaced (removed, then written anew), so the
// folder must take a new file; a probe of a fresh unique name tests that.
// Otherwise the file itself is created exclusively, which never follows a
// symbolic link, and removed again. Both go through QFile, so that they ask
// the elevated server while it serves this process's files.
bool canWriteFileIn(const QString &dir, const QString &fileName)
{
    const QString path = dir + QLatin1Char('/') + fileName;
    const QFileInfo info(path);
    QFile probe(path);
    if (info.exists() || info.isSymLink())
        probe.setFileName(info.absolutePath()
                          + QStringLiteral("/.okt-probe-%1").arg(QRandomGenerator::global()->generate64(), 0, 16));
    if (!probe.open(QIODevice::ReadWrite | QIODevice::NewOnly))
        return false;
    probe.close();
    probe.remove();
    return true;
}

// Whether dir could hold the entry: it is there and takes the file, or the
// deepest of its folders that is there is writable (nothing is made yet).
bool canHoldEntry(const QString &dir, const QString &fileName)
{
    if (QFileInfo(dir).isDir())
        return canWriteFileIn(dir, fileName);
    const QStringList missing = missingFolders(dir);
    if (missing.isEmpty())
        return false; // something that is no folder stands there
    const QFileInfo parent(QFileInfo(missing.first()).absolutePath());
    return parent.isDir() && parent.isWritable();
}

// A relative entry name stays in the applications folder: no ".." may lead
// out of it.
bool staysInFolder(const QString &fileName)
{
    const QString cleaned = QDir::cleanPath(fileName);
    return cleaned != QLatin1String("..") && !cleaned.startsWith(QLatin1String("../"));
}

QByteArray entryContent(const QString &lines)
{
    QByteArray content("[Desktop Entry]\n");
    for (const QString &line : lines.split(QLatin1Char('\n')))
        content += line.toUtf8() + '\n';
    return content;
}

QByteArray digestOf(const QByteArray &content)
{
    return QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex();
}
} // namespace

CreateDesktopEntryOperation::CreateDesktopEntryOperation(PackageManagerCore *core)
    : UpdateOperation(core)
{
    setName(QStringLiteral("CreateDesktopEntry"));
}

QString CreateDesktopEntryOperation::absoluteFileName()
{
    const QString fileName = arguments().value(0);
    if (QFileInfo(fileName).isAbsolute())
        return fileName;
    if (!staysInFolder(fileName))
        return QString();

    const QString stored = value(directoryKey).toString();
    if (!stored.isEmpty())
        return QDir(stored).filePath(fileName);

    // A run with rights puts the entry into the system's folder. Through the
    // elevated server the user's own folders are no candidates: whatever the
    // server made there would belong to root.
    QStringList candidates;
    const bool withRights = packageManager() && packageManager()->hasAdminRights();
    if (withRights)
        candidates.append(QStringLiteral("/usr/local/share"));
    if (!withRights || isSuperUser()) {
        candidates += qEnvironmentVariable("XDG_DATA_HOME").split(QLatin1Char(':'));
        candidates.append(QDir::home().absoluteFilePath(QStringLiteral(".local/share")));
    }

    // Only a folder that can take the entry is chosen; perform makes it.
    for (const QString &candidate : std::as_const(candidates)) {
        if (candidate.isEmpty() || !QFileInfo(candidate).isAbsolute())
            continue;
        const QString dir = QDir(candidate).absoluteFilePath(QStringLiteral("applications"));
        if (!canHoldEntry(dir, fileName))
            continue;
        setValue(directoryKey, dir);
        return QDir(dir).filePath(fileName);
    }
    return QString();
}

void CreateDesktopEntryOperation::backup()
{
    // Perform refuses a wrong argument count before it touches anything, so
    // there is nothing to keep a copy of.
    if (arguments().size() != 2)
        return;
    const QString fileName = absoluteFileName();
    if (fileName.isEmpty() || !pathExists(fileName))
        return;

    const QString backupName = NyUpdater::backupFileName(fileName);
    setValue(backupKey, backupName);
    QFile file(fileName);
    // A link is kept as the link, with its own target.
    const QFileInfo info(fileName);
    if (info.isSymLink()) {
        char buffer[4096];
        const ssize_t length = ::readlink(QFile::encodeName(fileName).constData(), buffer, sizeof(buffer));
        m_backupFailed = length < 0
            || ::symlink(QByteArray(buffer, length).constData(), QFile::encodeName(backupName).constData()) != 0;
    } else {
        m_backupFailed = !file.copy(backupName);
    }
    if (m_backupFailed) {
        setError(ErrorFailed, tr("Cannot backup file \"%1\": %2").arg(fileName, file.errorString()));
        clearValue(backupKey);
    }
}

bool CreateDesktopEntryOperation::performOperation()
{
    // Nothing is written until the entry is opened; undo then leaves the
    // file in place alone.
    setValue(writtenKey, false);
    if (!checkArgumentCount(2)) {
        discardBackup();
        return false;
    }

    const QString fileName = absoluteFileName();
    const QStringList args = performArguments();
    if (!QFileInfo(args.at(0)).isAbsolute() && !staysInFolder(args.at(0))) {
        setError(ErrorInvalidArguments, tr("Invalid desktop entry name \"%1\": it leads out of the "
                                           "applications folder.").arg(args.at(0)));
        discardBackup();
        return false;
    }
    if (fileName.isEmpty()) {
        setError(ErrorFailed, tr("Cannot write desktop entry to \"%1\".").arg(args.at(0)));
        discardBackup();
        return false;
    }

    // The applications folder is made only now that the entry goes into it;
    // undo removes what was made. An absolute name needs its folder.
    const QString dir = QFileInfo(fileName).absolutePath();
    const QStringList missing = QFileInfo(args.at(0)).isAbsolute() ? QStringList() : missingFolders(dir);
    if (!missing.isEmpty()) {
        if (!QDir().mkpath(dir)) {
            removeMadeFolders(missing);
            setError(ErrorFailed, tr("Cannot write desktop entry to \"%1\".").arg(fileName));
            return false;
        }
        setValue(createdDirsKey, missing);
    }

    // A symbolic link standing there is replaced as well, never written
    // through; the new file is created exclusively for the same reason.
    QFile file(fileName);
    if (m_backupFailed && file.exists())
        return false; // the backup's error stays: the entry there is kept
    // Nothing of the user's is removed unless a backup holds it.
    if (pathExists(fileName) && value(backupKey).toString().isEmpty()) {
        backup();
        if (value(backupKey).toString().isEmpty())
            return false;
    }
    if (pathExists(fileName) && !file.remove()) {
        setError(ErrorFailed, tr("Failed to overwrite file \"%1\".").arg(fileName));
        return false;
    }
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        setError(ErrorFailed, tr("Cannot write desktop entry to \"%1\".").arg(fileName));
        restoreBackup(fileName);
        removeMadeFolders(value(createdDirsKey).toStringList());
        clearValue(createdDirsKey);
        return false;
    }
    setValue(writtenKey, true);
    setDefaultFilePermissions(&file, ExecutableFile);

    const QByteArray content = entryContent(args.at(1));
    setValue(digestKey, digestOf(content));
    if (file.write(content) != content.size() || !file.flush()) {
        setError(ErrorFailed, tr("Cannot write desktop entry to \"%1\".").arg(fileName));
        return false;
    }
    return true;
}

bool CreateDesktopEntryOperation::undoOperation()
{
    const QString fileName = absoluteFileName();
    if (fileName.isEmpty())
        return true;

    // Only an entry that perform wrote goes; records from before this value
    // existed always wrote one.
    if (hasValue(writtenKey) && !value(writtenKey).toBool()) {
        restoreBackup(fileName);
        return true;
    }
    // What perform wrote; records from before the digest was kept name it
    // in their arguments.
    const QByteArray written = hasValue(digestKey) ? value(digestKey).toByteArray()
                                                   : digestOf(entryContent(performArguments().value(1)));
    if (pathExists(fileName) && !QFileInfo(fileName).isSymLink() && contentDigest(fileName) == written) {
        QFile file(fileName);
        if (!file.remove()) {
            qCWarning(lcInstallerInstallLog) << "Cannot delete file" << fileName << ":" << file.errorString();
            return true;
        }
        restoreBackup(fileName);
    } else {
        // Someone else's entry stands there now (the user's, or another
        // installation's that took the name): it stays, and so does nothing
        // of ours. A copy of our entry that the other one kept to put back
        // goes as well, so that no entry of a removed program comes back.
        qCInfo(lcInstallerInstallLog).noquote().nospace() << "The desktop entry \"" << fileName
            << "\" was changed or replaced since it was written; it stays as it is.";
        dropBackup();
        removeCopiesOf(fileName, written);
    }
    removeMadeFolders(value(createdDirsKey).toStringList());
    return true;
}

void CreateDesktopEntryOperation::dropBackup()
{
    const QString backupName = value(backupKey).toString();
    if (!backupName.isEmpty() && pathExists(backupName) && !QFile::remove(backupName))
        qCWarning(lcInstallerInstallLog) << "Cannot remove the backup" << backupName;
    clearValue(backupKey);
}

void CreateDesktopEntryOperation::removeCopiesOf(const QString &fileName, const QByteArray &digest)
{
    const QFileInfo info(fileName);
    // The names backupFileName() gives: the entry's name, a dot and six
    // characters.
    const QString pattern = info.fileName() + QLatin1String(".??????");
    QDirIterator it(info.absolutePath(), QStringList(pattern), QDir::Files | QDir::Hidden);
    while (it.hasNext()) {
        const QString copy = it.next();
        if (!it.fileInfo().isSymLink() && contentDigest(copy) == digest && !QFile::remove(copy))
            qCWarning(lcInstallerInstallLog) << "Cannot remove the copy" << copy << "of the desktop entry";
    }
}

void CreateDesktopEntryOperation::discardBackup()
{
    // Only while the entry it copies is still in place: then the copy is
    // not needed to give anything back.
    const QString backupName = value(backupKey).toString();
    const QString fileName = absoluteFileName();
    if (backupName.isEmpty() || fileName.isEmpty() || !pathExists(fileName))
        return;
    if (pathExists(backupName) && !QFile::remove(backupName)) {
        qCWarning(lcInstallerInstallLog) << "Cannot remove the backup" << backupName << "of the desktop entry"
                                         << fileName;
        return;
    }
    clearValue(backupKey);
}

void CreateDesktopEntryOperation::restoreBackup(const QString &fileName)
{
    const QString backupName = value(backupKey).toString();
    if (backupName.isEmpty() || pathExists(fileName))
        return;
    if (!pathExists(backupName)) {
        qCWarning(lcInstallerInstallLog) << "Cannot restore original desktop entry at" << fileName
                                         << ": Backup file" << backupName << "does not exist anymore.";
        return;
    }
    QFile backupFile(backupName);
    if (!backupFile.rename(fileName))
        qCWarning(lcInstallerInstallLog) << "Cannot restore the file" << fileName << ":"
                                         << backupFile.errorString();
}

bool CreateDesktopEntryOperation::checkOperation()
{
    return true;
}

} // namespace Ostra
