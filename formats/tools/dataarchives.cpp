/*
 * Turns the data folders of packages into archives with SHA-1 files beside them in a repository
 * folder, and records the resulting paths in the packages. archiveComponentData() first names the
 * archives and queues a job for each one, then lets a thread pool run the jobs through
 * createArchive() or a plain copy, and at last raises the first failure or stores the results. A
 * worker writes to its own job alone, so the packages are changed only by the calling thread.
 * createArchive() builds under a temporary name and moves the finished archive into place.
 */
#include <formats/tools/dataarchives.h>

#include <formats/abstractarchive.h>
#include <formats/archivefactory.h>
#include <formats/fileio.h>
#include <formats/tools/inputchecks.h>
#include <formats/tools/writerhelpers.h>
#include <foundation/errors.h>
#include <foundation/sysinfo.h>
#include <foundation/temppaths.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtConcurrent/QtConcurrentMap>
#include <QtCore/QHash>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>

#include <algorithm>
#include <memory>
#include <optional>

namespace OstraTools {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("OstraTools", text);
}

// QFile::copy() does not overwrite, so a target that already exists ends in the exception too.
void copyFileOrThrowPlain(const QString &source, const QString &target)
{
    QFile file(source);
    if (!file.copy(target)) {
        throw Ostra::Error(tr("Cannot copy file \"%1\" to \"%2\": %3")
                               .arg(source, target, file.errorString()));
    }
}

// The SHA-1 of the whole archive, written next to it as 40 lower-case hex
// digits without a line end.
QByteArray writeChecksumFile(const QString &archivePath, const QString &checksumPath)
{
    qDebug().noquote() << "Hash is stored in" << checksumPath;
    qDebug().noquote() << "Creating hash of archive" << archivePath;
    // The hash is read back from the file on disk, so the archive must be complete at this path
    // before the call.
    const QByteArray digits = sha1OfFile(archivePath).toHex();
    QFile checksum(checksumPath);
    Ostra::openDeviceForWriting(&checksum);
    Ostra::writeRawBytes(&checksum, digits);
    qDebug().noquote() << "Generated sha1 hash:" << QString::fromLatin1(digits);
    // close() flushes what is still buffered, so a full disk may show up only here. That is why
    // the error is tested after closing and not before.
    checksum.close();
    if (checksum.error() != QFileDevice::NoError) {
        throw Ostra::Error(tr("Cannot write file \"%1\": %2")
                               .arg(checksumPath, checksum.errorString()));
    }
    return digits;
}

// Decides whether a file from a data folder is shipped as it is or packed with the loose files. A
// name without a handler gives false, and so does a file whose handler cannot open it or does not
// support its content.
bool isReadableArchive(const QString &path)
{
    std::unique_ptr<Ostra::AbstractArchive> archive(
        Ostra::ArchiveFactory::instance().create(path));
    if (!archive)
        return false;
    const bool supported = archive->open(QIODevice::ReadOnly) && archive->isSupported();
    archive->close();
    return supported;
}

// One data archive to write: made from sources (compressed) or copied as it
// is; then its checksum file. Filled in by the worker that writes it.
struct ArchiveJob
{
    QString archivePath;
    QStringList sources;  // compress these ...
    // writeArchive() tests this field alone: empty means that the archive is compressed from
    // sources.
    QString copiedFrom;   // ... or copy this archive
    QByteArray digits;    // the checksum written
    // Set by the worker instead of throwing across the thread, and read once the workers have
    // ended. No value means success.
    std::optional<QString> error;
};

// Memory one compression may take: the LZMA encoder's dictionary and match
// finder grow with the level.
quint64 compressionMemory(Compression compression)
{
    constexpr quint64 MiB = 1024 * 1024;
    // Maximum and Ultra count as 1 GiB per archive, the lower levels as 256 MiB.
    return compression >= Maximum ? 1024 * MiB : 256 * MiB;
}

// How many archives are compressed side by side: one per core, as far as
// the available memory allows, at least one.
int parallelCompressions(Compression compression, qsizetype jobs)
{
    const quint64 memory = NyUpdater::availableMemory();
    qsizetype count = std::max(1, QThread::idealThreadCount());
    // With 3 GiB available and 8 cores, Normal allows 3072 / 256 = 12 and stays at 8, while Ultra
    // allows 3072 / 1024 = 3. With 512 MiB Ultra would come to 0, which the inner max raises to 1.
    // A memory figure of 0 leaves the core count as the limit.
    if (memory > 0)
        count = std::min<qsizetype>(count, qsizetype(std::max<quint64>(1, memory / compressionMemory(compression))));
    return int(std::max<qsizetype>(1, std::min(count, jobs)));
}

