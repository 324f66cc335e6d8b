#include <foundation/repository.h>

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <repositories/filedownloaderfactory.h>

namespace Ostra {

Repository Repository::fromUserInput(const QString &repositoryUrl, bool compressed)
{
    QUrl url = QUrl::fromUserInput(repositoryUrl, QDir::currentPath());
    const QStringList supportedSchemes = NyUpdater::FileDownloaderFactory::supportedSchemes();
    if (!supportedSchemes.contains(url.scheme(), Qt::CaseSensitive)
            && QFileInfo::exists(url.toString())) {
        url = QUrl(QLatin1String("file:///") + url.toString());
    }

    const QString username = url.userName(QUrl::FullyDecoded);
    const QString password = url.password(QUrl::FullyDecoded);
    url.setUserName(QString());
    url.setPassword(QString());

    Repository repository(url, false, compressed);
    repository.setUsername(username);
    repository.setPassword(password);
    return repository;
}

} // namespace Ostra
