#pragma once

// File helpers shared by the foundation tests.

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QThread>

#include <sys/stat.h>

// Writes content to path, making its missing parent directories first.
inline bool writeFile(const QString &path, const QByteArray &content)
{
    QFileInfo(path).dir().mkpath(QStringLiteral("."));
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// The content of the file at path; empty when it cannot be read.
inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Waits up to msecs until the file at path ends with endMarker.
inline bool waitForFile(const QString &path, const QByteArray &endMarker, int msecs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < msecs) {
        if (readFile(path).endsWith(endMarker))
            return true;
        QThread::msleep(20);
    }
    return false;
}

// Whether anything is at path, without following a link.
inline bool lexists(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}
