// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include <core/packagemanagercore.h>
#include <foundation/errors.h>
#include <operations/concurrentoperationrunner.h>
#include <operations/operationtracer.h>

#include <QtCore/QAtomicInt>
#include <QtCore/QMutex>
#include <QtCore/QSemaphore>
#include <QtCore/QThread>
#include <QtTest/QtTest>

#include <stdexcept>

using NyUpdater::UpdateOperation;

namespace {

// An operation whose steps can block, fail or throw, and that records which
// thread ran it and when.
class ProbeOperation : public UpdateOperation
{
public:
    // FailBackup affects only backup(); performOperation() treats it like Succeed. The other
    // failures affect only performOperation().
    enum Behaviour { Succeed, Fail, ThrowError, ThrowStd, FailBackup };

    explicit ProbeOperation(Behaviour behaviour = Succeed, Ostra::PackageManagerCore *core = nullptr)
        : UpdateOperation(core), m_behaviour(behaviour)
    {
        setName("Probe");
    }

    // There is no return value, so a failure shows only in error(). The call is counted even when
    // it fails.
    void backup() override
    {
        if (m_behaviour == FailBackup)
            setError(ErrorFailed, "backup failed");
        ++backups;
    }
    // Passes the gate, marks itself as run, counts itself among the running steps while it sleeps,
    // and only then returns or throws as its behaviour says.
    bool performOperation() override
    {
        if (gate)
            gate->acquire();
        // Set behind the gate, so a step that was cancelled while queued still reads 0.
        ran.storeRelease(1);
        // running and peak must be set together, since peak is used here without a check of its
        // own.
        if (running) {
            // fetchAndAddOrdered returns the old value; adding 1 counts this step too.
            const int now = running->fetchAndAddOrdered(1) + 1;
            int seen = peak->loadAcquire();
            // Raises peak to now without a lock. With now 5 and seen 3, another thread may store 4
            // first: the exchange fails, 4 is read and the loop tries again. Had the other stored
            // 6, the loop would end and keep it.
            while (now > seen && !peak->testAndSetOrdered(seen, now))
                seen = peak->loadAcquire();
        }
        // Keeps the step inside the counted stretch long enough for others to overlap with it.
        QThread::msleep(sleepMs);
        if (running)
            running->fetchAndAddOrdered(-1);
        // The exceptions are thrown only after the count has been taken back, so a throwing step
        // does not leave running too high.
        switch (m_behaviour) {
        case ThrowError:
            throw Ostra::Error("broken step");
        case ThrowStd:
            throw std::runtime_error("std");
        case Fail:
            return false;
        default:
            return true;
        }
    }
    bool undoOperation() override { ++undos; return true; }
    bool checkOperation() override { return true; }

    Behaviour m_behaviour;
    // The pointers are borrowed: the semaphore and counters belong to the test function and must
    // outlive the run.
    QSemaphore *gate = nullptr;
    int sleepMs = 0;
    QAtomicInt *running = nullptr;
    QAtomicInt *peak = nullptr;
    QAtomicInt ran;
    QAtomicInt backups;
    QAtomicInt undos;
};

// A Qt message handler is a plain function without an object, so the captured lines have to be
// static.
struct LogCapture
{
    static QStringList &lines() { static QStringList l; return l; }
    static QMutex &mutex() { static QMutex m; return m; }
    static void handler(QtMsgType type, const QMessageLogContext &, const QString &msg)
    {
        // Messages can arrive from several threads at once, and QStringList does not lock itself.
        QMutexLocker locker(&mutex());
        // The number in front is the QtMsgType; debug messages have 0, hence the "0:" in the
        // expected lines.
        lines() << QString::number(type) + ':' + msg;
    }
};

} // namespace

class tst_ConcurrentOperationRunner : public QObject
{
    Q_OBJECT

private slots:
    void emptyList();
    void backupResultsAlwaysTrue();
    void operationListedTwice();
    void performResultsAndExceptions();
    void manyOperationsInParallel();
    void threadCount();
    void cancelStopsQueuedSteps();
    void tracerLines();
};

