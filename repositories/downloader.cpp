#include <repositories/downloader.h>

#include <repositories/filedownloaderproxyfactory.h>
#include <repositories/filetaskobserver.h>
#include <repositories/urlorigin.h>

#include <foundation/errors.h>
#include <foundation/loggingcategories.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryFile>
#include <QtNetwork/QAuthenticator>
#include <QtNetwork/QNetworkProxy>
#include <QtNetwork/QNetworkRequest>

namespace Ostra {

namespace {

constexpr qint64 BufferSize = 32768;

QString displayUrl(const QUrl &url)
{
    return url.toDisplayString(QUrl::RemoveUserInfo);
}

QString displaySource(const QString &source)
{
    const QUrl url = QUrl::fromUserInput(source);
    return url.userInfo().isEmpty() ? source : displayUrl(url);
}

// Network error texts quote the URL as requested, password included.
QString cleanErrorText(const QString &text, const QUrl &url)
{
    if (url.userInfo().isEmpty())
        return text;
    QString result = text;
    for (const QString &form : { url.toString(), url.toString(QUrl::FullyEncoded) }) {
        result.replace(form, displayUrl(url));
    }
    if (!url.password().isEmpty())
        result.replace(url.password(), QStringLiteral("***"));
    return result;
}

bool isErrorStatus(QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() >= 400;
}

QAtomicInt s_stallTimeout = Downloader::DefaultStallTimeout;

} // namespace

int Downloader::stallTimeout()
{
    return s_stallTimeout.loadRelaxed();
}

void Downloader::setStallTimeout(int milliseconds)
{
    s_stallTimeout.storeRelaxed(milliseconds > 0 ? milliseconds : DefaultStallTimeout);
}

Downloader::Data::Data(const FileTaskItem &fti)
    : taskItem(fti)
    , observer(std::make_unique<FileTaskObserver>(QCryptographicHash::Sha1))
{
}

Downloader::Data::~Data() = default;

Downloader::Downloader()
{
    m_timer.setInterval(1000);
    m_timer.setSingleShot(false);
    connect(&m_timer, &QTimer::timeout, this, &Downloader::onTimeout);
    connect(&m_nam, &QNetworkAccessManager::finished, this, &Downloader::onFinished);
}

Downloader::~Downloader()
{
    m_nam.disconnect(this);
    for (auto it = m_downloads.cbegin(); it != m_downloads.cend(); ++it) {
        QNetworkReply *reply = it.key();
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
        delete it.value();
    }
    m_downloads.clear();
    m_redirects.clear();
}

void Downloader::download(QFutureInterface<FileTaskResult> &fi, const QList<FileTaskItem> &items,
                          NyUpdater::FileDownloaderProxyFactory *networkProxyFactory)
{
    m_items = items;
    m_futureInterface = &fi;
    fi.reportStarted();
    fi.setExpectedResultCount(int(items.count()));
    fi.setProgressRange(0, 100);

    m_nam.setProxyFactory(networkProxyFactory);
    connect(&m_nam, &QNetworkAccessManager::authenticationRequired, this,
            &Downloader::onAuthenticationRequired);
    connect(&m_nam, &QNetworkAccessManager::proxyAuthenticationRequired, this,
            &Downloader::onProxyAuthenticationRequired);
    QTimer::singleShot(0, this, &Downloader::doDownload);
}

void Downloader::reportException(const QException &exception)
{
    // The first failure wins: the future ignores reports once it carries one.
    m_futureInterface->reportException(exception);
}

bool Downloader::testCanceled()
{
    if (m_futureInterface->isSuspended()) {
        m_futureInterface->toggleSuspended();
        reportException(TaskException(tr("Pause and resume not supported by network transfers.")));
    }
    return m_futureInterface->isCanceled();
}

void Downloader::finishRun()
{
    if (m_runFinished)
        return;
    m_runFinished = true;
    m_timer.stop();
    m_futureInterface->reportFinished();
    emit finished();
}

void Downloader::doDownload()
{
    m_timer.start(qMin(1000, stallTimeout()));
    for (const FileTaskItem &item : std::as_const(m_items)) {
        QNetworkReply *reply = startDownload(item);
        if (!reply)
            break;
        m_redirects.insert(reply, QUrl::fromUserInput(item.source()));
    }
    if (m_items.isEmpty() || m_futureInterface->isCanceled())
        finishRun();
}

QNetworkReply *Downloader::startDownload(const FileTaskItem &item)
{
    const QUrl source(item.source(), QUrl::TolerantMode);
    if (!source.isValid()) {
        reportException(TaskException(tr("Invalid source URL \"%1\": %2")
                                          .arg(displaySource(item.source()), source.errorString())));
        return nullptr;
    }

    QNetworkRequest request(source);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    QNetworkReply *reply = m_nam.get(request);

    delete m_downloads.take(reply);
    auto *data = new Data(item);
    data->sinceData.start();
    m_downloads.insert(reply, data);

    connect(reply, &QNetworkReply::readyRead, this, &Downloader::onReadyRead);
    connect(reply, &QNetworkReply::errorOccurred, this, &Downloader::errorOccurred);
    connect(reply, &QNetworkReply::sslErrors, this, &Downloader::onSslErrors);
    connect(reply, &QNetworkReply::downloadProgress, this, &Downloader::onDownloadProgress);
    return reply;
}

bool Downloader::openTargetFile(Data &data)
{
    const QString target = data.taskItem.target();
    if (target.isEmpty()) {
        auto temporary = std::make_unique<QTemporaryFile>();
        temporary->setAutoRemove(false);
        if (!temporary->open()) {
            reportException(TaskException(tr("Cannot open file \"%1\" for writing: %2")
                                              .arg(QDir::toNativeSeparators(temporary->fileTemplate()),
                                                   temporary->errorString())));
            return false;
        }
        data.file = std::move(temporary);
        return true;
    }

    const QFileInfo fi(target);
    if (fi.exists() && !fi.isFile()) {
        reportException(TaskException(tr("Target file \"%1\" already exists but is not a file.")
                                          .arg(target)));
        return false;
    }
    auto file = std::make_unique<QFile>(target);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        reportException(TaskException(tr("Cannot open file \"%1\" for writing: %2")
                                          .arg(QDir::toNativeSeparators(target), file->errorString())));
        return false;
    }
    data.file = std::move(file);
    return true;
}

