/*
 * Checks how proxy queries are answered from the settings of a PackageManagerCore. The factory
 * keeps a link to its core and looks up the proxy type and addresses at query time, while
 * credentials are stored in the factory and added to a proxy that matches. A core gives out copies
 * of its factory, so credentials have to be set before a copy is taken. Tests that install a
 * factory in a core end by clearing the static one in FileDownloaderFactory, while the core is
 * still alive.
 */
#include <repositories/filedownloaderfactory.h>
#include <repositories/packagemanagerproxyfactory.h>

#include <core/packagemanagercore.h>
#include <foundation/settings.h>

#include <QtTest/QtTest>

using namespace Ostra;

// Needs no network: the proxies are made-up names, and the tests look at the answers of
// queryProxy() without opening a connection.
class tst_ProxyFactory : public QObject
{
    Q_OBJECT

private:
    // A query built from a QUrl has the type UrlRequest, which is what the factory's choice by
    // scheme depends on. One built from host and port is a socket query and is answered
    // differently.
    static QNetworkProxyQuery urlQuery(const QString &url) { return QNetworkProxyQuery(QUrl(url)); }

private slots:
    // An HTTP proxy is filled in as well, to show that the proxy type decides: with NoProxy the
    // stored address is ignored for all three schemes.
    void noProxy()
    {
        PackageManagerCore core;
        core.installerSettings().setProxyType(Settings::NoProxy);
        core.installerSettings().setHttpProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("h"), 1));
        PackageManagerProxyFactory factory(&core);
        for (const QString &url : { QStringLiteral("http://a/"), QStringLiteral("https://a/"), QStringLiteral("file:///x") }) {
            const QList<QNetworkProxy> proxies = factory.queryProxy(urlQuery(url));
            QCOMPARE(proxies.size(), 1);
            QCOMPARE(proxies.first().type(), QNetworkProxy::NoProxy);
        }
    }

    // The proxy type travels as int because that needs no metatype declaration for the enum; the
    // test casts the answer the same way.
    void userDefined_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("type");
        QTest::newRow("http uses the HTTP proxy") << QStringLiteral("http://a/b") << QStringLiteral("httpproxy")
                                                  << int(QNetworkProxy::HttpProxy);
        QTest::newRow("https uses the HTTP proxy") << QStringLiteral("https://a/b") << QStringLiteral("httpproxy")
                                                   << int(QNetworkProxy::HttpProxy);
        QTest::newRow("ftp uses the FTP proxy") << QStringLiteral("ftp://a/b") << QStringLiteral("ftpproxy")
                                                << int(QNetworkProxy::FtpCachingProxy);
        // Neither of the two proxies serves the file scheme, so the answer is DefaultProxy with an
        // empty host name.
        QTest::newRow("file gets the default") << QStringLiteral("file:///a") << QString()
                                               << int(QNetworkProxy::DefaultProxy);
    }

    void userDefined()
    {
        QFETCH(QString, url);
        QFETCH(QString, host);
        QFETCH(int, type);
        PackageManagerCore core;
        core.installerSettings().setProxyType(Settings::UserDefinedProxy);
        // The two proxies differ in host, port and type, so an answer taken from the wrong one
        // shows up in the comparison.
        core.installerSettings().setHttpProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("httpproxy"), 3128));
        core.installerSettings().setFtpProxy(QNetworkProxy(QNetworkProxy::FtpCachingProxy, QStringLiteral("ftpproxy"), 2121));
        PackageManagerProxyFactory factory(&core);
        const QList<QNetworkProxy> proxies = factory.queryProxy(urlQuery(url));
        QCOMPARE(proxies.size(), 1);
        QCOMPARE(int(proxies.first().type()), type);
        QCOMPARE(proxies.first().hostName(), host);

        // Not a URL request: the application-wide proxy.
        const QList<QNetworkProxy> other = factory.queryProxy(QNetworkProxyQuery(QStringLiteral("a"), 80));
        // Host "a" and port 80 make a socket query. It has no scheme to choose by, so the HTTP
        // proxy set above is not used although the port would suggest it.
        QCOMPARE(other.first().type(), QNetworkProxy::DefaultProxy);
    }

    // The factory is created before any setting is made and is never told of a change. If it
    // copied the settings in its constructor, both checks would fail.
    void settingsAreReadAtEveryQuery()
    {
        PackageManagerCore core;
        PackageManagerProxyFactory factory(&core);
        core.installerSettings().setProxyType(Settings::NoProxy);
        QCOMPARE(factory.queryProxy(urlQuery(QStringLiteral("http://a/"))).first().type(), QNetworkProxy::NoProxy);
        // Changes the settings under the same factory; the next query must already give the new
        // host.
        core.installerSettings().setProxyType(Settings::UserDefinedProxy);
        core.installerSettings().setHttpProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("later"), 8080));
        QCOMPARE(factory.queryProxy(urlQuery(QStringLiteral("http://a/"))).first().hostName(), QStringLiteral("later"));
    }

    // Credentials belong to one exact proxy. Each query below goes to the same HTTP proxy, and the
    // user name in the answer tells which entry, if any, was matched.
    void credentials()
    {
        PackageManagerCore core;
        core.installerSettings().setProxyType(Settings::UserDefinedProxy);
        const QNetworkProxy proxy(QNetworkProxy::HttpProxy, QStringLiteral("Proxy.test"), 3128);
        core.installerSettings().setHttpProxy(proxy);
        PackageManagerProxyFactory factory(&core);

        // Other port, other spelling of the host: no match.
        factory.setProxyCredentials(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("Proxy.test"), 3129),
                                    QStringLiteral("a"), QStringLiteral("1"));
        // Differs from the configured host by one capital letter, so the comparison of host names
        // is case-sensitive.
        factory.setProxyCredentials(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("proxy.test"), 3128),
                                    QStringLiteral("b"), QStringLiteral("2"));
        QVERIFY(factory.queryProxy(urlQuery(QStringLiteral("http://x/"))).first().user().isEmpty());

        // Taken before the matching credentials are set, to be compared with the copy made after
        // them. clone() returns a new object that the caller owns.
        std::unique_ptr<PackageManagerProxyFactory> before(factory.clone());
        factory.setProxyCredentials(proxy, QStringLiteral("first"), QStringLiteral("p1"));
        // A second entry for the same proxy replaces the first: the answer is "second" with "p2".
        factory.setProxyCredentials(proxy, QStringLiteral("second"), QStringLiteral("p2"));
        const QNetworkProxy answered = factory.queryProxy(urlQuery(QStringLiteral("http://x/"))).first();
        QCOMPARE(answered.user(), QStringLiteral("second"));
        QCOMPARE(answered.password(), QStringLiteral("p2"));

        // A copy holds the credentials of the moment it was made.
        QVERIFY(before->queryProxy(urlQuery(QStringLiteral("http://x/"))).first().user().isEmpty());
        std::unique_ptr<PackageManagerProxyFactory> after(factory.clone());
        QCOMPARE(after->queryProxy(urlQuery(QStringLiteral("http://x/"))).first().user(), QStringLiteral("second"));
    }

    void coreHandsOutCopies()
    {
        PackageManagerCore core;
        // With no factory installed the core still returns one, and it is of the kind that reads
        // the settings. The caller owns the result, hence the unique_ptr.
        std::unique_ptr<NyUpdater::FileDownloaderProxyFactory> fresh(core.proxyFactory());
        QVERIFY(dynamic_cast<PackageManagerProxyFactory *>(fresh.get()));

        core.installerSettings().setProxyType(Settings::UserDefinedProxy);
        const QNetworkProxy proxy(QNetworkProxy::HttpProxy, QStringLiteral("p"), 1);
        core.installerSettings().setHttpProxy(proxy);
        auto *withCredentials = new PackageManagerProxyFactory(&core);
        // Has to come before the copy below is made, because a copy does not follow later changes
        // to its source.
        withCredentials->setProxyCredentials(proxy, QStringLiteral("u"), QStringLiteral("pw"));
        core.setProxyFactory(withCredentials);
        std::unique_ptr<NyUpdater::FileDownloaderProxyFactory> copy(core.proxyFactory());
        // A different object, so destroying the copy leaves the core's own factory in place.
        QVERIFY(copy.get() != withCredentials);
        QCOMPARE(copy->queryProxy(urlQuery(QStringLiteral("http://x/"))).first().user(), QStringLiteral("u"));
        // The static factory outlives this function, while the factories made here point to a
        // local core. It is cleared before that core goes out of scope.
        NyUpdater::FileDownloaderFactory::setProxyFactory(nullptr);
    }

    void credentialsAddedToTheCore()
    {
        PackageManagerCore core;
        core.installerSettings().setProxyType(Settings::UserDefinedProxy);
        const QNetworkProxy http(QNetworkProxy::HttpProxy, QStringLiteral("httpproxy"), 3128);
        const QNetworkProxy ftp(QNetworkProxy::FtpCachingProxy, QStringLiteral("ftpproxy"), 2121);
        core.installerSettings().setHttpProxy(http);
        core.installerSettings().setFtpProxy(ftp);

        // The credentials entered earlier in the run stay with the new ones.
        PackageManagerProxyFactory::addProxyCredentialsTo(&core, http, QStringLiteral("h"), QStringLiteral("hp"));
        // This second call has to build on the factory installed by the first. Starting from an
        // empty one would lose the user "h", which is checked below.
        PackageManagerProxyFactory::addProxyCredentialsTo(&core, ftp, QStringLiteral("f"), QStringLiteral("fp"));
        // Fetched after both calls; a copy taken between them would know the HTTP credentials but
        // not those for FTP.
        std::unique_ptr<NyUpdater::FileDownloaderProxyFactory> installed(core.proxyFactory());
        const QNetworkProxy answeredHttp = installed->queryProxy(urlQuery(QStringLiteral("http://x/"))).first();
        QCOMPARE(answeredHttp.user(), QStringLiteral("h"));
        QCOMPARE(answeredHttp.password(), QStringLiteral("hp"));
        const QNetworkProxy answeredFtp = installed->queryProxy(urlQuery(QStringLiteral("ftp://x/"))).first();
        QCOMPARE(answeredFtp.user(), QStringLiteral("f"));
        QCOMPARE(answeredFtp.password(), QStringLiteral("fp"));
        NyUpdater::FileDownloaderFactory::setProxyFactory(nullptr);
    }

    void credentialsReplaceAForeignFactory()
    {
        // A factory of another kind knows nothing of credentials: the core
        // gets one of its own that answers from the settings.
        class FixedFactory : public NyUpdater::FileDownloaderProxyFactory
        {
        public:
            // Gives the same SOCKS answer to every query, unlike anything in the settings, so the
            // host name in an answer tells which factory produced it.
            QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &) override
            {
                return { QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("fixed"), 1080) };
            }
            FixedFactory *clone() const override { return new FixedFactory; }
        };

        PackageManagerCore core;
        core.installerSettings().setProxyType(Settings::UserDefinedProxy);
        const QNetworkProxy http(QNetworkProxy::HttpProxy, QStringLiteral("httpproxy"), 3128);
        core.installerSettings().setHttpProxy(http);
        core.setProxyFactory(new FixedFactory);
        // The installed factory cannot store the user name, so it is replaced and not extended.
        PackageManagerProxyFactory::addProxyCredentialsTo(&core, http, QStringLiteral("u"), QStringLiteral("pw"));

        std::unique_ptr<NyUpdater::FileDownloaderProxyFactory> installed(core.proxyFactory());
        // The cast proves the change of type; the host name below proves that the answers now come
        // from the settings, since FixedFactory would say "fixed".
        QVERIFY(dynamic_cast<PackageManagerProxyFactory *>(installed.get()));
        const QNetworkProxy answered = installed->queryProxy(urlQuery(QStringLiteral("http://x/"))).first();
        QCOMPARE(answered.hostName(), QStringLiteral("httpproxy"));
        QCOMPARE(answered.user(), QStringLiteral("u"));
        QCOMPARE(answered.password(), QStringLiteral("pw"));
        NyUpdater::FileDownloaderFactory::setProxyFactory(nullptr);
    }
};

QTEST_GUILESS_MAIN(tst_ProxyFactory)
#include "tst_proxyfactory.moc"
