#include <remote/elevation.h>

#include <foundation/loggingcategories.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QProcess>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

#include <cstdio>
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

void reportElevationFailure(QWidget *parent, const QString &text)
{
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        QMessageBox::critical(parent, QCoreApplication::translate("QObject", "Error acquiring admin rights"),
                              text, QMessageBox::Ok, QMessageBox::Ok);
        return;
    }
    const QByteArray line = text.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

bool executeElevated(QWidget *parent, const QString &program, const QStringList &arguments,
                     const QString &hiddenText, const QByteArray &standardInput)
{
    const QString fallback = program + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
    qCDebug(lcServer).noquote() << "Fallback:" << maskedCommand(fallback, hiddenText);

    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QString::fromLatin1(PkexecPath), QStringList(program) + arguments,
                  QIODevice::ReadWrite);

    bool waited = process.waitForStarted(30000);
    if (waited) {
        if (!standardInput.isEmpty())
            process.write(standardInput);
        process.closeWriteChannel();
        waited = process.waitForFinished(-1);
    }
    if (!waited) {
        reportElevationFailure(parent, process.errorString());
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(1000);
        }
        return false;
    }
    if (process.exitCode() != 0) {
        reportElevationFailure(parent, QString::fromLatin1(process.readAll()));
        return false;
    }
    return true;
}

} // namespace Ostra
