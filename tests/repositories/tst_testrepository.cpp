/*
 * Runs the job that tests a repository by downloading its Updates.xml and parsing it, and checks
 * the error code and text it ends with. A helper runs one job per call in the event loop and
 * returns the outcome as plain values. Except for the empty URL, the tests talk to real servers on
 * this machine: nginx, a proxy, or a socket that stays silent. The nginx and proxy programs must
 * therefore be installed.
 */
#include "metadatafixtures.h"
#include "testservers.h"

#include <core/packagemanagercore.h>
#include <foundation/settings.h>
#include <repositories/packagemanagerproxyfactory.h>
#include <repositories/testrepository.h>

#include <QtCore/QTemporaryDir>
#include <QtNetwork/QTcpServer>
#include <QtTest/QtTest>

using namespace Ostra;
using MetadataFixtures::writeFile;

class tst_TestRepository : public QObject
{
    Q_OBJECT

    struct Outcome
    {
        // Stays at -1 if the job has not finished in time, which keeps a hanging job apart from
        // success, reported as 0.
        int error = -1;
        QString text;
        int finishedCount = 0;
    };

    static Outcome test(PackageManagerCore &core, const Repository &repository, int waitMs = 30000)
    {
        TestRepository job(&core);
        job.setRepository(repository);
        QSignalSpy finished(&job, &Job::finished);
        job.start();
        Outcome outcome;
        // wait() counts signals that arrive while it runs, so the job has to emit finished from
        // the event loop and not from within start(). That holds for the empty URL too.
        if (!finished.wait(waitMs))
            return outcome;
        QTest::qWait(100); // a late second finish would show here
        outcome.error = job.error();
        outcome.text = job.errorString();
        outcome.finishedCount = int(finished.count());
        return outcome;
    }

private slots:
    // A default-constructed Repository has no URL, and the job reports this as an input error.
    void emptyUrl()
    {
        PackageManagerCore core;
        const Outcome outcome = test(core, Repository());
        QCOMPARE(outcome.error, int(Job::InputError));
        QCOMPARE(outcome.text, QStringLiteral("Empty repository URL."));
    }

