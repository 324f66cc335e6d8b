/*
 * Downloads one file over HTTP or HTTPS into a temporary or named file, hashing it on the way.
 * doDownload() starts a request; its signals lead through httpReadyRead() to the file and through
 * httpReqFinished() to a redirect, a failure or finishDownload(). When data stops coming or the
 * network goes away, the reply is dropped but the file is kept, and resume() asks for the rest
 * with a range request. Downloaders of a thread share one network manager, so slots first compare
 * the reply they are told about with their own. Retries, restarts and redirects are counted per
 * download and bounded.
 */
#include <repositories/httpdownloader.h>

#include <repositories/credentialprompts.h>
#include <repositories/downloader.h>
#include <repositories/filedownloaderfactory.h>
#include <repositories/filedownloaderproxyfactory.h>
#include <repositories/urlorigin.h>

#include <foundation/consoleutils.h>
#include <foundation/loggingcategories.h>
#include <foundation/logmanager.h>
#include <foundation/messageboxhandler.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMultiHash>
#include <QtCore/QMutex>
#include <QtCore/QPointer>
#include <QtCore/QTemporaryFile>
#include <QtCore/QTimerEvent>
#include <QtNetwork/QAuthenticator>
#include <QtNetwork/QHostInfo>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkRequest>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslConfiguration>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpacerItem>

#include <memory>

namespace NyUpdater {

namespace {

// The form of a URL for messages and logs, without user name and password.
QString displayUrl(const QUrl &url)
{
    return url.toDisplayString(QUrl::RemoveUserInfo);
}

// The form that asks for the user name and password of a server.
class AuthenticationDialog : public QDialog
{
public:
    // The texts use the translation context "Dialog" instead of the class name, so they have to be
    // looked up under that name. Widgets and layout items belong to the dialog; the three public
    // pointers just give access to them.
    AuthenticationDialog()
    {
        if (objectName().isEmpty())
            setObjectName(QStringLiteral("Dialog"));
        resize(389, 243);
        setWindowTitle(QCoreApplication::translate("Dialog", "Http authentication required"));

        auto *gridLayout = new QGridLayout(this);
        gridLayout->setObjectName(QStringLiteral("gridLayout"));

        auto *label = new QLabel(QCoreApplication::translate(
            "Dialog", "You need to supply a Username and Password to access this site."), this);
        label->setObjectName(QStringLiteral("label"));
        label->setWordWrap(false);
        gridLayout->addWidget(label, 0, 0, 1, 2);

        auto *label4 = new QLabel(this);
        label4->setObjectName(QStringLiteral("label_4"));
        gridLayout->addWidget(label4, 1, 0);

        // Holds the pattern until askForCredentials() puts the realm and the host in its place.
        siteDescription = new QLabel(QCoreApplication::translate("Dialog", "%1 at %2"), this);
        siteDescription->setObjectName(QStringLiteral("siteDescription"));
        QFont font = siteDescription->font();
        font.setWeight(QFont::Bold);
        siteDescription->setFont(font);
        siteDescription->setWordWrap(true);
        gridLayout->addWidget(siteDescription, 1, 1);

        auto *label2 = new QLabel(QCoreApplication::translate("Dialog", "Username:"), this);
        label2->setObjectName(QStringLiteral("label_2"));
        gridLayout->addWidget(label2, 2, 0);
        userEdit = new QLineEdit(this);
        userEdit->setObjectName(QStringLiteral("userEdit"));
        gridLayout->addWidget(userEdit, 2, 1);

        auto *label3 = new QLabel(QCoreApplication::translate("Dialog", "Password:"), this);
        label3->setObjectName(QStringLiteral("label_3"));
        gridLayout->addWidget(label3, 3, 0);
        passwordEdit = new QLineEdit(this);
        passwordEdit->setObjectName(QStringLiteral("passwordEdit"));
        passwordEdit->setEchoMode(QLineEdit::Password);
        gridLayout->addWidget(passwordEdit, 3, 1);

        // Takes up the spare height, so the input rows stay together when the dialog grows.
        gridLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 4, 0);

        auto *buttonBox = new QDialogButtonBox(this);
        buttonBox->setObjectName(QStringLiteral("buttonBox"));
        buttonBox->setOrientation(Qt::Horizontal);
        buttonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        gridLayout->addWidget(buttonBox, 5, 0, 1, 2);
        connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

        QMetaObject::connectSlotsByName(this);
    }

    QLabel *siteDescription = nullptr;
    QLineEdit *userEdit = nullptr;
    QLineEdit *passwordEdit = nullptr;
};

// Registrations and queries both pass through here, so URLs that differ just in user info or
// fragment meet under one key. Port, path and query string still tell requests apart.
QUrl proxyKey(const QUrl &url)
{
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveFragment);
}

// Answers the proxy queries of the shared network access manager with the
// proxy factory of the downloader whose request it is, found by the URL of
// the request.
class RequestProxyFactory : public QNetworkProxyFactory
{
public:
    // The lock is held while the downloader's factory answers, so the factory cannot be replaced
    // or deleted meanwhile; in turn it must not call setFactory() or remove(). Without a
    // registration, or with a null factory, the application-wide proxy settings decide.
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override
    {
        QMutexLocker locker(&m_mutex);
        // constFind() returns the latest insertion: if two downloaders request the same URL, the
        // one registered last answers for both.
        const auto it = m_byUrl.constFind(proxyKey(query.url()));
        if (it != m_byUrl.constEnd()) {
            const auto owner = m_byOwner.constFind(*it);
            if (owner != m_byOwner.constEnd() && owner->factory)
                return owner->factory->queryProxy(query);
        }
        return QNetworkProxyFactory::proxyForQuery(query);
    }

