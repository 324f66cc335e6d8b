/*
 * Checks the binary block appended to an executable or kept in a data file: meta resources first,
 * then operations, resource collections with their index, and a trailer of 64-bit integers that
 * ends in marker and cookie. The tests write such blocks with writeContent(), then compare raw
 * bytes at computed offsets or read them back through readLayout() and readContent(). Others
 * damage single integers, cut the file, or check which file findContentFile() chooses. All tests
 * share one temporary directory, so files of earlier tests are still there when later ones run.
 */
#include <formats/binarycontent.h>

#include <foundation/errors.h>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <limits>
#include <unistd.h>

using namespace Ostra;

namespace {

// Repeats every 253 bytes, so data shifted by a distance that is not a multiple of 253 compares
// unequal. The seed sets the first byte, which tells resources apart: seed 7 starts 7, 8, 9.
QByteArray pattern(int size, int seed = 0)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = char((i + seed) % 253);
    return data;
}

// Copies the bytes because positions such as 4202 are not aligned for a direct 64-bit read. The
// value is taken in the byte order of the machine, and the caller must make sure that eight bytes
// follow position.
qint64 int64At(const QByteArray &data, qint64 position)
{
    qint64 value;
    std::memcpy(&value, data.constData() + position, 8);
    return value;
}

QByteArray int64Bytes(qint64 value)
{
    return QByteArray(reinterpret_cast<const char *>(&value), 8);
}

// Turns a thrown Error into its message and a normal return into an empty string, so tests can
// check for refusal with isEmpty(). Exceptions of other types pass through.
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

