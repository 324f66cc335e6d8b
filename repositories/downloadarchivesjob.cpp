#include <repositories/downloadarchivesjob.h>

#include <repositories/filedownloader.h>
#include <repositories/filedownloaderfactory.h>
#include <repositories/filetaskobserver.h>

#include <components/component.h>
#include <core/packagemanagercore.h>
#include <formats/installerfileengine.h>
#include <foundation/loggingcategories.h>
#include <foundation/messageboxhandler.h>
#include <foundation/utils.h>

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTimerEvent>
#include <QtCore/QUrl>
#include <QtNetwork/QAuthenticator>

namespace Ostra {

namespace {

QString displayUrl(const QString &text)
{
    const QUrl url(text, QUrl::TolerantMode);
    if (!url.isValid() || url.userInfo().isEmpty())
        return text;
    return url.toDisplayString(QUrl::RemoveUserInfo);
}

// A checksum file holds 40 hexadecimal digits; surrounding white space (a
// trailing line break) and the letter case do not matter. Anything else gives
// an empty result, which never matches.
QByteArray normalizedSha1(const QByteArray &content)
{
    const QByteArray text = content.trimmed().toLower();
    if (text.size() != 40)
        return QByteArray();
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return QByteArray();
    }
    return text;
}

// A checksum file holds a digest and perhaps a file name; a server may send
// anything, so only this much of it is read and quoted.
constexpr qint64 MaxChecksumFileRead = 1024;
constexpr int MaxChecksumQuote = 64;

QString quotedChecksum(const QByteArray &content)
{
    const QByteArray text = content.trimmed();
    if (text.size() <= MaxChecksumQuote)
        return QString::fromLatin1(text);
    return QString::fromLatin1(text.left(MaxChecksumQuote)) + QStringLiteral("...");
}

} // namespace

DownloadArchivesJob::DownloadArchivesJob(PackageManagerCore *core, const QString &objectName)
    : Job(core)
    , m_core(core)
{
    setObjectName(objectName);
    setCapabilities(Cancelable);
}

DownloadArchivesJob::~DownloadArchivesJob()
{
    discardUnfinishedFile();
    if (m_downloader)
        m_downloader->deleteLater();
}

void DownloadArchivesJob::setArchiveList(const QList<QPair<QString, QString>> &list)
{
    m_archivesToDownload = list;
    m_archivesToDownloadCount = int(list.size());
}

void DownloadArchivesJob::setTotalDownloadSize(qint64 size)
{
    m_totalSizeToDownload = size;
}

void DownloadArchivesJob::doStart()
{
    m_totalDownloadSpeedTimer.start();
    m_archivesDownloaded = 0;
    fetchNextArchiveHash();
}

void DownloadArchivesJob::doCancel()
{
    m_canceled = true;
    if (m_downloader)
        m_downloader->cancelDownload();
    discardUnfinishedFile();
}

void DownloadArchivesJob::replaceDownloader(NyUpdater::FileDownloader *downloader)
{
    discardUnfinishedFile();
    if (m_downloader) {
        m_downloader->disconnect(this);
        m_downloader->deleteLater();
    }
    m_downloader = downloader;
    if (downloader)
        m_unfinishedFile = downloader->resultFileName();
}

void DownloadArchivesJob::discardUnfinishedFile()
{
    // A partial or rejected archive in the cache is no use to a later run,
    // which downloads it again.
    if (m_unfinishedFile.isEmpty())
        return;
    if (!QFile::remove(m_unfinishedFile) && QFileInfo::exists(m_unfinishedFile)) {
        qCWarning(lcInstallerInstallLog).noquote()
            << QStringLiteral("Cannot remove the unfinished download \"%1\".").arg(m_unfinishedFile);
    }
    m_unfinishedFile.clear();
}

QString DownloadArchivesJob::currentSourceText() const
{
    if (m_downloader)
        return m_downloader->url().toDisplayString(QUrl::RemoveUserInfo);
    if (!m_archivesToDownload.isEmpty())
        return displayUrl(m_archivesToDownload.first().second);
    return QString();
}

bool DownloadArchivesJob::retryAllowed()
{
    if (!m_core || !m_core->isCommandLineInstance())
        return true;
    if (m_retriesLeft-- <= 1) {
        finishWithError(tr("Retry count (%1) exceeded").arg(MaxRetries));
        return false;
    }
    return true;
}

void DownloadArchivesJob::fetchNextArchiveHash()
{
    if (isFinished())
        return;
    if (m_archivesToDownload.isEmpty()) {
        emitFinished();
        return;
    }
    if (m_canceled) {
        finishWithError(tr("Canceled"));
        return;
    }

    NyUpdater::FileDownloader *downloader = setupDownloader(QStringLiteral(".sha1"));
    replaceDownloader(downloader);
    if (!downloader)
        return; // setupDownloader ended the job
    connect(downloader, &NyUpdater::FileDownloader::downloadCompleted, this,
            &DownloadArchivesJob::finishedHashDownload, Qt::QueuedConnection);
    downloader->download();
}