    // Replaces the registration of owner; takes ownership of factory (may be null).
    void setFactory(const void *owner, const QUrl &url, FileDownloaderProxyFactory *factory)
    {
        QMutexLocker locker(&m_mutex);
        // An owner has one registration at a time. Without this, a redirect or a resume would
        // leave the entry of the previous URL behind in m_byUrl.
        removeLocked(owner);
        Registration &registration = m_byOwner[owner];
        registration.url = proxyKey(url);
        registration.factory.reset(factory);
        m_byUrl.insert(registration.url, owner);
    }

    void remove(const void *owner)
    {
        QMutexLocker locker(&m_mutex);
        removeLocked(owner);
    }

private:
    // The URL is kept so that removeLocked() can find the matching entry in m_byUrl. The factory
    // is shared because QHash copies its values when it detaches, which a unique_ptr would not
    // allow.
    struct Registration {
        QUrl url;
        std::shared_ptr<FileDownloaderProxyFactory> factory;
    };

    // Expects m_mutex to be held. An unknown owner is no error, as on the first registration.
    void removeLocked(const void *owner)
    {
        const auto it = m_byOwner.find(owner);
        if (it == m_byOwner.end())
            return;
        // Removes this pair and leaves other downloaders registered for the same URL. It comes
        // before the erase, which destroys the URL that the iterator refers to.
        m_byUrl.remove(it->url, owner);
        m_byOwner.erase(it);
    }

    QMutex m_mutex;
    QMultiHash<QUrl, const void *> m_byUrl; // most recent registration first
    QHash<const void *, Registration> m_byOwner;
};

// The HTTP downloaders of a thread share one network access manager: one HTTP
// thread and one set of keep-alive connections, instead of a new thread and
// connection for every file. It lives as long as a downloader of the thread.
struct SharedNetwork
{
    SharedNetwork()
        : manager(new QNetworkAccessManager)
        , proxies(new RequestProxyFactory)
    {
        manager->setProxyFactory(proxies); // the manager owns it
    }

    QNetworkAccessManager *manager;
    RequestProxyFactory *proxies;
    // Downloaders that hold this network; it is torn down when the count returns to zero.
    int users = 0;
};

// One per thread, so neither the pointer nor the count needs a lock. Acquiring and releasing have
// to happen in the same thread.
thread_local SharedNetwork *t_sharedNetwork = nullptr;

SharedNetwork *acquireSharedNetwork()
{
    if (!t_sharedNetwork)
        t_sharedNetwork = new SharedNetwork;
    ++t_sharedNetwork->users;
    return t_sharedNetwork;
}

// With two downloaders the count goes from 2 to 1 on the first release, which changes nothing
// else, and to 0 on the second, which ends the network.
void releaseSharedNetwork(SharedNetwork *network)
{
    if (--network->users > 0)
        return;
    // The next acquireSharedNetwork() must build a new network instead of finding this one, whose
    // manager is about to go.
    if (t_sharedNetwork == network)
        t_sharedNetwork = nullptr;
    // Deferred: the last downloader may go away inside a signal of the manager.
    network->manager->deleteLater();
    // Frees just the struct; the manager, and with it the proxy factory it owns, lives until the
    // event loop deletes it.
    delete network;
}

} // namespace

// State and steps of one download. A reply and a file together mean a running transfer; a file
// without a reply means one that waits to be resumed, after a stall, a failed range request or the
// loss of the network.
class HttpDownloader::Private
{
public:
    explicit Private(HttpDownloader *downloader) : q(downloader) {}

    HttpDownloader *q;
    SharedNetwork *shared = acquireSharedNetwork();
    // A downloader told to ignore certificate errors gets a manager of its
    // own, so that no other download rides on a connection whose
    // certificate was never checked.
    std::unique_ptr<QNetworkAccessManager> ownManager;
    // Null between requests. Slots compare the sender with it, so late signals of a dropped reply
    // are ignored.
    QNetworkReply *reply = nullptr;
    // The URL being fetched now, which differs from url() after a redirect.
    QUrl requestUrl;
    // Open while a transfer runs or waits for a resume; a child of the downloader.
    QFile *file = nullptr;
    // Empty means that a temporary file is used; handleSuccess() then stores that file's name
    // here.
    QString resultFileName;
    bool downloaded = false;
    // Set by cancelDownload(), so that httpDone() reports a cancel instead of an error.
    bool aborted = false;
    // 0: nothing tried, 1: the stored credentials were given, 2: the user was asked.
    int authenticationAttempts = 0;

    // Every URL of the current redirect chain, the first source included.
    QList<QUrl> redirectChain;
    // Range requests sent for this download; a successful one does not reset the count.
    int resumeAttempts = 0;
    // Fresh starts made because a server did not continue the file.
    int restarts = 0;
    int stalls = 0; // stall timeouts of this download
    // False from sending a range request until its status has been examined, which has to happen
    // before a byte of the answer is written.
    bool resumeChecked = true;
    // Cause of the latest failed resume, reported once no attempts are left.
    QString lastError;

    QNetworkAccessManager *manager();
    void setRequestProxyFactory(const QUrl &url);
    bool startRequest(const QUrl &url);
    void connectReply(QNetworkReply *r);
    void dropReply(bool abort);
    void dropFile();
    void abandonTransfer();
    void resume();
    bool checkResumedReply();
    void restartFromZero();
    void startOver();
    void followRedirect(const QUrl &target);
    void fail(const QString &text, bool abort = true);
    QString cleanErrorText(const QString &text) const;
    bool askForCredentials(const QString &realm, const QString &host, QString *user, QString *password);
};

