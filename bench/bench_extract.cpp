// Times the archive layer's extraction against bsdtar (same libarchive) on the
// same generated archives and prints the ratio per archive.
//
// Usage: bench_extract [--megabytes N] [--runs N]
// Archives: one 7z and one zip of many small files, and one tar.gz and one
// tar.xz of a few large files, about N MB unpacked each (default 200).

#include "benchsupport.h"

#include <formats/libarchivearchive.h>

#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTextStream>

#include <algorithm>

using Ostra::LibArchiveArchive;
using namespace BenchSupport;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({ QStringLiteral("megabytes"), QStringLiteral("Unpacked size of each archive."),
                       QStringLiteral("N"), QStringLiteral("200") });
    parser.addOption({ QStringLiteral("runs"), QStringLiteral("Timed runs per tool."), QStringLiteral("N"),
                       QStringLiteral("3") });
    parser.process(app);
    const qint64 bytes = parser.value(QStringLiteral("megabytes")).toLongLong() * 1024 * 1024;
    const int runs = std::max(1, parser.value(QStringLiteral("runs")).toInt());

    const QString bsdtar = findBsdtar();
    if (bsdtar.isEmpty())
        return 1;

    QTemporaryDir work;
    const QList<ArchiveCase> cases = makeArchives(bsdtar, work.path(), bytes);
    if (cases.isEmpty())
        return 1;

    double worst = 0;
    for (const ArchiveCase &c : cases) {
        const QString archivePath = c.path;
        quint64 count = 0;
        {
            LibArchiveArchive archive(archivePath);
            if (!archive.open(QIODevice::ReadOnly) || (count = archive.totalItems()) == 0) {
                out() << "cannot count the entries: " << archive.errorString() << Qt::endl;
                return 1;
            }
        }

        QList<double> ours;
        QList<double> oursCounting;
        QList<double> theirs;
        for (int i = 0; i < runs; ++i) {
            const QString target = work.filePath(QStringLiteral("out-ours"));
            QElapsedTimer timer;
            // extract(dir, count): what the installation's Extract operation
            // calls, with the count from its own listing.
            QDir(target).removeRecursively();
            settle();
            timer.start();
            {
                LibArchiveArchive archive(archivePath);
                if (!archive.open(QIODevice::ReadOnly) || !archive.extract(target, count)) {
                    out() << "extraction failed: " << archive.errorString() << Qt::endl;
                    return 1;
                }
            }
            ours << timer.nsecsElapsed() / 1e9;
            // extract(dir): the total comes from a zip's directory, else from
            // a count beside the extraction.
            QDir(target).removeRecursively();
            settle();
            timer.restart();
            {
                LibArchiveArchive archive(archivePath);
                if (!archive.open(QIODevice::ReadOnly) || !archive.extract(target)) {
                    out() << "extraction failed: " << archive.errorString() << Qt::endl;
                    return 1;
                }
            }
            oursCounting << timer.nsecsElapsed() / 1e9;

            const QString reference = work.filePath(QStringLiteral("out-bsdtar"));
            QDir(reference).removeRecursively();
            QDir().mkpath(reference);
            settle();
            timer.restart();
            if (!run(bsdtar, { QStringLiteral("-xf"), archivePath, QStringLiteral("-C"), reference }))
                return 1;
            theirs << timer.nsecsElapsed() / 1e9;
        }
        const double ratio = median(ours) / median(theirs);
        worst = std::max(worst, ratio);
        out() << QStringLiteral("%1: ours %2 s, bsdtar %3 s, ratio %4; extract(dir) %5 s, ratio %6")
                     .arg(c.name, -18)
                     .arg(median(ours), 0, 'f', 3)
                     .arg(median(theirs), 0, 'f', 3)
                     .arg(ratio, 0, 'f', 3)
                     .arg(median(oursCounting), 0, 'f', 3)
                     .arg(median(oursCounting) / median(theirs), 0, 'f', 3)
              << Qt::endl;
    }
    out() << QStringLiteral("worst ratio of extract(dir, count) %1 (target 1.15)").arg(worst, 0, 'f', 3) << Qt::endl;
    return 0;
}
