// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include "operationtestutils.h"
#include "../formats/archivetestutils.h"

#include <core/packagemanagercore.h>
#include <formats/archivefactory.h>
#include <formats/abstractarchive.h>
#include <formats/binarycontent.h>
#include <formats/resources.h>
#include <operations/createlocalrepositoryoperation.h>

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

using namespace OperationTest;

// The metadata under ":/metadata/" comes from tests/operations/data/metadata.
// Its folders "config" and "installer-config" are left out of the repository;
// the package "configtool" only shares the start of their name and stays.
class tst_CreateLocalRepository : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void performAndUndo();
    void existingRepositoryIsReplaced();
    void linkInOldRepositoryChangesNothingOutside();
    void replacedRepositoryComesBackOnRollback();
    void undoKeepsUserFiles();
    void undoFailsOnMissingFile();
    void notOfflineInstaller();
    void unreadableInstaller();

private:
    // Returns the path of a small installer made in m_dir, or an empty string if a step failed.
    QString makeInstaller();

    // Holds all files of the running test; init() replaces it.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// QtTest calls this before each test function. Assigning the new folder destroys the previous one
// along with its files, so no test sees what another left behind.
void tst_CreateLocalRepository::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
}

// Writes filler bytes followed by the binary content with one bundle. QVERIFY cannot be used here,
// because it returns without a value; the caller has to check for an empty string.
QString tst_CreateLocalRepository::makeInstaller()
{
    const QString archive = m_dir->filePath("1.0.1data.7z");
    // An empty result means that the archive was written.
    if (!ArchiveTest::writeArchive(archive, { ArchiveTest::Entry::file("payload.txt", "payload") }).isEmpty())
        return QString();
    const QString installer = m_dir->filePath("installer");
    QFile file(installer);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    // Takes the place of the program in front of the content, so the content does not begin at
    // offset 0 and has to be found within the file.
    file.write(QByteArray(4096, '\x7f'));
    Ostra::ResourceBundle bundle;
    // The bundle's name and the archive's file name come back in the repository as A/1.0.1data.7z.
    bundle.setName("A");
    bundle.appendResource(QSharedPointer<Ostra::Resource>::create(archive));
    Ostra::ResourceCollectionManager collections;
    collections.insertCollection(bundle);
    Ostra::BinaryContent::writeContent(&file, {}, collections, Ostra::BinaryContent::InstallerMarker,
                                       Ostra::BinaryContent::InstallerCookie);
    // The file is closed and its buffer written out when it goes out of scope here, before a
    // caller opens the path.
    return installer;
}

void tst_CreateLocalRepository::performAndUndo()
{
    const QString installer = makeInstaller();
    QVERIFY(!installer.isEmpty());
    // Neither "target" nor "repository" exists yet, so the operation has to make both.
    const QString repo = m_dir->filePath("target/repository");

    Ostra::CreateLocalRepositoryOperation op;
    op.setArguments({ installer, repo });
    QList<double> progress;
    // Connected before performOperation() to catch the first value, too.
    connect(&op, &Ostra::CreateLocalRepositoryOperation::progressChanged, this, [&](double p) { progress << p; });
    QVERIFY2(op.performOperation(), qPrintable(op.errorString()));

    QCOMPARE(op.value("local-repo").toString(), repo + "/");
    // Holds the topmost folder that was made, not the repository itself. That is how undo can take
    // "target" away as well.
    QCOMPARE(op.value("createddir").toString(), m_dir->filePath("target"));
    // A has a data archive from the installer and a meta archive; B and configtool have no data in
    // it and get just the meta archive.
    QCOMPARE(treeOf(repo), QStringList({ "A/", "A/1.0.1data.7z", "A/1.0.1meta.7z", "A/licenses/",
                                         "A/licenses/license.txt", "B/", "B/2.0meta.7z", "Updates.xml",
                                         "configtool/", "configtool/3.0meta.7z" }));
    // Qt writes permissions as hex digits that read like octal ones: 0x0644 is read and write for
    // the user, read for group and others. The mask 0x0777 drops the separate owner bits, such as
    // 0x4000, which permissions() reports too.
    QCOMPARE(QFileInfo(repo + "/Updates.xml").permissions() & 0x0777, QFileDevice::Permissions(0x0644) & 0x0777);
    QCOMPARE(readFile(repo + "/A/1.0.1data.7z"), readFile(m_dir->filePath("1.0.1data.7z")));

    // The meta archive holds the package's metadata directory.
    std::unique_ptr<Ostra::AbstractArchive> meta(Ostra::ArchiveFactory::instance().create(repo + "/A/1.0.1meta.7z"));
    QVERIFY(meta && meta->open(QIODevice::ReadOnly));
    QStringList names;
    for (const Ostra::ArchiveItemInfo &info : meta->list())
        names << info.path;
    // Paths in the archive keep the package's folder in front.
    QVERIFY2(names.contains("A/package.xml") && names.contains("A/script.qs"), qPrintable(names.join(", ")));
    // Closes the archive before undo deletes it; some platforms do not remove an open file.
    meta.reset();

    const QStringList record = op.value("files").toStringList();
    QVERIFY(record.contains(repo + "/A/1.0.1data.7z"));
    QVERIFY(record.contains(repo + "/Updates.xml"));
    QVERIFY(record.contains(repo + "/configtool/3.0meta.7z"));
    // The loose metadata is packed into the meta archives, so files such as package.xml must not
    // be left in the record.
    for (const QString &f : record)
        QVERIFY2(!f.contains("installer-config") && !f.endsWith(".qrc") && !f.endsWith("package.xml"), qPrintable(f));

    QCOMPARE(progress.first(), 0.0);
    // contains() compares doubles exactly, so these steps have to arrive as precisely these
    // values.
    QVERIFY(progress.contains(0.25) && progress.contains(0.5) && progress.contains(0.95));
    QCOMPARE(progress.last(), 1.0);
    // Progress must not go back. As a float 0.65 is about 0.649999976, some 2.4e-8 less than the
    // double, and the tolerance of 1e-6 lets this pass.
    for (qsizetype i = 1; i < progress.size(); ++i)
        QVERIFY(progress.at(i) >= progress.at(i - 1) - 1e-6); // the package steps start at 0.65 in float

    QVERIFY2(op.undoOperation(), qPrintable(op.errorString()));
    QVERIFY(!QFileInfo::exists(m_dir->filePath("target")));
    QCOMPARE(op.value("files").toStringList(), QStringList());
}

