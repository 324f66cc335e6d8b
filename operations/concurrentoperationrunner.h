#pragma once

#include <operations/updateoperation.h>

#include <QtCore/QFutureWatcher>
#include <QtCore/QHash>
#include <QtCore/QMutex>
#include <QtCore/QObject>
#include <QtCore/QSet>

class QThreadPool;

namespace Ostra {

// Runs one step of every operation of a list at the same time on a pool of its
// own, waits in a local event loop and returns each operation's result. The
// runner never owns the operations; the list must stay alive and unchanged
// until run() returns.
class ConcurrentOperationRunner : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(ConcurrentOperationRunner)

public:
    explicit ConcurrentOperationRunner(QObject *parent = nullptr);
    ConcurrentOperationRunner(const QList<Operation *> *operations,
                              NyUpdater::UpdateOperation::OperationType type, QObject *parent = nullptr);
    ~ConcurrentOperationRunner() override;

    void setOperations(const QList<Operation *> *operations);
    void setType(NyUpdater::UpdateOperation::OperationType type);
    void setMaxThreadCount(int count);

    QHash<Operation *, bool> run();

Q_SIGNALS:
    void operationStarted(Ostra::Operation *operation);
    void progressChanged(int completed, int total);
    void finished();

public Q_SLOTS:
    void cancel();

private Q_SLOTS:
    void onOperationStarted(Ostra::Operation *operation);
    void onOperationfinished();

private:
    bool runStep(Operation *operation);
    void deleteWatchers();

    int m_completed = 0;
    QHash<Operation *, QFutureWatcher<bool> *> m_operationWatchers;
    QHash<Operation *, bool> m_results;
    const QList<Operation *> *m_operations = nullptr;
    NyUpdater::UpdateOperation::OperationType m_type = NyUpdater::UpdateOperation::Perform;
    QThreadPool *m_threadPool = nullptr;

    // Results of steps that ran to the end, written on the pool threads; a
    // step that completed after cancel() keeps its real result through this.
    QMutex m_finishedStepsMutex;
    QHash<Operation *, bool> m_finishedSteps;
    QSet<Operation *> m_thrownSteps;
};

} // namespace Ostra
