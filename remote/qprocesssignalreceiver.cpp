#include <remote/qprocesssignalreceiver.h>

namespace Ostra {

QProcessSignalReceiver::QProcessSignalReceiver(QProcess *process)
    : QObject(process)
{
    connect(process, &QIODevice::bytesWritten, this, &QProcessSignalReceiver::onBytesWritten);
    connect(process, &QIODevice::aboutToClose, this, &QProcessSignalReceiver::onAboutToClose);
    connect(process, &QIODevice::readChannelFinished, this, &QProcessSignalReceiver::onReadChannelFinished);
    connect(process, &QProcess::errorOccurred, this, &QProcessSignalReceiver::onError);
    connect(process, &QProcess::readyReadStandardOutput, this,
            &QProcessSignalReceiver::onReadyReadStandardOutput);
    connect(process, &QProcess::readyReadStandardError, this,
            &QProcessSignalReceiver::onReadyReadStandardError);
    connect(process, &QProcess::finished, this, &QProcessSignalReceiver::onFinished);
    connect(process, &QIODevice::readyRead, this, &QProcessSignalReceiver::onReadyRead);
    connect(process, &QProcess::started, this, &QProcessSignalReceiver::onStarted);
    connect(process, &QProcess::stateChanged, this, &QProcessSignalReceiver::onStateChanged);
}

QProcessSignalReceiver::~QProcessSignalReceiver() = default;

void QProcessSignalReceiver::onBytesWritten(qint64 count)
{
    append({ QStringLiteral("QProcess::bytesWritten"), QVariant::fromValue<qlonglong>(count) });
}

void QProcessSignalReceiver::onAboutToClose()
{
    append({ QStringLiteral("QProcess::aboutToClose") });
}

void QProcessSignalReceiver::onReadChannelFinished()
{
    append({ QStringLiteral("QProcess::readChannelFinished") });
}

void QProcessSignalReceiver::onError(QProcess::ProcessError error)
{
    append({ QStringLiteral("QProcess::errorOccurred"), int(error) });
}

void QProcessSignalReceiver::onReadyReadStandardOutput()
{
    append({ QStringLiteral("QProcess::readyReadStandardOutput") });
}

void QProcessSignalReceiver::onReadyReadStandardError()
{
    append({ QStringLiteral("QProcess::readyReadStandardError") });
}

void QProcessSignalReceiver::onFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    append({ QStringLiteral("QProcess::finished"), exitCode, int(exitStatus) });
}

void QProcessSignalReceiver::onReadyRead()
{
    append({ QStringLiteral("QProcess::readyRead") });
}

void QProcessSignalReceiver::onStarted()
{
    append({ QStringLiteral("QProcess::started") });
}

void QProcessSignalReceiver::onStateChanged(QProcess::ProcessState newState)
{
    append({ QStringLiteral("QProcess::stateChanged"), int(newState) });
}

} // namespace Ostra