// What the old repository held does not mix with the new content.
void tst_CreateLocalRepository::existingRepositoryIsReplaced()
{
    const QString installer = makeInstaller();
    const QString repo = m_dir->filePath("repo");
    QVERIFY(writeFile(repo + "/stale/old.txt", "old"));
    Ostra::CreateLocalRepositoryOperation op;
    op.setArguments({ installer, repo });
    QVERIFY2(op.performOperation(), qPrintable(op.errorString()));
    QVERIFY(!QFileInfo::exists(repo + "/stale"));
    QVERIFY(QFileInfo::exists(repo + "/B/2.0meta.7z"));
}

// Follows the replaced repository through three endings: an undo, a failed perform and a perform
// that is kept. Until the operation object is destroyed, the old content has to remain
// recoverable.
void tst_CreateLocalRepository::replacedRepositoryComesBackOnRollback()
{
    const QString installer = makeInstaller();
    const QString repo = m_dir->filePath("repo");
    QVERIFY(writeFile(repo + "/stale/old.txt", "old"));
    // Moving the old repository away and bringing it back must also work with a file that is not
    // writable.
    QVERIFY(QFile::setPermissions(repo + "/stale/old.txt", QFile::ReadOwner));
    // Taken after makeInstaller(), so the installer and its archive are part of the comparison.
    const QStringList before = treeOf(m_dir->path());
    {
        Ostra::CreateLocalRepositoryOperation op;
        op.setArguments({ installer, repo });
        QVERIFY2(op.performOperation(), qPrintable(op.errorString()));
        QVERIFY(!QFileInfo::exists(repo + "/stale"));
        QVERIFY2(op.undoOperation(), qPrintable(op.errorString()));
    }
    // Compared once the object is gone, so a backup that was left behind anywhere in the folder
    // would show.
    QCOMPARE(treeOf(m_dir->path()), before);
    QCOMPARE(readFile(repo + "/stale/old.txt"), QByteArray("old"));

    // A perform that fails puts the old repository back at once.
    QVERIFY(writeFile(m_dir->filePath("broken"), "no installer"));
    {
        Ostra::CreateLocalRepositoryOperation op;
        op.setArguments({ m_dir->filePath("broken"), repo });
        QVERIFY(!op.performOperation());
        QCOMPARE(op.error(), int(NyUpdater::UpdateOperation::ErrorFailed));
        // "broken" is appended at the end, hence both lists are sorted before they are compared.
        QStringList expected = before + QStringList("broken");
        expected.sort();
        // Read while the object still exists: the old repository is back through the failed
        // perform itself, not through the destructor or an undo.
        QStringList now = treeOf(m_dir->path());
        now.sort();
        QCOMPARE(now, expected);
        // There is nothing left to undo, and the restored repository must survive the call.
        QVERIFY(op.undoOperation());
    }
    QCOMPARE(readFile(repo + "/stale/old.txt"), QByteArray("old"));

    // Once the run is over, the replaced repository is gone.
    {
        Ostra::CreateLocalRepositoryOperation op;
        op.setArguments({ installer, repo });
        QVERIFY2(op.performOperation(), qPrintable(op.errorString()));
    }
    // Without an undo, destroying the object drops the backup. The filter looks at the whole
    // temporary folder, not just at the repository.
    QCOMPARE(treeOf(m_dir->path()).filter("stale"), QStringList());
}

