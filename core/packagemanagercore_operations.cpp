/*
 * Creates operations that the core owns, wires them to progress and cancel signals, and runs the
 * unpack phase. unpackComponentArchives() collects the components' unpack operations, divides the
 * progress among them, enters them in the run journal and lets one ConcurrentOperationRunner do
 * the backups in a first pass and the perform steps in a second. Failed perform steps then go one
 * by one through retryFailedOperation(), and what has to be undone later is recorded before an
 * error is thrown. Operations are handled through the UpdateOperation interface; those that are
 * also QObjects are probed for signals and slots by name. m_status carries a cancel between the
 * steps and is checked again after each long one.
 */
#include <core/packagemanagercore.h>
#include <core/packagemanagercore_p.h>

#include <components/component.h>
#include <core/progresscoordinator.h>
#include <foundation/errors.h>
#include <foundation/loggingcategories.h>
#include <foundation/messageboxhandler.h>
#include <operations/concurrentoperationrunner.h>
#include <operations/updateoperationfactory.h>

#include <QtCore/QDebug>
#include <QtCore/QMetaMethod>
#include <QtCore/QMetaObject>

#include <algorithm>
#include <optional>

// Execution of operations for the runs: owned operations, their wiring to
// the progress coordinator and the unpack phase.

namespace Ostra {

namespace {

// Automatic Retry answers of the failure dialog before it counts as Cancel:
// an answer nobody gives by hand must not repeat a failing step forever.
constexpr int MaxAutomaticRetries = 5;

bool hasSignal(const QObject *object, const char *signature)
{
    // indexOfSignal() compares normalized text, so the signature is normalized first; a stray
    // space would otherwise give -1 and read as a missing signal.
    return object->metaObject()->indexOfSignal(QMetaObject::normalizedSignature(signature)) >= 0;
}

bool hasSlot(const QObject *object, const char *signature)
{
    return object->metaObject()->indexOfSlot(QMetaObject::normalizedSignature(signature)) >= 0;
}

QObject *asObject(NyUpdater::UpdateOperation *operation)
{
    // UpdateOperation itself is not taken to be a QObject, so the cast is checked at run time and
    // gives null for an operation that is none. Callers must test for that.
    return dynamic_cast<QObject *>(operation);
}

QString argumentsText(const NyUpdater::UpdateOperation *operation)
{
    return operation->arguments().join(QLatin1String("; "));
}

// Drops the rights gained while a phase ran, also when it throws.
class AdminRightsGuard
{
public:
    explicit AdminRightsGuard(PackageManagerCore *core) : m_core(core) {}
    ~AdminRightsGuard()
    {
        // Rights that were already held before the guard acted leave m_gained false and are
        // therefore kept.
        if (m_gained)
            m_core->dropAdminRights();
    }
    void gainFor(const NyUpdater::UpdateOperation *operation)
    {
        // Asks for rights only when the operation's "admin" value is true and none are held, so a
        // phase with several such operations does not ask again once rights were granted.
        if (!m_core->hasAdminRights() && operation->value(QStringLiteral("admin")).toBool())
            m_gained = m_core->gainAdminRights();
    }

private:
    PackageManagerCore *m_core;
    bool m_gained = false;
};

} // namespace

NyUpdater::UpdateOperation *PackageManagerCorePrivate::createOwnedOperation(const QString &name)
{
    NyUpdater::UpdateOperation *operation = NyUpdater::UpdateOperationFactory::instance().create(name, m_core);
    // A null result from the factory is handed on but kept out of the list, so m_ownedOperations
    // holds no null entries from here.
    if (operation)
        m_ownedOperations.append(operation);
    return operation;
}

NyUpdater::UpdateOperation *PackageManagerCorePrivate::takeOwnedOperation(NyUpdater::UpdateOperation *operation)
{
    // Ownership passes to the caller only when the operation was in the list; null means that the
    // core did not own it and the caller has nothing to take over.
    return m_ownedOperations.removeOne(operation) ? operation : nullptr;
}

void PackageManagerCorePrivate::addPerformedOperation(NyUpdater::UpdateOperation *operation)
{
    m_performedOperationsCurrentRun.append(operation);
}

// Call it once per operation: the connections are not unique, so a second call would deliver each
// signal twice and register a second progress part.
void PackageManagerCorePrivate::connectOperationToCore(NyUpdater::UpdateOperation *operation, double share)
{
    QObject *object = asObject(operation);
    if (!object)
        return;
    ProgressCoordinator *progress = ProgressCoordinator::instance();
    if (hasSignal(object, "outputTextChanged(QString)")) {
        connect(object, SIGNAL(outputTextChanged(QString)), progress,
                SLOT(emitDetailTextChanged(QString)));
    }
    // The string-based connect is needed because the concrete class is unknown here; checking for
    // the slot first avoids Qt's runtime warning for operations that cannot be cancelled.
    if (hasSlot(object, "cancelOperation()"))
        connect(m_core, SIGNAL(installationInterrupted()), object, SLOT(cancelOperation()));
    if (hasSignal(object, "progressChanged(double)")) {
        // The coordinator keeps the share under the object name.
        object->setObjectName(QStringLiteral("operation_%1").arg(m_operationCounter));
        progress->registerPartProgress(object, SIGNAL(progressChanged(double)), share);
        // Moves on only for operations that report progress, so that each registered part gets its
        // own name: operation_0, operation_1 and so on.
        ++m_operationCounter;
    }
}

void PackageManagerCorePrivate::connectOperationScriptRequest(NyUpdater::UpdateOperation *operation)
{
    QObject *object = asObject(operation);
    if (!object || !hasSignal(object, "requestBlockingExecution(QString)"))
        return;
    // The emitting worker waits until the slot has returned. The signal must therefore come from
    // another thread than the one this object lives on, or the emit deadlocks.
    connect(object, SIGNAL(requestBlockingExecution(QString)), this,
            SLOT(handleMethodInvocationRequest(QString)), Qt::BlockingQueuedConnection);
}

void PackageManagerCorePrivate::handleMethodInvocationRequest(const QString &method)
{
    // sender() is set only while a signal is being delivered; a direct call of this slot does
    // nothing.
    if (QObject *object = sender())
        QMetaObject::invokeMethod(object, method.toLatin1().constData());
}

int PackageManagerCorePrivate::countProgressOperations(const QList<NyUpdater::UpdateOperation *> &operations)
{
    return int(std::count_if(operations.cbegin(), operations.cend(), [](NyUpdater::UpdateOperation *operation) {
        const QObject *object = asObject(operation);
        // The same test as in connectOperationToCore(), so the count agrees with the number of
        // parts registered there.
        return object && hasSignal(object, "progressChanged(double)");
    }));
}

int PackageManagerCorePrivate::countProgressOperations(const QList<Component *> &components)
{
    int count = 0;
    for (Component *component : components)
        count += countProgressOperations(component->operations(NyUpdater::UpdateOperation::AllPhases));
    return count;
}

// Expects an operation that has already failed. False can mean cancelled, ignored (*ignored is
// true) or given up without a cancel; in the last case m_status stays as it was and the caller
// fails the run with the operation's error text.
bool PackageManagerCorePrivate::retryFailedOperation(NyUpdater::UpdateOperation *operation,
                                                     const QString &componentName, bool *ignored)
{
    const QString identifier = QStringLiteral("installationErrorWithCancel");
    MessageBoxHandler *handler = MessageBoxHandler::instance();
    bool ok = false;
    int automaticRetries = 0;
    *ignored = false;
    while (!ok && !*ignored && m_status != PackageManagerCore::Canceled) {
        qCDebug(lcInstallerInstallLog).noquote()
            << QStringLiteral("Operation \"%1\" with arguments \"%2\" failed: %3")
                   .arg(operation->name(), argumentsText(operation), operation->errorString());
        // A question nobody can answer would be rejected, which reads as a
        // cancel: the run fails with the operation's error instead.
        if (handler->isUnanswered(identifier))
            return false;
        // Read before the box is shown, so that only scripted answers count towards the limit; a
        // person may retry as often as they like.
        const bool automatic = handler->answersAutomatically(identifier);
        QMessageBox::StandardButton answer = MessageBoxHandler::showWarning(
            MessageBoxHandler::defaultParentWidget(), identifier, tr("Installer Error"),
            tr("Error during installation process (%1):\n%2").arg(componentName, operation->errorString()),
            QMessageBox::Retry | QMessageBox::Ignore | QMessageBox::Cancel, QMessageBox::Cancel);
        // With a limit of 5, five automatic answers each run the step again and the sixth returns
        // false.
        if (answer == QMessageBox::Retry && automatic && ++automaticRetries > MaxAutomaticRetries) {
            // Retrying without end helps nobody; the operation has failed.
            qCWarning(lcInstallerInstallLog).noquote()
                << QStringLiteral("Retry count exceeded for operation \"%1\".").arg(operation->name());
            return false;
        }
        switch (answer) {
        case QMessageBox::Retry:
            ok = runOperationThreaded(operation, NyUpdater::UpdateOperation::Perform);
            break;
        case QMessageBox::Ignore:
            *ignored = true;
            break;
        default:
            // Cancel, and any answer the question does not offer.
            m_core->interrupt();
            break;
        }
    }
    return ok;
}

void PackageManagerCorePrivate::failOrCancelForOperations(Component *component)
{
    if (component->operationsCreatedOk())
        return;
    if (!component->operationsFailure().isEmpty())
        throw Error(component->operationsFailure());
    // This path does not throw. The caller goes on until its own status check ends the phase.
    m_core->setCanceled();
}

// The share is the progress of one operation, not of the whole phase.
void PackageManagerCorePrivate::unpackComponentArchives(const QList<Component *> &components, double share)
{
    ProgressCoordinator *progress = ProgressCoordinator::instance();
    progress->emitLabelAndDetailTextChanged(QLatin1Char('\n') + tr("Preparing to unpack components..."));

    // Declared before the runner, so it is destroyed after it: the rights last until the runner is
    // gone, on a throw as well.
    AdminRightsGuard rights(m_core);
    QList<NyUpdater::UpdateOperation *> unpackOperations;
    quint64 totalSize = 0;
    for (Component *component : components) {
        const OperationList operations = component->operations(NyUpdater::UpdateOperation::PhaseUnpack);
        failOrCancelForOperations(component);
        for (NyUpdater::UpdateOperation *operation : operations) {
            if (statusCanceledOrFailed())
                throw Error(tr("Installation canceled by user"));
            unpackOperations.append(operation);
            // A negative size hint counts as 0; cast directly to quint64 it would become a huge
            // number and ruin the total.
            totalSize += quint64(std::max<qint64>(0, operation->sizeHint()));
            rights.gainFor(operation);
        }
    }

    // The unpack operations together own one share each, divided by size.
    const double unpackShare = double(unpackOperations.size()) * share;
    for (NyUpdater::UpdateOperation *operation : std::as_const(unpackOperations)) {
        // With a share of 0.1 and hints of 300, 100 and 0, the phase owns 0.3 and the operations
        // get 0.225, 0.075 and 0. When no operation gives a size, each gets the plain share, which
        // also avoids a division by zero.
        const double ownShare = totalSize == 0
            ? share
            : double(std::max<qint64>(0, operation->sizeHint())) / double(totalSize) * unpackShare;
        connectOperationToCore(operation, ownShare);
        connectOperationScriptRequest(operation);
    }

    // The journal learns of every operation before the runner touches the first one, so an
    // interrupted run leaves a trace of what may have been started.
    for (NyUpdater::UpdateOperation *operation : std::as_const(unpackOperations))
        m_runJournal.aboutToPerform(operation);
    ConcurrentOperationRunner runner(&unpackOperations, NyUpdater::UpdateOperation::Backup);
    runner.setMaxThreadCount(m_maxConcurrentOperations);
    connect(m_core, &PackageManagerCore::installationInterrupted, &runner, &ConcurrentOperationRunner::cancel);
    // The direct connection runs the lambda at once in the emitting thread instead of queuing it
    // for the coordinator's thread.
    connect(&runner, &ConcurrentOperationRunner::progressChanged, progress, [progress](int completed, int total) {
        progress->emitAdditionalProgressStatus(tr("%1 of %2 operations completed.").arg(completed).arg(total));
    }, Qt::DirectConnection);
    connect(&runner, &ConcurrentOperationRunner::finished, progress, [progress] {
        progress->emitAdditionalProgressStatus(QString());
    }, Qt::DirectConnection);

    const QHash<NyUpdater::UpdateOperation *, bool> backupResults = runner.run();
    for (NyUpdater::UpdateOperation *operation : std::as_const(unpackOperations)) {
        if (m_status == PackageManagerCore::Canceled)
            break;
        // An operation without a result counts as failed. A failed backup is only logged and does
        // not keep the operation from being performed.
        if (backupResults.value(operation, false) && operation->error() == NyUpdater::UpdateOperation::ErrorNone) {
            // A backup may have asked for elevation.
            rights.gainFor(operation);
        } else {
            qCWarning(lcInstallerInstallLog).noquote()
                << QStringLiteral("Backup of operation \"%1\" with arguments \"%2\" failed: %3")
                       .arg(operation->name(), argumentsText(operation), operation->errorString());
        }
    }
    // A cancel during the backups ends here, before an operation of this phase has been recorded
    // as performed.
    if (statusCanceledOrFailed())
        throw Error(tr("Installation canceled by user"));

    // The largest archives first, so that the small ones fill the gaps.
    std::stable_sort(unpackOperations.begin(), unpackOperations.end(),
                     [](NyUpdater::UpdateOperation *a, NyUpdater::UpdateOperation *b) {
                         // Equal hints keep the order of the components, because the sort is
                         // stable.
                         return a->sizeHint() > b->sizeHint();
                     });

    progress->emitLabelAndDetailTextChanged(QLatin1Char('\n') + tr("Unpacking components..."));
    runner.setType(NyUpdater::UpdateOperation::Perform);
    const QHash<NyUpdater::UpdateOperation *, bool> performResults = runner.run();

    // Every operation of the phase is registered before anything is thrown.
    std::optional<QString> error;
    for (NyUpdater::UpdateOperation *operation : std::as_const(unpackOperations)) {
        const QString component = operation->value(QStringLiteral("component")).toString();
        bool ok = performResults.value(operation, false);
        bool ignored = false;
        // After a cancel the remaining failures raise no more questions, but the loop still goes
        // through them to record what was changed.
        if (!ok && m_status != PackageManagerCore::Canceled)
            ok = retryFailedOperation(operation, component, &ignored);
        // An operation that failed with a real error may have changed
        // something and is undone on rollback; one that failed on its
        // arguments has not.
        if (ok || operation->error() > NyUpdater::UpdateOperation::ErrorInvalidArguments) {
            addPerformedOperation(operation);
            m_runJournal.performed(operation);
        }
        // Only the first failure that was not ignored is reported. If A succeeds, B fails and is
        // ignored, and C fails and is cancelled, C's text is thrown.
        if (!ok && !ignored && !error)
            error = operation->errorString();
    }

    if (error) {
        // The optional tells a failure without text from no failure at all; an empty text is
        // replaced by the cancel message.
        if (error->isEmpty())
            throw Error(tr("Installation canceled by user"));
        throw Error(*error);
    }
    progress->emitDetailTextChanged(tr("Done"));
}

} // namespace Ostra
