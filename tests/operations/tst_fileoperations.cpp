// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include "operationtestutils.h"

#include <core/packagemanagercore.h>
#include <core/packagemanagercore_p.h>
#include <operations/fileoperations.h>

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

using namespace NyUpdater;
using namespace OperationTest;

class tst_FileOperations : public QObject
{
    Q_OBJECT

private slots:
    void copyOntoExistingFile();
    void copyIntoDirectory();
    void copyMissingSourceKeepsDestination();
    void copyUndoOperationSwitch();
    void copyFromXmlUndoRemovesDestination();
    void moveAndUndo();
    void changedDestinationStays_data();
    void changedDestinationStays();
    void moveFromXmlCannotRestoreBackup();
    void failedMoveKeepsDestination_data();
    void failedMoveKeepsDestination();
    void deleteAndUndo();
    void deleteMissingFile();
    void deleteFromXmlFailsUndo();
    void argumentCounts_data();
    void argumentCounts();
};

static QStringList siblingsOf(const QString &path)
{
    const QFileInfo fi(path);
    return QDir(fi.absolutePath()).entryList({ fi.fileName() + ".*" }, QDir::Files | QDir::Hidden);
}

void tst_FileOperations::copyOntoExistingFile()
{
    QTemporaryDir dir;
    const QString source = dir.filePath("source.txt");
    const QString dest = dir.filePath("dest.txt");
    QVERIFY(writeFile(source, "new"));
    QVERIFY(writeFile(dest, "old"));

    {
        CopyOperation op;
        op.setArguments({ source, dest });
        op.backup();
        QCOMPARE(op.error(), 0);
        const QString backup = op.value("backupOfExistingDestination").toString();
        QVERIFY(QFileInfo(backup).fileName().startsWith("dest.txt."));
        QCOMPARE(QFileInfo(backup).fileName().size(), QString("dest.txt.").size() + 6);
        QCOMPARE(readFile(backup), QByteArray("old"));
        QVERIFY2(op.performOperation(), qPrintable(op.errorString()));
        QCOMPARE(readFile(dest), QByteArray("new"));

        // The stored form leaves the backup out.
        QVERIFY(!op.toXml().toString().contains("backupOfExistingDestination"));

        QVERIFY(op.undoOperation());
        QCOMPARE(readFile(dest), QByteArray("old"));
        QVERIFY(siblingsOf(dest).isEmpty());
    }

    {
        CopyOperation op;
        op.setArguments({ source, dest });
        op.backup();
        QVERIFY(op.performOperation());
        QCOMPARE(siblingsOf(dest).size(), 1);
    }
    // A successful run drops the backup with the operation.
    QVERIFY(siblingsOf(dest).isEmpty());
    QCOMPARE(readFile(dest), QByteArray("new"));
}

void tst_FileOperations::copyIntoDirectory()
{
    QTemporaryDir dir;
    const QString source = dir.filePath("file.txt");
    QVERIFY(writeFile(source, "x"));
    QVERIFY(QDir(dir.path()).mkdir("target"));

    CopyOperation op;
    op.setArguments({ source, dir.filePath("target") });
    op.backup();
    QVERIFY(op.performOperation());
    QCOMPARE(readFile(dir.filePath("target/file.txt")), QByteArray("x"));
    QVERIFY(op.undoOperation());
    QVERIFY(!QFileInfo::exists(dir.filePath("target/file.txt")));
    QVERIFY(QFileInfo(dir.filePath("target")).isDir());
}

void tst_FileOperations::copyMissingSourceKeepsDestination()
{
    QTemporaryDir dir;
    const QString dest = dir.filePath("dest.txt");
    QVERIFY(writeFile(dest, "old"));

    {
        CopyOperation op;
        op.setArguments({ dir.filePath("missing"), dest });
        op.backup();
        QVERIFY(!op.performOperation());
        QCOMPARE(op.error(), int(UpdateOperation::ErrorFailed));
        QCOMPARE(op.errorString(), "Cannot copy a non-existent file: " + dir.filePath("missing"));
        // The failure is ignored and the run goes on: the old file is still there.
        QCOMPARE(readFile(dest), QByteArray("old"));
        // A rollback of the run does not touch it either.
        QVERIFY(op.undoOperation());
        QCOMPARE(readFile(dest), QByteArray("old"));
    }
    QCOMPARE(readFile(dest), QByteArray("old"));
    QVERIFY(siblingsOf(dest).isEmpty());
}

