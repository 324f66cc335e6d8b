#include "fileoperations.h"

#include <foundation/fileutils.h>
#include <foundation/loggingcategories.h>
#include <operations/operationhelpers_p.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cerrno>
#include <cstdio>

#include <unistd.h>

namespace NyUpdater {

namespace {
using Ostra::pathExists;

const QString destinationBackupKey = QStringLiteral("backupOfExistingDestination");
const QString fileBackupKey = QStringLiteral("backupOfExistingFile");
const QString linkTargetKey = QStringLiteral("linkTarget");
const QString deletedKey = QStringLiteral("deleted");
// The digest of the file that Copy or Move put at the destination: undo takes
// it back only while the destination still holds it.
const QString writtenDigestKey = QStringLiteral("writtenDigest");

// Whether dest still holds what perform put there; records without the
// digest always count as unchanged.
bool destinationUnchanged(const UpdateOperation *op, const QString &dest)
{
    if (!op->hasValue(writtenDigestKey))
        return true;
    if (Ostra::contentDigest(dest) == op->value(writtenDigestKey).toByteArray())
        return true;
    qCInfo(Ostra::lcInstallerInstallLog).noquote().nospace() << "The file \"" << QDir::toNativeSeparators(dest)
        << "\" was changed since " << op->name() << " wrote it; it stays as it is.";
    return false;
}

QByteArray readLinkText(const QString &path)
{
    char buffer[4096];
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof(buffer));
    return length < 0 ? QByteArray() : QByteArray(buffer, length);
}

// Moves an existing destination aside; records its backup name.
void backupExistingDestination(UpdateOperation *op, const QString &dest, const char *context)
{
    if (!pathExists(dest)) {
        op->clearValue(destinationBackupKey);
        return;
    }
    const QString backup = backupFileName(dest);
    op->setValue(destinationBackupKey, backup);
    if (!QFile::rename(dest, backup)) {
        op->setError(UpdateOperation::ErrorFailed,
                     QCoreApplication::translate(context, "Cannot backup file \"%1\".")
                         .arg(QDir::toNativeSeparators(dest)));
    }
}

// Puts a copy of source in place of dest; sets the error when dest cannot be
// removed or the copy fails.
bool replaceByCopy(UpdateOperation *op, const QString &source, const QString &dest, const char *context)
{
    QFile destFile(dest);
    if (pathExists(dest) && !destFile.remove()) {
        op->setError(UpdateOperation::ErrorFailed, QCoreApplication::translate(context,
            "Cannot remove file \"%1\": %2").arg(QDir::toNativeSeparators(dest), destFile.errorString()));
        return false;
    }
    QFile sourceFile(source);
    if (!sourceFile.copy(dest)) {
        op->setError(UpdateOperation::ErrorFailed, QCoreApplication::translate(context,
            "Cannot copy file \"%1\" to \"%2\": %3").arg(QDir::toNativeSeparators(source),
                QDir::toNativeSeparators(dest), sourceFile.errorString()));
        return false;
    }
    return true;
}

// Renames the backup that the value names back to dest; failureText (with
// the destination and the reason) becomes the error when that fails.
bool restoreDestinationBackup(UpdateOperation *op, const QString &dest, const char *context,
                              const char *failureText)
{
    QFile backupFile(op->value(destinationBackupKey).toString());
    if (backupFile.rename(dest))
        return true;
    op->setError(UpdateOperation::ErrorFailed, QCoreApplication::translate(context, failureText)
                                                   .arg(QDir::toNativeSeparators(dest), backupFile.errorString()));
    return false;
}

// After a failed perform the destination that backup() moved aside goes back
// at once: a failure leaves what was there.
void putBackDestination(UpdateOperation *op, const QString &dest)
{
    const QString backup = op->value(destinationBackupKey).toString();
    if (backup.isEmpty() || !pathExists(backup) || pathExists(dest))
        return;
    if (std::rename(QFile::encodeName(backup).constData(), QFile::encodeName(dest).constData()) == 0)
        op->clearValue(destinationBackupKey);
}

bool renamePath(const QString &from, const QString &to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// The stored form leaves out a backup that lives only for the current run.
QDomDocument withoutValue(QDomDocument doc, const QString &key)
{
    QDomElement values = doc.documentElement().firstChildElement(QStringLiteral("values"));
    for (QDomElement v = values.firstChildElement(QStringLiteral("value")); !v.isNull();
         v = v.nextSiblingElement(QStringLiteral("value"))) {
        if (v.attribute(QStringLiteral("name")) == key) {
            values.removeChild(v);
            break;
        }
    }
    return doc;
}
} // namespace

// -- Copy

CopyOperation::CopyOperation(Ostra::PackageManagerCore *core)
    : UpdateOperation(core)
{
    setName(QStringLiteral("Copy"));
}

CopyOperation::~CopyOperation()
{
    const QString backup = value(destinationBackupKey).toString();
    if (backup.isEmpty() || !pathExists(backup))
        return;
    // A failed copy leaves the old destination aside; put it back instead of
    // dropping it, so an ignored failure loses nothing.
    const QString dest = destinationPath();
    if (m_performFailed && !pathExists(dest) && QFile::rename(backup, dest))
        return;
    deleteFileOrScheduleDeletion(backup);
}

QString CopyOperation::sourcePath() const
{
    return arguments().value(0);
}

QString CopyOperation::destinationPath() const
{
    const QString source = sourcePath();
    const QString dest = arguments().value(1);
    const QFileInfo fi(dest);
    if (fi.isDir())
        return QDir(dest).absoluteFilePath(QFileInfo(source).fileName());
    return dest;
}

void CopyOperation::backup()
{
    if (performArguments().size() < 2)
        return;
    // Nothing will be copied from a missing source: leave the destination.
    if (!pathExists(sourcePath())) {
        clearValue(destinationBackupKey);
        return;
    }
    backupExistingDestination(this, destinationPath(), "NyUpdater::CopyOperation");
}

bool CopyOperation::performOperation()
{
    if (!checkArgumentCount(2, 4, QLatin1String("<source filename> <destination filename> [UNDOOPERATION, \"\"]")))
        return false;

    m_performFailed = true;
    const QString source = sourcePath();
    const QString dest = destinationPath();
    if (!pathExists(source)) {
        setError(ErrorFailed, QCoreApplication::translate("NyUpdater::CopyOperation",
            "Cannot copy a non-existent file: %1").arg(QDir::toNativeSeparators(source)));
        putBackDestination(this, dest);
        return false;
    }
    if (!replaceByCopy(this, source, dest, "NyUpdater::CopyOperation")) {
        putBackDestination(this, dest);
        return false;
    }
    setValue(writtenDigestKey, Ostra::contentDigest(dest));
    m_performFailed = false;
    return true;
}

bool CopyOperation::undoOperation()
{
    if (skipUndoOperation())
        return true;

    const QString dest = destinationPath();
    if (!m_performFailed && pathExists(dest) && !destinationUnchanged(this, dest))
        return true;

    // After a failed copy the destination is the user's old file, never ours.
    if (!m_performFailed) {
        QFile destFile(dest);
        if (pathExists(dest) && !destFile.remove()) {
            setError(ErrorFailed, QCoreApplication::translate("NyUpdater::CopyOperation",
                "Cannot delete file \"%1\": %2").arg(QDir::toNativeSeparators(dest), destFile.errorString()));
            return false;
        }
    }

    if (hasValue(destinationBackupKey) && !pathExists(dest)) {
        return restoreDestinationBackup(this, dest, "NyUpdater::CopyOperation",
                                        QT_TRANSLATE_NOOP("NyUpdater::CopyOperation",
                                                          "Cannot restore backup file into \"%1\": %2"));
    }
    return true;
}

bool CopyOperation::checkOperation()
{
    return true;
}

QDomDocument CopyOperation::toXml() const
{
    return withoutValue(UpdateOperation::toXml(), destinationBackupKey);
}

// -- Move

MoveOperation::MoveOperation(Ostra::PackageManagerCore *core)
    : UpdateOperation(core)
{
    setName(QStringLiteral("Move"));
}

MoveOperation::~MoveOperation()
{
    const QString backup = value(destinationBackupKey).toString();
    if (backup.isEmpty())
        return;
    // As with Copy: after a failed move the old destination goes back.
    const QString dest = arguments().value(1);
    if (m_performFailed && pathExists(backup) && !pathExists(dest) && QFile::rename(backup, dest))
        return;
    deleteFileOrScheduleDeletion(backup);
}

void MoveOperation::backup()
{
    if (performArguments().size() < 2)
        return;
    // Nothing will be moved from a missing source: leave the destination.
    if (!pathExists(arguments().at(0))) {
        clearValue(destinationBackupKey);
        return;
    }
    backupExistingDestination(this, arguments().at(1), "NyUpdater::MoveOperation");
}

bool MoveOperation::performOperation()
{
    const QLatin1String form("<complete source file name> <complete destination file name> [UNDOOPERATION, \"\"]");
    if (!checkArgumentCount(2, 4, form))
        return false;
    const QString source = arguments().at(0);
    const QString dest = arguments().at(1);

    m_performFailed = true;
    // Nothing can be moved from a missing source: the destination stays.
    if (!pathExists(source)) {
        setError(ErrorFailed, QCoreApplication::translate("NyUpdater::MoveOperation",
            "Cannot copy file \"%1\" to \"%2\": %3").arg(QDir::toNativeSeparators(source),
                QDir::toNativeSeparators(dest),
                QCoreApplication::translate("NyUpdater::MoveOperation", "The file does not exist.")));
        putBackDestination(this, dest);
        return false;
    }
    const QFileInfo sourceInfo(source);
    if (sourceInfo.isDir() && !sourceInfo.isSymLink()) {
        setError(ErrorFailed, QCoreApplication::translate("NyUpdater::MoveOperation",
            "Cannot copy file \"%1\" to \"%2\": %3").arg(QDir::toNativeSeparators(source),
                QDir::toNativeSeparators(dest),
                QCoreApplication::translate("NyUpdater::MoveOperation", "The source is a directory.")));
        putBackDestination(this, dest);
        return false;
    }
    // A rename moves the file as it is, a link as the link; across file
    // systems the file is copied and the source removed.
    if (renamePath(source, dest)) {
        setValue(writtenDigestKey, Ostra::contentDigest(dest));
        m_performFailed = false;
        return true;
    }
    if (!replaceByCopy(this, source, dest, "NyUpdater::MoveOperation")) {
        putBackDestination(this, dest);
        return false;
    }
    QString reason;
    if (!deleteFileOrScheduleDeletion(source, &reason)) {
        QFile::remove(dest);
        putBackDestination(this, dest);
        setError(ErrorFailed, QCoreApplication::translate("NyUpdater::MoveOperation",
            "Cannot remove file \"%1\": %2").arg(QDir::toNativeSeparators(source), reason));
        return false;
    }
    setValue(writtenDigestKey, Ostra::contentDigest(dest));
    m_performFailed = false;
    return true;
}

bool MoveOperation::undoOperation()
{
    static const char *const restoreFailedText =
        QT_TRANSLATE_NOOP("NyUpdater::MoveOperation", "Cannot restore backup file for \"%1\": %2");
    if (skipUndoOperation())
        return true;
    const QString source = arguments().value(0);
    const QString dest = arguments().value(1);

    // After a failed move nothing of ours is at the destination; only the
    // old file, if it was moved aside, goes back.
    if (m_performFailed) {
        const QString backup = value(destinationBackupKey).toString();
        if (!backup.isEmpty() && pathExists(backup) && !pathExists(dest))
            return restoreDestinationBackup(this, dest, "NyUpdater::MoveOperation", restoreFailedText);
        return true;
    }

    if (pathExists(dest) && !destinationUnchanged(this, dest))
        return true;
    QFile destFile(dest);
    if (!pathExists(source) && renamePath(dest, source)) {
        if (hasValue(destinationBackupKey))
            return restoreDestinationBackup(this, dest, "NyUpdater::MoveOperation", restoreFailedText);
        return true;
    }
    if (!destFile.copy(source)) {
        setError(ErrorFailed, QCoreApplication::translate("NyUpdater::MoveOperation",
            "Cannot copy file \"%1\" to \"%2\": %3").arg(QDir::toNativeSeparators(dest),
                QDir::toNativeSeparators(source), destFile.errorString()));
        return false;
    }
    if (!deleteFileOrScheduleDeletion(dest)) {
        setError(ErrorFailed, QCoreApplication::translate("NyUpdater::MoveOperation",
            "Cannot remove file \"%1\".").arg(QDir::toNativeSeparators(dest)));
        return false;
    }
    if (hasValue(destinationBackupKey))
        return restoreDestinationBackup(this, dest, "NyUpdater::MoveOperation", restoreFailedText);
    return true;
}

bool MoveOperation::checkOperation()
{
    return true;
}

// -- Delete

DeleteOperation::DeleteOperation(Ostra::PackageManagerCore *core)
    : UpdateOperation(core)
{
    setName(QStringLiteral("Delete"));
}

DeleteOperation::~DeleteOperation()
{
    const QString backup = value(fileBackupKey).toString();
    if (!backup.isEmpty() && pathExists(backup))
        deleteFileOrScheduleDeletion(backup);
}

void DeleteOperation::backup()
{
    // The file itself becomes the backup when perform moves it aside; here
    // only its name is chosen, and a link's text is kept, so that even a
    // later run can put a link back.
    const QString file = arguments().value(0);
    if (file.isEmpty() || !pathExists(file)) {
        setError(ErrorFailed, QCoreApplication::translate("NyUpdater::DeleteOperation",
            "Cannot create backup of file \"%1\": %2").arg(QDir::toNativeSeparators(file),
                Ostra::errnoToString(ENOENT)));
        return;
    }
    setValue(fileBackupKey, backupFileName(file));
    if (QFileInfo(file).isSymLink())
        setValue(linkTargetKey, QFile::decodeName(readLinkText(file)));
}

bool DeleteOperation::performOperation()
{
    if (!checkArgumentCount(1, 3, QLatin1String("<file to remove> [UNDOOPERATION, \"\"]")))
        return false;
    const QString file = arguments().at(0);
    if (!pathExists(file)) {
        setValue(deletedKey, false);
        return true; // nothing to delete
    }
    const QFileInfo info(file);
    if (info.isDir() && !info.isSymLink()) {
        setError(ErrorFailed, QCoreApplication::translate("NyUpdater::DeleteOperation",
            "Cannot remove file \"%1\": %2").arg(QDir::toNativeSeparators(file),
                QCoreApplication::translate("NyUpdater::DeleteOperation", "It is a directory.")));
        return false;
    }
    if (value(fileBackupKey).toString().isEmpty())
        backup();
    // Moved aside in one step: a link stays a link, a file keeps its mode.
    const QString backupName = value(fileBackupKey).toString();
    if (std::rename(QFile::encodeName(file).constData(), QFile::encodeName(backupName).constData()) != 0) {
        setError(ErrorFailed, QCoreApplication::translate("NyUpdater::DeleteOperation",
            "Cannot remove file \"%1\": %2").arg(QDir::toNativeSeparators(file), Ostra::errnoToString(errno)));
        clearValue(fileBackupKey);
        clearValue(linkTargetKey);
        return false;
    }
    setValue(deletedKey, true);
    return true;
}

bool DeleteOperation::undoOperation()
{
    if (skipUndoOperation())
        return true;
    const QString file = arguments().value(0);
    const QString backupName = value(fileBackupKey).toString();
    if (hasValue(deletedKey) && !value(deletedKey).toBool())
        return true; // there was nothing to delete
    if (pathExists(file)) {
        setError(ErrorFailed, QCoreApplication::translate("NyUpdater::DeleteOperation",
            "Cannot restore backup file for \"%1\": %2").arg(QDir::toNativeSeparators(file),
                QCoreApplication::translate("NyUpdater::DeleteOperation", "The path is taken.")));
        return false;
    }
    if (!backupName.isEmpty() && pathExists(backupName)
        && std::rename(QFile::encodeName(backupName).constData(), QFile::encodeName(file).constData()) == 0) {
        return true;
    }
    // A later run has no backup, but a link comes back from its text.
    if (hasValue(linkTargetKey)
        && ::symlink(QFile::encodeName(value(linkTargetKey).toString()).constData(),
                     QFile::encodeName(file).constData()) == 0) {
        return true;
    }
    setError(ErrorFailed, QCoreApplication::translate("NyUpdater::DeleteOperation",
        "Cannot restore backup file for \"%1\": %2").arg(QDir::toNativeSeparators(file),
            backupName.isEmpty() || !pathExists(backupName)
                ? QCoreApplication::translate("NyUpdater::DeleteOperation", "The backup is gone.")
                : Ostra::errnoToString(errno)));
    return false;
}

bool DeleteOperation::checkOperation()
{
    return true;
}

QDomDocument DeleteOperation::toXml() const
{
    return withoutValue(UpdateOperation::toXml(), fileBackupKey);
}

} // namespace NyUpdater
