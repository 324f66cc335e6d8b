#pragma once

#include <repositories/job.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QPointer>

namespace NyUpdater {
class FileDownloader;
}

namespace Ostra {

class PackageManagerCore;

// Downloads the data archives of the selected components: per archive first
// its ".sha1" file, then the archive, compares the SHA-1 and registers the
// file under its "installer://<component>/<archive>" path.
class DownloadArchivesJob : public Job
{
    Q_OBJECT
    Q_DISABLE_COPY(DownloadArchivesJob)

public:
    explicit DownloadArchivesJob(PackageManagerCore *core, const QString &objectName = QString());
    ~DownloadArchivesJob() override;

    // Per archive: first = the installer:// path to register, second = the source URL.
    void setArchiveList(const QList<QPair<QString, QString>> &list);
    void setTotalDownloadSize(qint64 size);

    static constexpr int MaxRetries = 5;

Q_SIGNALS:
    void progressChanged(double progress);
    void outputTextChanged(const QString &progress);
    void downloadStatusChanged(const QString &status);
    void hashDownloadReady(const QString &localPath);
    void fileDownloadReady(const QString &localPath);

public Q_SLOTS:
    void onDownloadStatusChanged(const QString &status);

protected:
    void doStart() override;
    void doCancel() override;
    void timerEvent(QTimerEvent *event) override;

protected Q_SLOTS:
    void registerFile();
    void downloadCanceled();
    void downloadFailed(const QString &error);
    void finishWithError(const QString &error);
    void fetchNextArchive();
    void fetchNextArchiveHash();
    void finishedHashDownload();
    void emitDownloadProgress(double progress);

private:
    NyUpdater::FileDownloader *setupDownloader(const QString &suffix = QString(),
                                               const QString &queryString = QString());
    // The downloader's file counts as unfinished until it is taken.
    void replaceDownloader(NyUpdater::FileDownloader *downloader);
    void discardUnfinishedFile();
    QString currentSourceText() const;
    bool retryAllowed();

    PackageManagerCore *m_core;
    QPointer<NyUpdater::FileDownloader> m_downloader;
    int m_archivesDownloaded = 0;
    int m_archivesToDownloadCount = 0;
    QList<QPair<QString, QString>> m_archivesToDownload;
    bool m_canceled = false;
    QByteArray m_currentHash;
    double m_lastFileProgress = 0;
    int m_progressChangedTimerId = 0;
    qint64 m_totalSizeToDownload = 0;
    qint64 m_totalSizeDownloaded = 0;
    QElapsedTimer m_totalDownloadSpeedTimer;
    int m_retriesLeft = MaxRetries;
    // What the current downloader writes into the cache, until it was taken:
    // a failed, cancelled or mismatching download is removed.
    QString m_unfinishedFile;
};

} // namespace Ostra
