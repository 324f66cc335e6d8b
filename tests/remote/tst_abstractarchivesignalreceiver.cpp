/*
 * Runs a complete extraction through LibArchiveArchive while the test plays the client that owns
 * the archive file. A zero-interval timer drains the receiver's queue with takeSignals, and its
 * handler decodes the flat list and answers through the archive's worker functions. Requests for
 * data or a new position are thus served from the client's QFile, so the extraction goes on only
 * while the event loop runs. The loop ends on workerFinished or after 30 seconds, and the recorded
 * names, entries and progress are then compared with the expected ones.
 */
#include "../formats/archivetestutils.h"

#include <formats/extractworker.h>
#include <formats/libarchivearchive.h>

#include <remote/abstractarchivesignalreceiver.h>

#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtTest/QTest>

#include <cstdio>

using namespace Ostra;
using ArchiveTest::Entry;

// The server side of a remote extraction, in one process: the receiver queues
// the archive's signals, and a poll loop answers them the way the client's
// wrapper does over the socket.
class tst_AbstractArchiveSignalReceiver : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void queuesSignalsOfAnExtraction_data();
    void queuesSignalsOfAnExtraction();
};

// A row marked "seeks" must cause at least one seekRequested; for tar.xz the seek count is left
// unchecked.
void tst_AbstractArchiveSignalReceiver::queuesSignalsOfAnExtraction_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::newRow("tar.xz") << QStringLiteral("tar.xz");
    QTest::newRow("7z, seeks") << QStringLiteral("7z");
    QTest::newRow("zip, seeks") << QStringLiteral("zip");
}

void tst_AbstractArchiveSignalReceiver::queuesSignalsOfAnExtraction()
{
    QFETCH(QString, suffix);
    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("a.") + suffix);
    // writeArchive returns an error text, so an empty string means the archive was written.
    QCOMPARE(ArchiveTest::writeArchive(file, { Entry::file(QStringLiteral("one"), "1"),
                                               Entry::file(QStringLiteral("two"), "22") }),
             QString());
    QFile client(file);
    QVERIFY(client.open(QIODevice::ReadOnly));

    LibArchiveArchive archive;
    AbstractArchiveSignalReceiver receiver(&archive);

    QStringList names;
    QVariantList completed;
    QStringList entries;
    int seeks = 0;
    QEventLoop loop;
    QTimer poll;
    // An interval of 0 fires on each pass of the event loop, so a request waits no longer than one
    // pass for its answer.
    poll.setInterval(0);
    connect(&poll, &QTimer::timeout, this, [&] {
        const QVariantList list = receiver.takeSignals();
        // Each name is followed directly by its own arguments, so every branch must advance i by
        // exactly that number. Otherwise an argument would be taken for the next name. Names
        // without a branch are just recorded.
        for (int i = 0; i < list.size();) {
            const QString name = list.at(i++).toString();
            names << name;
            if (name == QLatin1String("AbstractArchive::currentEntryChanged")) {
                entries << list.at(i++).toString();
            } else if (name == QLatin1String("AbstractArchive::completedChanged")) {
                completed << list.at(i) << list.at(i + 1);
                i += 2;
            } else if (name == QLatin1String("AbstractArchive::dataBlockRequested")) {
                // At the end the file is rewound before the end is reported, so a further request
                // would read from the first byte again.
                if (client.atEnd()) {
                    client.seek(0);
                    archive.workerSetDataAtEnd();
                } else {
                    archive.workerAddDataBlock(client.read(LibArchiveArchive::ReadBlockSize));
                }
            } else if (name == QLatin1String("AbstractArchive::seekRequested")) {
                const qint64 offset = list.at(i).value<qint64>();
                const int whence = list.at(i + 1).toInt();
                i += 2;
                ++seeks;
                // Whence picks the base for the offset: with a 500-byte file and the base at its
                // end, an offset of -22 gives position 478.
                const qint64 base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? client.pos() : client.size();
                // The answer is the new position, or a negative value when the seek was refused.
                archive.workerSetFilePosition(client.seek(base + offset) ? client.pos() : -30);
            } else if (name == QLatin1String("AbstractArchive::workerFinished")) {
                loop.quit();
            }
        }
    });
    poll.start();
    // The path is cleaned because it is compared as text with the entry names below.
    const QString target = QDir::cleanPath(tmp.filePath(QStringLiteral("out")));
    archive.workerExtract(target, 2);
    // Stops a stalled extraction; the last recorded name is then not workerFinished and the first
    // check fails.
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    poll.stop();

    QCOMPARE(names.last(), QStringLiteral("AbstractArchive::workerFinished"));
    QCOMPARE(archive.workerStatus(), int(ExtractWorker::Success));
    // The target folder itself is reported first, which makes three entries for two files.
    QCOMPARE(entries, QStringList({ target, target + QStringLiteral("/one"), target + QStringLiteral("/two") }));
    // Pairs of done and total: 1 of 2, then 2 of 2. The total is the 2 given to workerExtract, and
    // the target folder does not count.
    QCOMPARE(completed, QVariantList({ QVariant::fromValue(quint64(1)), QVariant::fromValue(quint64(2)),
                                       QVariant::fromValue(quint64(2)), QVariant::fromValue(quint64(2)) }));
    QVERIFY(names.contains(QStringLiteral("AbstractArchive::dataBlockRequested")));
    if (suffix != QLatin1String("tar.xz"))
        QVERIFY(seeks > 0);
    // takeSignals empties the queue, so anything found here would have been queued after the end.
    QVERIFY(receiver.takeSignals().isEmpty());
    QFile one(target + QStringLiteral("/one"));
    QVERIFY(one.open(QIODevice::ReadOnly));
    QCOMPARE(one.readAll(), QByteArray("1"));
}

QTEST_GUILESS_MAIN(tst_AbstractArchiveSignalReceiver)
#include "tst_abstractarchivesignalreceiver.moc"
