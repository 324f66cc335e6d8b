#pragma once

#include <QtCore/QProcess>
#include <QtCore/QStringList>

// One run of the executable as a process: graphical runs get the offscreen
// platform, and the temporary folder (where the run-once lock lies) and the
// runtime folder are the given one.
struct ProcessResult
{
    int exitCode = -1; // -1 when the process did not end normally within a minute
    QString out;
    QString err;
};

inline ProcessResult runProcess(const QString &program, const QStringList &arguments, const QString &folder)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), folder);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    ProcessResult result;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.exitCode = process.exitCode();
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}
