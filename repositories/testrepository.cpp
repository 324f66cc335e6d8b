/*
 * Tests a repository by downloading its Updates.xml and parsing it, under a ten-second timer.
 * doStart() launches the download task, and the future watcher brings its end to
 * downloadCompleted(), which turns the result or the exception into the job's final code. When a
 * server or proxy asks for credentials, the user is prompted and doStart() is queued again with
 * the answer. Cancelling and timing out both go through reset() before they finish the job.
 */
#include <repositories/testrepository.h>

#include <core/packagemanagercore.h>
#include <foundation/errors.h>
#include <foundation/secretmask.h>
#include <foundation/xmldepth.h>
#include <repositories/credentialprompts.h>
#include <repositories/downloadfiletask.h>
#include <repositories/packagemanagerproxyfactory.h>

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRandomGenerator>
#include <QtNetwork/QAuthenticator>
#include <QtXml/QDomDocument>

namespace Ostra {

TestRepository::TestRepository(PackageManagerCore *core)
    : Job(core), m_core(core)
{
    setAutoDelete(false);
    setCapabilities(Cancelable);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &TestRepository::onTimeout);
    connect(&m_xmlTask, &QFutureWatcherBase::finished, this, &TestRepository::downloadCompleted);
}

TestRepository::~TestRepository()
{
    // reset() only requests cancellation. The wait keeps m_downloadTask, which the running future
    // still uses, from being destroyed under it.
    reset();
    if (m_xmlTask.isRunning())
        m_xmlTask.waitForFinished();
}

Repository TestRepository::repository() const
{
    return m_repository;
}

void TestRepository::setRepository(const Repository &repository)
{
    reset();
    m_repository = repository;
}

void TestRepository::reset()
{
    m_timer.stop();
    setError(NoError);
    setErrorString(QString());
    try {
        if (m_xmlTask.isRunning())
            m_xmlTask.cancel();
    } catch (...) {
    }
}

void TestRepository::doStart()
{
    reset();
    if (!m_core) {
        finishWithErrorCode(Canceled, tr("Missing package manager core engine."));
        return;
    }
    if (m_repository.url().isEmpty()) {
        finishWithErrorCode(InputError, tr("Empty repository URL."));
        return;
    }
    // A restart may come while the earlier download still winds down.
    if (m_xmlTask.isRunning()) {
        // Disconnected during the wait so that the end of the old download is not taken for the
        // result of the new one.
        m_xmlTask.disconnect(this);
        m_xmlTask.waitForFinished();
        connect(&m_xmlTask, &QFutureWatcherBase::finished, this, &TestRepository::downloadCompleted);
    }

    QAuthenticator authenticator;
    authenticator.setUser(m_repository.username());
    authenticator.setPassword(m_repository.password());

    // The random number makes each request's address different, so a cache on the way cannot
    // answer with an older copy of the file.
    const QString source = m_repository.url().toString() + QLatin1String("/Updates.xml?")
        + QString::number(QRandomGenerator::global()->generate());
    FileTaskItem item(source);
    item.insert(TaskRole::Authenticator, QVariant::fromValue(authenticator));

    // Each start gets its own ten seconds. The timer is stopped before any credential prompt, so
    // the time a user spends typing does not count.
    m_timer.start(10000);
    m_downloadTask = std::make_unique<DownloadFileTask>(item);
    m_downloadTask->setProxyFactory(m_core->proxyFactory());
    m_xmlTask.setFuture(runTask<FileTaskResult>(m_downloadTask.get()));
}

void TestRepository::doCancel()
{
    reset();
    finishWithErrorCode(Canceled, tr("Download canceled."));
}

void TestRepository::onTimeout()
{
    // reset() clears the error and its text, so it has to run before the finishing call, not after
    // it.
    reset();
    finishWithErrorCode(Canceled, tr("Timeout while testing repository \"%1\".").arg(maskSecrets(m_repository.displayname())));
}

void TestRepository::downloadCompleted()
{
    // A cancelled or timed-out download still reports its end later; the job already has its
    // outcome by then, and this keeps it from being replaced.
    if (error() != NoError || isFinished())
        return;

    // The download has ended, however it went.
    m_timer.stop();
    QString fileName;
    try {
        // results() rethrows an exception that the download stored in the future, which is why the
        // failures are handled by the catch blocks below.
        const QList<FileTaskResult> results = m_xmlTask.future().results();
        if (!results.isEmpty())
            fileName = results.first().value(TargetFile).toString();
    } catch (const AuthenticationRequiredException &e) {
        if (e.type() == AuthenticationRequiredException::Server) {
            QString user;
            QString password;
            const bool accepted = execServerAuthenticationDialog(e, &user, &password);
            if (accepted) {
                m_repository.setUsername(user);
                m_repository.setPassword(password);
            }
            // Queued, so the restart runs after this handler has returned: doStart() replaces the
            // task and the future being handled here. It reads the new user name and password from
            // m_repository.
            QMetaObject::invokeMethod(this, accepted ? "doStart" : "doCancel", Qt::QueuedConnection);
        } else if (e.type() == AuthenticationRequiredException::Proxy) {
            QString user;
            QString password;
            const bool accepted = execProxyCredentialsDialog(e.proxy(), &user, &password);
            // The credentials go to the core rather than to the repository; the restarted download
            // meets them through the core's proxy factory.
            if (accepted)
                PackageManagerProxyFactory::addProxyCredentialsTo(m_core, e.proxy(), user, password);
            // A rejected prompt would only meet the same request again, for
            // ever: it ends the test instead.
            QMetaObject::invokeMethod(this, accepted ? "doStart" : "doCancel", Qt::QueuedConnection);
        } else {
            finishWithErrorCode(DownloadError, tr("Authentication failed."));
        }
        return;
    } catch (const TaskException &e) {
        finishWithErrorCode(DownloadError, e.message());
        return;
    } catch (const QUnhandledException &e) {
        finishWithErrorCode(DownloadError, QString::fromLocal8Bit(e.what()));
        return;
    } catch (...) {
        finishWithErrorCode(DownloadError, tr("Unknown error while testing repository \"%1\".")
                                               .arg(maskSecrets(m_repository.displayname())));
        return;
    }

    QFile file(fileName);
    if (fileName.isEmpty()) {
        finishWithErrorCode(DownloadError, tr("Cannot open Updates.xml for reading: %1").arg(tr("Nothing was downloaded.")));
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        finishWithErrorCode(DownloadError, tr("Cannot open Updates.xml for reading: %1").arg(file.errorString()));
        return;
    }
    QDomDocument document;
    QString message;
    const XmlDepthError depth = checkXmlDepth(&file);
    // The depth check comes first and short-circuits: a document it rejects never reaches the DOM
    // parser, and its own message is reported instead.
    const bool parsed = depth.isEmpty() && document.setContent(&file, &message);
    if (!depth.isEmpty())
        message = depth.toString();
    file.close();
    // The download went to a temporary file of its own.
    if (!m_repository.url().isLocalFile()
        || QFileInfo(fileName) != QFileInfo(m_repository.url().toLocalFile() + QLatin1String("/Updates.xml"))) {
        // The file is spared only if it is the local repository's own: for a repository in
        // /srv/repo, /srv/repo/Updates.xml stays, while a copy in a temporary folder is deleted.
        file.remove();
    }
    if (!parsed) {
        finishWithErrorCode(UpdatesXmlError, tr("Cannot parse Updates.xml: %1").arg(message));
        return;
    }
    finishWithErrorCode(NoError, QString());
}

} // namespace Ostra