QString HttpDownloader::Private::cleanErrorText(const QString &text) const
{
    // Error texts of the network stack quote the URL as given, password included.
    QString result = text;
    // After a redirect the text may quote either URL, and in decoded or encoded form. The whole
    // URLs are replaced before the bare password, because masking the password first would change
    // the text so that the URLs no longer match.
    for (const QUrl &u : { q->url(), requestUrl }) {
        if (u.userInfo().isEmpty())
            continue;
        for (const QString &form : { u.toString(), u.toString(QUrl::FullyEncoded) }) {
            result.replace(form, displayUrl(u));
        }
        // An empty password must not reach replace(), which would insert the stars between the
        // characters.
        if (!u.password().isEmpty())
            result.replace(u.password(), QStringLiteral("***"));
    }
    return result;
}

void HttpDownloader::Private::connectReply(QNetworkReply *r)
{
    // A bounded backlog: while writing and hashing lag behind the network,
    // the receiving side waits instead of taking fresh memory for every
    // chunk, which costs more system time than the transfer itself.
    r->setReadBufferSize(4 * 1024 * 1024);
    // With the bounded buffer, data can still be waiting when finished() arrives, which is why
    // httpReqFinished() reads once more.
    connect(r, &QNetworkReply::readyRead, q, &HttpDownloader::httpReadyRead);
    connect(r, &QNetworkReply::downloadProgress, q, &HttpDownloader::httpReadProgress);
    connect(r, &QNetworkReply::finished, q, &HttpDownloader::httpReqFinished);
    connect(r, &QNetworkReply::errorOccurred, q, &HttpDownloader::httpError);
}

// Pass true to end a request that is still running, false for one that has ended or is being ended
// by the network stack.
void HttpDownloader::Private::dropReply(bool abort)
{
    if (!reply)
        return;
    QNetworkReply *r = reply;
    // Cleared and disconnected before abort(), which emits its signals at once: the slots would
    // otherwise take a deliberate stop for a failed download.
    reply = nullptr;
    QObject::disconnect(r, nullptr, q, nullptr);
    if (abort)
        r->abort();
    // Deferred, because callers are often inside a signal of this very reply.
    r->deleteLater();
}

// Closes without reporting anything. A temporary file disappears from disk when its object is
// deleted; a named one stays and is truncated when it is opened for the next request.
void HttpDownloader::Private::dropFile()
{
    if (!file)
        return;
    file->close();
    file->deleteLater();
    file = nullptr;
}

// Gives up the request, the file and the running checksum together, so that no hash of discarded
// bytes flows into a later attempt. Reporting is left to the caller.
void HttpDownloader::Private::abandonTransfer()
{
    dropReply(true);
    dropFile();
    q->resetCheckSumData();
}

// Ends the download for good: handleFailure() deletes the file object and clears the result name,
// and the text is reported last, when no reply or file is left.
void HttpDownloader::Private::fail(const QString &text, bool abort)
{
    dropReply(abort);
    q->stopStallTimer();
    q->handleFailure();
    q->setDownloadAborted(text);
}

// Has to be asked anew for each request, as the answer depends on the current ignoreSslErrors()
// setting.
QNetworkAccessManager *HttpDownloader::Private::manager()
{
    if (!q->ignoreSslErrors())
        return shared->manager;
    if (!ownManager) {
        // The constructor connects just the shared manager, so the private one gets the same two
        // connections here, once.
        ownManager = std::make_unique<QNetworkAccessManager>();
        connect(ownManager.get(), &QNetworkAccessManager::sslErrors, q, &HttpDownloader::onSslErrors);
        connect(ownManager.get(), &QNetworkAccessManager::authenticationRequired, q,
                &HttpDownloader::onAuthenticationRequired);
    }
    return ownManager.get();
}

// Has to run before the request is sent. Both branches hand over ownership of what proxyFactory()
// returns, so the same object must not be handed over twice.
void HttpDownloader::Private::setRequestProxyFactory(const QUrl &url)
{
    if (q->ignoreSslErrors())
        manager()->setProxyFactory(q->proxyFactory());
    else
        shared->proxies->setFactory(q, url, q->proxyFactory());
}

// Sends a plain request from byte 0 and opens the target file. Expects the previous reply and file
// to be dropped. True means that the transfer runs and the caller has to start the timers; false
// means that the failure has already been reported.
bool HttpDownloader::Private::startRequest(const QUrl &url)
{
    requestUrl = url;
    authenticationAttempts = 0;
    setRequestProxyFactory(url);
    q->setBytesWritten(0);
    q->setBytesBeforeResume(0);

    QNetworkRequest request(url);
    // Redirects are left to followRedirect(), which checks the scheme, loops and the number of
    // hops and registers the proxy factory for the new URL.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // The file is opened after this, which loses nothing: the data arrives through the event loop,
    // after this method has returned.
    reply = manager()->get(request);
    connectReply(reply);

    // A named file is truncated, so the remains of an earlier attempt do not end up behind a
    // shorter new content.
    if (resultFileName.isEmpty()) {
        auto *temporary = new QTemporaryFile(q);
        temporary->open();
        file = temporary;
    } else {
        file = new QFile(resultFileName, q);
        file->open(QIODevice::ReadWrite | QIODevice::Truncate);
    }
    if (file->isOpen())
        return true;

    qCWarning(Ostra::lcInstallerInstallLog).noquote()
        << QStringLiteral("Failed to open file ") + file->fileName() + QStringLiteral(": ")
               + file->errorString() + QStringLiteral(". Trying again.");
    // The usual cause is a missing folder, so it is created and the file opened once more.
    // mkpath() also succeeds for an existing folder, hence the distinction in the log below.
    const QFileInfo fi(file->fileName());
    if (QDir().mkpath(fi.absolutePath())) {
        if (file->open(QIODevice::ReadWrite | QIODevice::Truncate))
            return true;
        if (fi.exists())
            qCWarning(Ostra::lcInstallerInstallLog) << "File exists but installer is unable to open it.";
        else
            qCWarning(Ostra::lcInstallerInstallLog) << "File does not exist.";
        // Composed before abandonTransfer(), which resets the file pointer that the text needs.
        const QString text = tr("Cannot download %1. Cannot create file \"%2\": %3")
                                 .arg(displayUrl(url), file->fileName(), file->errorString());
        abandonTransfer();
        q->setDownloadAborted(text);
    } else {
        const QString text = tr("Cannot download %1. Cannot create directory for \"%2\"")
                                 .arg(displayUrl(url), fi.absoluteFilePath());
        abandonTransfer();
        q->setDownloadAborted(text);
    }
    return false;
}

