// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include "operationtestutils.h"

#include <operations/copydirectoryoperation.h>
#include <operations/simplemovefileoperation.h>

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

using namespace OperationTest;

// Runs the directory copy and the simple file move on real files below a temporary folder, then
// checks the disk, the error texts and the values the operation keeps. Tests that undo a copy
// mostly call performOperation() and undoOperation() on one object, because undo works from the
// "files" and "createddirectories" values that perform leaves there. Some tests write "files"
// themselves to steer undo without a matching copy. The file move is also undone from its XML
// form, by an object that never performed anything.
class tst_CopyDirectory : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs the private slots in the order they are declared. A slot named like another plus
    // "_data" is not a test: it supplies the rows, and the test runs once for each row.
    void contentsOrDirectory_data();
    void contentsOrDirectory();
    void symbolicLinks();
    void linkOntoExistingPathFails_data();
    void linkOntoExistingPathFails();
    void existingFileAndForceOverwrite();
    void createdDirectoriesGo();
    void undoStopsAtFirstFailure();
    void undoIsRepeatable();
    void undoOnlyBelowTarget();
    void invalidArguments_data();
    void invalidArguments();
    void simpleMoveFile();
    void simpleMoveFileRestoresReplacedTarget();
    void simpleMoveFileErrors();
};

void tst_CopyDirectory::contentsOrDirectory_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("expected");
    // The slash at the end makes the name "pkg" drop out: pkg/a arrives as app/a.
    QTest::newRow("trailing slashes copy the contents") << "pkg/" << "app/" << "app/a";
    // Without slashes the last part of the target only marks a place beside it: "app/data" puts
    // the folder into app, so pkg/a arrives as app/pkg/a and not as app/data/pkg/a.
    QTest::newRow("no slashes copy the directory next to the target") << "pkg" << "app/data" << "app/pkg/a";
}

void tst_CopyDirectory::contentsOrDirectory()
{
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    // writeFile() also makes the missing parent folders; nothing else here creates pkg.
    QVERIFY(writeFile(dir.filePath("pkg/a"), "a"));
    // One call makes the targets of both rows exist, app and app/data.
    QVERIFY(QDir().mkpath(dir.filePath("app/data")));

    Ostra::CopyDirectoryOperation op;
    // filePath() only joins the strings, so a trailing slash in the row reaches the operation,
    // which chooses the kind of copy by it.
    op.setArguments({ dir.filePath(source), dir.filePath(target) });
    // The spy has to be connected before performOperation(), or the text sent during the copy
    // would be missed. One file is copied, so one text is expected.
    QSignalSpy output(&op, &Ostra::CopyDirectoryOperation::outputTextChanged);
    QVERIFY2(op.performOperation(), qPrintable(op.errorString()));
    QCOMPARE(readFile(dir.filePath(expected)), QByteArray("a"));
    QCOMPARE(op.value("files").toStringList(), QStringList(dir.filePath(expected)));
    QCOMPARE(output.count(), 1);
    QVERIFY(op.undoOperation());
    QVERIFY(!QFileInfo::exists(dir.filePath(expected)));
    // A finished undo also empties the record, not just the disk.
    QCOMPARE(op.value("files").toStringList(), QStringList());
}

// Covers three links: to a file inside the source, to a file outside it and to a folder inside it.
// A target inside the source is rewritten to its counterpart in the copy, and a target outside is
// kept as it is.
void tst_CopyDirectory::symbolicLinks()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("pkg/real.txt"), "r"));
    QVERIFY(QDir().mkpath(dir.filePath("pkg/subdir")));
    QVERIFY(writeFile(dir.filePath("elsewhere/x"), "x"));
    QVERIFY(QFile::link(dir.filePath("pkg/real.txt"), dir.filePath("pkg/inside")));
    QVERIFY(QFile::link(dir.filePath("elsewhere/x"), dir.filePath("pkg/outside")));
    QVERIFY(QFile::link(dir.filePath("pkg/subdir"), dir.filePath("pkg/dirlink")));
    QVERIFY(QDir().mkpath(dir.filePath("app")));

    Ostra::CopyDirectoryOperation op;
    op.setArguments({ dir.filePath("pkg/"), dir.filePath("app/") });
    QVERIFY2(op.performOperation(), qPrintable(op.errorString()));
    // The link was made with the full path of pkg/real.txt. Copied unchanged it would still lead
    // into pkg and break once the source is gone.
    QCOMPARE(QFileInfo(dir.filePath("app/inside")).symLinkTarget(), dir.filePath("app/real.txt"));
    QCOMPARE(QFileInfo(dir.filePath("app/outside")).symLinkTarget(), dir.filePath("elsewhere/x"));
    QVERIFY(QFileInfo(dir.filePath("app/dirlink")).isSymLink());
    // The link to a folder stays a link instead of becoming a second copy of the folder's
    // contents.
    QCOMPARE(QFileInfo(dir.filePath("app/dirlink")).symLinkTarget(), dir.filePath("app/subdir"));
    QVERIFY(op.undoOperation());
    QCOMPARE(treeOf(dir.filePath("app")), QStringList()); // the folder it made goes too
    // Undo has to remove the link app/outside itself; following it would delete this file.
    QCOMPARE(readFile(dir.filePath("elsewhere/x")), QByteArray("x"));
}