void tst_FileOperations::copyUndoOperationSwitch()
{
    QTemporaryDir dir;
    const QString source = dir.filePath("source.txt");
    const QString dest = dir.filePath("dest.txt");
    QVERIFY(writeFile(source, "new"));

    Ostra::PackageManagerCore core;
    CopyOperation op(&core);
    op.setArguments({ source, dest, "UNDOOPERATION", "" });
    op.backup();
    QVERIFY(op.performOperation());
    QVERIFY(op.undoOperation());
    QVERIFY(QFileInfo::exists(dest));

    // A failed run still removes what it copied.
    Ostra::PackageManagerCorePrivate::get(&core)->setStatus(Ostra::PackageManagerCore::Failure);
    QVERIFY(op.undoOperation());
    QVERIFY(!QFileInfo::exists(dest));
}

void tst_FileOperations::copyFromXmlUndoRemovesDestination()
{
    QTemporaryDir dir;
    const QString source = dir.filePath("source.txt");
    const QString dest = dir.filePath("dest.txt");
    QVERIFY(writeFile(source, "new"));
    QVERIFY(writeFile(dest, "old"));

    QString xml;
    {
        CopyOperation op;
        op.setArguments({ source, dest });
        op.backup();
        QVERIFY(op.performOperation());
        xml = op.toXml().toString(1);
    }
    CopyOperation restored;
    QVERIFY(restored.fromXml(xml));
    QVERIFY(!restored.hasValue("backupOfExistingDestination"));
    QVERIFY(restored.undoOperation());
    QVERIFY(!QFileInfo::exists(dest));
}

void tst_FileOperations::moveAndUndo()
{
    QTemporaryDir dir;
    const QString source = dir.filePath("source.txt");
    const QString dest = dir.filePath("dest.txt");
    QVERIFY(writeFile(source, "moved"));
    QVERIFY(writeFile(dest, "old"));

    MoveOperation op;
    op.setArguments({ source, dest });
    op.backup();
    QVERIFY(op.performOperation());
    QVERIFY(!QFileInfo::exists(source));
    QCOMPARE(readFile(dest), QByteArray("moved"));
    // Move keeps its backup in the stored form.
    QVERIFY(op.toXml().toString().contains("backupOfExistingDestination"));

    QVERIFY2(op.undoOperation(), qPrintable(op.errorString()));
    QCOMPARE(readFile(source), QByteArray("moved"));
    QCOMPARE(readFile(dest), QByteArray("old"));
}

void tst_FileOperations::moveFromXmlCannotRestoreBackup()
{
    QTemporaryDir dir;
    const QString source = dir.filePath("source.txt");
    const QString dest = dir.filePath("dest.txt");
    QVERIFY(writeFile(source, "moved"));
    QVERIFY(writeFile(dest, "old"));

    QString xml;
    {
        MoveOperation op;
        op.setArguments({ source, dest });
        op.backup();
        QVERIFY(op.performOperation());
        xml = op.toXml().toString(1);
    }
    MoveOperation restored;
    QVERIFY(restored.fromXml(xml));
    QVERIFY(!restored.undoOperation());
    QVERIFY(restored.errorString().startsWith("Cannot restore backup file for \"" + dest + "\": "));
    QCOMPARE(readFile(source), QByteArray("moved"));
}

// A move that fails after its backup step must not lose the file it would
// have replaced: neither when the failure is ignored, nor on rollback.
void tst_FileOperations::failedMoveKeepsDestination_data()
{
    QTest::addColumn<bool>("sourceIsDirectory");
    QTest::newRow("missing source") << false;
    QTest::newRow("source that cannot be copied") << true;
}

void tst_FileOperations::failedMoveKeepsDestination()
{
    QFETCH(bool, sourceIsDirectory);
    QTemporaryDir dir;
    const QString source = dir.filePath("source");
    const QString dest = dir.filePath("dest.txt");
    if (sourceIsDirectory)
        QVERIFY(QDir().mkpath(source));
    QVERIFY(writeFile(dest, "old"));

    for (const bool rollback : { false, true }) {
        {
            MoveOperation op;
            op.setArguments({ source, dest });
            op.backup();
            QVERIFY(!op.performOperation());
            QCOMPARE(op.error(), int(UpdateOperation::ErrorFailed));
            if (rollback) {
                QVERIFY2(op.undoOperation(), qPrintable(op.errorString()));
                QCOMPARE(readFile(dest), QByteArray("old"));
            }
        }
        QCOMPARE(readFile(dest), QByteArray("old"));
        QVERIFY(siblingsOf(dest).isEmpty());
    }
}

