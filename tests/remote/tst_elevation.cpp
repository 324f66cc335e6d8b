// The Production path through pkexec, with a stand-in over /usr/bin/pkexec in
// a private mount namespace (run-with-pkexec-standin.sh). The test program is
// its own server: the client starts QCoreApplication::applicationFilePath().

#include <app/serverrole.h>

#include <foundation/messageboxhandler.h>

#include <remote/elevation.h>
#include <remote/qprocesswrapper.h>
#include <remote/remoteclient.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUuid>
#include <QtNetwork/QLocalSocket>
#include <QtTest/QtTest>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

using namespace Ostra;

namespace {

// Filled by collectMessage, which has to be a plain function for qInstallMessageHandler and so
// cannot carry its own list. A test clears it before installing the handler.
QStringList s_messages;

void collectMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    s_messages.append(message);
}

// Returns one string per pkexec call, with one argument on each line. A log of "a\nb\n--\nc\n--\n"
// gives "a\nb\n" and "c\n"; skipping empty parts drops the piece after the last separator. A log
// that cannot be opened counts as no calls.
QStringList standinCalls()
{
    QFile log(qEnvironmentVariable("OKT_STANDIN_LOG"));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(log.readAll()).split(QStringLiteral("--\n"), Qt::SkipEmptyParts);
}

// Asks the kernel who is at the other end of a fresh connection, which closes again on return.
// Gives -1 when nobody accepts within 5 seconds.
qint64 serverPid(const QString &socketName)
{
    QLocalSocket socket;
    socket.connectToServer(socketName);
    if (!socket.waitForConnected(5000))
        return -1;
    return peerProcessId(socket.socketDescriptor());
}

// Signal 0 delivers nothing and just tests whether the process can be signalled. An exited process
// that its parent has not collected yet still passes that test, so the state is read too: in "4711
// (name) Z 1" the part at index 2 is Z, which counts as dead.
bool alive(qint64 pid)
{
    if (::kill(pid_t(pid), 0) != 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    return stat.open(QIODevice::ReadOnly) && stat.readAll().split(' ').value(2) != "Z";
}

// The parent process id of a program that the server starts.
QByteArray parentOfRemoteProgram()
{
    // While the client is active the wrapper has the server start the shell, so the shell's $PPID
    // is the server's process id.
    QProcessWrapper process;
    process.start(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), QStringLiteral("echo $PPID") });
    process.waitForFinished(10000);
    // Trimming removes echo's newline, which lets callers compare with QByteArray::number.
    return process.readAll().trimmed();
}

// Redirects standard output into a pipe for its lifetime.
class StandardOutputCapture
{
public:
    StandardOutputCapture()
    {
        // Text already buffered belongs to the real output and must leave before the descriptor is
        // switched.
        std::fflush(stdout);
        m_saved = ::dup(STDOUT_FILENO);
        if (::pipe(m_pipe) == 0)
            ::dup2(m_pipe[1], STDOUT_FILENO);
    }
    ~StandardOutputCapture() { restore(); }

    // Ends the capture: later output goes to the real standard output again, and the destructor
    // then finds nothing left to restore.
    QByteArray text()
    {
        restore();
        return m_text;
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        // The flush comes while the descriptor still points to the pipe, or buffered text would
        // escape the capture. Both write ends must be closed before reading, because read reports
        // the end only once no writer is left. Nothing drains the pipe earlier, so captured output
        // has to fit in its buffer.
        std::fflush(stdout);
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
        ::close(m_pipe[1]);
        m_saved = -1;
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(m_pipe[0], buffer, sizeof buffer)) > 0)
            m_text.append(buffer, n);
        ::close(m_pipe[0]);
    }

    // The real standard output while a capture runs, -1 otherwise; restore uses it to run just
    // once.
    int m_saved = -1;
    int m_pipe[2] = { -1, -1 };
    QByteArray m_text;
};

} // namespace

class tst_Elevation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // Has to stay the first test: Qt Test runs the slots in the order of their declaration, and
    // this one expects exactly one call in the whole log.
    void productionServerThroughPkexec();
    void refusedElevationLeavesTheClientInactive_data();
    void refusedElevationLeavesTheClientInactive();
};

void tst_Elevation::initTestCase()
{
    // A skip in initTestCase skips the tests of the class as well, so a plain run without the
    // script does not call the real pkexec.
    if (qEnvironmentVariable("OKT_STANDIN_LOG").isEmpty())
        QSKIP("Runs through run-with-pkexec-standin.sh.");
    QVERIFY(!isSuperUser());
}