bool Downloader::writeToFile(Data &data, const char *buffer, qint64 length)
{
    qint64 written = 0;
    while (written < length) {
        const qint64 n = data.file->write(buffer + written, length - written);
        if (n < 0) {
            reportException(TaskException(tr("Writing to file \"%1\" failed: %2")
                                              .arg(QDir::toNativeSeparators(data.file->fileName()),
                                                   data.file->errorString())));
            return false;
        }
        written += n;
    }
    data.observer->addSample(length);
    data.observer->addBytesTransferred(length);
    data.observer->addCheckSumData(buffer, length);
    return true;
}

void Downloader::onReadyRead()
{
    if (testCanceled()) {
        finishRun();
        return;
    }
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    Data *data = m_downloads.value(reply);
    if (!reply || !data)
        return;

    // The body of an error answer (or of a redirect) is not the file.
    if (isErrorStatus(reply)
        || reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl().isValid()) {
        reply->readAll();
        return;
    }

    if (!data->file && !openTargetFile(*data))
        return;
    if (!data->file->isOpen()) {
        reportException(TaskException(tr("File \"%1\" not open for writing: %2")
                                          .arg(data->file->fileName(), data->file->errorString())));
        return;
    }

    char buffer[BufferSize];
    while (reply->bytesAvailable() > 0) {
        if (testCanceled()) {
            finishRun();
            return;
        }
        const qint64 read = reply->read(buffer, BufferSize);
        if (read <= 0)
            break;
        if (!writeToFile(*data, buffer, read))
            return;

        int progress = 0;
        if (!m_items.isEmpty()) {
            int sum = m_finished * 100;
            for (const Data *live : std::as_const(m_downloads))
                sum += live->observer->progressValue();
            progress = sum / int(m_items.count());
        }
        m_futureInterface->setProgressValueAndText(progress, data->observer->progressText());
    }
}

void Downloader::onDownloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (Data *data = m_downloads.value(reply)) {
        data->observer->setBytesToTransfer(bytesTotal);
        if (bytesReceived > 0)
            data->sinceData.start();
    }
}

