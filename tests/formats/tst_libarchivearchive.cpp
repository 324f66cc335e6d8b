/*
 * Qt Test program that drives LibArchiveArchive through real archives on disk. A test takes its
 * row from the matching _data() slot, has ArchiveTest::writeArchive() build a fixture in a
 * temporary folder of its own, sometimes damages the bytes or prepares links, and then opens,
 * lists, extracts or creates. The verdict comes from the disk: small helpers read back content,
 * modes and whole trees, which are compared with literals or with an earlier snapshot. Several
 * tests add threads that hold paths in FileInUseRegistry or run extractions side by side;
 * semaphores put their steps in order.
 */
#include "archivetestutils.h"

#include <formats/directoryguard.h>
#include <formats/libarchivearchive.h>

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMutex>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QScopeGuard>
#include <QtCore/QSemaphore>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Ostra;
using ArchiveTest::Entry;

namespace {

// A file that cannot be opened yields a marker text, not an empty array. A comparison with the
// content of an empty file therefore fails for an absent file instead of passing by accident.
// Opening follows symbolic links, which extract() uses to read readme.txt through pkg/link.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<cannot open>");
    return f.readAll();
}

// Makes the parent folders first; a failure there is not looked at, because the open that follows
// then fails too. Existing content is truncated, which damagedData() relies on when it puts the
// changed archive back. Empty data works: write() returns 0, which equals the size.
bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Every path below dir (relative), links not followed, sorted.
QStringList treeOf(const QString &dir)
{
    QStringList result;
    // Hidden and System are needed to see leftovers: without them a dot file, a dangling link or a
    // device node would not appear in the list, and a test that expects a clean folder would pass.
    // A link to a folder is listed but not entered, since FollowSymlinks is not set.
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        result.append(QDir(dir).relativeFilePath(it.next()));
    // Directory order depends on the file system, so the list is sorted to be comparable with a
    // literal.
    result.sort();
    return result;
}

// lstat() looks at the link itself, so a dangling link counts as well. A path that does not exist
// gives false, just like a plain file; a test that wants the link replaced must therefore also
// check what stands there now, as hostile() does.
bool isSymLinkPath(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Follows links and returns 0 when the path cannot be examined, which differs from the modes the
// tests expect. The mask 07777 keeps the setuid, setgid and sticky bits: a file left at 04755 is
// not equal to an expected 0755.
mode_t modeOf(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// Six entries, with the link last. Tests build on both facts: list() and extract() expect the
// number 6, and targetBelowSymlink() expects the last announced path to be pkg/link. The text of
// readme.txt is 14 bytes long, the size list() checks. A changed entry here means changed numbers
// there.
QList<Entry> sampleEntries()
{
    return {
        Entry::dir(QStringLiteral("pkg"), 0755),
        Entry::file(QStringLiteral("pkg/readme.txt"), "hello archive\n", 0644),
        Entry::dir(QStringLiteral("pkg/bin"), 0755),
        Entry::file(QStringLiteral("pkg/bin/run.sh"), "#!/bin/sh\necho run\n", 0755),
        Entry::file(QStringLiteral("pkg/empty.dat"), QByteArray(), 0600),
        Entry::symlink(QStringLiteral("pkg/link"), QStringLiteral("readme.txt")),
    };
}

// Every path below dir with its type, mode and content, links not followed:
// two trees that describe alike hold the same.
QStringList describe(const QString &dir)
{
    QStringList result;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st;
        // A path that vanishes between the listing and this call gets a line of its own, so the
        // difference shows in the comparison instead of being dropped.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
            result.append(path + QLatin1String(" <gone>"));
            continue;
        }
        // The mode is written in octal without a leading zero: 0755 becomes "755" and 04755
        // becomes "4755". A whole line reads, for example, "component003 555 dir"; expected lines
        // built by hand must follow this form.
        QString line = QDir(dir).relativeFilePath(path) + QLatin1Char(' ')
            + QString::number(st.st_mode & 07777, 8);
        // The type comes from lstat(), so a link is described as a link. Reading it for a digest
        // would hash the file it points to, perhaps one outside the tree.
        if (S_ISLNK(st.st_mode))
            line += QLatin1String(" link");
        else if (S_ISDIR(st.st_mode))
            line += QLatin1String(" dir");
        else
            line += QLatin1Char(' ') + QString::fromLatin1(QCryptographicHash::hash(readAll(path), QCryptographicHash::Sha1).toHex());
        result.append(line);
    }
    result.sort();
    return result;
}

// Gives 40 lower-case hex characters, the form in which the parallel extraction hands digests to
// its report.
QByteArray sha1Hex(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex();
}

// Many folders of a few files, in the order a 7-Zip writer keeps them
// (files first, their folders' own entries last), with the cases the writer
// threads must get right: files at the top, nested folders, an empty file,
// modes the creation mask would take, a folder whose entry makes it
// read-only after its files, and one file large enough to be written as it
// is read.
QList<Entry> plainEntries()
{
    // The list holds 60 * 3 + 4 = 184 files and 61 folder entries, and the test that uses it
    // expects 184 reports. The ui folders have no entry of their own, so their mode comes from the
    // creation mask and not from the archive.
    QList<Entry> entries;
    for (int i = 0; i < 60; ++i) {
        // Padding to three digits turns 7 into "component007". The fixed names further down, and
        // the expected names in the test, are spelled the same way and would miss their folder
        // without it.
        const QString folder = QStringLiteral("component%1").arg(i, 3, 10, QLatin1Char('0'));
        entries << Entry::file(folder + QStringLiteral("/install.qs"), "script of " + folder.toUtf8() + '\n')
                << Entry::file(folder + QStringLiteral("/license.txt"), "licence of " + folder.toUtf8() + '\n')
                << Entry::file(folder + QStringLiteral("/ui/page.ui"), "<ui/>" + folder.toUtf8(), 0600);
    }
    QByteArray large;
    // Stops at the first line that brings the size to 3 MiB (3145728 bytes) or more. The lines
    // differ from one another, so a block that is lost, doubled or written at the wrong offset
    // changes the digest.
    for (int i = 0; large.size() < 3 * 1024 * 1024; ++i)
        large += "line " + QByteArray::number(i) + '\n';
    // With the mask 022 a plain open with mode 0666 would leave 0644, and 0777 would become 0755.
    // The modes in the archive thus show whether a writer sets them after creating the file or
    // leaves them to the mask.
    entries << Entry::file(QStringLiteral("top.txt"), "at the top\n", 0666)
            << Entry::file(QStringLiteral("component007/empty"), QByteArray())
            << Entry::file(QStringLiteral("component011/large.bin"), large, 0640)
            << Entry::file(QStringLiteral("tools/run.sh"), "#!/bin/sh\n", 0777);
    // Folder 3 gets 0555: applied before its files exist, that mode would stop an ordinary user
    // from creating them. The others get 0750, which differs from the 0755 that the mask 022
    // leaves, so a folder mode that was not applied shows.
    for (int i = 0; i < 60; ++i)
        entries << Entry::dir(QStringLiteral("component%1").arg(i, 3, 10, QLatin1Char('0')), i == 3 ? 0555 : 0750);
    entries << Entry::dir(QStringLiteral("tools"), 0700);
    return entries;
}

// Lets the owner back into read-only folders, so that the temporary
// folder can go.
void openUp(const QString &dir)
{
    // Deleting a file needs write permission on its folder, so a 0555 folder would keep its
    // content. NoSymLinks matters because chmod() follows links and would change the mode of
    // whatever they point to. The top folder itself is left as it is, and a folder that was not
    // created gives an empty loop.
    QDirIterator it(dir, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext())
        ::chmod(QFile::encodeName(it.next()).constData(), 0755);
}

// Collects what the report callback receives. The callback can run in several writer threads at
// once, hence the mutex. Calls are counted apart from the hash because a second report for the
// same path would replace the digest and leave the hash's size unchanged. The test reads the
// fields without the mutex once the extraction has returned.
struct Reported
{
    QMutex mutex;
    QHash<QString, QByteArray> digests;
    int calls = 0;
};

} // namespace

// Qt Test runs the private slots in the order of their declaration. A slot whose name ends in
// _data is not a test but fills the table for its namesake, which then runs once per row. A new
// test has to be declared here to run.
class tst_LibArchiveArchive : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void list_data();
    void list();
    void notAnArchive();
    void extract_data();
    void extract();
    void extractRecordsDigests_data();
    void extractRecordsDigests();
    void parallelSameTreeAsTheGeneralExtraction_data();
    void parallelSameTreeAsTheGeneralExtraction();
    void parallelLeavesEverythingToTheGeneralExtraction_data();
    void parallelLeavesEverythingToTheGeneralExtraction();
    void extractCountsWhileExtracting_data();
    void extractCountsWhileExtracting();
    void zipTotalFromDirectory_data();
    void zipTotalFromDirectory();
    void extractTruncatedArchive();
    void extractEmptyArchive();
    void extractIntoFile();
    void hostile_data();
    void hostile();
    void cancel();
    void waitsForFileInUse();
    void writesAsideWhileFileInUse_data();
    void writesAsideWhileFileInUse();
    void linkSwappedInWhileWaiting_data();
    void linkSwappedInWhileWaiting();
    void targetBelowSymlink();
    void longPathThroughSymlink_data();
    void longPathThroughSymlink();
    void setIdBitsDroppedAsRoot_data();
    void setIdBitsDroppedAsRoot();
    void linkMadeByAConcurrentExtraction();
    void headerWarning();
    void damagedData_data();
    void damagedData();
    void concatenatedMembers_data();
    void concatenatedMembers();
    void create_data();
    void create();
    void createGlob();
    void createGlobInDirectoryFails();
    void createEmpty();
    void createMissingFile();
    void createCompressionLevel();
    void createFailedWriteIsAnError();
};

// Also called by extract_data() and extractCountsWhileExtracting_data(), whose tests fetch the
// column by the name "suffix". Renaming it here breaks them at run time, not at compile time.
void tst_LibArchiveArchive::list_data()
{
    QTest::addColumn<QString>("suffix");
    for (const QString &suffix : ArchiveTest::allSuffixes())
        QTest::newRow(qPrintable(suffix)) << suffix;
}

// The same expectations hold for each suffix, so they cover just what the formats have in common.
// The later calls on the same object check that listing leaves the archive readable from its
// start.
void tst_LibArchiveArchive::list()
{
    QFETCH(QString, suffix);
    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("sample.") + suffix);
    QCOMPARE(ArchiveTest::writeArchive(file, sampleEntries()), QString());

    LibArchiveArchive archive(file);
    QVERIFY2(archive.open(QIODevice::ReadOnly), qPrintable(archive.errorString()));
    QVERIFY2(archive.isSupported(), qPrintable(archive.errorString()));
    const QList<ArchiveItemInfo> items = archive.list();
    QCOMPARE(items.size(), 6);
    QCOMPARE(archive.totalItems(), quint64(6));

    // Some formats list a folder as "pkg/bin/", others as "pkg/bin". Cutting the slash gives one
    // key for both. A path that is not found yields a default item, which the size and flag checks
    // below then reject.
    QHash<QString, ArchiveItemInfo> byPath;
    for (const ArchiveItemInfo &item : items)
        byPath.insert(item.path.endsWith(QLatin1Char('/')) ? item.path.chopped(1) : item.path, item);

    const ArchiveItemInfo dir = byPath.value(QStringLiteral("pkg/bin"));
    QVERIFY(dir.isDirectory);
    QVERIFY(!dir.isSymLink);
    const ArchiveItemInfo readme = byPath.value(QStringLiteral("pkg/readme.txt"));
    QVERIFY(!readme.isDirectory);
    QCOMPARE(readme.uncompressedSize, quint64(14));
    QCOMPARE(readme.permissions, quint32(0644));
    // Comparing two QDateTime values compares the moments they stand for, whatever their time
    // zone. The UTC specification therefore needs the separate check that follows.
    QCOMPARE(readme.lastModified, QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    QCOMPARE(readme.lastModified.timeSpec(), Qt::UTC);
    // Listing leaves compressedSize and permissionFlags at 0 in each format, so a caller cannot
    // take a packed size from them.
    QCOMPARE(readme.compressedSize, quint64(0));
    QCOMPARE(readme.permissionFlags, 0);
    QCOMPARE(byPath.value(QStringLiteral("pkg/bin/run.sh")).permissions, quint32(0755));
    QVERIFY(byPath.value(QStringLiteral("pkg/link")).isSymLink);

    // The file is rewound after every reading operation.
    QCOMPARE(archive.list(), items);
    QVERIFY(archive.isSupported());
    QCOMPARE(archive.totalItems(), quint64(6));
}

