/*
 * Tests status text, factory and transfers of the file downloaders without using the network: HTTP
 * downloaders are only created and inspected, while transfers run on local files and built-in
 * resources. A transfer test sets the URL and any target name or checksum first, calls download(),
 * then compares the string from waitForDownload(), which reads completed, canceled or aborted with
 * a message. Signal spies are attached before download() so that early signals are counted. The
 * settings of FileDownloaderFactory are static and shared by the test functions, so the one that
 * changes them leaves them switched off and null.
 */
#include "downloadwait.h"

#include <repositories/filedownloader.h>
#include <repositories/filedownloaderfactory.h>
#include <repositories/filedownloaderproxyfactory.h>
#include <repositories/httpdownloader.h>
#include <repositories/localfiledownloader.h>
#include <repositories/resourcefiledownloader.h>

#include <foundation/utils.h>

#include <QtCore/QCryptographicHash>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTemporaryFile>
#include <QtNetwork/QSslSocket>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

using namespace NyUpdater;

namespace {

// The id ends up in the proxy host name, so queryProxy() shows which factory a downloader got; id
// 1 gives proxy1.test. A clone has to carry the same id for this to work on copies.
class CountingProxyFactory : public FileDownloaderProxyFactory
{
public:
    explicit CountingProxyFactory(int id) : m_id(id) {}
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &) override
    {
        return { QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("proxy%1.test").arg(m_id), 3128) };
    }
    CountingProxyFactory *clone() const override { return new CountingProxyFactory(m_id); }

private:
    int m_id;
};

