#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QDataStream>
#include <QtCore/QIODevice>
#include <QtCore/QString>

namespace Ostra {

// The packet protocol between the unprivileged process and the elevated
// server. Both ends are the same executable, so there is no negotiation.
namespace Protocol {

enum Mode {
    Debug = 0,
    Production = 1
};

enum StartAs {
    User = 0,
    Administrator = 1
};

// The data-stream version of every packet's data, on both ends.
inline constexpr QDataStream::Version DataStreamVersion = QDataStream::Qt_6_4;

// Limits of the packet length (the bytes after the four length bytes): a
// connection that is not yet authorised may send only small packets.
inline constexpr qint32 MaxUnauthorizedPacketSize = 4 * 1024;
inline constexpr qint32 MaxPacketSize = 64 * 1024 * 1024;
// The largest read or readLine buffer the server fills in one command.
inline constexpr qint64 MaxReadSize = 1024 * 1024;

// Build settings; defaults "okt_srv" and "StandbyAccessTokenValue".
QString defaultSocketName();
QString defaultAuthorizationKey();

// A name without "/" names a socket file in the temporary directory; a name
// with "/" is a path and is used unchanged.
QString normalizedSocketName(const QString &name);

// The texts of the mode on the server's command line.
inline constexpr char ModeDebug[] = "DEBUG";
inline constexpr char ModeProduction[] = "PRODUCTION";
// The key part of the server's option value that makes it read its key from
// its standard input.
inline constexpr char KeyFromStandardInput[] = "-";

inline constexpr char DefaultReply[] = "DefaultReply";
inline constexpr char Reply[] = "Reply";
inline constexpr char Authorize[] = "Authorize";
inline constexpr char Create[] = "Create";
inline constexpr char Shutdown[] = "Shutdown";
inline constexpr char GetQProcessSignals[] = "GetQProcessSignals";
inline constexpr char GetAbstractArchiveSignals[] = "GetAbstractArchiveSignals";

} // namespace Protocol

// Writes one packet: the 32-bit length in host byte order (command size + 1 +
// data size), the command, a zero byte, the data. Stops when the device
// reports a write error.
void writePacket(QIODevice *device, const QByteArray &command, const QByteArray &data);

// Takes one whole packet from the device if one is there; true when it did.
// Partial input is left on the device. A packet without a zero byte has an
// empty command and the whole packet as data; a length of zero or less reads
// as an empty packet.
bool readPacket(QIODevice *device, QByteArray &command, QByteArray &data);

// The length field of the next packet, or 0 when fewer than four bytes are
// there. Nothing is consumed.
qint32 peekPacketLength(QIODevice *device);

// The values streamed one after another, as the data of one packet.
template <typename... Args>
QByteArray packetData(const Args &...args)
{
    QByteArray data;
    QDataStream stream(&data, QIODevice::WriteOnly);
    stream.setVersion(Protocol::DataStreamVersion);
    (stream << ... << args);
    return data;
}

// The user id of the process at the other end of a connected local socket;
// -1 when the system cannot tell.
qint64 peerUserId(qintptr socketDescriptor);
qint64 peerProcessId(qintptr socketDescriptor);
// A descriptor that becomes readable when the process ends (a pidfd); -1
// when the system has none for it.
int openProcessHandle(qint64 pid);
// True when the other end of a connected local socket has closed it.
bool peerHasHungUp(qintptr socketDescriptor);

} // namespace Ostra