// An empty list returns an empty table and emits neither signal, so a caller must not wait for
// finished() in that case.
void tst_ConcurrentOperationRunner::emptyList()
{
    QList<Ostra::Operation *> ops;
    Ostra::ConcurrentOperationRunner runner(&ops, UpdateOperation::Perform);
    QSignalSpy finished(&runner, &Ostra::ConcurrentOperationRunner::finished);
    QSignalSpy progress(&runner, &Ostra::ConcurrentOperationRunner::progressChanged);
    QVERIFY(runner.run().isEmpty());
    QCOMPARE(finished.count(), 0);
    QCOMPARE(progress.count(), 0);
}

// A backup counts as true in the table even when it failed; callers have to look at the
// operation's error() instead.
void tst_ConcurrentOperationRunner::backupResultsAlwaysTrue()
{
    ProbeOperation a, b(ProbeOperation::FailBackup), c;
    QList<Ostra::Operation *> ops { &a, &b, &c };
    Ostra::ConcurrentOperationRunner runner(&ops, UpdateOperation::Backup);
    const auto results = runner.run();
    QCOMPARE(results.size(), 3);
    QVERIFY(results.value(&a) && results.value(&b) && results.value(&c));
    QCOMPARE(b.error(), int(UpdateOperation::ErrorFailed));
    QCOMPARE(int(a.backups), 1);
}

// An operation listed twice keeps only its last watcher: the run ends once,
// when that one and the others have finished, and its table holds only the
// listed operations.
void tst_ConcurrentOperationRunner::operationListedTwice()
{
    ProbeOperation twice, other;
    twice.sleepMs = 50;
    QList<Ostra::Operation *> ops { &twice, &other, &twice };
    Ostra::ConcurrentOperationRunner runner(&ops, UpdateOperation::Perform);
    QSignalSpy finished(&runner, &Ostra::ConcurrentOperationRunner::finished);
    QSignalSpy progress(&runner, &Ostra::ConcurrentOperationRunner::progressChanged);
    const auto results = runner.run();
    // The table is keyed by operation, so three list entries give two results.
    QCOMPARE(results.size(), 2);
    QVERIFY(!results.contains(nullptr));
    QVERIFY(results.value(&twice) && results.value(&other));
    QCOMPARE(finished.count(), 1);
    // The progress counts against the length of the list as given.
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.last().at(1).toInt(), 3);
    // Nothing of the run arrives after it has ended.
    QTest::qWait(100);
    QCOMPARE(finished.count(), 1);
}

// A step that returns false and one that throws both end as false in the table; no exception
// leaves run().
void tst_ConcurrentOperationRunner::performResultsAndExceptions()
{
    ProbeOperation ok, fail(ProbeOperation::Fail), error(ProbeOperation::ThrowError), other(ProbeOperation::ThrowStd);
    QList<Ostra::Operation *> ops { &ok, &fail, &error, &other };
    Ostra::ConcurrentOperationRunner runner;
    runner.setOperations(&ops);
    runner.setType(UpdateOperation::Perform);
    QSignalSpy progress(&runner, &Ostra::ConcurrentOperationRunner::progressChanged);
    QSignalSpy finished(&runner, &Ostra::ConcurrentOperationRunner::finished);

    QTest::ignoreMessage(QtCriticalMsg, "Caught exception: \"broken step\"");
    // The text is compared in full, so it changes with the name or signature of the runner's slot.
    QTest::ignoreMessage(QtCriticalMsg,
                         "Caught unhandled exception in: void Ostra::ConcurrentOperationRunner::onOperationfinished()");
    const auto results = runner.run();
    QCOMPARE(results.value(&ok), true);
    QCOMPARE(results.value(&fail), false);
    QCOMPARE(results.value(&error), false);
    QCOMPARE(results.value(&other), false);
    QCOMPARE(progress.count(), 4);
    QCOMPARE(progress.last().at(0).toInt(), 4);
    QCOMPARE(progress.last().at(1).toInt(), 4);
    QCOMPARE(finished.count(), 1);

    // A second run on the same runner starts from scratch.
    runner.setType(UpdateOperation::Undo);
    // The list set before is used again, and undoOperation() succeeds whatever the behaviour, even
    // for steps that failed to perform.
    const auto undo = runner.run();
    QCOMPARE(undo.size(), 4);
    QCOMPARE(int(ok.undos), 1);
}