// A link whose place in the target is taken cannot be created: the copy
// fails, and the path there is not recorded, so undo leaves it alone.
void tst_CopyDirectory::linkOntoExistingPathFails_data()
{
    QTest::addColumn<QStringList>("extraArguments");
    QTest::newRow("plain") << QStringList();
    // forceOverwrite replaces regular files but does not clear the way for a link, so this row
    // expects the same failure as the plain one.
    QTest::newRow("forceOverwrite") << QStringList("forceOverwrite");
}

void tst_CopyDirectory::linkOntoExistingPathFails()
{
    QFETCH(QStringList, extraArguments);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("pkg/real.txt"), "r"));
    QVERIFY(QFile::link(dir.filePath("pkg/real.txt"), dir.filePath("pkg/link")));
    QVERIFY(writeFile(dir.filePath("app/link"), "users"));

    Ostra::CopyDirectoryOperation op;
    // For the plain row nothing is appended and the operation gets two arguments, for the other
    // row three.
    op.setArguments(QStringList { dir.filePath("pkg/"), dir.filePath("app/") } + extraArguments);
    QVERIFY(!op.performOperation());
    QCOMPARE(op.error(), int(NyUpdater::UpdateOperation::ErrorFailed));
    QVERIFY2(op.errorString().startsWith("Cannot create symbolic link \"" + dir.filePath("app/link") + "\""),
             qPrintable(op.errorString()));
    // Only the link is looked for in the record. Whether real.txt was copied before the failure
    // depends on the order in which the folder is read, so the test does not rely on it.
    QVERIFY(!op.value("files").toStringList().contains(dir.filePath("app/link")));
    QVERIFY(op.undoOperation());
    QCOMPARE(readFile(dir.filePath("app/link")), QByteArray("users"));
}

// Both operations work on the same tree. The first must leave app/a untouched, since the second
// needs the old file still in place to show that it gets replaced.
void tst_CopyDirectory::existingFileAndForceOverwrite()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("pkg/a"), "new"));
    QVERIFY(writeFile(dir.filePath("app/a"), "old"));

    Ostra::CopyDirectoryOperation op;
    op.setArguments({ dir.filePath("pkg/"), dir.filePath("app/") });
    QVERIFY(!op.performOperation());
    QCOMPARE(op.error(), int(NyUpdater::UpdateOperation::ErrorFailed));
    // Just the start is compared, which leaves the wording of the reason after the colon open.
    QVERIFY2(op.errorString().startsWith("Cannot copy file \"" + dir.filePath("pkg/a") + "\" to \""
                                         + dir.filePath("app/a") + "\": "), qPrintable(op.errorString()));
    QCOMPARE(readFile(dir.filePath("app/a")), QByteArray("old"));

    Ostra::CopyDirectoryOperation force;
    force.setArguments({ dir.filePath("pkg/"), dir.filePath("app/"), "forceOverwrite" });
    QVERIFY(force.performOperation());
    QCOMPARE(readFile(dir.filePath("app/a")), QByteArray("new"));
}

// An empty folder has no entry in "files", so undo can know of app/empty only through
// "createddirectories". The folder app was there before the copy and must not be listed.
void tst_CopyDirectory::createdDirectoriesGo()
{
    QTemporaryDir dir;
    QVERIFY(QDir().mkpath(dir.filePath("pkg/empty")));
    QVERIFY(writeFile(dir.filePath("pkg/full/f"), "f"));
    QVERIFY(QDir().mkpath(dir.filePath("app")));
    Ostra::CopyDirectoryOperation op;
    op.setArguments({ dir.filePath("pkg/"), dir.filePath("app/") });
    QVERIFY(op.performOperation());
    QCOMPARE(op.value("files").toStringList(), QStringList(dir.filePath("app/full/f")));
    QStringList created = op.value("createddirectories").toStringList();
    // The order in which folders are visited is not fixed, so the list is sorted before it is
    // compared.
    created.sort();
    QCOMPARE(created, QStringList({ dir.filePath("app/empty"), dir.filePath("app/full") }));
    QVERIFY(op.undoOperation());
    QCOMPARE(treeOf(dir.filePath("app")), QStringList());
}

