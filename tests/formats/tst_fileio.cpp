#include <formats/fileio.h>

#include <foundation/errors.h>

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

using namespace Ostra;

namespace {

// A device whose writes fail after a given number of bytes.
class FailingWriter : public QIODevice
{
public:
    explicit FailingWriter(qint64 accepted) : m_accepted(accepted)
    {
        open(QIODevice::WriteOnly);
        setErrorString(QStringLiteral("disk full"));
    }
    QByteArray written;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        const qint64 n = qMin(size, m_accepted - qint64(written.size()));
        if (n <= 0)
            return -1;
        written.append(data, n);
        return n;
    }

private:
    qint64 m_accepted;
};

// A source that records the size of every read request.
class RecordingReader : public QBuffer
{
public:
    QList<qint64> requests;

protected:
    qint64 readData(char *data, qint64 size) override
    {
        requests.append(size);
        return QBuffer::readData(data, size);
    }
};

QString errorOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const Error &error) {
        return error.message();
    }
    return QString();
}

} // namespace

class tst_FileIo : public QObject
{
    Q_OBJECT

private slots:
    void integerEncoding()
    {
        QBuffer buffer;
        buffer.open(QIODevice::ReadWrite);
        writeInt64(&buffer, 1);
        writeInt64(&buffer, -2);
        writeInt64(&buffer, qint64(0xc2630a1c99d668f8ull));
        QCOMPARE(buffer.data().left(8), QByteArray("\x01\0\0\0\0\0\0\0", 8));
        QCOMPARE(buffer.data().mid(8, 8), QByteArray(8, '\xff').replace(0, 1, "\xfe"));
        buffer.seek(0);
        QCOMPARE(readInt64(&buffer), qint64(1));
        QCOMPARE(readInt64(&buffer), qint64(-2));
        QCOMPARE(readInt64(&buffer), qint64(0xc2630a1c99d668f8ull));
        // At the end: 0, not an error.
        QVERIFY(buffer.atEnd());
        QCOMPARE(readInt64(&buffer), qint64(0));
        QCOMPARE(readByteArray(&buffer), QByteArray());
    }

    void rangeIsStoredAsStartAndLength()
    {
        QBuffer buffer;
        buffer.open(QIODevice::ReadWrite);
        writeRange(&buffer, Range::fromStartAndEnd(10, 25));
        buffer.seek(0);
        QCOMPARE(readInt64(&buffer), qint64(10));
        QCOMPARE(readInt64(&buffer), qint64(15));
        buffer.seek(0);
        const Range range = readRange(&buffer);
        QCOMPARE(range.start(), qint64(10));
        QCOMPARE(range.end(), qint64(25));
        QCOMPARE(range.length(), qint64(15));
    }

    void stringsCountUtf8Bytes()
    {
        const QString text = QStringLiteral("Grüße, 世界");
        QBuffer buffer;
        buffer.open(QIODevice::ReadWrite);
        writeString(&buffer, text);
        writeByteArray(&buffer, QByteArray("raw"));
        writeRawBytes(&buffer, QByteArray("tail"));
        buffer.seek(0);
        QCOMPARE(readInt64(&buffer), qint64(text.toUtf8().size()));
        QVERIFY(text.toUtf8().size() > text.size());
        buffer.seek(0);
        QCOMPARE(readString(&buffer), text);
        QCOMPARE(readByteArray(&buffer), QByteArray("raw"));
        QCOMPARE(readBytes(&buffer, 4), QByteArray("tail"));
    }

    void shortReadNamesBytesRead()
    {
        QBuffer buffer;
        buffer.setData(QByteArray(10, 'x'));
        buffer.open(QIODevice::ReadOnly);
        char data[16];
        QCOMPARE(errorOf([&] { readExactly(&buffer, data, 16); }),
                 QStringLiteral("Read failed after 10 bytes: ").append(buffer.errorString()));
    }

    void damagedLengthDoesNotAllocate()
    {
        QBuffer buffer;
        buffer.open(QIODevice::ReadWrite);
        writeInt64(&buffer, qint64(1) << 50);
        buffer.write("abc");
        buffer.seek(0);
        QVERIFY(errorOf([&] { readByteArray(&buffer); }).startsWith(
            QStringLiteral("Read failed after 0 bytes")));
    }