void tst_ConcurrentOperationRunner::manyOperationsInParallel()
{
    QList<ProbeOperation *> owned;
    QList<Ostra::Operation *> ops;
    QAtomicInt running;
    QAtomicInt peak;
    // The 64 steps of 20 ms share one pair of counters. Eight threads need at least eight rounds,
    // which leaves ample time for steps to overlap.
    for (int i = 0; i < 64; ++i) {
        auto *op = new ProbeOperation;
        op->sleepMs = 20;
        op->running = &running;
        op->peak = &peak;
        owned << op;
        ops << op;
    }
    Ostra::ConcurrentOperationRunner runner(&ops, UpdateOperation::Perform);
    runner.setMaxThreadCount(8);
    const auto results = runner.run();
    QCOMPARE(results.size(), 64);
    for (ProbeOperation *op : owned)
        QVERIFY(results.value(op));
    // Steps overlapped, and never more than the pool allows.
    QVERIFY2(peak.loadAcquire() > 1, qPrintable(QString::number(peak.loadAcquire())));
    QVERIFY(peak.loadAcquire() <= 8);
    // Deleted only after run() has returned, when the steps have been performed.
    qDeleteAll(owned);
}

void tst_ConcurrentOperationRunner::threadCount()
{
    // With one thread the steps run one after another, in list order.
    QList<ProbeOperation *> owned;
    QList<Ostra::Operation *> ops;
    QList<int> order;
    QMutex mutex;
    for (int i = 0; i < 5; ++i) {
        auto *op = new ProbeOperation;
        owned << op;
        ops << op;
    }
    Ostra::ConcurrentOperationRunner runner(&ops, UpdateOperation::Perform);
    runner.setMaxThreadCount(1);
    // The direct connection runs the lambda in the emitting thread at the moment of the signal, so
    // the order noted is the order of starting. The mutex is there because that thread need not be
    // the test's own.
    connect(&runner, &Ostra::ConcurrentOperationRunner::operationStarted, this,
            [&](Ostra::Operation *op) {
                QMutexLocker locker(&mutex);
                order << int(ops.indexOf(op));
            }, Qt::DirectConnection);
    runner.run();
    QCOMPARE(order, QList<int>({ 0, 1, 2, 3, 4 }));
    qDeleteAll(owned);

    Ostra::ConcurrentOperationRunner ideal;
    // 0 selects the ideal thread count of the machine. The pool is reached as a child object of
    // the runner.
    ideal.setMaxThreadCount(0);
    QCOMPARE(ideal.findChild<QThreadPool *>()->maxThreadCount(), QThread::idealThreadCount());
}

