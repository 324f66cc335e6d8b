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
    void undoWithoutBackupFile();
    void argumentCounts_data();
    void argumentCounts();
};

void tst_DirectoryOperations::mkdirRecordsCreatedPart()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("app/sub");
    MkdirOperation op;
    op.setArguments({ path });
    op.backup();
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
    op.setValue("forceremoval", true);
    op.backup();
    QVERIFY(op.performOperation());
    QVERIFY(writeFile(dir.filePath("app/sub/file.txt"), "x"));
    QVERIFY(QFile::link(outside.path(), dir.filePath("app/link")));

    QVERIFY2(op.undoOperation(), qPrintable(op.errorString()));
    QVERIFY(!QFileInfo::exists(dir.filePath("app")));
    // The link went as a link; its target is untouched.
    QCOMPARE(readFile(outside.filePath("keep.txt")), QByteArray("keep"));
}

void tst_DirectoryOperations::mkdirUninstallOnly()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("app"));
    // Only "app/target" is created, but the whole target goes on uninstall.
    MkdirOperation op;
    op.setArguments({ dir.filePath("app/target") });
    op.setValue("forceremoval", true);
    op.setValue("uninstall-only", true);
    op.backup();
    QCOMPARE(op.value("createddir").toString(), dir.filePath("app/target"));
    QVERIFY(op.performOperation());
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
    QVERIFY(QDir(dir.path()).rmdir("gone"));
    QVERIFY(op.undoOperation());
}

void tst_DirectoryOperations::rmdir()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("empty"));
    QVERIFY(writeFile(dir.filePath("full/file"), "x"));

    RmdirOperation op;
    QCOMPARE(op.value("removed").toBool(), false);
    op.setArguments({ dir.filePath("empty") });
    op.backup();
    QVERIFY(op.performOperation());
    QVERIFY(!QFileInfo::exists(dir.filePath("empty")));
    QVERIFY(op.undoOperation());
    QVERIFY(QFileInfo(dir.filePath("empty")).isDir());

    RmdirOperation full;
    full.setArguments({ dir.filePath("full") });
    QVERIFY(!full.performOperation());
    QCOMPARE(full.value("removed").toBool(), false);
    QCOMPARE(full.errorString(), "Cannot remove directory \"" + dir.filePath("full") + "\": Directory not empty");
    QVERIFY(full.undoOperation());
    QVERIFY(QFileInfo::exists(dir.filePath("full/file")));
}

void tst_DirectoryOperations::rmdirMissing()
{
    QTemporaryDir dir;
    RmdirOperation op;
    op.setArguments({ dir.filePath("missing") });
    QVERIFY(!op.performOperation());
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
        op.setArguments({ file, "line2 ä" });
        op.backup();
        const QString backup = op.value("backupOfFile").toString();
        QVERIFY(QFileInfo(backup).fileName().startsWith("file.txt."));
        QVERIFY(op.performOperation());
        QCOMPARE(readFile(file), QString("line1\nline2 ä").toUtf8());
        xml = op.toXml().toString(1);
    }
    // The backup outlives the run so that uninstalling can restore the file.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);

    AppendFileOperation restored;
    QVERIFY(restored.fromXml(xml));
    QVERIFY2(restored.undoOperation(), qPrintable(restored.errorString()));
    QCOMPARE(readFile(file), QByteArray("line1\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList("file.txt"));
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
    std::unique_ptr<UpdateOperation> op;
    if (operation == "AppendFile")
        op = std::make_unique<AppendFileOperation>();
    else
        op = std::make_unique<PrependFileOperation>();
    op->setArguments({ file, QString(4096, QLatin1Char('x')) });
    op->backup();
    QCOMPARE(op->error(), 0);

    struct rlimit old;
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit limited = old;
    limited.rlim_cur = 1024;
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool performed = op->performOperation();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(!performed);
    QCOMPARE(op->error(), int(UpdateOperation::ErrorFailed));
    QVERIFY2(op->errorString().startsWith("Cannot write to file \"" + file + "\": "), qPrintable(op->errorString()));
    QVERIFY2(op->undoOperation(), qPrintable(op->errorString()));
    QCOMPARE(readFile(file), QByteArray("old content"));
}

void tst_DirectoryOperations::undoOperationDropsBackup()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("file.txt");
    QVERIFY(writeFile(file, "a"));
    {
        AppendFileOperation op;
        op.setArguments({ file, "b", "UNDOOPERATION", "" });
        op.backup();
        QVERIFY(op.performOperation());
        QVERIFY(op.undoOperation());
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList("file.txt"));
    QCOMPARE(readFile(file), QByteArray("ab"));
}

void tst_DirectoryOperations::undoWithoutBackupFile()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("file.txt");
    QVERIFY(writeFile(file, "a"));
    AppendFileOperation op;
    op.setArguments({ file, "b" });
    op.backup();
    QVERIFY(op.performOperation());
    QVERIFY(QFile::remove(op.value("backupOfFile").toString()));
    QVERIFY(!op.undoOperation());
    QCOMPARE(op.errorString(), "Cannot find backup file for \"" + file + "\".");
    QCOMPARE(readFile(file), QByteArray("ab"));
}

void tst_DirectoryOperations::argumentCounts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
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
    QVERIFY(!op->performOperation());
    QCOMPARE(op->error(), int(UpdateOperation::ErrorInvalidArguments));
    QCOMPARE(op->errorString(), message);
}

QTEST_GUILESS_MAIN(tst_DirectoryOperations)
#include "tst_directoryoperations.moc"
