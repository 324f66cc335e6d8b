/*
 * Checks the life of a Job from the queued start to the finished signal, including cancellation,
 * timeout, progress, a second run and self-deletion. TestJob counts the calls to doStart() and
 * doCancel() and makes the finishing and progress methods callable, so a test can end a run at a
 * moment of its choice. Jobs that finish while on the stack have automatic deletion switched off
 * first, since a job deleting itself there would be destroyed twice. Results arrive through
 * signals, so several checks have to let the event loop run.
 */
#include <repositories/job.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

namespace {

// A job that finishes when told to, or at once from doStart() when finishOnStart is set.
class TestJob : public Job
{
public:
    explicit TestJob(bool cancelable, QObject *parent = nullptr)
        : Job(parent)
    {
        // Without this capability cancel() neither calls doCancel() nor finishes the job, as the
        // first row of cancel_data() shows.
        if (cancelable)
            setCapabilities(Cancelable);
    }

    using Job::emitFinished;
    using Job::finishWithErrorCode;
    using Job::setError;
    using Job::setErrorString;
    using Job::setProgress;
    using Job::setTotalProgress;

    int startCount = 0;
    int cancelCount = 0;
    bool finishOnStart = false;
    QStringList order;

protected:
    void doStart() override
    {
        ++startCount;
        order << QStringLiteral("doStart");
        // Finishing here emits finished before doStart() has returned, which is the case
        // startIsQueued() examines.
        if (finishOnStart)
            emitFinished();
    }
    // It only counts and does not finish the job, so the one finished signal expected after
    // cancel() has to come from Job itself.
    void doCancel() override { ++cancelCount; }
};

} // namespace

class tst_Job : public QObject
{
    Q_OBJECT

private slots:
    void startIsQueued()
    {
        TestJob job(false);
        job.setAutoDelete(false);
        job.finishOnStart = true;
        QStringList order;
        connect(&job, &Job::started, this, [&order] { order << QStringLiteral("started"); });
        connect(&job, &Job::finished, this, [&order] { order << QStringLiteral("finished"); });

        job.start();
        // start() only queues the work; doStart() runs once waitForFinished() processes events.
        QCOMPARE(job.startCount, 0);
        job.waitForFinished();
        QCOMPARE(job.startCount, 1);
        // waitForFinished() may return before started has been emitted, hence the retrying
        // comparison.
        QTRY_COMPARE(order.size(), 2);
        // doStart() finished synchronously: finished comes before started.
        QCOMPARE(order, (QStringList { QStringLiteral("finished"), QStringLiteral("started") }));
        QCOMPARE(job.error(), int(Job::NoError));
    }

    void cancel_data()
    {
        QTest::addColumn<bool>("cancelable");
        QTest::addColumn<int>("presetError");
        QTest::addColumn<int>("expectedError");
        QTest::addColumn<QString>("expectedText");
        QTest::addColumn<int>("expectedFinished");
        QTest::addColumn<int>("expectedDoCancel");

        QTest::newRow("not cancelable: nothing happens") << false << 0 << 0 << QString() << 0 << 0;
        QTest::newRow("cancelable, no error: Canceled") << true << 0 << 1 << QStringLiteral("Canceled") << 1 << 1;
        // An error set before cancel() survives with its text, here "earlier", yet the job still
        // finishes once and doCancel() is still called once.
        QTest::newRow("cancelable, error kept") << true << int(Job::DownloadError) << int(Job::DownloadError)
                                                << QStringLiteral("earlier") << 1 << 1;
    }

    void cancel()
    {
        QFETCH(bool, cancelable);
        QFETCH(int, presetError);
        QFETCH(int, expectedError);
        QFETCH(QString, expectedText);
        QFETCH(int, expectedFinished);
        QFETCH(int, expectedDoCancel);

        TestJob job(cancelable);
        job.setAutoDelete(false);
        if (presetError) {
            job.setError(presetError);
            job.setErrorString(QStringLiteral("earlier"));
        }
        QSignalSpy finished(&job, &Job::finished);
        if (!cancelable) {
            QTest::ignoreMessage(QtDebugMsg,
                "The current job cannot be canceled, missing \"Cancelable\" capability.");
        }
        // The message belongs to a logging category that must be enabled for debug output, or the
        // expected message would never appear and the test would fail.
        QLoggingCategory::setFilterRules(QStringLiteral("okt.installer.installlog.debug=true"));
        job.cancel();
        // Filter rules apply to the whole process, so they are reset before the comparisons, any
        // of which may leave the function early.
        QLoggingCategory::setFilterRules(QString());
        QCOMPARE(job.cancelCount, expectedDoCancel);
        QCOMPARE(finished.count(), expectedFinished);
        QCOMPARE(job.error(), expectedError);
        QCOMPARE(job.errorString(), expectedText);
    }

    void finishedOnlyOnce()
    {
        TestJob job(true);
        job.setAutoDelete(false);
        QSignalSpy finished(&job, &Job::finished);
        // The job was never started; finishing it directly is enough to emit the signal.
        job.finishWithErrorCode(Job::DownloadError, QStringLiteral("broken"));
        QCOMPARE(finished.count(), 1);

        // A late cancel (a timeout, a second click) changes nothing.
        job.cancel();
        job.emitFinished();
        job.finishWithErrorCode(Job::Canceled, QStringLiteral("again"));
        QCOMPARE(finished.count(), 1);
        // Once the job has finished, cancel() does not even reach doCancel().
        QCOMPARE(job.cancelCount, 0);
        QCOMPARE(job.error(), int(Job::DownloadError));
        QCOMPARE(job.errorString(), QStringLiteral("broken"));

        // Waiting on a finished job returns at once.
        QElapsedTimer timer;
        timer.start();
        job.waitForFinished();
        QVERIFY(timer.elapsed() < 1000);
    }

