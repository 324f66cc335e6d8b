#pragma once

// Runs the logging helper program directly (standard streams on pipes) or on
// a pseudo-terminal through okt_ptyrun.

#include <QtCore/QProcess>
#include <QtCore/QStringList>
#include <QtTest/QtTest>

struct HelperResult
{
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QByteArray out; // standard output (or the whole terminal output)
    QByteArray err;
};

inline HelperResult runHelper(const QStringList &commands, const QByteArray &input = QByteArray(),
                              const QStringList &ptySteps = QStringList(), bool onTerminal = false,
                              const QString &workingDirectory = QString())
{
    QProcess process;
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    if (onTerminal) {
        process.start(QStringLiteral(OKT_PTYRUN),
                      ptySteps + QStringList { QStringLiteral("--"), QStringLiteral(OKT_LOGGING_HELPER) }
                          + commands);
    } else {
        process.start(QStringLiteral(OKT_LOGGING_HELPER), commands);
    }
    HelperResult result;
    if (!process.waitForStarted(10000))
        return result;
    if (!onTerminal) {
        process.write(input);
        process.closeWriteChannel();
    }
    process.waitForFinished(30000);
    result.exitCode = process.exitCode();
    result.exitStatus = process.exitStatus();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// The lines of a helper's output, terminal line ends ("\r\n") normalised.
inline QStringList outputLines(const QByteArray &output)
{
    QString text = QString::fromUtf8(output);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}
