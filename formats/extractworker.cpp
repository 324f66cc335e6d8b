#include <formats/extractworker.h>

#include <formats/libarchivearchive.h>

#include <foundation/errors.h>
#include <foundation/loggingcategories.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QEventLoop>
#include <QtCore/QScopeGuard>
#include <QtCore/QTimer>

#include <archive.h>

namespace Ostra {

namespace {

// How long a read or seek waits for the party that feeds the data.
constexpr int FeedTimeout = 30000;

// Runs a local event loop until the worker emits one of the answers, or for
// FeedTimeout at most.
template <typename... Answers>
void waitForFeed(ExtractWorker *worker, Answers... answers)
{
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    (QObject::connect(worker, answers, &loop, &QEventLoop::quit), ...);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(FeedTimeout);
    loop.exec();
}

} // namespace

ExtractWorker::ExtractWorker(QObject *parent)
    : QObject(parent)
{
}

ExtractWorker::~ExtractWorker() = default;

void ExtractWorker::addDataBlock(const QByteArray &buffer)
{
    m_buffer.append(buffer);
    emit dataReadyForRead();
}

void ExtractWorker::onFilePositionChanged(qint64 pos)
{
    m_lastPos = pos;
    emit seekReady();
}

void ExtractWorker::cancel()
{
    m_status = Canceled;
}

qint64 ExtractWorker::readBlock(const void **buffer)
{
    // Pieces of the answer to the last request that arrived after the block
    // was handed out (while an entry was written) are the stream's next
    // bytes: hand them out instead of dropping them and asking again.
    if (m_buffer.isEmpty()) {
        emit dataBlockRequested();
        waitForFeed(this, &ExtractWorker::dataReadyForRead, &ExtractWorker::dataAtEnd);
    }

    // libarchive reads from the handed-out block until its next request, so
    // a late block must not grow (and move) the memory it points into.
    m_handedOut.clear();
    m_handedOut.swap(m_buffer);
    *buffer = m_handedOut.constData();
    return m_handedOut.size();
}

qint64 ExtractWorker::seekTo(qint64 offset, int whence)
{
    m_buffer.clear(); // bytes from before the seek are not wanted any more
    // A seek left unanswered fails: the previous position would tell
    // libarchive that a seek it never got had been made.
    m_lastPos = -1;
    emit seekRequested(offset, whence);
    waitForFeed(this, &ExtractWorker::seekReady);
    return m_lastPos;
}

void ExtractWorker::fail(const QString &message)
{
    m_status = Failure;
    emit finished(message);
}

void ExtractWorker::extract(const QString &dirPath, quint64 totalFiles)
{
    // The waits for data run nested event loops, which would deliver a second
    // queued extract right inside this one, taking its data and its status.
    if (m_running) {
        qCWarning(lcInstallerInstallLog()).noquote()
            << QStringLiteral("Refusing to extract into \"%1\" while an extraction is running.").arg(dirPath);
        return;
    }
    m_running = true;
    const auto done = qScopeGuard([this] { m_running = false; });

    m_status = Unfinished;
    m_buffer.clear();
    m_handedOut.clear();

    if (totalFiles == 0) {
        fail(QStringLiteral("The file count for current archive is null!"));
        return;
    }

    // The extraction loop of the calling-thread extraction, fed from the
    // other party instead of a file.
    LibArchiveArchive::ExtractionSteps steps;
    steps.context = "ExtractWorker";
    // The worker serves the elevated server, which writes as root.
    steps.dropSetIdBits = true;
    steps.read = [this](const void **buffer) { return readBlock(buffer); };
    steps.seek = [this](qint64 offset, int whence) { return seekTo(offset, whence); };
    steps.isCanceled = [this] { return m_status == Canceled; };
    steps.entryStarted = [this](const QString &path) { emit currentEntryChanged(path); };
    steps.entryDone = [this, totalFiles](quint64 completed) {
        emit completedChanged(completed, totalFiles);
        QCoreApplication::processEvents(); // a queued cancel takes effect here
    };
    try {
        if (!LibArchiveArchive::extractEntries(dirPath, steps)) {
            emit finished(QStringLiteral("Extract canceled.")); // the status stays Canceled
            return;
        }
    } catch (const Error &error) {
        fail(error.message());
        return;
    }
    m_status = Success;
    emit finished();
}

} // namespace Ostra