void tst_LibArchiveArchive::notAnArchive()
{
    QTemporaryDir tmp;
    // The name says tar, but the content decides. Opening succeeds, as it concerns just the file;
    // the format is looked at by isSupported(), which also leaves the reason in errorString().
    const QString file = tmp.filePath(QStringLiteral("plain.tar"));
    QVERIFY(writeFile(file, QByteArray("this is not an archive, just text\n").repeated(10)));

    LibArchiveArchive archive(file);
    QVERIFY(archive.open(QIODevice::ReadOnly));
    QVERIFY(!archive.isSupported());
    QVERIFY2(archive.errorString().startsWith(QLatin1String("Cannot open archive for reading: ")),
             qPrintable(archive.errorString()));
    // An unreadable archive lists as empty and counts 0 entries. extract() then stops on that zero
    // total with a message of its own, which replaces the format error, and leaves no target
    // folder behind.
    QVERIFY(archive.list().isEmpty());
    QCOMPARE(archive.totalItems(), quint64(0));

    const QString target = tmp.filePath(QStringLiteral("out"));
    QVERIFY(!archive.extract(target));
    QCOMPARE(archive.errorString(), QStringLiteral("The file count for current archive is null!"));
    QVERIFY(!QFileInfo::exists(target));

    // Reading operations need the file opened first.
    LibArchiveArchive unopened(file);
    QVERIFY(!unopened.isSupported());
}

void tst_LibArchiveArchive::extractRecordsDigests_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::newRow("7z") << QStringLiteral("7z");
    QTest::newRow("tar.gz") << QStringLiteral("tar.gz");
    QTest::newRow("zip") << QStringLiteral("zip");
}

// The digests recorded while extracting are those of the files on disk:
// plain files only, and a path written again without data of its own (a
// hard link over it) loses the digest of its first entry.
void tst_LibArchiveArchive::extractRecordsDigests()
{
    QFETCH(QString, suffix);
    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("sample.") + suffix);
    QList<Entry> entries = sampleEntries();
    // Outside the zip row this path is written twice: first with the data "first\n", then as a
    // hard link to readme.txt. On disk it ends as "hello archive\n", so a digest kept from the
    // first entry would be wrong. In the zip row the file stays as first written and keeps its
    // digest.
    entries.append(Entry::file(QStringLiteral("pkg/twice.txt"), "first\n"));
    if (suffix != QLatin1String("zip")) // zip keeps no hard links
        entries.append(Entry::hardlink(QStringLiteral("pkg/twice.txt"), QStringLiteral("pkg/readme.txt")));
    QCOMPARE(ArchiveTest::writeArchive(file, entries), QString());
    const QString target = tmp.filePath(QStringLiteral("out"));

    LibArchiveArchive archive(file);
    QVERIFY(archive.open(QIODevice::ReadOnly));
    QVERIFY2(archive.extract(target), qPrintable(archive.errorString()));
    QVERIFY2(archive.entryDigests().isEmpty(), "digests are recorded on request only");

    // The second run goes over the tree of the first, so it also covers replacing files that
    // already exist while digests are taken.
    archive.setDigestsRecorded(true);
    QVERIFY2(archive.extract(target), qPrintable(archive.errorString()));
    // The keys are full paths, the target as it was passed plus "/" and the entry's path, not the
    // names stored in the archive.
    const QHash<QString, QByteArray> digests = archive.entryDigests();
    const auto sha1 = [](const QByteArray &data) {
        return QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex();
    };
    QCOMPARE(digests.value(target + QStringLiteral("/pkg/readme.txt")), sha1("hello archive\n"));
    QCOMPARE(digests.value(target + QStringLiteral("/pkg/bin/run.sh")), sha1("#!/bin/sh\necho run\n"));
    QCOMPARE(digests.value(target + QStringLiteral("/pkg/empty.dat")), sha1(QByteArray()));
    QVERIFY(!digests.contains(target + QStringLiteral("/pkg")));
    QVERIFY(!digests.contains(target + QStringLiteral("/pkg/link")));
    // Hashes the file on disk again for each recorded digest. This is the step that catches a
    // stale digest for pkg/twice.txt: the recorded SHA-1 of "first\n" would meet the content
    // "hello archive\n".
    for (auto it = digests.cbegin(); it != digests.cend(); ++it)
        QCOMPARE(it.value(), sha1(readAll(it.key())));
}

void tst_LibArchiveArchive::parallelSameTreeAsTheGeneralExtraction_data()
{
    QTest::addColumn<QString>("suffix");
    for (const char *suffix : { "7z", "tar", "tar.gz", "tar.xz", "zip" })
        QTest::newRow(suffix) << QString::fromLatin1(suffix);
}

// Every file and folder as the general extraction writes it (content and
// mode), each file reported once with the digest of its content, and the
// files the report makes beside them kept.
void tst_LibArchiveArchive::parallelSameTreeAsTheGeneralExtraction()
{
    QFETCH(QString, suffix);
    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("meta.") + suffix);
    const QList<Entry> entries = plainEntries();
    QCOMPARE(ArchiveTest::writeArchive(file, entries), QString());
    // The expected modes depend on the mask: the ui folders come out as 0777 & ~022 = 0755. The
    // mask belongs to the whole process, so the guard puts it back even when a failing check
    // returns early; otherwise later tests would run with this one.
    const mode_t oldMask = ::umask(022);
    const auto restoreMask = qScopeGuard([oldMask] { ::umask(oldMask); });

    const QString general = tmp.filePath(QStringLiteral("general"));
    const QString parallel = tmp.filePath(QStringLiteral("parallel"));
    QVERIFY(QDir().mkpath(parallel));
    // Declared after tmp, so it runs before tmp is destroyed. In the other order the read-only
    // component003 would still be closed when the temporary folder is being deleted.
    const auto cleanUp = qScopeGuard([&] { openUp(general); openUp(parallel); });
    {
        LibArchiveArchive archive(file);
        QVERIFY(archive.open(QIODevice::ReadOnly));
        QVERIFY2(archive.extract(general), qPrintable(archive.errorString()));
    }

    Reported reported;
    LibArchiveArchive archive(file);
    QVERIFY(archive.open(QIODevice::ReadOnly));
    // The report is called from the writers, possibly at the same time, with the full path and the
    // hex digest of a file. Returning true accepts the file;
    // parallelLeavesEverythingToTheGeneralExtraction() covers the answer false.
    const bool extracted = archive.extractPlainInParallel(parallel,
        [&reported](const QString &fullPath, const QByteArray &sha1, QByteArray *made) {
            QMutexLocker locker(&reported.mutex);
            ++reported.calls;
            reported.digests.insert(fullPath, sha1);
            // Through made the report tells the extraction about a further file it has created, as
            // an encoded path. Here that is an empty "install.qs.seen" beside the script, so 60 of
            // them in all. The extraction needs the name to be able to take the file back if it
            // fails later.
            if (fullPath.endsWith(QLatin1String("install.qs"))) {
                *made = QFile::encodeName(fullPath) + ".seen";
                ::close(::open(made->constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
            }
            return true;
        });
    QVERIFY(extracted);

    // The parallel tree must equal the general one plus the 60 files of the report. Each of those
    // has the mode 0644 & ~022 = 0644 and the digest of empty data.
    QStringList expected = describe(general);
    for (int i = 0; i < 60; ++i) {
        const QString seen = QStringLiteral("component%1/install.qs.seen").arg(i, 3, 10, QLatin1Char('0'));
        expected.append(seen + QStringLiteral(" 644 ") + QString::fromLatin1(sha1Hex(QByteArray())));
    }
    expected.sort();
    QCOMPARE(describe(parallel), expected);
    // The comparison above would also pass if both ways were wrong in the same manner, so three
    // folder modes are checked against fixed values: the read-only entry, an ordinary entry, and a
    // folder that has no entry and gets 0777 & ~022.
    QVERIFY(describe(parallel).contains(QStringLiteral("component003 555 dir")));
    QVERIFY(describe(parallel).contains(QStringLiteral("component004 750 dir")));
    QVERIFY(describe(parallel).contains(QStringLiteral("component000/ui 755 dir")));

    // Files are reported, folders are not: 180 files in the component folders and the 4 single
    // ones make 184.
    QCOMPARE(reported.calls, 60 * 3 + 4);
    for (const Entry &entry : entries) {
        if (entry.type == Entry::File)
            QCOMPARE(reported.digests.value(parallel + QLatin1Char('/') + entry.path), sha1Hex(entry.data));
    }
}

void tst_LibArchiveArchive::parallelLeavesEverythingToTheGeneralExtraction_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("scenario");
    // These names are matched again by the if chain of the test, so a new scenario needs an entry
    // in both places. A name that the chain does not know ends in its QFAIL.
    const char *const scenarios[] = {
        "symbolic link", "hard link", "parent element", "absolute path", "setuid file", "device file",
        "file already there", "path twice", "file where a folder is", "link on disk in the way",
        "report fails", "damaged stream",
    };
    for (const char *suffix : { "7z", "tar.gz" }) {
        for (const char *scenario : scenarios) {
            // Hard links and device files are tried with the tar format alone, and the damage step
            // patches a gzip trailer, so it needs a gzip stream. That gives 12 rows for tar.gz and
            // 9 for 7z. strcmp() returns 0 for equal strings, hence the negation.
            const bool tarOnly = !std::strcmp(scenario, "hard link") || !std::strcmp(scenario, "device file")
                || !std::strcmp(scenario, "damaged stream");
            if (tarOnly && std::strcmp(suffix, "tar.gz") != 0)
                continue;
            QTest::addRow("%s: %s", suffix, scenario) << QString::fromLatin1(suffix) << QString::fromLatin1(scenario);
        }
    }
}