void tst_CreateLocalRepository::linkInOldRepositoryChangesNothingOutside()
{
    // The old repository holds a link to a file elsewhere: replacing the
    // repository removes the link and leaves that file and its mode alone.
    const QString installer = makeInstaller();
    const QString repo = m_dir->filePath("repo");
    const QString outside = m_dir->filePath("outside.txt");
    QVERIFY(writeFile(outside, "outside"));
    // Changing permissions through a link changes the file it leads to. If the old files were made
    // writable before their removal without regard to links, this read-only file would turn
    // writable.
    QVERIFY(QFile::setPermissions(outside, QFile::ReadOwner));
    QVERIFY(writeFile(repo + "/stale/old.txt", "old"));
    QVERIFY(QFile::link(outside, repo + "/stale/link"));
    const QFileDevice::Permissions before = QFile::permissions(outside);
    Ostra::CreateLocalRepositoryOperation op;
    op.setArguments({ installer, repo });
    QVERIFY2(op.performOperation(), qPrintable(op.errorString()));
    // isSymLink() looks at the link itself, so it would find one whatever became of its target.
    QVERIFY(!QFileInfo(repo + "/stale/link").isSymLink());
    QCOMPARE(QFile::permissions(outside), before);
    QVERIFY(!(QFile::permissions(outside) & QFile::WriteOwner));
    QCOMPARE(readFile(outside), QByteArray("outside"));
}

// A file added after perform is not in the record. Undo removes its own files, then fails because
// the folders cannot be emptied, and reports this for the repository folder although the file lies
// in A.
void tst_CreateLocalRepository::undoKeepsUserFiles()
{
    const QString installer = makeInstaller();
    const QString repo = m_dir->filePath("repo");
    Ostra::CreateLocalRepositoryOperation op;
    op.setArguments({ installer, repo });
    QVERIFY(op.performOperation());
    QVERIFY(writeFile(repo + "/A/user.txt", "mine"));
    QVERIFY(!op.undoOperation());
    QCOMPARE(op.errorString(), "Cannot remove directory \"" + repo + "\": Directory not empty");
    // The rest is gone by then; only the folder with the user's file remains.
    QCOMPARE(treeOf(repo), QStringList({ "A/", "A/user.txt" }));
}

// Unlike the undo of CopyDirectory, this one treats a recorded file that is already gone as an
// error.
void tst_CreateLocalRepository::undoFailsOnMissingFile()
{
    const QString installer = makeInstaller();
    const QString repo = m_dir->filePath("repo");
    Ostra::CreateLocalRepositoryOperation op;
    op.setArguments({ installer, repo });
    QVERIFY(op.performOperation());
    const QString first = op.value("files").toStringList().first();
    QVERIFY(QFile::remove(first));
    QVERIFY(!op.undoOperation());
    QCOMPARE(op.error(), int(NyUpdater::UpdateOperation::ErrorInvalidArguments));
    QCOMPARE(op.errorString(), "Cannot remove file \"" + first + "\".");
    // The record is emptied although undo failed, so a second undo would find no files to remove.
    QCOMPARE(op.value("files").toStringList(), QStringList());
}

// The same installer is accepted in the other tests, which pass no core. With a core the operation
// asks it for the kind of installer, and a newly made one does not count as offline.
void tst_CreateLocalRepository::notOfflineInstaller()
{
    const QString installer = makeInstaller();
    Ostra::PackageManagerCore core;
    // Declared after the core, so it is destroyed first and its pointer stays valid for its whole
    // life.
    Ostra::CreateLocalRepositoryOperation op(&core);
    op.setArguments({ installer, m_dir->filePath("repo") });
    QVERIFY(!op.performOperation());
    QCOMPARE(op.errorString(), "Installer at \"" + installer + "\" needs to be an offline one.");
    QCOMPARE(op.value("files").toStringList(), QStringList());
    // The refusal comes before any folder is made.
    QVERIFY(!QFileInfo::exists(m_dir->filePath("repo")));
}

void tst_CreateLocalRepository::unreadableInstaller()
{
    Ostra::CreateLocalRepositoryOperation op;
    op.setArguments({ m_dir->filePath("missing"), m_dir->filePath("repo") });
    QVERIFY(!op.performOperation());
    QVERIFY2(op.errorString().startsWith("Cannot open file \"" + m_dir->filePath("missing") + "\" for reading: "),
             qPrintable(op.errorString()));
    // What was copied before the failure is gone at once; undo has nothing left.
    QVERIFY(!QFileInfo::exists(m_dir->filePath("repo")));
    QCOMPARE(op.value("files").toStringList(), QStringList());
    // With an empty record undo succeeds and changes nothing.
    QVERIFY(op.undoOperation());
    QVERIFY(!QFileInfo::exists(m_dir->filePath("repo")));
}

QTEST_GUILESS_MAIN(tst_CreateLocalRepository)
#include "tst_createlocalrepository.moc"
