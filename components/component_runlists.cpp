#include <components/component.h>
#include <components/component_p.h>

#include <foundation/consoleutils.h>
#include <foundation/loggingcategories.h>

#include <QtCore/QDir>
#include <QtCore/QRegularExpression>

// The lists a component keeps for the runs: archives to download, processes
// to stop before an update and paths to remove at uninstallation.

namespace Ostra {

QStringList Component::downloadableArchives()
{
    // The archives named by the package record enter the list once: a run
    // asks for the list more than once (space checks, download, offline
    // generation) and each archive must be fetched only once.
    if (!d->m_downloadableArchivesValueApplied) {
        d->m_downloadableArchivesValueApplied = true;
        const QStringList names = d->m_downloadableArchivesValue.split(commaRegExp(), Qt::SkipEmptyParts);
        for (const QString &name : names)
            addDownloadableArchive(name);
    }
    return d->m_downloadableArchives;
}

void Component::setDownloadableArchivesValue(const QString &value)
{
    d->m_downloadableArchivesValue = value;
    d->m_downloadableArchivesValueApplied = false;
}

void Component::addDownloadableArchive(const QString &path)
{
    qCDebug(lcDeveloperBuild) << "addDownloadable" << path;
    d->m_downloadableArchives.append(value(QStringLiteral("Version")) + path);
}

void Component::removeDownloadableArchive(const QString &path)
{
    d->m_downloadableArchives.removeAll(path);
}

QStringList Component::stopProcessForUpdateRequests() const
{
    QStringList cleaned;
    cleaned.reserve(d->m_stopProcessForUpdateRequests.size());
    for (const QString &process : std::as_const(d->m_stopProcessForUpdateRequests))
        cleaned.append(QDir::cleanPath(process));
    return cleaned;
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
