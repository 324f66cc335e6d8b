#include <repositories/unziparchivetask.h>

#include <foundation/errors.h>
#include <formats/abstractarchive.h>
#include <formats/archivefactory.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <memory>

namespace Ostra {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("Ostra::MetadataJob", text);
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
    if (!archive->extract(m_targetDirectory)) {
        fi.reportException(UnzipArchiveException(
            tr("Error while extracting archive \"%1\": %2").arg(m_archive, archive->errorString())));
        archive->close();
        fi.reportFinished();
        return;
    }

    if (m_storeChecksums) {
        const QString base = QDir(m_targetDirectory).absolutePath();
        const QList<ArchiveItemInfo> entries = archive->list();
        for (const ArchiveItemInfo &entry : entries) {
            if (entry.isDirectory)
                continue;
            const QString fileName = QDir::cleanPath(base + QLatin1Char('/') + entry.path);
            QFile file(fileName);
            // An entry that resolves outside the target was never unpacked there.
            if (!fileName.startsWith(base + QLatin1Char('/')) || !file.open(QIODevice::ReadOnly)) {
                fi.reportException(UnzipArchiveException(
                    tr("Cannot open extracted file \"%1\" for reading: %2")
                        .arg(QDir::toNativeSeparators(fileName), file.errorString())));
                break;
            }
            QCryptographicHash hash(QCryptographicHash::Sha1);
            hash.addData(&file);
            QFile marker(QFileInfo(file).absolutePath() + QLatin1Char('/')
                         + QString::fromLatin1(hash.result().toHex()) + QLatin1String(".sha1"));
            if (!marker.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                fi.reportException(UnzipArchiveException(
                    tr("Cannot open file \"%1\" for writing: %2")
                        .arg(QDir::toNativeSeparators(marker.fileName()), marker.errorString())));
                break;
            }
            marker.close();
        }
    }

    archive->close();
    if (m_removeArchive)
        QFile::remove(m_archive);
    fi.reportFinished();
}

} // namespace Ostra
