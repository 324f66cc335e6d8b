#pragma once

#include <repositories/filedownloaderproxyfactory.h>

#include <QtCore/QList>
#include <QtCore/QString>

namespace Ostra {

class PackageManagerCore;

// Answers proxy queries from the core's proxy settings, read at every query,
// and attaches the proxy credentials entered during this run.
class PackageManagerProxyFactory : public NyUpdater::FileDownloaderProxyFactory
{
public:
    explicit PackageManagerProxyFactory(PackageManagerCore *core);
    ~PackageManagerProxyFactory() override;

    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query = QNetworkProxyQuery()) override;
    PackageManagerProxyFactory *clone() const override;

    void setProxyCredentials(const QNetworkProxy &proxy, const QString &user, const QString &password);

    // Gives the core a proxy factory that carries these credentials as well:
    // a copy of its own one, or a new factory when that is of another kind.
    static void addProxyCredentialsTo(PackageManagerCore *core, const QNetworkProxy &proxy, const QString &user,
                                      const QString &password);

private:
    struct ProxyCredential {
        QString host;
        QString user;
        QString password;
        int port = 0;
    };

    void applyCredentials(QNetworkProxy &proxy) const;

    QList<ProxyCredential> m_proxyCredentials;
    PackageManagerCore *m_core;
};

} // namespace Ostra
