#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QCryptographicHash>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace Ostra {

// A running SHA-1 for downloads. Uses the system's libcrypto when it can be
// loaded at run time (more than twice as fast as Qt's own implementation, so
// checking a download does not cost more than receiving it), else
// QCryptographicHash. Not copyable; one instance serves one thread at a time.
class Sha1Hash
{
    Q_DISABLE_COPY(Sha1Hash)

public:
    Sha1Hash();
    ~Sha1Hash();

    void addData(const char *data, qint64 length);
    void addData(const QByteArray &data) { addData(data.constData(), data.size()); }
    void reset();
    // The raw digest (20 bytes) of the data so far; the hash can continue.
    QByteArray result() const;

private:
    void *m_context = nullptr; // libcrypto digest context, when available
    std::unique_ptr<QCryptographicHash> m_fallback;
};

// A SHA-1 that hashes beside the code feeding it: the feeder fills buffers it
// borrows from the pipeline (acquire()) and hands them back with submit();
// a worker thread hashes them in order while the feeder goes on receiving and
// writing. The first InlineBytes of a stream are hashed at once, in the
// feeder's thread: handing data to another core costs more CPU time than it
// saves on a small download, which then never starts a thread. addData(),
// reset() and result() first wait for what was submitted. Used from one
// thread at a time.
class Sha1Pipeline
{
    Q_DISABLE_COPY(Sha1Pipeline)

public:
    static constexpr qint64 BufferSize = 256 * 1024;
    static constexpr qint64 InlineBytes = 4 * 1024 * 1024;

    Sha1Pipeline();
    ~Sha1Pipeline();

    // A buffer of BufferSize bytes to fill; waits while all are in use.
    char *acquire();
    // Hashes the first length bytes of a buffer from acquire() after all
    // that came before; the buffer goes back to the pipeline (a length of 0
    // only returns it).
    void submit(char *buffer, qint64 length);

    void addData(const char *data, qint64 length);
    void addData(const QByteArray &data) { addData(data.constData(), data.size()); }
    void reset();
    QByteArray result() const;

private:
    static constexpr int PoolSize = 4;

    void run();
    void waitUntilIdle(std::unique_lock<std::mutex> &lock) const;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<std::unique_ptr<char[]>> m_storage;
    std::vector<char *> m_free;
    std::deque<std::pair<char *, qint64>> m_pending;
    bool m_hashing = false;
    bool m_stop = false;
    qint64 m_hashedInline = 0; // bytes of this stream hashed by the feeder
    Sha1Hash m_hash; // the worker's while it hashes, the caller's when idle
    std::thread m_thread;
};

} // namespace Ostra
