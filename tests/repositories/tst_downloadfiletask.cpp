/*
 * Runs DownloadFileTask against local servers and checks its results, its errors and where it
 * sends credentials. Each test describes its sources with item(), hands the task to run() and gets
 * an Outcome that holds either the results or the exception that ended the run. The servers
 * started in initTestCase() are shared, while tests that count requests or need a second origin
 * start a PythonServer of their own. Result files without a chosen target stay in the temporary
 * folder, and the tests remove them.
 */
#include "testservers.h"

#include <repositories/downloader.h>
#include <repositories/downloadfiletask.h>
#include <repositories/filedownloaderproxyfactory.h>
#include <repositories/urlorigin.h>

#include <foundation/errors.h>

#include <QtCore/QCryptographicHash>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QAuthenticator>
#include <QtTest/QtTest>

#include <optional>

using namespace Ostra;
using namespace TestServers;

namespace {

// Answers every proxy query with the same proxy, whatever the URL, so a test decides exactly which
// way a request takes.
class FixedProxyFactory : public NyUpdater::FileDownloaderProxyFactory
{
public:
    explicit FixedProxyFactory(const QNetworkProxy &proxy) : m_proxy(proxy) {}
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &) override { return { m_proxy }; }
    // Makes an independent object with a copy of the proxy, including its user name and password,
    // so the clone does not rely on the original staying alive.
    FixedProxyFactory *clone() const override { return new FixedProxyFactory(m_proxy); }

private:
    QNetworkProxy m_proxy;
};

// What one run came to. A login that was refused is kept in authError and leaves error empty, so a
// test looks at the member it expects, or at errorText() for both.
struct Outcome {
    QList<FileTaskResult> results;
    std::optional<TaskException> error;
    std::optional<AuthenticationRequiredException> authError;

    QString errorText() const
    {
        // Empty when the run ended without an exception, which lets a test compare it with
        // QString() to ask for success.
        return authError ? authError->message() : error ? error->message() : QString();
    }
};

// Starts the task and waits for its end, so the task passed by reference outlives its run. A
// negative cancelAfterMs means no cancel, and 0 cancels straight after the start.
Outcome run(DownloadFileTask &task, int cancelAfterMs = -1)
{
    Outcome outcome;
    QFuture<FileTaskResult> future = runTask(&task);
    if (cancelAfterMs >= 0) {
        // Blocks just the calling thread and gives the transfer time to get under way before it is
        // canceled.
        QThread::msleep(cancelAfterMs);
        future.cancel();
    }
    // C++ takes the first handler that fits, so the login exception is listed before the general
    // one and keeps its type, proxy and task item. Both are copied into the outcome, because the
    // caught object ends with its handler.
    try {
        future.waitForFinished(); // throws the stored exception
        // Reached when nothing was thrown, so an outcome with an exception has no results.
        outcome.results = future.results();
    } catch (const AuthenticationRequiredException &e) {
        outcome.authError = e;
    } catch (const TaskException &e) {
        outcome.error = e;
    }
    return outcome;
}

// Without a target the task picks a temporary file, which the caller then has to remove.
FileTaskItem item(const QUrl &source, const QString &target = QString())
{
    return target.isEmpty() ? FileTaskItem(source.toString()) : FileTaskItem(source.toString(), target);
}

// Removes the temporary result files of a run.
void removeResults(const Outcome &outcome)
{
    for (const FileTaskResult &result : outcome.results) {
        const QString file = result.value(TaskRole::TargetFile).toString();
        // A result may have an empty target, as for a skipped Updates.xml. That does not start
        // with the temporary path and is left alone, and so is a file stored elsewhere.
        if (file.startsWith(QDir::tempPath()))
            QFile::remove(file);
    }
}

// Returns the 20 raw bytes, the form in which results carry their checksum. Items take it as hex
// text, so tests that set one add toHex().
QByteArray sha1(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha1);
}

} // namespace

