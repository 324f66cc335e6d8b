#include <repositories/downloadarchivesjob.h>

#include <repositories/filedownloader.h>
#include <repositories/filedownloaderfactory.h>
#include <repositories/filetaskobserver.h>
#include <repositories/sha1hash.h>

#include <components/component.h>
#include <core/packagemanagercore.h>
#include <formats/installerfileengine.h>
#include <foundation/loggingcategories.h>
#include <foundation/messageboxhandler.h>
#include <foundation/temppaths.h>
#include <foundation/utils.h>

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryFile>
#include <QtCore/QThread>
#include <QtCore/QTimerEvent>
#include <QtCore/QUrl>
#include <QtNetwork/QAuthenticator>

#include <algorithm>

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

// The file a source URL names when it is a local one (file://), else empty.
QString localSourcePath(const QString &source)
{
    const QUrl url(source, QUrl::TolerantMode);
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

// Reads the checksum file beside a local archive and hashes the archive in
// one pass of large blocks, writing each block into a private copy as it is
// hashed: the copy, which only this user may change, is what gets unpacked,
// so the bytes checked are the bytes unpacked even when someone who may
// write the repository's folder replaces the archive meanwhile.
DownloadArchivesJob::LocalCheck checkLocalArchive(const QString &archivePath, const std::atomic<bool> &canceled)
{
    constexpr qint64 BlockSize = 1024 * 1024;
    DownloadArchivesJob::LocalCheck check;
    const auto cannotOpen = [](const QFile &file) {
        return DownloadArchivesJob::tr("Cannot open file \"%1\" for reading: %2")
            .arg(QFileInfo(file.fileName()).fileName(), file.errorString());
    };

    QFile checksum(archivePath + QLatin1String(".sha1"));
    if (!checksum.open(QIODevice::ReadOnly)) {
        check.error = cannotOpen(checksum);
        return check;
    }
    check.checksumFile = checksum.read(MaxChecksumFileRead);
    checksum.close();

    QFile archive(archivePath);
    if (QFileInfo(archivePath).isDir()) {
        check.error = DownloadArchivesJob::tr("Cannot open file \"%1\" for reading: %2")
                          .arg(QFileInfo(archivePath).fileName(), DownloadArchivesJob::tr("It is a directory."));
        return check;
    }
    if (!archive.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        check.error = cannotOpen(archive);
        return check;
    }
    // Mode 0600 in a folder of this run's own (which a later run removes
    // when this one was killed); removed unless the check gets to its end.
    static RunDirectory copies(QStringLiteral("okt-"));
    const QString folder = copies.isValid() ? copies.path() : QDir::tempPath();
    QTemporaryFile copy(folder + QLatin1String("/XXXXXX-") + QFileInfo(archivePath).fileName());
    if (!copy.open()) {
        check.error = DownloadArchivesJob::tr("Cannot open file \"%1\" for writing: %2")
                          .arg(QDir::toNativeSeparators(copy.fileTemplate()), copy.errorString());
        return check;
    }
    Sha1Hash hash;
    const std::unique_ptr<char[]> buffer(new char[BlockSize]);
    for (;;) {
        if (canceled) {
            check.error = DownloadArchivesJob::tr("Canceled");
            return check;
        }
        const qint64 read = archive.read(buffer.get(), BlockSize);
        if (read < 0) {
            // A read error is not the end of the file: a truncated digest
            // must not reach the comparison.
            check.error = DownloadArchivesJob::tr("Cannot read file \"%1\": %2")
                              .arg(archive.fileName(), archive.errorString());
            return check;
        }
        if (read == 0)
            break;
        if (copy.write(buffer.get(), read) != read) {
            check.error = DownloadArchivesJob::tr("Cannot write file \"%1\": %2")
                              .arg(QDir::toNativeSeparators(copy.fileName()), copy.errorString());
            return check;
        }
        hash.addData(buffer.get(), read);
        check.size += read;
    }
    if (!copy.flush()) {
        check.error = DownloadArchivesJob::tr("Cannot write file \"%1\": %2")
                          .arg(QDir::toNativeSeparators(copy.fileName()), copy.errorString());
        return check;
    }
    copy.setAutoRemove(false);
    check.copy = copy.fileName();
    check.digest = hash.result();
    return check;
}

} // namespace

