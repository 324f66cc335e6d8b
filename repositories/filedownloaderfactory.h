#pragma once

#include <foundation/genericfactory.h>

#include <QtCore/QStringList>

class QObject;
class QSslCertificate;

namespace NyUpdater {

class FileDownloader;
class FileDownloaderProxyFactory;

// The process-wide factory of downloaders by URL scheme ("file", "http",
// "resource" and, with TLS, "https"). Every downloader it creates gets the
// factory's redirect and certificate settings and a copy of its proxy factory.
class FileDownloaderFactory : public GenericFactory<FileDownloader, QString, QObject *>
{
    Q_DISABLE_COPY(FileDownloaderFactory)

public:
    static FileDownloaderFactory &instance();
    ~FileDownloaderFactory() override;

    // A new downloader for the scheme (exact match), or null for an unknown one.
    static FileDownloader *create(const QString &scheme, QObject *parent = nullptr);

    // The registered schemes in registration order.
    static QStringList supportedSchemes();
    static bool isSupportedScheme(const QString &scheme);

    static bool followRedirects();
    static void setFollowRedirects(bool follow);

    static bool ignoreSslErrors();
    static void setIgnoreSslErrors(bool ignore);

    // Takes ownership; replaces (and deletes) the previous proxy factory.
    static void setProxyFactory(FileDownloaderProxyFactory *factory);

    // Certificates the user accepted for one host despite their errors, for
    // the lifetime of this process only.
    static void acceptCertificate(const QString &host, const QSslCertificate &certificate);
    static bool isCertificateAccepted(const QString &host, const QSslCertificate &certificate);

private:
    FileDownloaderFactory();

    class Private;
    Private *const d;
};

} // namespace NyUpdater
