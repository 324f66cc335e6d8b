#include <remote/abstractarchivesignalreceiver.h>

#include <formats/libarchivearchive.h>

namespace Ostra {

AbstractArchiveSignalReceiver::AbstractArchiveSignalReceiver(LibArchiveArchive *archive, QObject *parent)
    : QObject(parent)
{
    connect(archive, &LibArchiveArchive::currentEntryChanged,
            this, &AbstractArchiveSignalReceiver::onCurrentEntryChanged);
    connect(archive, &LibArchiveArchive::completedChanged,
            this, &AbstractArchiveSignalReceiver::onCompletedChanged);
    connect(archive, &LibArchiveArchive::dataBlockRequested,
            this, &AbstractArchiveSignalReceiver::onDataBlockRequested);
    connect(archive, &LibArchiveArchive::seekRequested,
            this, &AbstractArchiveSignalReceiver::onSeekRequested);
    connect(archive, &LibArchiveArchive::workerFinished,
            this, &AbstractArchiveSignalReceiver::onWorkerFinished);
}

AbstractArchiveSignalReceiver::~AbstractArchiveSignalReceiver() = default;

void AbstractArchiveSignalReceiver::onCurrentEntryChanged(const QString &filename)
{
    append({ QStringLiteral("AbstractArchive::currentEntryChanged"), filename });
}

void AbstractArchiveSignalReceiver::onCompletedChanged(quint64 completed, quint64 total)
{
    append({ QStringLiteral("AbstractArchive::completedChanged"), QVariant::fromValue(completed),
             QVariant::fromValue(total) });
}

void AbstractArchiveSignalReceiver::onDataBlockRequested()
{
    append({ QStringLiteral("AbstractArchive::dataBlockRequested") });
}

void AbstractArchiveSignalReceiver::onSeekRequested(qint64 offset, int whence)
{
    append({ QStringLiteral("AbstractArchive::seekRequested"), QVariant::fromValue(offset), whence });
}

void AbstractArchiveSignalReceiver::onWorkerFinished()
{
    append({ QStringLiteral("AbstractArchive::workerFinished") });
}

} // namespace Ostra
