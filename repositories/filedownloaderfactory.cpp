#include <repositories/filedownloaderfactory.h>

#include <repositories/filedownloader.h>
#include <repositories/filedownloaderproxyfactory.h>
#include <repositories/httpdownloader.h>
#include <repositories/localfiledownloader.h>
#include <repositories/resourcefiledownloader.h>

#include <foundation/loggingcategories.h>

#include <QtCore/QSet>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslSocket>

namespace NyUpdater {

class FileDownloaderFactory::Private
{
public:
    bool followRedirects = false;
    bool ignoreSslErrors = false;
    QStringList supportedSchemes;
    FileDownloaderProxyFactory *proxyFactory = nullptr;
    // host name + '\n' + SHA-256 digest of the certificate
    QSet<QByteArray> acceptedCertificates;
};

FileDownloaderFactory &FileDownloaderFactory::instance()
{
    static FileDownloaderFactory factory;
    return factory;
}

FileDownloaderFactory::FileDownloaderFactory()
    : d(new Private)
{
    // Qt 6 has no FTP backend, so "ftp" is deliberately not registered: such
    // URLs are reported as unsupported instead of failing inside the network stack.
    registerProduct<LocalFileDownloader>(QStringLiteral("file"));
    d->supportedSchemes.append(QStringLiteral("file"));
    registerProduct<HttpDownloader>(QStringLiteral("http"));
    d->supportedSchemes.append(QStringLiteral("http"));
    registerProduct<ResourceFileDownloader>(QStringLiteral("resource"));
    d->supportedSchemes.append(QStringLiteral("resource"));

    if (QSslSocket::supportsSsl()) {
        registerProduct<HttpDownloader>(QStringLiteral("https"));
        d->supportedSchemes.append(QStringLiteral("https"));
    } else {
        qCWarning(Ostra::lcInstallerInstallLog) << "Cannot register file downloader for https protocol: "
                                                   "QSslSocket::supportsSsl() returns false";
    }
}

FileDownloaderFactory::~FileDownloaderFactory()
{
    delete d->proxyFactory;
    delete d;
}

FileDownloader *FileDownloaderFactory::create(const QString &scheme, QObject *parent)
{
    FileDownloaderFactory &factory = instance();
    FileDownloader *downloader =
        factory.GenericFactory<FileDownloader, QString, QObject *>::create(scheme, parent);
    if (!downloader)
        return nullptr;
    downloader->setFollowRedirects(factory.d->followRedirects);
    downloader->setIgnoreSslErrors(factory.d->ignoreSslErrors);
    if (factory.d->proxyFactory)
        downloader->setProxyFactory(factory.d->proxyFactory->clone());
    return downloader;
}

QStringList FileDownloaderFactory::supportedSchemes()
{
    return instance().d->supportedSchemes;
}

bool FileDownloaderFactory::isSupportedScheme(const QString &scheme)
{
    return instance().d->supportedSchemes.contains(scheme, Qt::CaseInsensitive);
}

bool FileDownloaderFactory::followRedirects()
{
    return instance().d->followRedirects;
}

void FileDownloaderFactory::setFollowRedirects(bool follow)
{
    instance().d->followRedirects = follow;
}

bool FileDownloaderFactory::ignoreSslErrors()
{
    return instance().d->ignoreSslErrors;
}

void FileDownloaderFactory::setIgnoreSslErrors(bool ignore)
{
    instance().d->ignoreSslErrors = ignore;
}

void FileDownloaderFactory::setProxyFactory(FileDownloaderProxyFactory *factory)
{
    Private *d = instance().d;
    if (d->proxyFactory == factory)
        return;
    delete d->proxyFactory;
    d->proxyFactory = factory;
}

static QByteArray certificateKey(const QString &host, const QSslCertificate &certificate)
{
    return host.toLower().toUtf8() + '\n' + certificate.digest(QCryptographicHash::Sha256);
}

void FileDownloaderFactory::acceptCertificate(const QString &host, const QSslCertificate &certificate)
{
    if (certificate.isNull())
        return;
    instance().d->acceptedCertificates.insert(certificateKey(host, certificate));
}

bool FileDownloaderFactory::isCertificateAccepted(const QString &host, const QSslCertificate &certificate)
{
    if (certificate.isNull())
        return false;
    return instance().d->acceptedCertificates.contains(certificateKey(host, certificate));
}

} // namespace NyUpdater
