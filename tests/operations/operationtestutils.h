/*
 * Writes and reads back test files, lists directory trees and decodes stored string lists. The two
 * readers return a marker text when the file cannot be opened, so a comparison in the caller shows
 * the failure instead of matching empty content.
 */
#pragma once

#include <QtCore/QDataStream>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QString>

#include <unistd.h>

// Small file helpers shared by the operation tests.
namespace OperationTest {

inline bool writeFile(const QString &path, const QByteArray &content)
{
    // The result is not checked: without the parent directory the open below fails and returns
    // false.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(content) == content.size();
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return file.readAll();
}

// Entries of dir (recursively, relative, sorted), to compare whole trees.
inline QStringList treeOf(const QString &dir)
{
    QStringList entries;
    QDir base(dir);
    const QFileInfoList list = base.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                  | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &fi : list) {
        const QString name = fi.fileName();
        // A link to a directory is listed as a plain name and not entered, so cyclic links cannot
        // recurse forever. A directory a holding b yields "a/" and "a/b".
        if (fi.isDir() && !fi.isSymLink()) {
            entries << name + QLatin1Char('/');
            for (const QString &sub : treeOf(fi.absoluteFilePath()))
                entries << name + QLatin1Char('/') + sub;
        } else {
            entries << name;
        }
    }
    return entries;
}

// The paths listed in an extraction's record file.
inline QStringList readRecord(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return { QStringLiteral("<no record>") };
    QDataStream stream(&file);
    // Pins the decoding of the list, whichever Qt runs the test.
    stream.setVersion(QDataStream::Qt_6_0);
    QStringList list;
    stream >> list;
    return list;
}

inline bool isRoot()
{
    return ::geteuid() == 0;
}

} // namespace OperationTest
