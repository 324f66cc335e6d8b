/*
 * Checks how resources, which expose a byte range of a file as a read-only device, are opened,
 * read and copied, and how a collection manager stores bundles of them in one stream and finds
 * them again. Most tests start from a 200-byte file that is rewritten before each test function
 * and add their own files to one shared temporary directory. The write tests compare exact byte
 * positions, and the round trip feeds the range returned by write back into read. The last tests
 * build damaged indexes by hand with the same low-level write helpers and expect an Error.
 */
#include <formats/resources.h>

#include <foundation/errors.h>

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <limits>

using namespace Ostra;

namespace {

// The period 251 is prime, so a lost or repeated block shows up: skipping 4096 bytes shifts the
// values by 4096 % 251 = 80. In the first 200 bytes every value is different, so a wrong start
// position can't go unnoticed.
QByteArray pattern(int size)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = char(i % 251);
    return data;
}

bool writeFile(const QString &path, const QByteArray &data)
{
    // WriteOnly truncates an existing file, so rewriting a name leaves exactly the new data. The
    // file is closed when the function returns, before a Resource opens it.
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

qint64 int64At(const QByteArray &data, qint64 position)
{
    qint64 value;
    // The copy is needed because the numbers sit at unaligned positions such as 25 or 41. It takes
    // the bytes in host order, and the caller must make sure that 8 bytes exist at the position.
    std::memcpy(&value, data.constData() + position, 8);
    return value;
}

} // namespace

