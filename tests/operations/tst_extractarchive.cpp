// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include "operationtestutils.h"
#include "../formats/archivetestutils.h"

#include <core/packagemanagercore.h>
#include <core/packagemanagercore_p.h>
#include <operations/concurrentoperationrunner.h>
#include <operations/extractarchiveoperation.h>
#include <formats/installerfileengine.h>
#include <formats/libarchivearchive.h>

#include <QtCore/QDataStream>
#include <QtCore/QMutex>
#include <QtCore/QTemporaryDir>
#include <QtCore/QWaitCondition>
#include <QtCore/private/qfsfileengine_p.h>
#include <QtTest/QtTest>

#include <functional>

using namespace OperationTest;
using ArchiveTest::Entry;

namespace {

// The extraction's reads of one file (blocks of the archive's read size, in
// another thread than the test's) stop at an offset: the first to get there
// has the test's thread run whenReached, and all wait until the gate opens
// (or half a minute passes). Other reads, such as those of the entry count
// beside the extraction, pass.
class ReadGate : public QAbstractFileEngineHandler
{
public:
    // Constructing the object registers it with Qt as a file engine handler, and destroying it
    // removes it again, so the gate works for as long as the object lives. It must be built in the
    // test's thread, because m_thread records the thread that runs the constructor.
    ReadGate(const QString &path, qint64 offset, QObject *context, std::function<void()> whenReached)
        : m_path(path), m_offset(offset), m_context(context), m_whenReached(std::move(whenReached))
    {
    }

    // May be called more than once, and before any read has arrived: m_open stays set, so a read
    // that comes later passes straight through.
    void open()
    {
        // Setting the flag under the lock closes the gap between a reader's check of m_open and
        // its going to sleep; without it the wake-up could fall in between and be lost.
        QMutexLocker locker(&m_mutex);
        m_open = true;
        m_opened.wakeAll();
    }

    // Returning null for other names leaves them to Qt's usual engines. The name is compared as a
    // plain string, so the file has to be opened under the same spelling that was given to the
    // constructor. The cast is needed because create() is const while waiting changes the gate's
    // state.
    QAbstractFileEngine *create(const QString &fileName) const override
    {
        return fileName == m_path ? new Engine(fileName, const_cast<ReadGate *>(this)) : nullptr;
    }

private:
    // Behaves as the ordinary file engine in everything but read(). It holds a bare pointer to the
    // gate, so the gate has to outlive every file opened through it.
    class Engine : public QFSFileEngine
    {
    public:
        Engine(const QString &fileName, ReadGate *gate) : QFSFileEngine(fileName), m_gate(gate) { }

        qint64 read(char *data, qint64 maxlen) override
        {
            // pos() is where the block starts, so a block that begins before the offset and runs
            // past it still passes. With an offset of 1000, a read starting at 999 goes through
            // and one starting at 1000 waits.
            if (maxlen == Ostra::LibArchiveArchive::ReadBlockSize && QThread::currentThread() != m_gate->m_thread
                && pos() >= m_gate->m_offset) {
                // The wait comes before the data is fetched, so nothing from this block reaches
                // the extraction until the gate opens.
                m_gate->wait();
            }
            return QFSFileEngine::read(data, maxlen);
        }

    private:
        ReadGate *m_gate;
    };

    // Runs in a reading thread. Sleeping on the condition releases the mutex, which is what lets
    // open() get in from the test's thread.
    void wait()
    {
        QMutexLocker locker(&m_mutex);
        // Several reads may arrive while the gate is closed; the flag makes sure that the callback
        // is posted once, by the first.
        if (!m_reached) {
            m_reached = true;
            // A queued call just posts an event, so it is fine to make it with the mutex held,
            // even though the callback itself calls open(). It runs when the context's thread
            // processes events, so that thread must do so while the extraction is going on.
            QMetaObject::invokeMethod(m_context, m_whenReached, Qt::QueuedConnection);
        }
        // One deadline covers the whole loop: a wake-up without the gate being open does not start
        // the half minute anew. When it expires, wait() returns false and the read goes ahead, so
        // a callback that does not run cannot hang the test for good.
        QDeadlineTimer deadline(30000);
        while (!m_open && m_opened.wait(&m_mutex, deadline)) { }
    }

    // The constant members are set before any reader can see the gate, and are therefore read
    // without the lock.
    const QString m_path;
    const qint64 m_offset;
    QObject *const m_context;
    const std::function<void()> m_whenReached;
    // Reads made in this thread are let through; if they waited, the thread that has to run the
    // callback would block itself.
    QThread *const m_thread = QThread::currentThread();
    QMutex m_mutex;
    QWaitCondition m_opened;
    // This flag and m_open are shared between threads and are touched with m_mutex held.
    bool m_reached = false;
    bool m_open = false;
};

} // namespace