    void indexes_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("error");
        QTest::newRow("well-formed index") << MetadataFixtures::updatesXml(MetadataFixtures::packageXml("A")) << 0;
        // The job asks for well-formed XML and does not look at the name of the root element.
        QTest::newRow("any root element passes") << QByteArray("<Anything/>") << 0;
        // The br element is never closed, so the closing tag after it does not match and parsing
        // fails.
        QTest::newRow("HTML page that is not XML")
            << QByteArray("<html><body><p>Not found<br></body></html>") << int(Job::UpdatesXmlError);
        QTest::newRow("elements nested 100,000 levels deep")
            << MetadataFixtures::updatesXml(MetadataFixtures::nestedElements(100000)) << int(Job::UpdatesXmlError);
    }

    void indexes()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, error);
        QTemporaryDir dir;
        TestServers::Nginx nginx(dir.filePath(QStringLiteral("nginx")));
        QVERIFY2(nginx.start(), qPrintable(nginx.errorText()));
        // Written below the web root after the server has started; nginx looks the file up at each
        // request.
        QVERIFY(writeFile(nginx.wwwRoot() + QLatin1String("/repo/Updates.xml"), content));
        PackageManagerCore core;
        const Outcome outcome = test(core, Repository(nginx.url(QStringLiteral("/repo")), false));
        QCOMPARE(outcome.error, error);
        if (error)
            QVERIFY2(outcome.text.startsWith(QLatin1String("Cannot parse Updates.xml: ")), qPrintable(outcome.text));
        else
            QCOMPARE(outcome.text, QString());

        // Each start draws its own number.
        const QStringList requests = nginx.accessLog().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(requests.size(), 1);
        // The outcome is of no interest here; the run is made for its line in the access log.
        test(core, Repository(nginx.url(QStringLiteral("/repo")), false));
        const QRegularExpression number(QStringLiteral("Updates.xml\\?(\\d+) "));
        const QStringList all = nginx.accessLog().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(all.size(), 2);
        QVERIFY(number.match(all.at(0)).hasMatch());
        // A log line with "Updates.xml?123 " yields "123". Different numbers make different URLs,
        // so a cache on the way that goes by URL cannot answer the second request with the first
        // reply.
        QVERIFY(number.match(all.at(0)).captured(1) != number.match(all.at(1)).captured(1));
    }

    // The server is up but has nothing under this path, so the failure comes from the reply and
    // not from the connection.
    void unreachable()
    {
        QTemporaryDir dir;
        TestServers::Nginx nginx(dir.filePath(QStringLiteral("nginx")));
        QVERIFY2(nginx.start(), qPrintable(nginx.errorText()));
        PackageManagerCore core;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(".")));
        const Outcome outcome = test(core, Repository(nginx.url(QStringLiteral("/missing")), false));
        QCOMPARE(outcome.error, int(Job::DownloadError));
        QVERIFY2(outcome.text.startsWith(QLatin1String("Cannot open Updates.xml for reading: ")), qPrintable(outcome.text));
    }

    void silentServerTimesOut()
    {
        // A server that accepts and never answers.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        PackageManagerCore core;
        Repository repository(QUrl(QStringLiteral("http://127.0.0.1:%1/repo").arg(server.serverPort())), false);
        repository.setDisplayName(QStringLiteral("Silent"));
        // The wait must be longer than the job's own time limit. Otherwise the helper would give
        // up first and return -1.
        const Outcome outcome = test(core, repository, 20000);
        QCOMPARE(outcome.error, int(Job::Canceled));
        QCOMPARE(outcome.text, QStringLiteral("Timeout while testing repository \"Silent\"."));
        // Giving up on the download must not make the job finish a second time.
        QCOMPARE(outcome.finishedCount, 1);
    }

    void proxy()
    {
        QTemporaryDir dir;
        TestServers::Nginx nginx(dir.filePath(QStringLiteral("nginx")));
        QVERIFY2(nginx.start(), qPrintable(nginx.errorText()));
        QVERIFY(writeFile(nginx.wwwRoot() + QLatin1String("/repo/Updates.xml"), "<Updates/>"));
        TestServers::TinyProxy tinyproxy(dir.filePath(QStringLiteral("proxy")));
        QDir().mkpath(dir.filePath(QStringLiteral("proxy")));
        QVERIFY(tinyproxy.start(nginx.port(), QStringLiteral("puser"), QStringLiteral("ppass")));

        PackageManagerCore core;
        core.installerSettings().setProxyType(Settings::UserDefinedProxy);
        core.installerSettings().setHttpProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), tinyproxy.port()));
        core.setProxyFactory(new PackageManagerProxyFactory(&core));
        // Names under .test are reserved and have no public address, so the request can succeed
        // only if the proxy takes it.
        const Repository repository(QUrl(QStringLiteral("http://origin.test:%1/repo").arg(nginx.port())), false);

        // No one can answer the prompt here: the test ends instead of
        // asking again for ever.
        const Outcome refused = test(core, repository);
        QCOMPARE(refused.error, int(Job::Canceled));
        QCOMPARE(refused.text, QStringLiteral("Download canceled."));

        // Same proxy, now with user and password. The core and its factory stay as they are, since
        // the settings are read at each query.
        core.installerSettings().setHttpProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"),
                                                            tinyproxy.port(), QStringLiteral("puser"),
                                                            QStringLiteral("ppass")));
        const Outcome passed = test(core, repository);
        QCOMPARE(passed.error, 0);
        // A client sends the full URL in its request line to a proxy but just the path to a
        // server, so this entry shows that the download took the proxy.
        QVERIFY2(tinyproxy.log().contains(QLatin1String("GET http://origin.test")), qPrintable(tinyproxy.log()));
    }
};

QTEST_GUILESS_MAIN(tst_TestRepository)
#include "tst_testrepository.moc"