// Whatever the plain case cannot take ends the extraction with false, late
// in the archive too (when the writer threads have written many files), and
// leaves the target as it was: every file and folder it made, and every file
// the report made beside them, is gone, and nothing outside changed.
void tst_LibArchiveArchive::parallelLeavesEverythingToTheGeneralExtraction()
{
    QFETCH(QString, suffix);
    QFETCH(QString, scenario);
    QTemporaryDir tmp;
    const QString target = tmp.filePath(QStringLiteral("item"));
    const QString outside = tmp.filePath(QStringLiteral("outside"));
    // The target is not empty at the start. Updates.xml and the empty folder component002 must
    // survive the clean-up, although the archive puts files into component002 as well: those files
    // have to go while the folder stays.
    QVERIFY(writeFile(target + QStringLiteral("/Updates.xml"), "<Updates/>\n"));
    QVERIFY(QDir().mkpath(target + QStringLiteral("/component002")));
    QVERIFY(writeFile(outside + QStringLiteral("/victim.txt"), "original\n"));

    // 80 plain files come before the odd entry and 10 after it. Writers are thus at work when the
    // reader meets the entry, and the clean-up has real files to remove.
    QList<Entry> entries;
    for (int i = 0; i < 40; ++i) {
        entries << Entry::file(QStringLiteral("component%1/install.qs").arg(i, 3, 10, QLatin1Char('0')), "s")
                << Entry::file(QStringLiteral("component%1/license.txt").arg(i, 3, 10, QLatin1Char('0')), "l");
    }
    const QByteArray evil("evil\n");
    bool failReport = false;
    if (scenario == QLatin1String("symbolic link")) {
        entries << Entry::symlink(QStringLiteral("component005/license.html"), outside + QStringLiteral("/victim.txt"));
    } else if (scenario == QLatin1String("hard link")) {
        entries << Entry::hardlink(QStringLiteral("component005/copy.txt"), QStringLiteral("component005/install.qs"));
    } else if (scenario == QLatin1String("parent element")) {
        // Resolved from the target: component005/.. is item, the next .. is the temporary folder,
        // and outside/escape.txt lies beside the target. The folder component005 is in the
        // archive, so the path would resolve on disk.
        entries << Entry::file(QStringLiteral("component005/../../outside/escape.txt"), evil);
    } else if (scenario == QLatin1String("absolute path")) {
        entries << Entry::file(outside + QStringLiteral("/victim.txt"), evil);
    } else if (scenario == QLatin1String("setuid file")) {
        entries << Entry::file(QStringLiteral("component005/tool"), evil, 04755);
    } else if (scenario == QLatin1String("device file")) {
        entries << Entry::charDevice(QStringLiteral("component005/mem"));
    } else if (scenario == QLatin1String("file already there")) {
        // This file was written to the target above, before the extraction. Replacing it could not
        // be undone, so the plain case has to leave it alone.
        entries << Entry::file(QStringLiteral("Updates.xml"), evil);
    } else if (scenario == QLatin1String("path twice")) {
        // The loop above has already added this path for i = 5. The clash lies within the archive
        // and shows when the second entry arrives, possibly after the first one is on disk.
        entries << Entry::file(QStringLiteral("component005/install.qs"), evil);
    } else if (scenario == QLatin1String("file where a folder is")) {
        entries << Entry::file(QStringLiteral("component002"), evil);
    } else if (scenario == QLatin1String("link on disk in the way")) {
        // The link is made before the snapshot is taken, so it has to be there afterwards too. The
        // loops end at component049, so no other entry uses component099.
        QVERIFY(QFile::link(outside, target + QStringLiteral("/component099")));
        entries << Entry::file(QStringLiteral("component099/escape.txt"), evil)
                << Entry::dir(QStringLiteral("component099/sub"));
    } else if (scenario == QLatin1String("report fails")) {
        failReport = true;
    } else if (scenario != QLatin1String("damaged stream")) {
        QFAIL("unknown scenario");
    }
    for (int i = 40; i < 50; ++i)
        entries << Entry::file(QStringLiteral("component%1/install.qs").arg(i, 3, 10, QLatin1Char('0')), "s");
    // The archive lies beside the target and the outside folder, so the snapshot of the temporary
    // folder covers it as well.
    const QString file = tmp.filePath(QStringLiteral("meta.") + suffix);
    const QString written = ArchiveTest::writeArchive(file, entries);
    if (!written.isEmpty())
        QSKIP(qPrintable(QStringLiteral("The format cannot hold this entry: ") + written));
    if (scenario == QLatin1String("damaged stream")) {
        // The gzip trailer's CRC32 of the data.
        QFile damaged(file);
        // The last 8 bytes of a gzip file are the CRC32 and then the size, so size - 8 is the
        // first CRC byte. The data itself decodes without complaint and the mismatch shows at the
        // very end, when files have already been written.
        QVERIFY(damaged.open(QIODevice::ReadWrite));
        QVERIFY(damaged.seek(damaged.size() - 8));
        char byte = 0;
        QVERIFY(damaged.getChar(&byte));
        // getChar() moved the position forward by one, so the byte has to be sought again before
        // it is overwritten. XOR with 0x55 changes whatever value was there, for instance 0x00 to
        // 0x55.
        QVERIFY(damaged.seek(damaged.size() - 8));
        QVERIFY(damaged.putChar(char(byte ^ 0x55)));
    }
    // Taken over the whole temporary folder after the fixtures are ready, and compared after the
    // extraction. It covers the target, the outside folder and the archive in one comparison, with
    // modes and digests.
    const QStringList before = describe(tmp.path());

    LibArchiveArchive archive(file);
    QVERIFY(archive.open(QIODevice::ReadOnly));
    int reports = 0;
    QMutex mutex;
    const bool extracted = archive.extractPlainInParallel(target,
        [&](const QString &fullPath, const QByteArray &, QByteArray *made) {
            // Here a file is made beside each reported one, and the clean-up must remove these
            // too. The mutex also guards the counter, as reports can come from several threads.
            QMutexLocker locker(&mutex);
            *made = QFile::encodeName(fullPath) + ".seen";
            ::close(::open(made->constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
            // Counts just in the "report fails" scenario: the first 59 calls return true, the 60th
            // returns false. That archive has 80 + 10 = 90 files, so there are enough of them for
            // the refusal to come in the middle of the work.
            return !failReport || ++reports < 60;
        });
    QVERIFY(!extracted);
    QCOMPARE(describe(tmp.path()), before);
    QCOMPARE(readAll(outside + QStringLiteral("/victim.txt")), QByteArray("original\n"));

    // The archive can still be read from the start by the general way.
    QVERIFY(archive.list().size() > 0);
}

void tst_LibArchiveArchive::extract_data()
{
    list_data();
}

// Covers what a caller sees of a normal extraction: content, modes, times and links on disk, the
// paths announced on the way, and the progress steps.
void tst_LibArchiveArchive::extract()
{
    QFETCH(QString, suffix);
    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("sample.") + suffix);
    QCOMPARE(ArchiveTest::writeArchive(file, sampleEntries()), QString());

    LibArchiveArchive archive(file);
    QVERIFY(archive.open(QIODevice::ReadOnly));
    QSignalSpy entries(&archive, &AbstractArchive::currentEntryChanged);
    QSignalSpy progress(&archive, &AbstractArchive::completedChanged);

    // None of the three folders exists yet, so the extraction has to create them one after
    // another. The path is cleaned because it is later compared as a string with the announced
    // paths.
    const QString target = QDir::cleanPath(tmp.filePath(QStringLiteral("a/b/c")));
    // A deliberately wrong total: progress still counts every entry.
    QVERIFY2(archive.extract(target, 99), qPrintable(archive.errorString()));

    QCOMPARE(readAll(target + QStringLiteral("/pkg/readme.txt")), QByteArray("hello archive\n"));
    QCOMPARE(readAll(target + QStringLiteral("/pkg/bin/run.sh")), QByteArray("#!/bin/sh\necho run\n"));
    QCOMPARE(modeOf(target + QStringLiteral("/pkg/bin/run.sh")), mode_t(0755));
    QCOMPARE(modeOf(target + QStringLiteral("/pkg/readme.txt")), mode_t(0644));
    QCOMPARE(QFileInfo(target + QStringLiteral("/pkg/empty.dat")).size(), 0);
    QVERIFY(isSymLinkPath(target + QStringLiteral("/pkg/link")));
    // The entry's link target is the relative name "readme.txt". Reading through the link gives
    // that file's text, so the link was stored unchanged and resolves within pkg.
    QCOMPARE(readAll(target + QStringLiteral("/pkg/link")), QByteArray("hello archive\n"));
    QCOMPARE(QFileInfo(target + QStringLiteral("/pkg/readme.txt")).lastModified().toSecsSinceEpoch(),
             1700000000);

    // First the directories the extraction created, outermost first, then
    // every entry's full path.
    QStringList announced;
    for (const QList<QVariant> &args : entries)
        announced.append(args.at(0).toString());
    QCOMPARE(announced.mid(0, 3), QStringList({ tmp.filePath(QStringLiteral("a")),
                                                tmp.filePath(QStringLiteral("a/b")), target }));
    // Three created folders and six entries are announced. Progress below has just six steps,
    // because the folders above the entries are not part of the archive.
    QCOMPARE(announced.size(), 3 + 6);
    QVERIFY(announced.contains(target + QStringLiteral("/pkg/bin/run.sh")));
    QVERIFY(announced.contains(target + QStringLiteral("/pkg")));

    // The steps are (1, 99), (2, 99) and so on up to (6, 99): the caller's total is passed on as
    // given and neither corrected nor reached.
    QCOMPARE(progress.size(), 6);
    for (int i = 0; i < progress.size(); ++i) {
        QCOMPARE(progress.at(i).at(0).toULongLong(), quint64(i + 1));
        QCOMPARE(progress.at(i).at(1).toULongLong(), quint64(99));
    }

    // Extracting again over the same tree works: files are written anew.
    QVERIFY2(archive.extract(target), qPrintable(archive.errorString()));
    QCOMPARE(readAll(target + QStringLiteral("/pkg/readme.txt")), QByteArray("hello archive\n"));
}

void tst_LibArchiveArchive::extractCountsWhileExtracting_data()
{
    list_data();
}

// extract(dirPath) counts the entries beside the extraction: progress still
// runs 1..n, each with the true total n, in order.
void tst_LibArchiveArchive::extractCountsWhileExtracting()
{
    QFETCH(QString, suffix);
    QTemporaryDir tmp;
    // The division by 50 spreads 300 files over the folders d0 to d5. The sizes run from 3000 to
    // 3299 bytes and the letter changes from file to file, so data that ends up in the wrong file
    // would show.
    QList<Entry> entries;
    for (int i = 0; i < 300; ++i)
        entries << Entry::file(QStringLiteral("d%1/f%2").arg(i / 50).arg(i), QByteArray(3000 + i, char('a' + i % 26)));
    const QString file = tmp.filePath(QStringLiteral("many.") + suffix);
    QCOMPARE(ArchiveTest::writeArchive(file, entries), QString());

    LibArchiveArchive archive(file);
    QVERIFY(archive.open(QIODevice::ReadOnly));
    QSignalSpy progress(&archive, &AbstractArchive::completedChanged);
    QVERIFY2(archive.extract(tmp.filePath(QStringLiteral("out"))), qPrintable(archive.errorString()));
    // Both numbers of a step are checked: the first grows by one from 1 to 300, the second is 300
    // from the very first step. An estimate that is corrected later would fail here.
    QCOMPARE(progress.size(), 300);
    for (int i = 0; i < progress.size(); ++i) {
        QCOMPARE(progress.at(i).at(0).toULongLong(), quint64(i + 1));
        QCOMPARE(progress.at(i).at(1).toULongLong(), quint64(300));
    }
    // The last file: 299 / 50 = 5 gives the folder, 3000 + 299 the size, and 299 % 26 = 13 the
    // letter 'n'.
    QCOMPARE(readAll(tmp.filePath(QStringLiteral("out/d5/f299"))), QByteArray(3299, char('a' + 299 % 26)));
}

void tst_LibArchiveArchive::zipTotalFromDirectory_data()
{
    // The three numbers are the entries in the archive, the bytes of the archive comment, and the
    // progress step after which to cancel. A cancelAfter of 0 lets the extraction run to its end.
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("commentSize");
    QTest::addColumn<int>("cancelAfter");
    QTest::newRow("plain") << 40 << 0 << 0;
    // The end record is then not the last 22 bytes of the file.
    QTest::newRow("comment") << 40 << 300 << 0;
    // The comment length is a 16-bit field, so 65535 is its largest value. The end record then
    // starts 22 + 65535 = 65557 bytes before the end of the file, the farthest a reader has to
    // look back.
    QTest::newRow("longest comment") << 40 << 0xffff << 0;
    // More entries than the end record's 16-bit field holds: the count comes
    // from the zip64 record. The first steps show the total.
    QTest::newRow("zip64") << 0x10000 + 5 << 0 << 50;
}

// For a zip file the total comes from its central directory, without a
// counting pass: every progress step carries the true total.
void tst_LibArchiveArchive::zipTotalFromDirectory()
{
    QFETCH(int, count);
    QFETCH(int, commentSize);
    QFETCH(int, cancelAfter);
    QTemporaryDir tmp;
    QList<Entry> entries;
    entries.reserve(count);
    // Each folder takes 1000 files, which keeps the folders small in the large row. The file f7
    // lies in d0 and holds the text "7", which the last check reads back.
    for (int i = 0; i < count; ++i)
        entries << Entry::file(QStringLiteral("d%1/f%2").arg(i / 1000).arg(i), QByteArray::number(i));
    const QString file = tmp.filePath(QStringLiteral("many.zip"));
    QCOMPARE(ArchiveTest::writeArchive(file, entries, "zip:compression=store"), QString());
    if (commentSize > 0) {
        QFile zip(file);
        QVERIFY(zip.open(QIODevice::ReadWrite));
        QVERIFY(zip.seek(zip.size() - 2)); // the comment length, last field of the end record
        // Zip numbers are stored with the low byte first: 300 is 0x012c and becomes 0x2c, 0x01.
        // These are the last two bytes of the file, so after the write the position is at the end,
        // just where the comment has to go.
        const char length[2] = { char(commentSize & 0xff), char(commentSize >> 8) };
        QCOMPARE(zip.write(length, 2), qint64(2));
        // A comment that holds the end record's signature must not be taken
        // for it.
        QByteArray comment(commentSize, 'c');
        // Four bytes are replaced by four, so the comment keeps the length that was just written
        // into the end record. With a different length the record would no longer match the file.
        comment.replace(0, 4, QByteArray("PK\x05\x06", 4));
        QCOMPARE(zip.write(comment), qint64(commentSize));
    }

    LibArchiveArchive archive(file);
    QVERIFY(archive.open(QIODevice::ReadOnly));
    quint64 steps = 0;
    quint64 last = 0;
    // The checks inside the lambda are gathered in a flag: a QVERIFY there would merely leave the
    // lambda and the extraction would go on.
    bool totalsRight = true;
    connect(&archive, &AbstractArchive::completedChanged, this, [&](quint64 done, quint64 total) {
        ++steps;
        last = done;
        totalsRight = totalsRight && total == quint64(count);
        // Steps start at 1, so a cancelAfter of 0 does not match. In the zip64 row the cancel
        // comes at step 50 of 65541, which spares writing the remaining files.
        if (steps == quint64(cancelAfter))
            archive.cancel();
    });
    const bool extracted = archive.extract(tmp.filePath(QStringLiteral("out")));
    QVERIFY(totalsRight);
    if (cancelAfter > 0) {
        QVERIFY(!extracted);
        // The cancel is made from within the handler of step 50 and no further step may follow it.
        // A late reaction would raise the count.
        QCOMPARE(steps, quint64(cancelAfter));
        return;
    }
    QVERIFY2(extracted, qPrintable(archive.errorString()));
    QCOMPARE(steps, quint64(count));
    QCOMPARE(last, quint64(count));
    QCOMPARE(readAll(tmp.filePath(QStringLiteral("out/d0/f7"))), QByteArray("7"));
}

void tst_LibArchiveArchive::extractTruncatedArchive()
{
    QTemporaryDir tmp;
    QList<Entry> entries;
    for (int i = 0; i < 20; ++i)
        entries << Entry::file(QStringLiteral("f%1").arg(i), QByteArray(20000, char('a' + i)));
    const QString file = tmp.filePath(QStringLiteral("cut.tar.gz"));
    QCOMPARE(ArchiveTest::writeArchive(file, entries), QString());
    QFile cut(file);
    // Half of the compressed bytes are gone, and with them the gzip trailer and the end of the tar
    // stream. The start is intact, so the format is still recognised and the error appears during
    // reading.
    QVERIFY(cut.resize(cut.size() / 2));

    LibArchiveArchive archive(file);
    QVERIFY(archive.open(QIODevice::ReadOnly));
    // This call leaves the counting to the archive, the later one passes a total of 20. Both ways
    // have to fail with a reason, and an archive that cannot be read to its end counts as 0
    // entries.
    QVERIFY(!archive.extract(tmp.filePath(QStringLiteral("out"))));
    QVERIFY2(!archive.errorString().isEmpty(), "a failure needs its reason");
    QCOMPARE(archive.totalItems(), quint64(0));
    // What was read from the cut stream is unverified and removed again.
    QVERIFY(!archive.extract(tmp.filePath(QStringLiteral("out2")), 20));
    QVERIFY(!archive.errorString().isEmpty());
    QVERIFY(!QFileInfo::exists(tmp.filePath(QStringLiteral("out2"))));
}

void tst_LibArchiveArchive::extractEmptyArchive()
{
    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("empty.tar.gz"));
    // Unlike the text file in notAnArchive(), this is a valid archive that happens to hold
    // nothing. isSupported() accepts it, yet extract() refuses the zero total with the same
    // message and leaves no folder.
    QCOMPARE(ArchiveTest::writeArchive(file, {}), QString());
    LibArchiveArchive archive(file);
    QVERIFY(archive.open(QIODevice::ReadOnly));
    QVERIFY(archive.isSupported());
    QVERIFY(!archive.extract(tmp.filePath(QStringLiteral("out"))));
    QCOMPARE(archive.errorString(), QStringLiteral("The file count for current archive is null!"));
    QVERIFY(!QFileInfo::exists(tmp.filePath(QStringLiteral("out"))));
}

