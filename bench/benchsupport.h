#pragma once

// Shared by the extraction benchmarks: generated trees of files to archive,
// running a reference tool, and the median of timed runs.

#include <formats/libarchivearchive.h>

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QList>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QStandardPaths>
#include <QtCore/QTextStream>

#include <algorithm>

#include <unistd.h>

namespace BenchSupport {

inline QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

// Half-compressible content: random words from a small vocabulary, so that
// the compressors have real work and the output is not trivially small.
inline QByteArray content(qint64 size, QRandomGenerator &gen)
{
    static const char *const words[] = { "alpha ", "beta ", "gamma ", "delta ", "install ",
                                         "archive ", "component ", "\n", "0123 ", "zeta " };
    QByteArray data;
    data.reserve(size);
    while (data.size() < size) {
        if (gen.bounded(8) == 0) {
            quint32 random = gen.generate();
            data.append(reinterpret_cast<const char *>(&random), sizeof(random));
        } else {
            data.append(words[gen.bounded(10)]);
        }
    }
    data.truncate(size);
    return data;
}

inline bool writeTree(const QString &root, qint64 totalBytes, bool manySmall)
{
    QRandomGenerator gen(42);
    qint64 written = 0;
    int index = 0;
    while (written < totalBytes) {
        const qint64 size = manySmall ? 2000 + gen.bounded(30000) : totalBytes / 4 + 1;
        const QString dir = manySmall ? QStringLiteral("%1/d%2/e%3").arg(root).arg(index / 500).arg(index / 50 % 10)
                                      : root + QStringLiteral("/big");
        QDir().mkpath(dir);
        QFile file(QStringLiteral("%1/f%2.dat").arg(dir).arg(index));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        const QByteArray data = content(std::min(size, totalBytes - written), gen);
        file.write(data);
        written += data.size();
        ++index;
    }
    return true;
}

inline bool run(const QString &program, const QStringList &args)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, args);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        out() << "failed: " << program << ' ' << args.join(QLatin1Char(' ')) << Qt::endl;
        return false;
    }
    return true;
}

// bsdtar's path, or empty after saying where it comes from.
inline QString findBsdtar()
{
    const QString bsdtar = QStandardPaths::findExecutable(QStringLiteral("bsdtar"));
    if (bsdtar.isEmpty())
        out() << "bsdtar not found (package libarchive-tools)" << Qt::endl;
    return bsdtar;
}

struct ArchiveCase {
    QString name;
    QString path;
};

// The archives the extraction benchmarks time, made by bsdtar below workDir:
// one 7z and one zip of many small files, one tar.gz and one tar.xz of a few
// large ones, about totalBytes unpacked each. Only those whose name contains
// only; none when one could not be made.
inline QList<ArchiveCase> makeArchives(const QString &bsdtar, const QString &workDir, qint64 totalBytes,
                                       const QString &only = QString())
{
    const QString small = workDir + QStringLiteral("/small");
    const QString large = workDir + QStringLiteral("/large");
    out() << "generating " << totalBytes / (1024 * 1024) << " MB trees in " << workDir << Qt::endl;
    if (!writeTree(small, totalBytes, true) || !writeTree(large, totalBytes, false))
        return {};

    struct Format {
        QString name;
        QString tree;
        QStringList options;
    };
    const QList<Format> formats {
        { QStringLiteral("many-small.7z"), small, { QStringLiteral("--format"), QStringLiteral("7zip") } },
        { QStringLiteral("many-small.zip"), small, { QStringLiteral("--format"), QStringLiteral("zip") } },
        { QStringLiteral("few-large.tar.gz"), large, { QStringLiteral("-z") } },
        { QStringLiteral("few-large.tar.xz"), large, { QStringLiteral("-J") } },
    };
    const QString folder = workDir + QStringLiteral("/pkgs");
    QDir().mkpath(folder);
    QList<ArchiveCase> cases;
    for (const Format &format : formats) {
        if (!format.name.contains(only))
            continue;
        const QString path = folder + QLatin1Char('/') + format.name;
        if (!run(bsdtar, QStringList { QStringLiteral("-c") } + format.options
                             + QStringList { QStringLiteral("-f"), path, QStringLiteral("-C"), format.tree,
                                             QStringLiteral(".") })) {
            out() << "cannot create " << path << Qt::endl;
            return {};
        }
        cases.append({ format.name, path });
    }
    return cases;
}

// Writes back what earlier runs left in the page cache, so that no timed run
// pays for the one before it.
inline void settle()
{
    ::sync();
}

// The number of entries, as the Extract operation's listing finds it; 0 after
// saying why when the archive cannot be read.
inline quint64 countEntries(const QString &archivePath)
{
    Ostra::LibArchiveArchive archive(archivePath);
    const quint64 count = archive.open(QIODevice::ReadOnly) ? archive.totalItems() : 0;
    if (count == 0)
        out() << "cannot count the entries of " << archivePath << ": " << archive.errorString() << Qt::endl;
    return count;
}

// Seconds the archive layer takes to extract an archive into a fresh target,
// with the entry count given (0: extract(dir) finds the total itself); -1
// after saying why when it fails.
inline double timeLibraryExtraction(const QString &archivePath, const QString &target, quint64 count)
{
    QDir(target).removeRecursively();
    settle();
    QElapsedTimer timer;
    timer.start();
    Ostra::LibArchiveArchive archive(archivePath);
    const bool extracted = archive.open(QIODevice::ReadOnly)
        && (count > 0 ? archive.extract(target, count) : archive.extract(target));
    if (!extracted) {
        out() << "extraction failed: " << archive.errorString() << Qt::endl;
        return -1;
    }
    return timer.nsecsElapsed() / 1e9;
}

// Seconds bsdtar takes to extract an archive into a fresh target; -1 when it
// fails.
inline double timeBsdtarExtraction(const QString &bsdtar, const QString &archivePath, const QString &target)
{
    QDir(target).removeRecursively();
    QDir().mkpath(target);
    settle();
    QElapsedTimer timer;
    timer.start();
    if (!run(bsdtar, { QStringLiteral("-xf"), archivePath, QStringLiteral("-C"), target }))
        return -1;
    return timer.nsecsElapsed() / 1e9;
}

inline double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace BenchSupport
