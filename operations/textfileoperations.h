#pragma once

#include <operations/updateoperation.h>

#include <QtCore/QIODevice>

QT_BEGIN_NAMESPACE
class QFile;
QT_END_NAMESPACE

namespace NyUpdater {

// What AppendFile and PrependFile share: a backup copy of the file (the first
// argument) that outlives the run, so that an uninstallation in a later
// process can restore the file, and the undo that puts it back.
class TextFileOperation : public UpdateOperation
{
public:
    ~TextFileOperation() override;

    void backup() override;
    bool undoOperation() override;
    bool checkOperation() override;

protected:
    // Texts are translated in context.
    TextFileOperation(Ostra::PackageManagerCore *core, const char *context);

    // Opens file with mode; when that fails, replaces the file once by a
    // fresh copy of itself (a file we may replace but not write in place)
    // and tries again.
    bool openWithReplacement(QFile &file, QIODevice::OpenMode mode);

    // The file to write, backed up; empty with the error set when the path
    // leads out of the target directory or the backup failed.
    QString prepareFile();
    // Puts the file back as it was before a failed perform; keeps the error.
    void revertFailedPerform();

private:
    QString editedFile();
    // Restores the file from its backup, or removes it when perform made it.
    bool revert();

    const char *const m_context;
};

// "AppendFile": appends a text to a file.
class AppendFileOperation : public TextFileOperation
{
public:
    explicit AppendFileOperation(Ostra::PackageManagerCore *core = nullptr);

    bool performOperation() override;
};

// "PrependFile": puts a text in front of a file's content.
class PrependFileOperation : public TextFileOperation
{
public:
    explicit PrependFileOperation(Ostra::PackageManagerCore *core = nullptr);

    bool performOperation() override;
};

} // namespace NyUpdater
