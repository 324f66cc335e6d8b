#include "textfileoperations.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <functional>

namespace NyUpdater {

namespace {
const QString backupKey = QStringLiteral("backupOfFile");

void backupFile(UpdateOperation *op, const char *context)
{
    const QString fileName = op->arguments().value(0);
    if (fileName.isEmpty() || !QFileInfo::exists(fileName))
        return;
    const QString backup = backupFileName(fileName);
    op->setValue(backupKey, backup);
    QFile file(fileName);
    if (!file.copy(backup)) {
        op->setError(UpdateOperation::ErrorFailed, QCoreApplication::translate(context,
            "Cannot backup file \"%1\": %2").arg(QDir::toNativeSeparators(fileName), file.errorString()));
        op->clearValue(backupKey);
    }
}

bool restoreFromBackup(UpdateOperation *op, const char *context,
                       const std::function<bool(const QString &)> &deleteFile)
{
    const QString fileName = op->arguments().value(0);
    const QString backup = op->value(backupKey).toString();
    if (!backup.isEmpty() && !QFileInfo::exists(backup)) {
        op->setError(UpdateOperation::ErrorFailed, QCoreApplication::translate(context,
            "Cannot find backup file for \"%1\".").arg(QDir::toNativeSeparators(fileName)));
        return false;
    }
    if (!deleteFile(fileName)) {
        op->setError(UpdateOperation::ErrorFailed, QCoreApplication::translate(context,
            "Cannot restore backup file for \"%1\".").arg(QDir::toNativeSeparators(fileName)));
        return false;
    }
    if (!backup.isEmpty()) {
        QFile backupFile(backup);
        if (!backupFile.rename(fileName)) {
            op->setError(UpdateOperation::ErrorFailed, QCoreApplication::translate(context,
                "Cannot restore backup file for \"%1\": %2").arg(QDir::toNativeSeparators(fileName),
                    backupFile.errorString()));
            return false;
        }
    }
    return true;
}
} // namespace

// Opens file with mode; when that fails, replaces the file once by a fresh copy
// of itself (a file we may replace but not write in place) and tries again.
static bool openWithReplacement(QFile &file, QIODevice::OpenMode mode,
                                const std::function<bool(const QString &)> &deleteFile)
{
    if (file.open(mode))
        return true;
    const QString fileName = file.fileName();
    const QString tmp = backupFileName(fileName);
    if (!QFile::rename(fileName, tmp))
        return false;
    if (!QFile::copy(tmp, fileName)) {
        QFile::rename(tmp, fileName);
        return false;
    }
    const bool opened = file.open(mode);
    deleteFile(tmp);
    return opened;
}

// Writes all of data and closes the file; false when any of it did not reach
// the file (a full disk, a size limit), with the reason in the file's error.
static bool writeAndClose(QFile &file, const QByteArray &data)
{
    const bool written = file.write(data) == data.size() && file.flush();
    file.close();
    return written && file.error() == QFileDevice::NoError;
}

// -- AppendFile

AppendFileOperation::AppendFileOperation(Ostra::PackageManagerCore *core)
    : UpdateOperation(core)
{
    setName(QStringLiteral("AppendFile"));
}

AppendFileOperation::~AppendFileOperation()
{
    if (skipUndoOperation())
        deleteFileOrScheduleDeletion(value(backupKey).toString());
}

void AppendFileOperation::backup()
{
    backupFile(this, "NyUpdater::AppendFileOperation");
}

bool AppendFileOperation::performOperation()
{
    if (!checkArgumentCount(2, 4, QLatin1String("<filename> <text to apply> [UNDOOPERATION, \"\"]")))
        return false;
    const QString fileName = arguments().at(0);
    QFile file(fileName);
    const auto deleteFile = [this](const QString &f) { return deleteFileOrScheduleDeletion(f); };
    if (!openWithReplacement(file, QIODevice::WriteOnly | QIODevice::Append, deleteFile)) {
        setError(ErrorFailed, QCoreApplication::translate("NyUpdater::AppendFileOperation",
            "Cannot open file \"%1\" for writing: %2").arg(QDir::toNativeSeparators(fileName), file.errorString()));
        return false;
    }
    if (!writeAndClose(file, arguments().at(1).toUtf8())) {
        setError(ErrorFailed, QCoreApplication::translate("NyUpdater::AppendFileOperation",
            "Cannot write to file \"%1\": %2").arg(QDir::toNativeSeparators(fileName), file.errorString()));
        return false;
    }
    return true;
}

bool AppendFileOperation::undoOperation()
{
    if (skipUndoOperation())
        return true;
    return restoreFromBackup(this, "NyUpdater::AppendFileOperation",
                             [this](const QString &f) { return deleteFileOrScheduleDeletion(f); });
}

bool AppendFileOperation::checkOperation()
{
    return true;
}

// -- PrependFile

PrependFileOperation::PrependFileOperation(Ostra::PackageManagerCore *core)
    : UpdateOperation(core)
{
    setName(QStringLiteral("PrependFile"));
}

PrependFileOperation::~PrependFileOperation()
{
    if (skipUndoOperation())
        deleteFileOrScheduleDeletion(value(backupKey).toString());
}

void PrependFileOperation::backup()
{
    backupFile(this, "NyUpdater::PrependFileOperation");
}

bool PrependFileOperation::performOperation()
{
    if (!checkArgumentCount(2, 4, QLatin1String("<filename> <text to prepend> [UNDOOPERATION, \"\"]")))
        return false;
    const QString fileName = arguments().at(0);
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(ErrorFailed, QCoreApplication::translate("NyUpdater::PrependFileOperation",
            "Cannot open file \"%1\" for reading: %2").arg(QDir::toNativeSeparators(fileName), file.errorString()));
        return false;
    }
    const QString content = QString::fromUtf8(file.readAll());
    file.close();

    const auto deleteFile = [this](const QString &f) { return deleteFileOrScheduleDeletion(f); };
    if (!openWithReplacement(file, QIODevice::WriteOnly | QIODevice::Truncate, deleteFile)) {
        setError(ErrorFailed, QCoreApplication::translate("NyUpdater::PrependFileOperation",
            "Cannot open file \"%1\" for writing: %2").arg(QDir::toNativeSeparators(fileName), file.errorString()));
        return false;
    }
    if (!writeAndClose(file, (arguments().at(1) + content).toUtf8())) {
        setError(ErrorFailed, QCoreApplication::translate("NyUpdater::PrependFileOperation",
            "Cannot write to file \"%1\": %2").arg(QDir::toNativeSeparators(fileName), file.errorString()));
        return false;
    }
    return true;
}

bool PrependFileOperation::undoOperation()
{
    if (skipUndoOperation())
        return true;
    return restoreFromBackup(this, "NyUpdater::PrependFileOperation",
                             [this](const QString &f) { return deleteFileOrScheduleDeletion(f); });
}

bool PrependFileOperation::checkOperation()
{
    return true;
}

} // namespace NyUpdater
