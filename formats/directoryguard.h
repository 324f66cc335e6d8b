#pragma once

#include <QtCore/QMutex>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace Ostra {

// Creates the missing directories of an extraction target and removes the
// target again (if still empty) when the extraction does not succeed, unless
// release() was called.
class DirectoryGuard
{
    Q_DISABLE_COPY(DirectoryGuard)

public:
    explicit DirectoryGuard(const QString &path);
    ~DirectoryGuard();

    // Creates what is missing and returns the directories created, outermost
    // first. Throws Ostra::Error when the path is a file or cannot be created.
    QStringList tryCreate();
    void release();

private:
    QString m_path;
    bool m_created = false;
    bool m_released = false;
};

// The process-wide set of paths being written or moved aside right now, so
// that concurrent extractions and backups never work on one path at once.
class FileInUseRegistry
{
    Q_DISABLE_COPY(FileInUseRegistry)

public:
    // Null once the registry has been destroyed at process exit.
    static FileInUseRegistry *globalObject();

    // True when the path was free and is now held. Paths compare exactly.
    bool tryLock(const QString &path);
    void release(const QString &path);
    // Whether the path is held right now.
    bool isLocked(const QString &path) const;

    FileInUseRegistry() = default;
    ~FileInUseRegistry() = default;

private:
    mutable QMutex m_mutex;
    QStringList m_paths;
};

// Holds a path in a registry for its lifetime. The constructor waits (running
// a local event loop, retrying every 100 ms) until the path is free, but no
// longer than timeoutMs; isLocked() tells whether the path is held.
class FileInUseLock
{
    Q_DISABLE_COPY(FileInUseLock)

public:
    // Long enough for another writer to finish a large entry.
    static constexpr int DefaultTimeout = 300000;

    FileInUseLock(const QString &path, FileInUseRegistry *registry = FileInUseRegistry::globalObject(),
                  int timeoutMs = DefaultTimeout);
    ~FileInUseLock();

    bool isLocked() const { return m_locked; }
    QString path() const { return m_path; }

private:
    QString m_path;
    FileInUseRegistry *m_registry = nullptr;
    bool m_locked = false;
};

} // namespace Ostra
