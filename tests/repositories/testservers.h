#pragma once

// Real servers on 127.0.0.1 for the download tests: nginx for plain files,
// ranges, redirects, Basic authentication and TLS; the Python script of this
// folder for the behaviours no stock server has; tinyproxy for proxies. Each
// lives in the caller's temporary directory and listens on a free port.

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QThread>
#include <QtCore/QUrl>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <unistd.h>

namespace TestServers {

inline quint16 freePort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    return server.serverPort();
}

inline bool waitForPort(quint16 port, QProcess *process, int timeoutMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        if (process && process->state() == QProcess::NotRunning)
            return false;
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(200))
            return true;
        QThread::msleep(50);
    }
    return false;
}

inline bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(data) == data.size();
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void stopProcess(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(2000);
    }
}

// Bytes i % 251, the pattern the Python server sends.
inline QByteArray patternBytes(qint64 size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        data[i] = char(i % 251);
    return data;
}

class Nginx
{
public:
    explicit Nginx(const QString &dir) : m_dir(dir) { QDir().mkpath(wwwRoot()); }
    ~Nginx() { stopProcess(m_process); }

    QString wwwRoot() const { return m_dir + QStringLiteral("/www"); }
    QString certificatePath() const { return m_dir + QStringLiteral("/cert.pem"); }
    quint16 port() const { return m_port; }
    quint16 tlsPort() const { return m_tlsPort; }
    QUrl url(const QString &path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
    }
    QUrl tlsUrl(const QString &path) const
    {
        return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(m_tlsPort).arg(path));
    }
    QString errorText() const { return m_error; }

    // extra: server-block directives (locations) added to the default server;
    // "%HTTP%" in it is replaced by the plain port, "%HTTPS%" by the TLS one.
    // Serves this certificate (PEM, the chain after the server's own
    // certificate) and key instead of a fresh self-signed one.
    bool useCertificate(const QByteArray &chainPem, const QByteArray &keyPem)
    {
        m_ownCertificate = writeFile(certificatePath(), chainPem)
            && writeFile(m_dir + QStringLiteral("/key.pem"), keyPem);
        return m_ownCertificate;
    }

    bool start(const QString &extra = QString(), bool tls = false)
    {
        if (tls && !m_ownCertificate && !makeCertificate())
            return false;
        writeFile(m_dir + QStringLiteral("/htpasswd"), "user:{PLAIN}secret\n");
        for (int attempt = 0; attempt < 5; ++attempt) {
            m_port = freePort();
            m_tlsPort = tls ? freePort() : 0;
            QString locations = extra;
            locations.replace(QStringLiteral("%HTTP%"), QString::number(m_port));
            locations.replace(QStringLiteral("%HTTPS%"), QString::number(m_tlsPort));
            QString conf = QStringLiteral(
                "daemon off;\n%1worker_processes 1;\npid %2/nginx.pid;\nerror_log %2/error.log;\n"
                "events { worker_connections 512; }\n"
                "http {\n access_log %2/access.log;\n"
                " client_body_temp_path %2/t_body; proxy_temp_path %2/t_proxy;\n"
                " fastcgi_temp_path %2/t_fcgi; uwsgi_temp_path %2/t_uwsgi; scgi_temp_path %2/t_scgi;\n"
                " server {\n  listen 127.0.0.1:%3;\n")
                .arg(::geteuid() == 0 ? QStringLiteral("user root;\n") : QString(), m_dir)
                .arg(m_port);
            if (tls) {
                conf += QStringLiteral("  listen 127.0.0.1:%1 ssl;\n  ssl_certificate %2/cert.pem;\n"
                                       "  ssl_certificate_key %2/key.pem;\n")
                            .arg(m_tlsPort)
                            .arg(m_dir);
            }
            conf += QStringLiteral("  root %1;\n  location /auth/ { auth_basic \"Test Realm\"; "
                                   "auth_basic_user_file %2/htpasswd; }\n"
                                   "  location = %4 { return 204; }\n%3\n }\n}\n")
                        .arg(wwwRoot(), m_dir, locations, QLatin1String(LogMarkPath));
            writeFile(m_dir + QStringLiteral("/nginx.conf"), conf.toUtf8());

            m_process.setProcessChannelMode(QProcess::MergedChannels);
            m_process.start(QStringLiteral("nginx"),
                            { QStringLiteral("-p"), m_dir, QStringLiteral("-c"), m_dir + QStringLiteral("/nginx.conf") });
            if (!m_process.waitForStarted(5000)) {
                m_error = m_process.errorString();
                return false;
            }
            if (waitForPort(m_port, &m_process) && (!tls || waitForPort(m_tlsPort, &m_process)))
                return true;
            stopProcess(m_process);
            m_error = QString::fromUtf8(m_process.readAll() + readFile(m_dir + QStringLiteral("/error.log")));
        }
        return false;
    }

    // The access log with a line for every request answered so far. nginx
    // writes a request's line only after the last byte of the answer went
    // out, so a client can hold the whole answer before the line is there.
    // One more request, on a connection of its own that nginx closes only
    // after logging it, is handled by the same single worker after every
    // earlier answer was finished: once that connection ends, the lines
    // before it are written. Its own line is left out.
    QString accessLog() const
    {
        const QString path = m_dir + QStringLiteral("/access.log");
        if (m_process.state() == QProcess::Running) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, m_port);
            if (socket.waitForConnected(10000)) {
                socket.write(QByteArray("GET ") + LogMarkPath + " HTTP/1.0\r\n\r\n");
                socket.waitForBytesWritten(10000);
                socket.waitForDisconnected(10000);
            }
        }
        QStringList lines = QString::fromUtf8(readFile(path)).split(QLatin1Char('\n'));
        lines.removeIf([](const QString &line) { return line.contains(QLatin1String(LogMarkPath)); });
        return lines.join(QLatin1Char('\n'));
    }

