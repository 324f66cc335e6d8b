/*
 * Starts the helper, exchanges lines with it over pipes and ends it by closing its standard input.
 * Call start() first, then pair send() with readLine(), which returns a null string after ten
 * silent seconds. The destructor stops a helper that still runs.
 */
#pragma once

// The okt_lock_helper program as a second process that speaks one line at
// a time.

#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtTest/QtTest>

class Helper
{
public:
    Helper() { m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel); }
    explicit Helper(const QProcessEnvironment &environment) : Helper()
    {
        m_process.setProcessEnvironment(environment);
    }
    ~Helper()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.closeWriteChannel();
            // End of input lets the helper leave normally; it is killed only after five seconds.
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    bool start(const QStringList &arguments)
    {
        m_process.start(QStringLiteral(OKT_LOCK_HELPER), arguments);
        return m_process.waitForStarted(10000);
    }
    QString readLine()
    {
        // Data may arrive in pieces, so one readyRead doesn't guarantee a complete line.
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(10000))
                return QString();
        }
        return QString::fromLocal8Bit(m_process.readLine()).trimmed();
    }
    void send(const QByteArray &line) { m_process.write(line + '\n'); m_process.waitForBytesWritten(); }
    bool finish()
    {
        m_process.closeWriteChannel();
        return m_process.waitForFinished(10000) && m_process.exitCode() == 0;
    }
    qint64 pid() const { return m_process.processId(); }

private:
    QProcess m_process;
};
