#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <atomic>

struct archive;

namespace Ostra {

// Extracts an archive whose bytes another party feeds in block by block (the
// elevated server's way: the unprivileged client reads its own archive file).
// Lives in a thread of its own; libarchive's read and seek requests become the
// dataBlockRequested() and seekRequested() signals, answered through
// addDataBlock(), the dataAtEnd() signal and onFilePositionChanged().
class ExtractWorker : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(ExtractWorker)

public:
    enum Status {
        Success = 0,
        Failure = 1,
        Canceled = 2,
        Unfinished = 3
    };
    Q_ENUM(Status)

    explicit ExtractWorker(QObject *parent = nullptr);
    ~ExtractWorker() override;

    // Safe to read from any thread.
    Status status() const { return static_cast<Status>(m_status.load()); }

Q_SIGNALS:
    void dataBlockRequested();
    void dataAtEnd();
    void dataReadyForRead();
    void seekRequested(qint64 offset, int whence);
    void seekReady();
    void finished(const QString &errorString = QString());
    void currentEntryChanged(const QString &filename);
    void completedChanged(quint64 completed, quint64 total);

public Q_SLOTS:
    void extract(const QString &dirPath, quint64 totalFiles);
    void addDataBlock(const QByteArray &buffer);
    void onFilePositionChanged(qint64 pos);
    void cancel();

private:
    qint64 readBlock(const void **buffer);
    qint64 seekTo(qint64 offset, int whence);

    void fail(const QString &message);

    QByteArray m_buffer;
    QByteArray m_handedOut; // the block libarchive is reading from
    qint64 m_lastPos = 0;
    bool m_running = false; // worker thread only
    std::atomic<int> m_status { Unfinished };
};

} // namespace Ostra