// Runs on a pool thread. The checksum is made by the same worker right after its archive, because
// it needs the finished file. An Ostra::Error is kept in the job, so that the caller can report
// failures in job order and not in the order in which threads finish.
void writeArchive(ArchiveJob &job, Compression compression)
{
    try {
        if (job.copiedFrom.isEmpty())
            createArchive(job.archivePath, job.sources, compression);
        else
            copyFileOrThrowPlain(job.copiedFrom, job.archivePath);
        job.digits = writeChecksumFile(job.archivePath, job.archivePath + QLatin1String(".sha1"));
    } catch (const Ostra::Error &error) {
        job.error = error.message();
    }
}

} // namespace

void createArchive(const QString &archivePath, const QStringList &sources,
                   Compression compression)
{
    std::unique_ptr<Ostra::AbstractArchive> archive(
        Ostra::ArchiveFactory::instance().create(archivePath));
    if (!archive) {
        throw Ostra::Error(tr("Could not create handler object for archive \"%1\": \"%2\".")
                               .arg(archivePath,
                                    QLatin1String("void OstraTools::createArchive(const "
                                                  "QString&, const QStringList&, "
                                                  "OstraTools::Compression)")));
    }
    // This first handler only served to find out that the format is known, before anything is
    // written to disk.
    archive.reset();

    // Written beside the target and renamed over it once complete, so that a
    // failure leaves no empty or partial archive at the path. The name keeps
    // the suffix, which chooses the format.
    const QFileInfo target(archivePath);
    // For "/repo/a/1.0.0content.7z" this gives "/repo/a/.okt-partial-", the random name, and
    // "-1.0.0content.7z". Staying in the target's folder keeps the later rename within one file
    // system.
    const QString partial = QString::fromLatin1("%1/.okt-partial-%2-%3")
                                .arg(target.absolutePath(), Ostra::randomName(), target.fileName());
    archive.reset(Ostra::ArchiveFactory::instance().create(partial));
    archive->setCompressionLevel(Ostra::AbstractArchive::CompressionLevel(compression));
    const bool created = archive->open(QIODevice::WriteOnly) && archive->create(sources);
    // The text is copied before the handler is closed and destroyed. The message below swaps the
    // temporary path for the one the caller asked for.
    QString error = archive->errorString();
    archive->close();
    archive.reset();
    if (!created) {
        QFile::remove(partial);
        throw Ostra::Error(tr("Could not create archive \"%1\": %2")
                               .arg(archivePath, error.replace(partial, archivePath)));
    }
    // When the move fails the finished partial file is of no more use: it is removed and the same
    // error goes on to the caller.
    try {
        replaceFile(partial, archivePath);
    } catch (const Ostra::Error &) {
        QFile::remove(partial);
        throw;
    }
}

