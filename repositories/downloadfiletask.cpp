#include <repositories/downloadfiletask.h>

#include <repositories/downloader.h>
#include <repositories/filedownloaderproxyfactory.h>

#include <QtCore/QEventLoop>

namespace Ostra {

DownloadFileTask::DownloadFileTask(const FileTaskItem &item)
    : AbstractFileTask(item)
{
}

DownloadFileTask::DownloadFileTask(const QList<FileTaskItem> &items)
{
    setTaskItems(items);
}

DownloadFileTask::~DownloadFileTask()
{
    delete m_proxyFactory;
}

void DownloadFileTask::setAuthenticator(const QAuthenticator &authenticator)
{
    m_authenticator = authenticator;
}

void DownloadFileTask::setProxyFactory(NyUpdater::FileDownloaderProxyFactory *factory)
{
    if (factory == m_proxyFactory)
        return;
    delete m_proxyFactory;
    m_proxyFactory = factory;
}

void DownloadFileTask::perform(QFutureInterface<FileTaskResult> &fi)
{
    QEventLoop el;
    Downloader downloader;
    connect(&downloader, &Downloader::finished, &el, &QEventLoop::quit);

    QList<FileTaskItem> items = taskItems();
    if (!m_authenticator.isNull()) {
        for (FileTaskItem &item : items) {
            const QVariant value = item.value(TaskRole::Authenticator);
            if (!value.isValid() || value.value<QAuthenticator>().isNull())
                item.insert(TaskRole::Authenticator, QVariant::fromValue(m_authenticator));
        }
    }
    downloader.download(fi, items, m_proxyFactory ? m_proxyFactory->clone() : nullptr);
    el.exec();
}

} // namespace Ostra
