#include "simplemovefileoperation.h"

#include <operations/operationhelpers_p.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace Ostra {

namespace {
const QString backupKey = QStringLiteral("backupOfExistingTarget");
// Whether perform moved the file; a failed perform leaves nothing to undo.
const QString movedKey = QStringLiteral("moved");
} // namespace

SimpleMoveFileOperation::SimpleMoveFileOperation(PackageManagerCore *core)
    : UpdateOperation(core)
{
    setName(QStringLiteral("SimpleMoveFile"));
}

SimpleMoveFileOperation::~SimpleMoveFileOperation()
{
    // The replaced file is kept for a later uninstallation, unless this
    // operation's undo is switched off.
    if (skipUndoOperation() && hasValue(backupKey))
        deleteFileOrScheduleDeletion(value(backupKey).toString());
}

void SimpleMoveFileOperation::backup()
{
}

bool SimpleMoveFileOperation::performOperation()
{
    if (!checkArgumentCount(2))
        return false;

    const QString source = arguments().at(0);
    const QString target = arguments().at(1);
    setValue(movedKey, false);
    if (source.isEmpty() || target.isEmpty()) {
        setError(ErrorFailed, tr("None of the arguments can be empty: source \"%1\", target \"%2\".")
                                  .arg(QDir::toNativeSeparators(source), QDir::toNativeSeparators(target)));
        return false;
    }

    QString backup;
    if (pathExists(target)) {
        backup = NyUpdater::backupFileName(target);
        if (!QFile::rename(target, backup)) {
            setError(ErrorFailed, tr("Cannot move file from \"%1\" to \"%2\", because the target path "
                                     "exists and is not removable.")
                                      .arg(QDir::toNativeSeparators(source), QDir::toNativeSeparators(target)));
            return false;
        }
    }

    QFile file(source);
    if (!file.rename(target)) {
        if (!backup.isEmpty())
            QFile::rename(backup, target);
        setError(ErrorFailed, tr("Cannot move file \"%1\" to \"%2\": %3")
                                  .arg(QDir::toNativeSeparators(source), QDir::toNativeSeparators(target),
                                       file.errorString()));
        return false;
    }
    if (!backup.isEmpty())
        setValue(backupKey, backup);
    setValue(movedKey, true);
    emit outputTextChanged(tr("Moving file \"%1\" to \"%2\".")
                               .arg(QDir::toNativeSeparators(source), QDir::toNativeSeparators(target)));
    return true;
}

bool SimpleMoveFileOperation::undoOperation()
{
    if (skipUndoOperation())
        return true;
    if (!checkArgumentCount(2))
        return false;
    if (hasValue(movedKey) && !value(movedKey).toBool())
        return true;

    const QString source = arguments().at(0);
    const QString target = arguments().at(1);
    QFile file(target);
    if (!file.rename(source)) {
        setError(ErrorFailed, tr("Cannot move file \"%1\" to \"%2\": %3")
                                  .arg(QDir::toNativeSeparators(target), QDir::toNativeSeparators(source),
                                       file.errorString()));
        return false;
    }
    emit outputTextChanged(tr("Moving file \"%1\" to \"%2\".")
                               .arg(QDir::toNativeSeparators(target), QDir::toNativeSeparators(source)));

    if (hasValue(backupKey)) {
        QFile backup(value(backupKey).toString());
        if (!backup.rename(target)) {
            setError(ErrorFailed, tr("Cannot move file \"%1\" to \"%2\": %3")
                                      .arg(QDir::toNativeSeparators(backup.fileName()),
                                           QDir::toNativeSeparators(target), backup.errorString()));
            return false;
        }
        clearValue(backupKey);
    }
    return true;
}

bool SimpleMoveFileOperation::checkOperation()
{
    return true;
}

} // namespace Ostra
