/*
 * Tests LockFile, and InstanceGuard on top of it, within one process and between several. A Helper
 * runs a second program that takes or checks a lock and answers line by line; reading its answer
 * before going on is what puts the steps of both processes in a fixed order. A held lock file
 * contains the holder's process ID, unlocking removes the file, and a failed attempt must leave
 * the content alone, so many checks read the file or test that it is gone. The flock tool serves
 * as an independent partner where it is installed.
 */
#include <foundation/instanceguard.h>
#include <foundation/lockfile.h>

#include "lockhelperprocess.h"
#include "rerun.h"
#include "testfiles.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace NyUpdater;
using namespace Qt::Literals::StringLiterals;

class tst_LockFile : public QObject
{
    Q_OBJECT

private slots:
    void lockBetweenProcesses()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(u"app1234865.lock"_s);

        Helper first;
        QVERIFY(first.start({ u"lock"_s, path }));
        QCOMPARE(first.readLine(), u"locked %1"_s.arg(first.pid()));
        // The bare decimal process ID is expected, without a line break.
        QCOMPARE(readFile(path), QByteArray::number(first.pid()));

        LockFile second(path);
        // The attempt has to return at once with an error instead of waiting for the helper to let
        // go.
        QVERIFY(!second.lock());
        QCOMPARE(second.errorString(),
                 u"Cannot obtain the lock for file \"%1\": Resource temporarily unavailable"_s.arg(path));
        // The holder's ID stays: a process that did not get the lock writes nothing.
        QCOMPARE(readFile(path), QByteArray::number(first.pid()));

        // The file must already be gone when the helper has answered, while its process is still
        // running.
        first.send("unlock");
        QCOMPARE(first.readLine(), u"unlocked 1"_s);
        QVERIFY(!lexists(path));
        QVERIFY(first.finish());

        // The same object can try again after a failure, and success clears the earlier error
        // text.
        QVERIFY2(second.lock(), qPrintable(second.errorString()));
        QVERIFY(second.errorString().isEmpty());
        QCOMPARE(readFile(path), QByteArray::number(::getpid()));

