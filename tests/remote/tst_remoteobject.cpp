// Remote objects against a Debug server of this test's own (root, a private
// directory and a random key): what happens when the server goes away and
// when an object is destroyed on another thread than the one that connected.

#include <foundation/errors.h>

#include <remote/qprocesswrapper.h>
#include <remote/qsettingswrapper.h>
#include <remote/remoteclient.h>
#include <remote/remotefileengine.h>

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QBuffer>
#include <QtCore/QProcess>
#include <QtCore/QScopeGuard>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUuid>
#include <QtNetwork/QLocalSocket>
#include <QtTest/QtTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace Ostra;

namespace {

// A server that authorises and creates, then drops the connection at the
// first other command, or keeps it open without ever answering again.
class DroppingServer
{
public:
    enum Behaviour { DropAtFirstCommand, NeverAnswer };

    explicit DroppingServer(const QString &path, Behaviour behaviour = DropAtFirstCommand)
        : m_behaviour(behaviour)
    {
        m_listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof(address));
        ::listen(m_listener, 1);
        m_thread = std::thread([this] { serve(); });
    }
    ~DroppingServer()
    {
        m_thread.join();
        ::close(m_listener);
    }

private:
    static QByteArray reply(const QByteArray &data)
    {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        writePacket(&buffer, "Reply", data);
        return buffer.data();
    }
    void serve()
    {
        const int connection = ::accept(m_listener, nullptr, nullptr);
        const QByteArray answers[] = { reply(packetData(true)),
                                       reply(packetData(QStringLiteral("DefaultReply"))) };
        for (const QByteArray &answer : answers) {
            qint32 length = 0;
            if (::read(connection, &length, sizeof(length)) != sizeof(length))
                break;
            QByteArray packet(length, '\0');
            for (qint32 got = 0; got < length;)
                got += qint32(::read(connection, packet.data() + got, size_t(length - got)));
            ::write(connection, answer.constData(), size_t(answer.size()));
        }
        char c[256];
        if (m_behaviour == NeverAnswer) {
            // Reads everything until the client gives the connection up.
            while (::read(connection, c, sizeof(c)) > 0) {}
        } else {
            ::read(connection, c, 1); // the first command, then the connection goes
        }
        ::close(connection);
    }

    Behaviour m_behaviour;
    int m_listener = -1;
    std::thread m_thread;
};

} // namespace

class tst_RemoteObject : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void debugClientWithoutServerActsLocally();
    void lostServerLeavesTheWrapperLocal();
    void destroyedOnAnotherThread();
    void brokenConnectionEndsTheSignalPoll();
    void silentServerEndsTheCallInTime();
    void serverFileIsSyncedByTheServer();

private:
    bool startServer();

    QTemporaryDir m_dir;
    QProcess m_server;
    QString m_socket;
    QString m_key;
};

bool tst_RemoteObject::startServer()
{
    m_socket = m_dir.filePath(QStringLiteral("server"));
    m_key = QUuid::createUuid().toString();
    m_server.start(QStringLiteral(OKT_SERVER),
                   { QStringLiteral("--start-server"), QStringLiteral("DEBUG,%1,%2").arg(m_socket, m_key) });
    if (!m_server.waitForStarted(10000))
        return false;
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        QLocalSocket probe;
        probe.connectToServer(m_socket);
        if (probe.waitForConnected(1000))
            break;
        QTest::qWait(50);
    }
    RemoteClient::instance().reset();
    RemoteClient::instance().init(m_socket, m_key, Protocol::Debug, Protocol::Administrator);
    RemoteClient::instance().setActive(true);
    return RemoteClient::instance().isActive();
}

void tst_RemoteObject::init()
{
    QVERIFY(m_dir.isValid());
}

void tst_RemoteObject::cleanup()
{
    RemoteClient::instance().reset();
    if (m_server.state() != QProcess::NotRunning) {
        m_server.kill();
        m_server.waitForFinished(10000);
    }
}

void tst_RemoteObject::debugClientWithoutServerActsLocally()
{
    RemoteClient::instance().reset();
    RemoteClient::instance().init(m_dir.filePath(QStringLiteral("nobody-listens")), m_key,
                                  Protocol::Debug, Protocol::Administrator);
    RemoteClient::instance().setActive(true);
    QVERIFY(RemoteClient::instance().isActive());
    QProcessWrapper process;
    process.start(QStringLiteral("/bin/echo"), { QStringLiteral("local") });
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.readAll(), QByteArray("local\n"));
    QVERIFY(!process.hasServerConnection());
}

void tst_RemoteObject::lostServerLeavesTheWrapperLocal()
{
    QVERIFY(startServer());
    QProcessWrapper process;
    process.start(QStringLiteral("/bin/sleep"), { QStringLiteral("30") });
    QVERIFY(process.waitForStarted(10000));
    QVERIFY(process.hasServerConnection());

    m_server.kill(); // by the PID of the QProcess that started it
    QVERIFY(m_server.waitForFinished(10000));
    // Several poll intervals: a poll that meets the broken connection logs
    // it and stops; none lets the exception out of the timer's slot.
    QTest::qWait(1000);
    // No server to reconnect to: the wrapper acts locally again.
    QCOMPARE(process.state(), QProcess::NotRunning);
    QVERIFY(!process.hasServerConnection());
}

