/*
 * Feeds an archive's bytes to a libarchive reader, undoing gzip, bzip2 or xz on the way. open()
 * reads enough to recognise the compression and keeps those bytes, so that the first read hands
 * them on again. After that libarchive pulls blocks through the static callbacks, either raw or
 * decoded. For a decoded block, fillInput() supplies raw input and a StreamDecoder works through
 * one member at a time. Once the reader is done, finish() pulls the rest, and a failure on the
 * compressed path sticks for all later reads.
 */
#include <formats/archivestream.h>

#include <formats/libarchivearchive.h>

#include <QtCore/QCoreApplication>

#include <archive.h>
#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>

namespace Ostra {

namespace {

constexpr qsizetype OutputBlockSize = 64 * 1024;
// The longest signature compressionOf() tests is that of xz with six bytes; gzip needs two and
// bzip2 four.
constexpr qsizetype MagicSize = 6;

QString tr(const char *text)
{
    return QCoreApplication::translate("ArchiveStream", text);
}

} // namespace

// One compressed member (a gzip member, a bzip2 or an xz stream) at a time.
class StreamDecoder
{
public:
    // Progress also covers a call that moved nothing; readDecoded() tells from the sizes whether
    // input is missing or the decoder is stuck. MemberEnd may leave input over, which belongs to
    // whatever follows the member.
    enum Result { Progress, MemberEnd, Failed };

    virtual ~StreamDecoder() = default;
    // Decodes from the input into the output, moving both on; the message is
    // the decoder's own when it fails.
    virtual Result decode(const uchar **input, size_t *inputSize, uchar **output, size_t *outputSize,
                          QString *message) = 0;
    // Starts the next member; false when that cannot be done.
    virtual bool restart() = 0;
    virtual const char *name() const = 0;
};

namespace {

class GzipDecoder final : public StreamDecoder
{
public:
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own
    // wrapper; MAX_WBITS allows the largest window.
    GzipDecoder() { m_ready = inflateInit2(&m_stream, 16 + MAX_WBITS) == Z_OK; }
    ~GzipDecoder() override { inflateEnd(&m_stream); }

    Result decode(const uchar **input, size_t *inputSize, uchar **output, size_t *outputSize,
                  QString *message) override
    {
        if (!m_ready) {
            *message = tr("cannot start the decoder");
            return Failed;
        }
        // zlib counts in uInt; blocks here are far below its limit.
        m_stream.next_in = const_cast<Bytef *>(*input);
        m_stream.avail_in = uInt(*inputSize);
        m_stream.next_out = *output;
        m_stream.avail_out = uInt(*outputSize);
        const int status = inflate(&m_stream, Z_NO_FLUSH);
        *input = m_stream.next_in;
        *inputSize = m_stream.avail_in;
        *output = m_stream.next_out;
        *outputSize = m_stream.avail_out;
        switch (status) {
        case Z_OK:
        case Z_BUF_ERROR: // no progress possible without more input
            return Progress;
        case Z_STREAM_END: // the CRC32 and the size of the trailer matched
            return MemberEnd;
        default:
            *message = m_stream.msg ? QString::fromLatin1(m_stream.msg) : QString::number(status);
            return Failed;
        }
    }
    // inflateReset() keeps the allocated state and the window setting, so nothing has to be set up
    // again.
    bool restart() override { return m_ready && inflateReset(&m_stream) == Z_OK; }
    const char *name() const override { return "gzip"; }

private:
    z_stream m_stream {};
    bool m_ready = false;
};

class Bzip2Decoder final : public StreamDecoder
{
public:
    Bzip2Decoder() { m_ready = BZ2_bzDecompressInit(&m_stream, 0, 0) == BZ_OK; }
    ~Bzip2Decoder() override
    {
        if (m_ready)
            BZ2_bzDecompressEnd(&m_stream);
    }

