#pragma once

#include <operations/updateoperation.h>

#include <QtCore/QIODevice>

QT_BEGIN_NAMESPACE
class QFile;
QT_END_NAMESPACE

namespace NyUpdater {

// What AppendFile and PrependFile share: the record of the text they added
// to the file (the first argument), and the undo that takes exactly that
// text out again, wherever it still stands, keeping every other change made
// to the file since. No copy of the file is kept beside it.
class TextFileOperation : public UpdateOperation
{
public:
    ~TextFileOperation() override;

    void backup() override;
    bool undoOperation() override;
    bool checkOperation() override;

protected:
    // Where the operation puts its text in the file.
    enum class TextPlace { Start, End };

    // Texts are translated in context.
    TextFileOperation(Ostra::PackageManagerCore *core, const char *context, TextPlace place);

    // Opens file with mode; when that fails, replaces the file once by a
    // fresh copy of itself (a file we may replace but not write in place)
    // and tries again.
    bool openWithReplacement(QFile &file, QIODevice::OpenMode mode);

    // The file to write; empty with the error set when the path leads out
    // of the target directory. Its content is held in memory until
    // performDone(), for a failed perform to put back.
    QString prepareFile();
    // Records text as what perform added.
    void performDone(const QString &text);
    // Puts the file back as it was before a failed perform; keeps the error.
    void revertFailedPerform();

private:
    QString editedFile();
    // Takes the added text out of the file where it still stands; removes
    // the file when perform made it and nothing else is left in it.
    bool takeBackText();

    const char *const m_context;
    const TextPlace m_place;
    QByteArray m_original;
    bool m_originalKept = false;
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