// Qt Test runs the private slots as tests and calls a slot ending in _data first to fill the rows
// of its namesake. The class has no fields, so what a test needs is set up in its own body, mostly
// in a temporary folder that goes away with it.
class tst_ExtractArchive : public QObject
{
    Q_OBJECT

private slots:
    void extractRecordUndo_data();
    void extractRecordUndo();
    void backupOfExistingFiles();
    void failedExtractionRestoresBackups();
    void fileThatCannotBeMovedAsideFailsItsEntry();
    void hostileArchivesChangeNothingOutside_data();
    void hostileArchivesChangeNothingOutside();
    void undoIgnoresForeignRecordEntries();
    void recordNotWrittenThroughLink_data();
    void recordNotWrittenThroughLink();
    void undoKeepsUserFiles();
    void intermediateDirectories();
    void baseBinaryEmptiesRecord();
    void undoWithStringList();
    void undoWithoutRecord();
    void cancelWhileExtracting();
    void errors();
    void sizeHint();
    void qobjectCast();
    void overlappingArchivesConcurrently();
    void installerSchemeRecordLocation();
};

void tst_ExtractArchive::extractRecordUndo_data()
{
    QTest::addColumn<QString>("suffix");
    for (const QString &suffix : ArchiveTest::allSuffixes())
        QTest::addRow("%s", qPrintable(suffix)) << suffix;
}

// Takes one archive of each format through the whole cycle: backup, extraction, the record of what
// was written, progress, and an undo that has to leave the target empty.
void tst_ExtractArchive::extractRecordUndo()
{
    QFETCH(QString, suffix);
    QTemporaryDir dir;
    const QString target = dir.filePath("app");
    QVERIFY(QDir().mkpath(target));
    QVERIFY(QDir().mkpath(dir.filePath("pkgs")));
    // Both the folder name "pkgs" and the file name matter, as the place of the record is derived
    // from them.
    const QString archive = dir.filePath("pkgs/1.0data." + suffix);
    // "bin" has no entry of its own and comes into being through the files below it. The record
    // must list it all the same, or the undo could not remove it.
    QCOMPARE(ArchiveTest::writeArchive(archive, { Entry::dir("lib"), Entry::file("lib/libx.so", "elf"),
                                                  Entry::file("bin/tool", "#!", 0755),
                                                  Entry::symlink("bin/link", "tool") }),
             QString());

    Ostra::PackageManagerCore core;
    core.setValue("TargetDir", target);
    Ostra::ExtractArchiveOperation op(&core);
    QCOMPARE(op.executionPhase(), int(NyUpdater::UpdateOperation::PhaseUnpack));
    op.setArguments({ archive, target });
    QList<double> progress;
    connect(&op, &Ostra::ExtractArchiveOperation::progressChanged, this, [&progress](double p) { progress << p; });

    op.backup();
    QCOMPARE(op.error(), 0);
    QVERIFY2(op.performOperation(), qPrintable(op.errorString()));
    QCOMPARE(readFile(target + "/lib/libx.so"), QByteArray("elf"));
    QCOMPARE(QFileInfo(target + "/bin/link").symLinkTarget(), target + "/bin/tool");

    // Just the last part of the suffix is dropped from the archive's name. For "7z" the record is
    // "1.0data.txt"; for "tar.gz", section() yields "tar" and the record is "1.0data.tar.txt".
    const QString recordPath = target + "/installerResources/pkgs/1.0data"
        + (suffix.contains('.') ? "." + suffix.section('.', 0, -2) : QString()) + ".txt";
    QCOMPARE(op.value("files").toString(), recordPath);
    // Qt's permission flags use one hexadecimal digit each for owner, user, group and others, so
    // 0x0644 reads like the octal mode 644. The mask leaves out the owner digit, which Qt reports
    // in addition to the user's.
    QCOMPARE(QFileInfo(recordPath).permissions() & 0x0777, QFileDevice::Permissions(0x0644) & 0x0777);
    const QStringList record = readRecord(recordPath);
    QVERIFY2(record.contains("@RELOCATABLE_PATH@/lib/libx.so"), qPrintable(record.join(", ")));
    QVERIFY(record.contains("@RELOCATABLE_PATH@/bin/link"));
    QVERIFY(record.contains("@RELOCATABLE_PATH@/bin"));

    // Other operations read the record as undo does, relocated to where the
    // installation is now.
    QStringList relocated = record;
    // The pattern is anchored to the start, so just the leading placeholder is exchanged. The
    // comparison that follows also requires recordedFiles() to keep the record's order.
    relocated.replaceInStrings(QRegularExpression("^@RELOCATABLE_PATH@"), "/moved/app");
    QCOMPARE(Ostra::ExtractArchiveOperation::recordedFiles(&op, "/moved/app"), relocated);

    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.first(), 0.1);
    // Equal neighbours are allowed, but a step backwards is not, as a progress bar fed with these
    // values would jump back.
    QVERIFY(std::is_sorted(progress.begin(), progress.end()));
    QCOMPARE(progress.last(), 1.0);

    QVERIFY(op.undoOperation());
    // An empty tree means that the record file and the folders made for it are gone too, not just
    // the extracted files.
    QCOMPARE(treeOf(target), QStringList());
}

