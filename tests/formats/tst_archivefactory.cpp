/*
 * Checks how the archive factory maps file names to handlers, and how the member description it
 * shares with the archives compares and streams. Every test of the factory goes through
 * ArchiveFactory::instance(), so a product registered by one test is visible to the ones after it,
 * and registerArchive() has to undo its changes. Handlers made without a parent are deleted by the
 * test that asked for them.
 */
#include <formats/abstractarchive.h>
#include <formats/archivefactory.h>
#include <formats/libarchivewrapper.h>

#include <QtCore/QDataStream>
#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

using namespace Ostra;

namespace {

// A second product, to see registration and the choice between products.
class OtherArchive : public LibArchiveWrapper
{
public:
    // The class has no Q_OBJECT, so qobject_cast cannot single it out; registerArchive() uses
    // dynamic_cast instead.
    OtherArchive(const QString &filename, QObject *parent)
        : LibArchiveWrapper(filename, parent)
    {
    }
};

} // namespace

class tst_ArchiveFactory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void supportedTypes();
    void create_data();
    void create();
    void parentOwnsHandler();
    void registerArchive();
    void newHandlerDefaults();
    void itemInfoEquality();
    void itemInfoStream();
};

void tst_ArchiveFactory::supportedTypes()
{
    // The comparison includes the order. registerArchive() relies on it too, as it expects new
    // suffixes at the end.
    QCOMPARE(ArchiveFactory::instance().supportedTypes(),
             QStringList({ QStringLiteral("tar"), QStringLiteral("tar.gz"), QStringLiteral("tar.bz2"),
                           QStringLiteral("tar.xz"), QStringLiteral("zip"), QStringLiteral("7z"),
                           QStringLiteral("kpak") }));
    QCOMPARE(&ArchiveFactory::instance(), &ArchiveFactory::instance());
}

void tst_ArchiveFactory::create_data()
{
    // The rows fix the matching rule: the end of the file name counts, case does not. "1.0.7z" is
    // found despite its other dots, "backup.mytar" matches without a dot right before "tar", and a
    // suffix on a directory does not count.
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("handled");
    QTest::newRow("tar.gz") << QStringLiteral("/a/pkg.tar.gz") << true;
    QTest::newRow("upper case") << QStringLiteral("setup.TAR.XZ") << true;
    QTest::newRow("version in name") << QStringLiteral("a/1.0.7z") << true;
    QTest::newRow("version, upper case") << QStringLiteral("data.1.0.7Z") << true;
    QTest::newRow("ends like tar") << QStringLiteral("backup.mytar") << true;
    QTest::newRow("kpak") << QStringLiteral("repo.kpak") << true;
    QTest::newRow("zip") << QStringLiteral("x.zip") << true;
    QTest::newRow("no dot") << QStringLiteral("setup") << false;
    QTest::newRow("dot in directory only") << QStringLiteral("dir.7z/setup") << false;
    QTest::newRow("partial download") << QStringLiteral("setup.7z.part") << false;
    QTest::newRow("other format") << QStringLiteral("x.rar") << false;
    QTest::newRow("empty") << QString() << false;
}

void tst_ArchiveFactory::create()
{
    QFETCH(QString, fileName);
    QFETCH(bool, handled);
    AbstractArchive *archive = ArchiveFactory::instance().create(fileName, nullptr);
    QCOMPARE(archive != nullptr, handled);
    if (archive)
        QVERIFY(qobject_cast<LibArchiveWrapper *>(archive));
    // Covers both kinds of row, since deleting a null pointer does nothing.
    delete archive;
}

void tst_ArchiveFactory::parentOwnsHandler()
{
    // QPointer turns null when its object is destroyed, which makes the deletion by the parent
    // visible after the inner scope. The zip named here need not exist.
    QPointer<AbstractArchive> archive;
    {
        QObject parent;
        archive = ArchiveFactory::instance().create(QStringLiteral("not-yet-there.zip"), &parent);
        QVERIFY(archive);
        QCOMPARE(archive->parent(), &parent);
    }
    QVERIFY(archive.isNull());
}

void tst_ArchiveFactory::registerArchive()
{
    ArchiveFactory &factory = ArchiveFactory::instance();
    factory.registerArchive<OtherArchive>(QStringLiteral("Other"), { QStringLiteral("oth") });
    QCOMPARE(factory.supportedTypes().last(), QStringLiteral("oth"));
    // The upper-case name shows that added suffixes are matched without regard to case as well.
    AbstractArchive *other = factory.create(QStringLiteral("x.OTH"));
    QVERIFY(dynamic_cast<OtherArchive *>(other));
    delete other;

    // Registering the key again replaces its suffixes.
    factory.registerArchive<OtherArchive>(QStringLiteral("Other"), { QStringLiteral("oth2") });
    QCOMPARE(factory.supportedTypes().count(QStringLiteral("oth")), 0);
    QCOMPARE(factory.supportedTypes().last(), QStringLiteral("oth2"));
    AbstractArchive *none = factory.create(QStringLiteral("x.oth"));
    QVERIFY(!none);

    // Restore the untouched factory for the other tests.
    factory.registerArchive<OtherArchive>(QStringLiteral("Other"), {});
    QVERIFY(factory.unregisterProduct(QStringLiteral("Other")));
    // Seven is the number of suffixes supportedTypes() lists, so nothing of the extra product is
    // left.
    QCOMPARE(factory.supportedTypes().size(), 7);
}

