#include <repositories/unziparchivetask.h>

#include <foundation/errors.h>
#include <formats/abstractarchive.h>
#include <formats/archivefactory.h>

#include <QtConcurrent/QtConcurrentMap>
#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace Ostra {

namespace {

// A pool of its own: the task itself runs on the global pool.
Q_GLOBAL_STATIC(QThreadPool, markerPool)

// The marker beside a file: an empty file named by the SHA-1 of its content.
QString markerPath(const QString &fileName, const QByteArray &sha1)
{
    return fileName.left(fileName.lastIndexOf(QLatin1Char('/')) + 1) + QString::fromLatin1(sha1)
        + QLatin1String(".sha1");
}

// The marker of a file just written with the given content. The file is
// one the extraction created, below the target and without links on its
// way; only its readability is left to check.
bool writeMarker(const QString &fileName, const QByteArray &sha1, QByteArray *made)
{
    if (::access(QFile::encodeName(fileName).constData(), R_OK) != 0)
        return false;
    const QByteArray marker = QFile::encodeName(markerPath(fileName, sha1));
    const int fd = ::open(marker.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno == EEXIST; // two files with the same content
    *made = marker;
    return ::close(fd) == 0;
}

} // namespace

UnzipArchiveTask::UnzipArchiveTask(const QString &archive, const QString &targetDirectory)
    : m_archive(archive), m_targetDirectory(targetDirectory)
{
}

void UnzipArchiveTask::perform(QFutureInterface<void> &fi)
{
    fi.reportStarted();
    if (fi.isCanceled()) {
        fi.reportFinished();
        return;
    }

    std::unique_ptr<AbstractArchive> archive(ArchiveFactory::instance().create(m_archive));
    if (!archive) {
        const QString fileName = QFileInfo(m_archive).fileName();
        const int dot = fileName.lastIndexOf(QLatin1Char('.'));
        fi.reportException(UnzipArchiveException(
            tr("Unsupported archive \"%1\": no handler registered for file suffix \"%2\".")
                .arg(m_archive, dot < 0 ? QString() : fileName.mid(dot + 1))));
        fi.reportFinished();
        return;
    }
    if (!archive->open(QIODevice::ReadOnly)) {
        fi.reportException(UnzipArchiveException(
            tr("Cannot open file \"%1\" for reading: %2").arg(m_archive, archive->errorString())));
        fi.reportFinished();
        return;
    }
    // A meta archive of plain files is written on several threads, each
    // marker right after its file, from the digest of the data written.
    // Anything else takes the way below, which also tells what is wrong.
    if (m_storeChecksums && archive->extractPlainInParallel(m_targetDirectory, writeMarker)) {
        archive->close();
        if (m_removeArchive)
            QFile::remove(m_archive);
        fi.reportFinished();
        return;
    }

    // The paths written are collected while extracting, so that the markers
    // need no second pass over the archive (for a solid 7z a listing
    // decompresses everything again).
    QStringList written;
    // Each file is hashed as it is written, so that its marker needs no
    // second read.
    archive->setDigestsRecorded(m_storeChecksums);
    if (m_storeChecksums) {
        QObject::connect(archive.get(), &AbstractArchive::currentEntryChanged, archive.get(),
                         [&written](const QString &path) { written.append(path); }, Qt::DirectConnection);
    }
    if (!archive->extract(m_targetDirectory)) {
        fi.reportException(UnzipArchiveException(
            tr("Error while extracting archive \"%1\": %2").arg(m_archive, archive->errorString())));
        archive->close();
        fi.reportFinished();
        return;
    }

    if (m_storeChecksums) {
        struct Marker { QString fileName; QString error; bool opened = true; bool written = true; QString markerName; QByteArray digest; };
        const QHash<QString, QByteArray> digests = archive->entryDigests();
        const QString base = QDir(m_targetDirectory).absolutePath();
        QList<Marker> markers;
        if (written.isEmpty()) {
            // A handler that does not announce its entries.
            const QList<ArchiveItemInfo> entries = archive->list();
            for (const ArchiveItemInfo &entry : entries) {
                if (!entry.isDirectory)
                    markers.append(Marker { QDir::cleanPath(base + QLatin1Char('/') + entry.path), {}, true, true, {}, {} });
            }
        } else {
            QSet<QString> seen;
            for (const QString &path : std::as_const(written)) {
                const QString fileName = QDir::cleanPath(QDir(base).absoluteFilePath(path));
                if (!seen.contains(fileName)) {
                    seen.insert(fileName);
                    markers.append(Marker { fileName, {}, true, true, {}, digests.value(fileName) });
                }
            }
        }
        // Thousands of small files are spread over threads; the
        // first failure in list order is the one reported.
        QtConcurrent::blockingMap(markerPool(), markers, [&base](Marker &marker) {
            QFile file(marker.fileName);
            const QFileInfo info(marker.fileName);
            // Meta files are plain files: a symbolic link from a downloaded
            // archive would make the cache serve any file of this machine
            // (hashed here, then read as a script or licence).
            if (info.isSymLink()) {
                marker.opened = false;
                marker.error = tr("the archive entry is a symbolic link.");
                return;
            }
            // Folders carry no marker.
            if (info.isDir())
                return;
            // Reading a named pipe or socket for its marker would wait for
            // a writer that never comes.
            if (!info.isFile()) {
                marker.opened = false;
                marker.error = tr("the archive entry is not a plain file.");
                return;
            }
            // An entry that resolves outside the target was never unpacked there.
            if (!marker.fileName.startsWith(base + QLatin1Char('/'))) {
                marker.opened = false;
                marker.error = file.errorString();
                return;
            }
            // The digest of the data as the extraction wrote it; a file it
            // wrote without one (a hard link) is read.
            QByteArray digest = marker.digest;
            if (digest.isEmpty()) {
                if (!file.open(QIODevice::ReadOnly)) {
                    marker.opened = false;
                    marker.error = file.errorString();
                    return;
                }
                QCryptographicHash hash(QCryptographicHash::Sha1);
                hash.addData(&file);
                digest = hash.result().toHex();
            } else if (::access(QFile::encodeName(marker.fileName).constData(), R_OK) != 0) {
                marker.opened = false;
                marker.error = QString::fromLocal8Bit(std::strerror(errno));
                return;
            }
            QFile markerFile(markerPath(marker.fileName, digest));
            if (!markerFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                marker.written = false;
                marker.markerName = markerFile.fileName();
                marker.error = markerFile.errorString();
            }
        });
        for (const Marker &marker : std::as_const(markers)) {
            if (!marker.opened) {
                fi.reportException(UnzipArchiveException(
                    tr("Cannot open extracted file \"%1\" for reading: %2")
                        .arg(QDir::toNativeSeparators(marker.fileName), marker.error)));
                break;
            }
            if (!marker.written) {
                fi.reportException(UnzipArchiveException(
                    tr("Cannot open file \"%1\" for writing: %2")
                        .arg(QDir::toNativeSeparators(marker.markerName), marker.error)));
                break;
            }
        }
    }

    archive->close();
    if (m_removeArchive)
        QFile::remove(m_archive);
    fi.reportFinished();
}

} // namespace Ostra