void tst_ExtractArchive::backupOfExistingFiles()
{
    QTemporaryDir dir;
    const QString target = dir.filePath("app");
    QVERIFY(writeFile(target + "/a.txt", "old"));
    // Occupies the first choice of backup name, so that the operation has to go on to
    // "a.txt.tmpUpdate.0".
    QVERIFY(writeFile(target + "/a.txt.tmpUpdate", "taken"));
    const QString archive = dir.filePath("data.zip");
    QCOMPARE(ArchiveTest::writeArchive(archive, { Entry::file("a.txt", "new") }), QString());

    {
        // The operation has a block of its own because its destruction is what removes the backup;
        // the check after the block depends on it.
        Ostra::ExtractArchiveOperation op;
        op.setArguments({ archive, target });
        op.backup();
        // The old file is moved aside to the first free backup name right
        // before the new one is written, and kept until the run ends, so that
        // a rollback can put it back.
        QCOMPARE(readFile(target + "/a.txt"), QByteArray("old"));
        QVERIFY(op.performOperation());
        QCOMPARE(readFile(target + "/a.txt"), QByteArray("new"));
        QCOMPARE(readFile(target + "/a.txt.tmpUpdate.0"), QByteArray("old"));
    }
    // The end of the run drops it.
    QVERIFY(!QFileInfo::exists(target + "/a.txt.tmpUpdate.0"));
    // The file that merely happened to have a backup-like name is not the operation's and must
    // survive the cleanup.
    QCOMPARE(readFile(target + "/a.txt.tmpUpdate"), QByteArray("taken"));
}

void tst_ExtractArchive::failedExtractionRestoresBackups()
{
    QTemporaryDir dir;
    const QString target = dir.filePath("app");
    QVERIFY(writeFile(target + "/a.txt", "users"));
    const QString archive = dir.filePath("data.tar");
    // The order matters: "a.txt" and "b.txt" come before the entry that is refused, so by the time
    // of the failure the user's file has already been replaced and there is something to put back.
    QCOMPARE(ArchiveTest::writeArchive(archive, { Entry::file("a.txt", "archive"), Entry::file("b.txt", "b"),
                                                  Entry::file("../escape.txt", "evil") }),
             QString());

    Ostra::PackageManagerCore core;
    core.setValue("TargetDir", target);
    Ostra::ExtractArchiveOperation op(&core);
    op.setArguments({ archive, target });
    op.backup();
    QVERIFY(!op.performOperation());
    QCOMPARE(op.error(), int(NyUpdater::UpdateOperation::ErrorFailed));
    QVERIFY2(op.errorString().startsWith("Error while extracting archive \"" + archive + "\": "),
             qPrintable(op.errorString()));
    QVERIFY(!QFileInfo::exists(dir.filePath("escape.txt")));
    // The user's file is back, and a rollback leaves it there.
    QCOMPARE(readFile(target + "/a.txt"), QByteArray("users"));
    // Puts the core in the state of a failed run, so that the undo acts as a rollback. The public
    // interface is bypassed here to get there without a real run.
    Ostra::PackageManagerCorePrivate::get(&core)->setStatus(Ostra::PackageManagerCore::Failure);
    QVERIFY(op.undoOperation());
    QCOMPARE(readFile(target + "/a.txt"), QByteArray("users"));
    QVERIFY(!QFileInfo::exists(target + "/b.txt"));
    // The whole tree is compared, so a leftover backup or record would show up as well.
    QCOMPARE(treeOf(target), QStringList("a.txt"));
}

