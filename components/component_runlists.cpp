#include <components/component.h>
#include <components/component_p.h>

// The lists a component keeps for the runs: archives to download, processes
// to stop before an update and paths to remove at uninstallation.

namespace Ostra {

QStringList Component::downloadableArchives()
{
    return d->m_downloadableArchives;
}

void Component::setDownloadableArchivesValue(const QString &value)
{
    d->m_downloadableArchivesValue = value;
}

void Component::addDownloadableArchive(const QString &path)
{
    d->m_downloadableArchives.append(value(QStringLiteral("Version")) + path);
}

void Component::removeDownloadableArchive(const QString &path)
{
    d->m_downloadableArchives.removeAll(path);
}

QStringList Component::stopProcessForUpdateRequests() const
{
    return d->m_stopProcessForUpdateRequests;
}

void Component::addStopProcessForUpdateRequest(const QString &process)
{
    d->m_stopProcessForUpdateRequests.append(process);
}

void Component::removeStopProcessForUpdateRequest(const QString &process)
{
    d->m_stopProcessForUpdateRequests.removeAll(process);
}

void Component::setStopProcessForUpdateRequest(const QString &process, bool requested)
{
    if (requested)
        addStopProcessForUpdateRequest(process);
    else
        removeStopProcessForUpdateRequest(process);
}

QList<QPair<QString, bool>> Component::pathsForUninstallation() const
{
    return d->m_pathsForUninstallation;
}

void Component::registerPathForUninstallation(const QString &path, bool wipe)
{
    d->m_pathsForUninstallation.append(qMakePair(path, wipe));
}

} // namespace Ostra
