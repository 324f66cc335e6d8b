// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include "operationtestutils.h"

#include <core/packagemanagercore.h>
#include <operations/licenseoperation.h>
#include <operations/minimumprogressoperation.h>

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

using namespace OperationTest;

// Drives LicenseOperation directly on temporary folders and checks the error texts as well as the
// files left on disk. An operation takes its licences as a map from file name to text under the
// value "licenses" and finds the installation through the core's TargetDir, so a test that expects
// files sets both before performOperation(). Undo is tried on the same object, on a fresh object
// given the folder by hand, and in a separate process that reads the stored XML.
class tst_LicenseOperation : public QObject
{
    Q_OBJECT

private slots:
    void minimumProgress();
    void writesAndRemovesLicences();
    void folderStaysWithOtherLicences();
    void undoInMovedTarget();
    void failures();
    void unwritableLicence();
    void linksAreNotWrittenThrough();
};

void tst_LicenseOperation::minimumProgress()
{
    Ostra::MinimumProgressOperation op;
    QCOMPARE(op.name(), QString("MinimumProgress"));
    QCOMPARE(op.metaObject()->className(), "Ostra::MinimumProgressOperation");
    QVERIFY(qobject_cast<NyUpdater::UpdateOperation *>(&op));
    QVERIFY(op.metaObject()->indexOfSignal("progressChanged(double)") >= 0);
    QSignalSpy progress(&op, &Ostra::MinimumProgressOperation::progressChanged);
    op.backup();
    QVERIFY(op.performOperation());
    QVERIFY(op.undoOperation());
    // The spy has listened since before backup(), so the count of two covers all three calls
    // together.
    QCOMPARE(progress.count(), 2);
    QCOMPARE(progress.at(0).at(0).toDouble(), 1.0);
    QCOMPARE(progress.at(1).at(0).toDouble(), 1.0);
}

void tst_LicenseOperation::writesAndRemovesLicences()
{
    QTemporaryDir dir;
    Ostra::PackageManagerCore core;
    core.setValue("TargetDir", dir.path());
    Ostra::LicenseOperation op(&core);
    op.setValue("licenses", QVariantMap { { "GPL.txt", "GNU text \u00e4" }, { "MIT.txt", "MIT text" } });
    QVERIFY2(op.performOperation(), qPrintable(op.errorString()));

    const QString folder = dir.filePath("Licenses");
    // No arguments were set before: perform itself stores the folder as its single argument.
    // linksAreNotWrittenThrough() sets the same argument by hand to undo without a perform.
    QCOMPARE(op.arguments(), QStringList { folder });
    QCOMPARE(readFile(folder + "/GPL.txt"), QString("GNU text \u00e4").toUtf8());
    QCOMPARE(readFile(folder + "/MIT.txt"), QByteArray("MIT text"));
    // Qt keeps permissions as hex digits for owner, user, group and other. The mask 0x0fff drops
    // the owner digit, so 0x0755 reads as rwx for the user and r-x for group and others.
    QCOMPARE(QFileInfo(folder).permissions() & 0x0fff, QFile::Permissions(0x0755 & 0x0fff) & 0x0fff);

    QVERIFY(op.undoOperation());
    QVERIFY(!QFileInfo::exists(folder));
}

void tst_LicenseOperation::folderStaysWithOtherLicences()
{
    QTemporaryDir dir;
    Ostra::PackageManagerCore core;
    core.setValue("TargetDir", dir.path());
    Ostra::LicenseOperation a(&core);
    a.setValue("licenses", QVariantMap { { "A.txt", "a" } });
    Ostra::LicenseOperation b(&core);
    b.setValue("licenses", QVariantMap { { "B.txt", "b" } });
    QVERIFY(a.performOperation());
    QVERIFY(b.performOperation());
    // The operation that ran first, and so found no folder yet, is undone first. It may take away
    // its own file only, because B.txt still needs the folder.
    QVERIFY(a.undoOperation());
    QVERIFY(!QFileInfo::exists(dir.filePath("Licenses/A.txt")));
    QVERIFY(QFileInfo::exists(dir.filePath("Licenses/B.txt")));
}

void tst_LicenseOperation::undoInMovedTarget()
{
    QTemporaryDir dir;
    const QString oldTarget = dir.filePath("old");
    QVERIFY(QDir().mkpath(oldTarget));
    Ostra::PackageManagerCore core;
    core.setValue("TargetDir", oldTarget);
    Ostra::LicenseOperation op(&core);
    op.setValue("licenses", QVariantMap { { "L.txt", "text" } });
    QVERIFY(op.performOperation());
    const QString xml = op.toXml().toString();
    // The start of the path, <dir>/old, has to be stored as a placeholder. With the absolute path
    // in the XML, the undo after the rename would look in a folder that is gone.
    QVERIFY2(xml.contains("@RELOCATABLE_PATH@/Licenses"), qPrintable(xml));

    // Move the installation, then undo from the stored form in a later
    // process that runs inside the new place, as the maintenance tool does.
    const QString newTarget = dir.filePath("moved");
    QVERIFY(QDir().rename(oldTarget, newTarget));
    const QString helper = newTarget + "/maintenancetool";
    QVERIFY(QFile::copy(OKT_OPERATION_HELPER, helper));
    QFile::setPermissions(helper, QFile::permissions(helper) | QFile::ExeOwner);
    QVERIFY(writeFile(dir.filePath("op.xml"), xml.toUtf8()));
    QProcess process;
    process.start(helper, { "License", dir.filePath("op.xml") });
    // The exit code means something only once the process has finished, so a helper that does not
    // start or runs longer than 60 seconds fails here first.
    QVERIFY(process.waitForFinished(60000));
    QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
    QVERIFY(!QFileInfo::exists(newTarget + "/Licenses"));
}