void DownloadArchivesJob::finishedHashDownload()
{
    if (isFinished() || !m_downloader)
        return;
    QFile sha1HashFile(m_downloader->resultFileName());
    if (!sha1HashFile.open(QIODevice::ReadOnly)) {
        finishWithError(tr("Downloading hash signature failed."));
        return;
    }
    m_unfinishedFile.clear();
    emit hashDownloadReady(m_downloader->resultFileName());
    m_currentHash = sha1HashFile.read(MaxChecksumFileRead);
    fetchNextArchive();
}

void DownloadArchivesJob::fetchNextArchive()
{
    if (isFinished())
        return;
    if (m_canceled) {
        finishWithError(tr("Canceled"));
        return;
    }
    if (m_archivesToDownload.isEmpty()) {
        emitFinished();
        return;
    }

    const QString queryString = m_core ? m_core->value(QStringLiteral("UrlQueryString")) : QString();
    NyUpdater::FileDownloader *downloader = setupDownloader(QString(), queryString);
    replaceDownloader(downloader);
    if (!downloader)
        return;

    emit progressChanged(double(m_archivesDownloaded) / m_archivesToDownloadCount);
    connect(downloader, SIGNAL(downloadProgress(double)), this, SLOT(emitDownloadProgress(double)));
    connect(downloader, &NyUpdater::FileDownloader::downloadCompleted, this,
            &DownloadArchivesJob::registerFile, Qt::QueuedConnection);
    downloader->download();
}

void DownloadArchivesJob::emitDownloadProgress(double progress)
{
    m_lastFileProgress = progress;
    if (!m_progressChangedTimerId)
        m_progressChangedTimerId = startTimer(5, Qt::CoarseTimer);
}

void DownloadArchivesJob::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_progressChangedTimerId)
        return;
    killTimer(m_progressChangedTimerId);
    m_progressChangedTimerId = 0;
    if (m_archivesToDownloadCount > 0)
        emit progressChanged((m_archivesDownloaded + m_lastFileProgress) / m_archivesToDownloadCount);
}

void DownloadArchivesJob::registerFile()
{
    if (m_canceled || isFinished() || m_archivesToDownload.isEmpty() || !m_downloader)
        return;

    const QByteArray computed = m_downloader->sha1Sum().toHex();
    const QByteArray expected = normalizedSha1(m_currentHash);
    if (expected.isEmpty() || expected != computed) {
        const QString expectedText = quotedChecksum(m_currentHash);
        const QString computedText = QString::fromLatin1(computed);
        const QMessageBox::StandardButton answer = MessageBoxHandler::showCritical(
            MessageBoxHandler::defaultParentWidget(), QStringLiteral("DownloadError"), tr("Download Error"),
            tr("Hash verification while downloading failed. This is a temporary error, please retry.\n\n"
               "Expected: %1 \nDownloaded: %2").arg(expectedText, computedText),
            QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Retry);
        if (answer == QMessageBox::Cancel) {
            finishWithError(tr("Cannot verify Hash\nExpected: %1 \nDownloaded: %2").arg(expectedText, computedText));
            return;
        }
        if (!retryAllowed())
            return;
        fetchNextArchiveHash();
        return;
    }

    m_retriesLeft = MaxRetries;
    ++m_archivesDownloaded;
    m_totalSizeDownloaded += QFileInfo(m_downloader->resultFileName()).size();
    if (m_progressChangedTimerId) {
        killTimer(m_progressChangedTimerId);
        m_progressChangedTimerId = 0;
        emit progressChanged(double(m_archivesDownloaded) / m_archivesToDownloadCount);
    }

    m_unfinishedFile.clear();
    const QPair<QString, QString> entry = m_archivesToDownload.takeFirst();
    BinaryFormatEngineHandler::instance()->registerResource(entry.first, m_downloader->resultFileName());
    emit fileDownloadReady(m_downloader->resultFileName());
    fetchNextArchiveHash();
}

void DownloadArchivesJob::downloadCanceled()
{
    const QString text = m_downloader ? m_downloader->errorString() : QString();
    discardUnfinishedFile();
    finishWithErrorCode(Job::Canceled, text.isEmpty() ? tr("Canceled") : text);
}

