#include <app/serverrole.h>

#include <remote/remoteserver.h>

#include <QtCore/QByteArray>
#include <QtCore/QCoreApplication>
#include <QtCore/QStringList>
#include <QtCore/QUuid>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Ostra {

namespace {

constexpr qsizetype MaxKeySize = 4096;
const char ServerReady[] = "OK";

void printLine(FILE *stream, const QByteArray &text)
{
    std::fwrite(text.constData(), 1, size_t(text.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

int invalidArguments(const QString &helpText, const QString &reason = QString())
{
    if (!helpText.isEmpty())
        printLine(stdout, helpText.toLocal8Bit());
    if (!reason.isEmpty())
        printLine(stderr, reason.toLocal8Bit());
    printLine(stderr, QByteArrayLiteral("Wrong argument(s) for option --start-server"));
    return 1;
}

// One line from standard input, without its line end; empty when none came.
QString readKeyFromStandardInput()
{
    QByteArray key;
    char c = 0;
    while (key.size() < MaxKeySize) {
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || c == '\n')
            break;
        key.append(c);
    }
    if (key.endsWith('\r'))
        key.chop(1);
    return QString::fromUtf8(key);
}

bool writeAll(int fd, const QByteArray &data)
{
    qsizetype written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + written, size_t(data.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

// The detached server has no terminal and writes nowhere.
void detachStandardStreams()
{
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0)
        return;
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        ::dup2(null, fd);
    if (null > STDERR_FILENO)
        ::close(null);
}

// Runs the server's event loop. readyFd, when not -1, receives "OK" once the
// server listens, or the reason why it cannot; it is closed afterwards.
int serve(int argc, char *argv[], const QString &socketName, const QString &key,
          Protocol::Mode mode, int readyFd, bool printKey)
{
    QCoreApplication app(argc, argv);
    auto *server = new RemoteServer;
    QObject::connect(server, &QObject::destroyed, &app, &QCoreApplication::quit);
    server->init(socketName, key, mode);

    const bool started = server->start();
    const QByteArray report = started ? QByteArray(ServerReady) : server->errorString().toLocal8Bit();
    if (readyFd >= 0) {
        writeAll(readyFd, report);
        ::close(readyFd);
    } else if (!started) {
        printLine(stderr, report);
    }
    if (!started) {
        delete server;
        return 1;
    }
    if (printKey) {
        printLine(stdout, QByteArrayLiteral("Authorization key: ") + key.toUtf8());
        // What a client needs to pair with this server.
        printLine(stdout, QByteArrayLiteral("Start the client with: --start-client ")
                              + (server->socketName() + QLatin1Char(',') + key).toLocal8Bit());
    }
    return app.exec();
}

} // namespace

ServerArguments parseServerArguments(const QString &value)
{
    // The mode runs to the first comma and the key from the last one, so
    // that the socket path between them may hold commas of its own.
    ServerArguments arguments;
    const qsizetype first = value.indexOf(QLatin1Char(','));
    arguments.mode = value.left(first);
    if (first < 0)
        return arguments;
    const qsizetype last = value.lastIndexOf(QLatin1Char(','));
    if (last == first) {
        arguments.socketName = value.mid(first + 1);
    } else {
        arguments.socketName = value.mid(first + 1, last - first - 1);
        arguments.key = value.mid(last + 1);
    }
    return arguments;
}

int runServerRole(int argc, char *argv[], const QString &startServerValue, const QString &helpText)
{
    // Files and folders the server makes are not writable by others,
    // whatever the umask of the process that started it.
    ::umask(022);

    const ServerArguments arguments = parseServerArguments(startServerValue);
    const QString &mode = arguments.mode;
    const bool debug = mode.compare(QLatin1String(Protocol::ModeDebug), Qt::CaseInsensitive) == 0;
    const bool production = mode.compare(QLatin1String(Protocol::ModeProduction), Qt::CaseInsensitive) == 0;
    if (!debug && !production)
        return invalidArguments(helpText);

    QString socketName = arguments.socketName;
    if (debug && socketName.isEmpty())
        socketName = Protocol::defaultSocketName();
    if (socketName.isEmpty())
        return invalidArguments(helpText);

    QString key = arguments.key;
    bool printKey = false;
    if (key == QLatin1String(Protocol::KeyFromStandardInput) || (production && key.isEmpty())) {
        key = readKeyFromStandardInput();
        if (key.isEmpty())
            return invalidArguments(helpText, QStringLiteral("No authorization key on standard input."));
    } else if (key.isEmpty()) {
        // A Debug server given no key makes one and tells it.
        key = QUuid::createUuid().toString();
        printKey = true;
    }
    if (::geteuid() == 0 && key == Protocol::defaultAuthorizationKey()) {
        return invalidArguments(helpText,
            QStringLiteral("The built-in authorization key is refused for a server that runs as root."));
    }

    if (debug)
        return serve(argc, argv, socketName, key, Protocol::Debug, -1, printKey);

    int ready[2];
    if (::pipe(ready) != 0) {
        printLine(stderr, QByteArrayLiteral("Fatal cannot fork and detach server."));
        return 1;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        printLine(stderr, QByteArrayLiteral("Fatal cannot fork and detach server."));
        return 1;
    }
    if (pid > 0) {
        ::close(ready[1]);
        QByteArray report;
        char buffer[512];
        for (;;) {
            const ssize_t n = ::read(ready[0], buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            report.append(buffer, n);
        }
        ::close(ready[0]);
        if (report == ServerReady)
            return 0;
        printLine(stderr, report.isEmpty() ? QByteArrayLiteral("The elevated server ended before it listened.")
                                           : report);
        return 1;
    }

    ::close(ready[0]);
    ::setsid();
    detachStandardStreams();
    return serve(argc, argv, socketName, key, Protocol::Production, ready[1], false);
}

} // namespace Ostra
