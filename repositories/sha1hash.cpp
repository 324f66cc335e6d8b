/*
 * Computes SHA-1 digests, directly or through a small buffer pool with one worker thread. Sha1Hash
 * picks its engine in the constructor: libcrypto functions resolved at run time, or
 * QCryptographicHash when those cannot be had. Sha1Pipeline feeds one Sha1Hash from submitted
 * buffers, in the caller's thread at the start of a stream and through m_pending and run() later.
 * One mutex guards the queue, the free list and the flags; the worker uses m_hash without it, but
 * only while m_hashing is set.
 */
#include <repositories/sha1hash.h>

#include <QtCore/QLibrary>

#include <algorithm>

namespace Ostra {

namespace {

// The few libcrypto entry points the hash needs, resolved once.
struct Crypto {
    using NewFn = void *(*)();
    using FreeFn = void (*)(void *);
    using Sha1Fn = const void *(*)();
    using InitFn = int (*)(void *, const void *, void *);
    using UpdateFn = int (*)(void *, const void *, size_t);
    using FinalFn = int (*)(void *, unsigned char *, unsigned int *);
    using CopyFn = int (*)(void *, const void *);

    NewFn ctxNew = nullptr;
    FreeFn ctxFree = nullptr;
    Sha1Fn sha1 = nullptr;
    InitFn init = nullptr;
    UpdateFn update = nullptr;
    FinalFn final = nullptr;
    CopyFn copy = nullptr;

    bool isValid() const { return ctxNew && ctxFree && sha1 && init && update && final && copy; }
};

const Crypto &crypto()
{
    static const Crypto instance = [] {
        Crypto c;
        // One fixed soname ("libcrypto.so.3", the ABI the signatures above
        // are written for), found by the dynamic loader's normal search: a
        // bare name is never looked up in the current directory.
        QLibrary library(QStringLiteral("crypto"), 3);
        if (!library.load())
            return c;
        c.ctxNew = reinterpret_cast<Crypto::NewFn>(library.resolve("EVP_MD_CTX_new"));
        c.ctxFree = reinterpret_cast<Crypto::FreeFn>(library.resolve("EVP_MD_CTX_free"));
        c.sha1 = reinterpret_cast<Crypto::Sha1Fn>(library.resolve("EVP_sha1"));
        c.init = reinterpret_cast<Crypto::InitFn>(library.resolve("EVP_DigestInit_ex"));
        c.update = reinterpret_cast<Crypto::UpdateFn>(library.resolve("EVP_DigestUpdate"));
        c.final = reinterpret_cast<Crypto::FinalFn>(library.resolve("EVP_DigestFinal_ex"));
        c.copy = reinterpret_cast<Crypto::CopyFn>(library.resolve("EVP_MD_CTX_copy_ex"));
        // All or nothing: one missing symbol empties the whole table, so a hash cannot start on
        // libcrypto and then lack a function halfway.
        if (!c.isValid())
            c = Crypto(); // the library stays loaded for the life of the process either way
        return c;
    }();
    return instance;
}

} // namespace

Sha1Hash::Sha1Hash()
{
    const Crypto &c = crypto();
    if (c.isValid()) {
        m_context = c.ctxNew();
        if (m_context && c.init(m_context, c.sha1(), nullptr) == 1)
            return;
        if (m_context)
            c.ctxFree(m_context);
        // The other methods test m_context to choose the engine, so it must be null whenever
        // m_fallback is used.
        m_context = nullptr;
    }
    m_fallback = std::make_unique<QCryptographicHash>(QCryptographicHash::Sha1);
}

Sha1Hash::~Sha1Hash()
{
    if (m_context)
        crypto().ctxFree(m_context);
}

void Sha1Hash::addData(const char *data, qint64 length)
{
    if (length <= 0)
        return;
    if (m_context)
        crypto().update(m_context, data, size_t(length));
    else
        m_fallback->addData(QByteArrayView(data, length));
}

void Sha1Hash::reset()
{
    if (m_context)
        crypto().init(m_context, crypto().sha1(), nullptr);
    else
        m_fallback->reset();
}

QByteArray Sha1Hash::result() const
{
    if (!m_context)
        return m_fallback->result();
    // Finalising ends a context, so a copy is finalised and m_context can go on taking data. If
    // the copy cannot be made, the result is an empty array.
    const Crypto &c = crypto();
    void *copy = c.ctxNew();
    if (!copy || c.copy(copy, m_context) != 1) {
        if (copy)
            c.ctxFree(copy);
        return QByteArray();
    }
    QByteArray digest(20, Qt::Uninitialized);
    unsigned int length = 0;
    c.final(copy, reinterpret_cast<unsigned char *>(digest.data()), &length);
    c.ctxFree(copy);
    digest.resize(int(length));
    return digest;
}

// -- Sha1Pipeline

Sha1Pipeline::Sha1Pipeline() = default;

Sha1Pipeline::~Sha1Pipeline()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    // The worker tests m_stop before it looks at the queue, so buffers still pending are dropped
    // unhashed. The join has to happen in this body, because the members the worker uses are
    // destroyed right after it.
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

char *Sha1Pipeline::acquire()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Buffers are allocated only when none is free, up to PoolSize. A feeder that holds all four
    // without submitting one would wait below for ever.
    if (m_free.empty() && int(m_storage.size()) < PoolSize) {
        m_storage.emplace_back(new char[BufferSize]);
        return m_storage.back().get();
    }
    m_changed.wait(lock, [this] { return !m_free.empty(); });
    char *buffer = m_free.back();
    m_free.pop_back();
    return buffer;
}

void Sha1Pipeline::submit(char *buffer, qint64 length)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // With full 256 KiB buffers, the first 16 bring m_hashedInline to 4 MiB and are hashed here;
    // the 17th fails this test and is queued.
    if (length <= 0 || m_hashedInline < InlineBytes) {
        if (length > 0) {
            waitUntilIdle(lock);
            m_hash.addData(buffer, length);
            m_hashedInline += length;
        }
        m_free.push_back(buffer);
        lock.unlock();
        m_changed.notify_all();
        return;
    }
    m_pending.emplace_back(buffer, length);
    if (!m_thread.joinable())
        m_thread = std::thread([this] { run(); });
    lock.unlock();
    m_changed.notify_all();
}

void Sha1Pipeline::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stop || !m_pending.empty(); });
        if (m_stop)
            return;
        // The pair is copied, as pop_front() destroys the entry. m_hashing is set before
        // unlocking, so that waitUntilIdle() does not take an empty queue for idle while m_hash is
        // in use.
        const auto [buffer, length] = m_pending.front();
        m_pending.pop_front();
        m_hashing = true;
        lock.unlock();
        m_hash.addData(buffer, length);
        lock.lock();
        m_hashing = false;
        m_free.push_back(buffer);
        m_changed.notify_all();
    }
}

void Sha1Pipeline::waitUntilIdle(std::unique_lock<std::mutex> &lock) const
{
    m_changed.wait(lock, [this] { return m_pending.empty() && !m_hashing; });
}

void Sha1Pipeline::addData(const char *data, qint64 length)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    waitUntilIdle(lock);
    m_hash.addData(data, length);
    // These bytes use up the inline allowance too; a negative length, which the hash ignores, must
    // not lower the count.
    m_hashedInline += std::max<qint64>(length, 0);
}

void Sha1Pipeline::reset()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    waitUntilIdle(lock);
    m_hash.reset();
    m_hashedInline = 0;
}

QByteArray Sha1Pipeline::result() const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    waitUntilIdle(lock);
    return m_hash.result();
}

} // namespace Ostra