bool Downloader::followRedirect(QNetworkReply *reply, Data &data, const QUrl &target)
{
    const QUrl current = reply->url();
    const QUrl next = current.resolved(target);
    const QList<QUrl> chain = m_redirects.values(reply);
    const QString scheme = next.scheme().toLower();

    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        reportException(TaskException(tr("Redirect from \"%1\" to \"%2\" refused: only http and https "
                                         "redirects are followed.")
                                          .arg(displayUrl(current), displayUrl(next))));
        return false;
    }
    if (current.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
        && scheme == QLatin1String("http")) {
        reportException(TaskException(tr("Redirect from \"%1\" to \"%2\" refused: it would leave the "
                                         "secure connection.")
                                          .arg(displayUrl(current), displayUrl(next))));
        return false;
    }
    if (chain.contains(next)) {
        reportException(TaskException(tr("Redirect loop detected for \"%1\".").arg(displayUrl(next))));
        return false;
    }
    if (chain.size() > MaxRedirects) {
        reportException(TaskException(tr("Too many redirects for \"%1\" (more than %2).")
                                          .arg(displayUrl(next)).arg(MaxRedirects)));
        return false;
    }

    FileTaskItem item = data.taskItem;
    item.insert(TaskRole::SourceFile, next.toString());
    // Credentials belong to an origin (scheme, host and port): another one
    // gets only what was given for it.
    if (!isSameOrigin(current, next))
        item.insert(TaskRole::Authenticator, item.value(TaskRole::OriginAuthenticators).toMap().value(urlOrigin(next)));
    QNetworkReply *newReply = replaceReply(reply, data, item);
    if (newReply)
        m_redirects.insert(newReply, next);
    return newReply;
}

// Drops what the reply wrote and requests the item afresh; the redirect
// chain travels along.
QNetworkReply *Downloader::replaceReply(QNetworkReply *reply, Data &data, const FileTaskItem &item)
{
    if (data.file) {
        data.file->close();
        data.file->remove();
        data.file.reset();
    }
    const int stallRetries = data.stallRetries;
    const QList<QUrl> chain = m_redirects.values(reply);
    QNetworkReply *newReply = startDownload(item);
    if (!newReply)
        return nullptr;
    m_downloads.value(newReply)->stallRetries = stallRetries;
    for (const QUrl &url : chain)
        m_redirects.insert(newReply, url);

    delete m_downloads.take(reply);
    m_redirects.remove(reply);
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
    return newReply;
}

void Downloader::checkStalls()
{
    const QList<QNetworkReply *> replies = m_downloads.keys();
    for (QNetworkReply *reply : replies) {
        Data *data = m_downloads.value(reply);
        if (!data || data->stalled || data->sinceData.elapsed() < stallTimeout())
            continue;
        if (data->stallRetries < MaxStallRetries) {
            ++data->stallRetries;
            qCDebug(lcServer).noquote() << "No data from" << displaySource(data->taskItem.source()) << "for"
                                        << stallTimeout() << "ms; trying again.";
            if (!replaceReply(reply, *data, data->taskItem))
                finishRun();
            continue;
        }
        data->stalled = true;
        reportNetworkError(data, displaySource(data->taskItem.source()),
                           tr("no data received for %1 ms in each of %2 attempts")
                               .arg(stallTimeout())
                               .arg(MaxStallRetries + 1));
        reply->abort(); // finishes the item like any failed transfer
    }
}

void Downloader::onFinished(QNetworkReply *reply)
{
    Data *data = m_downloads.value(reply);
    if (!data) {
        reply->deleteLater();
        return;
    }

    const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (!m_futureInterface->isCanceled() && target.isValid()) {
        if (!followRedirect(reply, *data, target))
            finishRun();
        return;
    }

    // What the reply still holds belongs to the file as much as what came before.
    if (!m_futureInterface->isCanceled() && reply->bytesAvailable() > 0) {
        if (isErrorStatus(reply)) {
            reply->readAll();
        } else {
            const QByteArray rest = reply->readAll();
            if ((data->file || openTargetFile(*data)) && data->file->isOpen())
                writeToFile(*data, rest.constData(), rest.size());
        }
    }
    QString fileName;
    if (data->file) {
        fileName = data->file->fileName();
        data->file->close();
    }

    const QByteArray expected = data->taskItem.value(TaskRole::Checksum).toByteArray();
    const QByteArray digest = data->observer->checkSum();
    const bool mismatch = !expected.isEmpty() && expected != digest.toHex();

    FileTaskResult result;
    result.insert(TaskRole::Checksum, digest);
    result.insert(TaskRole::TargetFile, fileName);
    result.insert(TaskRole::TaskItem, QVariant::fromValue(data->taskItem));
    result.insert(TaskRole::ChecksumMismatch, mismatch);
    if (!data->error.isEmpty())
        result.insert(TaskRole::ErrorText, data->error);
    if (!m_futureInterface->isCanceled() && !m_futureInterface->isFinished())
        m_futureInterface->reportResult(result);

    delete m_downloads.take(reply);
    m_redirects.remove(reply);
    reply->disconnect(this);
    reply->deleteLater();
    ++m_finished;

    if (m_downloads.isEmpty() || m_futureInterface->isCanceled())
        finishRun();
}