// Continues a transfer that lost its reply, called when the stall timer fires or the network
// returns. The file keeps its bytes and the new request asks for what follows them. Without a file
// there is nothing to continue.
void HttpDownloader::Private::resume()
{
    if (!file || downloaded)
        return;
    if (resumeAttempts >= MaxResumeAttempts) {
        const QString cause = lastError.isEmpty() ? tr("The transfer stalled and could not be resumed.")
                                                  : lastError;
        fail(tr("Cannot download %1: %2").arg(displayUrl(requestUrl), cause));
        return;
    }
    ++resumeAttempts;

    // With 1000 bytes in the file this becomes 1000 and the header reads "bytes=1000-". Progress
    // adds the number later, because the new reply counts from zero again.
    q->setBytesBeforeResume(q->bytesWritten());
    authenticationAttempts = 0;
    setRequestProxyFactory(requestUrl);

    QNetworkRequest request(requestUrl);
    request.setRawHeader("Range", QByteArray("bytes=") + QByteArray::number(q->bytesWritten()) + '-');
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // While this is set, httpDone() treats an error as a reason to try again rather than as the
    // end.
    q->setResumed(true);
    resumeChecked = false;
    reply = manager()->get(request);
    connectReply(reply);
    q->startSpeedTimer();
    // Also drives the next attempt: if this request fails, the timer keeps running and its firing
    // leads back here.
    q->startStallTimer();
}

// A range request continues the file only when the server answers 206 with a
// Content-Range that starts where the file ends. A 200 carries the whole file
// again, so the file starts over with this answer; anything else starts over
// with a fresh request.
bool HttpDownloader::Private::checkResumedReply()
{
    // Set first, so one reply is examined once. True tells the caller to go on reading this reply;
    // false that it has been dropped, with a new request or a failure in its place.
    resumeChecked = true;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const qint64 offset = q->bytesBeforeResume();
    if (status == 206) {
        const QByteArray range = reply->rawHeader("Content-Range").trimmed();
        // "bytes <first>-<last>/<total>"
        if (range.startsWith("bytes ")) {
            const QByteArray byteRange = range.mid(6);
            // For "bytes 1000-4999/5000" the text is "1000-4999/5000", the dash is at 4 and first
            // is 1000. With 1000 bytes in the file it continues; a first of 0 means the whole file
            // again. A missing dash, or one in front, gives -1.
            const int dash = byteRange.indexOf('-');
            bool ok = false;
            const qint64 first = dash > 0 ? byteRange.left(dash).trimmed().toLongLong(&ok) : -1;
            if (ok && first == offset)
                return true;
            if (ok && first == 0) {
                // The whole file again, only labelled as a range.
                startOver();
                return true;
            }
        }
        qCWarning(Ostra::lcInstallerInstallLog).noquote()
            << "Range answer for" << displayUrl(requestUrl) << "does not continue at byte" << offset
            << "(Content-Range:" << QString::fromLatin1(range) << "), starting over.";
        // Appending at a different offset would leave a gap or repeated bytes in the file.
        restartFromZero();
        return false;
    }
    if (status == 200) {
        qCWarning(Ostra::lcInstallerInstallLog).noquote()
            << "Server ignored the range request for" << displayUrl(requestUrl) << ", starting over.";
        startOver();
        return true;
    }
    // Kept as the cause, in case restartFromZero() has no fresh start left.
    lastError = tr("Unexpected answer %1 to a range request.").arg(status);
    restartFromZero();
    return false;
}

// Keeps the current reply and takes its body as the whole file. File content, position, checksum
// and byte count have to go back together, or the hash and later range requests would not match
// the file. Clearing the resumed flag stops progress from adding the old offset.
void HttpDownloader::Private::startOver()
{
    file->resize(0);
    file->seek(0);
    q->resetCheckSumData();
    q->setBytesWritten(0);
    q->setBytesBeforeResume(0);
    q->setResumed(false);
}

// Drops reply and file and requests the whole file anew from the current URL, not from the start
// of the redirect chain. The first MaxResumeAttempts calls do so; the next one fails the download.
void HttpDownloader::Private::restartFromZero()
{
    // A server that never continues a file properly is given a bounded
    // number of fresh starts, not an endless loop of them.
    if (++restarts > MaxResumeAttempts) {
        fail(tr("Cannot download %1: %2").arg(displayUrl(requestUrl),
                                              lastError.isEmpty() ? tr("The server cannot continue the transfer.")
                                                                  : lastError));
        return;
    }
    dropReply(true);
    dropFile();
    q->resetCheckSumData();
    q->setResumed(false);
    if (startRequest(requestUrl)) {
        q->startSpeedTimer();
        q->startStallTimer();
    }
}

