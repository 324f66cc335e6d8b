#pragma once

#include <operations/extractarchiveoperation.h>

#include <QtCore/QObject>
#include <QtCore/QStringList>

#include <memory>

namespace Ostra {

// Takes the worker's result in the calling thread.
class ExtractArchiveOperation::Receiver : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(Receiver)

public:
    Receiver() = default;

    bool success() const { return m_success; }
    QString errorString() const { return m_errorString; }

Q_SIGNALS:
    void finished();

public Q_SLOTS:
    void workerFinished(bool ok, const QString &msg);

private:
    bool m_success = false;
    QString m_errorString;
};

// Collects the paths that the archive layer is about to write (newest first),
// lets the operation move an existing file aside before each write, and turns
// the archive layer's counts into progress. Its slots run in the worker
// thread; the calling thread reads the list once that thread has finished.
class ExtractArchiveOperation::Callback : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(Callback)

public:
    // pathsPrepared: the operation moved what is in the way aside before the
    // extraction; the callback only collects the paths.
    explicit Callback(ExtractArchiveOperation *operation = nullptr, bool pathsPrepared = false)
        : m_operation(operation)
        , m_pathsPrepared(pathsPrepared)
    {
    }

    QStringList extractedFiles() const { return m_files; }

Q_SIGNALS:
    void progressChanged(double progress);

public Q_SLOTS:
    void onCurrentEntryChanged(const QString &filename);
    void onCompletedChanged(quint64 completed, quint64 total);

private:
    ExtractArchiveOperation *m_operation = nullptr;
    bool m_pathsPrepared = false;
    QStringList m_files;
    int m_lastPercentage = 0;
};

// Lives in the worker thread and runs the extraction there.
class ExtractArchiveOperation::Worker : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(Worker)

public:
    Worker(const QString &archivePath, const QString &targetDir, qint64 totalEntries, Callback *callback);
    ~Worker() override;

Q_SIGNALS:
    void finished(bool success, const QString &errorString);

public Q_SLOTS:
    void run();
    void onStatusChanged(Ostra::PackageManagerCore::Status status);

private:
    QString m_archivePath;
    QString m_targetDir;
    qint64 m_totalEntries = 0;
    std::unique_ptr<AbstractArchive> m_archive;
    Callback *m_callback = nullptr;
};

} // namespace Ostra