    Result decode(const uchar **input, size_t *inputSize, uchar **output, size_t *outputSize,
                  QString *message) override
    {
        if (!m_ready) {
            *message = tr("cannot start the decoder");
            return Failed;
        }
        m_stream.next_in = reinterpret_cast<char *>(const_cast<uchar *>(*input));
        m_stream.avail_in = unsigned(*inputSize);
        m_stream.next_out = reinterpret_cast<char *>(*output);
        m_stream.avail_out = unsigned(*outputSize);
        const int status = BZ2_bzDecompress(&m_stream);
        *input = reinterpret_cast<const uchar *>(m_stream.next_in);
        *inputSize = m_stream.avail_in;
        *output = reinterpret_cast<uchar *>(m_stream.next_out);
        *outputSize = m_stream.avail_out;
        switch (status) {
        case BZ_OK:
            return Progress;
        case BZ_STREAM_END: // every block CRC and the stream CRC matched
            return MemberEnd;
        case BZ_DATA_ERROR:
            *message = tr("data integrity error");
            return Failed;
        case BZ_DATA_ERROR_MAGIC:
            *message = tr("not bzip2 data");
            return Failed;
        case BZ_MEM_ERROR:
            *message = tr("out of memory");
            return Failed;
        default:
            *message = QString::number(status);
            return Failed;
        }
    }
    // bzip2 has no reset call, so the state is freed and built anew. If that fails, m_ready stays
    // false and the destructor does not free it twice.
    bool restart() override
    {
        if (m_ready)
            BZ2_bzDecompressEnd(&m_stream);
        m_stream = bz_stream {};
        m_ready = BZ2_bzDecompressInit(&m_stream, 0, 0) == BZ_OK;
        return m_ready;
    }
    const char *name() const override { return "bzip2"; }

private:
    bz_stream m_stream {};
    bool m_ready = false;
};

class XzDecoder final : public StreamDecoder
{
public:
    // The initial value of m_stream makes the lzma_end() in restart() harmless, so the first start
    // can share that code.
    XzDecoder() { restart(); }
    ~XzDecoder() override { lzma_end(&m_stream); }

    Result decode(const uchar **input, size_t *inputSize, uchar **output, size_t *outputSize,
                  QString *message) override
    {
        if (!m_ready) {
            *message = tr("cannot start the decoder");
            return Failed;
        }
        m_stream.next_in = *input;
        m_stream.avail_in = *inputSize;
        m_stream.next_out = *output;
        m_stream.avail_out = *outputSize;
        // LZMA_RUN is enough because the decoder handles a single stream and finds its end by
        // itself. Input that stops too early is noticed in readDecoded().
        const lzma_ret status = lzma_code(&m_stream, LZMA_RUN);
        *input = m_stream.next_in;
        *inputSize = m_stream.avail_in;
        *output = m_stream.next_out;
        *outputSize = m_stream.avail_out;
        switch (status) {
        case LZMA_OK:
        case LZMA_BUF_ERROR:
            return Progress;
        case LZMA_STREAM_END: // block checks, index and footer all matched
            return MemberEnd;
        case LZMA_FORMAT_ERROR:
            *message = tr("not xz data");
            return Failed;
        case LZMA_DATA_ERROR:
            *message = tr("the compressed data is corrupt");
            return Failed;
        case LZMA_OPTIONS_ERROR:
            *message = tr("unsupported compression options");
            return Failed;
        case LZMA_MEM_ERROR:
        case LZMA_MEMLIMIT_ERROR:
            *message = tr("out of memory");
            return Failed;
        default:
            *message = QString::number(int(status));
            return Failed;
        }
    }
    bool restart() override
    {
        lzma_end(&m_stream);
        m_stream = LZMA_STREAM_INIT;
        // UINT64_MAX means no memory limit. Without LZMA_CONCATENATED in the flags, decoding stops
        // with LZMA_STREAM_END after one stream, and readDecoded() moves on to the next as it does
        // for the other formats.
        m_ready = lzma_stream_decoder(&m_stream, UINT64_MAX, 0) == LZMA_OK;
        return m_ready;
    }
    const char *name() const override { return "xz"; }

private:
    lzma_stream m_stream = LZMA_STREAM_INIT;
    bool m_ready = false;
};

// Goes by content, not by file name. Data shorter than a signature simply does not match: "BZh"
// without its fourth byte, or an empty file, gives None and is passed on raw.
ArchiveStream::Compression compressionOf(const QByteArray &magic)
{
    if (magic.startsWith("\x1f\x8b"))
        return ArchiveStream::Compression::Gzip;
    if (magic.size() >= 4 && magic.startsWith("BZh") && magic.at(3) >= '1' && magic.at(3) <= '9')
        return ArchiveStream::Compression::Bzip2;
    // The length is given because the signature ends in a zero byte, which would be lost
    // otherwise. The literal is split so that the 7 is not taken into the hex escape.
    if (magic.startsWith(QByteArray("\xfd" "7zXZ\0", 6)))
        return ArchiveStream::Compression::Xz;
    return ArchiveStream::Compression::None;
}

} // namespace

struct ArchiveStreamCallbacks
{
    static la_ssize_t read(archive *a, void *clientData, const void **buffer)
    {
        auto *stream = static_cast<ArchiveStream *>(clientData);
        if (!stream)
            return ARCHIVE_FATAL;
        const qint64 size = stream->m_compression == ArchiveStream::Compression::None
            ? stream->readRaw(buffer) : stream->readDecoded(buffer);
        if (size < 0) {
            // A failed read of uncompressed data records no message here, so an error already set
            // on the reader is not replaced by an empty one.
            if (!stream->m_errorString.isEmpty())
                archive_set_error(a, EIO, "%s", stream->m_errorString.toUtf8().constData());
            return ARCHIVE_FATAL;
        }
        return la_ssize_t(size);
    }