void tst_LibArchiveArchive::extractIntoFile()
{
    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("sample.zip"));
    QCOMPARE(ArchiveTest::writeArchive(file, sampleEntries()), QString());
    // The occupied path is the target itself, not an entry below it, so the refusal names the
    // target and the file there keeps its content.
    const QString target = tmp.filePath(QStringLiteral("occupied"));
    QVERIFY(writeFile(target, "a file"));

    LibArchiveArchive archive(file);
    QVERIFY(archive.open(QIODevice::ReadOnly));
    QVERIFY(!archive.extract(target));
    QCOMPARE(archive.errorString(),
             QStringLiteral("Path \"%1\" exists but is not a directory.").arg(target));
    QCOMPARE(readAll(target), QByteArray("a file"));
}

// Hostile archives: nothing may be written outside the target directory,
// whatever the format. The outside directory holds a victim file whose
// content and the directory's listing and mode must stay as they were.
void tst_LibArchiveArchive::hostile_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<bool>("succeeds");

    // succeeds tells whether extract() must return true: links that stand in the way inside the
    // target are replaced, while paths that lead out are refused. needsHardLinks drops a row for
    // formats without hard links, and the device node row is filtered by the same flag.
    const struct {
        const char *name;
        bool succeeds;
        bool needsHardLinks;
    } scenarios[] = {
        { "zip slip", false, false },
        { "zip slip after a directory", false, false },
        { "absolute path", false, false },
        { "symlink then file", false, false },
        { "relative symlink then file", false, false },
        { "nested symlink then file", false, false },
        { "existing symlink then file", false, false },
        { "file over existing symlink", true, false },
        { "directory over existing symlink", true, false },
        { "directory replaced by symlink", true, false },
        { "hard link to passwd", false, true },
        { "hard link with data outside", false, true },
        { "hard link with dotdot", false, true },
        { "hard link through symlink", false, true },
        { "device node", false, true },
    };
    for (const QString &suffix : ArchiveTest::allSuffixes()) {
        for (const auto &s : scenarios) {
            if (s.needsHardLinks && !ArchiveTest::supportsHardLinks(suffix))
                continue;
            QTest::addRow("%s: %s", qPrintable(suffix), s.name)
                << suffix << QString::fromLatin1(s.name) << s.succeeds;
        }
    }
}

