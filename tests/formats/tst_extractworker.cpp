/*
 * Runs an extraction worker that gets its archive bytes in blocks, on request, instead of reading
 * a file itself. A Feeder answers the data and seek requests from an archive that the test has
 * just written. workerExtract() only sets the work going; the requests, the progress and the
 * closing workerFinished signal are handled while QSignalSpy::wait() runs the event loop. After
 * that signal the tests compare the error text, the worker status and the files on disk.
 */
#include "archivetestutils.h"

#include <formats/extractworker.h>
#include <formats/libarchivearchive.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <cstdio>

using namespace Ostra;
using ArchiveTest::Entry;

namespace {

// Plays the unprivileged client: answers the worker's data and seek requests
// from its own copy of the archive file, as the remote wrapper does.
class Feeder : public QObject
{
public:
    // Connects through member function pointers, so the class needs no Q_OBJECT. The archive is
    // not owned: the tests declare it before the feeder, so that it outlives the feeder. The
    // connections must exist before workerExtract(), or the first request would go unanswered.
    Feeder(LibArchiveArchive *archive, const QString &fileName, int pieces = 1)
        : m_archive(archive)
        , m_file(fileName)
        , m_pieces(pieces)
    {
        m_file.open(QIODevice::ReadOnly);
        connect(archive, &LibArchiveArchive::dataBlockRequested, this, &Feeder::onData);
        connect(archive, &LibArchiveArchive::seekRequested, this, &Feeder::onSeek);
    }

    // Counts every data request, including those answered with the end of the data.
    int requests = 0;
    int seeks = 0;
    // Answers even the first request with the end of the data, as if the archive file were empty.
    bool endAtOnce = false;

private:
    void onData()
    {
        ++requests;
        if (endAtOnce || m_file.atEnd()) {
            // Back to the start, so that a later extraction with the same feeder, as in
            // secondExtractWhileRunning(), can read the archive from its first byte.
            m_file.seek(0);
            m_archive->workerSetDataAtEnd();
            return;
        }
        const QByteArray block = m_file.read(LibArchiveArchive::ReadBlockSize);
        // Several pieces in a row: the worker must hand them on as one.
        const qsizetype step = (block.size() + m_pieces - 1) / m_pieces;
        for (qsizetype i = 0; i < block.size(); i += step)
            m_archive->workerAddDataBlock(block.mid(i, step));
    }

    void onSeek(qint64 offset, int whence)
    {
        ++seeks;
        // Stays negative for an unknown whence, which is then refused like a position before the
        // start of the file.
        qint64 target = -1;
        if (whence == SEEK_SET)
            target = offset;
        else if (whence == SEEK_CUR)
            target = m_file.pos() + offset;
        else if (whence == SEEK_END)
            target = m_file.size() + offset;
        // Replies with the new position, or with a negative number if the seek is not possible. In
        // a file of 100 bytes, an offset of -120 from the end gives -20, and the file is not
        // moved.
        m_archive->workerSetFilePosition(target >= 0 && m_file.seek(target) ? m_file.pos() : -30);
    }

    LibArchiveArchive *m_archive;
    QFile m_file;
    int m_pieces;
};

QByteArray randomBytes(int size, quint32 seed)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    // Fills whole 32-bit numbers only, so size must be a multiple of 4 or the last bytes stay
    // uninitialized. The callers' 1300000 and 200000 both are. A fixed seed gives the same bytes
    // on every run.
    gen.fillRange(reinterpret_cast<quint32 *>(data.data()), size / 4);
    return data;
}

QList<Entry> bigEntries()
{
    // Incompressible data across several 1 MiB blocks, plus small files.
    QList<Entry> entries { Entry::dir(QStringLiteral("d")) };
    // A seed of its own for each file makes the contents differ, so data written to the wrong file
    // is noticed.
    for (int i = 0; i < 3; ++i)
        entries << Entry::file(QStringLiteral("d/big%1.bin").arg(i), randomBytes(1300000, quint32(i + 1)));
    for (int i = 0; i < 30; ++i)
        entries << Entry::file(QStringLiteral("d/small%1.txt").arg(i), QByteArray::number(i));
    return entries;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // The marker text keeps a missing file from passing as an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<cannot open>");
}

