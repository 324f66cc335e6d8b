#pragma once

#include <formats/libarchivearchive.h>

#include <remote/remoteobject.h>

#include <QtCore/QReadWriteLock>

namespace Ostra {

// The half of LibArchiveWrapper that acts locally or through the elevated
// server (remote type "AbstractArchive").
class LibArchiveWrapperPrivate : public RemoteObject
{
    Q_OBJECT
    Q_DISABLE_COPY(LibArchiveWrapperPrivate)

public:
    explicit LibArchiveWrapperPrivate(const QString &filename);
    LibArchiveWrapperPrivate();
    ~LibArchiveWrapperPrivate() override;

    bool open(QIODevice::OpenMode mode);
    void close();
    void setFilename(const QString &filename);

    QString errorString() const;

    bool extract(const QString &dirPath, quint64 totalFiles);
    bool create(const QStringList &data);
    QList<ArchiveItemInfo> list();
    bool isSupported();

    void setCompressionLevel(AbstractArchive::CompressionLevel level);
    // The local archive, for what does not cross to the server.
    LibArchiveArchive &localArchive() { return m_archive; }
    const LibArchiveArchive &localArchive() const { return m_archive; }

Q_SIGNALS:
    void currentEntryChanged(const QString &filename);
    void completedChanged(quint64 completed, quint64 total);
    void dataBlockRequested();
    void seekRequested(qint64 offset, int whence);
    void remoteWorkerFinished();

public Q_SLOTS:
    void cancel();

private Q_SLOTS:
    void processSignals();
    void onDataBlockRequested();
    void onSeekRequested(qint64 offset, int whence);

private:
    void init();

    // One call on the connection: packet out, reply in, under the call lock.
    template <typename T>
    T call(const QString &command, const QByteArray &arguments = QByteArray()) const
    {
        QWriteLocker locker(&m_lock);
        return decodeReply<T>(exchange(command, arguments));
    }
    // A call from inside a remote extraction's event loop, where an
    // Ostra::Error must not escape: the failure ends the extraction instead.
    void callFromLoop(const QString &command, const QByteArray &arguments = QByteArray());
    void abortRemoteExtraction(const QString &error);

    mutable QReadWriteLock m_lock;
    LibArchiveArchive m_archive;
    bool m_remoteExtractionFailed = false;
    QString m_remoteError;
};

} // namespace Ostra