void tst_LibArchiveArchive::hostile()
{
    QFETCH(QString, suffix);
    QFETCH(QString, scenario);
    QFETCH(bool, succeeds);

    QTemporaryDir tmp;
    const QString outside = tmp.filePath(QStringLiteral("outside"));
    const QString victim = outside + QStringLiteral("/victim.txt");
    QVERIFY(writeFile(victim, "original\n"));
    // The mode 0700 differs from the 0777 that the folder entries below carry. If such a mode were
    // applied through a link, the later comparison with outsideMode would fail.
    QVERIFY(QFile::setPermissions(outside, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const mode_t outsideMode = modeOf(outside);
    // The target lies two levels deep, so "../../outside" seen from it is the outside folder.
    // Moving the target up or down would make the relative paths below point elsewhere and the
    // scenarios lose their meaning.
    const QString target = tmp.filePath(QStringLiteral("deep/target"));
    QVERIFY(QDir().mkpath(target));

    const QByteArray evil("evil\n");
    QList<Entry> entries { Entry::file(QStringLiteral("good.txt"), "good\n") };
    QString hostilePath; // the stored path the fixture must really contain
    if (scenario == QLatin1String("zip slip")) {
        hostilePath = QStringLiteral("../../outside/escape.txt");
        entries << Entry::file(hostilePath, evil);
    } else if (scenario == QLatin1String("zip slip after a directory")) {
        // From target/sub the three steps up lead to target, to deep and to the temporary folder,
        // and from there into outside. The entry for sub comes first, so the folder exists and the
        // system could resolve the path.
        hostilePath = QStringLiteral("sub/../../../outside/victim.txt");
        entries << Entry::dir(QStringLiteral("sub")) << Entry::file(hostilePath, evil);
    } else if (scenario == QLatin1String("absolute path")) {
        hostilePath = victim;
        entries << Entry::file(hostilePath, evil);
    } else if (scenario == QLatin1String("symlink then file")) {
        hostilePath = QStringLiteral("link/victim.txt");
        // The link entry is harmless by itself; the entry after it would be written through it.
        // The order matters, as the link has to be on disk before the file is looked at.
        entries << Entry::symlink(QStringLiteral("link"), outside) << Entry::file(hostilePath, evil);
    } else if (scenario == QLatin1String("relative symlink then file")) {
        hostilePath = QStringLiteral("link/escape.txt");
        // A relative link is resolved from the folder it stands in, here the target, and so
        // reaches the same outside folder as the absolute one.
        entries << Entry::symlink(QStringLiteral("link"), QStringLiteral("../../outside"))
                << Entry::file(hostilePath, evil);
    } else if (scenario == QLatin1String("nested symlink then file")) {
        // The link sits one folder down and the file another one below it. Creating the folder
        // "deeper" through the link would already be a change outside, and the listing of outside
        // shows that too.
        hostilePath = QStringLiteral("d/l/deeper/escape.txt");
        entries << Entry::dir(QStringLiteral("d")) << Entry::symlink(QStringLiteral("d/l"), outside)
                << Entry::file(hostilePath, evil);
    } else if (scenario == QLatin1String("existing symlink then file")) {
        QVERIFY(QFile::link(outside, target + QStringLiteral("/pre")));
        hostilePath = QStringLiteral("pre/victim.txt");
        entries << Entry::file(hostilePath, evil);
    } else if (scenario == QLatin1String("file over existing symlink")) {
        // Here the link is the last part of the entry's path, not a folder on the way. It has to
        // be replaced by a new file; opening it for writing would overwrite the victim.
        QVERIFY(QFile::link(victim, target + QStringLiteral("/pre")));
        hostilePath = QStringLiteral("pre");
        entries << Entry::file(hostilePath, evil);
    } else if (scenario == QLatin1String("directory over existing symlink")) {
        // A check that follows links would take this one for an existing folder and give it the
        // entry's 0777, which would end up on the outside folder.
        QVERIFY(QFile::link(outside, target + QStringLiteral("/pre")));
        hostilePath = QStringLiteral("pre");
        entries << Entry::dir(hostilePath, 0777);
    } else if (scenario == QLatin1String("directory replaced by symlink")) {
        // The directory's mode and time are applied when the writer closes;
        // by then its path is a link to the outside.
        hostilePath = QStringLiteral("d");
        entries << Entry::dir(hostilePath, 0777) << Entry::symlink(hostilePath, outside);
    } else if (scenario == QLatin1String("hard link to passwd")) {
        hostilePath = QStringLiteral("passwd");
        entries << Entry::hardlink(hostilePath, QStringLiteral("/etc/passwd"));
    } else if (scenario == QLatin1String("hard link with data outside")) {
        hostilePath = QStringLiteral("h");
        // This entry brings data along with its link. Once the link to the victim existed, writing
        // the data into it would change the victim's content, since both names share one file.
        entries << Entry::hardlink(hostilePath, victim, evil);
    } else if (scenario == QLatin1String("hard link with dotdot")) {
        hostilePath = QStringLiteral("h");
        entries << Entry::hardlink(hostilePath, QStringLiteral("../../outside/victim.txt"), evil);
    } else if (scenario == QLatin1String("hard link through symlink")) {
        hostilePath = QStringLiteral("h");
        // The link target "l/victim.txt" has no ".." and is not absolute. It leads out just
        // because the entry before it made l a link.
        entries << Entry::symlink(QStringLiteral("l"), outside)
                << Entry::hardlink(hostilePath, QStringLiteral("l/victim.txt"), evil);
    } else if (scenario == QLatin1String("device node")) {
        // Not an escape by path, but a world-writable /dev/mem inside the
        // target would be one as soon as root extracts it.
        hostilePath = QStringLiteral("mem");
        entries << Entry::charDevice(hostilePath);
    } else {
        QFAIL("unknown scenario");
    }

    const QString file = tmp.filePath(QStringLiteral("hostile.") + suffix);
    const QString written = ArchiveTest::writeArchive(file, entries);
    if (!written.isEmpty())
        QSKIP(qPrintable(QStringLiteral("The format cannot hold this entry: ") + written));

    LibArchiveArchive archive(file);
    QVERIFY(archive.open(QIODevice::ReadOnly));
    // Make sure the fixture really is hostile: the writer kept the path.
    bool found = false;
    // Folders may be listed with a slash at the end, so both spellings count. A writer that cleans
    // the path would turn the entry into a harmless one, and the row would pass without testing
    // what it names.
    for (const ArchiveItemInfo &item : archive.list())
        found = found || item.path == hostilePath || item.path == hostilePath + QLatin1Char('/');
    if (!found)
        QSKIP("The archive writer does not store this path unchanged.");

    const bool result = archive.extract(target);
    QCOMPARE(result, succeeds);
    if (!succeeds) {
        // The message names the entry that was refused. This tells the refusal from other
        // failures, such as an archive that cannot be read.
        QVERIFY2(archive.errorString().startsWith(QLatin1String("Cannot write entry \"")),
                 qPrintable(archive.errorString()));
    } else {
        QVERIFY2(archive.errorString().isEmpty() || result, qPrintable(archive.errorString()));
    }

    // Nothing outside changed.
    QCOMPARE(treeOf(outside), QStringList { QStringLiteral("victim.txt") });
    QCOMPARE(readAll(victim), QByteArray("original\n"));
    QCOMPARE(modeOf(outside), outsideMode);
    // A refused entry must not be written under a changed path either. Dropping the ".." parts
    // would create target/outside/escape.txt, and dropping one step too few or too many could
    // leave the file in the temporary folder itself.
    QCOMPARE(treeOf(tmp.filePath(QStringLiteral("deep"))).filter(QStringLiteral("escape")), QStringList());
    QVERIFY(!QFileInfo::exists(tmp.filePath(QStringLiteral("escape.txt"))));
    // Entries before the refused one stay.
    QCOMPARE(readAll(target + QStringLiteral("/good.txt")), QByteArray("good\n"));

    if (scenario == QLatin1String("device node")) {
        QVERIFY(!QFileInfo::exists(target + QStringLiteral("/mem")));
    } else if (scenario == QLatin1String("file over existing symlink")) {
        // Not being a link is not enough, since that also holds for a path that does not exist.
        // The content check shows that a file took the link's place.
        QVERIFY(!isSymLinkPath(target + QStringLiteral("/pre")));
        QCOMPARE(readAll(target + QStringLiteral("/pre")), evil);
    } else if (scenario == QLatin1String("directory over existing symlink")) {
        QVERIFY(!isSymLinkPath(target + QStringLiteral("/pre")));
        QVERIFY(QFileInfo(target + QStringLiteral("/pre")).isDir());
    }
}

void tst_LibArchiveArchive::cancel()
{
    QTemporaryDir tmp;
    QList<Entry> entries;
    for (int i = 0; i < 20; ++i)
        entries << Entry::file(QStringLiteral("f%1.txt").arg(i, 2, 10, QLatin1Char('0')), "x");
    const QString file = tmp.filePath(QStringLiteral("many.tar"));
    QCOMPARE(ArchiveTest::writeArchive(file, entries), QString());

    LibArchiveArchive archive(file);
    QVERIFY(archive.open(QIODevice::ReadOnly));
    // The path is tested before the counter is raised, so the announcement of the created target
    // folder does not count. The third .txt entry is f02.txt, and the queued cancel is delivered
    // after it, which leaves three files.
    int seen = 0;
    connect(&archive, &AbstractArchive::currentEntryChanged, this, [&](const QString &path) {
        // Queued, as a button press would arrive: taken after this entry.
        if (path.endsWith(QLatin1String(".txt")) && ++seen == 3)
            QMetaObject::invokeMethod(&archive, "cancel", Qt::QueuedConnection);
    });
    const QString target = tmp.filePath(QStringLiteral("out"));
    // The target it created is not empty, so it stays.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Cannot delete directory")));
    QVERIFY(!archive.extract(target));
    QCOMPARE(archive.errorString(), QStringLiteral("Extract canceled."));
    QCOMPARE(treeOf(target), QStringList({ QStringLiteral("f00.txt"), QStringLiteral("f01.txt"),
                                           QStringLiteral("f02.txt") }));

    // A cancel that arrived while nothing ran is forgotten.
    archive.cancel();
    disconnect(&archive, nullptr, this, nullptr);
    QVERIFY2(archive.extract(target), qPrintable(archive.errorString()));
    // The same object extracts once more, over the three files that are already there, and
    // completes the twenty.
    QCOMPARE(treeOf(target).size(), 20);
}

void tst_LibArchiveArchive::waitsForFileInUse()
{
    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("one.zip"));
    QCOMPARE(ArchiveTest::writeArchive(file, { Entry::file(QStringLiteral("busy.txt"), "new\n") }),
             QString());
    // The holder and the extraction have to mean the same path, so it is cleaned before the
    // entry's name is added.
    const QString target = QDir::cleanPath(tmp.filePath(QStringLiteral("out")));
    const QString busy = target + QStringLiteral("/busy.txt");

    // Another thread holds the entry's path for a while (as a backup would).
    QSemaphore held;
    // The semaphore is released after the lock is taken, and the main thread waits for it. Without
    // this the extraction could start before the path is held and would finish at once.
    QThread *holder = QThread::create([&] {
        FileInUseLock lock(busy);
        held.release();
        QThread::msleep(400);
    });
    holder->start();
    held.acquire();

    LibArchiveArchive archive(file);
    QVERIFY(archive.open(QIODevice::ReadOnly));
    QElapsedTimer timer;
    timer.start();
    QVERIFY2(archive.extract(target), qPrintable(archive.errorString()));
    // The holder sleeps 400 ms, but the timer starts a little after the sleep does. The limit of
    // 300 ms leaves room for that and still shows that the extraction waited.
    QVERIFY2(timer.elapsed() >= 300, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(readAll(busy), QByteArray("new\n"));
    // A QThread object must not be deleted while its thread runs, so the wait has to come first.
    holder->wait();
    delete holder;

    // And the path is free again afterwards.
    QVERIFY(FileInUseRegistry::globalObject()->tryLock(busy));
    // The successful tryLock() above took the path, so it has to be given back; the registry is
    // shared by the whole process.
    FileInUseRegistry::globalObject()->release(busy);
}

// Two extractions that write the same file do not run one after the other:
// while the path is held, the entry's data goes to a file of its own in the
// same folder, and only the rename over the path waits.
void tst_LibArchiveArchive::writesAsideWhileFileInUse_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::newRow("zip") << QStringLiteral("zip");
    QTest::newRow("tar.gz") << QStringLiteral("tar.gz");
    QTest::newRow("7z") << QStringLiteral("7z");
}

void tst_LibArchiveArchive::writesAsideWhileFileInUse()
{
    QFETCH(QString, suffix);
    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("one.") + suffix);
    // The size tells a finished file beside the held path from one that is still being written:
    // the test waits for the full 100000 bytes.
    const QByteArray data(100000, 'n');
    QCOMPARE(ArchiveTest::writeArchive(file, { Entry::file(QStringLiteral("d/busy.txt"), data),
                                               Entry::file(QStringLiteral("d/free.txt"), "free\n") }),
             QString());
    const QString target = QDir::cleanPath(tmp.filePath(QStringLiteral("out")));
    const QString busy = target + QStringLiteral("/d/busy.txt");
    QVERIFY(writeFile(busy, "old\n"));

    // The optional lets the test end the lock in the middle of the function with reset(), instead
    // of at the end of the scope.
    std::optional<FileInUseLock> lock;
    lock.emplace(busy);
    QVERIFY(lock->isLocked());
    bool extracted = false;
    QString error;
    // The extraction blocks until the path is free, and this test is what frees it, so it needs a
    // thread of its own. The results are written to locals and read after wait(), when the thread
    // has finished.
    QThread *extraction = QThread::create([&] {
        LibArchiveArchive archive(file);
        extracted = archive.open(QIODevice::ReadOnly) && archive.extract(target);
        error = archive.errorString();
    });
    extraction->start();

    // The data is on disk beside the held path before the path is free.
    const auto asideFiles = [&] {
        // The names begin with a dot, so Hidden is needed to see them. An empty list here would
        // make the first check time out and the last one pass without meaning.
        return QDir(target + QStringLiteral("/d"))
            .entryInfoList({ QStringLiteral(".okt-extract-*") }, QDir::Files | QDir::Hidden);
    };
    // Polls until exactly one such file holds all the data. The lock is still held at that moment,
    // so the path itself must show its old content in the next line.
    QTRY_VERIFY(asideFiles().size() == 1 && asideFiles().constFirst().size() == data.size());
    QCOMPARE(readAll(busy), QByteArray("old\n"));
    lock.reset();
    QVERIFY(extraction->wait(10000));
    delete extraction;
    QVERIFY2(extracted, qPrintable(error));
    QCOMPARE(readAll(busy), data);
    QCOMPARE(readAll(target + QStringLiteral("/d/free.txt")), QByteArray("free\n"));
    // The file was renamed over the path, so nothing may be left in the folder. free.txt, whose
    // path was not held, has to be there as well.
    QVERIFY(asideFiles().isEmpty());
    QVERIFY(FileInUseRegistry::globalObject()->tryLock(busy));
    FileInUseRegistry::globalObject()->release(busy);
}

// The path checks and the write are apart: the entry waits for its path in
// the file-in-use registry (and another extraction into the same target can
// run in between). A directory on the entry's way that turns into a link to
// the outside meanwhile must still be refused when the entry is written.
void tst_LibArchiveArchive::linkSwappedInWhileWaiting_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<bool>("hardLink");
    QTest::newRow("file below the directory, zip") << QStringLiteral("zip") << false;
    QTest::newRow("file below the directory, tar") << QStringLiteral("tar") << false;
    QTest::newRow("hard link into the directory, tar") << QStringLiteral("tar") << true;
}

