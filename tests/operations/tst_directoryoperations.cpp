// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include "operationtestutils.h"

#include <core/packagemanagercore.h>
#include <operations/directoryoperations.h>
#include <operations/textfileoperations.h>

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <csignal>

#include <sys/resource.h>

using namespace NyUpdater;
using namespace OperationTest;

// Tests of the operations that make and remove directories and that add text to files. Each test
// works in a temporary directory of its own, and the class holds no state. The usual order is
// setArguments(), backup(), performOperation() and undoOperation(): backup() notes what exists
// beforehand, and undo uses that to tell the operation's own work from the user's. Tests that
// stand for an uninstall in a later run store the operation with toXml() and undo it from a new
// object.
class tst_DirectoryOperations : public QObject
{
    Q_OBJECT

private slots:
    void mkdirRecordsCreatedPart();
    void mkdirExistingDirectory();
    void mkdirUndoKeepsForeignFiles();
    void mkdirForceRemoval();
    void mkdirUninstallOnly();
    void mkdirUninstallOnlyKeepsExistingTarget();
    void mkdirUndoAfterDirectoryVanished();
    void rmdir();
    void rmdirMissing();
    void appendFile();
    void appendFileCreatesMissingFile();
    void prependFile();
    void prependMissingFileFails();
    void failedWriteFails_data();
    void failedWriteFails();
    void undoOperationDropsBackup();
    void textUndoKeepsUserEdits_data();
    void textUndoKeepsUserEdits();
    void updateKeepsUserEdit();
    void storedRecordWithBackupCopy();
    void argumentCounts_data();
    void argumentCounts();
};

void tst_DirectoryOperations::mkdirRecordsCreatedPart()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("app/sub");
    MkdirOperation op;
    op.setArguments({ path });
    // Must come before performOperation(): once the directories exist, it can no longer be seen
    // which of them were missing.
    op.backup();
    // The value names the topmost missing directory, not the requested one. Neither app nor
    // app/sub exists, so it is app, and undo removes both from there.
    QCOMPARE(op.value("createddir").toString(), dir.filePath("app"));
    QVERIFY(op.performOperation());
    QVERIFY(QFileInfo(path).isDir());
    QVERIFY2(op.undoOperation(), qPrintable(op.errorString()));
    QVERIFY(!QFileInfo::exists(dir.filePath("app")));
    QVERIFY(QFileInfo(dir.path()).isDir());
}

void tst_DirectoryOperations::mkdirExistingDirectory()
{
    QTemporaryDir dir;
    MkdirOperation op;
    op.setArguments({ dir.path() });
    op.backup();
    // "/" is the mark for "nothing had to be created". Undo must take it as such and not as a
    // directory to remove.
    QCOMPARE(op.value("createddir").toString(), QString("/"));
    QVERIFY(op.performOperation());
    QVERIFY(op.undoOperation());
    QVERIFY(QFileInfo(dir.path()).isDir());
}

void tst_DirectoryOperations::mkdirUndoKeepsForeignFiles()
{
    QTemporaryDir dir;
    MkdirOperation op;
    op.setArguments({ dir.filePath("app/sub") });
    op.backup();
    QVERIFY(op.performOperation());
    QVERIFY(writeFile(dir.filePath("app/sub/user.txt"), "mine"));

    // Without "forceremoval" a directory that holds foreign files is not deleted, and undo reports
    // that as an error. The message names app, the recorded top directory, although the file lies
    // further down in app/sub.
    QVERIFY(!op.undoOperation());
    QCOMPARE(op.error(), int(UpdateOperation::ErrorFailed));
    QCOMPARE(op.errorString(), "Cannot remove directory \"" + dir.filePath("app") + "\": Directory not empty");
    QCOMPARE(readFile(dir.filePath("app/sub/user.txt")), QByteArray("mine"));
}

void tst_DirectoryOperations::mkdirForceRemoval()
{
    QTemporaryDir dir;
    QTemporaryDir outside;
    QVERIFY(writeFile(outside.filePath("keep.txt"), "keep"));

    MkdirOperation op;
    op.setArguments({ dir.filePath("app/sub") });
    // Lets undo delete the directory together with its content, where it would otherwise stop at
    // the first file.
    op.setValue("forceremoval", true);
    op.backup();
    QVERIFY(op.performOperation());
    QVERIFY(writeFile(dir.filePath("app/sub/file.txt"), "x"));
    // A link to a directory outside the tree. A recursive removal that went through it would
    // delete keep.txt.
    QVERIFY(QFile::link(outside.path(), dir.filePath("app/link")));

    QVERIFY2(op.undoOperation(), qPrintable(op.errorString()));
    QVERIFY(!QFileInfo::exists(dir.filePath("app")));
    // The link went as a link; its target is untouched.
    QCOMPARE(readFile(outside.filePath("keep.txt")), QByteArray("keep"));
}

