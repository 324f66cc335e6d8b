#include <foundation/verbosewriter.h>

#include <foundation/fileutils.h>

#include <QtCore/QBuffer>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTextStream>

#include <atomic>

namespace Ostra {

namespace {

// Set at the start of the writer's destruction, so that the message handler
// stops collecting while the final flush runs and after it.
std::atomic<bool> s_writerDestroyed { false };

} // namespace

VerboseWriter::VerboseWriter()
    : m_buffer(new QBuffer)
    , m_stream(new QTextStream)
    , m_startTime(QDateTime::currentDateTime().toString(Qt::TextDate))
{
    m_buffer->open(QIODevice::ReadWrite);
    m_stream->setDevice(m_buffer);
    m_stream->setEncoding(QStringConverter::Utf8);
}

VerboseWriter::~VerboseWriter()
{
    s_writerDestroyed = true;
    if (m_buffer->isOpen()) {
        PlainVerboseWriterOutput output;
        flush(&output);
    }
    delete m_stream;
    delete m_buffer;
}

VerboseWriter *VerboseWriter::instance()
{
    if (s_writerDestroyed)
        return nullptr;
    static VerboseWriter writer;
    return &writer;
}

void VerboseWriter::appendLine(const QString &line)
{
    if (!m_stream->device())
        return;
    *m_stream << line << '\n';
    m_stream->flush();
}

void VerboseWriter::setFileName(const QString &fileName)
{
    m_fileName = fileName;
}

bool VerboseWriter::flush(VerboseWriterOutput *output)
{
    m_stream->flush();
    if (m_fileName.isEmpty() || !m_buffer->isOpen())
        return true;
    if (!QFileInfo(m_fileName).absoluteDir().exists())
        return true;

    const QByteArray data = QStringLiteral("************************************* Invoked: %1\n")
                                .arg(m_startTime).toLocal8Bit()
        + m_buffer->data();
    if (!output->write(m_fileName, QIODevice::ReadWrite | QIODevice::Append | QIODevice::Text,
                       data)) {
        return false;
    }
    m_buffer->close();
    m_stream->setDevice(nullptr);
    return true;
}

bool PlainVerboseWriterOutput::write(const QString &fileName, QIODevice::OpenMode openMode,
                                     const QByteArray &data)
{
    QFile file(fileName);
    if (!file.open(openMode))
        return false;
    file.write(data);
    setDefaultFilePermissions(&file, PlainFile);
    file.close();
    return true;
}

} // namespace Ostra
