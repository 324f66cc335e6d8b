#include <remote/protocol.h>

#include <sys/socket.h>
#include <sys/types.h>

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

} // namespace Ostra
