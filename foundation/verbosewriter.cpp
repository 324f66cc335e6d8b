/*
 * Keeps the log of a run in memory until flush() appends it to a file, or until startWriting()
 * opens the file and sends each further line straight there. m_collecting decides whether lines
 * are still accepted, and m_file whether they go to the file or to m_lines. appendLine(),
 * startWriting(), moveInto() and stopWriting() lock m_mutex themselves; setFileName() and flush()
 * reach stopWriting() without holding it, because the mutex is not recursive.
 */
#include <foundation/verbosewriter.h>

#include <foundation/fileutils.h>

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace Ostra {

namespace {

// Set at the start of the writer's destruction, so that the message handler
// stops collecting while the final flush runs and after it.
std::atomic<bool> s_writerDestroyed { false };

} // namespace

// The time in the log's header is that of construction, which for the shared writer is the first
// call of instance().
VerboseWriter::VerboseWriter()
    : m_startTime(QDateTime::currentDateTime().toString(Qt::TextDate))
{
}

VerboseWriter::~VerboseWriter()
{
    s_writerDestroyed = true;
    if (m_file) {
        stopWriting();
        return;
    }
    // Lines that no flush has taken yet get a last chance here, with the user's own rights;
    // without a file name flush() writes nothing.
    if (m_collecting) {
        PlainVerboseWriterOutput output;
        flush(&output);
    }
}

VerboseWriter *VerboseWriter::instance()
{
    // Must stand before the static object: a log call late in the exit would otherwise get a
    // pointer to a destroyed writer.
    if (s_writerDestroyed)
        return nullptr;
    static VerboseWriter writer;
    return &writer;
}

void VerboseWriter::appendLine(const QString &line)
{
    std::lock_guard<std::mutex> locker(m_mutex);
    if (!m_collecting)
        return;
    if (m_file) {
        m_file->write(line.toUtf8() + '\n');
        m_file->flush();
        return;
    }
    m_lines += line.toUtf8();
    m_lines += '\n';
}

void VerboseWriter::setFileName(const QString &fileName)
{
    // A different name closes the open file, and stopWriting() also ends the collecting, so later
    // lines are dropped. With no file open, the name merely tells flush() where to write.
    if (m_file && m_file->fileName() != fileName)
        stopWriting();
    m_fileName = fileName;
}

bool VerboseWriter::startWriting(const QString &fileName)
{
    std::lock_guard<std::mutex> locker(m_mutex);
    if (!m_collecting)
        return false;
    // A repeated call for the same file adds no second header.
    if (m_file && m_file->fileName() == fileName)
        return true;
    // The log is the run's own file: a link at its path (an archive of the
    // installation may have put one there) is removed, never written through.
    if (!removeLinkAt(fileName))
        return false;
    // Held locally until it is open, so that a failure leaves m_file and the collected lines
    // untouched.
    auto file = std::make_unique<QFile>(fileName);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text | QIODevice::Unbuffered))
        return false;
    setDefaultFilePermissions(file.get(), PlainFile);
    file->write(QStringLiteral("************************************* Invoked: %1\n").arg(m_startTime).toLocal8Bit()
                + m_lines);
    file->flush();
    // These lines are in the file now; kept, they would be written again when the log moves to
    // another file.
    m_lines.clear();
    m_file = std::move(file);
    m_fileName = fileName;
    return true;
}

QString VerboseWriter::moveInto(const QString &folder)
{
    std::lock_guard<std::mutex> locker(m_mutex);
    if (m_fileName.isEmpty())
        return QString();
    const QFileInfo old(m_fileName);
    // Made with plain system calls, so the file is the user's own also while
    // the elevated server serves this process's files.
    QByteArray name = QFile::encodeName(QDir(folder).absoluteFilePath(old.completeBaseName()
                                                                      + QLatin1String("-XXXXXX.")
                                                                      + old.suffix()));
    // mkstemps() must know how many characters follow the X's: for "setup.log" the pattern is
    // "setup-XXXXXX.log", and the suffix counts 3 + 1 = 4 with its dot. It puts the chosen name
    // into the same buffer.
    const int suffixLength = int(old.suffix().size()) + 1;
    const int fd = ::mkstemps(name.data(), suffixLength);
    if (fd < 0)
        return QString();
    const QString newName = QFile::decodeName(name);

    QByteArray content;
    const bool writing = bool(m_file);
    // Only an open log has contents to copy. Otherwise the new file stays empty, and the lines in
    // memory reach it with flush() under the new name.
    if (writing) {
        m_file->close();
        m_file.reset();
        QFile file(m_fileName);
        if (file.open(QIODevice::ReadOnly))
            content = file.readAll();
    }
    bool written = true;
    // write() may take only part of the data or be interrupted by a signal, so the loop goes on
    // from the bytes already done.
    for (qsizetype done = 0; written && done < content.size();) {
        const ssize_t n = ::write(fd, content.constData() + done, size_t(content.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        written = n > 0;
        done += n > 0 ? n : 0;
    }
    ::close(fd);
    const QString oldName = m_fileName;
    if (!written) {
        ::unlink(name.constData());
        // The old file is still whole, so the log resumes at its end. If it cannot be opened,
        // m_file stays null and lines collect in memory again.
        if (writing) {
            auto file = std::make_unique<QFile>(oldName);
            if (file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text | QIODevice::Unbuffered))
                m_file = std::move(file);
        }
        return QString();
    }
    if (writing) {
        // Removed only now that the copy is complete; appending then continues right after the
        // copied text.
        QFile::remove(oldName);
        auto file = std::make_unique<QFile>(newName);
        if (file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text | QIODevice::Unbuffered))
            m_file = std::move(file);
    }
    m_fileName = newName;
    return newName;
}

// Callers must not hold m_mutex, which is locked here.
void VerboseWriter::stopWriting()
{
    std::lock_guard<std::mutex> locker(m_mutex);
    if (!m_file)
        return;
    m_file->close();
    m_file.reset();
    // Everything is in the file already.
    m_collecting = false;
}

bool VerboseWriter::flush(VerboseWriterOutput *output)
{
    if (m_file) {
        stopWriting();
        return true;
    }
    if (m_fileName.isEmpty() || !m_collecting)
        return true;
    // The folder is not created. The lines are kept and collecting goes on, so a later flush() can
    // still write them.
    if (!QFileInfo(m_fileName).absoluteDir().exists())
        return true;

    const QByteArray data = QStringLiteral("************************************* Invoked: %1\n")
                                .arg(m_startTime).toLocal8Bit()
        + m_lines;
    // On failure the lines stay in memory, and the caller may try again with another output.
    if (!output->write(m_fileName, QIODevice::ReadWrite | QIODevice::Append | QIODevice::Text,
                       data)) {
        return false;
    }
    m_collecting = false;
    m_lines.clear();
    return true;
}

bool PlainVerboseWriterOutput::write(const QString &fileName, QIODevice::OpenMode openMode,
                                     const QByteArray &data)
{
    if (!removeLinkAt(fileName))
        return false;
    QFile file(fileName);
    // With the append mode that flush() passes, a missing file is created and the logs of earlier
    // runs are kept.
    if (!file.open(openMode))
        return false;
    file.write(data);
    setDefaultFilePermissions(&file, PlainFile);
    file.close();
    return true;
}

} // namespace Ostra