void tst_DirectoryOperations::mkdirUninstallOnly()
{
    QTemporaryDir dir;
    // The parent exists already, so the recorded part starts at app/target and undo leaves app in
    // place.
    QVERIFY(QDir(dir.path()).mkdir("app"));
    // Only "app/target" is created, but the whole target goes on uninstall.
    MkdirOperation op;
    op.setArguments({ dir.filePath("app/target") });
    op.setValue("forceremoval", true);
    op.setValue("uninstall-only", true);
    op.backup();
    QCOMPARE(op.value("createddir").toString(), dir.filePath("app/target"));
    QVERIFY(op.performOperation());
    // Stands for files installed later, one level deeper than the directory the operation made
    // itself.
    QVERIFY(writeFile(dir.filePath("app/target/installed/file"), "x"));

    QVERIFY2(op.undoOperation(), qPrintable(op.errorString()));
    QVERIFY(!QFileInfo::exists(dir.filePath("app/target")));
    QVERIFY(QFileInfo(dir.filePath("app")).isDir());
}

void tst_DirectoryOperations::mkdirUninstallOnlyKeepsExistingTarget()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("target/users-own.txt"), "keep me"));
    MkdirOperation op;
    op.setArguments({ dir.filePath("target") });
    // Both values ask for a thorough removal, but they must not outweigh the fact that backup()
    // found the directory already there.
    op.setValue("forceremoval", true);
    op.setValue("uninstall-only", true);
    op.backup();
    QVERIFY(op.performOperation());
    QVERIFY(writeFile(dir.filePath("target/installed.txt"), "x"));

    // The directory existed before the installation: what it held stays.
    QVERIFY(op.undoOperation());
    QCOMPARE(readFile(dir.filePath("target/users-own.txt")), QByteArray("keep me"));
}

void tst_DirectoryOperations::mkdirUndoAfterDirectoryVanished()
{
    QTemporaryDir dir;
    MkdirOperation op;
    op.setArguments({ dir.filePath("gone") });
    op.backup();
    QVERIFY(op.performOperation());
    // Someone else removed the directory in the meantime. What undo is meant to reach already
    // holds, so it has to succeed.
    QVERIFY(QDir(dir.path()).rmdir("gone"));
    QVERIFY(op.undoOperation());
}

void tst_DirectoryOperations::rmdir()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("empty"));
    QVERIFY(writeFile(dir.filePath("full/file"), "x"));

    RmdirOperation op;
    // "removed" reads as false until a perform succeeds. Undo needs it to know whether there is a
    // directory to bring back.
    QCOMPARE(op.value("removed").toBool(), false);
    op.setArguments({ dir.filePath("empty") });
    op.backup();
    QVERIFY(op.performOperation());
    QVERIFY(!QFileInfo::exists(dir.filePath("empty")));
    // Undo makes the directory again. An empty directory is all that can have been removed, so
    // there is no content to restore.
    QVERIFY(op.undoOperation());
    QVERIFY(QFileInfo(dir.filePath("empty")).isDir());

    RmdirOperation full;
    full.setArguments({ dir.filePath("full") });
    QVERIFY(!full.performOperation());
    QCOMPARE(full.value("removed").toBool(), false);
    QCOMPARE(full.errorString(), "Cannot remove directory \"" + dir.filePath("full") + "\": Directory not empty");
    // Nothing was removed, so undo has nothing to create and reports success, and the file in the
    // directory is still there.
    QVERIFY(full.undoOperation());
    QVERIFY(QFileInfo::exists(dir.filePath("full/file")));
}

void tst_DirectoryOperations::rmdirMissing()
{
    QTemporaryDir dir;
    RmdirOperation op;
    op.setArguments({ dir.filePath("missing") });
    QVERIFY(!op.performOperation());
    // A missing directory is an error and does not count as already removed. The reason is the
    // operation's own text.
    QCOMPARE(op.errorString(), "Cannot remove directory \"" + dir.filePath("missing")
                                   + "\": The directory does not exist.");
}