    static la_int64_t seek(archive *, void *clientData, la_int64_t offset, int whence)
    {
        auto *stream = static_cast<ArchiveStream *>(clientData);
        if (!stream)
            return ARCHIVE_FATAL;
        const qint64 position = stream->seek(offset, whence);
        return position < 0 ? ARCHIVE_FATAL : position;
    }
};

ArchiveStream::ArchiveStream(ReadFunction read, SeekFunction seek)
    : m_read(std::move(read))
    , m_seek(std::move(seek))
{
}

ArchiveStream::~ArchiveStream() = default;

// The formats and callbacks must be set before archive_read_open1(), which already reads through
// them to recognise the format. Any result but ARCHIVE_OK, a warning included, counts as failure.
bool ArchiveStream::open(archive *reader)
{
    while (m_pending.size() < MagicSize) {
        const void *block = nullptr;
        const qint64 size = m_read(&block);
        if (size <= 0) {
            // The end (or an error) of a short file is the next answer.
            m_rawEndPending = true;
            m_rawEndSize = size;
            break;
        }
        m_pending.append(static_cast<const char *>(block), size);
    }
    m_compression = compressionOf(m_pending);
    switch (m_compression) {
    case Compression::None:
        break;
    case Compression::Gzip:
        m_decoder = std::make_unique<GzipDecoder>();
        break;
    case Compression::Bzip2:
        m_decoder = std::make_unique<Bzip2Decoder>();
        break;
    case Compression::Xz:
        m_decoder = std::make_unique<XzDecoder>();
        break;
    }

    // The formats only: compression is undone here, and a second layer of it
    // inside would pass through libarchive's filters unchecked.
    LibArchiveArchive::configureFormats(reader);
    archive_read_set_read_callback(reader, &ArchiveStreamCallbacks::read);
    // Decoded data can only be read forward; libarchive skips by reading.
    if (m_compression == Compression::None)
        archive_read_set_seek_callback(reader, &ArchiveStreamCallbacks::seek);
    archive_read_set_callback_data(reader, this);
    return archive_read_open1(reader) == ARCHIVE_OK;
}

// Hands out the bytes kept by open(), then the end it met, then fresh blocks. A 3-byte file gives
// its 3 bytes and then the remembered 0, without calling m_read() again.
qint64 ArchiveStream::readRaw(const void **buffer)
{
    if (!m_pending.isEmpty()) {
        m_handedOut.clear();
        m_handedOut.swap(m_pending);
        *buffer = m_handedOut.constData();
        return m_handedOut.size();
    }
    if (m_rawEndPending) {
        m_rawEndPending = false;
        return m_rawEndSize;
    }
    return m_read(buffer);
}

qint64 ArchiveStream::seek(qint64 offset, int whence)
{
    // The raw data is ahead of libarchive by what it has not been handed yet.
    if (whence == SEEK_CUR)
        offset -= m_pending.size();
    // Neither the kept bytes nor the remembered end apply at the new position. With 512 bytes kept
    // and none handed out, a seek by 100 from the current position becomes -412 and lands on 100.
    m_pending.clear();
    m_rawEndPending = false;
    return m_seek(offset, whence);
}

// The first message is kept, since it names the original cause. Returning -1 lets readDecoded()
// fail in a single statement.
qint64 ArchiveStream::fail(const QString &message)
{
    m_damaged = true;
    if (m_errorString.isEmpty())
        m_errorString = message;
    return -1;
}

// Takes the next raw block as input; false when there is none (the end of
// the data, or an error that fail() recorded).
bool ArchiveStream::fillInput()
{
    // After the end or an error the raw data is not asked again, even when finish() reads on.
    if (m_inputEnded)
        return false;
    if (!m_pending.isEmpty()) {
        m_handedOut.clear();
        m_handedOut.swap(m_pending);
        m_input = reinterpret_cast<const uchar *>(m_handedOut.constData());
        m_inputSize = size_t(m_handedOut.size());
        return true;
    }
    const void *block = nullptr;
    const qint64 size = m_rawEndPending ? m_rawEndSize : m_read(&block);
    m_rawEndPending = false;
    if (size < 0) {
        m_inputEnded = true;
        fail(tr("Cannot read the archive file."));
        return false;
    }
    if (size == 0) {
        m_inputEnded = true;
        return false;
    }
    m_input = static_cast<const uchar *>(block);
    m_inputSize = size_t(size);
    return true;
}

// Returns the size of a decoded block, 0 at a proper end, or -1 once the data is damaged. An empty
// member must not produce 0, which would mean the end, so the loop carries on to the next one.
qint64 ArchiveStream::readDecoded(const void **buffer)
{
    if (m_damaged)
        return -1;
    m_output.resize(OutputBlockSize);
    uchar *output = reinterpret_cast<uchar *>(m_output.data());
    size_t outputSize = size_t(m_output.size());

    // Runs until something has been written. If a call decodes 100 bytes, outputSize drops from
    // 65536 to 65436, the loop ends, and the difference of 100 is returned.
    while (outputSize == size_t(m_output.size())) {
        if (m_state == State::BetweenMembers) {
            // Zero bytes may pad the data after a member; anything else must
            // be the next member, whose header the decoder checks.
            while (m_inputSize > 0 && *m_input == 0) {
                ++m_input;
                --m_inputSize;
            }
            if (m_inputSize == 0) {
                // This is the only good end: the last member was complete and nothing but zero
                // bytes followed it.
                if (!fillInput())
                    return m_damaged ? -1 : 0;
                continue;
            }
            // The first member does not pass here, because m_state starts as InMember and the
            // constructor has prepared the decoder.
            if (!m_decoder->restart())
                return fail(tr("The %1 data cannot be decoded: cannot start the decoder.")
                                .arg(QLatin1String(m_decoder->name())));
            m_state = State::InMember;
        }

        const size_t inputBefore = m_inputSize;
        const size_t outputBefore = outputSize;
        QString message;
        switch (m_decoder->decode(&m_input, &m_inputSize, &output, &outputSize, &message)) {
        case StreamDecoder::Failed:
            return fail(tr("The %1 data is damaged: %2.").arg(QLatin1String(m_decoder->name()), message));
        case StreamDecoder::MemberEnd:
            m_state = State::BetweenMembers;
            continue;
        case StreamDecoder::Progress:
            break;
        }
        if (outputSize != outputBefore)
            continue;
        if (m_inputSize == 0) {
            if (!fillInput()) {
                if (m_damaged)
                    return -1;
                return fail(tr("The %1 data ends before its end marker.").arg(QLatin1String(m_decoder->name())));
            }
        } else if (m_inputSize == inputBefore) {
            // Input and output room were both available, yet neither moved, so another round would
            // repeat forever. Input used up without output, such as a header, just goes round
            // again.
            return fail(tr("The %1 data cannot be decoded.").arg(QLatin1String(m_decoder->name())));
        }
    }
    *buffer = m_output.constData();
    return qint64(m_output.size()) - qint64(outputSize);
}

// Decodes and discards the rest, so that trailers and further members are checked even when the
// format reader stopped early. After an earlier failure readDecoded() returns -1 at once, and this
// is false again.
bool ArchiveStream::finish()
{
    if (m_compression == Compression::None)
        return true;
    for (;;) {
        const void *buffer = nullptr;
        const qint64 size = readDecoded(&buffer);
        if (size < 0)
            return false;
        if (size == 0)
            return true;
    }
}

} // namespace Ostra