// On Unix, deleting a file needs write permission on its folder, not on the file. Taking that
// permission from app/a makes the removal of app/a/1 fail.
void tst_CopyDirectory::undoStopsAtFirstFailure()
{
    // Permission bits do not hold root back: the removal would succeed and the expected failure
    // would never come.
    if (isRoot())
        QSKIP("Root removes files from read-only directories.");
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("pkg/a/1"), "1"));
    QVERIFY(QDir().mkpath(dir.filePath("app")));
    Ostra::CopyDirectoryOperation op;
    op.setArguments({ dir.filePath("pkg/"), dir.filePath("app/") });
    QVERIFY(op.performOperation());
    QFile::setPermissions(dir.filePath("app/a"), QFile::ReadOwner | QFile::ExeOwner);
    QVERIFY(!op.undoOperation());
    // A failed removal is reported with another code than a failed copy, which gives ErrorFailed.
    QCOMPARE(op.error(), int(NyUpdater::UpdateOperation::ErrorInvalidArguments));
    QCOMPARE(op.errorString(), "Cannot remove file \"" + dir.filePath("app/a/1") + "\".");
    // The file that could not be removed stays in the record, so the record still matches the
    // disk.
    QCOMPARE(op.value("files").toStringList(), QStringList(dir.filePath("app/a/1")));
    // Without write permission QTemporaryDir could not delete its tree at the end of the test.
    QFile::setPermissions(dir.filePath("app/a"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A recorded file that is already gone counts as undone. This is tried first with one of two files
// missing, then with both.
void tst_CopyDirectory::undoIsRepeatable()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("pkg/a"), "a"));
    QVERIFY(writeFile(dir.filePath("pkg/b"), "b"));
    QVERIFY(QDir().mkpath(dir.filePath("app")));
    Ostra::CopyDirectoryOperation op;
    op.setArguments({ dir.filePath("pkg/"), dir.filePath("app/") });
    QVERIFY(op.performOperation());
    // Taken before the undo, which empties the value.
    const QStringList files = op.value("files").toStringList();
    QVERIFY(QFile::remove(dir.filePath("app/a")));
    QVERIFY2(op.undoOperation(), qPrintable(op.errorString()));
    QCOMPARE(treeOf(dir.filePath("app")), QStringList());
    // Puts the full record back, as if undo ran again from an older stored state.
    op.setValue("files", files);
    QVERIFY(op.undoOperation());
}

// Undo deletes recorded paths only if they lie below the target. The operation is never performed,
// so "files" holds just what the test puts there.
void tst_CopyDirectory::undoOnlyBelowTarget()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("victim"), "precious"));
    QVERIFY(QDir().mkpath(dir.filePath("pkg")));
    QVERIFY(QDir().mkpath(dir.filePath("app")));
    Ostra::CopyDirectoryOperation op;
    op.setArguments({ dir.filePath("pkg/"), dir.filePath("app/") });
    // The second path begins with the target folder as text but leads out of it through "..", so a
    // plain comparison of prefixes would let it pass. Such entries are skipped and undo still
    // succeeds.
    op.setValue("files", QStringList { dir.filePath("victim"), dir.filePath("app/../victim") });
    QVERIFY(op.undoOperation());
    QCOMPARE(readFile(dir.filePath("victim")), QByteArray("precious"));
}

// SRC and DST stand for folders whose paths are known only once the test runs; invalidArguments()
// fills them in.
void tst_CopyDirectory::invalidArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    // The third argument is compared with regard to case: "forceoverwrite" is refused.
    QTest::newRow("wrong third") << QStringList { "SRC/", "DST/", "forceoverwrite" }
                                 << "Invalid argument in CopyDirectory: Third argument needs to be forceOverwrite, "
                                    "if specified.";
    // The message shows the path without the trailing slash that was passed in.
    QTest::newRow("missing source") << QStringList { "SRC/missing/", "DST/" }
                                    << "Invalid argument in CopyDirectory: Directory \"SRC/missing\" is invalid.";
    QTest::newRow("count") << QStringList { "SRC/" }
                           << "Invalid arguments in CopyDirectory: 1 arguments given, 2 or 3 arguments expected in "
                              "the form: <source> <target> [\"forceOverwrite\"].";
}