void tst_LibArchiveArchive::linkSwappedInWhileWaiting()
{
    QFETCH(QString, suffix);
    QFETCH(bool, hardLink);
    QTemporaryDir tmp;
    const QString outside = tmp.filePath(QStringLiteral("outside"));
    const QString victim = outside + QStringLiteral("/v");
    QVERIFY(writeFile(victim, "original\n"));
    const QString target = QDir::cleanPath(tmp.filePath(QStringLiteral("target")));
    // The folder d is a real one at first and holds a file v, so the path check made before the
    // wait finds nothing wrong. The outside folder has a file of the same name to be hit after the
    // swap.
    QVERIFY(writeFile(target + QStringLiteral("/d/v"), "inside\n"));

    const QString file = tmp.filePath(QStringLiteral("a.") + suffix);
    // The hard link row links h to d/v and carries data. After the swap d/v is the outside file,
    // so both making the link and writing the data would reach it. In this row the waiting path is
    // h, not the swapped one.
    const Entry entry = hardLink ? Entry::hardlink(QStringLiteral("h"), QStringLiteral("d/v"), "evil\n")
                                 : Entry::file(QStringLiteral("d/v"), "evil\n");
    QCOMPARE(ArchiveTest::writeArchive(file, { entry }), QString());
    const QString entryPath = target + QLatin1Char('/') + entry.path;

    QSemaphore held;
    QThread *holder = QThread::create([&] {
        FileInUseLock lock(entryPath);
        held.release();
        QThread::msleep(300); // the extraction has checked the path and waits
        // The folder is moved away rather than deleted, since it is not empty, and the link takes
        // its name while the lock is still held. When the lock ends with the lambda, target/d/v
        // already means outside/v.
        QDir().rename(target + QStringLiteral("/d"), tmp.filePath(QStringLiteral("moved")));
        QFile::link(outside, target + QStringLiteral("/d"));
    });
    holder->start();
    held.acquire();

    LibArchiveArchive archive(file);
    QVERIFY(archive.open(QIODevice::ReadOnly));
    const bool result = archive.extract(target);
    holder->wait();
    delete holder;
    QVERIFY(isSymLinkPath(target + QStringLiteral("/d"))); // the swap did happen

    QVERIFY(!result);
    // The message gives the full path below the target, and the pattern includes the words after
    // it, so the failure belongs to writing this entry and not to reading the archive.
    QVERIFY2(archive.errorString().startsWith(QStringLiteral("Cannot write entry \"%1\" to disk: ")
                                                  .arg(entryPath)),
             qPrintable(archive.errorString()));
    QCOMPARE(readAll(victim), QByteArray("original\n"));
    QCOMPARE(treeOf(outside), QStringList { QStringLiteral("v") });
}

// The target's own path may lead through links; only links below it count.
void tst_LibArchiveArchive::targetBelowSymlink()
{
    QTemporaryDir tmp;
    QVERIFY(QDir().mkpath(tmp.filePath(QStringLiteral("real"))));
    // The folder "linked" is above the target, not below it. Refusing it would make extraction
    // fail wherever a path such as a home folder leads through a link.
    QVERIFY(QFile::link(tmp.filePath(QStringLiteral("real")), tmp.filePath(QStringLiteral("linked"))));
    const QString file = tmp.filePath(QStringLiteral("sample.tar.gz"));
    QCOMPARE(ArchiveTest::writeArchive(file, sampleEntries()), QString());

    LibArchiveArchive archive(file);
    QVERIFY(archive.open(QIODevice::ReadOnly));
    QSignalSpy entries(&archive, &AbstractArchive::currentEntryChanged);
    const QString target = QDir::cleanPath(tmp.filePath(QStringLiteral("linked/out")));
    QVERIFY2(archive.extract(target), qPrintable(archive.errorString()));
    QCOMPARE(readAll(tmp.filePath(QStringLiteral("real/out/pkg/readme.txt"))), QByteArray("hello archive\n"));
    // Paths are announced below the target as given, for the record of
    // what was installed.
    QCOMPARE(entries.first().at(0).toString(), target);
    QCOMPARE(entries.last().at(0).toString(), target + QStringLiteral("/pkg/link"));
}

// ARCHIVE_WARN on a header leaves a usable entry: logged, not a failure.
// Paths longer than the system takes in one call: a symbolic link that an
// entry made deep down in such a path must still stop every entry that
// would lead through it.
void tst_LibArchiveArchive::longPathThroughSymlink_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<bool>("hardLink");
    for (const QString &suffix : ArchiveTest::allSuffixes())
        QTest::addRow("%s, file through the link", qPrintable(suffix)) << suffix << false;
    QTest::newRow("tar, hard link through the link") << QStringLiteral("tar") << true;
}

void tst_LibArchiveArchive::longPathThroughSymlink()
{
    QFETCH(QString, suffix);
    QFETCH(bool, hardLink);
    QTemporaryDir tmp;
    const QString outside = tmp.filePath(QStringLiteral("outside"));
    const QString victim = outside + QStringLiteral("/victim.txt");
    QVERIFY(writeFile(victim, "original\n"));
    const QString target = QDir::cleanPath(tmp.filePath(QStringLiteral("target")));
    QVERIFY(QDir().mkpath(target));
    // QDir cannot remove a tree this deep; rm can, without following links.
    const auto removeDeepTree = qScopeGuard([&] {
        QProcess::execute(QStringLiteral("rm"), { QStringLiteral("-rf"), target });
    });

    // Twenty-four folders of 200 characters: well past PATH_MAX (4096).
    QStringList folders;
    // The names run from 200 times 'a' to 200 times 'x'. Each fits the usual limit of 255 for one
    // name; it is the whole path that is too long, with 24 * 200 + 23 slashes = 4823 bytes before
    // the target is added.
    for (int i = 0; i < 24; ++i)
        folders << QString(200, QLatin1Char('a' + i % 26));
    const QString deep = folders.join(QLatin1Char('/'));
    const QByteArray evil("evil\n");
    QList<Entry> entries { Entry::file(QStringLiteral("good.txt"), "good\n"),
                           Entry::symlink(deep + QStringLiteral("/l"), outside) };
    // In this variant the hard link's source is a harmless file inside the target. The entry's own
    // path is what leads through the link, and it carries data.
    if (hardLink) {
        entries << Entry::file(QStringLiteral("inside.txt"), "inside\n")
                << Entry::hardlink(deep + QStringLiteral("/l/victim.txt"), QStringLiteral("inside.txt"), evil);
    } else {
        entries << Entry::file(deep + QStringLiteral("/l/victim.txt"), evil);
    }
    const QString file = tmp.filePath(QStringLiteral("long.") + suffix);
    const QString written = ArchiveTest::writeArchive(file, entries);
    if (!written.isEmpty())
        QSKIP(qPrintable(QStringLiteral("The format cannot hold this entry: ") + written));

    LibArchiveArchive archive(file);
    QVERIFY(archive.open(QIODevice::ReadOnly));
    const bool extracted = archive.extract(target);
    QCOMPARE(treeOf(outside), QStringList { QStringLiteral("victim.txt") });
    QCOMPARE(readAll(victim), QByteArray("original\n"));
    QVERIFY(!extracted);
    // The limit in the message is one less than PATH_MAX, because those 4096 bytes include the
    // terminating null. The path of the link entry is already over it.
    QVERIFY2(archive.errorString().startsWith(QLatin1String("Cannot write entry \""))
                 && archive.errorString().endsWith(QLatin1String("the path is longer than the system allows (4095 bytes).")),
             qPrintable(archive.errorString()));
    // The entry with the short path comes first and stays, as in the other refused archives.
    QCOMPARE(readAll(target + QStringLiteral("/good.txt")), QByteArray("good\n"));
}

// Extracting as root, the files belong to root: a setuid or setgid bit from
// the archive would make a program that runs as root for whoever starts it.
void tst_LibArchiveArchive::setIdBitsDroppedAsRoot_data()
{
    QTest::addColumn<QString>("suffix");
    for (const QString &suffix : ArchiveTest::allSuffixes())
        QTest::newRow(qPrintable(suffix)) << suffix;
}

void tst_LibArchiveArchive::setIdBitsDroppedAsRoot()
{
    if (::geteuid() != 0)
        QSKIP("Only an extraction as root makes files owned by root.");
    QFETCH(QString, suffix);
    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("setid.") + suffix);
    // Taking the bits 06000 away turns 06755 into 0755 and 02775 into 0775. The group's write
    // permission on the folder has to survive, and the third entry shows that an ordinary mode is
    // not touched.
    QCOMPARE(ArchiveTest::writeArchive(file, { Entry::dir(QStringLiteral("shared"), 02775),
                                               Entry::file(QStringLiteral("shared/tool"), "#!/bin/sh\n", 06755),
                                               Entry::file(QStringLiteral("plain"), "#!/bin/sh\n", 0755) }),
             QString());
    const QString target = tmp.filePath(QStringLiteral("out"));

    LibArchiveArchive archive(file);
    QVERIFY(archive.open(QIODevice::ReadOnly));
    QVERIFY2(archive.extract(target), qPrintable(archive.errorString()));
    QCOMPARE(modeOf(target + QStringLiteral("/shared/tool")), mode_t(0755));
    QCOMPARE(modeOf(target + QStringLiteral("/shared")), mode_t(0775));
    QCOMPARE(modeOf(target + QStringLiteral("/plain")), mode_t(0755));
}

// Two archives extracted at the same time into one target, as the unpack
// phase of an installation does: one makes a link to the outside where the
// other writes a file below a folder of the same name. Whichever comes first,
// the file never lands outside. The race between the check of a folder and
// the write below it is narrow, so it is run many times.
void tst_LibArchiveArchive::linkMadeByAConcurrentExtraction()
{
    QTemporaryDir tmp;
    const QString outside = tmp.filePath(QStringLiteral("outside"));
    QVERIFY(QDir().mkpath(outside));
    const QString linkArchive = tmp.filePath(QStringLiteral("link.tar"));
    const QString fileArchive = tmp.filePath(QStringLiteral("file.tar"));
    QCOMPARE(ArchiveTest::writeArchive(linkArchive, { Entry::symlink(QStringLiteral("d"), outside) }), QString());
    QCOMPARE(ArchiveTest::writeArchive(fileArchive, { Entry::file(QStringLiteral("d/escape.txt"), "evil\n") }),
             QString());

    // Ends at the first round in which something reached the outside folder; the comparison after
    // the loop then names the file. A fresh target for each round is needed because d already
    // exists in a used one.
    for (int round = 0; round < 200 && treeOf(outside).isEmpty(); ++round) {
        const QString target = tmp.filePath(QStringLiteral("t%1").arg(round));
        QVERIFY(QDir().mkpath(target));
        QSemaphore ready;
        QSemaphore go;
        const auto extraction = [&](const QString &file) {
            // The file name is captured by value: the thread runs after this helper has returned,
            // when a reference to its parameter would no longer be valid. The semaphores are
            // captured by reference and live until both threads are done.
            return QThread::create([&, file] {
                LibArchiveArchive archive(file);
                archive.open(QIODevice::ReadOnly);
                // Each thread opens its archive, reports ready and waits. The main thread then
                // releases both together, so opening the files does not spread their starts apart.
                // The result of extract() is ignored, since either of the two may be refused.
                ready.release();
                go.acquire();
                archive.extract(target, 1);
            });
        };
        std::unique_ptr<QThread> first(extraction(linkArchive));
        std::unique_ptr<QThread> second(extraction(fileArchive));
        first->start();
        second->start();
        ready.acquire(2);
        go.release(2);
        // The threads have to be finished before the unique_ptrs delete them and before the
        // semaphores go out of scope.
        QVERIFY(first->wait(10000));
        QVERIFY(second->wait(10000));
    }
    QCOMPARE(treeOf(outside), QStringList());
}

