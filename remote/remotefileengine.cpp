#include <remote/remotefileengine.h>

#include <QtCore/private/qfsfileengine_p.h>

namespace Ostra {

RemoteFileEngine::RemoteFileEngine()
    : m_fileEngine(new QFSFileEngine)
{
}

RemoteFileEngine::~RemoteFileEngine() = default;

void RemoteFileEngine::setFileName(const QString &fileName)
{
    m_fileEngine->setFileName(fileName);
}

QString RemoteFileEngine::fileName(FileName file) const
{
    return m_fileEngine->fileName(file);
}

bool RemoteFileEngine::open(QIODevice::OpenMode openMode,
                            std::optional<QFile::Permissions> permissions)
{
    const bool opened = m_fileEngine->open(openMode | QIODevice::Unbuffered, permissions);
    if (!opened)
        setError(m_fileEngine->error(), m_fileEngine->errorString());
    return opened;
}

bool RemoteFileEngine::close()
{
    return m_fileEngine->close();
}

bool RemoteFileEngine::flush()
{
    return m_fileEngine->flush();
}

qint64 RemoteFileEngine::size() const
{
    return m_fileEngine->size();
}

qint64 RemoteFileEngine::pos() const
{
    return m_fileEngine->pos();
}

bool RemoteFileEngine::seek(qint64 offset)
{
    return m_fileEngine->seek(offset);
}

qint64 RemoteFileEngine::read(char *data, qint64 maxlen)
{
    return m_fileEngine->read(data, maxlen);
}

qint64 RemoteFileEngine::write(const char *data, qint64 len)
{
    const qint64 written = m_fileEngine->write(data, len);
    if (written < 0)
        setError(m_fileEngine->error(), m_fileEngine->errorString());
    return written;
}

QAbstractFileEngine::FileFlags RemoteFileEngine::fileFlags(FileFlags type) const
{
    return m_fileEngine->fileFlags(type);
}

} // namespace Ostra
