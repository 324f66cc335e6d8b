#include "textfileoperations.h"

#include <foundation/fileutils.h>
#include <operations/operationhelpers_p.h>
#include <operations/textfileedit_p.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cerrno>
#include <cstdio>

namespace NyUpdater {

namespace {
const QString backupKey = QStringLiteral("backupOfFile");
// Whether the file did not exist before perform.
const QString createdKey = QStringLiteral("createdFile");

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

QString TextFileOperation::editedFile()
{
    return Ostra::fileToEdit(this, m_context, arguments().value(0));
}

void TextFileOperation::backup()
{
    const QString fileName = arguments().value(0);
    if (fileName.isEmpty())
        return;
    const QString file = editedFile();
    if (file.isEmpty())
        return; // the error says why
    setValue(createdKey, !Ostra::pathExists(file));
    if (!Ostra::pathExists(file))
        return;
    const QString backup = backupFileName(file);
    setValue(backupKey, backup);
    QString reason;
    if (!Ostra::copyFileWithMode(file, backup, &reason)) {
        setError(ErrorFailed, QCoreApplication::translate(m_context,
            "Cannot backup file \"%1\": %2").arg(QDir::toNativeSeparators(fileName), reason));
        clearValue(backupKey);
    }
}

QString TextFileOperation::prepareFile()
{
    const QString file = editedFile();
    // Undo removes the file only when perform made it.
    setValue(createdKey, !file.isEmpty() && !Ostra::pathExists(file));
    if (file.isEmpty() || !Ostra::pathExists(file))
        return file;
    // Without a backup of the file as it is, the change could not be undone.
    if (value(backupKey).toString().isEmpty()) {
        backup();
        if (value(backupKey).toString().isEmpty())
            return QString();
    }
    return file;
}

bool TextFileOperation::undoOperation()
{
    if (skipUndoOperation())
        return true;
    return revert();
}

void TextFileOperation::revertFailedPerform()
{
    // A failed perform leaves the file as it was: its copy takes its place
    // again, or the file that perform began goes; the error stays.
    const int error = this->error();
    const QString text = errorString();
    revert();
    clearValue(backupKey);
    setValue(createdKey, false);
    setError(error, text);
}

bool TextFileOperation::revert()
{
    const QString fileName = arguments().value(0);
    const QString backup = value(backupKey).toString();
    const bool created = !hasValue(createdKey) || value(createdKey).toBool();
    if (backup.isEmpty() && !created)
        return true; // perform changed nothing

    // The file that perform edited: for a link, the file it names.
    QString file = Ostra::fileToEdit(this, m_context, fileName);
    if (file.isEmpty())
        file = fileName;
    if (!backup.isEmpty() && !QFileInfo::exists(backup)) {
        setError(ErrorFailed, QCoreApplication::translate(m_context,
            "Cannot find backup file for \"%1\".").arg(QDir::toNativeSeparators(fileName)));
        return false;
    }
    if (backup.isEmpty()) {
        if (!deleteFileOrScheduleDeletion(file)) {
            setError(ErrorFailed, QCoreApplication::translate(m_context,
                "Cannot restore backup file for \"%1\".").arg(QDir::toNativeSeparators(fileName)));
            return false;
        }
        return true;
    }
    // The backup takes the file's place in one step, so a failure leaves
    // the file as it is.
    if (std::rename(QFile::encodeName(backup).constData(), QFile::encodeName(file).constData()) != 0) {
        setError(ErrorFailed, QCoreApplication::translate(m_context,
            "Cannot restore backup file for \"%1\": %2").arg(QDir::toNativeSeparators(fileName),
                Ostra::errnoToString(errno)));
        return false;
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
    const QString edited = prepareFile();
    if (edited.isEmpty())
        return false;
    QFile file(edited);
    if (!openWithReplacement(file, QIODevice::WriteOnly | QIODevice::Append)) {
        setError(ErrorFailed, QCoreApplication::translate("NyUpdater::AppendFileOperation",
            "Cannot open file \"%1\" for writing: %2").arg(QDir::toNativeSeparators(fileName), file.errorString()));
        revertFailedPerform();
        return false;
    }
    if (!writeAndClose(file, arguments().at(1).toUtf8())) {
        setError(ErrorFailed, QCoreApplication::translate("NyUpdater::AppendFileOperation",
            "Cannot write to file \"%1\": %2").arg(QDir::toNativeSeparators(fileName), file.errorString()));
        revertFailedPerform();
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
    const QString edited = prepareFile();
    if (edited.isEmpty())
        return false;
    QFile file(edited);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(ErrorFailed, QCoreApplication::translate("NyUpdater::PrependFileOperation",
            "Cannot open file \"%1\" for reading: %2").arg(QDir::toNativeSeparators(fileName), file.errorString()));
        revertFailedPerform();
        return false;
    }
    // The old content is kept byte for byte, whatever its encoding.
    const QByteArray content = file.readAll();
    file.close();

    if (!openWithReplacement(file, QIODevice::WriteOnly | QIODevice::Truncate)) {
        setError(ErrorFailed, QCoreApplication::translate("NyUpdater::PrependFileOperation",
            "Cannot open file \"%1\" for writing: %2").arg(QDir::toNativeSeparators(fileName), file.errorString()));
        revertFailedPerform();
        return false;
    }
    if (!writeAndClose(file, arguments().at(1).toUtf8() + content)) {
        setError(ErrorFailed, QCoreApplication::translate("NyUpdater::PrependFileOperation",
            "Cannot write to file \"%1\": %2").arg(QDir::toNativeSeparators(fileName), file.errorString()));
        revertFailedPerform();
        return false;
    }
    return true;
}

} // namespace NyUpdater
