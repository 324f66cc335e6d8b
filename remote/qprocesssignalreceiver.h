#pragma once

#include <remote/signalqueue.h>

#include <QtCore/QObject>
#include <QtCore/QProcess>
#include <QtCore/QVariantList>

namespace Ostra {

// Queues the signals of a server-side process so that the client can fetch
// them with "GetQProcessSignals": one flat list in which each signal is its
// name followed by its arguments. A child of the process it observes.
class QProcessSignalReceiver : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(QProcessSignalReceiver)

public:
    explicit QProcessSignalReceiver(QProcess *process);
    ~QProcessSignalReceiver() override;

    // The queued signals; the queue is emptied.
    QVariantList takeSignals() { return m_queue.take(); }

private Q_SLOTS:
    void onBytesWritten(qint64 count);
    void onAboutToClose();
    void onReadChannelFinished();
    void onError(QProcess::ProcessError error);
    void onReadyReadStandardOutput();
    void onReadyReadStandardError();
    void onFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void onReadyRead();
    void onStarted();
    void onStateChanged(QProcess::ProcessState newState);

private:
    void append(const QVariantList &values) { m_queue.append(values); }

    SignalQueue m_queue;
};

} // namespace Ostra
