#pragma once

#include <QtCore/private/qabstractfileengine_p.h>

#include <memory>

class QFSFileEngine;

namespace Ostra {

// A file engine whose calls go to the elevated server while the remote client
// is active. Without a server connection every call acts on a local file
// engine of its own.
class RemoteFileEngine : public QAbstractFileEngine
{
    Q_DISABLE_COPY(RemoteFileEngine)

public:
    RemoteFileEngine();
    ~RemoteFileEngine() override;

    void setFileName(const QString &fileName) override;
    QString fileName(FileName file = DefaultName) const override;

    // Always opens unbuffered.
    bool open(QIODevice::OpenMode openMode,
              std::optional<QFile::Permissions> permissions = std::nullopt) override;
    bool close() override;
    bool flush() override;
    qint64 size() const override;
    qint64 pos() const override;
    bool seek(qint64 offset) override;
    qint64 read(char *data, qint64 maxlen) override;
    qint64 write(const char *data, qint64 len) override;
    FileFlags fileFlags(FileFlags type = FileInfoAll) const override;

private:
    std::unique_ptr<QFSFileEngine> m_fileEngine;
};

} // namespace Ostra
