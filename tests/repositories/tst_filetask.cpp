/*
 * Tests how tasks pass results or exceptions through a QFuture, and how the observer turns byte
 * counts into percentage, speed and text. EchoTask picks its outcome from the source of each item,
 * and runAndWait() runs it and lets a stored exception escape to the test. SteppedObserver
 * replaces waiting for a timer by explicit tick() calls, so the speed tests do not depend on real
 * time; addSample() comes first, then tick() ends the period.
 */
#include <repositories/abstractfiletask.h>
#include <repositories/filetaskobserver.h>

#include <foundation/errors.h>
#include <foundation/utils.h>

#include <QtCore/QFutureWatcher>
#include <QtCore/QTimerEvent>
#include <QtNetwork/QAuthenticator>
#include <QtTest/QtTest>

using namespace Ostra;

namespace {

// Reports one result per item; an item whose source is "fail" reports an
// exception instead, "auth" an AuthenticationRequiredException.
class EchoTask : public AbstractFileTask
{
public:
    using AbstractFileTask::AbstractFileTask;

    // The first reported exception cancels the future, and later reportException() and
    // reportResult() calls have no effect. The loop still visits the remaining items, but their
    // results are discarded.
    void perform(QFutureInterface<FileTaskResult> &fi) override
    {
        const QList<FileTaskItem> items = taskItems();
        fi.setExpectedResultCount(int(items.size()));
        for (const FileTaskItem &item : items) {
            if (item.source() == QLatin1String("fail")) {
                fi.reportException(TaskException(QStringLiteral("failed on purpose")));
                fi.reportException(TaskException(QStringLiteral("second failure"))); // ignored
                continue;
            }
            if (item.source() == QLatin1String("auth")) {
                AuthenticationRequiredException e(AuthenticationRequiredException::Proxy,
                                                  QStringLiteral("Proxy requires authentication."));
                e.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("proxy.test"), 8080));
                // The item travels with the exception, so the catcher can tell which transfer
                // needs credentials.
                e.setTaskItem(item);
                fi.reportException(e);
                continue;
            }
            FileTaskResult result;
            result.insert(TaskRole::TaskItem, QVariant::fromValue(item));
            result.insert(TaskRole::TargetFile, QString(item.source() + QStringLiteral(".out")));
            fi.reportResult(result);
        }
    }
};

// Callers keep the task on their stack, so it must have finished before they return. A reported
// exception leaves through this function, hence the try blocks in tests that expect one.
QList<FileTaskResult> runAndWait(AbstractFileTask *task)
{
    QFuture<FileTaskResult> future = runTask(task);
    future.waitForFinished();
    return future.results(); // throws the stored exception of a canceled future
}

class SteppedObserver : public FileTaskObserver
{
public:
    SteppedObserver() : FileTaskObserver(QCryptographicHash::Sha1) {}
    // Calls timerEvent() directly; each event stands for one 100 ms sampling period.
    void tick(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            QTimerEvent event(0);
            timerEvent(&event);
        }
    }
};

} // namespace

class tst_FileTask : public QObject
{
    Q_OBJECT

private slots:
    // The first insert() into the copy has to detach it, so the original must still show no target
    // and no user value. A role that was not set gives an invalid QVariant, which converts to an
    // empty byte array.
    void itemsAreImplicitlyShared()
    {
        FileTaskItem first(QStringLiteral("http://a/b"));
        QVERIFY(first.target().isEmpty());
        QVERIFY(!first.value(TaskRole::TargetFile).isValid());
        QVERIFY(first.value(TaskRole::Checksum).toByteArray().isEmpty());

        FileTaskItem copy = first;
        copy.insert(TaskRole::TargetFile, QStringLiteral("/tmp/x"));
        copy.insert(TaskRole::UserRole, 42);
        QVERIFY(first.target().isEmpty());
        QVERIFY(!first.value(TaskRole::UserRole).isValid());
        // target() reflects the TargetFile role, so inserting that role is enough to change it.
        QCOMPARE(copy.target(), QStringLiteral("/tmp/x"));
        QCOMPARE(copy.source(), QStringLiteral("http://a/b"));

        QAuthenticator auth;
        auth.setUser(QStringLiteral("u"));
        copy.insert(TaskRole::Authenticator, QVariant::fromValue(auth));
        QCOMPARE(copy.value(TaskRole::Authenticator).value<QAuthenticator>().user(), QStringLiteral("u"));
    }

