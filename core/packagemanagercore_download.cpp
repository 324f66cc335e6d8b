#include <core/packagemanagercore.h>
#include <core/packagemanagercore_p.h>

#include <components/component.h>
#include <core/progresscoordinator.h>
#include <foundation/errors.h>
#include <repositories/downloadarchivesjob.h>

// Download of the archives of the components a run installs.

namespace Ostra {

int PackageManagerCore::downloadArchives(double share)
{
    QList<QPair<QString, QString>> archivesToDownload;
    quint64 totalSize = 0;
    const QList<Component *> components = componentsToInstallInOrder();
    for (Component *component : components) {
        const QStringList archives = component->downloadableArchives();
        for (const QString &archive : archives) {
            archivesToDownload.append(qMakePair(
                QStringLiteral("installer://%1/%2").arg(component->name(), archive),
                QStringLiteral("%1/%2/%3")
                    .arg(component->repositoryUrl().toString(), component->name(), archive)));
        }
        bool ok = false;
        const quint64 size = component->value(QStringLiteral("CompressedSize")).toULongLong(&ok);
        if (ok)
            totalSize += size;
    }
    if (archivesToDownload.isEmpty())
        return 0;

    ProgressCoordinator *coordinator = ProgressCoordinator::instance();
    coordinator->emitLabelAndDetailTextChanged(QLatin1Char('\n') + tr("Downloading packages..."));

    DownloadArchivesJob job(this, QStringLiteral("downloadArchiveJob"));
    job.setAutoDelete(false);
    job.setArchiveList(archivesToDownload);
    job.setTotalDownloadSize(qint64(totalSize));

    connect(this, &PackageManagerCore::installationInterrupted, &job, &Job::cancel);
    connect(&job, &DownloadArchivesJob::outputTextChanged, coordinator,
            &ProgressCoordinator::emitLabelAndDetailTextChanged);
    connect(&job, &DownloadArchivesJob::downloadStatusChanged, coordinator,
            &ProgressCoordinator::additionalProgressStatusChanged);
    connect(&job, &DownloadArchivesJob::fileDownloadReady, d, &PackageManagerCorePrivate::addPathForDeletion);
    connect(&job, &DownloadArchivesJob::hashDownloadReady, d, &PackageManagerCorePrivate::addPathForDeletion);
    coordinator->registerPartProgress(&job, SIGNAL(progressChanged(double)), share);

    job.start();
    job.waitForFinished();

    if (job.error() == Job::Canceled)
        interrupt();
    else if (job.error() != Job::NoError)
        throw Error(job.errorString());

    if (d->statusCanceledOrFailed())
        throw Error(tr("Installation canceled by user."));

    coordinator->emitAdditionalProgressStatus(tr("All downloads finished."));
    emit downloadArchivesFinished();
    return job.registeredArchiveCount();
}

void PackageManagerCorePrivate::addPathForDeletion(const QString &path)
{
    m_tempPathDeleter.add(path);
}

} // namespace Ostra