void tst_ArchiveFactory::newHandlerDefaults()
{
    AbstractArchive *archive = ArchiveFactory::instance().create(QStringLiteral("x.7z"));
    QVERIFY(archive);
    QCOMPARE(archive->compressionLevel(), AbstractArchive::Normal);
    QCOMPARE(archive->errorString(), QString());
    archive->setCompressionLevel(AbstractArchive::Maximum);
    QCOMPARE(archive->compressionLevel(), AbstractArchive::Maximum);
    delete archive;

    const QMetaEnum levels = QMetaEnum::fromType<AbstractArchive::CompressionLevel>();
    QCOMPARE(levels.name(), "CompressionLevel");
    // keyToValue() gives -1 for an unknown key, so a renamed level fails here as surely as a
    // changed number.
    QCOMPARE(levels.keyToValue("Non"), 0);
    QCOMPARE(levels.keyToValue("Fastest"), 1);
    QCOMPARE(levels.keyToValue("Fast"), 3);
    QCOMPARE(levels.keyToValue("Normal"), 5);
    QCOMPARE(levels.keyToValue("Maximum"), 7);
    QCOMPARE(levels.keyToValue("Ultra"), 9);
}

void tst_ArchiveFactory::itemInfoEquality()
{
    ArchiveItemInfo a;
    a.path = QStringLiteral("dir/file");
    a.lastModified = QDateTime::fromSecsSinceEpoch(1000, Qt::UTC);
    a.uncompressedSize = 10;
    a.permissions = 0644;
    ArchiveItemInfo b = a;
    b.isSymLink = true;
    // Equality ignores isSymLink.
    QCOMPARE(a, b);
    b.permissionFlags = -1;
    a.permissionFlags = 7;
    // A flag value of -1 on one side matches the 7 on the other; two real values, 7 and 8 below,
    // must agree.
    QCOMPARE(a, b);
    b.permissionFlags = 8;
    QVERIFY(a != b);
    // Each further case starts from a fresh copy, so exactly one field differs.
    b = a;
    b.compressedSize = 1;
    QVERIFY(a != b);
    b = a;
    b.isDirectory = true;
    QVERIFY(a != b);
    b = a;
    b.permissions = 0600;
    QVERIFY(a != b);
}

void tst_ArchiveFactory::itemInfoStream()
{
    ArchiveItemInfo written;
    written.path = QStringLiteral("ü/long path.txt");
    written.lastModified = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    written.isDirectory = false;
    written.isSymLink = true;
    written.compressedSize = 77;
    // More than 32 bits can hold (4294967295), so a size cut to 32 bits would show.
    written.uncompressedSize = Q_UINT64_C(5000000000);
    written.permissions = 0755;
    written.permissionFlags = 3;

    QByteArray data;
    {
        QDataStream out(&data, QIODevice::WriteOnly);
        out << written;
    }
    // path (4 + 2 * 15), date-time, bool (1), 64-bit (8), 32-bit (4), 32-bit (4)
    QDataStream in(data);
    ArchiveItemInfo read;
    // Preset to a value that differs from the 77 written, to reveal whether reading touches the
    // field.
    read.compressedSize = 5;
    in >> read;
    QCOMPARE(in.status(), QDataStream::Ok);
    // Nothing may be left over: reader and writer must agree on the length of the record.
    QVERIFY(in.atEnd());
    QCOMPARE(read.path, written.path);
    QCOMPARE(read.lastModified, written.lastModified);
    QCOMPARE(read.uncompressedSize, written.uncompressedSize);
    QCOMPARE(read.permissions, written.permissions);
    QCOMPARE(read.permissionFlags, written.permissionFlags);
    // Not part of the stream form: these stay as they were.
    QCOMPARE(read.isSymLink, false);
    QCOMPARE(read.compressedSize, quint64(5));
    // Equality includes compressedSize, which the stream leaves out, so it is copied first.
    // isSymLink still differs and does not matter.
    read.compressedSize = written.compressedSize;
    QCOMPARE(read, written);
}

// Runs the tests with a QCoreApplication, without a GUI. The moc output is included below because
// the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(tst_ArchiveFactory)
#include "tst_archivefactory.moc"