void tst_DirectoryOperations::appendFile()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("file.txt");
    QVERIFY(writeFile(file, "line1\n"));
    QString xml;
    {
        AppendFileOperation op;
        // The text has no newline at its end and the operation adds none. It is encoded as UTF-8,
        // as the comparison below shows.
        op.setArguments({ file, "line2 ä" });
        op.backup();
        QVERIFY(!op.hasValue("backupOfFile"));
        QVERIFY(op.performOperation());
        QCOMPARE(readFile(file), QString("line1\nline2 ä").toUtf8());
        xml = op.toXml().toString(1);
    }
    // No copy of the file lies beside it while the text is in it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList("file.txt"));

    // This object has seen neither the file nor the first operation, so the record alone has to
    // say what to take out.
    AppendFileOperation restored;
    QVERIFY(restored.fromXml(xml));
    QVERIFY2(restored.undoOperation(), qPrintable(restored.errorString()));
    QCOMPARE(readFile(file), QByteArray("line1\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList("file.txt"));
}

// Undo takes out the added text where it stands now and keeps every change
// the user made to the file after the installation, in a later run (the
// record read back from its stored form) as in the same one.
void tst_DirectoryOperations::textUndoKeepsUserEdits_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("fileExisted");
    QTest::addColumn<QByteArray>("userEdit"); // applied to the file after perform: "%" stands for its content
    QTest::addColumn<QByteArray>("expected"); // after undo; empty: the file is gone

    // After perform the file holds "old\nexport X=1\n", and the edit makes it "old\nexport
    // X=1\nuser\n". The added text is now in the middle, and undo leaves "old\nuser\n". Cutting a
    // fixed length off the end would remove the wrong bytes.
    QTest::newRow("append, line added after") << "AppendFile" << true << QByteArray("%user\n")
                                              << QByteArray("old\nuser\n");
    QTest::newRow("append, line added before") << "AppendFile" << true << QByteArray("user\n%")
                                               << QByteArray("user\nold\n");
    // The user changed the added line to X=2, so the text is no longer found. Undo leaves the file
    // as it is and still succeeds.
    QTest::newRow("append, text edited away") << "AppendFile" << true << QByteArray("old\nexport X=2\n")
                                              << QByteArray("old\nexport X=2\n");
    // The operation created this file, but a user's line remains once the text is out, so the file
    // must not be deleted.
    QTest::newRow("append, new file with a user line") << "AppendFile" << false << QByteArray("%user\n")
                                                       << QByteArray("user\n");
    // Here nothing remains after the text is taken out of a file the operation created, so the
    // file itself goes.
    QTest::newRow("append, new file untouched") << "AppendFile" << false << QByteArray("%") << QByteArray();
    // The prepended text is no longer at the start of the file: undo has to find it behind the
    // user's line.
    QTest::newRow("prepend, line added before") << "PrependFile" << true << QByteArray("user\n%")
                                                << QByteArray("user\nold\n");
    QTest::newRow("prepend, line added after") << "PrependFile" << true << QByteArray("%user\n")
                                               << QByteArray("old\nuser\n");
}

void tst_DirectoryOperations::textUndoKeepsUserEdits()
{
    QFETCH(QString, operation);
    QFETCH(bool, fileExisted);
    QFETCH(QByteArray, userEdit);
    QFETCH(QByteArray, expected);

    QTemporaryDir dir;
    const QString file = dir.filePath(".profile");
    if (fileExisted)
        QVERIFY(writeFile(file, "old\n"));
    // Called twice, once for the operation that performs and once for an empty one of the same
    // type that undoes from the record.
    const auto make = [&]() -> std::unique_ptr<UpdateOperation> {
        if (operation == "AppendFile")
            return std::make_unique<AppendFileOperation>();
        return std::make_unique<PrependFileOperation>();
    };
    QString xml;
    {
        const std::unique_ptr<UpdateOperation> op = make();
        op->setArguments({ file, "export X=1\n" });
        op->backup();
        QVERIFY2(op->performOperation(), qPrintable(op->errorString()));
        xml = op->toXml().toString();
    }
    // With "%user\n" and a file of "old\nexport X=1\n" this writes "old\nexport X=1\nuser\n". The
    // old content is read before writeFile replaces it, and the edit is copied because replace()
    // changes the array it is called on.
    QVERIFY(writeFile(file, QByteArray(userEdit).replace("%", readFile(file))));

    const std::unique_ptr<UpdateOperation> undo = make();
    QVERIFY(undo->fromXml(xml));
    QVERIFY2(undo->undoOperation(), qPrintable(undo->errorString()));
    if (expected.isEmpty())
        QVERIFY(!QFileInfo::exists(file));
    else
        QCOMPARE(readFile(file), expected);
    // Hidden is needed because .profile starts with a dot. The count also shows that no copy of
    // the file was left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), expected.isEmpty() ? 0 : 1);
}

