#include <repositories/sha1hash.h>

#include <QtCore/QCryptographicHash>
#include <QtTest/QtTest>

#include <algorithm>
#include <cstring>

using Ostra::Sha1Hash;
using Ostra::Sha1Pipeline;

namespace {

QByteArray patterned(qint64 size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        data[i] = char((i * 131 + i / 4096) % 256);
    return data;
}

// Feeds data through borrowed buffers as a downloader does, length bytes a
// buffer (at most the buffer's size).
void feed(Sha1Pipeline &pipeline, const QByteArray &data, qint64 length)
{
    for (qint64 offset = 0; offset < data.size(); offset += length) {
        const qint64 n = std::min<qint64>(length, data.size() - offset);
        char *buffer = pipeline.acquire();
        memcpy(buffer, data.constData() + offset, size_t(n));
        pipeline.submit(buffer, n);
    }
}

} // namespace

class tst_Sha1Hash : public QObject
{
    Q_OBJECT

private slots:
    void digest_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("chunk");
        QTest::newRow("no data") << 0 << 1;
        QTest::newRow("one byte") << 1 << 1;
        QTest::newRow("one block less a byte, bytewise") << 63 << 1;
        QTest::newRow("one block and a byte") << 65 << 64;
        QTest::newRow("three buffers and a tail, in odd chunks") << 3 * 32768 + 7 << 1000;
        QTest::newRow("1 MiB in one call") << 1024 * 1024 << 1024 * 1024;
    }

    void digest()
    {
        QFETCH(int, size);
        QFETCH(int, chunk);
        QByteArray data(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i)
            data[i] = char((i * 131) % 256);

        Sha1Hash hash;
        for (int offset = 0; offset < size; offset += chunk)
            hash.addData(data.constData() + offset, qMin(chunk, size - offset));
        const QByteArray expected = QCryptographicHash::hash(data, QCryptographicHash::Sha1);
        QCOMPARE(hash.result().toHex(), expected.toHex());
        QCOMPARE(hash.result().size(), 20);
    }

    void continuesAfterResultAndResets()
    {
        Sha1Hash hash;
        hash.addData(QByteArray("abc"));
        QCOMPARE(hash.result().toHex(), QByteArray("a9993e364706816aba3e25717850c26c9cd0d89d"));
        // Reading the digest does not end the hash.
        hash.addData(QByteArray("def"));
        QCOMPARE(hash.result(), QCryptographicHash::hash("abcdef", QCryptographicHash::Sha1));
        hash.addData(nullptr, 0);
        hash.addData("ignored", -1);
        QCOMPARE(hash.result(), QCryptographicHash::hash("abcdef", QCryptographicHash::Sha1));

        hash.reset();
        QCOMPARE(hash.result().toHex(), QByteArray("da39a3ee5e6b4b0d3255bfef95601890afd80709"));
        hash.addData(QByteArray("abc"));
        QCOMPARE(hash.result().toHex(), QByteArray("a9993e364706816aba3e25717850c26c9cd0d89d"));
    }

    void pipeline_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("chunk");
        const qint64 full = Sha1Pipeline::BufferSize;
        QTest::newRow("small, hashed by the feeder") << qint64(1000) << qint64(100);
        QTest::newRow("up to the inline limit") << Sha1Pipeline::InlineBytes << full;
        // Past the limit the worker hashes; all buffers are in use at once
        // and reused, in order.
        QTest::newRow("large, full buffers") << 4 * Sha1Pipeline::InlineBytes + 5 << full;
        QTest::newRow("large, partly filled buffers") << 2 * Sha1Pipeline::InlineBytes << full / 3 + 1;
    }

    void pipeline()
    {
        QFETCH(qint64, size);
        QFETCH(qint64, chunk);
        const QByteArray data = patterned(size);
        const QByteArray expected = QCryptographicHash::hash(data, QCryptographicHash::Sha1);

        Sha1Pipeline pipeline;
        feed(pipeline, data, chunk);
        QCOMPARE(pipeline.result().toHex(), expected.toHex());

        // A reset (a download restarted from zero) starts a new stream, fed
        // the same way again.
        pipeline.reset();
        QCOMPARE(pipeline.result().toHex(), QByteArray("da39a3ee5e6b4b0d3255bfef95601890afd80709"));
        feed(pipeline, data, chunk);
        QCOMPARE(pipeline.result().toHex(), expected.toHex());
    }

    // Data added directly comes after all that was submitted before it, and
    // a buffer returned empty adds nothing.
    void pipelineKeepsOrder()
    {
        const QByteArray head = patterned(3 * Sha1Pipeline::InlineBytes);
        const QByteArray tail("the tail, added directly");
        Sha1Pipeline pipeline;
        feed(pipeline, head, Sha1Pipeline::BufferSize);
        pipeline.submit(pipeline.acquire(), 0);
        pipeline.addData(tail);
        QCOMPARE(pipeline.result(), QCryptographicHash::hash(QByteArray(head + tail), QCryptographicHash::Sha1));

        // Destroyed with work queued: the worker stops without hashing on
        // into freed buffers.
        {
            Sha1Pipeline busy;
            feed(busy, head, Sha1Pipeline::BufferSize);
        }
    }
};

QTEST_GUILESS_MAIN(tst_Sha1Hash)
#include "tst_sha1hash.moc"