// A file that cannot get its backup name must not be written over: the
// extraction could not put it back on failure. Here the backup name is longer
// than a file name may be, which fails the rename also as root.
void tst_ExtractArchive::fileThatCannotBeMovedAsideFailsItsEntry()
{
    QTemporaryDir dir;
    const QString target = dir.filePath("app");
    // The name itself fits the usual limit of 255 bytes, but with the 10 characters of
    // ".tmpUpdate" it comes to 260 and the rename fails.
    const QString longName = QString(250, QLatin1Char('n'));
    QVERIFY(writeFile(target + "/" + longName, "users"));
    const QString archive = dir.filePath("data.tar");
    QCOMPARE(ArchiveTest::writeArchive(archive, { Entry::file("b.txt", "b"), Entry::file(longName, "archive") }),
             QString());

    Ostra::PackageManagerCore core;
    core.setValue("TargetDir", target);
    Ostra::ExtractArchiveOperation op(&core);
    op.setArguments({ archive, target });
    op.backup();
    // Has to be set before the operation runs. It also acts as a check: Qt Test fails the test if
    // the announced message does not arrive.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Cannot rename .*" + longName));
    QVERIFY(!op.performOperation());
    QCOMPARE(op.error(), int(NyUpdater::UpdateOperation::ErrorFailed));
    QVERIFY2(op.errorString().startsWith("Error while extracting archive \"" + archive
                                         + "\": Cannot move existing file \"" + target + "/" + longName
                                         + "\" aside: "),
             qPrintable(op.errorString()));
    QCOMPARE(readFile(target + "/" + longName), QByteArray("users"));
    Ostra::PackageManagerCorePrivate::get(&core)->setStatus(Ostra::PackageManagerCore::Failure);
    QVERIFY(op.undoOperation());
    // "b.txt" was extracted before the failing entry, so the rollback has to remove it while
    // leaving the user's file alone.
    QCOMPARE(treeOf(target), QStringList(longName));
    QCOMPARE(readFile(target + "/" + longName), QByteArray("users"));
}

void tst_ExtractArchive::hostileArchivesChangeNothingOutside_data()
{
    QTest::addColumn<QList<Entry>>("entries");
    QTest::newRow("dot-dot file") << QList<Entry> { Entry::file("../outside/victim.txt", "evil") };
    // OUTSIDE stands for a path that does not exist yet when the rows are built, as the temporary
    // folder is made in the test itself. The test fills it in.
    QTest::newRow("absolute path") << QList<Entry> { Entry::file("OUTSIDE/victim.txt", "evil") };
    // The link belongs to the test's setup and is there before the extraction, whereas the next
    // row has the archive bring its own link.
    QTest::newRow("through existing link") << QList<Entry> { Entry::file("link/victim.txt", "evil") };
    QTest::newRow("link then file through it")
        << QList<Entry> { Entry::symlink("escape", "OUTSIDE"), Entry::file("escape/victim.txt", "evil") };
}

void tst_ExtractArchive::hostileArchivesChangeNothingOutside()
{
    QFETCH(QList<Entry>, entries);
    QTemporaryDir dir;
    const QString outside = dir.filePath("outside");
    const QString target = dir.filePath("app");
    QVERIFY(writeFile(outside + "/victim.txt", "precious"));
    QVERIFY(QDir().mkpath(target));
    QVERIFY(QFile::link(outside, target + "/link"));
    // Both fields are patched, as the placeholder can be the start of an entry's path or the
    // target of a link.
    for (Entry &e : entries) {
        e.path.replace("OUTSIDE", outside);
        e.target.replace("OUTSIDE", outside);
    }
    const QString archive = dir.filePath("hostile.tar");
    QCOMPARE(ArchiveTest::writeArchive(archive, entries), QString());

    Ostra::PackageManagerCore core;
    core.setValue("TargetDir", target);
    {
        // The block ends before the last checks, so that they also cover what the operation does
        // on destruction.
        Ostra::ExtractArchiveOperation op(&core);
        op.setArguments({ archive, target });
        op.backup();
        QCOMPARE(treeOf(outside), QStringList("victim.txt"));
        // The result is deliberately not checked: the test is about the state of the outside
        // folder, whatever the operation reports.
        op.performOperation();
        QCOMPARE(readFile(outside + "/victim.txt"), QByteArray("precious"));
        Ostra::PackageManagerCorePrivate::get(&core)->setStatus(Ostra::PackageManagerCore::Failure);
        QVERIFY(op.undoOperation());
    }
    QCOMPARE(treeOf(outside), QStringList("victim.txt"));
    QCOMPARE(readFile(outside + "/victim.txt"), QByteArray("precious"));
}

