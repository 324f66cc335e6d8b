#pragma once

// Runs one test function of the running test executable again in a child
// process: as the unprivileged user 65534 (where root would hide a permission
// failure), or with extra environment variables.

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <unistd.h>

struct RerunResult
{
    bool started = false;
    int exitCode = -1;
    QByteArray output;
};

inline RerunResult rerunTestFunction(const QString &function, bool asNobody,
                                     const QProcessEnvironment &extraEnvironment = {})
{
    RerunResult result;
    QTemporaryDir home;
    if (!home.isValid())
        return result;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("OKT_TEST_CHILD"), QStringLiteral("1"));
    QStringList command;
    if (asNobody) {
        if (::chown(QFile::encodeName(home.path()).constData(), 65534, 65534) != 0)
            return result;
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/cache"));
        command << QStringLiteral("setpriv") << QStringLiteral("--reuid=65534")
                << QStringLiteral("--regid=65534") << QStringLiteral("--clear-groups");
    }
    const QStringList keys = extraEnvironment.keys();
    for (const QString &key : keys)
        env.insert(key, extraEnvironment.value(key));
    command << QCoreApplication::applicationFilePath() << function;

    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(home.path());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(command.takeFirst(), command);
    if (!process.waitForStarted(10000))
        return result;
    result.started = true;
    process.waitForFinished(120000);
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = process.readAll();
    return result;
}

inline bool isTestChild()
{
    return qEnvironmentVariableIsSet("OKT_TEST_CHILD");
}

// At the top of a test function whose point is a permission failure: as root
// it runs the function again as user 65534 and returns; as any other user the
// function goes on.
#define OKT_RUN_UNPRIVILEGED()                                                                 \
    do {                                                                                       \
        if (::geteuid() == 0) {                                                                \
            if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())           \
                QSKIP("Running as root and setpriv is not installed.");                        \
            const RerunResult rerun = rerunTestFunction(                                       \
                QString::fromLatin1(QTest::currentTestFunction()), true);                      \
            QVERIFY2(rerun.started, "cannot start the test as user 65534");                   \
            QVERIFY2(rerun.exitCode == 0, rerun.output.constData());                           \
            return;                                                                            \
        }                                                                                      \
    } while (false)

// Runs one test function of the running test executable again in a mount
// namespace of its own (unshare -m, mounts private), where it may mount
// what it needs without touching the machine's mounts.
inline RerunResult rerunInPrivateMountNamespace(const QString &function)
{
    RerunResult result;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("OKT_TEST_CHILD"), QStringLiteral("1"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("unshare"), { QStringLiteral("-m"), QStringLiteral("--propagation"),
                                               QStringLiteral("private"), QCoreApplication::applicationFilePath(),
                                               function });
    if (!process.waitForStarted(10000))
        return result;
    result.started = true;
    process.waitForFinished(120000);
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = process.readAll();
    return result;
}

// Mounts a tmpfs of that many MiB at path; only for a test child in a
// private mount namespace.
inline bool mountSmallTmpfs(const QString &path, int mebibytes, QString *error)
{
    QProcess mount;
    mount.setProcessChannelMode(QProcess::MergedChannels);
    mount.start(QStringLiteral("mount"), { QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                           QStringLiteral("size=%1m").arg(mebibytes), QStringLiteral("tmpfs"), path });
    if (!mount.waitForFinished(10000) || mount.exitStatus() != QProcess::NormalExit || mount.exitCode() != 0) {
        *error = QStringLiteral("mount failed: ") + QString::fromLocal8Bit(mount.readAll());
        return false;
    }
    return true;
}

// At the top of a test function that mounts: in the test process it runs
// the function again in a private mount namespace (as root; others skip)
// and returns; in that child the function goes on.
#define OKT_RUN_IN_PRIVATE_MOUNT_NAMESPACE()                                                   \
    do {                                                                                       \
        if (!isTestChild()) {                                                                  \
            if (::geteuid() != 0)                                                              \
                QSKIP("Mounting a file system for the test needs root.");                      \
            if (QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty())           \
                QSKIP("unshare is not installed.");                                            \
            const RerunResult rerun = rerunInPrivateMountNamespace(                            \
                QString::fromLatin1(QTest::currentTestFunction()));                            \
            QVERIFY2(rerun.started, "cannot start the test in a mount namespace of its own");  \
            QVERIFY2(rerun.exitCode == 0, rerun.output.constData());                           \
            return;                                                                            \
        }                                                                                      \
    } while (false)