// An update undoes the old operation and performs the new one: the user's
// line stays, and the text is in the file once.
void tst_DirectoryOperations::updateKeepsUserEdit()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(".profile");
    QVERIFY(writeFile(file, "old\n"));
    AppendFileOperation first;
    first.setArguments({ file, "export X=1\n" });
    first.backup();
    QVERIFY(first.performOperation());
    // The user's line follows the added text. An undo that put the old content back would lose it.
    QVERIFY(writeFile(file, readFile(file) + "user\n"));
    QVERIFY2(first.undoOperation(), qPrintable(first.errorString()));
    AppendFileOperation second;
    second.setArguments({ file, "export X=1\n" });
    second.backup();
    QVERIFY(second.performOperation());
    // The new text goes to the end, now behind the user's line. A second copy of it would mean
    // that the first undo had not taken it out.
    QCOMPARE(readFile(file), QByteArray("old\nuser\nexport X=1\n"));
}

// A record stored by the previous version kept a full copy of the file
// ("backupOfFile") and no record of the text: undo takes the text out of
// the file as it is now and removes the old copy.
void tst_DirectoryOperations::storedRecordWithBackupCopy()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("file.txt");
    const QString copy = dir.filePath("file.txt.Ab12Cd");
    QVERIFY(writeFile(file, "a\nTEXT\nuser\n"));
    // The copy holds the state before the text was added and lacks the user's line, so restoring
    // it would give "a\n" and not the expected "a\nuser\n".
    QVERIFY(writeFile(copy, "a\n"));
    const QString xml = QString(
        "<operation><arguments><argument>%1</argument><argument>TEXT\n</argument></arguments>"
        "<values><value name=\"backupOfFile\" type=\"QString\">%2</value>"
        "<value name=\"createdFile\" type=\"bool\">false</value></values></operation>").arg(file, copy);
    AppendFileOperation op;
    QVERIFY(op.fromXml(xml));
    QVERIFY2(op.undoOperation(), qPrintable(op.errorString()));
    QCOMPARE(readFile(file), QByteArray("a\nuser\n"));
    QVERIFY(!QFileInfo::exists(copy));
}

void tst_DirectoryOperations::appendFileCreatesMissingFile()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("new.txt");
    AppendFileOperation op;
    op.setArguments({ file, "text" });
    op.backup();
    QVERIFY(!op.hasValue("backupOfFile"));
    QVERIFY(op.performOperation());
    QCOMPARE(readFile(file), QByteArray("text"));
    // The file did not exist before and holds nothing but the added text, so undo deletes it and
    // does not leave an empty file.
    QVERIFY(op.undoOperation());
    QVERIFY(!QFileInfo::exists(file));
}

void tst_DirectoryOperations::prependFile()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("file.txt");
    QVERIFY(writeFile(file, "body"));
    PrependFileOperation op;
    op.setArguments({ file, "head " });
    op.backup();
    QVERIFY(op.performOperation());
    QCOMPARE(readFile(file), QByteArray("head body"));
    QVERIFY(op.undoOperation());
    QCOMPARE(readFile(file), QByteArray("body"));
}

void tst_DirectoryOperations::prependMissingFileFails()
{
    QTemporaryDir dir;
    PrependFileOperation op;
    op.setArguments({ dir.filePath("missing"), "x" });
    op.backup();
    // Appending creates a missing file, but prepending has to read the old content first and fails
    // without it.
    QVERIFY(!op.performOperation());
    QVERIFY(op.errorString().startsWith("Cannot open file \"" + dir.filePath("missing") + "\" for reading: "));
}

// A write that does not reach the file is a failure, and undo brings the
// old content back. A file size limit makes the write fail, also as root.
void tst_DirectoryOperations::failedWriteFails_data()
{
    QTest::addColumn<QString>("operation");
    QTest::newRow("AppendFile") << "AppendFile";
    QTest::newRow("PrependFile") << "PrependFile";
}

