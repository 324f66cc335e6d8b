#include <repositories/job.h>

#include <foundation/loggingcategories.h>

#include <QtCore/QEventLoop>
#include <QtCore/QMetaObject>
#include <QtCore/QTimer>

class JobPrivate
{
public:
    explicit JobPrivate(Job *job) : q(job) {}

    Job *q;
    int error = Job::NoError;
    QString errorString;
    Job::Capabilities capabilities;
    bool autoDelete = true;
    quint64 totalAmount = 100;
    quint64 processedAmount = 0;
    int timeout = -1;
    QTimer timer;
    bool started = false;
    bool finished = false;

    // Runs a local event loop until the job emits finished or, when given,
    // the second signal; the timeout timer cancels the job meanwhile.
    void wait(const char *otherSignal)
    {
        QEventLoop loop;
        QObject::connect(q, SIGNAL(finished(Job*)), &loop, SLOT(quit()));
        if (otherSignal)
            QObject::connect(q, otherSignal, &loop, SLOT(quit()));
        if (timeout < 0)
            timer.stop();
        else
            timer.start(timeout);
        loop.exec();
    }
};

Job::Job(QObject *parent)
    : QObject(parent)
    , d(new JobPrivate(this))
{
    static const int registered = qRegisterMetaType<Job *>("Job*");
    Q_UNUSED(registered)

    d->timer.setSingleShot(false);
    connect(&d->timer, &QTimer::timeout, this, &Job::cancel);
    connect(this, &Job::finished, this, &Job::onFinished);
}

Job::~Job()
{
    d->timer.stop();
    delete d;
}

int Job::error() const
{
    return d->error;
}

QString Job::errorString() const
{
    return d->errorString;
}

void Job::setError(int error)
{
    d->error = error;
}

void Job::setErrorString(const QString &errorString)
{
    d->errorString = errorString;
}

Job::Capabilities Job::capabilities() const
{
    return d->capabilities;
}

void Job::setCapabilities(Capabilities capabilities)
{
    d->capabilities = capabilities;
}

bool Job::hasCapability(Capabilities capabilities) const
{
    if (capabilities == Capabilities())
        return d->capabilities == Capabilities();
    return (d->capabilities & capabilities) == capabilities;
}

quint64 Job::totalAmount() const
{
    return d->totalAmount;
}

quint64 Job::processedAmount() const
{
    return d->processedAmount;
}

void Job::setTotalProgress(quint64 total)
{
    d->totalAmount = total;
    emit totalProgress(total);
}

void Job::setProgress(quint64 processed)
{
    if (processed == d->processedAmount)
        return;
    d->processedAmount = processed;
    emit progress(this, processed, d->totalAmount);
}

int Job::timeout() const
{
    return d->timeout;
}

void Job::setTimeout(int milliseconds)
{
    d->timeout = milliseconds;
}

bool Job::autoDelete() const
{
    return d->autoDelete;
}

void Job::setAutoDelete(bool autoDelete)
{
    d->autoDelete = autoDelete;
}

bool Job::isFinished() const
{
    return d->finished;
}

void Job::start()
{
    // A job object may be run again (the core keeps one metadata job for its
    // whole life): each start begins a fresh run with no result yet.
    d->finished = false;
    d->started = false;
    d->error = NoError;
    d->errorString.clear();
    QMetaObject::invokeMethod(this, "delayedStart", Qt::QueuedConnection);
}

void Job::delayedStart()
{
    doStart();
    d->started = true;
    emit started(this);
}

void Job::cancel()
{
    if (!hasCapability(Cancelable)) {
        qCDebug(Ostra::lcInstallerInstallLog)
            << "The current job cannot be canceled, missing \"Cancelable\" capability.";
        return;
    }
    // A job ends once: a cancel that arrives after the end (a late timeout, a
    // second click) changes nothing and emits nothing.
    if (d->finished)
        return;

    doCancel();
    if (d->finished)
        return; // doCancel() ended the job itself
    if (d->error == NoError) {
        d->error = Canceled;
        d->errorString = tr("Canceled");
    }
    emit finished(this);
}

void Job::finishWithErrorCode(int code, const QString &text)
{
    if (d->finished)
        return;
    d->error = code;
    d->errorString = text;
    emitFinished();
}

void Job::emitFinished()
{
    if (d->finished)
        return;
    emit finished(this);
}

void Job::onFinished()
{
    d->finished = true;
    d->timer.stop();
    if (d->autoDelete)
        deleteLater();
}

void Job::waitForStarted()
{
    if (d->started || d->finished)
        return;
    d->wait(SIGNAL(started(Job*)));
}

void Job::waitForFinished()
{
    if (d->finished)
        return;
    d->wait(nullptr);
}
