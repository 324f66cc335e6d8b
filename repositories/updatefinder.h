#pragma once

#include <repositories/task.h>
#include <repositories/update.h>

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QSet>
#include <QtCore/QWeakPointer>

QT_BEGIN_NAMESPACE
class QEventLoop;
QT_END_NAMESPACE

namespace NyUpdater {

class FileDownloader;
class LocalPackageHub;
class ParseXmlFilesTask;
class UpdatesInfo;
struct PackageUpdateInfo;

// Finds the available updates of an installation: fetches the Updates.xml of
// every package source, parses them on the thread pool, keeps the indexes of
// the installed application and reduces their packages to one update per
// name (higher version first, then higher source priority). run() returns
// after the whole search; the waits process the events of the calling thread.
class UpdateFinder : public Task
{
    Q_OBJECT
    Q_DISABLE_COPY(UpdateFinder)

public:
    UpdateFinder();
    ~UpdateFinder() override;

    QList<Update *> updates() const;
    // The application names of the package sources whose packages are for
    // another application than this one, sorted, each once.
    QStringList otherApplications() const;
    // The name of this application as the sources are compared with it.
    QString applicationName() const;

    void setPackageSources(const QSet<UpdateSourceEntry> &sources);
    void setLocalPackageHub(const QWeakPointer<LocalPackageHub> &hub);

private Q_SLOTS:
    void runTask() override;
    bool stopTask() override;
    bool pauseTask() override;
    bool resumeTask() override;

    void slotDownloadDone();
    void parseUpdatesXmlTaskFinished();

private:
    void clear();
    bool downloadUpdateXMLFiles();
    bool parseUpdateXMLFiles();
    bool removeInvalidObjects();
    bool computeApplicableUpdates();
    QList<PackageUpdateInfo> applicablePackages(const UpdatesInfo &info);
    void addPackages(const QList<PackageUpdateInfo> &packages, const UpdateSourceEntry &source);
    bool waitFor(const int *finished, const int *started);
    void wake();

    QSet<UpdateSourceEntry> m_packageSources;
    QWeakPointer<LocalPackageHub> m_localPackageHub;
    QSharedPointer<LocalPackageHub> m_lockedHub;
    QHash<QString, Update *> m_updates;
    QStringList m_otherApplications;
    QString m_applicationName;
    bool m_cancel = false;
    int m_downloadCompleted = 0;
    int m_downloadsToComplete = 0;
    int m_parseTasksFinished = 0;
    int m_parseTasksStarted = 0;
    QHash<UpdatesInfo *, QPair<UpdateSourceEntry, FileDownloader *>> m_updatesInfoList;
    QList<ParseXmlFilesTask *> m_xmlFileTasks;
    QEventLoop *m_waitLoop = nullptr;
};

} // namespace NyUpdater