void tst_ExtractArchive::undoIgnoresForeignRecordEntries()
{
    QTemporaryDir dir;
    const QString target = dir.filePath("app");
    const QString outside = dir.filePath("outside");
    QVERIFY(writeFile(outside + "/victim.txt", "precious"));
    QVERIFY(writeFile(target + "/mine.txt", "x"));
    QVERIFY(QFile::link(outside, target + "/link"));

    Ostra::PackageManagerCore core;
    core.setValue("TargetDir", target);
    Ostra::ExtractArchiveOperation op(&core);
    op.setArguments({ dir.filePath("data.7z"), target });
    // A hand-made record with one legitimate entry and four that lead out of the target: directly,
    // by "..", through a link inside it, and the outside folder itself. The undo must skip those
    // four and still succeed. The archive does not exist, as the undo works from this value.
    op.setValue("files", QStringList { target + "/mine.txt", outside + "/victim.txt",
                                       target + "/../outside/victim.txt", target + "/link/victim.txt", outside });
    QVERIFY(op.undoOperation());
    QVERIFY(!QFileInfo::exists(target + "/mine.txt"));
    QCOMPARE(readFile(outside + "/victim.txt"), QByteArray("precious"));
}

// The record of what was extracted goes below the installation's
// "installerResources": a link that the archive itself put there must not
// carry the record (written with the run's rights) outside.
void tst_ExtractArchive::recordNotWrittenThroughLink_data()
{
    QTest::addColumn<QList<Entry>>("entries");
    QTest::newRow("installerResources is a link")
        << QList<Entry> { Entry::file("bin/tool", "#!"), Entry::symlink("installerResources", "OUTSIDE") };
    // "pkgs" is the name of the folder that holds the archive in the test, so this link sits
    // exactly where the record's folder is expected, one level below a real "installerResources".
    QTest::newRow("the component's folder is a link")
        << QList<Entry> { Entry::file("bin/tool", "#!"), Entry::dir("installerResources"),
                          Entry::symlink("installerResources/pkgs", "OUTSIDE") };
}

void tst_ExtractArchive::recordNotWrittenThroughLink()
{
    QFETCH(QList<Entry>, entries);
    QTemporaryDir dir;
    const QString outside = dir.filePath("outside");
    const QString target = dir.filePath("app");
    QVERIFY(QDir().mkpath(outside));
    QVERIFY(QDir().mkpath(target));
    QVERIFY(QDir().mkpath(dir.filePath("pkgs")));
    for (Entry &e : entries)
        e.target.replace("OUTSIDE", outside);
    const QString archive = dir.filePath("pkgs/data.tar");
    QCOMPARE(ArchiveTest::writeArchive(archive, entries), QString());

    Ostra::PackageManagerCore core;
    core.setValue("TargetDir", target);
    Ostra::ExtractArchiveOperation op(&core);
    op.setArguments({ archive, target });
    op.backup();
    // The result is kept for later so that the outside folder is checked first; a failing QVERIFY
    // would end the test before that check.
    const bool performed = op.performOperation();
    QCOMPARE(treeOf(outside), QStringList());
    QVERIFY(!performed);
    QVERIFY2(op.errorString().contains("is a symbolic link"), qPrintable(op.errorString()));
    // No undo has been called yet: when the record cannot be written, performOperation() itself
    // takes back what it extracted.
    QVERIFY(!QFileInfo::exists(target + "/bin/tool"));
}

void tst_ExtractArchive::undoKeepsUserFiles()
{
    QTemporaryDir dir;
    const QString target = dir.filePath("app");
    QVERIFY(QDir().mkpath(target));
    const QString archive = dir.filePath("data.tar.xz");
    QCOMPARE(ArchiveTest::writeArchive(archive, { Entry::file("share/doc/readme", "r") }), QString());
    Ostra::PackageManagerCore core;
    core.setValue("TargetDir", target);
    Ostra::ExtractArchiveOperation op(&core);
    op.setArguments({ archive, target });
    op.backup();
    QVERIFY(op.performOperation());
    // Added after the extraction and so absent from the record. The undo removes "share/doc" with
    // its file, but must keep "share" because it is no longer empty.
    QVERIFY(writeFile(target + "/share/user.conf", "u"));
    QVERIFY(op.undoOperation());
    QCOMPARE(treeOf(target), QStringList({ "share/", "share/user.conf" }));
}