void DownloadArchivesJob::downloadFailed(const QString &error)
{
    if (m_canceled || isFinished())
        return;

    const QString source = m_archivesToDownload.isEmpty() ? currentSourceText()
                                                          : displayUrl(m_archivesToDownload.first().second);
    const QMessageBox::StandardButton answer = MessageBoxHandler::showCritical(
        MessageBoxHandler::defaultParentWidget(), QStringLiteral("archiveDownloadError"), tr("Download Error"),
        tr("Cannot download archive %1: %2").arg(source, error), QMessageBox::Retry | QMessageBox::Cancel,
        QMessageBox::Retry);
    if (answer != QMessageBox::Retry) {
        downloadCanceled();
        return;
    }
    if (!retryAllowed())
        return;
    QMetaObject::invokeMethod(this, "fetchNextArchiveHash", Qt::QueuedConnection);
}

void DownloadArchivesJob::finishWithError(const QString &error)
{
    QString source;
    if (auto *downloader = qobject_cast<NyUpdater::FileDownloader *>(sender()))
        source = downloader->url().toDisplayString(QUrl::RemoveUserInfo);
    else
        source = currentSourceText();
    discardUnfinishedFile();
    finishWithErrorCode(Job::DownloadError,
                        tr("Cannot fetch archives: %1\nError while loading %2").arg(error, source));
}

NyUpdater::FileDownloader *DownloadArchivesJob::setupDownloader(const QString &suffix,
                                                                const QString &queryString)
{
    const QPair<QString, QString> entry = m_archivesToDownload.first();
    const QFileInfo fi(entry.first);
    const QString componentName = QFileInfo(fi.path()).fileName();
    Component *component = m_core
        ? m_core->componentByName(PackageManagerCore::plainComponentIdentifier(componentName)) : nullptr;
    if (!component) {
        // Skipping the archive would install the component without its data
        // and report success: end the job instead.
        const QString text = tr("Cannot find component for %1.").arg(componentName);
        emit outputTextChanged(text);
        finishWithError(text);
        return nullptr;
    }

    QString urlText = entry.second + suffix;
    if (!queryString.isEmpty())
        urlText += QLatin1Char('?') + queryString;
    const QUrl url(urlText, QUrl::TolerantMode);
    NyUpdater::FileDownloader *downloader = NyUpdater::FileDownloaderFactory::create(url.scheme(), this);
    if (!downloader) {
        const QString text = tr("Scheme %1 not supported (URL: %2).")
                                 .arg(url.scheme(), url.toDisplayString(QUrl::RemoveUserInfo));
        emit outputTextChanged(text);
        finishWithError(text);
        return nullptr;
    }

    downloader->setUrl(url);
    downloader->setAutoRemoveDownloadedFile(false);

    QAuthenticator auth;
    auth.setUser(component->value(QStringLiteral("username")));
    auth.setPassword(component->value(QStringLiteral("password")));
    downloader->setAuthenticator(auth);

    connect(downloader, &NyUpdater::FileDownloader::downloadCanceled, this,
            &DownloadArchivesJob::downloadCanceled);
    connect(downloader, &NyUpdater::FileDownloader::downloadAborted, this,
            &DownloadArchivesJob::downloadFailed, Qt::QueuedConnection);
    connect(downloader, &NyUpdater::FileDownloader::downloadStatus, this,
            &DownloadArchivesJob::onDownloadStatusChanged);

    const QString fileName = fi.fileName() + suffix;
    downloader->setResultFileName(component->localMetadataPath() + QLatin1Char('/') + componentName
                                  + QLatin1Char('/') + fileName);
    emit outputTextChanged(tr("Downloading archive \"%1\" for component %2.").arg(fileName, component->displayName()));
    return downloader;
}

void DownloadArchivesJob::onDownloadStatusChanged(const QString &status)
{
    if (!m_downloader || m_canceled) {
        emit downloadStatusChanged(status);
        return;
    }

    static const char context[] = "Ostra::DownloadArchivesJob";
    const qint64 total = m_totalSizeDownloaded + m_downloader->bytesReceived();
    QString extendedStatus;
    if (m_totalSizeToDownload != 0)
        extendedStatus = transferredOfTotalText(total, m_totalSizeToDownload, context);
    else if (total != 0)
        extendedStatus = tr("%1 downloaded.").arg(formatByteSize(total, 2));

    const qint64 seconds = m_totalDownloadSpeedTimer.isValid() ? m_totalDownloadSpeedTimer.elapsed() / 1000 : 0;
    const qint64 speed = seconds > 0 ? qMax<qint64>(0, total / seconds) : 0;
    if (m_totalSizeToDownload != 0 && speed != 0) {
        const qint64 s = (m_totalSizeToDownload - total) / speed;
        extendedStatus += remainingTimeText(s, context);
    } else {
        extendedStatus += tr(" - unknown time remaining.");
    }
    emit downloadStatusChanged(tr("Archive: ") + status + QLatin1String("<br>") + tr("Total: ") + extendedStatus);
}

} // namespace Ostra
