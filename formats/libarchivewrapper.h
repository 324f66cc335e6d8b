#pragma once

#include <formats/abstractarchive.h>

namespace Ostra {

class LibArchiveWrapperPrivate;

// The handler that ArchiveFactory returns. It works with a local
// LibArchiveArchive, except while the remote client is active: then writing,
// extracting, the file name, the compression level, cancelling and the error
// text go to an archive inside the elevated server, which reads the archive's
// bytes from this process block by block. Listing and the format check always
// read the local file.
class LibArchiveWrapper : public AbstractArchive
{
    Q_OBJECT
    Q_DISABLE_COPY(LibArchiveWrapper)

public:
    LibArchiveWrapper(const QString &filename, QObject *parent = nullptr);
    explicit LibArchiveWrapper(QObject *parent = nullptr);
    ~LibArchiveWrapper() override;

    bool open(QIODevice::OpenMode mode) override;
    void close() override;
    void setFilename(const QString &filename) override;

    QString errorString() const override;

    bool extract(const QString &dirPath) override;
    bool extract(const QString &dirPath, quint64 totalFiles) override;
    bool create(const QStringList &data) override;
    QList<ArchiveItemInfo> list() override;
    bool isSupported() override;

    void setCompressionLevel(CompressionLevel level) override;
    // Local extractions only: through the elevated server no digests are
    // recorded.
    void setDigestsRecorded(bool recorded) override;
    QHash<QString, QByteArray> entryDigests() const override;
    bool extractPlainInParallel(const QString &dirPath, const FileWritten &fileWritten) override;

public Q_SLOTS:
    void cancel() override;

private:
    void init();

    LibArchiveWrapperPrivate *const d;
};

} // namespace Ostra
