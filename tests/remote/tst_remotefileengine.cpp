/*
 * Checks the file engine classes while no server is in use: the engine must then work on local
 * files, the handler must offer no engine, and the iterator must walk a list of names it was
 * given. The client is never activated here, which the first test confirms before it writes.
 */
#include <remote/remoteclient.h>
#include <remote/remotefileengine.h>

#include <QtTest/QtTest>

using namespace Ostra;

class tst_RemoteFileEngine : public QObject
{
    Q_OBJECT

private slots:
    void writesLocallyWithoutServer()
    {
        QVERIFY(!RemoteClient::instance().isActive());
        QTemporaryDir dir;
        QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
        const QString path = dir.filePath(QStringLiteral("out.txt"));

        // Each chunk gets a fresh engine, so Append has to keep what the previous one wrote: 6 + 7
        // = 13 bytes.
        for (const QByteArray &chunk : { QByteArray("first\n"), QByteArray("second\n") }) {
            RemoteFileEngine engine;
            engine.setFileName(path);
            QVERIFY2(engine.open(QIODevice::WriteOnly | QIODevice::Append), qPrintable(engine.errorString()));
            QCOMPARE(engine.write(chunk.constData(), chunk.size()), qint64(chunk.size()));
            QVERIFY(engine.close());
        }

        RemoteFileEngine reader;
        reader.setFileName(path);
        QVERIFY(reader.open(QIODevice::ReadOnly));
        QCOMPARE(reader.size(), qint64(13));
        // Zero-filled and longer than the 13 bytes, so the text is terminated when it becomes a
        // QByteArray.
        char buffer[32] = {};
        QCOMPARE(reader.read(buffer, sizeof buffer), qint64(13));
        QCOMPARE(QByteArray(buffer), QByteArray("first\nsecond\n"));
        QVERIFY(reader.close());
    }

    void iteratorOverNames()
    {
        RemoteFileEngineIterator empty(QDir::Files, {}, {});
        QCOMPARE(empty.currentFileName(), QString());
        QVERIFY(!empty.hasNext());
        QCOMPARE(empty.next(), QString());

        // The iterator starts before the first name, so next() comes before currentFileName().
        // Past the end, next() returns an empty string.
        RemoteFileEngineIterator two(QDir::Files, {}, { QStringLiteral("a"), QStringLiteral("b") });
        QVERIFY(two.hasNext());
        two.next();
        QCOMPARE(two.currentFileName(), QStringLiteral("a"));
        two.next();
        QCOMPARE(two.currentFileName(), QStringLiteral("b"));
        QVERIFY(!two.hasNext());
        QCOMPARE(two.next(), QString());
    }

    void inactiveClientGetsNoEngine()
    {
        RemoteFileEngineHandler handler;
        QVERIFY(!handler.create(QDir::tempPath()));
        QVERIFY(!handler.create(QStringLiteral("/etc/hostname")));
    }

    void failedOpenReportsTheCause()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        RemoteFileEngine engine;
        // The folder "missing" is never created, so opening fails even for writing.
        engine.setFileName(dir.filePath(QStringLiteral("missing/out.txt")));
        QVERIFY(!engine.open(QIODevice::WriteOnly));
        QVERIFY(!engine.errorString().isEmpty());
        // The cause reaches QFile through the base's error.
        QCOMPARE(static_cast<QAbstractFileEngine &>(engine).error(), QFile::OpenError);
    }
};

QTEST_GUILESS_MAIN(tst_RemoteFileEngine)
#include "tst_remotefileengine.moc"
