#include <remote/elevation.h>

#include <foundation/loggingcategories.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QProcess>

#include <unistd.h>

namespace Ostra {

namespace {

const char PkexecPath[] = "/usr/bin/pkexec";

} // namespace

bool isSuperUser()
{
    return ::getuid() == 0;
}

QString maskedCommand(const QString &command, const QString &hiddenText)
{
    if (hiddenText.isEmpty())
        return command;
    QString masked = command;
    return masked.replace(hiddenText, QString(hiddenText.size(), QLatin1Char('*')));
}

bool executeElevated(QWidget *parent, const QString &program, const QStringList &arguments,
                     const QString &hiddenText, const QByteArray &standardInput, QString *errorString)
{
    Q_UNUSED(parent)
    const QString fallback = program + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
    qCDebug(lcServer).noquote() << "Elevating:" << maskedCommand(fallback, hiddenText);
    const auto fail = [errorString](const QString &reason, const QString &details) {
        qCWarning(lcServer).noquote() << "Elevation through" << PkexecPath << "failed:" << reason
                                      << details.trimmed();
        if (errorString)
            *errorString = reason;
        return false;
    };

    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QString::fromLatin1(PkexecPath), QStringList(program) + arguments,
                  QIODevice::ReadWrite);

    if (!process.waitForStarted(30000)) {
        const QString details = process.errorString();
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(1000);
        }
        return fail(QCoreApplication::translate("QObject", "pkexec is missing or cannot be run."), details);
    }
    if (!standardInput.isEmpty())
        process.write(standardInput);
    process.closeWriteChannel();
    // The wait lasts as long as the user takes to authenticate.
    if (!process.waitForFinished(-1)) {
        const QString details = process.errorString();
        process.kill();
        process.waitForFinished(1000);
        return fail(QCoreApplication::translate("QObject", "pkexec did not finish."), details);
    }
    const QString output = QString::fromLocal8Bit(process.readAll());
    if (process.exitStatus() != QProcess::NormalExit) {
        return fail(QCoreApplication::translate("QObject", "pkexec ended abnormally."), output);
    }
    switch (process.exitCode()) {
    case 0:
        return true;
    case 126:
        // The user dismissed the authentication dialog.
        return fail(QCoreApplication::translate("QObject", "the authentication was cancelled."), output);
    case 127:
        // Not authorised, authentication failed, or no authentication agent.
        return fail(QCoreApplication::translate("QObject",
                        "pkexec refused: the authentication failed or no authentication agent is running."),
                    output);
    default:
        return fail(QCoreApplication::translate("QObject", "the elevated helper failed with exit code %1.")
                        .arg(process.exitCode()),
                    output);
    }
}

} // namespace Ostra
