#include "textfileoperations.h"

#include <foundation/fileutils.h>
#include <foundation/loggingcategories.h>
#include <operations/operationhelpers_p.h>
#include <operations/textfileedit_p.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <QtCore/QDebug>

namespace NyUpdater {

namespace {
// Records from earlier versions: a full copy of the file as it was.
const QString backupKey = QStringLiteral("backupOfFile");
// Whether the file did not exist before perform.
const QString createdKey = QStringLiteral("createdFile");
// The bytes perform added; undo takes out exactly those. Stored as bytes, so
// that no path in the text is rewritten when the record is relocated.
const QString addedTextKey = QStringLiteral("addedText");

// Writes all of data and closes the file; false when any of it did not reach
// the file (a full disk, a size limit), with the reason in the file's error.
bool writeAndClose(QFile &file, const QByteArray &data)
{
    const bool written = file.write(data) == data.size() && file.flush();
    file.close();
    return written && file.error() == QFileDevice::NoError;
}

// Makes the open file hold content, of which the first unchanged bytes are
// there already: only the rest is written, in place, so the file keeps its
// owner, mode and links, and undoing an append is a mere truncation.
bool rewriteTail(QFile &file, const QByteArray &content, qsizetype unchanged)
{
    if (!file.seek(unchanged))
        return false;
    const QByteArray rest = content.mid(unchanged);
    return file.write(rest) == rest.size() && file.resize(content.size()) && file.flush();
}
} // namespace

// -- TextFileOperation

TextFileOperation::TextFileOperation(Ostra::PackageManagerCore *core, const char *context, TextPlace place)
    : UpdateOperation(core)
    , m_context(context)
    , m_place(place)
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
    // Undo takes out the text that perform adds, so no copy of the file is
    // kept; only whether the file is there now.
    if (arguments().value(0).isEmpty())
        return;
    const QString file = editedFile();
    if (file.isEmpty())
        return; // the error says why
    setValue(createdKey, !Ostra::pathExists(file));
}

QString TextFileOperation::prepareFile()
{
    const QString file = editedFile();
    // Undo removes the file only when perform made it.
    setValue(createdKey, !file.isEmpty() && !Ostra::pathExists(file));
    clearValue(addedTextKey);
    m_original.clear();
    m_originalKept = false;
    if (file.isEmpty() || !Ostra::pathExists(file))
        return file;
    // What a failed perform puts back, held in memory for this run only.
    QFile original(file);
    if (original.open(QIODevice::ReadOnly)) {
        m_original = original.readAll();
        m_originalKept = original.error() == QFileDevice::NoError;
    }
    return file;
}

void TextFileOperation::performDone(const QString &text)
{
    setValue(addedTextKey, text.toUtf8());
    m_original.clear();
    m_originalKept = false;
}

bool TextFileOperation::undoOperation()
{
    if (skipUndoOperation())
        return true;
    return takeBackText();
}

void TextFileOperation::revertFailedPerform()
{
    // A failed perform leaves the file as it was: its old content goes back,
    // or the file that perform began goes; the error stays.
    const int error = this->error();
    const QString text = errorString();
    const QString file = editedFile();
    if (!file.isEmpty()) {
        if (value(createdKey).toBool()) {
            deleteFileOrScheduleDeletion(file);
        } else if (m_originalKept) {
            QFile restore(file);
            if (!restore.open(QIODevice::ReadWrite) || !rewriteTail(restore, m_original, 0)) {
                qCWarning(Ostra::lcInstallerInstallLog).noquote()
                    << "Cannot put back the content of" << file << ":" << restore.errorString();
            }
        }
    }
    setValue(createdKey, false);
    clearValue(addedTextKey);
    setError(error, text);
}

bool TextFileOperation::takeBackText()
{
    const QString fileName = arguments().value(0);
    const QString backup = value(backupKey).toString();
    // Records of earlier versions name the text only in the arguments; one
    // without "createdFile" made the file whenever it had no copy of it.
    const bool created = hasValue(createdKey) ? value(createdKey).toBool() : backup.isEmpty();
    const QByteArray added = hasValue(addedTextKey) ? value(addedTextKey).toByteArray()
                                                    : arguments().value(1).toUtf8();
    // A copy that an earlier version kept beside the file is not needed:
    // the text comes out of the file as it is now.
    const auto dropBackup = [&] {
        if (!backup.isEmpty())
            deleteFileOrScheduleDeletion(backup);
        clearValue(backupKey);
    };

    // The file that perform edited: for a link, the file it names.
    QString file = Ostra::fileToEdit(this, m_context, fileName);
    if (file.isEmpty())
        file = fileName;
    if (!Ostra::pathExists(file)) {
        dropBackup();
        return true; // nothing of ours is left to take out
    }

    QFile edited(file);
    if (!edited.open(QIODevice::ReadOnly)) {
        setError(ErrorFailed, QCoreApplication::translate(m_context,
            "Cannot open file \"%1\" for reading: %2").arg(QDir::toNativeSeparators(fileName), edited.errorString()));
        return false;
    }
    QByteArray content = edited.readAll();
    edited.close();

    // Appended text is looked for from the end, prepended text from the
    // start: the user's own lines after or before it stay where they are.
    const qsizetype at = m_place == TextPlace::End ? content.lastIndexOf(added) : content.indexOf(added);
    if (at < 0 || added.isEmpty()) {
        if (created && content.isEmpty() && deleteFileOrScheduleDeletion(file)) {
            dropBackup();
            return true;
        }
        if (!added.isEmpty()) {
            qCInfo(Ostra::lcInstallerInstallLog).noquote().nospace() << "The text that " << name()
                << " added to \"" << QDir::toNativeSeparators(fileName)
                << "\" is no longer there; the file stays as it is.";
        }
        dropBackup();
        return true;
    }
    content.remove(at, added.size());

    // A file that perform made goes when nothing but our text was in it.
    if (created && content.isEmpty()) {
        if (!deleteFileOrScheduleDeletion(file)) {
            setError(ErrorFailed, QCoreApplication::translate(m_context,
                "Cannot delete file \"%1\".").arg(QDir::toNativeSeparators(fileName)));
            return false;
        }
        dropBackup();
        return true;
    }
    if (!openWithReplacement(edited, QIODevice::ReadWrite) || !rewriteTail(edited, content, at)) {
        setError(ErrorFailed, QCoreApplication::translate(m_context,
            "Cannot write to file \"%1\": %2").arg(QDir::toNativeSeparators(fileName), edited.errorString()));
        return false;
    }
    edited.close();
    dropBackup();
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
    : TextFileOperation(core, "NyUpdater::AppendFileOperation", TextPlace::End)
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
    performDone(arguments().at(1));
    return true;
}

// -- PrependFile

PrependFileOperation::PrependFileOperation(Ostra::PackageManagerCore *core)
    : TextFileOperation(core, "NyUpdater::PrependFileOperation", TextPlace::Start)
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
    performDone(arguments().at(1));
    return true;
}

} // namespace NyUpdater