void HttpDownloader::Private::followRedirect(const QUrl &target)
{
    // A target may be relative: "b.bin" in the answer for "/pkg/a.bin" becomes "/pkg/b.bin" on the
    // same host.
    const QUrl next = requestUrl.resolved(target);
    const QString scheme = next.scheme().toLower();
    const QString from = displayUrl(q->url());
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        fail(tr("Cannot download %1: the redirect to \"%2\" uses the unsupported scheme \"%3\".")
                 .arg(from, displayUrl(next), scheme));
        return;
    }
    // Compared with the current hop, not the first one: after a step from http to https, the way
    // back to http is refused too.
    if (requestUrl.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
        && scheme == QLatin1String("http")) {
        fail(tr("Cannot download %1: the redirect to \"%2\" would leave the secure connection.")
                 .arg(from, displayUrl(next)));
        return;
    }
    if (redirectChain.contains(next)) {
        fail(tr("Cannot download %1: redirect loop detected for \"%2\".").arg(from, displayUrl(next)));
        return;
    }
    // The chain also holds the first URL. With a limit of 10 it has 11 entries after ten
    // redirects, and the eleventh is refused.
    if (redirectChain.size() > MaxRedirects) {
        fail(tr("Cannot download %1: more than %2 redirects.").arg(from).arg(MaxRedirects));
        return;
    }
    redirectChain.append(next);

    dropReply(true);
    // The redirect answer may have had a body, which httpReadyRead() wrote and hashed like file
    // data. Both have to go before the real file begins.
    dropFile();
    q->resetCheckSumData();
    if (startRequest(next))
        q->startStallTimer();
}

// Returns false if the user declines; user and password are then left as they were. Both ways of
// asking can block for as long as the user takes.
bool HttpDownloader::Private::askForCredentials(const QString &realm, const QString &host, QString *user,
                                                QString *password)
{
    // The stored credentials are shown only to their own origin: after a
    // redirect to another one, pressing Ok must not hand them over.
    const QAuthenticator stored = Ostra::isSameOrigin(requestUrl, q->url()) ? q->authenticator() : QAuthenticator();
    if (Ostra::canShowDialogs()) {
        AuthenticationDialog dialog;
        dialog.siteDescription->setText(QCoreApplication::translate("Dialog", "%1 at %2").arg(realm, host));
        dialog.userEdit->setText(stored.user());
        dialog.passwordEdit->setText(stored.password());
        if (dialog.exec() != QDialog::Accepted)
            return false;
        *user = dialog.userEdit->text();
        *password = dialog.passwordEdit->text();
        return true;
    }

    // Without widgets the question goes through the message-box handler, so an
    // automatic answer or the console decides, and the console prompt reads the
    // credentials.
    const QMessageBox::StandardButton answer = Ostra::MessageBoxHandler::showQuestion(
        nullptr, QStringLiteral("authenticationRequired"),
        QCoreApplication::translate("Dialog", "Http authentication required"),
        QCoreApplication::translate("Dialog", "You need to supply a Username and Password to access this site.")
            + QLatin1Char('\n') + QCoreApplication::translate("Dialog", "%1 at %2").arg(realm, host),
        QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel);
    if (answer != QMessageBox::Ok)
        return false;
    Ostra::askForCredentials(user, password, QStringLiteral("Username: "), QStringLiteral("Password: "));
    return true;
}

HttpDownloader::HttpDownloader(QObject *parent)
    : FileDownloader(QStringLiteral("http"), parent)
    , d(new Private(this))
{
    // The shared manager signals for the replies of every downloader in the thread, so these two
    // slots begin by checking whether the reply is theirs.
    connect(d->shared->manager, &QNetworkAccessManager::sslErrors, this, &HttpDownloader::onSslErrors);
    connect(d->shared->manager, &QNetworkAccessManager::authenticationRequired, this,
            &HttpDownloader::onAuthenticationRequired);
    // Without a network-information backend there is nothing to listen to.
    if (QNetworkInformation *information = QNetworkInformation::instance()) {
        connect(information, &QNetworkInformation::reachabilityChanged, this,
                &HttpDownloader::onReachabilityChanged);
    }
}

// The reply is aborted while its manager still exists. The proxy registration is keyed by this
// object's address and has to go before the address becomes invalid, and the shared network is
// released after the last use of its members.
HttpDownloader::~HttpDownloader()
{
    d->dropReply(true);
    d->shared->proxies->remove(this);
    disconnect(d->shared->manager, nullptr, this, nullptr);
    d->ownManager.reset();
    releaseSharedNetwork(d->shared);
    // handleFailure() clears the name, so after a failed download there is nothing to remove here.
    if (autoRemoveDownloadedFile() && !d->resultFileName.isEmpty())
        QFile::remove(d->resultFileName);
    delete d;
}

bool HttpDownloader::canFetch() const
{
    return true;
}

bool HttpDownloader::hasDownloadedFile() const
{
    return d->downloaded;
}

QString HttpDownloader::resultFileName() const
{
    return d->resultFileName;
}

void HttpDownloader::setResultFileName(const QString &fileName)
{
    d->resultFileName = fileName;
}

// A new downloader of the same kind; no URL, file name or setting of this one is carried over.
HttpDownloader *HttpDownloader::duplicate(QObject *parent) const
{
    return new HttpDownloader(parent);
}

int HttpDownloader::stallTimeout() const
{
    return stallTimerInterval();
}

// The time without progress, in milliseconds, after which the request is dropped and resumed.
void HttpDownloader::setStallTimeout(int milliseconds)
{
    setStallTimerInterval(milliseconds);
}

