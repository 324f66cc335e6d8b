// Times the archive layer's extraction against bsdtar (same libarchive) on the
// same generated archives and prints the ratio per archive.
//
// Usage: bench_extract [--megabytes N] [--runs N]
// Archives: one 7z and one zip of many small files, and one tar.gz and one
// tar.xz of a few large files, about N MB unpacked each (default 200).

#include "benchsupport.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTextStream>

#include <algorithm>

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
        const quint64 count = countEntries(archivePath);
        if (count == 0)
            return 1;

        QList<double> ours;
        QList<double> oursCounting;
        QList<double> theirs;
        for (int i = 0; i < runs; ++i) {
            // extract(dir, count): what the installation's Extract operation
            // calls, with the count from its own listing; then extract(dir),
            // where the total comes from a zip's directory, else from a count
            // beside the extraction.
            const QString target = work.filePath(QStringLiteral("out-ours"));
            const double withCount = timeLibraryExtraction(archivePath, target, count);
            const double withoutCount = timeLibraryExtraction(archivePath, target, 0);
            const double reference = timeBsdtarExtraction(bsdtar, archivePath, work.filePath(QStringLiteral("out-bsdtar")));
            if (withCount < 0 || withoutCount < 0 || reference < 0)
                return 1;
            ours << withCount;
            oursCounting << withoutCount;
            theirs << reference;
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