    void copyMovesChunksOf4096()
    {
        RecordingReader source;
        source.setData(QByteArray(10000, 'a'));
        source.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        QBuffer target;
        target.open(QIODevice::WriteOnly);
        copyDeviceData(&target, &source, 10000);
        QCOMPARE(target.data(), QByteArray(10000, 'a'));
        QCOMPARE(source.requests, (QList<qint64>{ 4096, 4096, 1808 }));
    }

    void copyFailuresCarryInnerMessage()
    {
        QBuffer source;
        source.setData(QByteArray(100, 'a'));
        source.open(QIODevice::ReadOnly);
        FailingWriter target(0);
        QCOMPARE(errorOf([&] { copyExactly(&source, &target, 100); }),
                 QStringLiteral("Copy failed: Write failed after 0 bytes: disk full"));

        // A source that runs out is a read failure inside the copy message;
        // the chunks already copied stay.
        QBuffer shortSource;
        shortSource.setData(QByteArray(4100, 'b'));
        shortSource.open(QIODevice::ReadOnly);
        QBuffer sink;
        sink.open(QIODevice::WriteOnly);
        QVERIFY(errorOf([&] { copyExactly(&shortSource, &sink, 5000); })
                    .startsWith(QStringLiteral("Copy failed: Read failed after")));
        QCOMPARE(sink.data(), QByteArray(4096, 'b'));

        // Nothing to copy.
        QCOMPARE(errorOf([&] { copyExactly(&source, &sink, 0); }), QString());
    }

    void openFailuresNameFile()
    {
        QTemporaryDir dir;
        QFile missing(dir.filePath(QStringLiteral("missing/file")));
        const QString message = errorOf([&] { openDeviceForReading(&missing); });
        QVERIFY2(message.startsWith(QStringLiteral("Cannot open file \"%1\" for reading: ")
                                        .arg(missing.fileName())), qPrintable(message));
        QVERIFY(errorOf([&] { openDeviceForWriting(&missing); })
                    .startsWith(QStringLiteral("Cannot open file \"%1\" for writing: ")
                                    .arg(missing.fileName())));

        QFile file(dir.filePath(QStringLiteral("log")));
        openDeviceForWriting(&file);
        file.write("one");
        file.close();
        openDeviceForAppending(&file);
        file.write("two");
        file.close();
        openDeviceForReading(&file);
        QCOMPARE(file.readAll(), QByteArray("onetwo"));
    }

    void locateTrailerMarker_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<qint64>("expected"); // -1: not found

        const qint64 value = qint64(0xc2630a1c99d668f8ull);
        const QByteArray marker(reinterpret_cast<const char *>(&value), 8);

        QTest::newRow("six bytes") << QByteArray("abcdef") << qint64(-1);
        QTest::newRow("only the value") << marker << qint64(0);
        QTest::newRow("twice, later wins")
            << QByteArray("xx") + marker + QByteArray("yyy") + marker + QByteArray("z")
            << qint64(13);
        QTest::newRow("unaligned at the end") << QByteArray("abc") + marker << qint64(3);
        QTest::newRow("before the last MiB is not searched")
            << marker + QByteArray(1024 * 1024, 'x') << qint64(-1);
        QTest::newRow("just inside the last MiB")
            << QByteArray(100, 'y') + marker + QByteArray(1024 * 1024 - 8, 'x')
            << qint64(100);
    }

    void locateTrailerMarker()
    {
        QFETCH(QByteArray, content);
        QFETCH(qint64, expected);

        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("f")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        QVERIFY(file.open(QIODevice::ReadOnly));
        file.seek(1);

        const qint64 value = qint64(0xc2630a1c99d668f8ull);
        if (expected < 0) {
            const QString message = errorOf([&] { Ostra::locateTrailerMarker(&file, value); });
            QVERIFY2(message.startsWith(QStringLiteral("No marker found, stopped after ")),
                     qPrintable(message));
        } else {
            QCOMPARE(Ostra::locateTrailerMarker(&file, value), expected);
        }
        QCOMPARE(file.pos(), qint64(1));
    }

    void locateTrailerMarkerWithoutMapping()
    {
        // A file that can be neither mapped nor read: the search fails with
        // the read message and restores the position it changed.
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("f")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        const qint64 value = 0x12023234;
        file.write("0123456789");
        file.write(reinterpret_cast<const char *>(&value), 8);
        file.close();
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append));
        const qint64 position = file.pos();
        QVERIFY(!errorOf([&] { Ostra::locateTrailerMarker(&file, value); }).isEmpty());
        QCOMPARE(file.pos(), position);
    }
};

QTEST_GUILESS_MAIN(tst_FileIo)
#include "tst_fileio.moc"