private:
    static constexpr char LogMarkPath[] = "/.okt-access-log-mark";

    bool makeCertificate()
    {
        QProcess openssl;
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        openssl.start(QStringLiteral("openssl"),
                      { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                        QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                        m_dir + QStringLiteral("/key.pem"), QStringLiteral("-out"), certificatePath(),
                        QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                        QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                        QStringLiteral("subjectAltName=IP:127.0.0.1") });
        if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) {
            m_error = QString::fromUtf8(openssl.readAll());
            return false;
        }
        return true;
    }

    QString m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    quint16 m_tlsPort = 0;
    QString m_error;
    bool m_ownCertificate = false;
};

class PythonServer
{
public:
    explicit PythonServer(const QString &dir) : m_dir(dir) {}
    ~PythonServer() { stopProcess(m_process); }

    bool start()
    {
        m_process.start(QStringLiteral("python3"),
                        { QStringLiteral(OKT_TEST_SOURCE_DIR "/data/httptestserver.py"), logPath() });
        if (!m_process.waitForStarted(5000))
            return false;
        QElapsedTimer timer;
        timer.start();
        QByteArray line;
        while (timer.elapsed() < 10000 && !line.endsWith('\n')) {
            if (!m_process.waitForReadyRead(500) && m_process.state() == QProcess::NotRunning)
                return false;
            line += m_process.readLine();
        }
        if (!line.startsWith("PORT "))
            return false;
        m_port = quint16(line.mid(5).trimmed().toUInt());
        return m_port != 0;
    }

    quint16 port() const { return m_port; }
    QUrl url(const QString &pathAndQuery, const QString &host = QStringLiteral("127.0.0.1")) const
    {
        return QUrl(QStringLiteral("http://%1:%2%3").arg(host).arg(m_port).arg(pathAndQuery));
    }
    QString logPath() const { return m_dir + QStringLiteral("/python-requests.log"); }
    QStringList requests() const
    {
        return QString::fromUtf8(readFile(logPath())).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QString m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};

// tinyproxy that sends every request for a host under ".test" to an upstream
// at 127.0.0.1:<upstreamPort>, so an origin named "origin.test" is reached
// only through the proxy (Qt never proxies loopback names).
class TinyProxy
{
public:
    explicit TinyProxy(const QString &dir) : m_dir(dir) {}
    ~TinyProxy() { stopProcess(m_process); }

    bool start(quint16 upstreamPort, const QString &user = QString(), const QString &password = QString())
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            m_port = freePort();
            QString conf = QStringLiteral("Port %1\nListen 127.0.0.1\nTimeout 60\nLogFile \"%2/tinyproxy.log\"\n"
                                          "LogLevel Info\nPidFile \"%2/tinyproxy.pid\"\nMaxClients 50\n"
                                          "Upstream http 127.0.0.1:%3 \".test\"\n")
                               .arg(m_port)
                               .arg(m_dir)
                               .arg(upstreamPort);
            if (!user.isEmpty())
                conf += QStringLiteral("BasicAuth %1 %2\n").arg(user, password);
            writeFile(m_dir + QStringLiteral("/tinyproxy.conf"), conf.toUtf8());
            m_process.setProcessChannelMode(QProcess::MergedChannels);
            m_process.start(QStringLiteral("tinyproxy"),
                            { QStringLiteral("-d"), QStringLiteral("-c"), m_dir + QStringLiteral("/tinyproxy.conf") });
            if (!m_process.waitForStarted(5000))
                return false;
            if (waitForPort(m_port, &m_process))
                return true;
            stopProcess(m_process);
        }
        return false;
    }

    quint16 port() const { return m_port; }
    QString log() const { return QString::fromUtf8(readFile(m_dir + QStringLiteral("/tinyproxy.log"))); }

private:
    QString m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};

} // namespace TestServers
