/*
 * Sends values through packetData and reads them back with PacketReader, as happens to a command's
 * argument between client and server. One test demands that type and value survive the trip, the
 * other that nesting beyond MaxVariantDepth is refused. Both go through readBack, which turns a
 * PacketError into an error text, so a test tells success from refusal by whether that text is
 * empty.
 */
#include <remote/packetreader.h>
#include <remote/protocol.h>

#include <foundation/repository.h>

#include <QtCore/QBuffer>
#include <QtCore/QDataStream>
#include <QtCore/QDate>
#include <QtCore/QUrl>
#include <QtTest/QtTest>

using namespace Ostra;

namespace {

// What PacketReader makes of the data, read as a command's argument.
QVariant readBack(QByteArray data, QString *error = nullptr)
{
    // QBuffer needs a modifiable array that outlives it, hence the parameter taken by value.
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QDataStream stream(&buffer);
    // The layout of streamed Qt types depends on this version, so the reader must use the
    // protocol's and not Qt's default.
    stream.setVersion(Protocol::DataStreamVersion);
    try {
        return PacketReader(stream).readVariant();
    } catch (const PacketError &refused) {
        if (error)
            *error = refused.reason();
        // This is an ordinary string that a packet could carry too, so callers must look at error
        // to detect a refusal.
        return QStringLiteral("refused");
    }
}

} // namespace

class tst_PacketReader : public QObject
{
    Q_OBJECT

private slots:
    // Every type that the settings family carries comes back as the client
    // wrote it.
    void carriedTypesComeBack_data()
    {
        QTest::addColumn<QVariant>("value");
        Repository repository(QUrl(QStringLiteral("https://example.org/repo")), true);
        repository.setUsername(QStringLiteral("user"));
        QTest::newRow("invalid") << QVariant();
        QTest::newRow("bool") << QVariant(true);
        QTest::newRow("int") << QVariant(-7);
        QTest::newRow("uint") << QVariant(7u);
        // 1 << 40 does not fit in 32 bits, and 1 << 63 in the next row exceeds the signed 64-bit
        // range, so a narrowed or signed reading would show.
        QTest::newRow("long long") << QVariant(qlonglong(1) << 40);
        QTest::newRow("unsigned long long") << QVariant(qulonglong(1) << 63);
        QTest::newRow("double") << QVariant(2.5);
        QTest::newRow("char") << QVariant(QChar(u'x'));
        QTest::newRow("string") << QVariant(QStringLiteral("text"));
        // A null string is still a valid variant of type QString, unlike the invalid one in the
        // first row.
        QTest::newRow("null string") << QVariant(QString());
        // The explicit length keeps both bytes; without it the array would end at the leading zero
        // and be empty.
        QTest::newRow("byte array") << QVariant(QByteArray("\0\1", 2));
        QTest::newRow("string list") << QVariant(QStringList { QStringLiteral("a"), QString() });
        QTest::newRow("date") << QVariant(QDate(2026, 12, 31));
        QTest::newRow("date and time") << QVariant(QDateTime(QDate(2026, 12, 31), QTime(23, 59), Qt::UTC));
        QTest::newRow("url") << QVariant(QUrl(QStringLiteral("file:///opt/x")));
        QTest::newRow("rect") << QVariant(QRect(1, 2, 3, 4));
        QTest::newRow("size") << QVariant(QSizeF(1.5, 2));
        QTest::newRow("point") << QVariant(QPoint(-1, 1));
        QTest::newRow("repository") << QVariant::fromValue(repository);
        // what the maintenance tool's settings hold
        QTest::newRow("list of repositories") << QVariant(QVariantList { QVariant::fromValue(repository) });
        QTest::newRow("map") << QVariant(QVariantMap { { QStringLiteral("TargetDir"), QStringLiteral("/opt") },
                                                       { QStringLiteral("n"), 1 } });
        QTest::newRow("hash in a list") << QVariant(QVariantList { QVariantHash { { QStringLiteral("k"), 2.0 } } });
    }

    void carriedTypesComeBack()
    {
        QFETCH(QVariant, value);
        QString error;
        const QVariant back = readBack(packetData(value), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // The types are compared separately because QVariant's == converts between numbers: 7u and
        // 7 would count as equal.
        QCOMPARE(back.metaType(), value.metaType());
        QCOMPARE(back, value);
    }

    void nestingDepthIsLimited_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("refused");
        QTest::newRow("at the limit") << PacketReader::MaxVariantDepth << false;
        QTest::newRow("one deeper") << PacketReader::MaxVariantDepth + 1 << true;
    }

    void nestingDepthIsLimited()
    {
        QFETCH(int, depth);
        QFETCH(bool, refused);
        // Depth counts the lists around the number: 2 gives [[1]], and 0 would leave the bare 1.
        QVariant value = 1;
        for (int i = 0; i < depth; ++i)
            value = QVariantList { value };
        QString error;
        readBack(packetData(value), &error);
        // Only the error matters here: it must be empty at the limit and set one level deeper.
        QCOMPARE(!error.isEmpty(), refused);
    }
};

QTEST_GUILESS_MAIN(tst_PacketReader)
#include "tst_packetreader.moc"
