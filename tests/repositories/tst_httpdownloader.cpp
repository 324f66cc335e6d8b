/*
 * Drives HttpDownloader against local nginx and Python servers and checks the outcome, the bytes
 * written and the requests those servers saw. initTestCase() starts the two shared servers, and
 * the tests then build downloaders, mostly through make(), call download() and block in
 * waitForDownload(), whose result reads "completed", "canceled" or "aborted: " plus the error
 * text. Expected log messages and signal spies have to be set up before download(), because they
 * catch just what comes afterwards. The message box handler, the accepted certificates and the
 * Python request log outlive a single test, so the order of steps matters where a test changes or
 * reads them.
 */
#include "downloadwait.h"
#include "testservers.h"

#include <repositories/filedownloaderfactory.h>
#include <repositories/httpdownloader.h>
#include <repositories/packagemanagerproxyfactory.h>

#include <core/packagemanagercore.h>
#include <foundation/messageboxhandler.h>
#include <foundation/settings.h>

#include <QtCore/QCryptographicHash>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QAuthenticator>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

using namespace NyUpdater;
using namespace TestServers;

// Qt Test calls the private slots in declaration order, with initTestCase() first and
// cleanupTestCase() last, and feeds a slot from the "_data" slot of the same name. If a check in
// initTestCase() fails, the tests are not run, so they can use m_nginx and m_python without a null
// check.
class tst_HttpDownloader : public QObject
{
    Q_OBJECT

private:
    // Declared before the servers, which keep their files below it: members are destroyed in
    // reverse order, so the folder is removed after the servers are gone.
    QTemporaryDir m_dir;
    std::unique_ptr<Nginx> m_nginx;
    std::unique_ptr<PythonServer> m_python;
    // The content served as /big.bin, kept in memory so that plainDownload() can compute its
    // checksum and compare the result byte for byte.
    QByteArray m_big;

    // Sets no result file name, checksum or credentials; a test that needs them adds them before
    // download(). The caller owns the downloader, and destroying it also ends its part in later
    // steps, such as reusing credentials that worked.
    std::unique_ptr<HttpDownloader> make(const QUrl &url, bool followRedirects = true)
    {
        auto downloader = std::make_unique<HttpDownloader>();
        downloader->setUrl(url);
        downloader->setFollowRedirects(followRedirects);
        return downloader;
    }

    static QString percent(const QUrl &url)
    {
        return QString::fromLatin1(QUrl::toPercentEncoding(url.toString()));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Runs without a terminal answer questions with a refusal; the tests
        // give their own answers per identifier where they need another one.
        Ostra::MessageBoxHandler::instance()->setAutomaticAnswerMode(Ostra::MessageBoxHandler::RejectAnswer);

        m_nginx = std::make_unique<Nginx>(m_dir.filePath(QStringLiteral("nginx")));
        // 5 * 1024 * 1024 + 3 is 5242883 bytes: too much to arrive in one piece, and not a
        // multiple of the usual buffer sizes, so the last block is a partial one.
        m_big = patternBytes(5 * 1024 * 1024 + 3);
        QVERIFY(writeFile(m_nginx->wwwRoot() + QStringLiteral("/big.bin"), m_big));
        QVERIFY(writeFile(m_nginx->wwwRoot() + QStringLiteral("/small.txt"), "small file\n"));
        QVERIFY(writeFile(m_nginx->wwwRoot() + QStringLiteral("/auth/secret.txt"), "secret\n"));
        // The first location answers with a redirect to a file on the same server, for
        // redirects(). The second leads from a secure address to a plain one, for noDowngrade().
        QVERIFY2(m_nginx->start(QStringLiteral("location = /moved { return 302 /small.txt; }\n"
                                               "location = /https-to-http { return 302 http://127.0.0.1:%HTTP%/small.txt; }\n"),
                                true),
                 qPrintable(m_nginx->errorText()));
        m_python = std::make_unique<PythonServer>(m_dir.path());
        QVERIFY(m_python->start());
    }