// The threads of this process that carry the worker's name.
int workerThreadCount()
{
    int count = 0;
    // Linux lists each thread of the process as a directory here, with its name in "comm". The
    // kernel cuts names to 15 characters, so the 13 of "ExtractWorker" fit. A thread that ends
    // during the loop fails to open and is not counted.
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "ExtractWorker")
            ++count;
    }
    return count;
}

} // namespace

class tst_ExtractWorker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void extract_data();
    void extract();
    void zeroTotal();
    void dataAtEndWhileWaiting();
    void cancel();
    void refusesEscape();
    void damagedStream();
    void headerWarning();
    void secondExtractWhileRunning();
    void threadOnlyForDataBlocks();
};

// Runs every archive type twice, with each block handed over whole and in three pieces. The result
// must not depend on how the bytes were cut.
void tst_ExtractWorker::extract_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<int>("pieces");
    for (const QString &suffix : ArchiveTest::allSuffixes()) {
        QTest::addRow("%s, whole blocks", qPrintable(suffix)) << suffix << 1;
        QTest::addRow("%s, blocks in 3 pieces", qPrintable(suffix)) << suffix << 3;
    }
}

void tst_ExtractWorker::extract()
{
    QFETCH(QString, suffix);
    QFETCH(int, pieces);
    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("big.") + suffix);
    const QList<Entry> entries = bigEntries();
    // writeArchive() returns an error text, which is empty on success.
    QCOMPARE(ArchiveTest::writeArchive(file, entries), QString());

    // The server's archive has no file of its own: all bytes come from the feeder.
    LibArchiveArchive archive;
    Feeder feeder(&archive, file, pieces);
    // A spy records only what is emitted after it was made, so all three come before
    // workerExtract().
    QSignalSpy finished(&archive, &LibArchiveArchive::workerFinished);
    QSignalSpy progress(&archive, &AbstractArchive::completedChanged);
    QSignalSpy current(&archive, &AbstractArchive::currentEntryChanged);

    const QString target = tmp.filePath(QStringLiteral("out"));
    archive.workerExtract(target, entries.size());
    // The feeder's answers depend on the event loop that runs in this call; without it the worker
    // would get no data.
    QVERIFY(finished.wait(60000));
    QCOMPARE(archive.errorString(), QString());
    QCOMPARE(archive.workerStatus(), int(ExtractWorker::Success));

    for (const Entry &e : entries) {
        if (e.type == Entry::File)
            QVERIFY2(readAll(target + QLatin1Char('/') + e.path) == e.data, qPrintable(e.path));
    }
    // Progress is reported once for each entry, and the directory counts too: 1 + 3 + 30 = 34
    // signals, the last one carrying 34.
    QCOMPARE(progress.size(), entries.size());
    QCOMPARE(progress.last().at(0).toULongLong(), quint64(entries.size()));
    QCOMPARE(current.first().at(0).toString(), QDir::cleanPath(target)); // the created target
    // The three big files hold 3900000 bytes that do not compress. In blocks of 1 MiB that takes
    // at least four requests.
    QVERIFY(feeder.requests > 3);
}

void tst_ExtractWorker::zeroTotal()
{
    LibArchiveArchive archive;
    QSignalSpy finished(&archive, &LibArchiveArchive::workerFinished);
    QTemporaryDir tmp;
    // There is no feeder here: the zero count has to be refused before any data is needed, since a
    // request would get no answer and the wait would time out. The target is not left behind
    // either.
    archive.workerExtract(tmp.filePath(QStringLiteral("out")), 0);
    QVERIFY(finished.wait(5000));
    QCOMPARE(archive.errorString(), QStringLiteral("The file count for current archive is null!"));
    QCOMPARE(archive.workerStatus(), int(ExtractWorker::Failure));
    QVERIFY(!QFileInfo::exists(tmp.filePath(QStringLiteral("out"))));
}

