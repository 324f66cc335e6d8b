// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include "operationtestutils.h"

#include <operations/createlinkoperation.h>

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

using namespace OperationTest;

// Creates symbolic links in a temporary folder, undoes them and checks that undo takes away only
// what the operation made itself. The arguments are the path of the link first and the path it
// leads to second. Perform makes missing parent folders and records them for undo, and it refuses
// a path that is taken, unless the same link is there already. Undo also has to give the right
// result from the stored XML form and when the link has gone or been replaced in between.
class tst_CreateLinkOperation : public QObject
{
    Q_OBJECT

private slots:
    void createsFoldersAndLink();
    void danglingTarget();
    void existingPathIsLeftAlone_data();
    void existingPathIsLeftAlone();
    void undoOfGoneOrForeignLink();
    void wrongArgumentCount();
    void permissionFailures();
};

void tst_CreateLinkOperation::createsFoldersAndLink()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("opt/app/bin/app"), "binary"));
    const QString link = dir.filePath("usr/local/bin/app");
    Ostra::CreateLinkOperation op;
    op.setArguments({ link, dir.filePath("opt/app/bin/app") });
    QVERIFY2(op.performOperation(), qPrintable(op.errorString()));
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(QFileInfo(link).symLinkTarget(), dir.filePath("opt/app/bin/app"));
    // Reading through the link reaches the content of the target.
    QCOMPARE(readFile(link), QByteArray("binary"));
    // The deepest folder comes first. A folder can be removed only when it is empty, so undo can
    // go through the list from front to back: usr/local/bin, usr/local, usr.
    QCOMPARE(op.value("createddirectories").toStringList(),
             QStringList({ dir.filePath("usr/local/bin"), dir.filePath("usr/local"), dir.filePath("usr") }));

    QVERIFY(op.undoOperation());
    QVERIFY(!QFileInfo(link).isSymLink());
    QVERIFY(!QFileInfo::exists(dir.filePath("usr"))); // the folders it made go too
    QVERIFY(QFileInfo::exists(dir.filePath("opt/app/bin/app")));
    QCOMPARE(op.name(), QString("CreateLink"));
    // The caller owns what clone() returns, so it is put into a unique_ptr.
    std::unique_ptr<Ostra::CreateLinkOperation> copy(op.clone());
    QCOMPARE(copy->name(), QString("CreateLink"));
}

// The target need not exist, neither to make the link nor to remove it. The checks use
// isSymLink(), which looks at the link itself; exists() follows it and would be false even while
// the link is there.
void tst_CreateLinkOperation::danglingTarget()
{
    QTemporaryDir dir;
    const QString link = dir.filePath("link");
    Ostra::CreateLinkOperation op;
    op.setArguments({ link, "relative/missing-target" });
    QVERIFY(op.performOperation());
    QVERIFY(QFileInfo(link).isSymLink());
    QVERIFY(op.undoOperation());
    QVERIFY(!QFileInfo(link).isSymLink());
}

void tst_CreateLinkOperation::existingPathIsLeftAlone_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("file") << "file";
    QTest::newRow("folder") << "folder";
    QTest::newRow("same link") << "same link";
    QTest::newRow("dangling link") << "dangling link";
}

// Puts something at the link path first and checks that neither perform nor undo changes it. Three
// kinds are refused; the link with the right target is accepted without being made again.
void tst_CreateLinkOperation::existingPathIsLeftAlone()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString link = dir.filePath("app");
    const QString target = dir.filePath("target");
    QVERIFY(writeFile(target, "t"));
    if (kind == "file")
        QVERIFY(writeFile(link, "the user's file"));
    else if (kind == "folder")
        QVERIFY(QDir().mkpath(link));
    else if (kind == "same link")
        QVERIFY(QFile::link(target, link));
    else
        QVERIFY(QFile::link(dir.filePath("nowhere"), link));
    // Taken after the setup, so it includes what was put at the link path.
    const QStringList before = treeOf(dir.path());

    Ostra::CreateLinkOperation op;
    op.setArguments({ link, target });
    if (kind == "same link") {
        // The link that this operation would make is taken as it is.
        QVERIFY2(op.performOperation(), qPrintable(op.errorString()));
    } else {
        QVERIFY(!op.performOperation());
        QCOMPARE(op.error(), 128);
        QCOMPARE(op.errorString(), "Cannot create link from \"" + link + "\" to \"" + target
                                       + "\": the link path exists already.");
    }

    // Also when undone later, from the stored form: nothing of it is removed.
    Ostra::CreateLinkOperation restored;
    QVERIFY(restored.fromXml(op.toXml().toString()));
    // In the "same link" row the link on disk fits the arguments exactly, so they cannot tell
    // whose it is. Undo must also know that perform did not make it, and this has to survive the
    // XML.
    QVERIFY(restored.undoOperation());
    QVERIFY(op.undoOperation());
    QCOMPARE(treeOf(dir.path()), before);
    // A dangling link fails exists(), therefore isSymLink() is asked first.
    QVERIFY(QFileInfo(link).isSymLink() || QFileInfo::exists(link));
}

