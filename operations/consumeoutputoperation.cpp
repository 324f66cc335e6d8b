#include "consumeoutputoperation.h"

#include <core/packagemanagercore.h>
#include <foundation/loggingcategories.h>
#include <foundation/utils.h>

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QProcess>

namespace Ostra {

ConsumeOutputOperation::ConsumeOutputOperation(PackageManagerCore *core)
    : UpdateOperation(core)
{
    setName(QStringLiteral("ConsumeOutput"));
}

void ConsumeOutputOperation::backup()
{
}

bool ConsumeOutputOperation::performOperation()
{
    if (!checkArgumentCount(2, std::numeric_limits<int>::max(),
                            tr("<to be saved installer key name> <executable> [argument1] "
                               "[argument2] [...]"))) {
        return false;
    }

    PackageManagerCore *const core = packageManager();
    if (!core) {
        setError(ErrorFailed, tr("Needed installer object in %1 operation is empty.").arg(name()));
        return false;
    }

    const QStringList args = performArguments();
    const QString key = args.at(0);
    const QString program = args.at(1);
    if (key.isEmpty()) {
        setError(ErrorFailed, tr("Cannot save the output of \"%1\" to an empty installer key value.")
                                  .arg(QDir::toNativeSeparators(program)));
        return false;
    }
    const QStringList programArguments = args.mid(2);

    QByteArray output;
    int attempts = 0;
    while (true) {
        QProcess process;
        process.start(program, programArguments, QIODevice::ReadOnly);
        if (!process.waitForStarted()) {
            setError(ErrorFailed, tr("Failed to run command: \"%1\": %2")
                                      .arg(QDir::toNativeSeparators(program), process.errorString()));
            return false;
        }
        if (process.waitForFinished(10000)) {
            if (process.exitStatus() == QProcess::CrashExit) {
                qCWarning(lcInstallerInstallLog) << program << programArguments
                                                 << "crashed with exit code" << process.exitCode()
                                                 << "standard output: " << process.readAllStandardOutput()
                                                 << "error output: " << process.readAllStandardError();
                setError(ErrorFailed, tr("Failed to run command: \"%1\": %2")
                                          .arg(QDir::toNativeSeparators(program),
                                               process.errorString()));
                return false;
            }
            output = process.readAllStandardOutput();
        }
        if (output.isEmpty()) {
            sleepProcessingEvents(500);
            ++attempts;
        }
        if (process.state() != QProcess::NotRunning) {
            qCWarning(lcInstallerInstallLog) << program << "process is still running, need to kill it.";
            process.kill();
            process.waitForFinished(1000);
        }
        if (!output.isEmpty())
            break;
        if (attempts >= 3) {
            qCWarning(lcInstallerInstallLog) << "Cannot get any query output from executable" << program;
            break;
        }
    }

    core->setValue(key, QString::fromLocal8Bit(output.trimmed()));
    return true;
}

bool ConsumeOutputOperation::undoOperation()
{
    return true;
}

bool ConsumeOutputOperation::checkOperation()
{
    return true;
}

} // namespace Ostra