    void itemList()
    {
        EchoTask task(QStringLiteral("a"), QStringLiteral("b"));
        QCOMPARE(task.taskItems().size(), 1);
        QCOMPARE(task.taskItems().first().target(), QStringLiteral("b"));
        // Adding appends, giving 1 + 2 = 3 items, while setTaskItem() below replaces the whole
        // list and leaves one.
        task.addTaskItems({ FileTaskItem(QStringLiteral("c")), FileTaskItem(QStringLiteral("d")) });
        QCOMPARE(task.taskItems().size(), 3);
        task.setTaskItem(FileTaskItem(QStringLiteral("e")));
        QCOMPARE(task.taskItems().size(), 1);
        QCOMPARE(task.taskItems().first().source(), QStringLiteral("e"));
        // fromName() finds registered types only, and the name has to include the namespace.
        QVERIFY(QMetaType::fromName("Ostra::FileTaskItem").isValid());
        QVERIFY(QMetaType::fromName("Ostra::FileTaskResult").isValid());
        QVERIFY(QMetaType::fromName("Ostra::TaskException").isValid());
    }

    void resultsCarryTheirItems()
    {
        EchoTask task;
        task.setTaskItems({ FileTaskItem(QStringLiteral("one")), FileTaskItem(QStringLiteral("two")) });
        const QList<FileTaskResult> results = runAndWait(&task);
        QCOMPARE(results.size(), 2);
        QCOMPARE(results.at(0).value(TaskRole::TaskItem).value<FileTaskItem>().source(), QStringLiteral("one"));
        QCOMPARE(results.at(1).value(TaskRole::TargetFile).toString(), QStringLiteral("two.out"));
    }

    // The result of the first item is already reported when the second cancels the future, yet the
    // caller gets the exception instead of a partial list. The third item comes too late to be
    // stored.
    void oneFailureDropsAllResults()
    {
        EchoTask task;
        task.setTaskItems({ FileTaskItem(QStringLiteral("one")), FileTaskItem(QStringLiteral("fail")),
                            FileTaskItem(QStringLiteral("three")) });
        try {
            runAndWait(&task);
            QFAIL("no exception");
        } catch (const AuthenticationRequiredException &) {
            QFAIL("wrong class");
        } catch (const TaskException &e) {
            QCOMPARE(e.message(), QStringLiteral("failed on purpose")); // the first failure wins
        }
    }

    // QFuture keeps a clone of the exception and rethrows it in the waiting thread, so
    // AuthenticationRequiredException needs its own clone() and raise(); with those of the base
    // class it would arrive as a plain TaskException. The derived handler has to come first, as
    // the base one catches both.
    void authenticationExceptionCrossesThreads()
    {
        EchoTask task(FileTaskItem(QStringLiteral("auth"), QStringLiteral("/t")));
        try {
            runAndWait(&task);
            QFAIL("no exception");
        } catch (const AuthenticationRequiredException &e) {
            QCOMPARE(e.type(), AuthenticationRequiredException::Proxy);
            QCOMPARE(e.proxy().hostName(), QStringLiteral("proxy.test"));
            QCOMPARE(e.proxy().port(), quint16(8080));
            QCOMPARE(e.taskItem().target(), QStringLiteral("/t"));
        } catch (const TaskException &) {
            QFAIL("caught as the base class only");
        }
    }

    void canceledWithoutException()
    {
        QFutureInterface<FileTaskResult> fi;
        fi.reportStarted();
        fi.cancel();
        fi.reportFinished();
        // A canceled future without a stored exception returns an empty list instead of throwing,
        // so the list alone does not tell cancellation from a task without items.
        QVERIFY(fi.future().results().isEmpty());
    }

    void observerProgress_data()
    {
        QTest::addColumn<qint64>("transferred");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("expected");
        // A total of 0 means unknown and must give 0 without a division.
        QTest::newRow("unknown total") << qint64(10) << qint64(0) << 0;
        QTest::newRow("half") << qint64(50) << qint64(100) << 50;
        // Once more bytes arrive than announced, the value drops to 0 rather than showing 150 or
        // staying at 100.
        QTest::newRow("more than announced") << qint64(150) << qint64(100) << 0;
        // Both counts exceed a signed 32-bit int. Starting each product with qint64 keeps it in 64
        // bits; 3 GiB of 4 GiB is 75 percent.
        QTest::newRow("large") << qint64(3) * 1024 * 1024 * 1024 << qint64(4) * 1024 * 1024 * 1024 << 75;
    }

    void observerProgress()
    {
        QFETCH(qint64, transferred);
        QFETCH(qint64, total);
        QFETCH(int, expected);
        FileTaskObserver observer(QCryptographicHash::Sha1);
        observer.setBytesTransferred(transferred);
        observer.setBytesToTransfer(total);
        QCOMPARE(observer.progressValue(), expected);
    }

