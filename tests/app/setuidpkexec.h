#pragma once

// What the tests run through run-with-setuid-pkexec.sh share: the end of a
// run's output, file owners, and the calls of the pkexec stand-in.

#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtCore/QStringList>

#include "processrun.h"

#include <sys/stat.h>

// The end of a run's output, where a failed run says why. The test log cuts
// long messages, so the whole end goes to the log as well.
inline QByteArray ending(const ProcessResult &result)
{
    const QString text = QString(result.out + result.err).right(8000);
    qInfo().noquote() << "--- end of the run's output ---\n" << text;
    return text.right(600).toLocal8Bit();
}

inline uint ownerOf(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_uid : uint(-1);
}

// The stand-in's calls, one line each: "uid N PROGRAM ARGUMENTS...".
inline QStringList standinCalls()
{
    return QString::fromUtf8(FlowsRepositories::readFile(qEnvironmentVariable("OKT_STANDIN_LOG")))
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
