#pragma once

#include <remote/signalqueue.h>

#include <QtCore/QObject>
#include <QtCore/QVariantList>

namespace Ostra {

class LibArchiveArchive;

// Queues the signals of a server-side archive so that the client can fetch
// them with "GetAbstractArchiveSignals": one flat list in which each signal is
// its name followed by its arguments.
class AbstractArchiveSignalReceiver : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(AbstractArchiveSignalReceiver)

public:
    // The receiver is a child of parent, usually the archive itself.
    explicit AbstractArchiveSignalReceiver(LibArchiveArchive *archive, QObject *parent = nullptr);
    ~AbstractArchiveSignalReceiver() override;

    // The queued signals; the queue is emptied.
    QVariantList takeSignals() { return m_queue.take(); }

private Q_SLOTS:
    void onCurrentEntryChanged(const QString &filename);
    void onCompletedChanged(quint64 completed, quint64 total);
    void onDataBlockRequested();
    void onSeekRequested(qint64 offset, int whence);
    void onWorkerFinished();

private:
    void append(const QVariantList &values) { m_queue.append(values); }

    SignalQueue m_queue;
};

} // namespace Ostra