void tst_ExtractArchive::intermediateDirectories()
{
    QTemporaryDir dir;
    const QString top = dir.filePath("app");
    QVERIFY(QDir().mkpath(top));
    const QString archive = dir.filePath("data.tar.gz");
    QCOMPARE(ArchiveTest::writeArchive(archive, { Entry::file("f.txt", "f") }), QString());

    Ostra::PackageManagerCore core;
    // TargetDir is the top folder while the operation extracts two levels deeper. Recorded paths
    // are relative to TargetDir, hence "@RELOCATABLE_PATH@/a/b" instead of the bare placeholder.
    core.setValue("TargetDir", top);
    {
        Ostra::ExtractArchiveOperation op(&core);
        op.setArguments({ archive, top + "/a/b" });
        op.backup();
        QVERIFY(op.performOperation());
        // Must be read before the undo, which deletes the record. Both "a" and "a/b" were missing
        // beforehand and created by the operation, so both have to be listed.
        const QStringList record = readRecord(op.value("files").toString());
        QVERIFY2(record.contains("@RELOCATABLE_PATH@/a/b") && record.contains("@RELOCATABLE_PATH@/a"),
                 qPrintable(record.join(", ")));
        QVERIFY(op.undoOperation());
        QCOMPARE(treeOf(top), QStringList());
    }
    {
        // Starts from the empty tree that the first block has just verified. This time a user's
        // file in "a" keeps that folder, while "a/b" still goes.
        Ostra::ExtractArchiveOperation op(&core);
        op.setArguments({ archive, top + "/a/b" });
        op.backup();
        QVERIFY(op.performOperation());
        QVERIFY(writeFile(top + "/a/user.txt", "u"));
        QVERIFY(op.undoOperation());
        QCOMPARE(treeOf(top), QStringList({ "a/", "a/user.txt" }));
    }
}

void tst_ExtractArchive::baseBinaryEmptiesRecord()
{
    QTemporaryDir dir;
    const QString target = dir.filePath("app");
    QVERIFY(QDir().mkpath(target));
    const QString archive = dir.filePath("data.zip");
    QCOMPARE(ArchiveTest::writeArchive(archive, { Entry::file("installerbase", "bin"), Entry::file("x", "x") }),
             QString());
    Ostra::PackageManagerCore core;
    core.setValue("TargetDir", target);
    // Names one of the files in the archive as the installer base binary. Extracting it makes the
    // operation write an empty record, so the undo finds nothing to remove but the record itself,
    // and "x" stays.
    core.setInstallerBaseBinary(target + "/installerbase");
    Ostra::ExtractArchiveOperation op(&core);
    op.setArguments({ archive, target });
    op.backup();
    QVERIFY(op.performOperation());
    const QString record = op.value("files").toString();
    QVERIFY(QFileInfo::exists(record));
    QCOMPARE(QFileInfo(record).size(), 0);
    QVERIFY(op.undoOperation());
    QVERIFY(!QFileInfo::exists(record));
    QVERIFY(QFileInfo::exists(target + "/x"));
}

void tst_ExtractArchive::undoWithStringList()
{
    QTemporaryDir dir;
    const QString target = dir.filePath("app");
    QVERIFY(writeFile(target + "/a", "a"));
    QVERIFY(writeFile(target + "/b", "b"));
    Ostra::ExtractArchiveOperation op;
    op.setArguments({ dir.filePath("x.7z"), target });
    // The "files" value may hold the list itself instead of the path of a record file. Then
    // recordedFiles() returns it as it is, and "b", which is not listed, survives the undo.
    op.setValue("files", QStringList { target + "/a" });
    QCOMPARE(Ostra::ExtractArchiveOperation::recordedFiles(&op, target), QStringList(target + "/a"));
    QVERIFY(op.undoOperation());
    QCOMPARE(treeOf(target), QStringList("b"));
}

void tst_ExtractArchive::undoWithoutRecord()
{
    QTemporaryDir dir;
    Ostra::ExtractArchiveOperation op;
    op.setArguments({ dir.filePath("x.7z"), dir.path() });
    // With no "files" value the undo warns twice but still reports success, so an operation
    // without a record does not block an uninstallation.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Cannot open file .* for reading:.*"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(".*deleteDataFile.*data file name cannot be empty\\."));
    QVERIFY(op.undoOperation());
    QCOMPARE(Ostra::ExtractArchiveOperation::recordedFiles(&op, dir.path()), QStringList());
}