class tst_DownloadFileTask : public QObject
{
    Q_OBJECT

private:
    // Declared before the servers and therefore destroyed after them, as they are set up with
    // paths inside it.
    QTemporaryDir m_dir;
    std::unique_ptr<Nginx> m_nginx;
    std::unique_ptr<PythonServer> m_python;
    QByteArray m_big;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_nginx = std::make_unique<Nginx>(m_dir.filePath(QStringLiteral("nginx")));
        // 3145745 bytes: large enough to arrive in several pieces and not a multiple of a usual
        // block size.
        m_big = patternBytes(3 * 1024 * 1024 + 17);
        QVERIFY(writeFile(m_nginx->wwwRoot() + QStringLiteral("/big.bin"), m_big));
        QVERIFY(writeFile(m_nginx->wwwRoot() + QStringLiteral("/small.txt"), "small file\n"));
        QVERIFY(writeFile(m_nginx->wwwRoot() + QStringLiteral("/Updates.xml"), "<Updates/>\n"));
        QVERIFY(writeFile(m_nginx->wwwRoot() + QStringLiteral("/auth/secret.txt"), "secret\n"));
        QVERIFY(writeFile(m_nginx->wwwRoot() + QStringLiteral("/empty.txt"), QByteArray()));
        // Adds two redirects to the server: /moved stays on the same origin, and /https-to-http
        // names the plain http address in full. %HTTP% marks the place of the port, which the test
        // does not know when it writes this text.
        QVERIFY2(m_nginx->start(QStringLiteral("location = /moved { return 302 /small.txt; }\n"
                                               "location = /https-to-http { return 302 http://127.0.0.1:%HTTP%/small.txt; }\n"),
                                true),
                 qPrintable(m_nginx->errorText()));
        m_python = std::make_unique<PythonServer>(m_dir.path());
        QVERIFY(m_python->start());
    }

    void plainDownloads()
    {
        QTemporaryDir target;
        DownloadFileTask task;
        // One item with a target and one without, so a single run covers both ways of naming the
        // result file.
        task.setTaskItems({ item(m_nginx->url(QStringLiteral("/big.bin")), target.filePath(QStringLiteral("big"))),
                            item(m_nginx->url(QStringLiteral("/small.txt"))) });
        const Outcome outcome = run(task);
        QVERIFY2(!outcome.error, qPrintable(outcome.errorText()));
        QCOMPARE(outcome.results.size(), 2);
        for (const FileTaskResult &result : outcome.results) {
            // Results are matched to their items by source and not by position, so the test does
            // not depend on which transfer ends first.
            const FileTaskItem resultItem = result.value(TaskRole::TaskItem).value<FileTaskItem>();
            const QString file = result.value(TaskRole::TargetFile).toString();
            const QByteArray expected = resultItem.source().endsWith(QLatin1String("big.bin"))
                ? m_big : QByteArray("small file\n");
            QCOMPARE(readFile(file), expected);
            // The checksum is reported even though neither item asked for one to be compared.
            QCOMPARE(result.value(TaskRole::Checksum).toByteArray(), sha1(expected));
            QCOMPARE(result.value(TaskRole::ChecksumMismatch).toBool(), false);
            if (resultItem.target().isEmpty()) {
                // A fresh temporary file that stays on disk for the caller.
                QVERIFY(file.startsWith(QDir::tempPath()));
                QFile::remove(file);
            } else {
                QCOMPARE(file, target.filePath(QStringLiteral("big")));
            }
        }
    }

    void noItems()
    {
        // A task without items has to end by itself with an empty result list, not with an error.
        DownloadFileTask task;
        const Outcome outcome = run(task);
        QVERIFY(!outcome.error);
        QVERIFY(outcome.results.isEmpty());
    }

    void checksum_data()
    {
        QTest::addColumn<QByteArray>("checksum");
        QTest::addColumn<bool>("mismatch");
        const QByteArray hex = sha1("small file\n").toHex();
        QTest::newRow("lower-case match") << hex << false;
        // The digest is compared as text, case included, so an upper-case spelling of the right
        // digest counts as a mismatch. A caller has to pass lower-case hex.
        QTest::newRow("upper-case digest") << hex.toUpper() << true;
        QTest::newRow("other digest") << sha1("other").toHex() << true;
        // Without an expected digest there is nothing to compare, so no mismatch is reported.
        QTest::newRow("no checksum") << QByteArray() << false;
    }

    void checksum()
    {
        QFETCH(QByteArray, checksum);
        QFETCH(bool, mismatch);
        FileTaskItem it = item(m_nginx->url(QStringLiteral("/small.txt")));
        // For the last row the role is left out of the item altogether, instead of being set to an
        // empty value.
        if (!checksum.isEmpty())
            it.insert(TaskRole::Checksum, checksum);
        DownloadFileTask task(it);
        const Outcome outcome = run(task);
        // A mismatch does not end the run with an error: the result still arrives, and the caller
        // has to look at the flag.
        QCOMPARE(outcome.results.size(), 1);
        QCOMPARE(outcome.results.first().value(TaskRole::ChecksumMismatch).toBool(), mismatch);
        QFile::remove(outcome.results.first().value(TaskRole::TargetFile).toString());
    }

    void emptyBody()
    {
        DownloadFileTask task(item(m_python->url(QStringLiteral("/empty"))));
        const Outcome outcome = run(task);
        QCOMPARE(outcome.results.size(), 1);
        // No file is created for a body of zero bytes, so a caller must expect an empty path here.
        // The checksum is still filled in, with the digest of empty data.
        QVERIFY(outcome.results.first().value(TaskRole::TargetFile).toString().isEmpty());
        QCOMPARE(outcome.results.first().value(TaskRole::Checksum).toByteArray(), sha1(QByteArray()));
    }

    // The rows can use the servers' URLs because Qt Test calls this after initTestCase(), when the
    // ports are known.
    void failures_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("targetIsDirectory");
        QTest::addColumn<QString>("expected");

        QTest::newRow("target is a directory") << m_nginx->url(QStringLiteral("/small.txt")).toString() << true
                                               << QStringLiteral("already exists but is not a file.");
        QTest::newRow("missing file") << m_nginx->url(QStringLiteral("/missing.bin")).toString() << false
                                      << QStringLiteral("Network error while downloading '");
        QTest::newRow("redirect loop") << m_python->url(QStringLiteral("/loop-a")).toString() << false
                                       << QStringLiteral("Redirect loop detected for \"");
        // /chain/11 needs eleven hops down to /chain/0, one more than the ten that redirects()
        // shows being followed.
        QTest::newRow("eleven redirects") << m_python->url(QStringLiteral("/chain/11")).toString() << false
                                          << QStringLiteral("Too many redirects for");
        QTest::newRow("redirect to ftp") << m_python->url(QStringLiteral("/redirect?to=ftp://127.0.0.1/x")).toString()
                                         << false << QStringLiteral("only http and https redirects are followed");
        // The certificate is self-signed and not trusted here, so this fails at the secure
        // connection, before the redirect is seen. downgradeRefusedEvenWhenTlsIsTrusted() covers
        // the redirect itself.
        QTest::newRow("https to http") << m_nginx->tlsUrl(QStringLiteral("/https-to-http")).toString() << false
                                       << QStringLiteral("SSL");
        QTest::newRow("ftp source") << QStringLiteral("ftp://127.0.0.1/file") << false
                                    << QStringLiteral("Protocol \"ftp\" is unknown");
    }

    void failures()
    {
        QFETCH(QString, source);
        QFETCH(bool, targetIsDirectory);
        QFETCH(QString, expected);
        QTemporaryDir target;
        // In the directory row the target is the temporary folder itself. The other rows name a
        // file in it that does not exist yet.
        const QString targetPath = targetIsDirectory ? target.path() : target.filePath(QStringLiteral("out"));
        DownloadFileTask task(FileTaskItem(source, targetPath));
        const Outcome outcome = run(task);
        QVERIFY(outcome.error);
        QVERIFY(outcome.results.isEmpty());
        // Looks for a part of the message, since the full text also holds URLs with ports that
        // change from run to run.
        QVERIFY2(outcome.error->message().contains(expected), qPrintable(outcome.error->message()));
    }

    void redirects()
    {
        // Ten hops are followed; the result carries the final source.
        DownloadFileTask task({ item(m_python->url(QStringLiteral("/chain/10"))),
                                item(m_nginx->url(QStringLiteral("/moved"))) });
        const Outcome outcome = run(task);
        QVERIFY2(!outcome.error, qPrintable(outcome.errorText()));
        QCOMPARE(outcome.results.size(), 2);
        for (const FileTaskResult &result : outcome.results) {
            const QString source = result.value(TaskRole::TaskItem).value<FileTaskItem>().source();
            const QByteArray data = readFile(result.value(TaskRole::TargetFile).toString());
            // The item was created with /chain/10, but the result's source is the last URL
            // reached, /chain/0. The other result ends at /small.txt.
            if (source.endsWith(QLatin1String("/chain/0")))
                QCOMPARE(data, QByteArray("chain"));
            else
                QCOMPARE(data, QByteArray("small file\n"));
            QFile::remove(result.value(TaskRole::TargetFile).toString());
        }
    }

    void downgradeRefusedEvenWhenTlsIsTrusted()
    {
        // Trust the self-signed certificate for this process, so only the
        // redirect from https to http is left to refuse.
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.addCaCertificates(m_nginx->certificatePath());
        // Taken before the default is replaced, so that it holds the settings to go back to.
        const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
        QSslConfiguration::setDefaultConfiguration(config);

        // A plain download over https comes first. Its success shows that the certificate is
        // accepted, so the failure that follows can be put down to the redirect.
        DownloadFileTask plain(item(m_nginx->tlsUrl(QStringLiteral("/small.txt"))));
        const Outcome ok = run(plain);
        QVERIFY2(!ok.error, qPrintable(ok.errorText()));
        QCOMPARE(readFile(ok.results.first().value(TaskRole::TargetFile).toString()), QByteArray("small file\n"));
        removeResults(ok);

        DownloadFileTask task(item(m_nginx->tlsUrl(QStringLiteral("/https-to-http"))));
        const Outcome outcome = run(task);
        // The default configuration applies to the whole process. It is put back before the checks
        // below, because a failed one returns at once.
        QSslConfiguration::setDefaultConfiguration(saved);
        QVERIFY(outcome.error);
        QVERIFY2(outcome.error->message().contains(QLatin1String("would leave the secure connection")),
                 qPrintable(outcome.error->message()));
    }

    void updatesXmlErrorsAreOnlyLogged()
    {
        // A port on which no server listens, so the connection itself fails and there is no answer
        // to look at.
        const quint16 closedPort = freePort();
        DownloadFileTask task(FileTaskItem(QStringLiteral("http://127.0.0.1:%1/repo/Updates.xml").arg(closedPort)));
        // Has to be set before the run. It hides the warning and also demands it: the test fails
        // if no such message arrives.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("Network error while downloading '.*Updates.xml'")));
        const Outcome outcome = run(task);
        QVERIFY(!outcome.error);
        // The item still yields a result, but with an empty target file. This is how a caller
        // tells that there was no Updates.xml to be had.
        QCOMPARE(outcome.results.size(), 1);
        QVERIFY(outcome.results.first().value(TaskRole::TargetFile).toString().isEmpty());

        // A 404 page is not an Updates.xml either.
        DownloadFileTask missing(item(m_nginx->url(QStringLiteral("/none/Updates.xml"))));
        // Each call covers one message, so the second run needs its own.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("Network error while downloading '.*Updates.xml'")));
        const Outcome notFound = run(missing);
        QCOMPARE(notFound.results.size(), 1);
        QVERIFY(notFound.results.first().value(TaskRole::TargetFile).toString().isEmpty());
    }

    void credentialsOfferedOnce()
    {
        QAuthenticator good;
        good.setUser(QStringLiteral("user"));
        good.setPassword(QStringLiteral("secret"));
        DownloadFileTask task(item(m_nginx->url(QStringLiteral("/auth/secret.txt"))));
        // Here the login is given to the task as a whole; further down it is stored in the item
        // under TaskRole::Authenticator.
        task.setAuthenticator(good);
        const Outcome outcome = run(task);
        QVERIFY2(!outcome.error, qPrintable(outcome.errorText()));
        QCOMPARE(readFile(outcome.results.first().value(TaskRole::TargetFile).toString()), QByteArray("secret\n"));
        removeResults(outcome);

        // Wrong credentials in the item: offered once, then the request needs new ones.
        FileTaskItem wrongItem = item(m_nginx->url(QStringLiteral("/auth/secret.txt")));
        QAuthenticator wrong;
        wrong.setUser(QStringLiteral("user"));
        wrong.setPassword(QStringLiteral("wrong"));
        wrongItem.insert(TaskRole::Authenticator, QVariant::fromValue(wrong));
        DownloadFileTask wrongTask(wrongItem);
        const Outcome refused = run(wrongTask);
        QVERIFY(refused.authError);
        QCOMPARE(refused.authError->type(), AuthenticationRequiredException::Server);
        // The text is made of the realm and the host, which is what a user needs to see when asked
        // to log in.
        QCOMPARE(refused.authError->message(), QStringLiteral("Test Realm at 127.0.0.1"));
        // The exception carries the item with the realm filled in, so a caller can ask for a new
        // login for that realm.
        const QAuthenticator asked = refused.authError->taskItem().value(TaskRole::Authenticator).value<QAuthenticator>();
        QCOMPARE(asked.realm(), QStringLiteral("Test Realm"));
    }

    void credentialsStayWithTheirHost_data()
    {
        QTest::addColumn<bool>("otherPort");
        QTest::newRow("other host name") << false;
        QTest::newRow("same host, other port") << true;
    }

    void credentialsStayWithTheirHost()
    {
        // 127.0.0.1 takes the credentials and redirects to another origin,
        // which asks for credentials of its own: they are not sent there.
        QFETCH(bool, otherPort);
        QTemporaryDir dir;
        PythonServer second(dir.path());
        // The second server is started just for the row that needs it. In the other row the left
        // side is already true and start() is not called.
        QVERIFY(!otherPort || second.start());
        PythonServer *target = otherPort ? &second : m_python.get();
        // Either another port on the same address, or the same server and port under the name
        // localhost instead of 127.0.0.1. Both must count as a different origin.
        const QUrl other = target->url(QStringLiteral("/need-auth"), otherPort ? QStringLiteral("127.0.0.1") : QStringLiteral("localhost"));
        // The destination travels inside a query string, so it is percent-encoded to keep its own
        // special characters from being read as part of the outer URL.
        FileTaskItem it = item(m_python->url(QStringLiteral("/auth-redirect?to=") + QString::fromLatin1(QUrl::toPercentEncoding(other.toString()))));
        QAuthenticator good;
        good.setUser(QStringLiteral("user"));
        good.setPassword(QStringLiteral("secret"));
        it.insert(TaskRole::Authenticator, QVariant::fromValue(good));
        DownloadFileTask task(it);
        const Outcome outcome = run(task);
        QVERIFY(outcome.authError);
        QCOMPARE(outcome.authError->type(), AuthenticationRequiredException::Server);
        QCOMPARE(outcome.authError->message(), QStringLiteral("Other at ") + other.host());
        // Without this flag the test would also pass if the request had not reached the other
        // origin, as the loop would then check nothing.
        bool sawOther = false;
        for (const QString &line : target->requests()) {
            if (line.startsWith(QLatin1String("/need-auth"))) {
                sawOther = true;
                QVERIFY2(line.contains(QLatin1String("auth=no")), qPrintable(line));
            }
        }
        QVERIFY(sawOther);
    }

    // The item's origin logs in with its credentials; another origin on the
    // way gets only the credentials given for it, and a redirect back to the
    // first origin logs in there again.
    void credentialsByOrigin()
    {
        QTemporaryDir dir;
        PythonServer second(dir.path());
        QVERIFY(second.start());
        // The case parameter has no part in the login. It makes the two URLs easy to tell apart in
        // the request lines.
        const QUrl back = m_python->url(QStringLiteral("/need-auth?case=back"));
        const QUrl via = second.url(QStringLiteral("/need-auth?case=via"));
        // 127.0.0.1:first -> 127.0.0.1:second (asks) -> 127.0.0.1:first (asks)
        const QUrl hop = second.url(QStringLiteral("/redirect?to=") + QString::fromLatin1(QUrl::toPercentEncoding(back.toString())));
        // The hop URL already contains an encoded address and is encoded once more here. Each
        // server undoes one layer: the first redirects to the second, which redirects back to
        // /need-auth on the first.
        FileTaskItem it = item(m_python->url(QStringLiteral("/auth-redirect?to=") + QString::fromLatin1(QUrl::toPercentEncoding(hop.toString()))));
        QAuthenticator good;
        good.setUser(QStringLiteral("user"));
        good.setPassword(QStringLiteral("secret"));
        it.insert(TaskRole::Authenticator, QVariant::fromValue(good));
        QVariantMap origins;
        // The map is keyed by what urlOrigin() returns, so the path of the URL used to build the
        // key does not matter.
        origins.insert(urlOrigin(m_python->url(QStringLiteral("/"))), QVariant::fromValue(good));
        it.insert(TaskRole::OriginAuthenticators, origins);
        DownloadFileTask task(it);
        const Outcome outcome = run(task);
        QCOMPARE(outcome.errorText(), QString());
        QCOMPARE(outcome.results.size(), 1);
        QCOMPARE(readFile(outcome.results.first().value(TaskRole::TargetFile).toString()), QByteArray("ok"));
        // The second server belongs to this test alone, so every request it saw is checked: the
        // login for the first origin must not appear in any of them.
        for (const QString &line : second.requests())
            QVERIFY2(line.contains(QLatin1String("auth=no")), qPrintable(line));
        removeResults(outcome);

        // Without credentials for it, the other origin that asks is reported.
        FileTaskItem other = item(m_python->url(QStringLiteral("/auth-redirect?to=") + QString::fromLatin1(QUrl::toPercentEncoding(via.toString()))));
        other.insert(TaskRole::Authenticator, QVariant::fromValue(good));
        // The map names the first origin and not the second, so the second one's demand for a
        // login cannot be met.
        other.insert(TaskRole::OriginAuthenticators, origins);
        DownloadFileTask otherTask(other);
        const Outcome refused = run(otherTask);
        QVERIFY(refused.authError);
        // Reports the URL that asked for the login, not the one the item started with, so a caller
        // can store new credentials under the right origin.
        QCOMPARE(refused.authError->taskItem().value(TaskRole::SourceFile).toString(), via.toString());
    }

    // A server that takes the request and never answers: tried again, then
    // given up with a message that says why, instead of waiting for ever.
    void silentServerIsGivenUp_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("warningOnly");
        QTest::newRow("meta archive fails the task") << QStringLiteral("/silent/A/1.0meta.7z") << false;
        QTest::newRow("Updates.xml is skipped with a warning") << QStringLiteral("/silent/Updates.xml") << true;
    }

    void silentServerIsGivenUp()
    {
        QFETCH(QString, path);
        QFETCH(bool, warningOnly);
        QTemporaryDir dir;
        // A server of its own starts with an empty request list, which makes the count of 4 below
        // exact.
        PythonServer silent(dir.path());
        QVERIFY(silent.start());
        Downloader::setStallTimeout(300);
        // The timeout is shared by all downloads in the process, so the guard restores it even
        // when a check fails halfway.
        const auto restoreTimeout = qScopeGuard([] { Downloader::setStallTimeout(Downloader::DefaultStallTimeout); });
        const QUrl url = silent.url(path);
        const QString expected = QStringLiteral("Network error while downloading '%1': no data received for 300 ms "
                                                "in each of 4 attempts.").arg(url.toString());
        if (warningOnly)
            QTest::ignoreMessage(QtWarningMsg, qPrintable(expected));
        DownloadFileTask task(item(url));
        QElapsedTimer timer;
        timer.start();
        const Outcome outcome = run(task);
        // Four attempts of 300 ms each make at least 1.2 seconds. The bound is much wider to leave
        // room for pauses between attempts and for slow machines.
        QVERIFY2(timer.elapsed() < 20000, "given up in time");
        // The same text arrives in two ways: as the task's error for the archive, or as a warning
        // for Updates.xml, whose run counts as successful.
        QCOMPARE(outcome.errorText(), warningOnly ? QString() : expected);
        QCOMPARE(silent.requests().size(), 4);
        removeResults(outcome);
    }

    void throughProxy()
    {
        QTemporaryDir dir;
        TinyProxy proxy(dir.path());
        QVERIFY(proxy.start(m_nginx->port()));
        // Names under .test are reserved for testing and are not in public DNS, so the download is
        // expected to work through the proxy and not by a direct connection.
        const QUrl source(QStringLiteral("http://origin.test:%1/small.txt").arg(m_nginx->port()));
        DownloadFileTask task(item(source));
        task.setProxyFactory(new FixedProxyFactory(
            QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.port())));
        const Outcome outcome = run(task);
        QVERIFY2(!outcome.error, qPrintable(outcome.errorText()));
        QCOMPARE(readFile(outcome.results.first().value(TaskRole::TargetFile).toString()), QByteArray("small file\n"));
        // A proxy for plain http receives the complete URL in the request line, while a server
        // asked directly would see just the path.
        QVERIFY2(proxy.log().contains(QLatin1String("GET http://origin.test")), qPrintable(proxy.log()));
        removeResults(outcome);
    }

    void proxyAuthentication()
    {
        QTemporaryDir dir;
        TinyProxy proxy(dir.path());
        QVERIFY(proxy.start(m_nginx->port(), QStringLiteral("puser"), QStringLiteral("ppass")));
        const QUrl source(QStringLiteral("http://origin.test:%1/small.txt").arg(m_nginx->port()));

        // The first run has no login for the proxy and has to report which proxy asked, so that a
        // caller can request credentials for it and not for the web server.
        DownloadFileTask refused(item(source));
        refused.setProxyFactory(new FixedProxyFactory(
            QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.port())));
        const Outcome noCredentials = run(refused);
        QVERIFY(noCredentials.authError);
        QCOMPARE(noCredentials.authError->type(), AuthenticationRequiredException::Proxy);
        QCOMPARE(noCredentials.authError->message(), QStringLiteral("Proxy requires authentication."));
        QCOMPARE(noCredentials.authError->proxy().port(), proxy.port());

        DownloadFileTask task(item(source));
        // The proxy login comes with the QNetworkProxy from the factory. It is separate from the
        // authenticators for servers in the item or the task.
        task.setProxyFactory(new FixedProxyFactory(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"),
                                                                 proxy.port(), QStringLiteral("puser"),
                                                                 QStringLiteral("ppass"))));
        const Outcome outcome = run(task);
        // Both members are checked, since a refused proxy login would appear in authError and
        // leave error empty.
        QVERIFY2(!outcome.error && !outcome.authError, qPrintable(outcome.errorText()));
        QCOMPARE(readFile(outcome.results.first().value(TaskRole::TargetFile).toString()), QByteArray("small file\n"));
        removeResults(outcome);
    }

    void firstFailureIsKept()
    {
        // One transfer fails while another one stalls: the run ends at the
        // next poll, and the caller sees the failure, not a cancel.
        DownloadFileTask task({ item(m_python->url(QStringLiteral("/stall-always?size=100000&at=1000&k=1"))),
                                item(m_nginx->url(QStringLiteral("/missing-too.bin"))) });
        QElapsedTimer timer;
        timer.start();
        const Outcome outcome = run(task);
        // The stalled transfer would hold the run open, so ending early shows that one failure
        // stops the others too.
        QVERIFY(timer.elapsed() < 10000);
        QVERIFY(outcome.error);
        QVERIFY2(outcome.error->message().startsWith(QLatin1String("Network error while downloading '")),
                 qPrintable(outcome.error->message()));
        // The message has to name the file that failed, not the stalled one that was stopped
        // because of it.
        QVERIFY(outcome.error->message().contains(QLatin1String("missing-too.bin")));
    }

    void cancelEndsTheRun()
    {
        // A transfer that stalls forever; the caller cancels it.
        DownloadFileTask task(item(m_python->url(QStringLiteral("/stall-always?size=100000&at=1000"))));
        QElapsedTimer timer;
        timer.start();
        // Cancels after 300 ms, when the transfer is expected to have begun and to be waiting for
        // the rest of its data.
        const Outcome outcome = run(task, 300);
        QVERIFY(timer.elapsed() < 10000);
        // The caller canceled: no results, and no exception of the run's own.
        QVERIFY2(!outcome.error, qPrintable(outcome.errorText()));
        QVERIFY(outcome.results.isEmpty());
    }

    void cleanupTestCase()
    {
        // Ends the servers before their folder is removed together with the test object.
        m_python.reset();
        m_nginx.reset();
    }
};

QTEST_GUILESS_MAIN(tst_DownloadFileTask)
#include "tst_downloadfiletask.moc"