void tst_DirectoryOperations::failedWriteFails()
{
    QFETCH(QString, operation);
    QTemporaryDir dir;
    const QString file = dir.filePath("file.txt");
    QVERIFY(writeFile(file, "old content"));
    // The content to put back is held in memory: no copy on disk.
    std::unique_ptr<UpdateOperation> op;
    if (operation == "AppendFile")
        op = std::make_unique<AppendFileOperation>();
    else
        op = std::make_unique<PrependFileOperation>();
    // 4096 characters are well over the limit of 1024 bytes set below, so the write cannot
    // complete for either operation.
    op->setArguments({ file, QString(4096, QLatin1Char('x')) });
    op->backup();
    QCOMPARE(op->error(), 0);

    struct rlimit old;
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit limited = old;
    // Lowers the soft limit and leaves the hard one alone, because a process without privileges
    // may raise its soft limit again but not its hard one.
    limited.rlim_cur = 1024;
    // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write call returns an error that the operation can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The result is kept and checked after the limit and the handler are back. A failing check
    // returns at once and would leave the limit in force for the following tests.
    const bool performed = op->performOperation();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(!performed);
    QCOMPARE(op->error(), int(UpdateOperation::ErrorFailed));
    QVERIFY2(op->errorString().startsWith("Cannot write to file \"" + file + "\": "), qPrintable(op->errorString()));
    // Undo has to work after the failed perform as well, since the file may have been cut or
    // partly written. It runs on the same object, which holds the old content.
    QVERIFY2(op->undoOperation(), qPrintable(op->errorString()));
    QCOMPARE(readFile(file), QByteArray("old content"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList("file.txt"));
}

void tst_DirectoryOperations::undoOperationDropsBackup()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("file.txt");
    QVERIFY(writeFile(file, "a"));
    {
        AppendFileOperation op;
        // The arguments after UNDOOPERATION replace the built-in undo. The empty string asks for
        // no action, so undoOperation() succeeds and the appended "b" stays in the file.
        op.setArguments({ file, "b", "UNDOOPERATION", "" });
        op.backup();
        QVERIFY(op.performOperation());
        QVERIFY(op.undoOperation());
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList("file.txt"));
    QCOMPARE(readFile(file), QByteArray("ab"));
}

void tst_DirectoryOperations::argumentCounts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    // The counts in the messages include the optional UNDOOPERATION part: one required argument
    // gives 1 to 3, and two give 2 to 4.
    QTest::newRow("Mkdir") << "Mkdir"
        << "Invalid arguments in Mkdir: 0 arguments given, 1 to 3 arguments expected in the form: "
           "<directory> [UNDOOPERATION, \"\"].";
    QTest::newRow("Rmdir") << "Rmdir"
        << "Invalid arguments in Rmdir: 0 arguments given, 1 to 3 arguments expected in the form: "
           "<file to remove> [UNDOOPERATION, \"\"].";
    QTest::newRow("AppendFile") << "AppendFile"
        << "Invalid arguments in AppendFile: 0 arguments given, 2 to 4 arguments expected in the form: "
           "<filename> <text to apply> [UNDOOPERATION, \"\"].";
    QTest::newRow("PrependFile") << "PrependFile"
        << "Invalid arguments in PrependFile: 0 arguments given, 2 to 4 arguments expected in the form: "
           "<filename> <text to prepend> [UNDOOPERATION, \"\"].";
}

void tst_DirectoryOperations::argumentCounts()
{
    QFETCH(QString, name);
    QFETCH(QString, message);
    std::unique_ptr<UpdateOperation> op;
    if (name == "Mkdir")
        op.reset(new MkdirOperation);
    else if (name == "Rmdir")
        op.reset(new RmdirOperation);
    else if (name == "AppendFile")
        op.reset(new AppendFileOperation);
    else
        op.reset(new PrependFileOperation);
    // setArguments() is not called, so the operation has no arguments. It has to refuse by itself,
    // without relying on an earlier backup() call.
    QVERIFY(!op->performOperation());
    QCOMPARE(op->error(), int(UpdateOperation::ErrorInvalidArguments));
    QCOMPARE(op->errorString(), message);
}

QTEST_GUILESS_MAIN(tst_DirectoryOperations)
#include "tst_directoryoperations.moc"