void tst_ExtractArchive::cancelWhileExtracting()
{
    QTemporaryDir dir;
    const QString target = dir.filePath("app");
    // The files hold 400 * 4096 = 1638400 bytes, and a plain tar stores them uncompressed, so an
    // offset in the archive corresponds to progress through the entries.
    QList<Entry> entries;
    for (int i = 0; i < 400; ++i)
        entries << Entry::file(QString("f%1.bin").arg(i), QByteArray(4096, char('a' + i % 26)));
    const QString archive = dir.filePath("big.tar");
    QCOMPARE(ArchiveTest::writeArchive(archive, entries), QString());

    Ostra::PackageManagerCore core;
    core.setValue("TargetDir", target);
    Ostra::ExtractArchiveOperation op(&core);
    op.setArguments({ archive, target });
    op.backup();
    // The run is cancelled when the extraction gets to the second half of
    // the archive, which it reads only after that.
    ReadGate gate(archive, QFileInfo(archive).size() / 2, &core, [&core, &gate] {
        // The cancellation has to come before the gate opens; the other way round, the extraction
        // could read the rest and finish before noticing it.
        core.setCanceled();
        gate.open();
    });
    // Declared after the gate and therefore run before the gate is destroyed, also when a failed
    // check leaves the test early, so no reader is left asleep on it.
    const auto openGate = qScopeGuard([&gate] { gate.open(); });
    QVERIFY(!op.performOperation());
    QVERIFY2(op.errorString().startsWith("Error while extracting archive \"" + archive + "\": "),
             qPrintable(op.errorString()));
    // Proves that the extraction really stopped part-way; the undo then has to clean up the files
    // it did write.
    QVERIFY(QDir(target).entryList(QDir::Files).size() < 400);
    QVERIFY(op.undoOperation());
    QCOMPARE(QDir(target).entryList(QDir::Files), QStringList());
}

void tst_ExtractArchive::errors()
{
    QTemporaryDir dir;
    {
        Ostra::ExtractArchiveOperation op;
        op.setArguments({ dir.filePath("data.rar"), dir.path() });
        op.backup();
        // The file does not exist, which shows that the suffix is judged before anything is
        // opened.
        QCOMPARE(op.errorString(), "Unsupported archive \"" + dir.filePath("data.rar")
                                       + "\": no handler registered for file suffix \"rar\".");
    }
    {
        QVERIFY(writeFile(dir.filePath("broken.7z"), "not an archive"));
        Ostra::ExtractArchiveOperation op;
        op.setArguments({ dir.filePath("broken.7z"), dir.path() });
        op.backup();
        QCOMPARE(op.error(), int(NyUpdater::UpdateOperation::ErrorFailed));
        // Either message is accepted, as the bad content may be noticed on opening the archive or
        // later, when its entries are read.
        QVERIFY2(op.errorString().startsWith("Cannot open archive \"" + dir.filePath("broken.7z") + "\" for reading: ")
                     || op.errorString().startsWith("Error while reading contents of archive"),
                 qPrintable(op.errorString()));
    }
    {
        const QString archive = dir.filePath("ok.zip");
        QCOMPARE(ArchiveTest::writeArchive(archive, { Entry::file("x", "x") }), QString());
        Ostra::ExtractArchiveOperation op;
        op.setArguments({ archive, dir.filePath("t") });
        // Without the backup step the archive layer counts the entries itself.
        QVERIFY2(op.performOperation(), qPrintable(op.errorString()));
        QCOMPARE(readFile(dir.filePath("t/x")), QByteArray("x"));
    }
    {
        Ostra::ExtractArchiveOperation op;
        op.setArguments({ "only-one" });
        op.backup();
        // The arguments are already checked in backup(), and performOperation() checks them as
        // well instead of relying on it.
        QCOMPARE(op.error(), int(NyUpdater::UpdateOperation::ErrorInvalidArguments));
        QVERIFY(!op.performOperation());
        QCOMPARE(op.errorString(), QString("Invalid arguments in Extract: 1 arguments given, exactly 2 arguments expected."));
    }
}

void tst_ExtractArchive::sizeHint()
{
    QTemporaryDir dir;
    Ostra::ExtractArchiveOperation missing;
    missing.setArguments({ dir.filePath("missing.7z"), dir.path() });
    QCOMPARE(missing.sizeHint(), 0);
    QCOMPARE(missing.value("sizeHint").toString(), QString("0"));

    const QString archive = dir.filePath("a.tar");
    QCOMPARE(ArchiveTest::writeArchive(archive, { Entry::file("x", QByteArray(1000, 'x')) }), QString());
    Ostra::ExtractArchiveOperation op;
    op.setArguments({ archive, dir.path() });
    // Taken before the archive is overwritten. The seven bytes of "changed" make its size differ,
    // so an equal hint afterwards shows that the first value was stored and not measured again.
    const qint64 size = QFileInfo(archive).size();
    QCOMPARE(op.sizeHint(), size);
    QVERIFY(writeFile(archive, "changed"));
    QCOMPARE(op.sizeHint(), size);
}