class tst_BinaryContent : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this before each test function and each data row; if the check fails, that test
    // is not run.
    void init() { QVERIFY(m_dir.isValid()); }

    void workedExample_data()
    {
        QTest::addColumn<int>("prefix");
        QTest::newRow("data file at 0") << 0;
        QTest::newRow("behind 1000 bytes") << 1000;
    }

    // Pins the format byte by byte for one meta resource: 4202 bytes of data, 16 of operations, 24
    // of collection count and index, and 80 of trailer make 4322. The second row puts 1000 bytes
    // in front, which must leave the content itself unchanged.
    void workedExample()
    {
        QFETCH(int, prefix);
        const QString meta = writeFile(QStringLiteral("meta.rcc"), pattern(4202));
        ResourceCollectionManager manager;
        ResourceBundle qresources;
        // The collection of this name holds the meta resources. They are written at the start of
        // the content and are not counted among the collections, hence the zero count checked
        // below.
        qresources.setName("QResources");
        qresources.appendResource(QSharedPointer<Resource>::create(meta));
        manager.insertCollection(qresources);

        const QString path = m_dir.filePath(QStringLiteral("installer"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The content is written where the file stands, so these bytes play the part of the
            // executable.
            file.write(pattern(prefix, 7));
            BinaryContent::writeContent(&file, {}, manager, BinaryContent::InstallerMarker,
                                        BinaryContent::InstallerCookie);
        }
        // The caller's manager keeps its meta collection.
        QCOMPARE(manager.collectionByName("QResources").resources().size(), 1);

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray all = file.readAll();
        QCOMPARE(all.size(), prefix + 4322);
        const QByteArray content = all.mid(prefix);
        QCOMPARE(content.left(4202), pattern(4202));
        // The operation count is stored before and after the operations. With no operations the
        // two counts are the whole block, 16 bytes.
        QCOMPARE(int64At(content, 4202), qint64(0));      // N_ops
        QCOMPARE(int64At(content, 4210), qint64(0));      // N_ops again
        QCOMPARE(int64At(content, 4218), qint64(0));      // collection count
        QCOMPARE(int64At(content, 4226), qint64(0));      // index: C
        QCOMPARE(int64At(content, 4234), qint64(0));      // index: C again
        // The trailer.
        QCOMPARE(int64At(content, 4242), qint64(4226));   // index range
        // Ranges are stored as start and length. The starts count from the beginning of the
        // content, so the same numbers hold for both rows.
        QCOMPARE(int64At(content, 4250), qint64(16));
        QCOMPARE(int64At(content, 4258), qint64(0));      // meta range
        QCOMPARE(int64At(content, 4266), qint64(4202));
        QCOMPARE(int64At(content, 4274), qint64(4202));   // operations range
        QCOMPARE(int64At(content, 4282), qint64(16));
        // The number of meta resources. Each has its own range in the trailer, so the trailer
        // takes 64 bytes plus 16 for each resource, here 80.
        QCOMPARE(int64At(content, 4290), qint64(1));      // N
        QCOMPARE(int64At(content, 4298), qint64(4322));   // content size
        QCOMPARE(int64At(content, 4306), BinaryContent::InstallerMarker);
        QCOMPARE(int64At(content, 4314), BinaryContent::InstallerCookie);

        // readLayout() returns positions in the file, not in the content: with a prefix of 1000
        // the stored operations start 4202 is reported as 5202.
        const BinaryLayout layout = BinaryContent::readLayout(&file, BinaryContent::InstallerCookie);
        QCOMPARE(layout.executableEnd, qint64(prefix));
        QCOMPARE(layout.contentSize, qint64(4322));
        QCOMPARE(layout.contentEnd, qint64(prefix + 4322));
        QCOMPARE(layout.metaSegments, (QList<Range>{ Range::fromStartAndLength(prefix, 4202) }));
        QCOMPARE(layout.metaBlock, Range::fromStartAndLength(prefix, 4202));
        QCOMPARE(layout.operationsBlock, Range::fromStartAndLength(prefix + 4202, 16));
        QCOMPARE(layout.collectionIndexBlock, Range::fromStartAndLength(prefix + 4226, 16));
        QCOMPARE(layout.marker, BinaryContent::InstallerMarker);
        QCOMPARE(layout.cookie, BinaryContent::InstallerCookie);
    }

    // Two meta resources, a component with two archives, and two operations go through writing and
    // reading. The sizes and seeds all differ, so resources that were swapped or cut at the wrong
    // place cannot compare equal.
    void roundTrip()
    {
        const QString meta1 = writeFile(QStringLiteral("m1.rcc"), pattern(100, 1));
        const QString meta2 = writeFile(QStringLiteral("m2.rcc"), pattern(300, 2));
        const QString archive = writeFile(QStringLiteral("data.7z"), pattern(5000, 3));
        const QString extra = writeFile(QStringLiteral("extra.7z"), pattern(10, 4));

        ResourceCollectionManager manager;
        ResourceBundle qresources;
        qresources.setName("QResources");
        qresources.appendResource(QSharedPointer<Resource>::create(meta1));
        qresources.appendResource(QSharedPointer<Resource>::create(meta2));
        manager.insertCollection(qresources);
        ResourceBundle component;
        component.setName("org.example.core");
        component.appendResource(QSharedPointer<Resource>::create(archive));
        component.appendResource(QSharedPointer<Resource>::create(extra));
        manager.insertCollection(component);

        const QList<OperationRecord> operations{
            { QStringLiteral("Mkdir"), QStringLiteral("<operation name=\"Mkdir\"/>") },
            { QStringLiteral("Copy"), QStringLiteral("<operation>ü</operation>") },
        };

        const QString path = m_dir.filePath(QStringLiteral("maintenancetool.dat"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            BinaryContent::writeContent(&file, operations, manager,
                                        BinaryContent::MaintenanceToolMarker,
                                        BinaryContent::DataFileCookie);
        }

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The operations block: 2, four strings, 2.
        const BinaryLayout layout = BinaryContent::readLayout(&file, BinaryContent::DataFileCookie);
        QCOMPARE(layout.metaSegments.size(), 2);
        // The two segments, 100 and 300 bytes, lie back to back, so the block around them runs
        // from 0 to 400.
        QCOMPARE(layout.metaBlock, Range::fromStartAndEnd(0, 400));
        QVERIFY(file.seek(0));
        const QByteArray all = file.readAll();
        QCOMPARE(int64At(all, layout.operationsBlock.start()), qint64(2));
        // The end of a range is exclusive, so the closing count occupies the last eight bytes
        // before it.
        QCOMPARE(int64At(all, layout.operationsBlock.end() - 8), qint64(2));

        QList<OperationRecord> readOperations;
        ResourceCollectionManager readManager;
        qint64 marker = 0;
        // readAll() has left the file at its end; the reader has to find the content by itself,
        // whatever the current position.
        BinaryContent::readContent(&file, &readOperations, &readManager, &marker,
                                   BinaryContent::DataFileCookie);
        QCOMPARE(readOperations, operations);
        QCOMPARE(marker, BinaryContent::MaintenanceToolMarker);
        // On reading, the meta resources come back as an ordinary collection, so the count is 2:
        // that one and the component.
        QCOMPARE(readManager.collectionCount(), 2);

        const ResourceBundle readMeta = readManager.collectionByName("QResources");
        QCOMPARE(readMeta.resources().size(), 2);
        QCOMPARE(readContentOf(readMeta.resources().at(0)), pattern(100, 1));
        QCOMPARE(readContentOf(readMeta.resources().at(1)), pattern(300, 2));
        // The original names m1.rcc and m2.rcc are not kept: a meta resource takes the name of the
        // file it is read from. Resources of other collections keep theirs, as the lookups by name
        // below show.
        QCOMPARE(readMeta.resources().at(0)->name(), QByteArray("maintenancetool.dat"));

        const ResourceBundle readComponent = readManager.collectionByName("org.example.core");
        QCOMPARE(readContentOf(readComponent.resourceByName("data.7z")), pattern(5000, 3));
        QCOMPARE(readContentOf(readComponent.resourceByName("extra.7z")), pattern(10, 4));

        // Only the collections are wanted.
        ResourceCollectionManager onlyCollections;
        // Null is allowed for the results that the caller does not want.
        BinaryContent::readContent(&file, nullptr, &onlyCollections, nullptr,
                                   BinaryContent::DataFileCookie);
        QCOMPARE(onlyCollections.collectionCount(), 2);
    }

    void noMetaResources()
    {
        const QString path = m_dir.filePath(QStringLiteral("empty.dat"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            BinaryContent::writeContent(&file, {}, ResourceCollectionManager(),
                                        BinaryContent::MaintenanceToolMarker,
                                        BinaryContent::DataFileCookie);
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The smallest complete content, 104 bytes: two operation counts, the collection count
        // with an empty index, and a trailer without meta ranges.
        QCOMPARE(file.size(), qint64(16 + 24 + 64));
        const BinaryLayout layout = BinaryContent::readLayout(&file, BinaryContent::DataFileCookie);
        QVERIFY(layout.metaSegments.isEmpty());
        QCOMPARE(layout.metaBlock.length(), qint64(0));
        // With no meta resources in front, the operations start at offset 0.
        QCOMPARE(layout.operationsBlock, Range::fromStartAndLength(0, 16));
    }

    // A maintenance tool carries just a short trailer of six integers, with no content of its own.
    // Its marker can be read, but the full layout cannot.
    void markerTrailer()
    {
        const QString path = m_dir.filePath(QStringLiteral("tool"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("#!base executable bytes");
            OstraTools::writeEmptyBinaryLayout(&file);
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray all = file.readAll();
        QCOMPARE(all.size(), 23 + 48);
        // Seen from the end, these are the cookie, the marker, a content size of 32 and a meta
        // count of 0. A size of 32 cannot hold even the 64-byte trailer of a content without meta
        // resources.
        QCOMPARE(all.right(48), int64Bytes(0) + int64Bytes(0) + int64Bytes(0) + int64Bytes(32)
                                    + int64Bytes(0x12023234)
                                    + int64Bytes(qint64(0xc2630a1c99d668f8ull)));
        QCOMPARE(BinaryContent::readMarker(&file, BinaryContent::InstallerCookie),
                 BinaryContent::MaintenanceToolMarker);
        // The full reader refuses the shape instead of reading before it.
        QVERIFY(!errorOf([&] { BinaryContent::readLayout(&file, BinaryContent::InstallerCookie); })
                     .isEmpty());
    }

    void laterCookieWins()
    {
        // Two contents back to back: the later one is read.
        const QString path = m_dir.filePath(QStringLiteral("twice"));
        const QString meta = writeFile(QStringLiteral("m"), pattern(50));
        ResourceCollectionManager manager;
        ResourceBundle qresources;
        qresources.setName("QResources");
        qresources.appendResource(QSharedPointer<Resource>::create(meta));
        manager.insertCollection(qresources);
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            BinaryContent::writeContent(&file, {}, manager, BinaryContent::InstallerMarker,
                                        BinaryContent::InstallerCookie);
            // Differs from the first content in its marker and its single operation, so the checks
            // below can tell which of the two was read.
            BinaryContent::writeContent(&file, { { QStringLiteral("A"), QStringLiteral("B") } },
                                        ResourceCollectionManager(),
                                        BinaryContent::UpdaterMarker,
                                        BinaryContent::InstallerCookie);
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QList<OperationRecord> operations;
        qint64 marker = 0;
        BinaryContent::readContent(&file, &operations, nullptr, &marker,
                                   BinaryContent::InstallerCookie);
        QCOMPARE(marker, BinaryContent::UpdaterMarker);
        QCOMPARE(operations.size(), 1);
        // The first content takes 50 bytes of meta data, 16 of operations, 24 of collections and
        // 80 of trailer, 170 in all. The reader counts all of it as part of the executable.
        QCOMPARE(BinaryContent::readLayout(&file, BinaryContent::InstallerCookie).executableEnd,
                 qint64(50 + 16 + 24 + 80));
    }

    void damagedContentIsRefused_data()
    {
        // Offsets count back from the end of the file: cookie 8, marker 16, content size 24, meta
        // count 32, then length and start of the operations (40, 48), of the meta resource (56,
        // 64) and of the index (72, 80).
        QTest::addColumn<qint64>("offsetFromEnd"); // position of the integer to change
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QString>("expected");

        // Layout of the content of one 4202-byte meta resource.
        QTest::newRow("negative meta count") << qint64(32) << qint64(-1)
                                             << QStringLiteral("meta resource count");
        QTest::newRow("huge meta count") << qint64(32) << (qint64(1) << 40)
                                         << QStringLiteral("meta resource count");
        QTest::newRow("content size beyond file") << qint64(24) << (qint64(1) << 30)
                                                  << QStringLiteral("content size");
        // The trailer alone takes 80 bytes here, so a content of 40 is impossible.
        QTest::newRow("content size smaller than trailer") << qint64(24) << qint64(40)
                                                           << QStringLiteral("content size");
        // Offset 64 is the start of the range; 5000 lies behind the 4322 bytes of content.
        QTest::newRow("meta range beyond content") << qint64(64) << qint64(5000)
                                                   << QStringLiteral("meta resource range");
        QTest::newRow("index range negative") << qint64(80) << qint64(-5)
                                              << QStringLiteral("collection index range");
        QTest::newRow("operations range too long") << qint64(40) << (qint64(1) << 20)
                                                   << QStringLiteral("operations range");
        // Adding this length to the start, 4202, would overflow a 64-bit integer, so the bound has
        // to be checked without forming that sum.
        QTest::newRow("operations range length overflowing")
            << qint64(40) << std::numeric_limits<qint64>::max()
            << QStringLiteral("operations range");
    }

    void damagedContentIsRefused()
    {
        QFETCH(qint64, offsetFromEnd);
        QFETCH(qint64, value);
        QFETCH(QString, expected);

        const QString meta = writeFile(QStringLiteral("meta.rcc"), pattern(4202));
        ResourceCollectionManager manager;
        ResourceBundle qresources;
        qresources.setName("QResources");
        qresources.appendResource(QSharedPointer<Resource>::create(meta));
        manager.insertCollection(qresources);
        const QString path = m_dir.filePath(QStringLiteral("damaged"));
        // One handle writes the content, changes it and reads it back, so the file is opened for
        // both directions.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite | QIODevice::Truncate));
        // With 100 bytes in front, a range start of -5 still points at byte 95 of the file.
        // Reading there would succeed, so only a check against the bounds of the content can
        // refuse it.
        file.write(QByteArray(100, 'x'));
        BinaryContent::writeContent(&file, {}, manager, BinaryContent::InstallerMarker,
                                    BinaryContent::InstallerCookie);
        // The file has 4422 bytes, so an offset of 32 leads to position 4390, the meta count at
        // 4290 of the content. Writing there replaces the integer in place and keeps the file
        // size.
        QVERIFY(file.seek(file.size() - offsetFromEnd));
        writeInt64(&file, value);
        QVERIFY(file.flush());

        const QString message = errorOf([&] {
            BinaryContent::readContent(&file, nullptr, nullptr, nullptr,
                                       BinaryContent::InstallerCookie);
        });
        // The message must name both the file and the field at fault, so that an unrelated failure
        // does not pass as the expected one.
        QVERIFY2(message.contains(path), qPrintable(message));
        QVERIFY2(message.contains(expected), qPrintable(message));
    }

    void truncatedFile()
    {
        const QString meta = writeFile(QStringLiteral("meta.rcc"), pattern(4202));
        ResourceCollectionManager manager;
        ResourceBundle qresources;
        qresources.setName("QResources");
        qresources.appendResource(QSharedPointer<Resource>::create(meta));
        manager.insertCollection(qresources);
        const QString path = m_dir.filePath(QStringLiteral("truncated"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            BinaryContent::writeContent(&file, {}, manager, BinaryContent::InstallerMarker,
                                        BinaryContent::InstallerCookie);
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        const QByteArray all = file.readAll();
        // Keep the trailer but drop the start of the content.
        QVERIFY(file.resize(0));
        // Shrinking the file also moves its position back to 0, so this write starts at the
        // beginning. 3322 bytes remain while the trailer still claims 4322.
        file.write(all.mid(1000));
        QVERIFY(file.flush());
        QVERIFY(!errorOf([&] { BinaryContent::readLayout(&file, BinaryContent::InstallerCookie); })
                     .isEmpty());

        // No cookie at all.
        QVERIFY(file.resize(0));
        file.write("not an installer");
        QVERIFY(file.flush());
        // Without a cookie the search itself fails, with a different message from the one for
        // damaged content.
        QVERIFY(errorOf([&] { BinaryContent::readLayout(&file, BinaryContent::InstallerCookie); })
                    .startsWith(QStringLiteral("No marker found, stopped after ")));
    }

    // Walks through the choices one after the other. The order of the steps matters, because
    // toolDir keeps the files of the earlier steps and each new file changes what the next call
    // finds.
    void findContentFile()
    {
        // An installer carries its content itself.
        const QString installer = m_dir.filePath(QStringLiteral("setup"));
        {
            QFile file(installer);
            QVERIFY(file.open(QIODevice::WriteOnly));
            BinaryContent::writeContent(&file, {}, ResourceCollectionManager(),
                                        BinaryContent::InstallerMarker,
                                        BinaryContent::InstallerCookie);
        }
        BinaryContent::ContentFile found = BinaryContent::findContentFile(installer,
                                                                          QStringLiteral("setup"));
        QCOMPARE(found.contentFile, installer);
        QCOMPARE(found.cookie, BinaryContent::InstallerCookie);
        QCOMPARE(found.marker, BinaryContent::InstallerMarker);

        // A maintenance tool points to its data file.
        QTemporaryDir toolDir;
        // A directory of its own: m_dir may hold .dat files from other tests, such as the
        // maintenancetool.dat of roundTrip(), and these would change the outcome.
        const QString tool = toolDir.filePath(QStringLiteral("maintenancetool"));
        {
            QFile file(tool);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("bytes");
            OstraTools::writeEmptyBinaryLayout(&file);
        }
        found = BinaryContent::findContentFile(tool, QStringLiteral("maintenancetool"));
        // The data file does not exist yet. Its expected path, made from the given name and
        // ".dat", is returned all the same.
        QCOMPARE(found.contentFile, toolDir.filePath(QStringLiteral("maintenancetool.dat")));
        QCOMPARE(found.cookie, BinaryContent::DataFileCookie);

        // Without that file: another *.dat that carries the marker.
        const QString other = toolDir.filePath(QStringLiteral("Renamed.DAT"));
        {
            // The name is unlike the tool's and its suffix is in upper case, so it can only be
            // found by a search that ignores case and looks at the content.
            QFile file(other);
            QVERIFY(file.open(QIODevice::WriteOnly));
            BinaryContent::writeContent(&file, {}, ResourceCollectionManager(),
                                        BinaryContent::MaintenanceToolMarker,
                                        BinaryContent::DataFileCookie);
        }
        // Has the right suffix but no marker, so it must be passed over.
        writeFileAt(toolDir.filePath(QStringLiteral("unrelated.dat")), "no marker");
        found = BinaryContent::findContentFile(tool, QStringLiteral("maintenancetool"));
        QCOMPARE(found.contentFile, other);

        // A name that ends with installer.dat is an installer's, even with
        // the marker.
        {
            QTemporaryDir copies;
            const QString copiedTool = copies.filePath(QStringLiteral("maintenancetool"));
            QVERIFY(QFile::copy(tool, copiedTool));
            QVERIFY(QFile::copy(other, copies.filePath(QStringLiteral("old-installer.dat"))));
            found = BinaryContent::findContentFile(copiedTool, QStringLiteral("maintenancetool"));
            // With the only candidate excluded, the result falls back to the default path, which
            // does not exist here.
            QCOMPARE(found.contentFile, copies.filePath(QStringLiteral("maintenancetool.dat")));
        }

        // A data file that belongs to someone else is never taken.
        if (::geteuid() == 0) {
            // A fresh directory, so that foreign.dat is the only candidate at first.
            QTemporaryDir sharedDir;
            const QString sharedTool = sharedDir.filePath(QStringLiteral("maintenancetool"));
            QVERIFY(QFile::copy(tool, sharedTool));
            const QString foreign = sharedDir.filePath(QStringLiteral("foreign.dat"));
            QVERIFY(QFile::copy(other, foreign));
            // Only root may give a file away, hence the condition. The content stays valid, which
            // leaves the owner as the one reason to refuse it.
            QCOMPARE(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
            found = BinaryContent::findContentFile(sharedTool, QStringLiteral("maintenancetool"));
            QCOMPARE(found.contentFile, sharedDir.filePath(QStringLiteral("maintenancetool.dat")));
            const QString own = sharedDir.filePath(QStringLiteral("own.dat"));
            // Created by this process and so owned by it. It is accepted although foreign.dat
            // still lies beside it.
            QVERIFY(QFile::copy(other, own));
            found = BinaryContent::findContentFile(sharedTool, QStringLiteral("maintenancetool"));
            QCOMPARE(found.contentFile, own);
        } else {
            qInfo("Not root: cannot give a file to another owner; the owner check is not run.");
        }

        // installer.dat beside the executable wins over the executable.
        const QString installerDat = toolDir.filePath(QStringLiteral("installer.dat"));
        {
            // Comes last because this file takes precedence over the tool, and would have decided
            // the earlier calls in toolDir.
            QFile file(installerDat);
            QVERIFY(file.open(QIODevice::WriteOnly));
            BinaryContent::writeContent(&file, {}, ResourceCollectionManager(),
                                        BinaryContent::InstallerMarker,
                                        BinaryContent::InstallerCookie);
        }
        found = BinaryContent::findContentFile(tool, QStringLiteral("maintenancetool"));
        // The executable itself is replaced in the result too, not just the content file.
        QCOMPARE(found.binaryFile, installerDat);
        QCOMPARE(found.contentFile, installerDat);
        QCOMPARE(found.cookie, BinaryContent::InstallerCookie);
    }

private:
    // Returns the full path, ready for a Resource. An existing file of the same name is
    // overwritten, so tests and data rows can reuse names.
    QString writeFile(const QString &name, const QByteArray &data)
    {
        const QString path = m_dir.filePath(name);
        writeFileAt(path, data);
        return path;
    }

    // Ends the whole program on failure: a QVERIFY in a helper would only return from the helper,
    // and the test would carry on without its file.
    static void writeFileAt(const QString &path, const QByteArray &data)
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
            qFatal("cannot write %s", qPrintable(path));
    }

    // Returns a marker text for a null or unreadable resource. A failed lookup by name thus shows
    // up as a mismatch in the comparison instead of a crash.
    static QByteArray readContentOf(const QSharedPointer<Resource> &resource)
    {
        if (!resource || !resource->open())
            return QByteArray("<cannot open>");
        const QByteArray data = resource->readAll();
        resource->close();
        return data;
    }

    // One directory for all tests of the object, removed together with its files when the object
    // is destroyed.
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(tst_BinaryContent)
#include "tst_binarycontent.moc"
