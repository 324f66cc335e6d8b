#include <remote/clientsocket.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QThread>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace Ostra {

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString timeoutText()
{
    return QCoreApplication::translate("RemoteObject", "The elevated server did not answer in time.");
}

} // namespace

ClientSocket::~ClientSocket()
{
    close();
}

void ClientSocket::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void ClientSocket::fail(const QString &reason, bool timedOut)
{
    m_errorString = reason;
    m_timedOut = timedOut;
}

bool ClientSocket::connectToServer(const QString &path, QDeadlineTimer deadline)
{
    close();
    m_timedOut = false;
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (name.isEmpty() || size_t(name.size()) >= sizeof(address.sun_path)) {
        fail(QCoreApplication::translate("RemoteObject", "The socket path \"%1\" is empty or too long.")
                 .arg(path));
        return false;
    }
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));

    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_fd < 0) {
        fail(systemError(errno));
        return false;
    }
    for (;;) {
        if (::connect(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0)
            return true;
        const int error = errno;
        if (error == EINTR)
            continue;
        if (error == EINPROGRESS) {
            if (!waitFor(POLLOUT, deadline))
                break;
            int pending = 0;
            socklen_t size = sizeof(pending);
            if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &pending, &size) != 0 || pending != 0) {
                fail(systemError(pending ? pending : errno));
                break;
            }
            return true;
        }
        if (error == EAGAIN && !deadline.hasExpired()) {
            // The server's queue of new connections is full: try again shortly.
            QThread::msleep(10);
            continue;
        }
        if (error == EAGAIN)
            fail(timeoutText(), true);
        else
            fail(systemError(error));
        break;
    }
    close();
    return false;
}

bool ClientSocket::isConnected() const
{
    if (m_fd < 0)
        return false;
    pollfd entry { m_fd, short(POLLIN | POLLRDHUP), 0 };
    if (::poll(&entry, 1, 0) <= 0)
        return true;
    return !(entry.revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL));
}

bool ClientSocket::waitFor(short events, QDeadlineTimer deadline)
{
    for (;;) {
        const qint64 remaining = deadline.remainingTime();
        if (remaining == 0) {
            fail(timeoutText(), true);
            return false;
        }
        pollfd entry { m_fd, events, 0 };
        const int ready = ::poll(&entry, 1, remaining < 0 ? -1 : int(qMin<qint64>(remaining, 60000)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0) {
            fail(systemError(errno));
            return false;
        }
        if (ready == 0)
            continue; // the loop tests the deadline
        if (entry.revents & (events | POLLHUP | POLLERR))
            return true;
        if (entry.revents & POLLNVAL) {
            fail(systemError(EBADF));
            return false;
        }
    }
}

bool ClientSocket::writeAll(const QByteArray &bytes, QDeadlineTimer deadline)
{
    if (m_fd < 0) {
        fail(QCoreApplication::translate("RemoteObject", "Not connected."));
        return false;
    }
    qint64 written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::send(m_fd, bytes.constData() + written, size_t(bytes.size() - written),
                                 MSG_NOSIGNAL);
        if (n > 0) {
            written += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitFor(POLLOUT, deadline))
                return false;
            continue;
        }
        fail(n < 0 ? systemError(errno)
                   : QCoreApplication::translate("RemoteObject", "The connection was closed."));
        return false;
    }
    return true;
}

bool ClientSocket::readExactly(char *data, qint64 size, QDeadlineTimer deadline)
{
    if (m_fd < 0) {
        fail(QCoreApplication::translate("RemoteObject", "Not connected."));
        return false;
    }
    qint64 got = 0;
    while (got < size) {
        const ssize_t n = ::recv(m_fd, data + got, size_t(size - got), 0);
        if (n > 0) {
            got += n;
            continue;
        }
        if (n == 0) {
            fail(QCoreApplication::translate("RemoteObject", "The elevated server closed the connection."));
            return false;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!waitFor(POLLIN, deadline))
                return false;
            continue;
        }
        fail(systemError(errno));
        return false;
    }
    return true;
}

} // namespace Ostra
