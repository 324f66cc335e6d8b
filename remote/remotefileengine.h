#pragma once

#include <remote/remoteobject.h>

#include <QtCore/QStringList>
#include <QtCore/private/qabstractfileengine_p.h>

#include <memory>

QT_BEGIN_NAMESPACE
class QFileDevice;
class QFSFileEngine;
QT_END_NAMESPACE

namespace Ostra {

// A file engine whose calls go to the elevated server while the remote client
// is active; otherwise every call acts on a local file engine of its own.
// Failures of either kind set the engine's error, so QFile::error() and
// errorString() tell the cause.
class RemoteFileEngine : public RemoteObject, public QAbstractFileEngine
{
    Q_OBJECT
    Q_DISABLE_COPY(RemoteFileEngine)

public:
    RemoteFileEngine();
    ~RemoteFileEngine() override;

    // Always opens unbuffered; the permissions of a new file are sent along.
    bool open(QIODevice::OpenMode openMode,
              std::optional<QFile::Permissions> permissions = std::nullopt) override;
    bool close() override;
    bool flush() override;
    bool syncToDisk() override;
    qint64 size() const override;
    qint64 pos() const override;
    bool seek(qint64 offset) override;
    bool isSequential() const override;
    bool remove() override;
    bool copy(const QString &newName) override;
    bool rename(const QString &newName) override;
    bool renameOverwrite(const QString &newName) override;
    bool link(const QString &newName) override;
    bool mkdir(const QString &dirName, bool createParentDirectories,
               std::optional<QFile::Permissions> permissions = std::nullopt) const override;
    bool rmdir(const QString &dirName, bool recurseParentDirectories) const override;
    bool setSize(qint64 size) override;
    bool caseSensitive() const override;
    bool isRelativePath() const override;
    FileFlags fileFlags(FileFlags type = FileInfoAll) const override;
    bool setPermissions(uint perms) override;
    QString fileName(FileName file = DefaultName) const override;
    uint ownerId(FileOwner owner) const override;
    QString owner(FileOwner owner) const override;
    QDateTime fileTime(FileTime time) const override;
    // Also renames the local engine, remote or not.
    void setFileName(const QString &fileName) override;
    // -1 while the file is open in the server: its descriptor there is no
    // descriptor of this process.
    int handle() const override;
    Iterator *beginEntryList(QDir::Filters filters, const QStringList &filterNames) override;
    Iterator *endEntryList() override;
    QStringList entryList(QDir::Filters filters, const QStringList &filterNames) const override;
    // Requests larger than the server's read limit are made in pieces.
    qint64 read(char *data, qint64 maxlen) override;
    qint64 readLine(char *data, qint64 maxlen) override;
    qint64 write(const char *data, qint64 len) override;
    bool extension(Extension extension, const ExtensionOption *option = nullptr,
                   ExtensionReturn *output = nullptr) override;
    bool supportsExtension(Extension extension) const override;

    bool atEnd() const;
    QFile::FileError error() const;
    QString errorString() const;

private:
    bool isRemote() const;
    template <typename R, typename... Args>
    R remote(const char *operation, const Args &...args) const;
    // Sets the base's error from the engine that failed.
    void takeError(bool remote) const;
    template <typename R>
    R checked(R result, bool failed, bool remote) const;
    qint64 remoteRead(const char *operation, char *data, qint64 maxlen);

    // Qt's engine for the file; once the server is lost, one that refuses.
    mutable std::unique_ptr<QAbstractFileEngine> m_fileEngine;
};

// Lists the names that a remote directory listing returned.
class RemoteFileEngineIterator : public QAbstractFileEngineIterator
{
public:
    RemoteFileEngineIterator(QDir::Filters filters, const QStringList &nameFilters,
                             const QStringList &entries);

    bool hasNext() const override;
    QString next() override;
    QString currentFileName() const override;

private:
    int m_index = -1;
    QStringList m_entries;
};

// Hands a remote engine to every QFile, QFileInfo and QDir of a local path
// while the remote client is active and its server answers.
class RemoteFileEngineHandler : public QAbstractFileEngineHandler
{
public:
    RemoteFileEngineHandler() = default;
    QAbstractFileEngine *create(const QString &fileName) const override;
};

// Flushes an open file and syncs its data to the disk where it is open:
// here for a file with a local descriptor, in the elevated server for a file
// the server serves. False on failure, with the cause.
bool syncFileToDisk(QFileDevice *file, QString *cause);

} // namespace Ostra
