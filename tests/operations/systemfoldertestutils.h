#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QString>
#include <QtCore/QTemporaryDir>

// Root installs desktop entries and icons into /usr/local/share. Tests of
// that behaviour run the test function again inside a private mount
// namespace, over an empty tmpfs at /usr/local/share, so that the host's
// folder is never touched.
namespace SystemFolderTest {

inline bool insideNamespace()
{
    return qEnvironmentVariableIsSet("OKT_TEST_IN_MOUNT_NAMESPACE");
}

enum class Result { Passed, Failed, Unavailable };

// Runs testFunction of this test program in the namespace; output gets what
// it printed.
inline Result runInNamespace(const char *testFunction, QString *output)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OKT_TEST_IN_MOUNT_NAMESPACE"), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("unshare"),
                  { QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
                    QStringLiteral("mount -t tmpfs tmpfs /usr/local/share || exit 77; exec \"$0\" \"$1\""),
                    QCoreApplication::applicationFilePath(), QString::fromLatin1(testFunction) });
    if (!process.waitForFinished(120000)) {
        process.kill();
        *output = QStringLiteral("timed out");
        return Result::Failed;
    }
    *output = QString::fromLocal8Bit(process.readAll());
    if (process.exitStatus() != QProcess::NormalExit)
        return Result::Failed;
    if (process.exitCode() == 77 || output->contains(QLatin1String("unshare failed")))
        return Result::Unavailable;
    return process.exitCode() == 0 ? Result::Passed : Result::Failed;
}

// Points HOME and XDG_DATA_HOME ("home" and "data") into a fresh temporary
// folder for one test function and puts them back when it goes.
class UserFolders
{
public:
    UserFolders()
        : m_home(qgetenv("HOME"))
        , m_dataHome(qgetenv("XDG_DATA_HOME"))
    {
        qputenv("HOME", dir.filePath(QStringLiteral("home")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toLocal8Bit());
    }
    ~UserFolders()
    {
        qputenv("HOME", m_home);
        if (m_dataHome.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", m_dataHome);
    }
    UserFolders(const UserFolders &) = delete;
    UserFolders &operator=(const UserFolders &) = delete;

    QTemporaryDir dir;

private:
    QByteArray m_home;
    QByteArray m_dataHome;
};

} // namespace SystemFolderTest
