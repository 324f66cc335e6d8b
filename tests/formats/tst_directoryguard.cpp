/*
 * Tests directory creation that is undone at scope exit, and a table of paths in use that makes
 * one holder wait for another. The directory tests build a guard in an inner scope, call
 * tryCreate() and look at the disk once the scope has closed, because the undoing happens in the
 * destructor. The lock tests hand a local registry to FileInUseLock and check waiting in three
 * ways: against a second thread, with a timer on the waiting thread, and with a limit on the wait.
 */
#include <formats/directoryguard.h>

#include <foundation/errors.h>

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QSemaphore>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtTest/QTest>

using namespace Ostra;

// Every slot builds its own temporary directory or registry, so the tests can run alone or in any
// order.
class tst_DirectoryGuard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void existingDirectory();
    void createsMissingParents();
    void releasedGuardKeepsDirectory();
    void nonEmptyDirectoryStays();
    void pathIsAFile();
    void backslashes();
    void registry();
    void lockWaitsForOtherThread();
    void lockKeepsEventsRunning();
    void lockWaitIsBounded();
};

void tst_DirectoryGuard::existingDirectory()
{
    QTemporaryDir tmp;
    {
        DirectoryGuard guard(tmp.path());
        QCOMPARE(guard.tryCreate(), QStringList());
    }
    // tmp is still alive here, so only the guard's destructor could have removed the directory. It
    // must not, because tryCreate() made nothing.
    QVERIFY(QFileInfo(tmp.path()).isDir());
    // The extra parentheses make this a variable; without them the line would declare a function.
    // An empty path creates nothing and does not throw.
    DirectoryGuard empty((QString()));
    QCOMPARE(empty.tryCreate(), QStringList());
}

void tst_DirectoryGuard::createsMissingParents()
{
    QTemporaryDir tmp;
    QVERIFY(QDir(tmp.path()).mkdir(QStringLiteral("a")));
    const QString path = tmp.filePath(QStringLiteral("a/b/c"));
    {
        DirectoryGuard guard(path);
        // The result lists only the directories that had to be made, outermost first and the
        // target last: "a" exists already, so "a/b" and "a/b/c" remain.
        QCOMPARE(guard.tryCreate(), QStringList({ tmp.filePath(QStringLiteral("a/b")), path }));
        QVERIFY(QFileInfo(path).isDir());
    }
    // Unreleased: the target goes, the parent made along the way stays.
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(QFileInfo(tmp.filePath(QStringLiteral("a/b"))).isDir());
}

void tst_DirectoryGuard::releasedGuardKeepsDirectory()
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("x/y"));
    {
        DirectoryGuard guard(path);
        QCOMPARE(guard.tryCreate().size(), 2);
        guard.release();
    }
    QVERIFY(QFileInfo(path).isDir());
}

void tst_DirectoryGuard::nonEmptyDirectoryStays()
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("t"));
    // Has to be set up before the guard's destructor logs the warning. The test also fails if the
    // message never comes. The path is escaped because it may hold characters with a meaning in a
    // regular expression.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(
        QStringLiteral("^Cannot delete directory \"%1\"$").arg(QRegularExpression::escape(path))));
    {
        DirectoryGuard guard(path);
        guard.tryCreate();
        // Declared after the guard, so it is closed first; the file is on disk by the time the
        // guard tries to remove its directory.
        QFile f(path + QStringLiteral("/file"));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QVERIFY(QFileInfo::exists(path + QStringLiteral("/file")));
}

void tst_DirectoryGuard::pathIsAFile()
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("file"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    DirectoryGuard guard(path);
    try {
        guard.tryCreate();
        // QFAIL leaves the test, so a tryCreate() that does not throw cannot pass unnoticed.
        QFAIL("no exception");
    } catch (const Error &error) {
        QCOMPARE(error.message(), QStringLiteral("Path \"%1\" exists but is not a directory.").arg(path));
    }
    QVERIFY(QFileInfo(path).isFile());

    // A file in the way of a parent: creation fails.
    DirectoryGuard below(path + QStringLiteral("/sub"));
    try {
        below.tryCreate();
        QFAIL("no exception");
    } catch (const Error &error) {
        QCOMPARE(error.message(), QStringLiteral("Cannot create directory \"%1\".").arg(path + QStringLiteral("/sub")));
    }
}

