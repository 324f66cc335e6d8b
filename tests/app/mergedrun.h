#pragma once

#include <QtCore/QProcess>
#include <QtCore/QString>

// What a run whose output and errors share one channel left: its exit code
// (-1 when a signal ended it or it did not end within two minutes) and all
// that it wrote.
struct MergedRun
{
    int exitCode = -1;
    QString out;
};

// Waits for a started process with merged channels; one still running after
// two minutes is killed.
inline MergedRun finishMergedRun(QProcess &process)
{
    MergedRun result;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished(5000);
    } else if (process.exitStatus() == QProcess::NormalExit) {
        result.exitCode = process.exitCode();
    }
    result.out = QString::fromLocal8Bit(process.readAll());
    return result;
}
