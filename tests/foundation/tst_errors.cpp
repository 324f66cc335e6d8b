/*
 * Pins down how the foundation exceptions behave once they leave the place that threw them:
 * rethrown through a QException reference, kept in a future, copied between threads or wrapped in
 * a QVariant. What a handler catches depends on the exact type, so the tests catch specific types
 * and then compare message() to see that the data came along. The slots share no state.
 */
#include <foundation/errors.h>

#include <QtConcurrent/QtConcurrent>
#include <QtCore/QFutureInterface>
#include <QtTest/QtTest>

#include <cstring>
#include <thread>

using namespace Ostra;

class tst_Errors : public QObject
{
    Q_OBJECT

private slots:
    void raiseKeepsMostDerivedType()
    {
        AuthenticationRequiredException original(AuthenticationRequiredException::Server,
                                                 QStringLiteral("realm at host"));
        original.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("proxy"), 3128));
        original.setTaskItem(FileTaskItem(QStringLiteral("http://a/b"), QStringLiteral("/tmp/t")));

        // The call goes through the base class, as it does when Qt rethrows a stored exception. If
        // raise() were not overridden in the most derived class, the object would be sliced and
        // miss the handler below.
        const QException &base = original;
        try {
            base.raise();
            QFAIL("raise() returned");
        } catch (const AuthenticationRequiredException &e) {
            QCOMPARE(e.type(), AuthenticationRequiredException::Server);
            QCOMPARE(e.message(), QStringLiteral("realm at host"));
            QCOMPARE(e.proxy().hostName(), QStringLiteral("proxy"));
            QCOMPARE(e.proxy().port(), quint16(3128));
            QCOMPARE(e.taskItem().source(), QStringLiteral("http://a/b"));
            QCOMPARE(e.taskItem().target(), QStringLiteral("/tmp/t"));
        }

        // clone() returns a heap object that the caller owns. The cast gives null if the copy is
        // of a base type.
        std::unique_ptr<QException> copy(base.clone());
        QVERIFY(dynamic_cast<AuthenticationRequiredException *>(copy.get()));
    }

    void familiesAreSeparate()
    {
        bool caughtAsError = false;
        try {
            throw TaskException(QStringLiteral("task"));
        } catch (const Error &) {
            // Handlers are tried in order, so this one runs only if TaskException derives from
            // Error; otherwise the second handler swallows the exception.
            caughtAsError = true;
        } catch (const std::exception &) {
        }
        QVERIFY(!caughtAsError);

        bool caughtAsTask = false;
        try {
            // In spite of its name, this type must not end up in a TaskException handler.
            throw CacheTaskException(QStringLiteral("cache"));
        } catch (const TaskException &) {
            caughtAsTask = true;
        } catch (const QException &) {
        }
        QVERIFY(!caughtAsTask);
    }

    void whatIsNotTheMessage()
    {
        const Error e(QStringLiteral("the message"));
        QVERIFY(std::strcmp(e.what(), "the message") != 0);
        QCOMPARE(e.message(), QStringLiteral("the message"));
        const Error empty;
        QVERIFY(empty.message().isEmpty());
    }

    void firstReportedExceptionWins()
    {
        QFutureInterface<int> fi;
        fi.reportStarted();
        fi.reportException(TaskException(QStringLiteral("first")));
        // The first report has already cancelled the future, so Qt drops this one.
        fi.reportException(TaskException(QStringLiteral("second")));
        fi.reportFinished();
        QFuture<int> future = fi.future();
        try {
            future.waitForFinished();
            QFAIL("no exception");
        } catch (const TaskException &e) {
            QCOMPARE(e.message(), QStringLiteral("first"));
        }
    }

    void errorCrossesThreadsThroughConcurrentRun()
    {
        // QtConcurrent carries a QException over with clone() and raise(); another type would
        // arrive as QUnhandledException.
        QFuture<void> future = QtConcurrent::run([] { throw Error(QStringLiteral("from pool")); });
        try {
            future.waitForFinished();
            QFAIL("no exception");
        } catch (const Error &e) {
            QCOMPARE(e.message(), QStringLiteral("from pool"));
        }
    }

    void copiesSurviveInEitherThread()
    {
        auto *original = new Error(QStringLiteral("shared text"));
        Error copy = *original;
        std::thread t([original] { delete original; });
        // join() puts the deletion before the read below, so the copy must own its share of the
        // text.
        t.join();
        QCOMPARE(copy.message(), QStringLiteral("shared text"));
    }

    void taskExceptionIsMetatype()
    {
        QVERIFY(QMetaType::fromType<TaskException>().isValid());
        QVariant v = QVariant::fromValue(TaskException(QStringLiteral("x")));
        QCOMPARE(v.value<TaskException>().message(), QStringLiteral("x"));
    }
};

QTEST_GUILESS_MAIN(tst_Errors)
#include "tst_errors.moc"