    void plainDownload()
    {
        QTemporaryDir dir;
        auto downloader = make(m_nginx->url(QStringLiteral("/big.bin")));
        downloader->setResultFileName(dir.filePath(QStringLiteral("sub/dir/big.bin"))); // folders are made
        downloader->setCheckSum(QCryptographicHash::hash(m_big, QCryptographicHash::Sha1));
        // Records the status texts from the start; the check below looks at the last one, so
        // nothing may be reported after "Download finished.".
        QSignalSpy status(downloader.get(), &FileDownloader::downloadStatus);
        // The folder sub/dir does not exist yet, so the first attempt to open the file fails with
        // this warning before the folders are made. ignoreMessage() also makes the test fail if
        // the warning does not come.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Failed to open file .*Trying again.$")));
        downloader->download();
        QCOMPARE(waitForDownload(downloader.get()), QStringLiteral("completed"));
        QCOMPARE(readFile(downloader->resultFileName()), m_big);
        QCOMPARE(status.last().first().toString(), QStringLiteral("Download finished."));
        QCOMPARE(downloader->bytesReceived(), qint64(m_big.size()));
    }

    void temporaryResult()
    {
        // Lives outside the inner block because the path is needed after the downloader is
        // destroyed.
        QString result;
        {
            auto downloader = make(m_nginx->url(QStringLiteral("/small.txt")));
            downloader->download();
            QCOMPARE(waitForDownload(downloader.get()), QStringLiteral("completed"));
            result = downloader->resultFileName();
            QCOMPARE(readFile(result), QByteArray("small file\n"));
            // Has to be set before the block ends, since the file is checked once the downloader's
            // destructor has run. From here on the test owns the file and removes it itself.
            downloader->setAutoRemoveDownloadedFile(false);
        }
        QVERIFY(QFile::exists(result));
        QFile::remove(result);
    }

    // Runs after initTestCase(), so the servers are up and their ports can go into the URLs. The
    // second column is a part of the error text, not the whole of it.
    void failures_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QString>("expected");

