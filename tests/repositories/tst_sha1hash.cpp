#include <repositories/sha1hash.h>

#include <QtCore/QCryptographicHash>
#include <QtTest/QtTest>

using Ostra::Sha1Hash;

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
};

QTEST_GUILESS_MAIN(tst_Sha1Hash)
#include "tst_sha1hash.moc"
