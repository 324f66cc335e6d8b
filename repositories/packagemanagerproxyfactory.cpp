#include <repositories/packagemanagerproxyfactory.h>

#include <core/packagemanagercore.h>
#include <foundation/settings.h>

namespace Ostra {

PackageManagerProxyFactory::PackageManagerProxyFactory(PackageManagerCore *core)
    : m_core(core)
{
}

PackageManagerProxyFactory::~PackageManagerProxyFactory() = default;

PackageManagerProxyFactory *PackageManagerProxyFactory::clone() const
{
    auto *factory = new PackageManagerProxyFactory(m_core);
    factory->m_proxyCredentials = m_proxyCredentials;
    return factory;
}

void PackageManagerProxyFactory::setProxyCredentials(const QNetworkProxy &proxy, const QString &user,
                                                     const QString &password)
{
    for (ProxyCredential &credential : m_proxyCredentials) {
        if (credential.host == proxy.hostName() && credential.port == proxy.port()) {
            credential.user = user;
            credential.password = password;
            return;
        }
    }
    m_proxyCredentials.append({ proxy.hostName(), user, password, int(proxy.port()) });
}

void PackageManagerProxyFactory::addProxyCredentialsTo(PackageManagerCore *core, const QNetworkProxy &proxy,
                                                       const QString &user, const QString &password)
{
    NyUpdater::FileDownloaderProxyFactory *installed = core->proxyFactory();
    auto *factory = dynamic_cast<PackageManagerProxyFactory *>(installed);
    if (!factory) {
        delete installed;
        factory = new PackageManagerProxyFactory(core);
    }
    factory->setProxyCredentials(proxy, user, password);
    core->setProxyFactory(factory);
}

void PackageManagerProxyFactory::applyCredentials(QNetworkProxy &proxy) const
{
    for (const ProxyCredential &credential : m_proxyCredentials) {
        if (credential.host == proxy.hostName() && credential.port == proxy.port()) {
            proxy.setUser(credential.user);
            proxy.setPassword(credential.password);
            return;
        }
    }
}

QList<QNetworkProxy> PackageManagerProxyFactory::queryProxy(const QNetworkProxyQuery &query)
{
    if (!m_core)
        return { QNetworkProxy(QNetworkProxy::NoProxy) };

    const Settings &settings = m_core->installerSettings();
    const int type = settings.proxyType();

    if (type == 1) { // the system's proxies
        QList<QNetworkProxy> proxies = QNetworkProxyFactory::systemProxyForQuery(query);
        for (QNetworkProxy &proxy : proxies)
            applyCredentials(proxy);
        return proxies;
    }
    if (type == 0)
        return { QNetworkProxy(QNetworkProxy::NoProxy) };

    if (query.queryType() != QNetworkProxyQuery::UrlRequest)
        return { QNetworkProxy(QNetworkProxy::DefaultProxy) };

    QNetworkProxy proxy(QNetworkProxy::DefaultProxy);
    const QString scheme = query.url().scheme();
    if (scheme == QLatin1String("ftp"))
        proxy = settings.ftpProxy();
    else if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        proxy = settings.httpProxy();
    applyCredentials(proxy);
    return { proxy };
}

} // namespace Ostra
