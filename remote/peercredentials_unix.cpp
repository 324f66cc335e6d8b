#include <remote/protocol.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace Ostra {

namespace {

bool peerCredentials(qintptr socketDescriptor, ucred *credentials)
{
    socklen_t size = sizeof(*credentials);
    return ::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, credentials, &size) == 0
        && size == sizeof(*credentials);
}

} // namespace

qint64 peerUserId(qintptr socketDescriptor)
{
    ucred credentials {};
    return peerCredentials(socketDescriptor, &credentials) ? qint64(credentials.uid) : -1;
}

qint64 peerProcessId(qintptr socketDescriptor)
{
    ucred credentials {};
    return peerCredentials(socketDescriptor, &credentials) ? qint64(credentials.pid) : -1;
}

int openProcessHandle(qint64 pid)
{
#ifdef SYS_pidfd_open
    if (pid > 0)
        return int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
#else
    Q_UNUSED(pid)
#endif
    return -1;
}

bool peerHasHungUp(qintptr socketDescriptor)
{
    pollfd descriptor {};
    descriptor.fd = int(socketDescriptor);
    descriptor.events = POLLRDHUP;
    return ::poll(&descriptor, 1, 0) > 0
        && (descriptor.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

} // namespace Ostra
