#pragma once

#include <repositories/filedownloader.h>

namespace NyUpdater {

// Copies a local file ("file" URL) into the result file, 32 KiB per pass of
// the event loop.
class LocalFileDownloader : public FileDownloader
{
    Q_OBJECT
    Q_DISABLE_COPY(LocalFileDownloader)

public:
    explicit LocalFileDownloader(QObject *parent = nullptr);
    ~LocalFileDownloader() override;

    bool canFetch() const override;
    bool hasDownloadedFile() const override;
    QString resultFileName() const override;
    void setResultFileName(const QString &fileName) override;
    LocalFileDownloader *duplicate(QObject *parent) const override;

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
