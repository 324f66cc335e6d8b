#pragma once

#include <repositories/abstractfiletask.h>

#include <QtNetwork/QAuthenticator>

namespace NyUpdater {
class FileDownloaderProxyFactory;
}

namespace Ostra {

// Downloads every item (SourceFile URL into TargetFile, or a fresh temporary
// file) on a pool thread and reports one result per finished transfer with the
// SHA-1 of the data.
class DownloadFileTask : public AbstractFileTask
{
    Q_OBJECT
    Q_DISABLE_COPY(DownloadFileTask)

public:
    DownloadFileTask() = default;
    explicit DownloadFileTask(const FileTaskItem &item);
    explicit DownloadFileTask(const QList<FileTaskItem> &items);
    ~DownloadFileTask() override;

    // Credentials offered to every item that has none of its own.
    void setAuthenticator(const QAuthenticator &authenticator);
    // Takes ownership.
    void setProxyFactory(NyUpdater::FileDownloaderProxyFactory *factory);

    void perform(QFutureInterface<FileTaskResult> &fi) override;

private:
    QAuthenticator m_authenticator;
    NyUpdater::FileDownloaderProxyFactory *m_proxyFactory = nullptr;
};

} // namespace Ostra