// Undo succeeds in both cases, since the link it would remove is no longer there.
void tst_CreateLinkOperation::undoOfGoneOrForeignLink()
{
    QTemporaryDir dir;
    const QString link = dir.filePath("app");
    Ostra::CreateLinkOperation op;
    op.setArguments({ link, dir.filePath("target") });
    QVERIFY(op.performOperation());
    // Removes the link itself, not what it leads to.
    QVERIFY(QFile::remove(link));
    QVERIFY(op.undoOperation()); // already gone

    // Replaced by something else meanwhile: it stays.
    QVERIFY(writeFile(link, "someone else's"));
    // Second undo on the same object: the path now holds a regular file, so it is not the
    // operation's link.
    QVERIFY(op.undoOperation());
    QCOMPARE(readFile(link), QByteArray("someone else's"));
}

void tst_CreateLinkOperation::wrongArgumentCount()
{
    Ostra::CreateLinkOperation op;
    op.setArguments({ "/only/link" });
    QVERIFY(!op.performOperation());
    QCOMPARE(op.error(), 1);
    QCOMPARE(op.errorString(), QString("Invalid arguments in CreateLink: 1 arguments given, exactly 2 "
                                       "arguments expected."));
    // After a refused perform there is nothing to take back, and undo must cope with the missing
    // second argument.
    QVERIFY(op.undoOperation());
}

void tst_CreateLinkOperation::permissionFailures()
{
    QTemporaryDir dir;
    // A link below a regular file: the folder cannot be made, as root too.
    QVERIFY(writeFile(dir.filePath("plain"), "x"));
    Ostra::CreateLinkOperation blocked;
    blocked.setArguments({ dir.filePath("plain/sub/link"), "/bin/sh" });
    // Has to come before the call that prints the warning. The test also fails if the expected
    // warning does not appear.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Cannot create the needed directories"));
    QVERIFY(!blocked.performOperation());
    QCOMPARE(blocked.error(), 128);
    QCOMPARE(blocked.errorString(), "Cannot create link from \"" + dir.filePath("plain/sub/link")
                                        + "\" to \"/bin/sh\".");

    // Permission bits do not hold root back, so neither of the two failures below would occur.
    if (isRoot())
        QSKIP("Root writes into read-only folders; the unprivileged run covers the rest.");
    const QString folder = dir.filePath("readonly");
    QVERIFY(QDir().mkpath(folder));
    // This link must be made while the folder is still writable; its undo is what fails later.
    Ostra::CreateLinkOperation made;
    made.setArguments({ folder + "/link", "/bin/sh" });
    QVERIFY(made.performOperation());
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));

    Ostra::CreateLinkOperation denied;
    denied.setArguments({ folder + "/other", "/bin/sh" });
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Cannot create a symlink from"));
    // Both results are kept and checked only after the permissions are restored. A failing QVERIFY
    // leaves the function at once, and the folder would stay read-only, so QTemporaryDir could not
    // clean up.
    const bool performed = denied.performOperation();
    const bool undone = made.undoOperation();
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(!performed);
    QCOMPARE(denied.errorString(), "Cannot create link from \"" + folder + "/other\" to \"/bin/sh\".");
    // Removing a link needs write permission on its folder, just as making one does.
    QVERIFY(!undone);
    QCOMPARE(made.error(), 128);
    QCOMPARE(made.errorString(), "Cannot remove link from \"" + folder + "/link\" to \"/bin/sh\".");
}

QTEST_GUILESS_MAIN(tst_CreateLinkOperation)
#include "tst_createlinkoperation.moc"
