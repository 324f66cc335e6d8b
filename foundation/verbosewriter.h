#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QIODevice>
#include <QtCore/QString>

#include <memory>
#include <mutex>

class QFile;

namespace Ostra {

// Where the installation log goes when it is flushed.
class VerboseWriterOutput
{
public:
    virtual ~VerboseWriterOutput() = default;
    // Returns true when the file could be opened.
    virtual bool write(const QString &fileName, QIODevice::OpenMode openMode,
                       const QByteArray &data) = 0;
};

// Writes with an ordinary file object, with the user's rights.
class PlainVerboseWriterOutput : public VerboseWriterOutput
{
public:
    bool write(const QString &fileName, QIODevice::OpenMode openMode,
               const QByteArray &data) override;
};

// Collects every log line of the run in memory and appends the collection,
// under a header naming the start of the run, to the installation log file.
class VerboseWriter
{
    Q_DISABLE_COPY(VerboseWriter)

public:
    // The process-wide writer; null once it was destroyed at exit.
    static VerboseWriter *instance();

    // Called by the message handler under its lock; must not log. Lines that
    // arrive after a successful flush are discarded.
    void appendLine(const QString &line);

    // An empty name also ends the writing of startWriting().
    void setFileName(const QString &fileName);
    QString fileName() const { return m_fileName; }

    // From now on the log goes into the file as it is written, so that a run
    // that is killed leaves its log: the lines so far are appended under the
    // header at once, each later line when it arrives. Returns false (and
    // goes on collecting) when the file cannot be opened.
    bool startWriting(const QString &fileName);

    // Moves the log out of its folder into a new file of the user's own in
    // folder, named after the log with a unique part (before a folder that
    // the run made is removed again); the log goes on there. Returns the new
    // path; empty, with the log left where it was, on failure.
    QString moveInto(const QString &folder);

    // Appends the collected lines to the file through output. Returns true
    // without writing when no file name is set or its directory is missing.
    // After a successful write nothing more is collected.
    bool flush(VerboseWriterOutput *output);

    VerboseWriter();
    ~VerboseWriter();

private:
    void stopWriting();

    std::mutex m_mutex;
    std::unique_ptr<QFile> m_file; // open while the log is written as it goes
    QByteArray m_lines; // UTF-8, one '\n' after each line
    bool m_collecting = true;
    QString m_fileName;
    QString m_startTime;
};

} // namespace Ostra