// Does nothing while a request runs or once the file is there. The counters are reset here and not
// in startRequest(), which also serves redirects and restarts within the same download.
void HttpDownloader::doDownload()
{
    if (d->downloaded || d->reply)
        return;
    d->aborted = false; // a cancel of an idle downloader must not swallow the next errors
    d->redirectChain = { url() };
    d->resumeAttempts = 0;
    d->restarts = 0;
    d->stalls = 0;
    d->lastError.clear();
    // startRequest() has already reported the failure, and the timers must not run without a
    // transfer.
    if (!d->startRequest(url()))
        return;
    startSpeedTimer();
    startStallTimer();
}

void HttpDownloader::cancelDownload()
{
    d->aborted = true;
    if (d->reply || d->file) {
        // Cancel also while waiting for a resume (stalled or offline).
        setResumed(false);
        stopStallTimer();
        if (d->reply) {
            // Disconnected first, so that the signals of abort() do not enter the slots and
            // httpDone() runs just once, below.
            QObject::disconnect(d->reply, nullptr, this, nullptr);
            d->reply->abort();
        }
        httpDone(true);
    }
}

void HttpDownloader::httpReadyRead()
{
    auto *sendingReply = qobject_cast<QNetworkReply *>(sender());
    if (sendingReply && sendingReply != d->reply)
        return;
    if (!d->reply || !d->file)
        return;
    // The first data of a range request: before it is written, the status must show that it
    // belongs at the end of the file.
    if (isResumed() && !d->resumeChecked && !d->checkResumedReply())
        return;

    // Large reads, so that a fast transfer is written in few system calls;
    // past its first megabytes, each buffer is hashed beside the reading and
    // writing of the next.
    while (d->reply && d->reply->bytesAvailable() > 0) {
        // A buffer taken here is handed back through addCheckSumBuffer() on each way out, with
        // length 0 when there is nothing to hash. After that call its content must not be used.
        char *buffer = checkSumBuffer();
        const qint64 read = d->reply->read(buffer, checkSumBufferSize());
        if (read <= 0) {
            addCheckSumBuffer(buffer, 0);
            break;
        }
        qint64 written = 0;
        // write() may take less than offered: of 100 bytes it might accept 60, and the next round
        // offers the remaining 40.
        while (written < read) {
            const qint64 n = d->file->write(buffer + written, read - written);
            if (n < 0) {
                addCheckSumBuffer(buffer, 0);
                // Composed first, since abandonTransfer() resets d->file.
                const QString text = tr("Cannot download %1. Writing to file \"%2\" failed: %3")
                                         .arg(displayUrl(url()), d->file->fileName(), d->file->errorString());
                d->abandonTransfer();
                stopStallTimer();
                handleFailure();
                setDownloadAborted(text);
                return;
            }
            written += n;
        }
        addSample(read);
        addCheckSumBuffer(buffer, read);
        // Counts what is in the file, not what the network delivered; resume() uses the number as
        // its offset.
        addBytesWritten(read);
    }
}

// Runs for each progress signal of the current reply and restarts the stall timer, which therefore
// fires after a full interval without progress.
void HttpDownloader::httpReadProgress(qint64 done, qint64 total)
{
    auto *sendingReply = qobject_cast<QNetworkReply *>(sender());
    if (!d->reply || (sendingReply && sendingReply != d->reply))
        return;
    // The body of a redirect answer is not part of the file and must not show as progress.
    if (followRedirects()
        && d->reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl().isValid()) {
        return;
    }
    qint64 received = done;
    qint64 toReceive = total;
    if (isResumed()) {
        // With 1000 bytes from before and 500 of 4000 received now, this reports 1500 of 5000,
        // which is 0.3. An unknown total is negative, stays as it is and gives 0.0.
        received += bytesBeforeResume();
        if (toReceive >= 0)
            toReceive += bytesBeforeResume();
    }
    setProgress(received, toReceive);
    startStallTimer();
    emit downloadProgress(toReceive > 0 ? double(received) / double(toReceive) : 0.0);
}

void HttpDownloader::httpError(QNetworkReply::NetworkError error)
{
    Q_UNUSED(error)
    auto *sendingReply = qobject_cast<QNetworkReply *>(sender());
    if (sendingReply && sendingReply != d->reply)
        return;
    // After a cancel, cancelDownload() calls httpDone() itself.
    if (!d->aborted)
        httpDone(true);
}

// Sorts errors three ways. During a resumed transfer just the reply is dropped, and file and stall
// timer stay for another attempt. Otherwise the transfer is cleaned up and reported as canceled if
// cancelDownload() was called, or as aborted with the reply's error text.
void HttpDownloader::httpDone(bool error)
{
    if (error && isResumed()) {
        // A failed range request is tried again when the stall timer fires.
        if (d->reply)
            d->lastError = d->cleanErrorText(d->reply->errorString());
        d->dropReply(false);
        return;
    }
    if (error) {
        QString text;
        // Noted now, because dropReply() clears the pointer that the later test would need.
        const bool hadReply = d->reply != nullptr || d->file != nullptr;
        if (d->reply)
            text = d->cleanErrorText(d->reply->errorString());
        d->dropReply(false);
        stopStallTimer();
        if (hadReply)
            handleFailure();
        if (!d->aborted) {
            setDownloadAborted(text);
        } else {
            // Reset before the signal, so a download started in response to it does not inherit
            // the cancel.
            d->aborted = false;
            emitDownloadCanceled();
        }
    }
    setResumed(false);
}