DownloadArchivesJob::DownloadArchivesJob(PackageManagerCore *core, const QString &objectName)
    : Job(core)
    , m_core(core)
{
    setObjectName(objectName);
    setCapabilities(Cancelable);
    m_checkPool.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
    connect(&m_localCheckWatcher, &QFutureWatcherBase::finished, this, &DownloadArchivesJob::localCheckFinished);
}

DownloadArchivesJob::~DownloadArchivesJob()
{
    *m_checksCanceled = true;
    m_localCheckWatcher.disconnect(this);
    m_checkPool.waitForDone();
    // The copies of checks that were never taken up go with the job.
    for (const QFuture<LocalCheck> &check : std::as_const(m_localChecks)) {
        if (check.resultCount() > 0 && !check.result().copy.isEmpty())
            QFile::remove(check.result().copy);
    }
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
    m_questionTime = 0;
    m_archivesDownloaded = 0;
    // Local archives are all checked at once, each on a thread of its own
    // (as many as there are cores); the list is then taken up in order.
    for (const QPair<QString, QString> &entry : std::as_const(m_archivesToDownload)) {
        if (!m_localChecks.contains(entry.second) && !localSourcePath(entry.second).isEmpty())
            m_localChecks.insert(entry.second, startLocalCheck(entry));
    }
    fetchNextArchiveHash();
}

QFuture<DownloadArchivesJob::LocalCheck> DownloadArchivesJob::startLocalCheck(const QPair<QString, QString> &entry)
{
    const QString path = localSourcePath(entry.second);
    const std::shared_ptr<std::atomic<bool>> canceled = m_checksCanceled;
    return QtConcurrent::run(&m_checkPool, [path, canceled] { return checkLocalArchive(path, *canceled); });
}