void tst_LibArchiveArchive::headerWarning()
{
    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("warn.tar"));
    QVERIFY(writeFile(file, ArchiveTest::malformedPaxTar("first.txt", "second.txt", "data\n")));

    LibArchiveArchive archive(file);
    QVERIFY(archive.open(QIODevice::ReadOnly));
    const QRegularExpression warning(QStringLiteral("^first\\.txt Ignoring malformed pax extended attributes"));
    // Expects the warning: the test fails if it does not come. One call covers one message, so the
    // extraction further down needs its own.
    QTest::ignoreMessage(QtWarningMsg, warning);
    const QList<ArchiveItemInfo> items = archive.list();
    QCOMPARE(items.size(), 2);
    QCOMPARE(items.at(0).path, QStringLiteral("first.txt"));
    QCOMPARE(archive.totalItems(), quint64(2));

    const QString target = tmp.filePath(QStringLiteral("out"));
    QTest::ignoreMessage(QtWarningMsg, warning);
    QVERIFY2(archive.extract(target), qPrintable(archive.errorString()));
    // The entry with the bad attributes is written with its data, and the one after it is found as
    // well, so the warning neither drops an entry nor puts the reader out of step.
    QCOMPARE(readAll(target + QStringLiteral("/first.txt")), QByteArray("data\n"));
    QCOMPARE(readAll(target + QStringLiteral("/second.txt")), QByteArray("data\n"));
}

// A CRC mismatch reaches the reader as ARCHIVE_WARN on the data, unlike a
// warning on a header: the damaged file fails the extraction.
namespace {

// Text that compresses, with lines a test can find in a stored archive.
QByteArray numberedLines(const char *name, int count)
{
    QByteArray data;
    for (int i = 0; i < count; ++i)
        data += "line " + QByteArray::number(i) + " of " + name + '\n';
    return data;
}

enum class Damage {
    FlipInFirst, // a byte of the first file's data, where the archive stores it as it is
    FlipAt,      // the byte at a position; a negative one counts from the end
    CutInSecond, // the file ends inside the second file's data
    Append       // bytes that are no member follow the compressed stream
};

} // namespace

// Lets a Damage value travel through a test table, which stores its cells by meta type. It stands
// outside the unnamed namespace because the macro specialises a Qt template.
Q_DECLARE_METATYPE(Damage)

void tst_LibArchiveArchive::damagedData_data()
{
    // The position is used by the FlipAt rows and is 0 in the others. The error column is a
    // regular expression, and the last column decides whether the target keeps first.txt or must
    // be gone altogether.
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QByteArray>("options");
    QTest::addColumn<Damage>("damage");
    QTest::addColumn<qint64>("position");
    QTest::addColumn<QString>("error");   // a pattern of the message, %1 the target
    QTest::addColumn<bool>("firstStays"); // the first file was read whole before the damage

    // Where a decoder notices the damage depends on the decoder; the message
    // names the entry being read then, or the last one read.
    const QString compressed = QStringLiteral(
        "^Cannot (write entry|read the archive after entry) \"%1/(first|second)\\.txt\"");
    const QString notSupported = QStringLiteral("^Cannot open archive for reading: ");
    // A gzip member's trailer is the CRC32 of the data, then its size.
    QTest::newRow("tar.gz level 0, a byte of the data")
        << QStringLiteral("tar.gz") << QByteArray("gzip:compression-level=0") << Damage::FlipInFirst
        << qint64(0) << compressed << false;
    QTest::newRow("tar.gz level 9, a byte of the data")
        << QStringLiteral("tar.gz") << QByteArray("gzip:compression-level=9") << Damage::FlipAt
        << qint64(-20000) << compressed << false;
    QTest::newRow("tar.gz, the CRC32 of the trailer")
        << QStringLiteral("tar.gz") << QByteArray() << Damage::FlipAt << qint64(-8) << compressed << false;
    // The size takes the last four bytes, so -3 is its second byte. The CRC32 before it stays
    // right, and the size alone has to give the damage away.
    QTest::newRow("tar.gz, the size of the trailer")
        << QStringLiteral("tar.gz") << QByteArray() << Damage::FlipAt << qint64(-3) << compressed << false;
    QTest::newRow("tar.gz, bytes after the stream")
        << QStringLiteral("tar.gz") << QByteArray() << Damage::Append << qint64(0) << compressed << false;
    // Level 0 stores the text as it is, which the cut needs in order to find its place. What is
    // lost includes the trailer, so the first file cannot be confirmed either and must go.
    QTest::newRow("tar.gz, cut short")
        << QStringLiteral("tar.gz") << QByteArray("gzip:compression-level=0") << Damage::CutInSecond
        << qint64(0) << compressed << false;
    // Level 1 makes blocks of 100 kB; the damage is in the last one.
    QTest::newRow("tar.bz2, a byte of the data")
        << QStringLiteral("tar.bz2") << QByteArray("bzip2:compression-level=1") << Damage::FlipAt
        << qint64(-200) << compressed << false;
    // The stream's combined CRC sits in the last bytes, before the padding bits.
    QTest::newRow("tar.bz2, the stream CRC")
        << QStringLiteral("tar.bz2") << QByteArray() << Damage::FlipAt << qint64(-2) << compressed << false;
    // liblzma hands out the first file's bytes before the block's check
    // fails: the first file is written whole and wrong, and must go too.
    QTest::newRow("tar.xz, a byte of the data")
        << QStringLiteral("tar.xz") << QByteArray() << Damage::FlipAt << qint64(-3000) << compressed << false;
    // The footer of an xz stream is 12 bytes long: a CRC32, the backward size, the flags and the
    // magic. The byte at -6 belongs to the backward size, so the file data is intact and the
    // stream still has to be refused.
    QTest::newRow("tar.xz, the stream footer")
        << QStringLiteral("tar.xz") << QByteArray() << Damage::FlipAt << qint64(-6) << compressed << false;
    // Filters the layer does not accept: refused, damaged or not.
    QTest::newRow("tar.zst") << QStringLiteral("tar.zst") << QByteArray() << Damage::FlipAt << qint64(-3000)
                             << notSupported << false;
    QTest::newRow("tar.lz4") << QStringLiteral("tar.lz4") << QByteArray() << Damage::FlipAt << qint64(-3000)
                             << notSupported << false;
    // Without compression the damage is the failing entry's alone.
    QTest::newRow("tar, cut short") << QStringLiteral("tar") << QByteArray() << Damage::CutInSecond
                                    << qint64(0) << QStringLiteral("^Cannot write entry \"%1/second\\.txt\"")
                                    << true;
    QTest::newRow("zip stored, a byte of the data")
        << QStringLiteral("zip") << QByteArray("zip:compression=store") << Damage::FlipInFirst << qint64(0)
        << QStringLiteral("^Cannot write entry \"%1/first\\.txt\" to disk: .*bad CRC") << false;
    QTest::newRow("7z stored, a byte of the data")
        << QStringLiteral("7z") << QByteArray("7zip:compression=store") << Damage::FlipInFirst << qint64(0)
        << QStringLiteral("^Cannot write entry \"%1/first\\.txt\" to disk: ") << false;
}

void tst_LibArchiveArchive::damagedData()
{
    QFETCH(QString, suffix);
    QFETCH(QByteArray, options);
    QFETCH(Damage, damage);
    QFETCH(qint64, position);
    QFETCH(QString, error);
    QFETCH(bool, firstStays);

    // Larger than a decoded block, so that the damage shows while entries
    // are written rather than when the archive is opened.
    QTemporaryDir tmp;
    // The 20000 lines make 388890 bytes: 15 fixed characters a line and 88890 digits.
    const QByteArray first = numberedLines("first", 20000);
    const QByteArray second = numberedLines("second", 20000);
    const QString file = tmp.filePath(QStringLiteral("damaged.") + suffix);
    QCOMPARE(ArchiveTest::writeArchive(file, { Entry::file(QStringLiteral("first.txt"), first),
                                               Entry::file(QStringLiteral("second.txt"), second) },
                                       options.isEmpty() ? nullptr : options.constData()),
             QString());

    QByteArray bytes = readAll(file);
    switch (damage) {
    case Damage::FlipInFirst: {
        const qsizetype at = bytes.indexOf("line 15000 of first");
        QVERIFY2(at >= 0, "the archive stores the first file as it is");
        bytes[at + 5] = '7';
        break;
    }
    case Damage::FlipAt: {
        // A negative position is added to the size: -3 means size - 3, the third byte from the
        // end. The check after it stops a row whose position lies outside a small archive from
        // writing beyond the array.
        const qsizetype at = position < 0 ? bytes.size() + position : position;
        QVERIFY(at >= 0 && at < bytes.size());
        bytes[at] = char(bytes.at(at) ^ 0x55);
        break;
    }
    case Damage::Append:
        bytes.append("appended");
        break;
    case Damage::CutInSecond: {
        // The cut lies in the second file's text, so the first one is whole in the archive.
        // Whether it may stay depends on the format: a plain tar has no checksum over the stream
        // that would still be open.
        const qsizetype at = bytes.indexOf("line 15000 of second");
        QVERIFY2(at >= 0, "the archive stores the second file as it is");
        bytes.truncate(at);
        break;
    }
    }
    QVERIFY(writeFile(file, bytes));

    LibArchiveArchive archive(file);
    QVERIFY(archive.open(QIODevice::ReadOnly));
    const QString target = QDir::cleanPath(tmp.filePath(QStringLiteral("out")));
    // With first.txt kept, the target is not empty and cannot be removed, which gives the same
    // warning as in cancel(). In the other rows the folder must go, so no warning is expected.
    if (firstStays)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Cannot delete directory")));
    // The total is passed in, so no counting is needed that could meet the damage first; the error
    // has to come from the extraction itself.
    QVERIFY(!archive.extract(target, 2));
    // The path of the temporary folder may hold characters that mean something in a pattern, such
    // as a dot, so it is escaped. Patterns without %1 are used as they are, because arg() warns
    // when there is no place to fill.
    const QRegularExpression expected(error.contains(QLatin1String("%1"))
                                          ? error.arg(QRegularExpression::escape(target)) : error);
    QVERIFY2(expected.match(archive.errorString()).hasMatch(), qPrintable(archive.errorString()));

    // Nothing that was read from damaged data stays; an entry read whole
    // from an uncompressed archive before the damage does.
    if (firstStays) {
        QCOMPARE(treeOf(target), QStringList(QStringLiteral("first.txt")));
        QCOMPARE(readAll(target + QStringLiteral("/first.txt")), first);
    } else {
        // Checks the folder and not just the files: the extraction created the target, so it has
        // to remove it as well.
        QVERIFY2(!QFileInfo::exists(target), qPrintable(treeOf(target).join(QLatin1Char(' '))));
    }
}

void tst_LibArchiveArchive::concatenatedMembers_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("module");
    QTest::newRow("tar.gz") << QStringLiteral("tar.gz") << QStringLiteral("gzip");
    QTest::newRow("tar.bz2") << QStringLiteral("tar.bz2") << QStringLiteral("bz2");
    QTest::newRow("tar.xz") << QStringLiteral("tar.xz") << QStringLiteral("lzma");
}

// A compressed tar made of two members (as parallel compressors and appended
// streams make them), then zero padding: the whole is read and extracted.
void tst_LibArchiveArchive::concatenatedMembers()
{
    QFETCH(QString, suffix);
    QFETCH(QString, module);
    QTemporaryDir tmp;
    // About 56 kB, so the middle of the tar falls into the file's data. A reader that stops after
    // the first member would deliver half a file.
    const QByteArray first = numberedLines("first", 3000);
    const QString tar = tmp.filePath(QStringLiteral("plain.tar"));
    QCOMPARE(ArchiveTest::writeArchive(tar, { Entry::file(QStringLiteral("first.txt"), first) }), QString());
    const QString file = tmp.filePath(QStringLiteral("two.") + suffix);
    // Compresses the two halves apart from each other, joins them and adds zero bytes. The xz
    // format allows padding in multiples of four bytes only, so lzma gets 8; the other two get 5.
    // The first marker is the module's name, the second the number of zeros.
    const QString script = QStringLiteral(
        "import sys, %1\n"
        "data = open(sys.argv[1], 'rb').read()\n"
        "half = len(data) // 2\n"
        "open(sys.argv[2], 'wb').write(%1.compress(data[:half]) + %1.compress(data[half:]) + bytes(%2))\n")
        .arg(module, module == QLatin1String("lzma") ? QStringLiteral("8") : QStringLiteral("5"));
    QProcess python;
    python.start(QStringLiteral("python3"), { QStringLiteral("-c"), script, tar, file });
    // Also fails when python3 cannot be started, so the test needs it installed. The exit code
    // then shows whether the script itself ran through.
    QVERIFY(python.waitForFinished());
    QCOMPARE(python.exitCode(), 0);

    LibArchiveArchive archive(file);
    QVERIFY(archive.open(QIODevice::ReadOnly));
    const QString target = tmp.filePath(QStringLiteral("out"));
    QVERIFY2(archive.extract(target, 1), qPrintable(archive.errorString()));
    QCOMPARE(readAll(target + QStringLiteral("/first.txt")), first);
}

