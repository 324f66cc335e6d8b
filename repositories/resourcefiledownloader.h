#pragma once

#include <repositories/filedownloader.h>

namespace NyUpdater {

// Reads a file compiled into the resources ("resource" URL) without copying
// it: the result file name is the resource path itself.
class ResourceFileDownloader : public FileDownloader
{
    Q_OBJECT
    Q_DISABLE_COPY(ResourceFileDownloader)

public:
    explicit ResourceFileDownloader(QObject *parent = nullptr);
    ~ResourceFileDownloader() override;

    bool canFetch() const override;
    bool hasDownloadedFile() const override;
    QString resultFileName() const override;
    void setResultFileName(const QString &fileName) override;
    ResourceFileDownloader *duplicate(QObject *parent) const override;

public Q_SLOTS:
    void cancelDownload() override;

protected:
    void timerEvent(QTimerEvent *event) override;
    void handleFailure() override;
    void handleSuccess() override;

private Q_SLOTS:
    void doDownload() override;

private:
    class Private;
    Private *const d;
};

} // namespace NyUpdater