void tst_ExtractArchive::qobjectCast()
{
    Ostra::ExtractArchiveOperation op;
    QObject *object = &op;
    // Comparing with static_cast checks the address too: with several base classes, a cast may
    // have to shift the pointer.
    QCOMPARE(qobject_cast<NyUpdater::UpdateOperation *>(object), static_cast<NyUpdater::UpdateOperation *>(&op));
    QVERIFY(object->qt_metacast("Operation"));
}

void tst_ExtractArchive::overlappingArchivesConcurrently()
{
    QTemporaryDir dir;
    const QString target = dir.filePath("app");
    // A file that exists before the run and is in all six archives, so the operations compete both
    // for moving it aside and for writing it.
    QVERIFY(writeFile(target + "/shared.txt", "old"));
    // The same objects in two lists: the runner takes the base type, while the checks and the
    // deletion use the concrete one.
    QList<Ostra::ExtractArchiveOperation *> owned;
    QList<Ostra::Operation *> ops;
    for (int i = 0; i < 6; ++i) {
        QList<Entry> entries { Entry::file("shared.txt", QByteArray::number(i)) };
        for (int j = 0; j < 50; ++j)
            entries << Entry::file(QString("own%1/f%2").arg(i).arg(j), "x");
        const QString archive = dir.filePath(QString("a%1.tar.gz").arg(i));
        QCOMPARE(ArchiveTest::writeArchive(archive, entries), QString());
        auto *op = new Ostra::ExtractArchiveOperation;
        op->setArguments({ archive, target });
        owned << op;
        ops << op;
    }
    // The first run does the backup step for all six operations, and the second starts extracting
    // after that has finished. With six threads, none has to wait for a free one.
    Ostra::ConcurrentOperationRunner runner(&ops, NyUpdater::UpdateOperation::Backup);
    runner.setMaxThreadCount(6);
    runner.run();
    runner.setType(NyUpdater::UpdateOperation::Perform);
    const auto results = runner.run();
    for (Ostra::ExtractArchiveOperation *op : owned)
        QVERIFY2(results.value(op), qPrintable(op->errorString()));
    // One archive's version wins; no backup is left behind.
    const QByteArray shared = readFile(target + "/shared.txt");
    // Each archive stores its own number as a single digit. A leftover "old" has three characters
    // and mixed content would not be one digit, so both fail here.
    QVERIFY2(shared.size() == 1 && shared.at(0) >= '0' && shared.at(0) <= '5', shared.constData());
    // Deleting the operations ends the run for them and drops their backups, so it must come
    // before the last check.
    qDeleteAll(owned);
    // Once the run is over, no backup is left behind.
    QCOMPARE(QDir(target).entryList({ "*.tmpUpdate*" }, QDir::Files | QDir::Hidden), QStringList());
}

void tst_ExtractArchive::installerSchemeRecordLocation()
{
    QTemporaryDir dir;
    const QString target = dir.filePath("opt/app");
    QVERIFY(QDir().mkpath(target));
    const QString file = dir.filePath("download.7z");
    QCOMPARE(ArchiveTest::writeArchive(file, { Entry::file("bin/tool", "t") }), QString());
    // Maps the installer address to the local file. This has to be done before the operation opens
    // the address.
    Ostra::BinaryFormatEngineHandler::instance()->registerResource("installer://Comp/1.0.0data.7z", file);

    Ostra::PackageManagerCore core;
    core.setValue("TargetDir", target);
    Ostra::ExtractArchiveOperation op(&core);
    op.setArguments({ "installer://Comp/1.0.0data.7z", target });
    op.backup();
    QVERIFY2(op.performOperation(), qPrintable(op.errorString()));
    // The folder and name come from the address, "Comp" and "1.0.0data", and not from
    // "download.7z", the file behind it.
    QCOMPARE(op.value("files").toString(), target + "/installerResources/Comp/1.0.0data.txt");
    // The record lists the extracted file ahead of the folder "bin" that was made for it.
    QCOMPARE(readRecord(target + "/installerResources/Comp/1.0.0data.txt").first(),
             QString("@RELOCATABLE_PATH@/bin/tool"));
    QVERIFY(op.undoOperation());
    QCOMPARE(treeOf(target), QStringList());
}

// Creates a QCoreApplication, which provides the event handling that queued calls need without
// requiring a display.
QTEST_GUILESS_MAIN(tst_ExtractArchive)
#include "tst_extractarchive.moc"
