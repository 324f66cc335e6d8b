#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <functional>
#include <memory>

struct archive;

namespace Ostra {

class StreamDecoder;

// The bytes of an archive as an extraction hands them to libarchive's format
// readers. A gzip, bzip2 or xz compression is undone here instead of by
// libarchive's filters, so that the compressed stream is read to its very end
// and every check of its format is made: libarchive's gzip filter never
// compares the CRC32 and size trailer, and a tar reader stops reading at the
// end-of-archive blocks, before any filter has seen the end of its stream.
// Uncompressed data (a tar, zip or 7-Zip file) reaches the reader unchanged,
// seeks included.
class ArchiveStream
{
    Q_DISABLE_COPY(ArchiveStream)

public:
    enum class Compression { None, Gzip, Bzip2, Xz };

    // The raw data: the next block and its size (0 at the end, below 0 on
    // error), and a seek as lseek() does it (the new position, or below 0).
    using ReadFunction = std::function<qint64(const void **buffer)>;
    using SeekFunction = std::function<qint64(qint64 offset, int whence)>;

    ArchiveStream(ReadFunction read, SeekFunction seek);
    ~ArchiveStream();

    // Looks at the first bytes, sets the reader's formats and callbacks and
    // opens it. The reader must be new and not configured yet.
    bool open(archive *reader);
    Compression compression() const { return m_compression; }

    // Reads and checks what is left of a compressed stream once the format
    // reader is done with it; false, with errorString() set, when the stream
    // is damaged. Nothing to do for uncompressed data.
    bool finish();

    // Whether the compressed data failed a check, ended early or could not be
    // read: nothing extracted from it can be trusted.
    bool isDamaged() const { return m_damaged; }
    QString errorString() const { return m_errorString; }

private:
    friend struct ArchiveStreamCallbacks;

    qint64 readRaw(const void **buffer);
    qint64 readDecoded(const void **buffer);
    qint64 seek(qint64 offset, int whence);
    bool fillInput();
    qint64 fail(const QString &message);

    enum class State { InMember, BetweenMembers };

    ReadFunction m_read;
    SeekFunction m_seek;
    Compression m_compression = Compression::None;
    std::unique_ptr<StreamDecoder> m_decoder;
    State m_state = State::InMember;

    QByteArray m_pending;   // the bytes looked at by open(), not yet handed on
    bool m_rawEndPending = false; // open() met the end of the raw data (or an error)
    qint64 m_rawEndSize = 0;      // and this was the answer
    QByteArray m_handedOut; // the block libarchive reads from until its next call
    QByteArray m_output;    // decoded data
    const uchar *m_input = nullptr;
    size_t m_inputSize = 0;
    bool m_inputEnded = false;
    bool m_damaged = false;
    QString m_errorString;
};

} // namespace Ostra