void tst_ExtractWorker::dataAtEndWhileWaiting()
{
    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("a.tar.gz"));
    QCOMPARE(ArchiveTest::writeArchive(file, { Entry::file(QStringLiteral("x"), "x") }), QString());
    LibArchiveArchive archive;
    Feeder feeder(&archive, file);
    feeder.endAtOnce = true;
    QSignalSpy finished(&archive, &LibArchiveArchive::workerFinished);
    archive.workerExtract(tmp.filePath(QStringLiteral("out")), 1);
    QVERIFY(finished.wait(10000));
    // Only the start is compared; what follows the colon is the detail of the failure. The file on
    // disk is intact, so the error comes from the feeder's early end.
    QVERIFY2(archive.errorString().startsWith(QLatin1String("Cannot open archive for reading: ")),
             qPrintable(archive.errorString()));
    QCOMPARE(archive.workerStatus(), int(ExtractWorker::Failure));
    QVERIFY(feeder.requests >= 1);
}

void tst_ExtractWorker::cancel()
{
    QTemporaryDir tmp;
    QList<Entry> entries;
    // Incompressible entries across several data blocks: the worker has to
    // wait for this thread between blocks, so the cancel surely arrives.
    for (int i = 0; i < 40; ++i)
        entries << Entry::file(QStringLiteral("f%1").arg(i), randomBytes(200000, quint32(i + 7)));
    const QString file = tmp.filePath(QStringLiteral("many.zip"));
    QCOMPARE(ArchiveTest::writeArchive(file, entries), QString());

    LibArchiveArchive archive;
    Feeder feeder(&archive, file);
    QSignalSpy finished(&archive, &LibArchiveArchive::workerFinished);
    int written = 0;
    // Cancels exactly once, at the second entry, but keeps counting, because the worker may finish
    // more entries before it notices.
    connect(&archive, &AbstractArchive::completedChanged, this, [&](quint64 done) {
        written = int(done);
        if (done == 2)
            archive.workerCancel();
    });
    const QString target = tmp.filePath(QStringLiteral("out"));
    // The files already extracted stay in the target, so its removal fails with this warning.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Cannot delete directory")));
    archive.workerExtract(target, entries.size());
    QVERIFY(finished.wait(20000));
    QCOMPARE(archive.errorString(), QStringLiteral("Extract canceled."));
    QCOMPARE(archive.workerStatus(), int(ExtractWorker::Canceled));
    // A range and not exactly 2: about five entries of 200000 bytes fit into one block of 1 MiB,
    // and the worker can go on with data it already has.
    QVERIFY2(written >= 2 && written < entries.size(), qPrintable(QString::number(written)));
    // Each entry is a plain file, so the files on disk must match the reported count. A
    // half-written file left by the cancel would make it one too many.
    QCOMPARE(QDir(target).entryList(QDir::Files).size(), written);
}

void tst_ExtractWorker::refusesEscape()
{
    QTemporaryDir tmp;
    const QString outside = tmp.filePath(QStringLiteral("outside"));
    QVERIFY(QDir().mkpath(outside));
    const QString file = tmp.filePath(QStringLiteral("evil.7z"));
    // The order matters: the link must already be extracted when "l/escape" is written. If the
    // link were followed, the file would land in the outside directory, which the last check
    // expects to be empty.
    QCOMPARE(ArchiveTest::writeArchive(file, { Entry::symlink(QStringLiteral("l"), outside),
                                               Entry::file(QStringLiteral("l/escape"), "evil") }),
             QString());
    LibArchiveArchive archive;
    Feeder feeder(&archive, file);
    QSignalSpy finished(&archive, &LibArchiveArchive::workerFinished);
    // The extracted link keeps the target from being empty, so it cannot be removed.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Cannot delete directory")));
    archive.workerExtract(tmp.filePath(QStringLiteral("out")), 2);
    QVERIFY(finished.wait(10000));
    QVERIFY2(archive.errorString().startsWith(QLatin1String("Cannot write entry \"")),
             qPrintable(archive.errorString()));
    QCOMPARE(archive.workerStatus(), int(ExtractWorker::Failure));
    QVERIFY(QDir(outside).isEmpty());
}

