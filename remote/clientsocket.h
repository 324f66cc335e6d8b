#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QString>

namespace Ostra {

// The client's end of one connection to the elevated server: a blocking
// local stream socket with a deadline on every wait. Unlike QLocalSocket it
// has no socket notifiers, so any thread may use it; the caller serialises
// the calls.
class ClientSocket
{
    Q_DISABLE_COPY(ClientSocket)

public:
    ClientSocket() = default;
    ~ClientSocket();

    // Connects to the socket file at path; false with errorString() set when
    // nothing listens there or the deadline passes first.
    bool connectToServer(const QString &path, QDeadlineTimer deadline);
    // True while the descriptor is open and the server has not closed its end.
    bool isConnected() const;
    void close();
    int descriptor() const { return m_fd; }

    // Writes all bytes, or fails when the connection breaks or the deadline
    // passes.
    bool writeAll(const QByteArray &bytes, QDeadlineTimer deadline);
    // Reads exactly size bytes, or fails as writeAll() does; a closed
    // connection fails at once.
    bool readExactly(char *data, qint64 size, QDeadlineTimer deadline);

    // Why the last call failed.
    QString errorString() const { return m_errorString; }
    bool timedOut() const { return m_timedOut; }

private:
    bool waitFor(short events, QDeadlineTimer deadline);
    void fail(const QString &reason, bool timedOut = false);

    int m_fd = -1;
    QString m_errorString;
    bool m_timedOut = false;
};

} // namespace Ostra