void HttpDownloader::httpReqFinished()
{
    auto *sendingReply = qobject_cast<QNetworkReply *>(sender());
    if (!d->reply || (sendingReply && sendingReply != d->reply))
        return;

    // Asked before the error check: an answer that redirects is followed, whatever else the reply
    // reports.
    const QUrl target = d->reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (followRedirects() && target.isValid()) {
        d->followRedirect(target);
        return;
    }
    if (d->reply->error() != QNetworkReply::NoError) {
        // An error answer is never the file, even if its error signal was missed.
        httpDone(true);
        return;
    }
    // An answer without a body brings no readyRead(), so the range check may still be due here.
    if (isResumed() && !d->resumeChecked && !d->checkResumedReply())
        return;

    const QUrl replyUrl = d->reply->url();
    // The lookup blocks until the name is resolved, so it is made just for the most detailed
    // server log, and not for checksum files.
    if (replyUrl.isValid() && Ostra::lcServer().isDebugEnabled()
        && Ostra::LogManager::instance().verboseLevel() == 2
        && !replyUrl.fileName().endsWith(QLatin1String("sha1"))) {
        const QHostInfo info = QHostInfo::fromName(replyUrl.host());
        QStringList addresses;
        for (const QHostAddress &address : info.addresses())
            addresses.append(address.toString());
        qCDebug(Ostra::lcServer).noquote() << "Using host:" << replyUrl.host() << "for"
                                           << displayUrl(replyUrl) << "\nIP:" << addresses;
    }

    // Fetches what the bounded read buffer still holds. It can also end the transfer if writing
    // fails, hence the test that follows.
    httpReadyRead();
    if (!d->reply || !d->file)
        return; // writing failed
    // Pushes out what QFile still buffers before finishDownload() runs.
    d->file->flush();
    QNetworkReply *finishedReply = d->reply;
    // Detached before finishDownload(), so no late signal of this reply is handled and the
    // downloader no longer counts as busy.
    d->reply = nullptr;
    QObject::disconnect(finishedReply, nullptr, this, nullptr);
    finishedReply->deleteLater();
    finishDownload();
}

// The manager asks again after each rejected answer. Stored credentials for the right origin go
// first, then the user is asked once; a third request is left unanswered. Without usable stored
// credentials the user is asked at once.
void HttpDownloader::onAuthenticationRequired(QNetworkReply *reply, QAuthenticator *authenticator)
{
    if (!authenticator || reply != d->reply)
        return;

    const QAuthenticator stored = this->authenticator();
    // Stored credentials belong to the origin (scheme, host and port) of the
    // download's own URL and are never offered to another one reached by a
    // redirect.
    const bool mayUseStored = Ostra::isSameOrigin(d->requestUrl, url()) && !stored.user().isEmpty();
    if (d->authenticationAttempts == 0 && mayUseStored) {
        d->authenticationAttempts = 1;
        authenticator->setUser(stored.user());
        authenticator->setPassword(stored.password());
        return;
    }
    if (d->authenticationAttempts >= 2)
        return; // the network stack ends the request with its authentication error

    // Set before asking, so that another request during the nested event loop does not open a
    // second question.
    d->authenticationAttempts = 2;
    QString user;
    QString password;
    const QString host = d->requestUrl.host(QUrl::FullyDecoded);
    // The question runs a nested event loop: the download may be canceled, or
    // the downloader deleted, before it returns.
    const QPointer<HttpDownloader> self(this);
    const bool answered = d->askForCredentials(authenticator->realm(), host, &user, &password);
    // The first test has to come first: if the downloader is gone, d must not be touched.
    if (!self || reply != d->reply)
        return;
    if (answered) {
        authenticator->setUser(user);
        authenticator->setPassword(password);
        QAuthenticator entered;
        entered.setUser(user);
        entered.setPassword(password);
        // Hands the entered credentials to whoever listens, so that they can be kept for further
        // downloads.
        emit authenticatorChanged(entered);
        return;
    }

    // Declining ends the download; it is reported both as aborted with a text and as canceled.
    d->dropReply(false);
    stopStallTimer();
    handleFailure();
    resetCheckSumData();
    setDownloadAborted(tr("Authentication request canceled."));
    emit downloadCanceled();
}

// Each state other than Online counts as offline. The reply is dropped, but the file and its byte
// count stay, so resume() can continue from there when the network returns.
void HttpDownloader::onReachabilityChanged(QNetworkInformation::Reachability newReachability)
{
    if (newReachability == QNetworkInformation::Reachability::Online) {
        if (isPausedByNetwork()) {
            setPausedByNetwork(false);
            d->resume();
        }
        return;
    }
    // Idle or finished: there is no transfer to pause.
    if (!d->reply && !d->file)
        return;
    d->dropReply(true);
    setPausedByNetwork(true);
    setResumed(false);
    // Waiting for the network must not use up the stall attempts.
    stopStallTimer();
}