// Fed data goes through the same checks: a tar.gz whose stored data was
// changed fails on its CRC32 and leaves nothing behind.
void tst_ExtractWorker::damagedStream()
{
    QTemporaryDir tmp;
    // Compression level 0 stores the text as it is, so it can be found in the file and changed
    // there without upsetting the structure of the gzip stream.
    const QByteArray data = QByteArray("stored as it is, ").repeated(20000);
    const QString file = tmp.filePath(QStringLiteral("crc.tar.gz"));
    QCOMPARE(ArchiveTest::writeArchive(file, { Entry::file(QStringLiteral("a.txt"), data),
                                               Entry::file(QStringLiteral("b.txt"), data) },
                                       "gzip:compression-level=0"),
             QString());
    QFile damaged(file);
    QVERIFY(damaged.open(QIODevice::ReadWrite));
    QByteArray bytes = damaged.readAll();
    const qsizetype at = bytes.indexOf("stored as it is");
    QVERIFY(at >= 0);
    // One letter changes and the length does not, so only the checksum disagrees. Gzip keeps it at
    // the end of the stream, so the damage shows only after the data has been unpacked.
    bytes[at] = 'S';
    // readAll() left the position at the end; without this the changed bytes would be appended.
    QVERIFY(damaged.seek(0));
    QCOMPARE(damaged.write(bytes), bytes.size());
    // Closing flushes the change to disk before the feeder opens the same file through its own
    // QFile.
    damaged.close();

    LibArchiveArchive archive;
    Feeder feeder(&archive, file);
    QSignalSpy finished(&archive, &LibArchiveArchive::workerFinished);
    const QString target = tmp.filePath(QStringLiteral("out"));
    archive.workerExtract(target, 2);
    QVERIFY(finished.wait(10000));
    QVERIFY2(archive.errorString().contains(QLatin1String("The gzip data is damaged: incorrect data check.")),
             qPrintable(archive.errorString()));
    QCOMPARE(archive.workerStatus(), int(ExtractWorker::Failure));
    // Unlike after a cancel, the target is gone, together with whatever was extracted into it.
    QVERIFY(!QFileInfo::exists(target));
}

// A header read with ARCHIVE_WARN is logged and its entry extracted.
void tst_ExtractWorker::headerWarning()
{
    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("warn.tar"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(ArchiveTest::malformedPaxTar("first.txt", "second.txt", "fed\n"));
    out.close();

    LibArchiveArchive archive;
    Feeder feeder(&archive, file);
    QSignalSpy finished(&archive, &LibArchiveArchive::workerFinished);
    // The warning starts with the name of the entry concerned. It does not count as an error: the
    // status is Success and the error text stays empty.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(
        QStringLiteral("^first\\.txt Ignoring malformed pax extended attributes")));
    const QString target = tmp.filePath(QStringLiteral("out"));
    archive.workerExtract(target, 2);
    QVERIFY(finished.wait(10000));
    QCOMPARE(archive.errorString(), QString());
    QCOMPARE(archive.workerStatus(), int(ExtractWorker::Success));
    QCOMPARE(readAll(target + QStringLiteral("/first.txt")), QByteArray("fed\n"));
    QCOMPARE(readAll(target + QStringLiteral("/second.txt")), QByteArray("fed\n"));
}

