#include "concurrentoperationrunner.h"

#include <foundation/errors.h>
#include <operations/operationtracer.h>

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QEventLoop>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>

namespace Ostra {

ConcurrentOperationRunner::ConcurrentOperationRunner(QObject *parent)
    : QObject(parent)
    , m_threadPool(new QThreadPool(this))
{
    connect(this, &ConcurrentOperationRunner::operationStarted,
            this, &ConcurrentOperationRunner::onOperationStarted);
}

ConcurrentOperationRunner::ConcurrentOperationRunner(const QList<Operation *> *operations,
                                                     NyUpdater::UpdateOperation::OperationType type,
                                                     QObject *parent)
    : ConcurrentOperationRunner(parent)
{
    m_operations = operations;
    m_type = type;
}

ConcurrentOperationRunner::~ConcurrentOperationRunner()
{
    // The steps use this object: they must be gone before its members are.
    m_threadPool->clear();
    m_threadPool->waitForDone();
    deleteWatchers();
}

void ConcurrentOperationRunner::setOperations(const QList<Operation *> *operations)
{
    m_operations = operations;
}

void ConcurrentOperationRunner::setType(NyUpdater::UpdateOperation::OperationType type)
{
    m_type = type;
}

void ConcurrentOperationRunner::setMaxThreadCount(int count)
{
    m_threadPool->setMaxThreadCount(count == 0 ? QThread::idealThreadCount() : count);
}

QHash<Operation *, bool> ConcurrentOperationRunner::run()
{
    deleteWatchers();
    m_results.clear();
    m_completed = 0;
    {
        QMutexLocker locker(&m_finishedStepsMutex);
        m_finishedSteps.clear();
        m_thrownSteps.clear();
    }

    QEventLoop loop;
    if (m_operations) {
        for (Operation *operation : *m_operations) {
            auto *watcher = new QFutureWatcher<bool>();
            if (QFutureWatcher<bool> *old = m_operationWatchers.value(operation))
                old->deleteLater();
            m_operationWatchers.insert(operation, watcher);
            connect(watcher, &QFutureWatcherBase::finished,
                    this, &ConcurrentOperationRunner::onOperationfinished);
            watcher->setFuture(QtConcurrent::run(m_threadPool, [this, operation] {
                return runStep(operation);
            }));
        }
    }

    if (!m_operationWatchers.isEmpty()) {
        connect(this, &ConcurrentOperationRunner::finished, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::AllEvents);
    }
    return m_results;
}

void ConcurrentOperationRunner::cancel()
{
    for (QFutureWatcher<bool> *watcher : std::as_const(m_operationWatchers))
        watcher->cancel();
}

bool ConcurrentOperationRunner::runStep(Operation *operation)
{
    emit operationStarted(operation);

    bool result = false;
    try {
        switch (m_type) {
        case NyUpdater::UpdateOperation::Backup:
            operation->backup();
            result = true;
            break;
        case NyUpdater::UpdateOperation::Perform:
            result = operation->performOperation();
            break;
        case NyUpdater::UpdateOperation::Undo:
            result = operation->undoOperation();
            break;
        default:
            result = false;
            break;
        }
    } catch (...) {
        // The future carries the exception; remember that it did not merely
        // get cancelled.
        QMutexLocker locker(&m_finishedStepsMutex);
        m_thrownSteps.insert(operation);
        throw;
    }
    QMutexLocker locker(&m_finishedStepsMutex);
    m_finishedSteps.insert(operation, result);
    return result;
}

void ConcurrentOperationRunner::onOperationStarted(Operation *operation)
{
    ConcurrentOperationTracer tracer(operation);
    switch (m_type) {
    case NyUpdater::UpdateOperation::Backup:
        tracer.trace(QStringLiteral("backup"));
        break;
    case NyUpdater::UpdateOperation::Perform:
        tracer.trace(QStringLiteral("perform"));
        break;
    case NyUpdater::UpdateOperation::Undo:
        tracer.trace(QStringLiteral("undo"));
        break;
    default:
        break;
    }
}

void ConcurrentOperationRunner::onOperationfinished()
{
    auto *watcher = static_cast<QFutureWatcher<bool> *>(sender());
    Operation *operation = nullptr;
    for (auto it = m_operationWatchers.cbegin(); it != m_operationWatchers.cend(); ++it) {
        if (it.value() == watcher) {
            operation = it.key();
            break;
        }
    }

    bool threw = false;
    {
        QMutexLocker locker(&m_finishedStepsMutex);
        threw = m_thrownSteps.contains(operation);
    }
    if (watcher->future().isCanceled() && !threw) {
        // A step that was already running when the run was cancelled has done
        // its work: keep its real result so that a rollback undoes it.
        QMutexLocker locker(&m_finishedStepsMutex);
        m_results[operation] = m_finishedSteps.value(operation, false);
    } else {
        try {
            m_results[operation] = watcher->future().result();
        } catch (const Ostra::Error &error) {
            qCritical() << "Caught exception:" << error.message();
            m_results[operation] = false;
        } catch (...) {
            qCritical().noquote() << "Caught unhandled exception in:" << Q_FUNC_INFO;
            m_results[operation] = false;
        }
        ++m_completed;
        emit progressChanged(m_completed, m_operations ? int(m_operations->size()) : 0);
    }

    m_operationWatchers.remove(operation);
    watcher->deleteLater();
    if (m_operationWatchers.isEmpty())
        emit finished();
}

void ConcurrentOperationRunner::deleteWatchers()
{
    qDeleteAll(m_operationWatchers);
    m_operationWatchers.clear();
}

} // namespace Ostra