        // And the other way round, against util-linux flock.
        const QString flock = QStandardPaths::findExecutable(u"flock"_s);
        if (flock.isEmpty())
            QSKIP("flock is not installed.");
        QProcess probe;
        probe.start(flock, { u"-n"_s, path, u"true"_s });
        QVERIFY(probe.waitForFinished(10000));
        // flock with -n does not wait and exits with 1 if the lock is taken; had it got the lock,
        // it would have run "true" and exited with 0.
        QCOMPARE(probe.exitCode(), 1); // held by us
        QVERIFY(second.unlock());
        QVERIFY(!lexists(path));
    }

    void mutualExclusionUnderContention()
    {
        // Several processes lock, work and unlock (which removes the file) in
        // a tight loop; never may two of them hold the lock at once.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(u"cache.lock"_s);
        const QString marker = dir.filePath(u"inside"_s);
        QList<QProcess *> processes;
        for (int i = 0; i < 4; ++i) {
            auto *process = new QProcess(this);
            // Error output is merged in, so a complaint from a helper breaks the exact comparison
            // with "done" below and is shown in the failure text.
            process->setProcessChannelMode(QProcess::MergedChannels);
            process->start(QStringLiteral(OKT_LOCK_HELPER),
                           { u"stress"_s, path, marker, u"300"_s });
            processes.append(process);
        }
        // Waiting starts only after the four processes have been launched; waiting inside the
        // first loop would run them one by one, without contention.
        for (QProcess *process : std::as_const(processes)) {
            QVERIFY(process->waitForFinished(60000));
            const QByteArray output = process->readAll();
            QVERIFY2(process->exitCode() == 0, output.constData());
            QCOMPARE(output, QByteArray("done\n"));
            delete process;
        }
        QVERIFY(!lexists(path));
    }

    void lockHeldByFlock()
    {
        const QString flock = QStandardPaths::findExecutable(u"flock"_s);
        if (flock.isEmpty())
            QSKIP("flock is not installed.");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(u"cache.lock"_s);
        const QString ready = dir.filePath(u"ready"_s);
        const QString release = dir.filePath(u"release"_s);
        QProcess holder;
        // The shell takes the two arguments after the script as $0 and $1. It runs only once flock
        // holds the lock, so creating "ready" announces the lock; it then polls for "release", and
        // its exit ends the lock.
        holder.start(flock, { path, u"sh"_s, u"-c"_s,
                              u"touch \"$0\"; while [ ! -e \"$1\" ]; do sleep 0.05; done"_s,
                              ready, release });
        QVERIFY(holder.waitForStarted(10000));
        // A started process says nothing about the lock yet, so the test waits for the file that
        // the shell creates while holding it.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(ready), 10000);

        LockFile lockFile(path);
        QVERIFY(!lockFile.lock());
        QVERIFY2(lockFile.errorString().startsWith(u"Cannot obtain the lock for file"_s),
                 qPrintable(lockFile.errorString()));
        QVERIFY(writeFile(release, ""));
        QVERIFY(holder.waitForFinished(10000));
        QCOMPARE(holder.exitCode(), 0);
        // flock does not delete its file, so this attempt has to take over an existing, empty one.
        QVERIFY2(lockFile.lock(), qPrintable(lockFile.errorString()));
        QVERIFY(lockFile.unlock());
    }

    void lockWithinOneProcess()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(u"lock"_s);
        LockFile one(path);
        LockFile two(path);
        QVERIFY(one.lock());
        QVERIFY(one.lock()); // again: no reopening
        // Two objects must exclude each other even in the same process. A record lock made with
        // fcntl() belongs to the process and would not conflict here.
        QVERIFY(!two.lock());
        QVERIFY(one.unlock());
        QVERIFY(!lexists(path));
        // Unlocking twice is a success without effect.
        QVERIFY(one.unlock());
        QVERIFY(two.lock());
        QVERIFY(two.unlock());
    }

    void unlockWithoutLockKeepsFile()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(u"lock"_s);
        QVERIFY(writeFile(path, "42"));
        LockFile lockFile(path);
        // This object never held the lock, so the call succeeds but must not delete a file that
        // may belong to another holder.
        QVERIFY(lockFile.unlock());
        QVERIFY(lockFile.errorString().isEmpty());
        QCOMPARE(readFile(path), QByteArray("42"));
    }

    void staleContentIsReplaced()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(u"lock"_s);
        // The old content is longer than a process ID, so digits left over from an overwrite
        // without truncation would show in the comparison.
        QVERIFY(writeFile(path, "99999999999999999999"));
        LockFile lockFile(path);
        QVERIFY(lockFile.lock());
        QCOMPARE(readFile(path), QByteArray::number(::getpid()));
        QVERIFY(lockFile.unlock());
    }

    void refusedPaths_data()
    {
        // "kind" selects what refusedPaths() puts at the path, and "cause" is the text expected
        // after the path in the error. Some causes are system error texts; those for the fifo and
        // for the foreign owner are sentences of their own.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("cause");
        QTest::newRow("directory missing") << u"missing-dir"_s << u"No such file or directory"_s;
        QTest::newRow("symbolic link") << u"link"_s << u"Too many levels of symbolic links"_s;
        QTest::newRow("dangling symbolic link") << u"dangling"_s << u"Too many levels of symbolic links"_s;
        QTest::newRow("fifo") << u"fifo"_s << u"The file is not a regular file."_s;
        QTest::newRow("directory") << u"directory"_s << u"Is a directory"_s;
        QTest::newRow("owned by another user") << u"foreign"_s << u"The file belongs to another user."_s;
    }

    void refusedPaths()
    {
        QFETCH(QString, kind);
        QFETCH(QString, cause);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QString path = dir.filePath(u"lock"_s);
        const QString victim = dir.filePath(u"victim"_s);
        if (kind == u"missing-dir"_s) {
            path = dir.filePath(u"nowhere/lock"_s);
        } else if (kind == u"link"_s) {
            QVERIFY(writeFile(victim, "precious"));
            QVERIFY(QFile::link(victim, path));
        } else if (kind == u"dangling"_s) {
            QVERIFY(QFile::link(victim, path));
        } else if (kind == u"fifo"_s) {
            // Opening a fifo can block until the other end is opened, so lock() has to come back
            // with an error rather than hang.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == u"directory"_s) {
            QVERIFY(QDir().mkdir(path));
        } else if (kind == u"foreign"_s) {
            if (::geteuid() != 0)
                QSKIP("Only root can give a file to another user.");
            QVERIFY(writeFile(path, "1"));
            // A group of -1 leaves the group unchanged; only the owner becomes different from the
            // user running the test.
            QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, gid_t(-1)), 0);
        }
        LockFile lockFile(path);
        QVERIFY(!lockFile.lock());
        QCOMPARE(lockFile.errorString(),
                 u"Cannot create lock file \"%1\": %2"_s.arg(path, cause));
        // Nothing was written through a link.
        if (kind == u"link"_s)
            QCOMPARE(readFile(victim), QByteArray("precious"));
        if (kind == u"dangling"_s)
            QVERIFY(!lexists(victim));
        // Unlocking after a failed lock is a success as well, with nothing to release.
        QVERIFY(lockFile.unlock());
    }

    void plantedLockFileAsUnprivilegedUser()
    {
        // A lock file that another user planted in a shared directory, writable
        // for everybody, is not taken over.
        if (isTestChild()) {
            // This slot plays two parts. The parent, running as root, plants the file and starts
            // the same slot again; the child comes through here, gets the path from the
            // environment and tries the lock.
            const QString path = qEnvironmentVariable("OKT_PLANTED_LOCK");
            LockFile lockFile(path);
            QVERIFY(!lockFile.lock());
            // The cause is left open, because the kernel may refuse to open such a file in a
            // sticky directory before its owner can be examined.
            QVERIFY2(lockFile.errorString().startsWith(u"Cannot create lock file \"%1\": "_s.arg(path)),
                     qPrintable(lockFile.errorString()));
            QCOMPARE(readFile(path), QByteArray("planted"));
            // The child must not go on: the check for root below would skip the test, and the
            // planting is the parent's part.
            return;
        }
        if (::geteuid() != 0)
            QSKIP("Planting a file of another user needs root.");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Same mode as a shared temporary directory: everybody may create files, but the sticky
        // bit keeps users from deleting those of others.
        QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 01777), 0);
        const QString path = dir.filePath(u"app1234865.lock"_s);
        QVERIFY(writeFile(path, "planted"));
        // Set explicitly, since the umask normally takes away write permission for others at
        // creation.
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0666), 0);
        QProcessEnvironment env;
        env.insert(u"OKT_PLANTED_LOCK"_s, path);
        const RerunResult rerun = rerunTestFunction(u"plantedLockFileAsUnprivilegedUser"_s, true, env);
        QVERIFY(rerun.started);
        QVERIFY2(rerun.exitCode == 0, rerun.output.constData());
        QCOMPARE(readFile(path), QByteArray("planted"));
    }

    void descriptorIsNotInherited()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(u"lock"_s);
        LockFile lockFile(path);
        QVERIFY(lockFile.lock());
        QProcess child;
        child.start(u"sleep"_s, { u"30"_s });
        QVERIFY(child.waitForStarted(10000));
        // On Linux this directory holds one link for each open descriptor of the process, pointing
        // to the opened file. An inherited lock descriptor would show up as a link to path and
        // would keep the open file alive in the child.
        const QString fdDir = u"/proc/%1/fd"_s.arg(child.processId());
        // System is needed because links to pipes and the like have no existing target and would
        // be left out.
        const QFileInfoList fds = QDir(fdDir).entryInfoList(QDir::System | QDir::NoDotAndDotDot);
        // An empty list would let the loop below pass without having checked anything.
        QVERIFY(!fds.isEmpty());
        for (const QFileInfo &fd : fds)
            QVERIFY2(fd.symLinkTarget() != path, qPrintable(fd.filePath()));
        child.kill();
        child.waitForFinished(10000);
        QVERIFY(lockFile.unlock());
    }

    void unusedLockFileClosesNothing()
    {
        // Make sure descriptor 0 is open, then let lock files come and go.
        if (::fcntl(0, F_GETFD) == -1)
            QCOMPARE(::open("/dev/null", O_RDONLY), 0);
        {
            // The inner block makes the destructor run before the final check. Neither it, nor
            // unlock(), nor the failed lock() may close descriptor 0 as if it were the object's
            // own.
            LockFile unused(u"/nonexistent/lock"_s);
            QVERIFY(unused.unlock());
            QVERIFY(!unused.lock());
        }
        QVERIFY(::fcntl(0, F_GETFD) != -1);
    }

    void instanceGuardByLockFile()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(u"app1234865.lock"_s);
        {
            InstanceGuard first(path);
            // The check itself takes the lock and keeps it for the life of the guard; that is why
            // the file now holds this process's ID and the helper below is told that another
            // instance runs.
            QVERIFY(!first.anotherInstanceRunning(InstanceGuard::LockFileCheck));
            QCOMPARE(readFile(path), QByteArray::number(::getpid()));

            Helper other;
            QVERIFY(other.start({ u"guard"_s, path, QString::number(InstanceGuard::LockFileCheck) }));
            QCOMPARE(other.readLine(), u"running 1"_s);
            QVERIFY(other.finish());

            // Without a mode nothing is checked, so the answer is no.
            QVERIFY(!first.anotherInstanceRunning(InstanceGuard::CheckModes()));
        }
        QVERIFY(!lexists(path)); // released and removed by the guard's destructor
    }

    void instanceGuardByProcessList()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(u"app.lock"_s);
        const QString mode = QString::number(InstanceGuard::ProcessListCheck);
        const QString both =
            QString::number(InstanceGuard::ProcessListCheck | InstanceGuard::LockFileCheck);

        Helper alone;
        QVERIFY(alone.start({ u"guard"_s, path, mode }));
        // The helper stays alive after this answer until finish() is called, which makes it the
        // running instance that the second helper finds.
        QCOMPARE(alone.readLine(), u"running 0"_s);

        Helper second;
        QVERIFY(second.start({ u"guard"_s, path, both }));
        QCOMPARE(second.readLine(), u"running 1"_s);
        QVERIFY(second.finish());
        QVERIFY(alone.finish());
        QVERIFY(!lexists(path)); // the process-list check leaves the lock file alone

        // With both flags only the process list counts: a held lock does not matter.
        LockFile held(path);
        QVERIFY(held.lock());
        Helper third;
        QVERIFY(third.start({ u"guard"_s, path, both }));
        // The other two helpers have ended, so the process list shows no further instance,
        // although the lock is held by this process.
        QCOMPARE(third.readLine(), u"running 0"_s);
        QVERIFY(third.finish());
        QCOMPARE(readFile(path), QByteArray::number(::getpid()));
        QVERIFY(held.unlock());
    }

    void instanceGuardLogsLockFailure()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(u"nowhere/app.lock"_s);
        InstanceGuard guard(path);
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable(u"Cannot create lock file \"%1\": No such file or directory"_s.arg(path)));
        // A lock that cannot be obtained counts as another instance, even if the cause is just a
        // missing directory; the warning is what tells the two cases apart.
        QVERIFY(guard.anotherInstanceRunning(InstanceGuard::LockFileCheck));
    }
};

QTEST_GUILESS_MAIN(tst_LockFile)
#include "tst_lockfile.moc"