void tst_RemoteObject::destroyedOnAnotherThread()
{
    QVERIFY(startServer());
    const QString file = m_dir.filePath(QStringLiteral("threads.ini"));
    auto *settings = new QSettingsWrapper(file, QSettings::IniFormat);
    // The connection, and so the socket, is made on a pool thread.
    QtConcurrent::run([settings] { settings->setValue(QStringLiteral("key"), 1); }).waitForFinished();
    QVERIFY(settings->hasServerConnection());
    delete settings; // hands the socket to its own thread
    QSettingsWrapper check(file, QSettings::IniFormat);
    QTRY_COMPARE_WITH_TIMEOUT(check.value(QStringLiteral("key")).toInt(), 1, 10000);
}

void tst_RemoteObject::brokenConnectionEndsTheSignalPoll()
{
    const QString path = m_dir.filePath(QStringLiteral("dropping"));
    DroppingServer server(path);
    RemoteClient::instance().reset();
    RemoteClient::instance().init(path, QStringLiteral("any"), Protocol::Debug, Protocol::Administrator);
    RemoteClient::instance().setActive(true);

    QProcessWrapper process;
    QVERIFY(process.connectAndCreate());
    const QRegularExpression lost(QStringLiteral(
        "^Cannot read all data after sending command: GetQProcessSignals\\. Bytes expected: 4, "));
    QTest::ignoreMessage(QtWarningMsg, lost);
    QTest::failOnWarning(lost); // a second one would mean the poll went on
    QTest::qWait(1000); // four poll intervals, one warning: the poll stopped
}

void tst_RemoteObject::silentServerEndsTheCallInTime()
{
    const QString path = m_dir.filePath(QStringLiteral("silent"));
    DroppingServer server(path, DroppingServer::NeverAnswer);
    RemoteClient::instance().reset();
    RemoteClient::instance().init(path, QStringLiteral("any"), Protocol::Debug, Protocol::Administrator);
    RemoteClient::instance().setActive(true);
    RemoteObject::setReplyTimeout(1500);
    const auto restore = qScopeGuard([] { RemoteObject::setReplyTimeout(0); });

    QProcessWrapper process;
    QVERIFY(process.connectAndCreate());
    QElapsedTimer timer;
    timer.start();
    try {
        process.state();
        QFAIL("a call without a reply returned");
    } catch (const Error &error) {
        QVERIFY2(error.message().startsWith(QStringLiteral(
                     "Cannot read all data after sending command: QProcess::state. ")),
                 qPrintable(error.message()));
        QVERIFY2(error.message().endsWith(QStringLiteral("No reply within 1.5 seconds.")),
                 qPrintable(error.message()));
    }
    QVERIFY2(timer.elapsed() < 15000, "the call waited far beyond its limit");
    // The connection is given up: a late reply could not be taken for the
    // answer to another command.
    QVERIFY(!process.hasServerConnection());
}

// A file the server has open has no descriptor in this process: QFile's
// handle() says so, and the sync of its data happens in the server, on the
// server's descriptor of that file (seen by tracing the server).
void tst_RemoteObject::serverFileIsSyncedByTheServer()
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        QSKIP("strace is not installed.");
    QVERIFY(startServer());
    const QString log = m_dir.filePath(QStringLiteral("server-syncs.log"));
    const QString pid = QString::number(m_server.processId());
    QProcess tracer;
    tracer.start(strace, { QStringLiteral("-f"), QStringLiteral("-y"), QStringLiteral("-e"),
                           QStringLiteral("trace=fsync,fdatasync"), QStringLiteral("-o"), log,
                           QStringLiteral("-p"), pid });
    QVERIFY2(tracer.waitForStarted(10000), qPrintable(tracer.errorString()));
    // Ending strace detaches it; the server goes on.
    const auto detach = [&tracer] {
        tracer.terminate();
        tracer.waitForFinished(30000);
    };
    auto detachOnFailure = qScopeGuard(detach);
    // strace says when it has attached to the server's threads ("Process N
    // attached with M threads"); the file is opened after that.
    QByteArray attached;
    QDeadlineTimer deadline(60000);
    while (!attached.contains("attached") && !deadline.hasExpired() && tracer.state() == QProcess::Running) {
        tracer.waitForReadyRead(1000);
        attached += tracer.readAllStandardError();
    }
    QVERIFY2(attached.contains("attached"), attached.constData());

    const QString path = m_dir.filePath(QStringLiteral("synced.dat"));
    {
        RemoteFileEngineHandler handler;
        QFile file(path);
        QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
        QCOMPARE(file.write("server data"), qint64(11));
        QCOMPARE(file.handle(), -1);
        QString cause;
        QVERIFY2(syncFileToDisk(&file, &cause), qPrintable(cause));
        file.close();
    }
    detachOnFailure.dismiss();
    detach();
    QFile traced(log);
    QVERIFY(traced.open(QIODevice::ReadOnly));
    const QString syncs = QString::fromLocal8Bit(traced.readAll());
    const QString name = QLatin1Char('<') + QFileInfo(path).canonicalFilePath() + QLatin1Char('>');
    QVERIFY2(syncs.contains(QStringLiteral("fdatasync(")) || syncs.contains(QStringLiteral("fsync(")),
             qPrintable(syncs));
    QVERIFY2(syncs.contains(name), qPrintable(syncs));
}

QTEST_GUILESS_MAIN(tst_RemoteObject)
#include "tst_remoteobject.moc"
