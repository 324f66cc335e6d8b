#include "textfileoperations.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace NyUpdater {

namespace {
const QString backupKey = QStringLiteral("backupOfFile");

// Writes all of data and closes the file; false when any of it did not reach
// the file (a full disk, a size limit), with the reason in the file's error.
bool writeAndClose(QFile &file, const QByteArray &data)
{
    const bool written = file.write(data) == data.size() && file.flush();
    file.close();
    return written && file.error() == QFileDevice::NoError;
}
} // namespace

// -- TextFileOperation

TextFileOperation::TextFileOperation(Ostra::PackageManagerCore *core, const char *context)
    : UpdateOperation(core)
    , m_context(context)
{
}

TextFileOperation::~TextFileOperation()
{
    if (skipUndoOperation())
        deleteFileOrScheduleDeletion(value(backupKey).toString());
}

void TextFileOperation::backup()
{
    const QString fileName = arguments().value(0);
    if (fileName.isEmpty() || !QFileInfo::exists(fileName))
        return;
    const QString backup = backupFileName(fileName);
    setValue(backupKey, backup);
    QFile file(fileName);
    if (!file.copy(backup)) {
        setError(ErrorFailed, QCoreApplication::translate(m_context,
            "Cannot backup file \"%1\": %2").arg(QDir::toNativeSeparators(fileName), file.errorString()));
        clearValue(backupKey);
    }
}

bool TextFileOperation::undoOperation()
{
    if (skipUndoOperation())
        return true;
    const QString fileName = arguments().value(0);
    const QString backup = value(backupKey).toString();
    if (!backup.isEmpty() && !QFileInfo::exists(backup)) {
        setError(ErrorFailed, QCoreApplication::translate(m_context,
            "Cannot find backup file for \"%1\".").arg(QDir::toNativeSeparators(fileName)));
        return false;
    }
    if (!deleteFileOrScheduleDeletion(fileName)) {
        setError(ErrorFailed, QCoreApplication::translate(m_context,
            "Cannot restore backup file for \"%1\".").arg(QDir::toNativeSeparators(fileName)));
        return false;
    }
    if (!backup.isEmpty()) {
        QFile backupFile(backup);
        if (!backupFile.rename(fileName)) {
            setError(ErrorFailed, QCoreApplication::translate(m_context,
                "Cannot restore backup file for \"%1\": %2").arg(QDir::toNativeSeparators(fileName),
                    backupFile.errorString()));
            return false;
        }
    }
    return true;
}

bool TextFileOperation::checkOperation()
{
    return true;
}

bool TextFileOperation::openWithReplacement(QFile &file, QIODevice::OpenMode mode)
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
    deleteFileOrScheduleDeletion(tmp);
    return opened;
}

// -- AppendFile

AppendFileOperation::AppendFileOperation(Ostra::PackageManagerCore *core)
    : TextFileOperation(core, "NyUpdater::AppendFileOperation")
{
    setName(QStringLiteral("AppendFile"));
}

bool AppendFileOperation::performOperation()
{
    if (!checkArgumentCount(2, 4, QLatin1String("<filename> <text to apply> [UNDOOPERATION, \"\"]")))
        return false;
    const QString fileName = arguments().at(0);
    QFile file(fileName);
    if (!openWithReplacement(file, QIODevice::WriteOnly | QIODevice::Append)) {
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

// -- PrependFile

PrependFileOperation::PrependFileOperation(Ostra::PackageManagerCore *core)
    : TextFileOperation(core, "NyUpdater::PrependFileOperation")
{
    setName(QStringLiteral("PrependFile"));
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

    if (!openWithReplacement(file, QIODevice::WriteOnly | QIODevice::Truncate)) {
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

} // namespace NyUpdater