// Returns the written bytes for later comparison. The step of 7 shares no factor with 256, so each
// run of 256 bytes holds every byte value once; index 37 gives 259 % 256 = 3.
QByteArray writeTestFile(const QString &path, qint64 size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        data[i] = char((i * 7) % 256);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(data);
    return data;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// A slot ending in _data fills the table for the slot with the same base name, which then runs
// once per row.
class tst_FileDownloader : public QObject
{
    Q_OBJECT

private slots:
    void statusText_data()
    {
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("toReceive");
        QTest::addColumn<qint64>("speed");
        QTest::addColumn<QString>("expected");

        QTest::newRow("unknown size") << qint64(2048) << qint64(0) << qint64(0)
                                      << QStringLiteral("2.00 KB downloaded. (0 bytes/sec) - unknown time remaining.");
        // With both amounts 0 the size part is empty, but the space before the speed stays.
        QTest::newRow("nothing yet") << qint64(0) << qint64(0) << qint64(0)
                                     << QStringLiteral(" (0 bytes/sec) - unknown time remaining.");
        // Both amounts fall into MB (1310720 / 1048576 = 1.25), so the unit is written once, after
        // the total. Speed 0 leaves the time unknown although the total is known.
        QTest::newRow("shared unit") << qint64(1310720) << qint64(3670016) << qint64(0)
                                     << QStringLiteral("1.25 of 3.50 MB (0 bytes/sec) - unknown time remaining.");
        QTest::newRow("different units") << qint64(524288) << qint64(3670016) << qint64(0)
                                         << QStringLiteral("512.00 KB of 3.50 MB (0 bytes/sec) - unknown time remaining.");
        // 37250 bytes at 10 bytes/sec take 3725 s, or 1 h 2 min 5 s. Two parts are printed at
        // most, so the 5 s are dropped.
        QTest::newRow("3725 s") << qint64(0) << qint64(37250) << qint64(10)
                                << QStringLiteral("0 bytes of 36.38 KB (10 bytes/sec) - 1 hour(s), 2 minute(s) remaining.");
        // 36000 / 10 = 3600 s is exactly one hour. The zero minutes are skipped, and the part
        // expected after the hour is 1 second(s).
        QTest::newRow("3600 s") << qint64(0) << qint64(36000) << qint64(10)
                                << QStringLiteral("0 bytes of 35.16 KB (10 bytes/sec) - 1 hour(s), 1 second(s) remaining.");
        QTest::newRow("59 s") << qint64(0) << qint64(590) << qint64(10)
                              << QStringLiteral("0 of 590 bytes (10 bytes/sec) - 59 second(s) remaining.");
        // 172861 s are 2 days, 0 hours, 1 minute and 1 second: the zero hours are skipped and the
        // minute becomes the second part. The replace() adds the unit to the 0, since the total is
        // in KB.
        QTest::newRow("two days") << qint64(0) << qint64(86400 * 2 + 61) << qint64(1)
                                  << QStringLiteral("0 of 168.81 KB (1 bytes/sec) - 2 day(s), 1 minute(s) remaining.")
                                         .replace(QStringLiteral("0 of"), QStringLiteral("0 bytes of"));
    }

    void statusText()
    {
        QFETCH(qint64, received);
        QFETCH(qint64, toReceive);
        QFETCH(qint64, speed);
        QFETCH(QString, expected);
        QCOMPARE(FileDownloader::statusText(received, toReceive, speed), expected);
    }

    void factorySchemes()
    {
        const QStringList schemes = FileDownloaderFactory::supportedSchemes();
        QStringList expected { QStringLiteral("file"), QStringLiteral("http"), QStringLiteral("resource") };
        // The list comparison also checks order, so https has to come last, and only where Qt has
        // SSL support.
        if (QSslSocket::supportsSsl())
            expected << QStringLiteral("https");
        QCOMPARE(schemes, expected);
        // No FTP backend in Qt 6: such URLs are refused up front.
        QVERIFY(!FileDownloaderFactory::isSupportedScheme(QStringLiteral("ftp")));
        QVERIFY(!FileDownloaderFactory::create(QStringLiteral("ftp")));

        // The support check ignores case, but create() returns null for the upper-case spelling.
        // QUrl::scheme() yields lower case, so a scheme taken from a URL fits.
        QVERIFY(FileDownloaderFactory::isSupportedScheme(QStringLiteral("HTTP")));
        QVERIFY(!FileDownloaderFactory::create(QStringLiteral("HTTP")));

        std::unique_ptr<FileDownloader> file(FileDownloaderFactory::create(QStringLiteral("file")));
        QVERIFY(qobject_cast<LocalFileDownloader *>(file.get()));
        std::unique_ptr<FileDownloader> resource(FileDownloaderFactory::create(QStringLiteral("resource")));
        QVERIFY(qobject_cast<ResourceFileDownloader *>(resource.get()));
        std::unique_ptr<FileDownloader> http(FileDownloaderFactory::create(QStringLiteral("http")));
        QVERIFY(qobject_cast<HttpDownloader *>(http.get()));
        QCOMPARE(http->scheme(), QStringLiteral("http"));
        // A null parent leaves the copy without a QObject owner, so the unique_ptr has to delete
        // it.
        std::unique_ptr<FileDownloader> copy(http->duplicate(nullptr));
        QVERIFY(qobject_cast<HttpDownloader *>(copy.get()));
    }

    void factoryHandsDownItsSettings()
    {
        FileDownloaderFactory::setFollowRedirects(true);
        FileDownloaderFactory::setIgnoreSslErrors(true);
        FileDownloaderFactory::setProxyFactory(new CountingProxyFactory(1));
        // Settings are taken over at create() time: first is built with both flags on and factory
        // 1, and the changes that follow must reach second only.
        std::unique_ptr<FileDownloader> first(FileDownloaderFactory::create(QStringLiteral("http")));
        FileDownloaderFactory::setProxyFactory(new CountingProxyFactory(2));
        FileDownloaderFactory::setFollowRedirects(false);
        FileDownloaderFactory::setIgnoreSslErrors(false);
        std::unique_ptr<FileDownloader> second(FileDownloaderFactory::create(QStringLiteral("http")));

        QVERIFY(first->followRedirects());
        QVERIFY(first->ignoreSslErrors());
        QVERIFY(!second->followRedirects());
        QVERIFY(!second->ignoreSslErrors());

        // A downloader keeps the copy it was given.
        std::unique_ptr<FileDownloaderProxyFactory> p1(first->proxyFactory());
        // The caller owns what proxyFactory() returns, hence the unique_ptr. The base type matters
        // too: the override in CountingProxyFactory has no default for its query argument, so the
        // calls below without arguments need the base declaration.
        std::unique_ptr<FileDownloaderProxyFactory> p2(second->proxyFactory());
        QCOMPARE(p1->queryProxy().first().hostName(), QStringLiteral("proxy1.test"));
        QCOMPARE(p2->queryProxy().first().hostName(), QStringLiteral("proxy2.test"));
        // Null removes the factory for downloaders created from now on, which also keeps the test
        // proxy out of later tests.
        FileDownloaderFactory::setProxyFactory(nullptr);
        std::unique_ptr<FileDownloader> third(FileDownloaderFactory::create(QStringLiteral("http")));
        QVERIFY(!third->proxyFactory());
    }

    void authenticatorChanges()
    {
        LocalFileDownloader downloader;
        QSignalSpy spy(&downloader, &FileDownloader::authenticatorChanged);
        QAuthenticator auth;
        auth.setUser(QStringLiteral("u"));
        downloader.setAuthenticator(auth);
        // Setting an equal authenticator again must not emit the signal, so two calls count as one
        // change.
        downloader.setAuthenticator(auth);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(downloader.authenticator().user(), QStringLiteral("u"));
    }

    void localCopy_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("named");
        QTest::newRow("empty file, named target") << qint64(0) << true;
        // 32768 * 3 + 5 = 98309 bytes, so a short rest of five bytes follows three full runs of
        // 32768.
        QTest::newRow("several blocks, named target") << qint64(32768 * 3 + 5) << true;
        QTest::newRow("several blocks, temporary target") << qint64(100000) << false;
    }

    void localCopy()
    {
        QFETCH(qint64, size);
        QFETCH(bool, named);
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("source.bin"));
        const QByteArray data = writeTestFile(source, size);

        // Declared outside the inner block because the file is looked for again after the
        // downloader is destroyed.
        QString result;
        {
            LocalFileDownloader downloader;
            downloader.setUrl(QUrl::fromLocalFile(source));
            QVERIFY(downloader.canFetch());
            if (named)
                downloader.setResultFileName(dir.filePath(QStringLiteral("copy.bin")));
            // The checksum is the raw 20-byte SHA-1 digest, not its hex form.
            downloader.setCheckSum(QCryptographicHash::hash(data, QCryptographicHash::Sha1));
            QSignalSpy started(&downloader, &FileDownloader::downloadStarted);
            downloader.download();
            QCOMPARE(waitForDownload(&downloader), QStringLiteral("completed"));
            QCOMPARE(started.count(), 1);
            QVERIFY(downloader.hasDownloadedFile());
            result = downloader.resultFileName();
            QCOMPARE(readAll(result), data);
            QCOMPARE(downloader.sha1Sum(), QCryptographicHash::hash(data, QCryptographicHash::Sha1));
            if (!named)
                downloader.setAutoRemoveDownloadedFile(false);
        }
        // Named results are removed with the downloader unless told otherwise;
        // a temporary result stays only when automatic removal was switched off.
        QCOMPARE(QFile::exists(result), !named);
        // Only the unnamed result still exists here, and the test did not place it in dir, so it
        // is removed by hand. For a named target remove() just returns false.
        QFile::remove(result);
    }

    void localFailures()
    {
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("source.bin"));
        writeTestFile(source, 1000);

        LocalFileDownloader missing;
        missing.setUrl(QUrl::fromLocalFile(dir.filePath(QStringLiteral("nope.bin"))));
        QVERIFY(!missing.canFetch());
        missing.download();
        // The message names the file without its directory. Only its start is compared, because a
        // reason follows the last colon.
        QVERIFY(waitForDownload(&missing).startsWith(QStringLiteral("aborted: Cannot open file \"nope.bin\" for reading: ")));

        LocalFileDownloader wrongHash;
        wrongHash.setUrl(QUrl::fromLocalFile(source));
        wrongHash.setResultFileName(dir.filePath(QStringLiteral("copy.bin")));
        // Twenty bytes is the right length for SHA-1, so this fails on content alone; the three
        // bytes of shortHash below have the wrong length and end in the same message.
        wrongHash.setCheckSum(QByteArray(20, 'x'));
        wrongHash.download();
        QCOMPARE(waitForDownload(&wrongHash), QStringLiteral("aborted: Cryptographic hashes do not match."));
        QVERIFY(!wrongHash.hasDownloadedFile());
        // A failed check also clears the target name set above, so a name is not left pointing at
        // a file that was rejected.
        QVERIFY(wrongHash.resultFileName().isEmpty());

        LocalFileDownloader shortHash;
        shortHash.setUrl(QUrl::fromLocalFile(source));
        shortHash.setCheckSum(QByteArray("abc"));
        shortHash.download();
        QCOMPARE(waitForDownload(&shortHash), QStringLiteral("aborted: Cryptographic hashes do not match."));

        LocalFileDownloader badTarget;
        badTarget.setUrl(QUrl::fromLocalFile(source));
        badTarget.setResultFileName(dir.path()); // a directory
        badTarget.download();
        QVERIFY(waitForDownload(&badTarget).startsWith(QStringLiteral("aborted: Cannot open file \"")));
    }

    void localCancelRemovesTemporaryFile()
    {
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("source.bin"));
        // At 32 MiB, progress passes 0.1 after about 3.2 MiB, which leaves most of the copy undone
        // when the cancel arrives.
        writeTestFile(source, 32 * 1024 * 1024);
        LocalFileDownloader downloader;
        downloader.setUrl(QUrl::fromLocalFile(source));
        QString temporary;
        connect(&downloader, qOverload<double>(&FileDownloader::downloadProgress), this, [&](double progress) {
            if (progress > 0.1 && temporary.isEmpty()) {
                // The name has to be read before cancelDownload(), since the file object is gone
                // afterwards. Once it is set, the isEmpty() check keeps further progress signals
                // from canceling again.
                if (auto *file = downloader.findChild<QTemporaryFile *>())
                    temporary = file->fileName();
                downloader.cancelDownload();
            }
        });
        QSignalSpy status(&downloader, &FileDownloader::downloadStatus);
        downloader.download();
        QCOMPARE(waitForDownload(&downloader), QStringLiteral("canceled"));
        QVERIFY(!downloader.hasDownloadedFile());
        QCOMPARE(status.last().first().toString(), QStringLiteral("Download canceled."));
        // Nothing of the temporary copy is left behind.
        QVERIFY(!temporary.isEmpty());
        QVERIFY(!QFile::exists(temporary));
        // QTemporaryFile derives from QFile, so this covers source and target objects parented to
        // the downloader.
        QVERIFY(downloader.findChildren<QFile *>().isEmpty());
    }

    void resourceRead()
    {
        ResourceFileDownloader downloader;
        downloader.setUrl(QUrl(QStringLiteral("resource:///testdata/resource.txt")));
        QVERIFY(downloader.canFetch());
        downloader.setResultFileName(QStringLiteral("/tmp/never-written"));
        downloader.setCheckSum(QCryptographicHash::hash("resource content\n", QCryptographicHash::Sha1));
        downloader.download();
        QCOMPARE(waitForDownload(&downloader), QStringLiteral("completed"));
        QCOMPARE(downloader.resultFileName(), QStringLiteral(":/testdata/resource.txt"));
        QCOMPARE(readAll(downloader.resultFileName()), QByteArray("resource content\n"));
        QVERIFY(!QFile::exists(QStringLiteral("/tmp/never-written")));
    }

    void missingResource()
    {
        ResourceFileDownloader downloader;
        downloader.setUrl(QUrl(QStringLiteral("resource:///testdata/missing.txt")));
        QVERIFY(!downloader.canFetch());
        QList<double> progress;
        connect(&downloader, qOverload<double>(&FileDownloader::downloadProgress), this,
                [&progress](double value) { progress << value; });
        QSignalSpy started(&downloader, &FileDownloader::downloadStarted);
        downloader.download();
        const QString outcome = waitForDownload(&downloader);
        QVERIFY2(outcome.startsWith(QStringLiteral("aborted: Cannot read resource file \":/testdata/missing.txt\"")),
                 qPrintable(outcome));
        // Even a download that cannot open its source announces its start and moves progress from
        // 0.0 to 1.0, so reaching 1.0 does not mean success.
        QCOMPARE(started.count(), 1);
        QCOMPARE(progress, (QList<double> { 0.0, 1.0 }));
    }
};

QTEST_GUILESS_MAIN(tst_FileDownloader)
#include "tst_filedownloader.moc"
