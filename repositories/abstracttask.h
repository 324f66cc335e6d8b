#pragma once

#include <QtCore/QFutureInterface>
#include <QtCore/QObject>

namespace Ostra {

// A unit of work run on the global thread pool. perform() reports progress,
// results and failures through the future interface; the caller watches the
// matching QFuture in its own thread.
template <typename T>
class AbstractTask : public QObject
{
    Q_DISABLE_COPY(AbstractTask)

public:
    AbstractTask() = default;
    ~AbstractTask() override = default;

    virtual void perform(QFutureInterface<T> &futureInterface) = 0;
};

} // namespace Ostra

#include <QtCore/QFuture>
#include <QtCore/QThreadPool>

namespace Ostra {

// Runs task->perform() on the global thread pool and returns the future to
// watch. The future is reported started before perform() runs and finished
// after it returns; the caller keeps the task alive until then.
template <typename T>
QFuture<T> runTask(AbstractTask<T> *task, QThreadPool *pool = QThreadPool::globalInstance())
{
    QFutureInterface<T> fi;
    fi.reportStarted();
    QFuture<T> future = fi.future();
    pool->start([task, fi]() mutable {
        task->perform(fi);
        fi.reportFinished();
    });
    return future;
}

} // namespace Ostra