void Downloader::errorOccurred(QNetworkReply::NetworkError error)
{
    if (error == QNetworkReply::AuthenticationRequiredError
        || error == QNetworkReply::ProxyAuthenticationRequiredError) {
        return; // handled by the two authentication slots
    }
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply) {
        reportException(TaskException(tr("Unknown network error while downloading \"%1\".").arg(int(error))));
        return;
    }
    Data *data = m_downloads.value(reply);
    if (data && data->stalled)
        return; // reported when it was given up
    const QString source = displaySource(data ? data->taskItem.source() : reply->url().toString());
    QString text = cleanErrorText(reply->errorString(), reply->url());
    // A connection that went through a proxy failed at the proxy as far as
    // anyone can tell: the text names it, not only the server behind it.
    if (error < QNetworkReply::ContentAccessDenied) {
        QList<QNetworkProxy> proxies;
        if (QNetworkProxyFactory *factory = m_nam.proxyFactory())
            proxies = factory->queryProxy(QNetworkProxyQuery(reply->url()));
        if (!proxies.isEmpty() && !proxies.first().hostName().isEmpty()
            && proxies.first().type() != QNetworkProxy::NoProxy) {
            text = tr("%1 (proxy %2:%3)").arg(text, proxies.first().hostName()).arg(proxies.first().port());
        }
    }
    reportNetworkError(data, source, text);
}

// A repository without its Updates.xml is skipped with a warning; any other
// file is needed, and its failure ends the task.
void Downloader::reportNetworkError(Data *data, const QString &source, const QString &errorText)
{
    if (source.contains(QLatin1String("Updates.xml"), Qt::CaseInsensitive)) {
        if (data && data->error.isEmpty())
            data->error = errorText;
        qCWarning(lcServer).noquote()
            << QStringLiteral("Network error while downloading '%1': %2.").arg(source, errorText);
        return;
    }
    reportException(TaskException(tr("Network error while downloading '%1': %2.").arg(source, errorText)));
}

void Downloader::onSslErrors(const QList<QSslError> &sslErrors)
{
    for (const QSslError &error : sslErrors)
        qCWarning(lcServer).noquote() << "SSL error:" << error.errorString();
}

void Downloader::onAuthenticationRequired(QNetworkReply *reply, QAuthenticator *authenticator)
{
    if (!authenticator || !reply)
        return;
    Data *data = m_downloads.value(reply);
    if (!data)
        return;

    const QAuthenticator stored = data->taskItem.value(TaskRole::Authenticator).value<QAuthenticator>();
    if (!stored.user().isEmpty()) {
        authenticator->setUser(stored.user());
        authenticator->setPassword(stored.password());
        // Offered once: a second request for this item means the credentials were refused.
        data->taskItem.insert(TaskRole::Authenticator, QVariant());
        return;
    }

    AuthenticationRequiredException e(AuthenticationRequiredException::Server,
        QCoreApplication::translate("AuthenticationRequiredException", "%1 at %2")
            .arg(authenticator->realm(), reply->url().host()));
    data->taskItem.insert(TaskRole::Authenticator, QVariant::fromValue(*authenticator));
    e.setTaskItem(data->taskItem);
    reportException(e);
}

void Downloader::onProxyAuthenticationRequired(const QNetworkProxy &proxy, QAuthenticator *authenticator)
{
    Q_UNUSED(authenticator)
    AuthenticationRequiredException e(AuthenticationRequiredException::Proxy,
        QCoreApplication::translate("AuthenticationRequiredException", "Proxy requires authentication."));
    e.setProxy(proxy);
    reportException(e);
}

void Downloader::onTimeout()
{
    if (!testCanceled()) {
        checkStalls();
        return;
    }
    // A failure reported earlier in the run is kept: it says more than the
    // cancel. Without one, the report below is dropped by a future that the
    // caller canceled itself (Qt keeps results and exception in one store, so
    // an exception cannot be slipped into a canceled future); the caller then
    // sees an empty result list and knows that it canceled.
    if (!m_futureInterface->hasException())
        m_futureInterface->reportException(TaskException(tr("Network transfers canceled.")));
    finishRun();
}

} // namespace Ostra