void DownloadArchivesJob::doCancel()
{
    m_canceled = true;
    *m_checksCanceled = true;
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

bool DownloadArchivesJob::retryAllowed(const QString &cause)
{
    if (!m_core || !m_core->isCommandLineInstance())
        return true;
    if (m_retriesLeft-- <= 1) {
        finishWithError(tr("Retry count (%1) exceeded").arg(MaxRetries), cause);
        return false;
    }
    return true;
}

QMessageBox::StandardButton DownloadArchivesJob::askAboutFailure(const QString &identifier, const QString &text)
{
    QElapsedTimer waiting;
    waiting.start();
    const QMessageBox::StandardButton answer = MessageBoxHandler::showCritical(
        MessageBoxHandler::defaultParentWidget(), identifier, tr("Download Error"), text,
        QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Retry);
    m_questionTime += waiting.elapsed();
    return answer;
}

void DownloadArchivesJob::endAfterNoRetry(const QString &identifier, const QString &failure, const QString &cause)
{
    if (MessageBoxHandler::instance()->isAnswerDeliberate(identifier)) {
        downloadCanceled();
        return;
    }
    finishWithError(failure, cause);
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
    if (!localSourcePath(m_archivesToDownload.first().second).isEmpty()) {
        replaceDownloader(nullptr);
        checkNextLocalArchive();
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

void DownloadArchivesJob::checkNextLocalArchive()
{
    const QPair<QString, QString> entry = m_archivesToDownload.first();
    Component *component = componentOfEntry(entry);
    if (!component)
        return; // componentOfEntry ended the job
    emit outputTextChanged(tr("Checking archive \"%1\" for component %2.")
                               .arg(QFileInfo(entry.first).fileName(), component->displayName()));
    // A check started by doStart, or a new one for an archive tried again.
    const QFuture<LocalCheck> check = m_localChecks.contains(entry.second) ? m_localChecks.take(entry.second)
                                                                           : startLocalCheck(entry);
    m_localCheckWatcher.setFuture(check);
}

void DownloadArchivesJob::localCheckFinished()
{
    const QFuture<LocalCheck> future = m_localCheckWatcher.future();
    if (m_canceled || isFinished() || m_archivesToDownload.isEmpty()) {
        if (future.resultCount() > 0 && !future.result().copy.isEmpty())
            QFile::remove(future.result().copy);
        return;
    }
    const LocalCheck check = future.resultCount() > 0 ? future.result() : LocalCheck { {}, {}, 0, tr("Canceled") };
    if (!check.error.isEmpty()) {
        downloadFailed(check.error);
        return;
    }
    if (!acceptChecksum(check.digest.toHex(), check.checksumFile)) {
        QFile::remove(check.copy);
        return;
    }

    m_retriesLeft = MaxRetries;
    ++m_archivesDownloaded;
    m_totalSizeDownloaded += check.size;
    const QPair<QString, QString> entry = m_archivesToDownload.takeFirst();
    // The checked copy is unpacked, and deleted after the run like a
    // downloaded archive; nothing of the repository is.
    BinaryFormatEngineHandler::instance()->registerResource(entry.first, check.copy);
    emit fileDownloadReady(check.copy);
    emit progressChanged(double(m_archivesDownloaded) / m_archivesToDownloadCount);
    fetchNextArchiveHash();
}

// Compares a computed digest (hexadecimal) with a checksum file's content.
// On a mismatch asks whether to retry, and either starts the archive again
// or ends the job; returns true only for a match.
bool DownloadArchivesJob::acceptChecksum(const QByteArray &computed, const QByteArray &checksumFile)
{
    const QByteArray expected = normalizedSha1(checksumFile);
    if (!expected.isEmpty() && expected == computed)
        return true;

    const QString expectedText = quotedChecksum(checksumFile);
    const QString computedText = QString::fromLatin1(computed);
    const QMessageBox::StandardButton answer = askAboutFailure(QStringLiteral("DownloadError"),
        tr("Hash verification while downloading failed. This is a temporary error, please retry.\n\n"
           "Expected: %1 \nDownloaded: %2").arg(expectedText, computedText));
    const QString cause = tr("Hash verification failed: expected %1, downloaded %2").arg(expectedText, computedText);
    if (answer == QMessageBox::Cancel) {
        finishWithError(tr("Cannot verify Hash\nExpected: %1 \nDownloaded: %2").arg(expectedText, computedText),
                        cause);
        return false;
    }
    if (retryAllowed(cause))
        fetchNextArchiveHash();
    return false;
}

void DownloadArchivesJob::registerFile()
{
    if (m_canceled || isFinished() || m_archivesToDownload.isEmpty() || !m_downloader)
        return;
    if (!acceptChecksum(m_downloader->sha1Sum().toHex(), m_currentHash))
        return;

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
    const QMessageBox::StandardButton answer = askAboutFailure(QStringLiteral("archiveDownloadError"),
        tr("Cannot download archive %1: %2").arg(source, error));
    if (answer != QMessageBox::Retry) {
        endAfterNoRetry(QStringLiteral("archiveDownloadError"), tr("The download was not tried again"), error);
        return;
    }
    if (!retryAllowed(error))
        return;
    QMetaObject::invokeMethod(this, "fetchNextArchiveHash", Qt::QueuedConnection);
}

void DownloadArchivesJob::finishWithError(const QString &error, const QString &cause)
{
    QString source;
    if (auto *downloader = qobject_cast<NyUpdater::FileDownloader *>(sender()))
        source = downloader->url().toDisplayString(QUrl::RemoveUserInfo);
    else
        source = currentSourceText();
    discardUnfinishedFile();
    QString text = tr("Cannot fetch archives: %1\nError while loading %2").arg(error, source);
    if (!cause.isEmpty())
        text += QLatin1String(": ") + cause;
    finishWithErrorCode(Job::DownloadError, text);
}

Component *DownloadArchivesJob::componentOfEntry(const QPair<QString, QString> &entry)
{
    const QString componentName = QFileInfo(QFileInfo(entry.first).path()).fileName();
    Component *component = m_core
        ? m_core->componentByName(PackageManagerCore::plainComponentIdentifier(componentName)) : nullptr;
    if (!component) {
        // Skipping the archive would install the component without its data
        // and report success: end the job instead.
        const QString text = tr("Cannot find component for %1.").arg(componentName);
        emit outputTextChanged(text);
        finishWithError(text);
    }
    return component;
}

NyUpdater::FileDownloader *DownloadArchivesJob::setupDownloader(const QString &suffix,
                                                                const QString &queryString)
{
    const QPair<QString, QString> entry = m_archivesToDownload.first();
    const QFileInfo fi(entry.first);
    const QString componentName = QFileInfo(fi.path()).fileName();
    Component *component = componentOfEntry(entry);
    if (!component)
        return nullptr;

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

    const qint64 seconds = m_totalDownloadSpeedTimer.isValid()
        ? qMax<qint64>(0, m_totalDownloadSpeedTimer.elapsed() - m_questionTime) / 1000 : 0;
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