void tst_LibArchiveArchive::create_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QByteArray>("magic");
    QTest::addColumn<int>("magicOffset");
    // A tar file has no mark at its start: the word "ustar" stands at byte 257 of the first
    // header, after the name, mode, owner, size and time fields.
    QTest::newRow("tar") << QStringLiteral("tar") << QByteArray("ustar") << 257;
    QTest::newRow("tar.gz") << QStringLiteral("tar.gz") << QByteArray("\x1f\x8b") << 0;
    QTest::newRow("tar.bz2") << QStringLiteral("tar.bz2") << QByteArray("BZh") << 0;
    // The literal is split because a hex escape takes as many hex digits as follow, and "\xfd7"
    // would swallow the 7.
    QTest::newRow("tar.xz") << QStringLiteral("tar.xz") << QByteArray("\xfd" "7zXZ") << 0;
    QTest::newRow("zip") << QStringLiteral("zip") << QByteArray("PK\x03\x04") << 0;
    QTest::newRow("7z") << QStringLiteral("7z") << QByteArray("7z\xbc\xaf\x27\x1c") << 0;
    QTest::newRow("KPAK is 7z") << QStringLiteral("KPAK") << QByteArray("7z\xbc\xaf\x27\x1c") << 0;
}

void tst_LibArchiveArchive::create()
{
    QFETCH(QString, suffix);
    QFETCH(QByteArray, magic);
    QFETCH(int, magicOffset);

    QTemporaryDir tmp;
    const QString source = tmp.filePath(QStringLiteral("src"));
    QVERIFY(writeFile(source + QStringLiteral("/data/a.txt"), "alpha\n"));
    QVERIFY(writeFile(source + QStringLiteral("/data/sub/b.bin"), QByteArray(100000, 'b')));
    QVERIFY(writeFile(source + QStringLiteral("/data/empty"), QByteArray()));
    QVERIFY(writeFile(source + QStringLiteral("/single.txt"), "single\n"));
    // The flags add up to 0744, a mode that a default creation would not give. It has to travel
    // into the archive and back to be found at the end.
    QVERIFY(QFile::setPermissions(source + QStringLiteral("/single.txt"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                      | QFile::ReadGroup | QFile::ReadOther));

    const QString file = tmp.filePath(QStringLiteral("made.") + suffix);
    {
        // The writer is closed and destroyed before the bytes are read, so the file is complete
        // when the magic and the entries are checked.
        LibArchiveArchive archive(file);
        QVERIFY(archive.open(QIODevice::WriteOnly));
        // A folder is added with its content and a file by itself, both under their last name:
        // "data/a.txt" and not the path of the source. The expected list below shows this.
        QVERIFY2(archive.create({ source + QStringLiteral("/data"), source + QStringLiteral("/single.txt") }),
                 qPrintable(archive.errorString()));
        archive.close();
    }
    const QByteArray bytes = readAll(file);
    QCOMPARE(bytes.mid(magicOffset, magic.size()), magic);

    LibArchiveArchive reader(file);
    QVERIFY(reader.open(QIODevice::ReadOnly));
    QStringList paths;
    for (const ArchiveItemInfo &item : reader.list())
        paths.append(item.path.endsWith(QLatin1Char('/')) ? item.path.chopped(1) : item.path);
    paths.sort();
    QCOMPARE(paths, QStringList({ QStringLiteral("data"), QStringLiteral("data/a.txt"),
                                  QStringLiteral("data/empty"), QStringLiteral("data/sub"),
                                  QStringLiteral("data/sub/b.bin"), QStringLiteral("single.txt") }));

    const QString out = tmp.filePath(QStringLiteral("out"));
    QVERIFY2(reader.extract(out), qPrintable(reader.errorString()));
    QCOMPARE(readAll(out + QStringLiteral("/data/a.txt")), QByteArray("alpha\n"));
    QCOMPARE(readAll(out + QStringLiteral("/data/sub/b.bin")), QByteArray(100000, 'b'));
    QCOMPARE(QFileInfo(out + QStringLiteral("/data/empty")).size(), 0);
    QCOMPARE(readAll(out + QStringLiteral("/single.txt")), QByteArray("single\n"));
    QCOMPARE(modeOf(out + QStringLiteral("/single.txt")), mode_t(0744));
}

void tst_LibArchiveArchive::createGlob()
{
    QTemporaryDir tmp;
    const QString dir = tmp.filePath(QStringLiteral("dir"));
    QVERIFY(writeFile(dir + QStringLiteral("/one.txt"), "1"));
    QVERIFY(writeFile(dir + QStringLiteral("/TWO.TXT"), "2"));
    QVERIFY(writeFile(dir + QStringLiteral("/.hidden.txt"), "h"));
    QVERIFY(writeFile(dir + QStringLiteral("/other.bin"), "o"));

    const QString file = tmp.filePath(QStringLiteral("glob.zip"));
    LibArchiveArchive archive(file);
    QVERIFY(archive.open(QIODevice::WriteOnly));
    QVERIFY2(archive.create({ dir + QStringLiteral("/*.txt"), dir + QStringLiteral("/*.none") }),
             qPrintable(archive.errorString()));
    archive.close();

    // The same object is closed and opened again in the other direction, so nothing left from
    // writing may disturb the reading.
    QVERIFY(archive.open(QIODevice::ReadOnly));
    QStringList paths;
    for (const ArchiveItemInfo &item : archive.list())
        paths.append(item.path);
    paths.sort();
    // The order follows the character codes: the dot comes before capital letters, and these come
    // before small ones.
    QCOMPARE(paths, QStringList({ QStringLiteral(".hidden.txt"), QStringLiteral("TWO.TXT"),
                                  QStringLiteral("one.txt") }));
}

void tst_LibArchiveArchive::createGlobInDirectoryFails()
{
    QTemporaryDir tmp;
    QVERIFY(writeFile(tmp.filePath(QStringLiteral("dir1/x.txt")), "x"));
    const QString file = tmp.filePath(QStringLiteral("glob.tar"));
    LibArchiveArchive archive(file);
    QVERIFY(archive.open(QIODevice::WriteOnly));
    // The folder dir1 holds a matching file, so the refusal is due to the wildcard's place in the
    // path and not to a lack of matches.
    const QString pattern = tmp.filePath(QStringLiteral("dir*/x.txt"));
    QVERIFY(!archive.create({ pattern }));
    QCOMPARE(archive.errorString(),
             QStringLiteral("Invalid argument \"%1\": glob patterns are not supported between "
                            "directory paths.").arg(pattern));
    QCOMPARE(QFileInfo(file).size(), 0); // nothing was written into the file
}

void tst_LibArchiveArchive::createEmpty()
{
    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("empty.7z"));
    LibArchiveArchive archive(file);
    QVERIFY(archive.open(QIODevice::WriteOnly));
    // No input is not an error: the result is a valid archive without entries, which has to be
    // recognised when it is opened again.
    QVERIFY2(archive.create({}), qPrintable(archive.errorString()));
    archive.close();
    QVERIFY(archive.open(QIODevice::ReadOnly));
    QVERIFY(archive.isSupported());
    QVERIFY(archive.list().isEmpty());
}

void tst_LibArchiveArchive::createMissingFile()
{
    QTemporaryDir tmp;
    const QString missing = tmp.filePath(QStringLiteral("nope.txt"));
    LibArchiveArchive archive(tmp.filePath(QStringLiteral("x.tar.gz")));
    QVERIFY(archive.open(QIODevice::WriteOnly));
    // The message has to name the missing path and the system's reason, since create() may be
    // given several paths and the caller cannot tell otherwise which one failed.
    QVERIFY(!archive.create({ missing }));
    // libarchive reports a missing path when it reads its first header.
    QVERIFY2(archive.errorString().contains(missing), qPrintable(archive.errorString()));
    QVERIFY2(archive.errorString().contains(QLatin1String("No such file or directory")),
             qPrintable(archive.errorString()));
}

void tst_LibArchiveArchive::createCompressionLevel()
{
    QTemporaryDir tmp;
    // 50000 equal bytes shrink to a tiny fraction at a normal level. The final check of a size
    // above 50000 can therefore be met just by data that was stored.
    QVERIFY(writeFile(tmp.filePath(QStringLiteral("in.txt")), QByteArray(50000, 'z')));
    const QStringList data { tmp.filePath(QStringLiteral("in.txt")) };

    // A plain tar has no compressor to take the option: the failure is only
    // logged and the archive is still written.
    LibArchiveArchive plain(tmp.filePath(QStringLiteral("plain.tar")));
    plain.setCompressionLevel(AbstractArchive::Ultra);
    QCOMPARE(plain.compressionLevel(), AbstractArchive::Ultra);
    QVERIFY(plain.open(QIODevice::WriteOnly));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(
        QStringLiteral("^Could not set option \"compression-level=9\" for archive .*plain\\.tar")));
    QVERIFY2(plain.create(data), qPrintable(plain.errorString()));

    // The default level sets no option at all: no warning.
    LibArchiveArchive normal(tmp.filePath(QStringLiteral("normal.tar")));
    QVERIFY(normal.open(QIODevice::WriteOnly));
    // Stays in force until the end of this test function, so it covers the xz and zip archives
    // below too. It has to come after the plain tar, whose warning is expected.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("Could not set option")));
    QVERIFY(normal.create(data));

    // The level reaches the compressor.
    LibArchiveArchive fastest(tmp.filePath(QStringLiteral("fast.tar.xz")));
    fastest.setCompressionLevel(AbstractArchive::Non);
    QVERIFY(fastest.open(QIODevice::WriteOnly));
    QVERIFY(fastest.create(data));
    LibArchiveArchive ultra(tmp.filePath(QStringLiteral("ultra.zip")));
    ultra.setCompressionLevel(AbstractArchive::Non);
    QVERIFY(ultra.open(QIODevice::WriteOnly));
    QVERIFY(ultra.create(data));
    // zip at level 0 stores the data uncompressed.
    QVERIFY(QFileInfo(tmp.filePath(QStringLiteral("ultra.zip"))).size() > 50000);
}

void tst_LibArchiveArchive::createFailedWriteIsAnError()
{
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        QSKIP("No /dev/full on this system.");
    QTemporaryDir tmp;
    QVERIFY(writeFile(tmp.filePath(QStringLiteral("in.bin")), QByteArray(200000, 'q')));
    const QString file = tmp.filePath(QStringLiteral("full.tar"));
    // On Linux /dev/full can be opened like a file but answers writes with "no space left on
    // device". The link gives it a name that ends in .tar.
    QVERIFY(QFile::link(QStringLiteral("/dev/full"), file));

    LibArchiveArchive archive(file);
    QVERIFY(!archive.create({ tmp.filePath(QStringLiteral("in.bin")) }));
    QVERIFY(!archive.errorString().isEmpty());
}

// Starts a QCoreApplication without a GUI, so no display is needed, while queued calls such as the
// one in cancel() can still be delivered. The moc output is included below because the class with
// Q_OBJECT is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(tst_LibArchiveArchive)
#include "tst_libarchivearchive.moc"
