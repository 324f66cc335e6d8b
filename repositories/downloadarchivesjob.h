#pragma once

#include <repositories/job.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QFuture>
#include <QtCore/QFutureWatcher>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QPointer>
#include <QtCore/QThreadPool>
#include <QtWidgets/QMessageBox>

#include <atomic>
#include <memory>

namespace NyUpdater {
class FileDownloader;
}

namespace Ostra {

class Component;
class PackageManagerCore;

// Downloads the data archives of the selected components: per archive first
// its ".sha1" file, then the archive, compares the SHA-1 and registers the
// file under its "installer://<component>/<archive>" path. An archive of a
// local (file://) repository is not copied: it is checked where it lies, on
// several threads at once, and registered under its own path.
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

    // Archives checked and registered so far.
    int registeredArchiveCount() const { return m_archivesDownloaded; }

    static constexpr int MaxRetries = 5;

    // What checking a local archive found: the start of its checksum file
    // and the digest of the archive, or why either could not be read.
    struct LocalCheck
    {
        QByteArray checksumFile;
        QByteArray digest; // raw SHA-1
        qint64 size = 0;
        QString error;
        // The private copy of the checked bytes, which is unpacked.
        QString copy;
    };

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
    // Ends the job with DownloadError; cause, when given, ends the last line
    // of the text, after the file it concerns.
    void finishWithError(const QString &error, const QString &cause = QString());
    void fetchNextArchive();
    void fetchNextArchiveHash();
    void finishedHashDownload();
    void emitDownloadProgress(double progress);
    void localCheckFinished();

private:
    Component *componentOfEntry(const QPair<QString, QString> &entry);
    void checkNextLocalArchive();
    QFuture<LocalCheck> startLocalCheck(const QPair<QString, QString> &entry);
    bool acceptChecksum(const QByteArray &computed, const QByteArray &checksumFile);

    NyUpdater::FileDownloader *setupDownloader(const QString &suffix = QString(),
                                               const QString &queryString = QString());
    // The downloader's file counts as unfinished until it is taken.
    void replaceDownloader(NyUpdater::FileDownloader *downloader);
    void discardUnfinishedFile();
    QString currentSourceText() const;
    bool retryAllowed(const QString &cause);
    // Asks the question of a failed archive (a critical box offering Retry
    // and Cancel, default Retry) and counts the wait as question time.
    QMessageBox::StandardButton askAboutFailure(const QString &identifier, const QString &text);
    // After an answer other than Retry to identifier: the user's or the
    // caller's choice cancels the run; an answer for all questions, or no
    // answer at all, fails it with the cause.
    void endAfterNoRetry(const QString &identifier, const QString &failure, const QString &cause);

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
    // Time spent waiting for answers to the job's questions: no download
    // happens then, so the speed leaves it out.
    qint64 m_questionTime = 0;
    int m_retriesLeft = MaxRetries;
    // Checks of local archives, started together by doStart and taken up
    // in list order; an archive tried again gets a new check.
    QThreadPool m_checkPool;
    QHash<QString, QFuture<LocalCheck>> m_localChecks;
    QFutureWatcher<LocalCheck> m_localCheckWatcher;
    std::shared_ptr<std::atomic<bool>> m_checksCanceled = std::make_shared<std::atomic<bool>>(false);
    // What the current downloader writes into the cache, until it was taken:
    // a failed, cancelled or mismatching download is removed.
    QString m_unfinishedFile;
};

} // namespace Ostra