// Qt Test runs each private slot as a test, except init, which runs before every test function and
// data row, and a slot ending in _data, which supplies the rows for its namesake.
class tst_Resources : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_data = dataFile(QStringLiteral("data.bin"), pattern(200));
    }

    void constructors()
    {
        Resource whole(m_data);
        QCOMPARE(whole.name(), QByteArray("data.bin"));
        // The end of a range is exclusive: 0 to 200 covers 200 bytes, and 100 to 150 below covers
        // 50.
        QCOMPARE(whole.segment(), Range::fromStartAndEnd(0, 200));
        QCOMPARE(whole.size(), qint64(200));

        Resource named(m_data, QByteArray("other"));
        QCOMPARE(named.name(), QByteArray("other"));
        QCOMPARE(named.size(), qint64(200));

        Resource part(m_data, Range::fromStartAndEnd(100, 150));
        QCOMPARE(part.name(), QByteArray("data.bin"));
        QCOMPARE(part.size(), qint64(50));

        // Constructing over a file that doesn't exist is no error in itself; the segment is just
        // empty, and the failure appears at open(). No test may create a file called "missing" in
        // the shared directory.
        Resource missing(m_dir.filePath(QStringLiteral("missing")));
        QCOMPARE(missing.segment(), Range());
        QVERIFY(!missing.open());
        QVERIFY(!missing.errorString().isEmpty());
    }

    void readsItsSegment()
    {
        Resource resource(m_data, Range::fromStartAndEnd(100, 150));
        QVERIFY2(resource.open(), qPrintable(resource.errorString()));
        QVERIFY(!resource.open()); // already open
        QCOMPARE(resource.readAll(), pattern(200).mid(100, 50));
        QVERIFY(resource.atEnd());

        // Positions count from the start of the segment: 40 means byte 140 of the file. Only 50 -
        // 40 = 10 bytes remain, so a request for 80 must stop at 150 although the file goes on to
        // 200.
        QVERIFY(resource.seek(40));
        char buffer[80];
        QCOMPARE(resource.read(buffer, 80), qint64(10));
        QCOMPARE(QByteArray(buffer, 10), pattern(200).mid(140, 10));

        // Seeking beyond the 50-byte segment succeeds, and the read that follows gives 0 rather
        // than -1.
        QVERIFY(resource.seek(60));
        QCOMPARE(resource.read(buffer, 80), qint64(0));
        QCOMPARE(resource.write("x", 1), qint64(-1));
        resource.close();
        QVERIFY(!resource.isOpen());
    }

    void writeModeIsRefused()
    {
        Resource resource(m_data);
        // The refused open must leave the resource closed, or the read-only open that follows
        // would fail as a second open.
        QVERIFY(!resource.open(QIODevice::ReadWrite));
        QVERIFY(resource.open(QIODevice::ReadOnly));
        QCOMPARE(resource.read(4), pattern(4));
    }

    void resourcesOverOneFileAreIndependent()
    {
        Resource first(m_data, Range::fromStartAndEnd(0, 100));
        Resource second(m_data, Range::fromStartAndEnd(100, 200));
        QVERIFY(first.open());
        QVERIFY(second.open());
        QByteArray a, b;
        // The reads alternate so that a file position shared between the two resources would mix
        // up their data.
        for (int i = 0; i < 10; ++i) {
            a += first.read(10);
            b += second.read(10);
        }
        QCOMPARE(a, pattern(200).left(100));
        QCOMPARE(b, pattern(200).mid(100));
    }

    void copyDataCopiesRestOfSegment()
    {
        const QString big = dataFile(QStringLiteral("big"), pattern(10000));
        Resource resource(big, Range::fromStartAndEnd(1000, 9500));
        QVERIFY(resource.open());
        // Copying starts at the current position: 1000 + 500 = 1500 in the file, and up to 9500
        // that leaves 8000 bytes.
        QVERIFY(resource.seek(500));
        QBuffer target;
        target.open(QIODevice::WriteOnly);
        resource.copyData(&target);
        QCOMPARE(target.data(), pattern(10000).mid(1500, 8000));
    }

    void copyDataReportsShortRead()
    {
        // The segment claims more bytes than the file has.
        Resource resource(m_data, Range::fromStartAndEnd(0, 5000));
        // Opening succeeds although only 200 of the 5000 bytes exist; the mismatch is noticed when
        // the data is read.
        QVERIFY(resource.open());
        QBuffer target;
        target.open(QIODevice::WriteOnly);
        try {
            resource.copyData(&target);
            // QFAIL records the failure and returns from the test, so the catch below doesn't hide
            // it.
            QFAIL("no error");
        } catch (const Error &error) {
            QVERIFY2(error.message().startsWith(QStringLiteral("Read failed after 0 bytes")),
                     qPrintable(error.message()));
        }
    }

    void bundleLookups()
    {
        ResourceBundle bundle;
        QVERIFY(bundle.name().isEmpty());
        auto first = QSharedPointer<Resource>::create(m_data, QByteArray("same"));
        auto second = QSharedPointer<Resource>::create(m_data, QByteArray("same"));
        QObject parent;
        // Appending must clear the parent, because the shared pointer owns the resource. The local
        // parent is destroyed before the pointers and would delete a remaining child, which the
        // shared pointer would then delete again.
        first->setParent(&parent);
        bundle.appendResource(first);
        bundle.appendResources({ second });
        QVERIFY(!first->parent());
        QCOMPARE(bundle.resources().size(), 2);
        // Both resources stay in the bundle despite the equal name, and the lookup returns the one
        // appended first.
        QCOMPARE(bundle.resourceByName("same"), first);
        QVERIFY(bundle.resourceByName("none").isNull());
        QVERIFY(bundle.resourceByName("Same").isNull());

        ResourceCollectionManager manager;
        // An unknown name gives an empty bundle, so callers recognise a miss by its empty name.
        const ResourceBundle unknown = manager.collectionByName("unknown");
        QVERIFY(unknown.name().isEmpty());
        QVERIFY(unknown.resources().isEmpty());
        bundle.setName("c");
        manager.insertCollection(bundle);
        ResourceBundle replacement;
        replacement.setName("c");
        // Inserting under an existing name replaces the old bundle and doesn't merge: one
        // collection remains, without resources.
        manager.insertCollection(replacement);
        QCOMPARE(manager.collections().size(), 1);
        QVERIFY(manager.collectionByName("c").resources().isEmpty());
        manager.removeCollection("c");
        QCOMPARE(manager.collectionCount(), 0);
    }

    void writeLayoutOfOneCollection()
    {
        ResourceCollectionManager manager;
        ResourceBundle c;
        c.setName("c");
        // This resource gets its name "a" from the file, while the next is stored as "bc" although
        // its file is called "f". The differing name lengths make the second entry start at an
        // uneven position.
        c.appendResource(QSharedPointer<Resource>::create(dataFile(QStringLiteral("a"), "xyz")));
        c.appendResource(QSharedPointer<Resource>::create(
            dataFile(QStringLiteral("f"), "12345"), QByteArray("bc")));
        manager.insertCollection(c);

        QBuffer out;
        out.open(QIODevice::ReadWrite);
        const Range index = manager.write(&out, 0);
        // The index takes 41 bytes: count 8, name length 8, name 1, start 8, length 8 and the
        // count once more 8.
        QCOMPARE(index, Range::fromStartAndEnd(75, 116));

        const QByteArray d = out.data();
        QCOMPARE(d.size(), 116);
        QCOMPARE(int64At(d, 0), qint64(1));   // C
        QCOMPARE(int64At(d, 8), qint64(2));   // R
        QCOMPARE(int64At(d, 16), qint64(1));  // name length of a
        QCOMPARE(d.mid(24, 1), QByteArray("a"));
        // The data follows all entries. The block's own count ends at 16, the entry of a takes 8 +
        // 1 + 16 = 25 bytes and that of bc 26, so the data starts at 67 and the second resource at
        // 67 + 3 = 70.
        QCOMPARE(int64At(d, 25), qint64(67));
        QCOMPARE(int64At(d, 33), qint64(3));
        QCOMPARE(int64At(d, 41), qint64(2));
        QCOMPARE(d.mid(49, 2), QByteArray("bc"));
        QCOMPARE(int64At(d, 51), qint64(70));
        QCOMPARE(int64At(d, 59), qint64(5));
        QCOMPARE(d.mid(67, 8), QByteArray("xyz12345"));
        QCOMPARE(int64At(d, 75), qint64(1));
        QCOMPARE(int64At(d, 83), qint64(1));
        QCOMPARE(d.mid(91, 1), QByteArray("c"));
        // The collection's range covers its resource count, entries and data: from 8 to 75, which
        // is 67 bytes.
        QCOMPARE(int64At(d, 92), qint64(8));
        QCOMPARE(int64At(d, 100), qint64(67));
        QCOMPARE(int64At(d, 108), qint64(1));

        // The resources are closed again: a second write gives the same bytes.
        for (const auto &resource : c.resources())
            QVERIFY(!resource->isOpen());
        QBuffer again;
        again.open(QIODevice::ReadWrite);
        // A resource that is already open refuses to open again, so this write depends on the
        // first one having closed them.
        manager.write(&again, 0);
        QCOMPARE(again.data(), d);
    }

    void emptyManagerWritesThreeZeros()
    {
        QBuffer out;
        out.open(QIODevice::ReadWrite);
        // The prefix shows that writing begins at the current position of the device, not at 0.
        out.write("prefix");
        const Range index = ResourceCollectionManager().write(&out, 0);
        QCOMPARE(out.data(), QByteArray("prefix") + QByteArray(24, '\0'));
        // The leading count fills 6 to 14. The index holds just its two counts, 14 to 30.
        QCOMPARE(index, Range::fromStartAndEnd(14, 30));
    }

    void writeFailsOnUnopenableResource()
    {
        ResourceCollectionManager manager;
        ResourceBundle c;
        c.setName("c");
        // The constructor accepts the path, so the failure comes from write, whose message must
        // name the resource.
        c.appendResource(QSharedPointer<Resource>::create(m_dir.filePath(QStringLiteral("gone"))));
        manager.insertCollection(c);
        QBuffer out;
        out.open(QIODevice::ReadWrite);
        try {
            manager.write(&out, 0);
            QFAIL("no error");
        } catch (const Error &error) {
            QVERIFY2(error.message().startsWith(QStringLiteral("Cannot open resource gone: ")),
                     qPrintable(error.message()));
        }
    }

    void readBackWithOffset()
    {
        // Written at position 1000 of a file with stored positions relative
        // to 1000, then read back with the offset 1000.
        ResourceCollectionManager manager;
        for (const char *name : { "one", "two" }) {
            ResourceBundle bundle;
            bundle.setName(name);
            bundle.appendResource(QSharedPointer<Resource>::create(
                dataFile(QLatin1String(name) + QLatin1String(".1"), QByteArray(name) + "-first")));
            bundle.appendResource(QSharedPointer<Resource>::create(
                dataFile(QLatin1String(name) + QLatin1String(".2"), QByteArray(name) + "-second")));
            manager.insertCollection(bundle);
        }
        ResourceBundle empty;
        empty.setName("empty");
        manager.insertCollection(empty);

        const QString path = m_dir.filePath(QStringLiteral("content"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        file.write(QByteArray(1000, 'E'));
        // With -1000 added, data at file position 1008 is stored as 8. The returned range is not
        // shifted, so its start can be used directly for the seek below.
        const Range index = manager.write(&file, -1000);
        // Bytes after the index make sure that reading doesn't rely on the index ending with the
        // file.
        file.write("trailing");
        QVERIFY(file.seek(index.start()));

        ResourceCollectionManager read;
        read.read(&file, 1000);
        QCOMPARE(read.collectionCount(), 3);
        QVERIFY(read.collectionByName("empty").resources().isEmpty());
        for (const char *name : { "one", "two" }) {
            const ResourceBundle bundle = read.collectionByName(name);
            QCOMPARE(bundle.name(), QByteArray(name));
            QCOMPARE(bundle.resources().size(), 2);
            const auto first = bundle.resourceByName(QByteArray(name) + ".1");
            QVERIFY(first);
            // A resource read back is a segment of the container file itself, not of the file it
            // was first made from.
            QCOMPARE(first->fileName(), path);
            QVERIFY(first->open());
            QCOMPARE(first->readAll(), QByteArray(name) + "-first");
            const auto second = bundle.resources().at(1);
            QVERIFY(second->open());
            QCOMPARE(second->readAll(), QByteArray(name) + "-second");
        }
    }

    void readRefusesRangesOutsideFile_data()
    {
        QTest::addColumn<qint64>("blockLength");
        QTest::addColumn<qint64>("resourceStart");
        QTest::addColumn<qint64>("resourceLength");

        // The index (41 bytes) is followed by one block of 33 bytes holding
        // one resource entry; the file has 74 bytes.
        QTest::newRow("collection block beyond the end") << qint64(1 << 20) << qint64(0)
                                                         << qint64(10);
        QTest::newRow("resource beyond the end") << qint64(33) << qint64(70) << qint64(10);
        // Start plus length, 10 + the largest qint64, doesn't fit into a qint64, so a check that
        // simply adds the two can't catch this row.
        QTest::newRow("resource length overflowing") << qint64(33) << qint64(10)
                                                     << std::numeric_limits<qint64>::max();
    }

    void readRefusesRangesOutsideFile()
    {
        QFETCH(qint64, blockLength);
        QFETCH(qint64, resourceStart);
        QFETCH(qint64, resourceLength);

        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("bad")));
        QVERIFY(file.open(QIODevice::ReadWrite));
        writeInt64(&file, 1);
        writeByteArray(&file, "c");
        // The block starts right after the index, at 41; only the row with length 33 lets it end
        // exactly at 74.
        writeRange(&file, Range::fromStartAndLength(41, blockLength));
        writeInt64(&file, 1);
        writeInt64(&file, 1);
        writeByteArray(&file, "r");
        writeRange(&file, Range::fromStartAndLength(resourceStart, resourceLength));
        // Confirms the layout, 41 + 33 = 74, on which the limits in the rows depend.
        QCOMPARE(file.size(), qint64(74));
        QVERIFY(file.seek(0));
        ResourceCollectionManager manager;
        try {
            manager.read(&file, 0);
            QFAIL("no error");
        } catch (const Error &error) {
            QVERIFY2(error.message().contains(file.fileName()), qPrintable(error.message()));
        }
    }

    void readRefusesCountBeyondFile()
    {
        // An index that claims more collections than the file can hold: the
        // reads past the end yield zeros, so without the check this would
        // "read" a million empty collections and report success.
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("bad")));
        QVERIFY(file.open(QIODevice::ReadWrite));
        // C, the entry of c, then an empty block (R = 0) at 33; the stored
        // positions are relative to 33.
        writeInt64(&file, 1000000);
        writeByteArray(&file, "c");
        // With the offset 33 this is 33 to 41, exactly the end of the file. The range is thus
        // valid and only the count is wrong.
        writeRange(&file, Range::fromStartAndLength(0, 8));
        writeInt64(&file, 0);
        QVERIFY(file.seek(0));
        ResourceCollectionManager manager;
        try {
            manager.read(&file, 33);
            QFAIL("no error");
        } catch (const Error &error) {
            // The count in the message shows that the count check failed and not some range check.
            QVERIFY2(error.message().contains(QLatin1String("1000000")), qPrintable(error.message()));
            QVERIFY2(error.message().contains(file.fileName()), qPrintable(error.message()));
        }
    }

private:
    QString dataFile(const QString &name, const QByteArray &data)
    {
        const QString path = m_dir.filePath(name);
        // Ends the whole run on failure, since QVERIFY can't be used in a function that returns a
        // value.
        if (!writeFile(path, data))
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // Shared by all tests and removed with its contents when the test object is destroyed, so file
    // names must not clash between tests.
    QTemporaryDir m_dir;
    QString m_data;
};

QTEST_GUILESS_MAIN(tst_Resources)
#include "tst_resources.moc"