void tst_DirectoryGuard::backslashes()
{
    QTemporaryDir tmp;
    QString path = tmp.filePath(QStringLiteral("p/q"));
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    // Puts the leading slash back so that the path stays absolute: "/tmp/x/p/q" has become
    // "\tmp\x\p\q" and now turns into "/tmp\x\p\q".
    path.replace(0, 1, QLatin1Char('/'));
    DirectoryGuard guard(path);
    const QStringList created = guard.tryCreate();
    QCOMPARE(created.last(), tmp.filePath(QStringLiteral("p/q")));
    guard.release();
}

void tst_DirectoryGuard::registry()
{
    FileInUseRegistry registry;
    QVERIFY(!registry.tryLock(QString()));
    QVERIFY(registry.tryLock(QStringLiteral("/a")));
    QVERIFY(!registry.tryLock(QStringLiteral("/a")));
    QVERIFY(registry.tryLock(QStringLiteral("/a/"))); // exact strings
    // Releasing a path that nobody holds must leave the other entries alone: "/a" is still taken
    // on the next line.
    registry.release(QStringLiteral("/not-held"));
    QVERIFY(!registry.tryLock(QStringLiteral("/a")));
    registry.release(QStringLiteral("/a"));
    QVERIFY(registry.tryLock(QStringLiteral("/a")));

    QVERIFY(FileInUseRegistry::globalObject());
    QCOMPARE(FileInUseRegistry::globalObject(), FileInUseRegistry::globalObject());
    {
        FileInUseLock lock(QStringLiteral("/scoped"), &registry);
        QVERIFY(lock.isLocked());
        QVERIFY(!registry.tryLock(QStringLiteral("/scoped")));
    }
    QVERIFY(registry.tryLock(QStringLiteral("/scoped")));
}

void tst_DirectoryGuard::lockWaitsForOtherThread()
{
    FileInUseRegistry registry;
    const QString path = QStringLiteral("/some/file");
    QSemaphore held;
    QSemaphore letGo;
    QElapsedTimer sinceRelease;
    QThread *holder = QThread::create([&] {
        {
            FileInUseLock lock(path, &registry);
            // The order matters: the main thread may go on only once the path is taken, and the
            // clock starts just before the scope ends and frees it.
            held.release();
            letGo.acquire();
            sinceRelease.start();
        }
    });
    holder->start();
    // Without this the main thread could take the path first, and nothing would have to wait.
    held.acquire();

    // Fires on this thread while the constructor below is waiting, so the holder is freed only if
    // that wait processes events.
    QTimer::singleShot(200, [&] { letGo.release(); });
    FileInUseLock lock(path, &registry);
    QVERIFY(lock.isLocked());
    // A valid clock shows that the lock was not granted before the holder was told to let go.
    QVERIFY(sinceRelease.isValid());
    // Taken at one of the next retries, far from the end of its wait.
    QVERIFY2(sinceRelease.elapsed() < 10000, qPrintable(QString::number(sinceRelease.elapsed())));
    holder->wait();
    delete holder;
}

void tst_DirectoryGuard::lockKeepsEventsRunning()
{
    FileInUseRegistry registry;
    QVERIFY(registry.tryLock(QStringLiteral("/held")));
    // The waiting thread processes its events: this timer frees the path.
    bool timerRan = false;
    QTimer::singleShot(150, [&] {
        timerRan = true;
        registry.release(QStringLiteral("/held"));
    });
    FileInUseLock lock(QStringLiteral("/held"), &registry);
    QVERIFY(timerRan);
    QVERIFY(lock.isLocked());
}

void tst_DirectoryGuard::lockWaitIsBounded()
{
    FileInUseRegistry registry;
    QVERIFY(registry.tryLock(QStringLiteral("/forever")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Gave up waiting for")));
    QElapsedTimer timer;
    timer.start();
    {
        // The last argument limits the wait in milliseconds. When it runs out the constructor
        // returns without the lock, so callers have to ask isLocked().
        FileInUseLock lock(QStringLiteral("/forever"), &registry, 300);
        QVERIFY(!lock.isLocked());
        QVERIFY(timer.elapsed() >= 300);
    }
    // The failed lock did not release the other holder's path.
    QVERIFY(!registry.tryLock(QStringLiteral("/forever")));
}

QTEST_GUILESS_MAIN(tst_DirectoryGuard)
#include "tst_directoryguard.moc"