// A destination the user changed after Copy or Move wrote it stays where
// it is, in a later run (the record read back) as in the same one.
void tst_FileOperations::changedDestinationStays_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("Copy") << "Copy";
    QTest::newRow("Move") << "Move";
}

void tst_FileOperations::changedDestinationStays()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString source = dir.filePath("app.conf.sample");
    const QString dest = dir.filePath("app.conf");
    QVERIFY(writeFile(source, "shipped\n"));
    QString xml;
    {
        std::unique_ptr<UpdateOperation> op;
        if (name == "Copy")
            op = std::make_unique<CopyOperation>();
        else
            op = std::make_unique<MoveOperation>();
        op->setArguments({ source, dest });
        op->backup();
        QVERIFY2(op->performOperation(), qPrintable(op->errorString()));
        xml = op->toXml().toString();
    }
    QVERIFY(writeFile(dest, "shipped\nuser=1\n"));
    std::unique_ptr<UpdateOperation> undo;
    if (name == "Copy")
        undo = std::make_unique<CopyOperation>();
    else
        undo = std::make_unique<MoveOperation>();
    QVERIFY(undo->fromXml(xml));
    QVERIFY2(undo->undoOperation(), qPrintable(undo->errorString()));
    QCOMPARE(readFile(dest), QByteArray("shipped\nuser=1\n"));
    QCOMPARE(QFileInfo::exists(source), name == "Copy");
}

void tst_FileOperations::deleteAndUndo()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("file.txt");
    QVERIFY(writeFile(file, "content"));

    DeleteOperation op;
    op.setArguments({ file });
    op.backup();
    QCOMPARE(op.error(), 0);
    QVERIFY(op.performOperation());
    QVERIFY(!QFileInfo::exists(file));
    QVERIFY(!op.toXml().toString().contains("backupOfExistingFile"));
    QVERIFY(op.undoOperation());
    QCOMPARE(readFile(file), QByteArray("content"));
    QVERIFY(siblingsOf(file).isEmpty());
}

void tst_FileOperations::deleteMissingFile()
{
    QTemporaryDir dir;
    DeleteOperation op;
    op.setArguments({ dir.filePath("missing") });
    op.backup();
    QCOMPARE(op.error(), int(UpdateOperation::ErrorFailed));
    QVERIFY(op.errorString().startsWith("Cannot create backup of file \"" + dir.filePath("missing") + "\": "));
    QVERIFY(op.performOperation());
    QCOMPARE(op.error(), int(UpdateOperation::ErrorFailed));
}

void tst_FileOperations::deleteFromXmlFailsUndo()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("file.txt");
    QVERIFY(writeFile(file, "content"));
    QString xml;
    {
        DeleteOperation op;
        op.setArguments({ file });
        op.backup();
        QVERIFY(op.performOperation());
        xml = op.toXml().toString(1);
    }
    DeleteOperation restored;
    QVERIFY(restored.fromXml(xml));
    QVERIFY(!restored.undoOperation());
    QVERIFY(restored.errorString().startsWith("Cannot restore backup file for \"" + file + "\": "));

    DeleteOperation keep;
    QVERIFY(keep.fromXml(xml));
    keep.setArguments({ file, "UNDOOPERATION", "" });
    QVERIFY(keep.undoOperation());
}

void tst_FileOperations::argumentCounts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::newRow("Copy") << "Copy"
        << "Invalid arguments in Copy: 1 arguments given, 2 to 4 arguments expected in the form: "
           "<source filename> <destination filename> [UNDOOPERATION, \"\"].";
    QTest::newRow("Move") << "Move"
        << "Invalid arguments in Move: 1 arguments given, 2 to 4 arguments expected in the form: "
           "<complete source file name> <complete destination file name> [UNDOOPERATION, \"\"].";
}

void tst_FileOperations::argumentCounts()
{
    QFETCH(QString, name);
    QFETCH(QString, message);
    std::unique_ptr<UpdateOperation> op;
    if (name == "Copy")
        op.reset(new CopyOperation);
    else
        op.reset(new MoveOperation);
    op->setArguments({ "only-one" });
    QVERIFY(!op->performOperation());
    QCOMPARE(op->error(), int(UpdateOperation::ErrorInvalidArguments));
    QCOMPARE(op->errorString(), message);

    DeleteOperation del;
    QVERIFY(!del.performOperation());
    QCOMPARE(del.errorString(), QString("Invalid arguments in Delete: 0 arguments given, 1 to 3 arguments expected "
                                        "in the form: <file to remove> [UNDOOPERATION, \"\"]."));
}

QTEST_GUILESS_MAIN(tst_FileOperations)
#include "tst_fileoperations.moc"
