/*
 * Searches the package sources in four steps: fetch the indexes, parse them on pool threads, drop
 * the unusable ones, then merge the packages by name into m_updates. m_updatesInfoList carries
 * each index with its source and, for remote sources, its downloader from step to step. Downloads
 * and parses end in slots that raise a counter and wake waitFor(), which runs a nested event loop.
 * A step returns false when it is stopped or left with nothing to work on, and runTask() then
 * clears both tables.
 */
#include <repositories/updatefinder.h>

#include <foundation/consoleutils.h>
#include <foundation/fileutils.h>
#include <foundation/loggingcategories.h>
#include <foundation/secretmask.h>
#include <repositories/filedownloader.h>
#include <repositories/filedownloaderfactory.h>
#include <repositories/localpackagehub.h>
#include <repositories/parsexmlfilestask.h>
#include <repositories/updatesinfo.h>
#include <repositories/versioncompare.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QEventLoop>
#include <QtCore/QFileInfo>
#include <QtCore/QFutureWatcher>

namespace NyUpdater {

namespace {

QString sourceName(const UpdateSourceEntry &source)
{
    return QFileInfo(source.url.toLocalFile()).fileName();
}

} // namespace

UpdateFinder::UpdateFinder()
    : Task(QStringLiteral("UpdateFinder"), Stoppable)
{
}

UpdateFinder::~UpdateFinder()
{
    clear();
}

// The finder keeps ownership: the pointers die with the next run or with the finder, so callers
// must copy what they want to keep. The order is not fixed, as it comes from a QHash.
QList<Update *> UpdateFinder::updates() const
{
    return m_updates.values();
}

void UpdateFinder::setPackageSources(const QSet<UpdateSourceEntry> &sources)
{
    m_packageSources = sources;
}

void UpdateFinder::setLocalPackageHub(const QWeakPointer<LocalPackageHub> &hub)
{
    m_localPackageHub = hub;
}

// Deletes what a run owns. Called at the start of a run, after a failed or stopped step and by the
// destructor; it blocks until running parse tasks end. The sources, the hub and m_cancel stay as
// they are.
void UpdateFinder::clear()
{
    // Parse tasks still running on the pool use the parsers and tasks below.
    const QList<QFutureWatcherBase *> watchers = findChildren<QFutureWatcherBase *>();
    for (QFutureWatcherBase *watcher : watchers)
        watcher->waitForFinished();
    qDeleteAll(m_updates);
    m_updates.clear();
    for (auto it = m_updatesInfoList.cbegin(); it != m_updatesInfoList.cend(); ++it) {
        delete it.key();
        delete it.value().second;
    }
    m_updatesInfoList.clear();
    qDeleteAll(m_xmlFileTasks);
    m_xmlFileTasks.clear();
    m_downloadCompleted = 0;
    m_downloadsToComplete = 0;
    m_parseTasksFinished = 0;
    m_parseTasksStarted = 0;
}

void UpdateFinder::runTask()
{
    // Earlier results go before the checks, so a run that ends at a missing hub or an empty source
    // set leaves no old updates behind.
    clear();
    m_cancel = false;

    m_lockedHub = m_localPackageHub.toStrongRef();
    const auto release = qScopeGuard([this] { m_lockedHub.reset(); });
    if (!m_lockedHub) {
        reportError(tr("Cannot access the package information of this application."));
        return;
    }
    if (!m_lockedHub->isValid()) {
        reportError(m_lockedHub->errorString());
        return;
    }
    if (m_packageSources.isEmpty()) {
        reportError(tr("No package sources set for this application."));
        return;
    }

    if (!downloadUpdateXMLFiles() || m_cancel) { clear(); return; }
    if (!parseUpdateXMLFiles() || m_cancel) { clear(); return; }
    if (!removeInvalidObjects() || m_cancel) { clear(); return; }
    if (!computeApplicableUpdates() || m_cancel) { clear(); return; }

    const int count = int(m_updates.count());
    reportProgress(100, tr("%n update(s) found.", nullptr, count));
    reportDone();
}

// The flag must be set before the wake-up: waitFor() looks at it as soon as its loop ends and
// would otherwise go back to sleep.
bool UpdateFinder::stopTask()
{
    m_cancel = true;
    wake();
    return true;
}

bool UpdateFinder::pauseTask()
{
    return false;
}

bool UpdateFinder::resumeTask()
{
    return false;
}

void UpdateFinder::wake()
{
    if (m_waitLoop)
        m_waitLoop->quit();
}

// Sleeps in an event loop until a download or parse task reports, a stop
// arrives, or both counters meet.
bool UpdateFinder::waitFor(const int *finished, const int *started)
{
    // A wake-up may stand for just one finished item, so both conditions are checked again each
    // time round. The counters come in as pointers because slots change them while the loop runs.
    for (;;) {
        if (m_cancel)
            return false;
        // With nothing started, 0 equals 0 and the wait ends here, so the division below never
        // sees a zero.
        if (*finished == *started)
            return true;
        reportProgress(*finished * 100 / *started, tr("Downloading Updates.xml from update sources."));
        QEventLoop loop;
        m_waitLoop = &loop;
        loop.exec();
        // Cleared before loop goes out of scope, so a later wake() cannot reach a destroyed event
        // loop.
        m_waitLoop = nullptr;
    }
}

// Creates an entry for each usable source, then starts the downloads in a second pass. Returns
// false only when stopped; failed downloads are reported by the parse step.
bool UpdateFinder::downloadUpdateXMLFiles()
{
    for (const UpdateSourceEntry &source : std::as_const(m_packageSources)) {
        const QUrl url = QUrl(QStringLiteral("%1/Updates.xml").arg(source.url.toString()), QUrl::TolerantMode);
        const QString scheme = url.scheme();
        // A local index is read where it lies: it gets its file name at once and a null
        // downloader, which later passes skip.
        if (scheme == QLatin1String("resource") || scheme == QLatin1String("file")) {
            auto *info = new UpdatesInfo(source.scriptsPostLoadByDefault);
            info->setFileName(Ostra::pathFromUrl(url));
            m_updatesInfoList.insert(info, qMakePair(source, nullptr));
            continue;
        }
        FileDownloader *downloader = FileDownloaderFactory::create(scheme, this);
        if (!downloader) {
            // One unusable source must not hide the others.
            reportError(tr("Cannot download package source %1 from \"%2\": unsupported URL scheme \"%3\".")
                            .arg(Ostra::maskedUrl(url), Ostra::maskedUrl(source.url), scheme));
            continue;
        }
        downloader->setUrl(url);
        downloader->setAutoRemoveDownloadedFile(true);
        // All three outcomes lead to one slot, since the wait counts ended downloads, not good
        // ones. A downloader must emit exactly one of them, once, or the counters do not meet.
        connect(downloader, &FileDownloader::downloadCanceled, this, &UpdateFinder::slotDownloadDone);
        connect(downloader, &FileDownloader::downloadCompleted, this, &UpdateFinder::slotDownloadDone);
        connect(downloader, &FileDownloader::downloadAborted, this, &UpdateFinder::slotDownloadDone);
        m_updatesInfoList.insert(new UpdatesInfo(source.scriptsPostLoadByDefault), qMakePair(source, downloader));
    }

    m_downloadCompleted = 0;
    m_downloadsToComplete = 0;
    for (auto it = m_updatesInfoList.cbegin(); it != m_updatesInfoList.cend(); ++it) {
        if (FileDownloader *downloader = it.value().second) {
            ++m_downloadsToComplete;
            downloader->download();
        }
    }
    return waitFor(&m_downloadCompleted, &m_downloadsToComplete);
}

// Success is not judged here; parseUpdateXMLFiles() asks hasDownloadedFile(). Progress is scaled
// to 45 percent: 3 of 4 done gives 75, and 75 * 45 / 100 reports 33.
void UpdateFinder::slotDownloadDone()
{
    ++m_downloadCompleted;
    const int percent = m_downloadsToComplete == 0 ? 0 : m_downloadCompleted * 100 / m_downloadsToComplete;
    reportProgress(percent * 45 / 100, tr("Downloading Updates.xml from update sources."));
    wake();
}

bool UpdateFinder::parseUpdateXMLFiles()
{
    m_parseTasksFinished = 0;
    m_parseTasksStarted = 0;
    for (auto it = m_updatesInfoList.begin(); it != m_updatesInfoList.end(); ++it) {
        UpdatesInfo *info = it.key();
        if (FileDownloader *downloader = it.value().second) {
            if (downloader->hasDownloadedFile()) {
                info->setFileName(downloader->resultFileName());
            } else {
                reportError(tr("Cannot download package source %1 from \"%2\".")
                                .arg(Ostra::maskSecrets(downloader->url().toDisplayString()),
                                     Ostra::maskedUrl(it.value().first.url)));
            }
        }
        // A failed download left the name empty. Such an index starts no task and stays in the
        // list for removeInvalidObjects() to judge.
        if (info->fileName().isEmpty())
            continue;
        auto *task = new ParseXmlFilesTask(info);
        m_xmlFileTasks.append(task);
        // Being a child of the finder lets clear() find the watcher and wait for its task.
        auto *watcher = new QFutureWatcher<void>(this);
        // Connected before setFuture(), so that the finished signal of a very quick task is not
        // missed.
        connect(watcher, &QFutureWatcherBase::finished, this, &UpdateFinder::parseUpdatesXmlTaskFinished);
        ++m_parseTasksStarted;
        watcher->setFuture(Ostra::runTask<void>(task));
    }
    return waitFor(&m_parseTasksFinished, &m_parseTasksStarted);
}

void UpdateFinder::parseUpdatesXmlTaskFinished()
{
    ++m_parseTasksFinished;
    const int percent = m_parseTasksStarted == 0 ? 0 : m_parseTasksFinished * 100 / m_parseTasksStarted;
    reportProgress(percent * 45 / 100, tr("Downloading Updates.xml from update sources."));
    if (auto *watcher = static_cast<QFutureWatcher<void> *>(sender())) {
        watcher->waitForFinished();
        // The watcher is the sender of the signal being handled, so its deletion is left to the
        // event loop.
        watcher->deleteLater();
    }
    wake();
}

// A bad index costs only its own source; the step fails only when none is left. waitFor() has seen
// the parse tasks finish, so none of them is still using an entry deleted here.
bool UpdateFinder::removeInvalidObjects()
{
    for (auto it = m_updatesInfoList.begin(); it != m_updatesInfoList.end();) {
        UpdatesInfo *info = it.key();
        if (info->isValid()) {
            ++it;
            continue;
        }
        reportError(info->errorString());
        delete it.value().second;
        delete info;
        it = m_updatesInfoList.erase(it);
    }
    if (m_updatesInfoList.isEmpty())
        return false;
    reportProgress(49, tr("Updates.xml file(s) downloaded from update sources."));
    return true;
}

bool UpdateFinder::computeApplicableUpdates()
{
    const int count = int(m_updatesInfoList.count());
    int index = 0;
    for (auto it = m_updatesInfoList.cbegin(); it != m_updatesInfoList.cend(); ++it) {
        const QList<PackageUpdateInfo> packages = applicablePackages(*it.key());
        if (packages.isEmpty())
            continue;
        if (m_cancel)
            return false;
        addPackages(packages, it.value().first);
        if (m_cancel)
            return false;
        // Progress climbs from 51: with 4 indexes and index 2, 50 * 49 / 100 is 24, which reports
        // 75. Sources without applicable packages do not raise index.
        reportProgress(51 + (index * 100 / count) * 49 / 100, tr("Computing applicable updates."));
        ++index;
    }
    reportProgress(99, tr("Application updates computed."));
    return true;
}

QStringList UpdateFinder::otherApplications() const
{
    return m_otherApplications;
}

QString UpdateFinder::applicationName() const
{
    return m_applicationName;
}

QList<PackageUpdateInfo> UpdateFinder::applicablePackages(const UpdatesInfo &info)
{
    if (info.packageUpdateCount() == 0 || !m_lockedHub)
        return {};
    if (info.applicationName() == QLatin1String("{AnyApplication}"))
        return info.packageUpdates();

    // A blank next to a comma goes, blanks inside a name stay: "My App, Tool ,Kit" becomes "My
    // App,Tool,Kit".
    QString names = info.applicationName();
    names.replace(QLatin1String(", "), QLatin1String(","));
    names.replace(QLatin1String(" ,"), QLatin1String(","));
    QStringList list = names.split(Ostra::commaRegExp());
    list.removeAll(QString());
    const QString installed = m_lockedHub->isValid() ? m_lockedHub->applicationName()
                                                     : QCoreApplication::applicationName();
    m_applicationName = installed;
    if (list.contains(installed))
        return info.packageUpdates();
    // The whole name text is kept as one entry, not its split parts.
    if (!m_otherApplications.contains(info.applicationName())) {
        m_otherApplications.append(info.applicationName());
        m_otherApplications.sort();
    }
    return {};
}

// Merges one source into m_updates, which owns one Update per name. With 1.2 at priority 1 stored,
// 1.3 replaces it at any priority, another 1.2 only with a priority above 1, and 1.1 never does.
// On a full tie the one merged first stays.
void UpdateFinder::addPackages(const QList<PackageUpdateInfo> &packages, const UpdateSourceEntry &source)
{
    for (const PackageUpdateInfo &package : packages) {
        const QString name = package.data.value(QStringLiteral("Name")).toString();
        Update *existing = m_updates.value(name);
        if (!existing) {
            m_updates.insert(name, new Update(source, package.data));
            continue;
        }
        const int comparison = compareVersionStrings(package.data.value(QStringLiteral("Version")).toString(),
                                                     existing->data(QStringLiteral("Version")).toString());
        const bool versionWins = comparison > 0;
        const bool priorityWins = comparison == 0 && source.priority > existing->source().priority;
        if (!versionWins && !priorityWins)
            continue;

        // The pieces name the removed update and the package that replaced it.
        const auto describe = [priorityWins](const QString &version, const UpdateSourceEntry &s) {
            QString text = version + QStringLiteral(", Source: ") + sourceName(s);
            if (priorityWins)
                text += QStringLiteral(", Priority: ") + QString::number(s.priority);
            return text;
        };
        qCDebug(Ostra::lcDeveloperBuild).noquote().nospace()
            << "Remove Package 'Name: " << name << ", Version: "
            << describe(existing->data(QStringLiteral("Version")).toString(), existing->source())
            << (priorityWins ? "' found a package with higher priority 'Name: "
                             : "' found a package with higher version 'Name: ")
            << name << ", Version: " << describe(package.data.value(QStringLiteral("Version")).toString(), source)
            << "'";
        // Deleted only now because the log text above still reads it; insert() then overwrites the
        // old pointer under the same name.
        delete existing;
        m_updates.insert(name, new Update(source, package.data));
    }
}

} // namespace NyUpdater