// The worker's waits run nested event loops, in which a second queued
// extract (a client may send the command twice) would start inside the
// first and pull its data away. It is refused; the first one goes on.
void tst_ExtractWorker::secondExtractWhileRunning()
{
    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("big.tar.gz"));
    const QList<Entry> entries = bigEntries();
    QCOMPARE(ArchiveTest::writeArchive(file, entries), QString());

    LibArchiveArchive archive;
    Feeder feeder(&archive, file);
    QSignalSpy finished(&archive, &LibArchiveArchive::workerFinished);
    const QString target = tmp.filePath(QStringLiteral("out"));
    const QString other = tmp.filePath(QStringLiteral("other"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(
        QStringLiteral("^Refusing to extract .*other.* while an extraction is running")));
    // Both calls are made before the event loop runs, so the second is already pending while the
    // first waits for its data.
    archive.workerExtract(target, entries.size());
    archive.workerExtract(other, entries.size());
    QVERIFY(finished.wait(60000));
    // Leaves time for a second workerFinished to arrive, so that the count below would show it.
    QTest::qWait(200);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(archive.errorString(), QString());
    QCOMPARE(archive.workerStatus(), int(ExtractWorker::Success));
    for (const Entry &e : entries) {
        if (e.type == Entry::File)
            QVERIFY2(readAll(target + QLatin1Char('/') + e.path) == e.data, qPrintable(e.path));
    }
    QVERIFY(!QFileInfo::exists(other));

    // Once the first one is done, the worker takes the next.
    archive.workerExtract(other, entries.size());
    // wait() returns only for a signal emitted during this call, so the earlier one in the same
    // spy does not satisfy it.
    QVERIFY(finished.wait(60000));
    QCOMPARE(archive.workerStatus(), int(ExtractWorker::Success));
    QCOMPARE(readAll(other + QStringLiteral("/d/small7.txt")), QByteArray("7"));
}

// Listing and extracting a file directly never start the worker's thread:
// an installation opens every archive several times, and a thread started
// and joined for each costs more than a small archive's whole extraction.
// The first call that feeds data blocks starts it.
void tst_ExtractWorker::threadOnlyForDataBlocks()
{
    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("a.tar.gz"));
    QCOMPARE(ArchiveTest::writeArchive(file, { Entry::file(QStringLiteral("x"), "x") }), QString());
    // The checks compare with this count instead of fixed numbers, so worker threads that exist
    // already do not matter.
    const int before = workerThreadCount();
    {
        LibArchiveArchive archive(file);
        QVERIFY(archive.open(QIODevice::ReadOnly));
        QCOMPARE(archive.list().size(), 1);
        QVERIFY2(archive.extract(tmp.filePath(QStringLiteral("direct")), 1), qPrintable(archive.errorString()));
        QCOMPARE(readAll(tmp.filePath(QStringLiteral("direct/x"))), QByteArray("x"));
        // Counted while the archive is still alive, since a thread that it had started could be
        // gone after its destructor.
        QCOMPARE(workerThreadCount(), before);
        // Direct extraction leaves the worker's status untouched, even though it succeeded.
        QCOMPARE(archive.workerStatus(), int(ExtractWorker::Unfinished));
    }

    LibArchiveArchive archive;
    Feeder feeder(&archive, file);
    QSignalSpy finished(&archive, &LibArchiveArchive::workerFinished);
    archive.workerExtract(tmp.filePath(QStringLiteral("fed")), 1);
    QVERIFY(finished.wait(10000));
    // The thread outlives the extraction: it is still there after workerFinished, as long as the
    // archive exists.
    QCOMPARE(workerThreadCount(), before + 1);
    QCOMPARE(archive.workerStatus(), int(ExtractWorker::Success));
    QCOMPARE(readAll(tmp.filePath(QStringLiteral("fed/x"))), QByteArray("x"));
}

// Supplies a main() with a QCoreApplication, whose event loop the spies and the feeder need, and
// no GUI.
QTEST_GUILESS_MAIN(tst_ExtractWorker)
#include "tst_extractworker.moc"