void archiveComponentData(const QStringList &packageDirectories,
                          const QString &repositoryDirectory, PackageInfoVector &packages,
                          const QString &archiveSuffix, Compression compression)
{
    // First every package's archives are named and claimed in order, then
    // written.
    QList<ArchiveJob> jobs;
    // The pointers stay valid because packages gets no new elements while this function runs.
    QList<QPair<PackageInfo *, qsizetype>> jobsOfPackage; // the package and its number of jobs
    for (PackageInfo &info : packages) {
        qDebug().noquote() << "Copying component data for" << info.name;
        qCInfo(lcPackProgress).noquote() << "Packing" << info.name << info.version;
        // The name becomes a folder and the version the start of file names, so both are checked
        // before the package's folder is made.
        requireSinglePathComponent(info.name, QStringLiteral("Name"), info.directory);
        requireNoPathSeparator(info.version, QStringLiteral("Version"), info.directory);

        const QString target = QString::fromLatin1("%1/%2").arg(repositoryDirectory, info.name);
        if (!QDir().mkpath(target)) {
            throw Ostra::Error(tr("Cannot create repository directory for component \"%1\".")
                                   .arg(info.name));
        }

        if (!info.dataFiles.isEmpty()) {
            // A package of an existing repository: its archives move over as
            // they are.
            for (const QString &source : std::as_const(info.dataFiles)) {
                const QString targetFile = QString::fromLatin1("%1/%2")
                                               .arg(target, QFileInfo(source).fileName());
                qDebug().noquote() << "Copying file from" << source << "to" << targetFile;
                copyFileOrThrowPlain(source, targetFile);
            }
            // Such a package has no jobs and no entry in jobsOfPackage, and its dataFiles stay as
            // they came in.
            continue;
        }

        const qsizetype firstJob = jobs.size();
        QStringList looseFiles;
        // Each archive of the component and what it is made from: two sources
        // of one archive name would leave one of them out.
        QHash<QString, QString> sourceOfArchive;
        // Registers an archive name for this package, or throws when it is taken. With version
        // 1.0.0 and suffix "7z", a folder "bin" and a ready archive "bin.7z" both lead to
        // "1.0.0bin.7z". So does a folder "bin" in two package directories.
        const auto claim = [&](const QString &archivePath, const QString &source) {
            const auto known = sourceOfArchive.constFind(archivePath);
            if (known != sourceOfArchive.cend()) {
                throw Ostra::Error(tr("The data of component \"%1\" gives the archive \"%2\" twice: "
                                      "from \"%3\" and from \"%4\".")
                                       .arg(info.name, QFileInfo(archivePath).fileName(),
                                            QDir::toNativeSeparators(*known),
                                            QDir::toNativeSeparators(source)));
            }
            sourceOfArchive.insert(archivePath, source);
        };
        const QString contentArchive = QString::fromLatin1("%1/%2content.%3")
                                           .arg(target, info.version, archiveSuffix);
        for (const QString &packageDirectory : packageDirectories) {
            const QDir dataDir(QString::fromLatin1("%1/%2/data").arg(packageDirectory, info.name));
            if (!dataDir.exists())
                continue;
            requireValidFileNames(dataDir.absolutePath());
            // Sorting by name fixes the order of the jobs, and with it the order of dataFiles,
            // whatever order the file system lists. QDir::System also brings in symbolic links
            // whose target is missing.
            const QFileInfoList entries = dataDir.entryInfoList(
                QDir::Dirs | QDir::Files | QDir::System | QDir::NoDotAndDotDot,
                QDir::Name | QDir::IgnoreCase);
            for (const QFileInfo &entry : entries) {
                const QString absolutePath = entry.absoluteFilePath();
                // isFile() and isDir() follow symbolic links. A link to a file is therefore kept
                // out here, even if it points to an archive, and ends up with the loose files,
                // while a link to a folder is packed like a folder.
                if (entry.isFile() && !entry.isSymLink()) {
                    if (isReadableArchive(absolutePath)) {
                        const QString targetFile = QString::fromLatin1("%1/%3%2")
                                                       .arg(target, entry.fileName(), info.version);
                        qDebug().noquote() << "Copying archive from" << absolutePath << "to"
                                           << targetFile;
                        claim(targetFile, absolutePath);
                        jobs.append(ArchiveJob { targetFile, {}, absolutePath, {}, {} });
                    } else {
                        looseFiles.append(absolutePath);
                    }
                } else if (entry.isDir()) {
                    qDebug().noquote() << "Compressing data directory" << entry.fileName();
                    const QString archivePath =
                        QString::fromLatin1("%1/%3%2.%4")
                            .arg(target, entry.fileName(), info.version, archiveSuffix);
                    claim(archivePath, absolutePath);
                    jobs.append(ArchiveJob { archivePath, QStringList(absolutePath), {}, {}, {} });
                } else if (entry.isSymLink()) {
                    looseFiles.append(absolutePath);
                }
            }
        }

        if (!looseFiles.isEmpty()) {
            qDebug() << "Compressing files found in data directory:" << looseFiles;
            // Many files feed this one archive, so the folder of the first stands for them in the
            // error message. The claim fails if a data folder named "content" already took the
            // name.
            claim(contentArchive, QFileInfo(looseFiles.constFirst()).absolutePath());
            jobs.append(ArchiveJob { contentArchive, looseFiles, {}, {}, {} });
        }
        jobsOfPackage.append(qMakePair(&info, jobs.size() - firstJob));
    }

    // The archives are written side by side; each one is written exactly as
    // it would be alone, and what the packages record keeps their order.
    if (!jobs.isEmpty()) {
        // A pool of its own applies the memory limit without touching the global pool.
        // blockingMap() returns after the last job has ended, so the jobs can be read below
        // without locking.
        QThreadPool pool;
        pool.setMaxThreadCount(parallelCompressions(compression, jobs.size()));
        QtConcurrent::blockingMap(&pool, jobs, [compression](ArchiveJob &job) { writeArchive(job, compression); });
    }
    // Errors are raised before any result is recorded, and the first failed job in queue order
    // decides the message.
    for (const ArchiveJob &job : std::as_const(jobs)) {
        if (job.error)
            throw Ostra::Error(*job.error);
    }
    // Walks the jobs in the order they were queued. With counts 2, 0 and 3 the first package takes
    // jobs 0 and 1, the second none and the third jobs 2 to 4, so this loop must visit the
    // packages in the order of the first one.
    qsizetype next = 0;
    for (const auto &[info, count] : std::as_const(jobsOfPackage)) {
        for (qsizetype i = 0; i < count; ++i, ++next) {
            const ArchiveJob &job = jobs.at(next);
            const QString checksumPath = job.archivePath + QLatin1String(".sha1");
            qDebug().noquote() << "Hash of archive" << job.archivePath << "is stored in" << checksumPath;
            info->dataFiles.append(job.archivePath);
            info->dataFiles.append(checksumPath);
            if (info->writeContentSha1)
                info->contentSha1.append(QString::fromLatin1(job.digits));
        }
    }
}

bool isArchiveOrChecksumFile(const QString &path)
{
    if (path.endsWith(QLatin1String(".sha1")))
        return true;
    const QStringList types = Ostra::ArchiveFactory::instance().supportedTypes();
    for (const QString &type : types) {
        if (path.endsWith(type))
            return true;
    }
    return false;
}

} // namespace OstraTools
