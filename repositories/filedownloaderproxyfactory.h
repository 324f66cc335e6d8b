#pragma once

#include <QtNetwork/QNetworkProxyFactory>

namespace NyUpdater {

// A proxy factory that can copy itself: every downloader and every network
// access manager is handed its own copy and owns it.
class FileDownloaderProxyFactory : public QNetworkProxyFactory
{
public:
    ~FileDownloaderProxyFactory() override = default;

    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query = QNetworkProxyQuery()) override = 0;
    virtual FileDownloaderProxyFactory *clone() const = 0;
};

} // namespace NyUpdater