void tst_CopyDirectory::invalidArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QVERIFY(QDir().mkpath(dir.filePath("src")));
    // With a valid target in place, the missing source is the only thing wrong in that row.
    QVERIFY(QDir().mkpath(dir.filePath("dst")));
    for (QString &a : arguments) {
        a.replace("SRC", dir.filePath("src"));
        a.replace("DST", dir.filePath("dst"));
    }
    // The replacement is case-sensitive, so "<source>" in the message about the argument count
    // stays as it is.
    message.replace("SRC", dir.filePath("src"));
    Ostra::CopyDirectoryOperation op;
    op.setArguments(arguments);
    QVERIFY(!op.performOperation());
    QCOMPARE(op.error(), int(NyUpdater::UpdateOperation::ErrorInvalidArguments));
    QCOMPARE(op.errorString(), message);
}

void tst_CopyDirectory::simpleMoveFile()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("a"), "a"));
    Ostra::SimpleMoveFileOperation op;
    op.setArguments({ dir.filePath("a"), dir.filePath("b") });
    QSignalSpy output(&op, &Ostra::SimpleMoveFileOperation::outputTextChanged);
    QVERIFY(op.performOperation());
    QCOMPARE(output.takeFirst().at(0).toString(),
             "Moving file \"" + dir.filePath("a") + "\" to \"" + dir.filePath("b") + "\".");
    QCOMPARE(readFile(dir.filePath("b")), QByteArray("a"));
    QVERIFY(op.undoOperation());
    QCOMPARE(readFile(dir.filePath("a")), QByteArray("a"));
    QVERIFY(!QFileInfo::exists(dir.filePath("b")));
}

// The old content of b has to survive outside the object: the operation that moved the file is
// destroyed, and another one, built from its XML, undoes the move.
void tst_CopyDirectory::simpleMoveFileRestoresReplacedTarget()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("a"), "new"));
    QVERIFY(writeFile(dir.filePath("b"), "replaced"));
    QString xml;
    {
        Ostra::SimpleMoveFileOperation op;
        op.setArguments({ dir.filePath("a"), dir.filePath("b") });
        QVERIFY(op.performOperation());
        QCOMPARE(readFile(dir.filePath("b")), QByteArray("new"));
        // Stored after performOperation(), so that what perform recorded about the replaced file
        // is part of the XML.
        xml = op.toXml().toString(1);
    }
    // Gets no arguments of its own; both paths come from the XML as well.
    Ostra::SimpleMoveFileOperation restored;
    QVERIFY(restored.fromXml(xml));
    QVERIFY2(restored.undoOperation(), qPrintable(restored.errorString()));
    QCOMPARE(readFile(dir.filePath("a")), QByteArray("new"));
    QCOMPARE(readFile(dir.filePath("b")), QByteArray("replaced"));
    // With just a and b left, no backup of the replaced file remains in the folder.
    QCOMPARE(treeOf(dir.path()), QStringList({ "a", "b" }));
}

void tst_CopyDirectory::simpleMoveFileErrors()
{
    QTemporaryDir dir;
    Ostra::SimpleMoveFileOperation empty;
    empty.setArguments({ "", dir.filePath("b") });
    QVERIFY(!empty.performOperation());
    QCOMPARE(empty.errorString(), "None of the arguments can be empty: source \"\", target \"" + dir.filePath("b") + "\".");

    Ostra::SimpleMoveFileOperation missing;
    missing.setArguments({ dir.filePath("missing"), dir.filePath("b") });
    QVERIFY(!missing.performOperation());
    QVERIFY(missing.errorString().startsWith("Cannot move file \"" + dir.filePath("missing") + "\" to \""));

    // Undo that cannot move the file back is an error.
    Ostra::SimpleMoveFileOperation back;
    // Undo runs without a perform and takes its paths from the arguments, in reverse: from "gone"
    // back to "x". As "gone" does not exist, the message names it first.
    back.setArguments({ dir.filePath("x"), dir.filePath("gone") });
    QVERIFY(!back.undoOperation());
    QVERIFY(back.errorString().startsWith("Cannot move file \"" + dir.filePath("gone") + "\""));
}

// Creates a QCoreApplication, so no display is needed. The moc output is included below because
// the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(tst_CopyDirectory)
#include "tst_copydirectory.moc"
