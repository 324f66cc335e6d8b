#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

class JobPrivate;

// Base of the asynchronous jobs. start() only schedules the work; the job
// finishes exactly once by emitting finished() with an error code and text.
class Job : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(Job)
    Q_PROPERTY(int timeout READ timeout WRITE setTimeout)
    Q_PROPERTY(bool autoDelete READ autoDelete WRITE setAutoDelete)

public:
    enum Error {
        NoError = 0,
        Canceled = 1,
        InputError = 150276,
        DownloadError = 150278,
        UpdatesXmlError = 150279,
        ExtractionError = 150281,
        IgnoredError = 150282,
        CacheError = 150284
    };
    Q_ENUM(Error)

    enum Capability {
        Cancelable = 0x1
    };
    Q_DECLARE_FLAGS(Capabilities, Capability)

    explicit Job(QObject *parent = nullptr);
    ~Job() override;

    int error() const;
    QString errorString() const;

    Capabilities capabilities() const;
    bool hasCapability(Capabilities capabilities) const;

    quint64 totalAmount() const;
    quint64 processedAmount() const;

    int timeout() const;
    void setTimeout(int milliseconds);

    bool autoDelete() const;
    void setAutoDelete(bool autoDelete);

    // True once finished() was emitted.
    bool isFinished() const;

    void waitForStarted();
    void waitForFinished();

Q_SIGNALS:
    void started(Job *job);
    void finished(Job *job);
    void infoMessage(Job *job, const QString &message);
    void progress(Job *job, quint64 processed, quint64 total);
    void totalProgress(quint64 total);

public Q_SLOTS:
    void start();
    void cancel();

protected:
    virtual void doStart() = 0;
    virtual void doCancel() = 0;

    void setError(int error);
    void setErrorString(const QString &errorString);
    void setCapabilities(Capabilities capabilities);

    void finishWithErrorCode(int code, const QString &text);
    void emitFinished();

    void setTotalProgress(quint64 total);
    void setProgress(quint64 processed);

private Q_SLOTS:
    void onFinished();
    void delayedStart();

private:
    friend class JobPrivate;
    JobPrivate *const d;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(Job::Capabilities)
Q_DECLARE_METATYPE(Job *)