void tst_Elevation::productionServerThroughPkexec()
{
    const QString name = QUuid::createUuid().toString();
    const QString key = QUuid::createUuid().toString();
    RemoteClient::instance().init(name, key, Protocol::Production, Protocol::Administrator);
    const QString socketName = RemoteClient::instance().socketName();
    const QFileInfo directory(QFileInfo(socketName).absolutePath());
    QVERIFY2(socketName.startsWith(QDir::tempPath() + QStringLiteral("/okt-")), qPrintable(socketName));
    QVERIFY(socketName.endsWith(QLatin1Char('/') + name));
    QCOMPARE(directory.ownerId(), uint(::getuid()));
    // Qt also reports the rights of the current user in the User bits, so they are masked out.
    // What remains must equal owner rwx; a single group or other bit breaks the comparison.
    QCOMPARE(directory.permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    RemoteClient::instance().setActive(true);
    QVERIFY(RemoteClient::instance().isActive());

    // pkexec got the program and the option, never the key.
    QStringList calls = standinCalls();
    QCOMPARE(calls.size(), 1);
    // The call splits into three lines: program, option and a comma-separated argument that ends
    // in a bare dash.
    QCOMPARE(calls.at(0).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
             QStringList({ QCoreApplication::applicationFilePath(), QStringLiteral("--start-server"),
                           QStringLiteral("PRODUCTION,") + socketName + QStringLiteral(",-") }));
    const qint64 pid = serverPid(socketName);
    QVERIFY(pid > 0);
    // Other users can usually read a process's command line in /proc, so the key must not appear
    // there either.
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    QVERIFY(cmdline.open(QIODevice::ReadOnly));
    QVERIFY(!cmdline.readAll().contains(key.toUtf8()));

    // Shows that the wrapper's programs really run as children of the elevated server and not of
    // this process.
    QCOMPARE(parentOfRemoteProgram(), QByteArray::number(pid));

    // The keep-alive holds the server past its 30-second watchdog.
    QTest::qWait(36000);
    QVERIFY(alive(pid));
    // Switching the client off leaves the server running. Switching it on again must reach the
    // same one, which the unchanged call count and parent id show.
    RemoteClient::instance().setActive(false);
    RemoteClient::instance().setActive(true);
    QVERIFY(RemoteClient::instance().isActive());
    QCOMPARE(standinCalls().size(), 1); // no second server
    QCOMPARE(parentOfRemoteProgram(), QByteArray::number(pid));

    // Destroying the client sends Shutdown and removes the socket's directory.
    RemoteClient::destroyInstance();
    // The server exits on its own time, so its end is polled for.
    QTRY_VERIFY_WITH_TIMEOUT(!alive(pid), 10000);
    // The static exists looks at the disk again, whereas the QFileInfo object may answer from its
    // cache.
    QVERIFY(!QFileInfo::exists(directory.absoluteFilePath()));
}

void tst_Elevation::refusedElevationLeavesTheClientInactive_data()
{
    QTest::addColumn<bool>("fallbackDisabled");
    QTest::addColumn<QByteArray>("exitCode");
    QTest::addColumn<QString>("reason");
    const QString refused = QStringLiteral(
        "pkexec refused: the authentication failed or no authentication agent is running.");
    const QString cancelled = QStringLiteral("the authentication was cancelled.");
    // With or without the fallback configured: no box, no wait for a server
    // started by hand, one reason for the caller's message.
    QTest::newRow("refused, fallback configured") << false << QByteArray("127") << refused;
    QTest::newRow("refused, fallback disabled") << true << QByteArray("127") << refused;
    // The exit status alone selects the reason: 126 for a cancelled dialog, 127 for a refusal.
    QTest::newRow("cancelled") << false << QByteArray("126") << cancelled;
}

void tst_Elevation::refusedElevationLeavesTheClientInactive()
{
    QFETCH(bool, fallbackDisabled);
    QFETCH(QByteArray, exitCode);
    QFETCH(QString, reason);
    QFile fail(qEnvironmentVariable("OKT_STANDIN_FAIL"));
    QVERIFY(fail.open(QIODevice::WriteOnly));
    fail.write(exitCode);
    fail.close();
    // The log keeps growing over tests and rows, so this one is judged by the difference.
    const int callsBefore = standinCalls().size();

    // Any box would be answered Ok and then show up in the log.
    MessageBoxHandler::instance()->setAnswerForIdentifier(QStringLiteral("AuthorizationError"), QMessageBox::Ok);
    const QString key = QUuid::createUuid().toString();
    RemoteClient::instance().reset();
    RemoteClient::instance().init(QUuid::createUuid().toString(), key, Protocol::Production,
                                  Protocol::Administrator);
    RemoteClient::instance().setDisableAuthorizationFallback(fallbackDisabled);

    s_messages.clear();
    StandardOutputCapture output;
    // The collector is installed just around setActive. It is replaced before the first check
    // because a failing QVERIFY returns from the function at once.
    const QtMessageHandler previous = qInstallMessageHandler(collectMessage);
    QElapsedTimer timer;
    timer.start();
    RemoteClient::instance().setActive(true);
    const qint64 elapsed = timer.elapsed();
    qInstallMessageHandler(previous);

    QVERIFY(!RemoteClient::instance().isActive());
    // The caller builds its message from this text, so it must match the row's reason exactly.
    QCOMPARE(RemoteClient::instance().errorString(), reason);
    QVERIFY2(elapsed < 20000, qPrintable(QString::number(elapsed)));
    // Nothing printed for the user: the caller's message is the only one.
    QCOMPARE(output.text(), QByteArray());
    QCOMPARE(standinCalls().size(), callsBefore + 1);
    const QString log = s_messages.join(QLatin1Char('\n'));
    // What pkexec said goes to the log.
    QVERIFY2(log.contains(QStringLiteral("Not authorized")), qPrintable(log));
    // The box's identifier in the log would mean that a box was asked for and answered.
    QVERIFY2(!log.contains(QStringLiteral("AuthorizationError")), qPrintable(log));
    QVERIFY2(!log.contains(key), qPrintable(log));
    QVERIFY(QFile::remove(fail.fileName()));
    RemoteClient::destroyInstance();
}

// One binary plays both roles. As the server it returns from the loop before the test's
// application object exists; the option counts only when a value follows it.
int main(int argc, char *argv[])
{
    // Started by the client as its elevated server.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--start-server") == 0)
            return runServerRole(argc, argv, QString::fromLocal8Bit(argv[i + 1]), QString());
    }
    QCoreApplication app(argc, argv);
    tst_Elevation test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_elevation.moc"