    void runsAgainAfterFinishing()
    {
        TestJob job(true);
        job.setAutoDelete(false);
        QSignalSpy finished(&job, &Job::finished);
        job.start();
        // The queued doStart() must have run first, so that the finish below belongs to this run.
        QTRY_COMPARE(job.startCount, 1);
        job.finishWithErrorCode(Job::DownloadError, QStringLiteral("first run"));
        QCOMPARE(finished.count(), 1);

        // A second start is a new run: no stale result, and it can finish again.
        job.start();
        // No events have been processed since start(), so start() itself has to clear the finished
        // state and the old error, not the later doStart().
        QVERIFY(!job.isFinished());
        QCOMPARE(job.error(), int(Job::NoError));
        QTRY_COMPARE(job.startCount, 2);
        job.finishWithErrorCode(Job::Canceled, QStringLiteral("second run"));
        QCOMPARE(finished.count(), 2);
        QCOMPARE(job.errorString(), QStringLiteral("second run"));

        job.finishOnStart = true;
        job.start();
        job.waitForFinished();
        QCOMPARE(job.startCount, 3);
        QCOMPARE(finished.count(), 3);
        QCOMPARE(job.error(), int(Job::NoError));
    }

    void progress()
    {
        TestJob job(false);
        job.setAutoDelete(false);
        QSignalSpy progress(&job, &Job::progress);
        QSignalSpy total(&job, &Job::totalProgress);

        job.setProgress(10);
        job.setProgress(10);
        QCOMPARE(progress.count(), 1);
        QCOMPARE(progress.at(0).at(1).toULongLong(), 10ull);
        QCOMPARE(progress.at(0).at(2).toULongLong(), 100ull); // default total

        job.setTotalProgress(200);
        job.setTotalProgress(200);
        // Setting the same total twice emits twice, whereas a repeated setProgress(10) above
        // emitted only once.
        QCOMPARE(total.count(), 2);
        job.setProgress(20);
        // The second progress signal already carries the new total: 20 of 200.
        QCOMPARE(progress.at(1).at(2).toULongLong(), 200ull);
        QCOMPARE(job.processedAmount(), 20ull);
        QCOMPARE(job.totalAmount(), 200ull);
    }

    void capabilities()
    {
        TestJob plain(false);
        TestJob cancelable(true);
        // An empty flag set does not match everything: it holds only for a job that has no
        // capabilities.
        QVERIFY(plain.hasCapability({}));
        QVERIFY(!plain.hasCapability(Job::Cancelable));
        QVERIFY(!cancelable.hasCapability({}));
        QVERIFY(cancelable.hasCapability(Job::Cancelable));
    }

    void timeoutCancels()
    {
        TestJob job(true);
        job.setAutoDelete(false);
        // Nothing else ends this job, so waitForFinished() can return only through the cancel
        // after 50 ms.
        job.setTimeout(50);
        job.start();
        QElapsedTimer timer;
        timer.start();
        job.waitForFinished();
        // The limit is 40 instead of 50 because the clock starts after start() and timers may fire
        // slightly early.
        QVERIFY(timer.elapsed() >= 40);
        QCOMPARE(job.error(), int(Job::Canceled));
        QCOMPARE(job.cancelCount, 1);
    }

    void waitWithoutTimeout()
    {
        TestJob job(true);
        job.setAutoDelete(false);
        QCOMPARE(job.timeout(), -1);
        job.start();
        // The job is the timer's context object, so the callback cannot run on a destroyed job. By
        // default no timeout is set, so the 200 ms must pass without a cancel.
        QTimer::singleShot(200, &job, [&job] { job.finishWithErrorCode(0, QString()); });
        job.waitForFinished();
        QCOMPARE(job.error(), 0);
        QCOMPARE(job.cancelCount, 0);
    }

    void autoDelete()
    {
        // Allocated on the heap and left with the default setting, so the job deletes itself after
        // finishing.
        auto *job = new TestJob(false);
        QPointer<Job> guard(job);
        bool aliveInReceiver = false;
        // Starts at a value other than the expected error, so a receiver that was never called
        // cannot pass the check.
        int errorInReceiver = -1;
        connect(job, &Job::finished, this, [&](Job *j) {
            aliveInReceiver = !guard.isNull();
            errorInReceiver = j->error();
        });
        job->finishWithErrorCode(Job::CacheError, QStringLiteral("cache"));
        QVERIFY(aliveInReceiver);
        QCOMPARE(errorInReceiver, int(Job::CacheError));
        // Deletion is deferred: the job outlives both its receivers and the finishing call, and
        // disappears only when QTRY_VERIFY lets events run.
        QVERIFY(!guard.isNull());
        QTRY_VERIFY(guard.isNull());
    }
};

// No GUI is needed, but the queued start and the timers depend on the application object this
// macro creates.
QTEST_GUILESS_MAIN(tst_Job)
#include "tst_job.moc"