// The connection goes on only if ignoreSslErrors() is called on the reply before this slot
// returns, which is why the question is asked in here and blocks.
void HttpDownloader::onSslErrors(QNetworkReply *reply, const QList<QSslError> &errors)
{
    if (reply != d->reply)
        return;

    QStringList texts;
    for (const QSslError &error : errors)
        texts.append(error.errorString());
    const QString joined = texts.join(QLatin1String(", "));
    qCWarning(Ostra::lcInstallerInstallLog).noquote() << joined;

    if (ignoreSslErrors()) {
        reply->ignoreSslErrors(errors);
        return;
    }

    // An answer is remembered for the server's own certificate, never for a
    // certificate of its chain: accepting an untrusted issuer once must not
    // let every other certificate it signed through without a question.
    const QString host = reply->url().host();
    const QSslCertificate peer = reply->sslConfiguration().peerCertificate();
    // Host and certificate are looked up together, so a server that presents another certificate
    // leads to a new question.
    if (FileDownloaderFactory::isCertificateAccepted(host, peer)) {
        reply->ignoreSslErrors(errors);
        return;
    }

    const QString title = tr("Secure Connection Failed");
    const QString text = tr("There was an error during connection to: %1.").arg(displayUrl(reply->url()));
    const QString informative = QStringLiteral("<ul><li>%1</li><li>%2</li></ul>")
        .arg(tr("This could be a problem with the server's configuration, or it could be someone trying to impersonate the server."),
             tr("If you have connected to this server successfully in the past or trust this server, the error may be temporary and you can try again."));

    // The question may run an event loop in which this object is deleted; the pointer then turns
    // null.
    const QPointer<HttpDownloader> self(this);
    // Trusting a certificate nobody vouches for lowers security: no answer
    // for all questions covers it, only the answer for this question or a
    // person who sees it.
    const auto dialog = [&]() {
        QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Yes | QMessageBox::Cancel,
                        Ostra::MessageBoxHandler::defaultParentWidget());
        box.setWindowModality(Qt::WindowModal);
        box.setInformativeText(informative);
        box.setDetailedText(joined);
        QAbstractButton *tryAgain = box.addButton(tr("Try again"), QMessageBox::YesRole);
        box.setDefaultButton(QMessageBox::Cancel);
        box.exec();
        // The added button is not a standard one, and standardButton() would not report it as Yes.
        // A box closed without a button counts as Cancel.
        if (box.clickedButton() == tryAgain)
            return QMessageBox::Yes;
        return box.clickedButton() ? box.standardButton(box.clickedButton()) : QMessageBox::Cancel;
    };
    Ostra::MessageBoxHandler::SecurityAnswerSource source = Ostra::MessageBoxHandler::NobodyAnswered;
    const QMessageBox::StandardButton answer = Ostra::MessageBoxHandler::instance()->showSecurityQuestion(
        Ostra::MessageBoxHandler::defaultParentWidget(), QStringLiteral("SecureConnectionFailed"), title,
        text + QLatin1Char('\n') + joined, QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel, &source,
        Ostra::canShowDialogs() ? std::function<QMessageBox::StandardButton()>(dialog)
                                : std::function<QMessageBox::StandardButton()>());
    const bool accepted = answer == QMessageBox::Yes;
    // Uses local variables alone, as the downloader may already be gone here.
    if (accepted) {
        qCWarning(Ostra::lcInstallerInstallLog).noquote()
            << QStringLiteral("Accepted the untrusted certificate of host %1 for this run (%2): %3")
                   .arg(host,
                        source == Ostra::MessageBoxHandler::AnswerForIdentifier
                            ? QStringLiteral("the answer set for SecureConnectionFailed")
                            : QStringLiteral("the user's answer"),
                        joined);
    }

    // Same order as after the credentials question: the object first, then its reply.
    if (!self || reply != d->reply)
        return; // canceled or deleted while the question was open

    if (accepted) {
        // The answer covers this host and this certificate for this run only.
        FileDownloaderFactory::acceptCertificate(host, peer);
        reply->ignoreSslErrors(errors);
        return;
    }
    if (!d->aborted) {
        // Not aborted, because the network stack ends the handshake itself once this slot returns
        // without ignoring the errors.
        d->fail(tr("Cannot download %1: the certificate of host %2 is not trusted: %3")
                    .arg(displayUrl(reply->url()), host, joined),
                false);
    }
}

void HttpDownloader::timerEvent(QTimerEvent *event)
{
    if (isSpeedTimer(event->timerId())) {
        reportSpeedTick();
    } else if (isStallTimer(event->timerId())) {
        // A silent server costs what a silent index server costs: a line per
        // stall, and a failure after the same number of attempts.
        stopStallTimer();
        // The file and its byte count stay, so that resume() can continue behind them.
        d->dropReply(true);
        // With MaxStallRetries at 3, the first three stalls lead to a resume and the fourth fails,
        // which makes the four attempts named in the text. A range request that failed earlier is
        // counted here as well, when the timer fires.
        if (++d->stalls > Ostra::Downloader::MaxStallRetries) {
            d->fail(tr("Cannot download %1: no data received for %2 ms in each of %3 attempts")
                        .arg(displayUrl(d->requestUrl))
                        .arg(stallTimeout())
                        .arg(Ostra::Downloader::MaxStallRetries + 1));
            return;
        }
        qCInfo(Ostra::lcInstallerInstallLog).noquote()
            << QStringLiteral("No data from %1 for %2 ms; trying again.").arg(displayUrl(d->requestUrl)).arg(stallTimeout());
        d->resume();
    }
}

// Brings the downloader back to idle. Deleting a temporary file object also removes the file from
// disk, while a named file is just closed. As the name is cleared, a further download goes to a
// temporary file unless setResultFileName() is called again.
void HttpDownloader::handleFailure()
{
    d->downloaded = false;
    d->resultFileName.clear();
    delete d->file;
    d->file = nullptr;
    stopSpeedTimer();
    stopStallTimer();
}

// Turns the open file into the result. The name is read before the object is deleted, and for a
// temporary file auto-removal is switched off first, or deleting the object would delete the
// download with it.
void HttpDownloader::handleSuccess()
{
    d->downloaded = true;
    if (d->file) {
        d->resultFileName = d->file->fileName();
        if (auto *temporary = qobject_cast<QTemporaryFile *>(d->file))
            temporary->setAutoRemove(false);
        delete d->file;
        d->file = nullptr;
    }
    stopSpeedTimer();
    stopStallTimer();
    setResumed(false);
}

} // namespace NyUpdater