void tst_LicenseOperation::failures()
{
    Ostra::PackageManagerCore core;
    Ostra::LicenseOperation empty(&core);
    QVERIFY(!empty.performOperation());
    QCOMPARE(empty.error(), 128);
    QCOMPARE(empty.errorString(), QString("No license files found to copy."));
    // ignoreMessage() has to stand before the call that logs, and the test also fails if the
    // warning never comes. Undo with nothing to delete succeeds, while perform with nothing to
    // copy fails.
    QTest::ignoreMessage(QtWarningMsg, "No license files found to delete.");
    QVERIFY(empty.undoOperation());

    // Licences are set here, so the check that failed above passes and the missing core is what
    // gets reported.
    Ostra::LicenseOperation noCore;
    noCore.setValue("licenses", QVariantMap { { "A.txt", "a" } });
    QVERIFY(!noCore.performOperation());
    QCOMPARE(noCore.errorString(), QString("Needed installer object in License operation is empty."));

    // A name from the metadata that would leave the licence folder.
    QTemporaryDir dir;
    core.setValue("TargetDir", dir.filePath("target"));
    Ostra::LicenseOperation escaping(&core);
    escaping.setValue("licenses", QVariantMap { { "../escaped.txt", "x" } });
    QVERIFY(!escaping.performOperation());
    // The message quotes the path as joined, with ".." still in it. Resolved, it would be
    // target/escaped.txt, which the next check looks for.
    QCOMPARE(escaping.errorString(),
             "Can not write license file \"" + dir.filePath("target/Licenses/../escaped.txt") + "\".");
    QVERIFY(!QFileInfo::exists(dir.filePath("target/escaped.txt")));
}

void tst_LicenseOperation::unwritableLicence()
{
    QTemporaryDir dir;
    Ostra::PackageManagerCore core;
    core.setValue("TargetDir", dir.path());
    // A folder where the file should be: cannot be opened as a file, for
    // root as well.
    QVERIFY(QDir().mkpath(dir.filePath("Licenses/Busy.txt")));
    Ostra::LicenseOperation op(&core);
    // QVariantMap is sorted by key, so A.txt comes before Busy.txt and is already on disk when the
    // second name fails.
    op.setValue("licenses", QVariantMap { { "A.txt", "a" }, { "Busy.txt", "b" } });
    QVERIFY(!op.performOperation());
    QCOMPARE(op.error(), 128);
    QCOMPARE(op.errorString(), "Can not write license file \"" + dir.filePath("Licenses/Busy.txt") + "\".");
    // A failed perform leaves what was there: the licence written before goes.
    QVERIFY(!QFileInfo::exists(dir.filePath("Licenses/A.txt")));
    QVERIFY(QFileInfo(dir.filePath("Licenses/Busy.txt")).isDir());
}

// Symbolic links where the folder or a licence file should be: the folder
// is refused (perform and undo stay out of what it points to), a file link
// is replaced by the licence text.
void tst_LicenseOperation::linksAreNotWrittenThrough()
{
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    Ostra::PackageManagerCore core;
    core.setValue("TargetDir", dir.path());
    // The file behind the link has the same name as the licence, so a write or a delete that went
    // through the linked folder would show in its content.
    QVERIFY(writeFile(elsewhere.filePath("A.txt"), "system file"));
    QVERIFY(QFile::link(elsewhere.path(), dir.filePath("Licenses")));
    const QVariantMap licenses { { "A.txt", "a" } };

    Ostra::LicenseOperation linkedFolder(&core);
    linkedFolder.setValue("licenses", licenses);
    QVERIFY(!linkedFolder.performOperation());
    QCOMPARE(linkedFolder.error(), 128);
    QCOMPARE(linkedFolder.errorString(), "Can not write license file \"" + dir.filePath("Licenses")
                                              + "\". The folder is a symbolic link.");
    // This operation never performed. Licences and folder are set by hand, so undo has all it
    // needs to delete A.txt and must still leave the linked folder alone, while reporting success.
    Ostra::LicenseOperation undoLinked(&core);
    undoLinked.setValue("licenses", licenses);
    undoLinked.setArguments({ dir.filePath("Licenses") });
    QVERIFY(undoLinked.undoOperation());
    QCOMPARE(readFile(elsewhere.filePath("A.txt")), QByteArray("system file"));

    // QFile::remove() takes away the link, not the folder it names. A real folder follows, so that
    // the second half tests a link at the file alone.
    QVERIFY(QFile::remove(dir.filePath("Licenses")));
    QVERIFY(QDir().mkpath(dir.filePath("Licenses")));
    QVERIFY(QFile::link(elsewhere.filePath("A.txt"), dir.filePath("Licenses/A.txt")));
    Ostra::LicenseOperation linkedFile(&core);
    linkedFile.setValue("licenses", licenses);
    QVERIFY2(linkedFile.performOperation(), qPrintable(linkedFile.errorString()));
    // Reading "a" through the path would also work if the text had been written through the link,
    // so the link itself must be shown to be gone.
    QVERIFY(!QFileInfo(dir.filePath("Licenses/A.txt")).isSymLink());
    QCOMPARE(readFile(dir.filePath("Licenses/A.txt")), QByteArray("a"));
    QCOMPARE(readFile(elsewhere.filePath("A.txt")), QByteArray("system file"));
}

QTEST_GUILESS_MAIN(tst_LicenseOperation)
#include "tst_licenseoperation.moc"