        // This URL works, as temporaryResult() shows. The failure comes from the checksum that
        // failures() sets when it sees this tag.
        QTest::newRow("wrong checksum") << m_nginx->url(QStringLiteral("/small.txt"))
                                        << QStringLiteral("Cryptographic hashes do not match.");
        QTest::newRow("not found") << m_nginx->url(QStringLiteral("/missing.txt")) << QStringLiteral("Not Found");
        QTest::newRow("redirect loop") << m_python->url(QStringLiteral("/loop-a"))
                                       << QStringLiteral("redirect loop detected for");
        // One step past the limit: /chain/11 has to fail, while redirects() shows that /chain/10
        // still completes.
        QTest::newRow("eleven redirects") << m_python->url(QStringLiteral("/chain/11"))
                                          << QStringLiteral("more than 10 redirects");
        QTest::newRow("redirect to ftp") << m_python->url(QStringLiteral("/redirect?to=ftp://127.0.0.1/f"))
                                         << QStringLiteral("uses the unsupported scheme \"ftp\"");
        QTest::newRow("redirect to file") << m_python->url(QStringLiteral("/redirect?to=file:///etc/passwd"))
                                          << QStringLiteral("uses the unsupported scheme \"file\"");
        QTest::newRow("server disappears") << m_python->url(QStringLiteral("/disappear?size=100000&at=5000"))
                                           << QStringLiteral("closed");
        // The port is picked when the row is built and no server is started on it, so the
        // connection attempt itself is turned down.
        QTest::newRow("nobody listening") << QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(freePort()))
                                          << QStringLiteral("Connection refused");
    }

    void failures()
    {
        QFETCH(QUrl, url);
        QFETCH(QString, expected);
        auto downloader = make(url);
        // The row is recognised by its tag, so the text must match the one in failures_data(). If
        // they differed, no checksum would be set and the download would complete. The value has
        // 20 bytes, the length of a SHA-1 digest.
        if (qstrcmp(QTest::currentDataTag(), "wrong checksum") == 0)
            downloader->setCheckSum(QByteArray(20, '\0'));
        QTemporaryDir dir;
        downloader->setResultFileName(dir.filePath(QStringLiteral("out")));
        downloader->download();
        const QString outcome = waitForDownload(downloader.get());
        QVERIFY2(outcome.startsWith(QLatin1String("aborted: ")) && outcome.contains(expected), qPrintable(outcome));
        // A result name was set above, yet after a failure no file may be offered under it, even
        // if some bytes had already arrived, as in the checksum row.
        QVERIFY(!downloader->hasDownloadedFile());
        // "aborted: " has 9 characters, so mid(9) leaves the bare message: "aborted: xyz" gives
        // "xyz". The signal and errorString() must carry the same text.
        QCOMPARE(downloader->errorString(), outcome.mid(9));
    }

    void errorAfterIdleCancel()
    {
        // A cancel that found nothing to cancel does not hide the errors of
        // the next download: an error page is never the result.
        auto downloader = make(m_nginx->url(QStringLiteral("/missing.txt")));
        // Called before any download has started, so there is nothing to cancel yet; the state it
        // leaves behind is what the next download() has to cope with.
        downloader->cancelDownload();
        QTemporaryDir dir;
        downloader->setResultFileName(dir.filePath(QStringLiteral("out")));
        downloader->download();
        const QString outcome = waitForDownload(downloader.get());
        QVERIFY2(outcome.startsWith(QLatin1String("aborted: ")) && outcome.contains(QLatin1String("Not Found")),
                 qPrintable(outcome));
        QVERIFY(!downloader->hasDownloadedFile());
    }

    // Error texts may name the URL, and this URL carries a password. The abort is checked first
    // because a completed download has no error text, and the search for the password would then
    // prove nothing.
    void passwordsStayOutOfMessages()
    {
        QUrl url = m_nginx->url(QStringLiteral("/missing.txt"));
        url.setUserName(QStringLiteral("someone"));
        url.setPassword(QStringLiteral("pw-9f3k"));
        auto downloader = make(url);
        downloader->download();
        const QString outcome = waitForDownload(downloader.get());
        QVERIFY(outcome.startsWith(QLatin1String("aborted: ")));
        QVERIFY2(!outcome.contains(QLatin1String("pw-9f3k")), qPrintable(outcome));
    }

    void redirects()
    {
        auto followed = make(m_nginx->url(QStringLiteral("/moved")));
        followed->download();
        QCOMPARE(waitForDownload(followed.get()), QStringLiteral("completed"));
        QCOMPARE(readFile(followed->resultFileName()), QByteArray("small file\n"));

        // Ten redirects are the most that is allowed; the row "eleven redirects" in
        // failures_data() covers the other side of the limit.
        auto tenHops = make(m_python->url(QStringLiteral("/chain/10")));
        tenHops->download();
        QCOMPARE(waitForDownload(tenHops.get()), QStringLiteral("completed"));
        QCOMPARE(readFile(tenHops->resultFileName()), QByteArray("chain"));

        // Without following, the redirect answer itself is the result.
        auto notFollowed = make(m_nginx->url(QStringLiteral("/moved")), false);
        notFollowed->download();
        QCOMPARE(waitForDownload(notFollowed.get()), QStringLiteral("completed"));
        // nginx writes the status code into the short HTML page it sends with a redirect, and that
        // page is what ends up in the file.
        QVERIFY(readFile(notFollowed->resultFileName()).contains("302"));
    }

    // Redirects are followed and certificate errors ignored here, so the step from https to http
    // is the one thing left that can stop the download.
    void noDowngrade()
    {
        auto downloader = make(m_nginx->tlsUrl(QStringLiteral("/https-to-http")));
        downloader->setIgnoreSslErrors(true); // the certificate is not the point here
        // The warning is expected even though the errors are ignored: ignoring them lets the
        // connection go on but does not silence the report.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("self-signed")));
        downloader->download();
        const QString outcome = waitForDownload(downloader.get());
        QVERIFY2(outcome.contains(QLatin1String("would leave the secure connection")), qPrintable(outcome));
    }

    // The rows differ in how the server answers the second request. The range asked for is the
    // same, because in each case 100000 bytes are on disk when the transfer stalls, and the next
    // byte has offset 100000.
    void resumeAfterStall_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expectedRange");
        QTest::newRow("206 continues the file") << QStringLiteral("/stall") << QStringLiteral("range=bytes=100000-");
        QTest::newRow("200 starts over") << QStringLiteral("/ignore-range") << QStringLiteral("range=bytes=100000-");
        QTest::newRow("wrong Content-Range starts over") << QStringLiteral("/wrong-range")
                                                          << QStringLiteral("range=bytes=100000-");
    }

    void resumeAfterStall()
    {
        QFETCH(QString, path);
        QFETCH(QString, expectedRange);
        const qint64 size = 300000;
        // Must be the same pattern that the server sends for this size. Comparing the whole
        // content finds a gap or an overlap at the point where the transfer was resumed.
        const QByteArray expected = patternBytes(size);
        auto downloader = make(m_python->url(QStringLiteral("%1?size=%2&at=100000").arg(path).arg(size)));
        downloader->setStallTimeout(700);
        downloader->setCheckSum(QCryptographicHash::hash(expected, QCryptographicHash::Sha1));
        QTemporaryDir dir;
        downloader->setResultFileName(dir.filePath(QStringLiteral("out.bin")));
        // Expected to end at exactly 300000. Counting just the continued part would give 200000,
        // and keeping the old count when the server starts over would give 400000.
        qint64 largestTotal = 0;
        // The signal is overloaded, so the double version has to be named. The handler reads
        // bytesReceived() while the signal is being sent, which catches values that are later
        // reset.
        connect(downloader.get(), qOverload<double>(&FileDownloader::downloadProgress), this, [&] {
            largestTotal = qMax(largestTotal, downloader->bytesReceived());
        });
        downloader->download();
        QCOMPARE(waitForDownload(downloader.get()), QStringLiteral("completed"));
        QCOMPARE(readFile(downloader->resultFileName()), expected);
        // Progress of a continued transfer counts the bytes written before it.
        QCOMPARE(largestTotal, size);

        // The right file content alone does not show that resuming was tried, since fetching
        // everything again would give it too. The server's log has to hold a request with the
        // range.
        bool sawRange = false;
        for (const QString &line : m_python->requests()) {
            // The "?" ends the path, so "/stall" does not match the log lines of "/stall-always",
            // which begin with the same characters.
            if (line.startsWith(path + QLatin1Char('?')) && line.contains(expectedRange))
                sawRange = true;
        }
        QVERIFY2(sawRange, qPrintable(m_python->requests().join(QLatin1Char('\n'))));
    }

    // A silent server gets what a silent index server gets: a line per
    // stall and a failure after four attempts in all.
    void resumeIsBounded()
    {
        auto downloader = make(m_python->url(QStringLiteral("/stall-always?size=400000&at=1000")));
        downloader->setStallTimeout(300);
        QTemporaryDir dir;
        downloader->setResultFileName(dir.filePath(QStringLiteral("out.bin")));
        // Three messages for four attempts: the first three stalls are followed by another try,
        // the fourth ends the download with the error checked below. One ignoreMessage() call
        // covers one message, hence the loop.
        for (int stall = 0; stall < 3; ++stall)
            QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("^No data from .*/stall-always.* for 300 ms; trying again\\.$")));
        downloader->download();
        const QString outcome = waitForDownload(downloader.get(), 60000);
        QVERIFY2(outcome.startsWith(QLatin1String("aborted: Cannot download ")), qPrintable(outcome));
        QVERIFY2(outcome.endsWith(QLatin1String("no data received for 300 ms in each of 4 attempts")), qPrintable(outcome));
    }

    void cancelWhileStalled()
    {
        auto downloader = make(m_python->url(QStringLiteral("/stall-always?size=400000&at=1000")));
        // Far longer than the 500 ms until the cancel, so the download is still waiting in its
        // first attempt and no retry gets in the way.
        downloader->setStallTimeout(60000);
        QSignalSpy completed(downloader.get(), &FileDownloader::downloadCompleted);
        downloader->download();
        // The timer fires inside the event loop that waitForDownload() runs. With the downloader
        // as context object, the call is dropped if the downloader is destroyed earlier.
        QTimer::singleShot(500, downloader.get(), &FileDownloader::cancelDownload);
        QCOMPARE(waitForDownload(downloader.get()), QStringLiteral("canceled"));
        // Gives signals that are still queued time to arrive; without the wait, a late
        // downloadCompleted would go unnoticed.
        QTest::qWait(100);
        QCOMPARE(completed.count(), 0);
    }

    void resultFileCannotBeCreated()
    {
        if (::geteuid() != 0 && !QFileInfo(QStringLiteral("/proc")).exists())
            QSKIP("needs /proc");
        auto downloader = make(m_nginx->url(QStringLiteral("/small.txt")));
        // Folders cannot be created below /proc, not even by root, so making the missing folders
        // fails here, whereas it works in plainDownload().
        downloader->setResultFileName(QStringLiteral("/proc/self/no/such/dir/file"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Failed to open file ")));
        downloader->download();
        const QString outcome = waitForDownload(downloader.get());
        QVERIFY2(outcome.contains(QLatin1String("Cannot create directory for")), qPrintable(outcome));
    }

    // Covers credentials that are accepted, credentials that are refused and no credentials at
    // all. The last two end with the same message, because a refusal leads to the question and
    // nobody is there to answer it.
    void basicAuthentication()
    {
        QAuthenticator good;
        good.setUser(QStringLiteral("user"));
        good.setPassword(QStringLiteral("secret"));
        auto downloader = make(m_nginx->url(QStringLiteral("/auth/secret.txt")));
        downloader->setAuthenticator(good);
        downloader->download();
        QCOMPARE(waitForDownload(downloader.get()), QStringLiteral("completed"));
        QCOMPARE(readFile(downloader->resultFileName()), QByteArray("secret\n"));

        // Stored credentials refused, and nobody to ask: the download is canceled.
        QAuthenticator wrong;
        wrong.setUser(QStringLiteral("user"));
        wrong.setPassword(QStringLiteral("wrong"));
        auto refused = make(m_python->url(QStringLiteral("/auth-always")));
        refused->setAuthenticator(wrong);
        QSignalSpy aborted(refused.get(), &FileDownloader::downloadAborted);
        refused->download();
        QCOMPARE(waitForDownload(refused.get()), QStringLiteral("aborted: Authentication request canceled."));
        QTRY_COMPARE(aborted.count(), 1);

        // Without stored credentials the question comes at once. (While a
        // downloader lives, the network stack reuses credentials that worked
        // for the same host, so the earlier ones go first.)
        downloader.reset();
        refused.reset();
        auto unasked = make(m_nginx->url(QStringLiteral("/auth/secret.txt")));
        unasked->download();
        QCOMPARE(waitForDownload(unasked.get()), QStringLiteral("aborted: Authentication request canceled."));
    }

    // Runs a separate program, because the prompt reads standard input, which the test can supply
    // through a pipe. OKT_CONSOLE_DOWNLOAD has to be a string literal with the program's path, as
    // QStringLiteral takes nothing else.
    void consolePrompt()
    {
        // Without widgets the credentials come from the console prompt.
        QProcess helper;
        // Puts both output streams into one, so the checks below do not depend on which of them
        // the prompts and the outcome are written to.
        helper.setProcessChannelMode(QProcess::MergedChannels);
        helper.start(QStringLiteral(OKT_CONSOLE_DOWNLOAD), { m_nginx->url(QStringLiteral("/auth/secret.txt")).toString() });
        QVERIFY(helper.waitForStarted());
        // Both answers are written ahead and wait in the pipe. Closing the channel then marks the
        // end of input, so a further question would meet that end instead of waiting for more
        // text.
        helper.write("user\nsecret\n");
        helper.closeWriteChannel();
        QVERIFY(helper.waitForFinished(60000));
        const QByteArray output = helper.readAll();
        QVERIFY2(output.contains("OUTCOME completed") && output.contains("BODY secret"), output.constData());
        QVERIFY2(output.contains("Username: ") && output.contains("Password: "), output.constData());
        QVERIFY2(!output.contains("secret\n\nOUTCOME"), output.constData()); // the password is not echoed back
    }

    void credentialsStayWithTheirHost_data()
    {
        QTest::addColumn<bool>("otherPort");
        QTest::newRow("other host name") << false;
        QTest::newRow("same host, other port") << true;
    }

    // The first server takes the credentials and redirects to a second address that asks for some
    // as well. They must not be sent there, so the download ends as if none had been stored. In
    // one row the address differs by host name on the same server, in the other by port on the
    // same host.
    void credentialsStayWithTheirHost()
    {
        QFETCH(bool, otherPort);
        QTemporaryDir dir;
        PythonServer second(dir.path());
        // The second server is started just for the row that needs it: with otherPort false the
        // condition is already true and start() is not called.
        QVERIFY(!otherPort || second.start());
        PythonServer *target = otherPort ? &second : m_python.get();
        const QUrl other = target->url(QStringLiteral("/need-auth?case=http"),
                                       otherPort ? QStringLiteral("127.0.0.1") : QStringLiteral("localhost"));
        auto downloader = make(m_python->url(QStringLiteral("/auth-redirect?to=") + percent(other)));
        QAuthenticator good;
        good.setUser(QStringLiteral("user"));
        good.setPassword(QStringLiteral("secret"));
        downloader->setAuthenticator(good);
        downloader->download();
        QCOMPARE(waitForDownload(downloader.get()), QStringLiteral("aborted: Authentication request canceled."));
        // Makes sure the redirect was followed. If no request had reached the target, the loop
        // would find no line to check and the test would pass without proving anything.
        bool sawOther = false;
        for (const QString &line : target->requests()) {
            if (line.startsWith(QLatin1String("/need-auth?case=http"))) {
                sawOther = true;
                QVERIFY2(line.contains(QLatin1String("auth=no")), qPrintable(line));
            }
        }
        QVERIFY(sawOther);
    }

    void certificateQuestion()
    {
        Ostra::MessageBoxHandler *handler = Ostra::MessageBoxHandler::instance();
        // The steps below rely on this setting being off: with errors ignored for everyone, the
        // question would not decide anything.
        QVERIFY(!FileDownloaderFactory::ignoreSslErrors());

        // Nobody to ask: refused.
        auto refused = make(m_nginx->tlsUrl(QStringLiteral("/small.txt")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("self-signed")));
        refused->download();
        const QString refusal = waitForDownload(refused.get());
        QVERIFY2(refusal.contains(QLatin1String("the certificate of host 127.0.0.1 is not trusted")), qPrintable(refusal));

        // "Yes" accepts this certificate for this host.
        handler->setAnswerForIdentifier(QStringLiteral("SecureConnectionFailed"), QMessageBox::Yes);
        auto accepted = make(m_nginx->tlsUrl(QStringLiteral("/small.txt")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("self-signed")));
        accepted->download();
        QCOMPARE(waitForDownload(accepted.get()), QStringLiteral("completed"));
        QCOMPARE(readFile(accepted->resultFileName()), QByteArray("small file\n"));
        // ... for this run, not as a blanket setting for every later download.
        QVERIFY(!FileDownloaderFactory::ignoreSslErrors());

        // From here a new question would be answered with a refusal, so the next download can
        // complete just because the earlier "yes" was remembered.
        handler->setAnswerForIdentifier(QStringLiteral("SecureConnectionFailed"), QMessageBox::Cancel);
        // A fresh connection, so the certificate is checked (and found accepted) again.
        accepted.reset();
        refused.reset();
        auto again = make(m_nginx->tlsUrl(QStringLiteral("/small.txt")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("self-signed")));
        again->download();
        QCOMPARE(waitForDownload(again.get()), QStringLiteral("completed"));

        // Another host name is asked again (and refused).
        QUrl otherHost = m_nginx->tlsUrl(QStringLiteral("/small.txt"));
        // Both names reach the same server and the same certificate. The host name is the one
        // thing that changes, which shows that the acceptance is tied to it.
        otherHost.setHost(QStringLiteral("localhost"));
        auto other = make(otherHost);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(".*")));
        other->download();
        const QString otherOutcome = waitForDownload(other.get());
        QVERIFY2(otherOutcome.contains(QLatin1String("the certificate of host localhost is not trusted")),
                 qPrintable(otherOutcome));
    }

    void certificateOfTheIssuerIsNotAccepted()
    {
        // Two servers of one host, each with its own certificate from the same
        // untrusted issuer: a "yes" for the first does not let the second through.
        QTemporaryDir dir;
        // Runs in the temporary folder, so the file names below can be relative. If the program
        // cannot be started, waitForFinished() returns false, and that counts as a failure too.
        auto openssl = [&dir](const QStringList &arguments) {
            QProcess process;
            process.setProcessChannelMode(QProcess::MergedChannels);
            process.setWorkingDirectory(dir.path());
            process.start(QStringLiteral("openssl"), arguments);
            const bool ok = process.waitForFinished(60000) && process.exitCode() == 0;
            if (!ok)
                qWarning("openssl: %s", process.readAll().constData());
            return ok;
        };
        // Creates the issuer, a self-signed certificate that no system trusts. "-nodes" leaves the
        // key unencrypted, so openssl does not stop to ask for a passphrase.
        QVERIFY(openssl({ QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                          QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                          QStringLiteral("ca.key"), QStringLiteral("-out"), QStringLiteral("ca.pem"),
                          QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                          QStringLiteral("/CN=Untrusted Test Issuer") }));
        // Names the address the servers are reached by, so the certificates fit their host and the
        // unknown issuer remains as the reason for distrust. The file is passed when signing, as
        // "x509 -req" does not take extensions from the request by default.
        QVERIFY(writeFile(dir.filePath(QStringLiteral("leaf.ext")), "subjectAltName=IP:127.0.0.1\n"));
        // Declared after dir, so the servers are destroyed before the folder that holds their
        // files is removed.
        std::unique_ptr<Nginx> servers[2];
        for (int i = 0; i < 2; ++i) {
            const QString leaf = QStringLiteral("leaf%1").arg(i);
            QVERIFY(openssl({ QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                              QStringLiteral("-nodes"), QStringLiteral("-keyout"), leaf + QStringLiteral(".key"),
                              QStringLiteral("-out"), leaf + QStringLiteral(".csr"), QStringLiteral("-subj"),
                              QStringLiteral("/CN=127.0.0.1") }));
            QVERIFY(openssl({ QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                              leaf + QStringLiteral(".csr"), QStringLiteral("-CA"), QStringLiteral("ca.pem"),
                              QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
                              QStringLiteral("-out"), leaf + QStringLiteral(".pem"), QStringLiteral("-days"),
                              QStringLiteral("2"), QStringLiteral("-extfile"), QStringLiteral("leaf.ext") }));
            servers[i] = std::make_unique<Nginx>(dir.filePath(QStringLiteral("nginx%1").arg(i)));
            // The server's own certificate has to come first and its issuer after it, the order
            // TLS expects in a chain. The key belongs to the first one.
            QVERIFY(servers[i]->useCertificate(readFile(dir.filePath(leaf + QStringLiteral(".pem")))
                                                   + readFile(dir.filePath(QStringLiteral("ca.pem"))),
                                               readFile(dir.filePath(leaf + QStringLiteral(".key")))));
            QVERIFY(writeFile(servers[i]->wwwRoot() + QStringLiteral("/small.txt"), "small file\n"));
            QVERIFY2(servers[i]->start(QString(), true), qPrintable(servers[i]->errorText()));
        }

        Ostra::MessageBoxHandler *handler = Ostra::MessageBoxHandler::instance();
        handler->setAnswerForIdentifier(QStringLiteral("SecureConnectionFailed"), QMessageBox::Yes);
        auto first = make(servers[0]->tlsUrl(QStringLiteral("/small.txt")));
        first->download();
        QCOMPARE(waitForDownload(first.get()), QStringLiteral("completed"));

        // Set before the second download, so a remembered acceptance is the one way it could
        // succeed. If the issuer had been remembered instead of the server's certificate, it would
        // complete here.
        handler->setAnswerForIdentifier(QStringLiteral("SecureConnectionFailed"), QMessageBox::Cancel);
        auto second = make(servers[1]->tlsUrl(QStringLiteral("/small.txt")));
        second->download();
        const QString outcome = waitForDownload(second.get());
        QVERIFY2(outcome.contains(QLatin1String("is not trusted")), qPrintable(outcome));
    }

    void throughProxy()
    {
        QTemporaryDir dir;
        TinyProxy proxy(dir.path());
        QVERIFY(proxy.start(m_nginx->port(), QStringLiteral("puser"), QStringLiteral("ppass")));

        Ostra::PackageManagerCore core;
        core.installerSettings().setProxyType(Ostra::Settings::UserDefinedProxy);
        const QNetworkProxy httpProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.port());
        core.installerSettings().setHttpProxy(httpProxy);
        // The top-level domain "test" is reserved and has no public hosts, so a direct connection
        // cannot reach this address. The port is nginx's, to which the proxy was pointed above.
        const QUrl source(QStringLiteral("http://origin.test:%1/small.txt").arg(m_nginx->port()));

        // The proxy wants credentials that nobody gave.
        core.setProxyFactory(new Ostra::PackageManagerProxyFactory(&core));
        // Created through FileDownloaderFactory and not through make(), which builds its
        // downloaders directly, because the proxy settings are applied by way of the factory.
        std::unique_ptr<FileDownloader> refused(FileDownloaderFactory::create(QStringLiteral("http")));
        refused->setUrl(source);
        refused->download();
        const QString refusal = waitForDownload(refused.get());
        QVERIFY2(refusal.startsWith(QLatin1String("aborted: ")), qPrintable(refusal));

        auto *withCredentials = new Ostra::PackageManagerProxyFactory(&core);
        // Stored for the same proxy host and port that the settings name, with the user and
        // password the proxy was started with.
        withCredentials->setProxyCredentials(httpProxy, QStringLiteral("puser"), QStringLiteral("ppass"));
        core.setProxyFactory(withCredentials);
        std::unique_ptr<FileDownloader> downloader(FileDownloaderFactory::create(QStringLiteral("http")));
        downloader->setUrl(source);
        downloader->download();
        QCOMPARE(waitForDownload(downloader.get()), QStringLiteral("completed"));
        QCOMPARE(readFile(downloader->resultFileName()), QByteArray("small file\n"));
        // A client sends the full address in the request line when it talks to a proxy and just
        // the path when it talks to the server, so this line shows which way the request went.
        QVERIFY2(proxy.log().contains(QLatin1String("GET http://origin.test")), qPrintable(proxy.log()));
        // This setting is static and would outlast the test, while the factories created above
        // point to core, which is destroyed when the function returns.
        FileDownloaderFactory::setProxyFactory(nullptr);
    }

    // Stops the servers while m_dir, which holds their files, still exists. It also runs after a
    // failed initTestCase(), where resetting an empty pointer does nothing.
    void cleanupTestCase()
    {
        m_python.reset();
        m_nginx.reset();
    }
};

// Starts an application object without widgets, which is enough for the event loop and the
// network. No message box can be shown, so questions are settled by the automatic answers or on
// the console.
QTEST_GUILESS_MAIN(tst_HttpDownloader)
#include "tst_httpdownloader.moc"