    void observerText_data()
    {
        QTest::addColumn<qint64>("transferred");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("perPeriod"); // bytes per 100 ms sample, 0: no sample yet
        QTest::addColumn<QString>("expected");

        const QString speed0 = QStringLiteral("(%1/sec)").arg(formatByteSize(0, 2));
        QTest::newRow("nothing yet") << qint64(0) << qint64(0) << qint64(0)
                                     << speed0 + QStringLiteral(" - unknown time remaining.");
        QTest::newRow("received, unknown total")
            << qint64(2048) << qint64(0) << qint64(0)
            << QStringLiteral("%1 received. ").arg(formatByteSize(2048, 2)) + speed0
                   + QStringLiteral(" - unknown time remaining.");
        // 1 byte per 100 ms = 10 bytes/s
        QTest::newRow("3725 s: hours and minutes")
            << qint64(0) << qint64(37250) << qint64(1)
            << QStringLiteral("0 bytes of 36.38 KB (10 bytes/sec) - 1 hour(s), 2 minute(s) remaining.");
        // 36000 / 10 = 3600 s leaves no minutes, so that part is skipped and 1 second(s) is
        // expected after the hour.
        QTest::newRow("3600 s: hours and one second")
            << qint64(0) << qint64(36000) << qint64(1)
            << QStringLiteral("0 bytes of 35.16 KB (10 bytes/sec) - 1 hour(s), 1 second(s) remaining.");
        // Both amounts are in bytes, so the unit appears once, after the total; replace() removes
        // the first one from the literal.
        QTest::newRow("59 s")
            << qint64(0) << qint64(590) << qint64(1)
            << QStringLiteral("0 bytes of 590 bytes (10 bytes/sec) - 59 second(s) remaining.")
                   .replace(QStringLiteral("0 bytes of"), QStringLiteral("0 of"));
        QTest::newRow("different units")
            << qint64(512 * 1024) << qint64(3670016) << qint64(0)
            << QStringLiteral("512.00 KB of 3.50 MB ") + speed0 + QStringLiteral(" - unknown time remaining.");
        // 100 - 200 = -100 bytes are left, so no time part is produced and two spaces remain
        // before the last word.
        QTest::newRow("overrun: empty remaining parts")
            << qint64(200) << qint64(100) << qint64(1)
            << QStringLiteral("200 bytes of 100 bytes (10 bytes/sec) -  remaining.")
                   .replace(QStringLiteral("200 bytes of"), QStringLiteral("200 of"));
    }

    void observerText()
    {
        QFETCH(qint64, transferred);
        QFETCH(qint64, total);
        QFETCH(qint64, perPeriod);
        QFETCH(QString, expected);

        SteppedObserver observer;
        observer.setBytesTransferred(transferred);
        observer.setBytesToTransfer(total);
        // A row with 0 skips the tick too, so the observer has no sample and the time stays
        // unknown even if the total is known.
        if (perPeriod) {
            observer.addSample(perPeriod);
            observer.tick();
        }
        QCOMPARE(observer.progressText(), expected);
    }

    void observerSpeedAverage()
    {
        SteppedObserver observer;
        QCOMPARE(observer.bytesPerSecond(), 0);
        // Three periods of 30, 60, 90 bytes: average 60 per 100 ms.
        for (qint64 bytes : { 30, 60, 90 }) {
            observer.addSample(bytes);
            observer.tick();
        }
        // Ten periods make a second, so 60 bytes per period become 600.
        QCOMPARE(observer.bytesPerSecond(), qint64(600));

        // After 60 periods only the 50 most recent count.
        SteppedObserver windowed;
        for (int i = 0; i < 60; ++i) {
            // The ten large samples come first and must have dropped out: 50 samples of 10 average
            // 10 per period, or 100 per second. If all 60 counted, 10500 / 60 = 175 per period
            // would give 1750.
            windowed.addSample(i < 10 ? 1000 : 10);
            windowed.tick();
        }
        QCOMPARE(windowed.bytesPerSecond(), qint64(100));
    }

    void observerHash()
    {
        FileTaskObserver observer(QCryptographicHash::Sha1);
        observer.addCheckSumData(QByteArray("hello "));
        // The length 5 leaves out the terminating null of the literal. Data added in pieces must
        // hash like the joined text.
        observer.addCheckSumData("world", 5);
        QCOMPARE(observer.checkSum(), QCryptographicHash::hash("hello world", QCryptographicHash::Sha1));
    }
};

QTEST_GUILESS_MAIN(tst_FileTask)
#include "tst_filetask.moc"