void tst_ConcurrentOperationRunner::cancelStopsQueuedSteps()
{
    // Starts with no permits, so each step that gets a thread blocks in performOperation() until
    // the test releases it.
    QSemaphore gate;
    QList<ProbeOperation *> owned;
    QList<Ostra::Operation *> ops;
    for (int i = 0; i < 5; ++i) {
        auto *op = new ProbeOperation;
        op->gate = &gate;
        owned << op;
        ops << op;
    }
    Ostra::ConcurrentOperationRunner runner(&ops, UpdateOperation::Perform);
    // Two threads for five operations: two steps block at the gate and three stay queued.
    runner.setMaxThreadCount(2);
    QSignalSpy progress(&runner, &Ostra::ConcurrentOperationRunner::progressChanged);
    QSignalSpy finished(&runner, &Ostra::ConcurrentOperationRunner::finished);

    // Cancel once two steps are running, then let them complete.
    int started = 0;
    // With the runner as context the lambda runs in the runner's thread, so started needs no lock.
    connect(&runner, &Ostra::ConcurrentOperationRunner::operationStarted, &runner, [&] {
        if (++started == 2) {
            // Cancelling has to come before the release: a step let through first could finish and
            // free its thread for a queued one.
            runner.cancel();
            // Both blocked steps need a permit; with fewer, one would wait forever and run() could
            // not finish.
            gate.release(2);
        }
    });
    const auto results = runner.run();

    int ran = 0;
    for (ProbeOperation *op : owned)
        ran += op->ran.loadAcquire();
    QCOMPARE(ran, 2);
    // Cancelled operations are in the table too, with the value false.
    QCOMPARE(results.size(), 5);
    // The two that ran keep their real result, so a rollback undoes them.
    int trueResults = 0;
    for (ProbeOperation *op : owned) {
        QCOMPARE(results.value(op), bool(op->ran.loadAcquire()));
        trueResults += results.value(op);
    }
    QCOMPARE(trueResults, 2);
    // After a cancel no progress is reported, not even for the two steps that complete, but
    // finished() still comes once.
    QCOMPARE(progress.count(), 0);
    QCOMPARE(finished.count(), 1);
    qDeleteAll(owned);
}

void tst_ConcurrentOperationRunner::tracerLines()
{
    Ostra::PackageManagerCore core;
    core.setValue("Who", "s3cret-token");
    ProbeOperation raw(ProbeOperation::Succeed, &core);
    raw.setValue("component", "comp.a");
    raw.setRequiresRawArguments(true);
    // The placeholder @Who@ names the core variable set above, so a substituted log line would
    // contain its value.
    raw.setArguments({ "hello @Who@", "x" });
    ProbeOperation progressOp;
    progressOp.setName("MinimumProgress");

    // The lines are static and would otherwise keep what an earlier capture left.
    LogCapture::lines().clear();
    const QtMessageHandler old = qInstallMessageHandler(LogCapture::handler);
    {
        // The block ends this tracer before the next one starts, so their lines cannot mix.
        Ostra::OperationTracer tracer(&raw);
        tracer.trace("perform");
    }
    {
        Ostra::OperationTracer tracer(&progressOp);
        tracer.trace("perform");
    }
    QList<Ostra::Operation *> ops { &raw, &progressOp };
    Ostra::ConcurrentOperationRunner runner(&ops, UpdateOperation::Backup);
    runner.run();
    // Put back before the first check, because a failing QCOMPARE returns from the function and
    // would leave the capture installed.
    qInstallMessageHandler(old);

    const QStringList lines = LogCapture::lines();
    // Arguments are logged unsubstituted, so a secret held in a core variable
    // never reaches the installation log.
    QCOMPARE(lines.mid(0, 6), QStringList({ "0:perform comp.a operation: Probe", "0:\t- arguments: hello @Who@, x",
                                            "0:Done", "0:backup comp.a concurrent operation: Probe",
                                            "0:\t- arguments: hello @Who@, x", "0:Started" }));
    // Six lines in all means that the MinimumProgress operation logged nothing, neither through
    // its tracer nor in the runner.
    QCOMPARE(lines.size(), 6);
    for (const QString &line : lines)
        QVERIFY2(!line.contains("s3cret-token"), qPrintable(line));
    // Logging leaves the stored arguments as they were, with the placeholder still in place.
    QCOMPARE(raw.arguments(), QStringList({ "hello @Who@", "x" }));
}

QTEST_GUILESS_MAIN(tst_ConcurrentOperationRunner)
#include "tst_concurrentoperationrunner.moc"
