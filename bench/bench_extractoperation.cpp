// Times the installation's Extract operation (backup listing, worker thread,
// record file) against the raw archive extraction it wraps and against bsdtar,
// on the same generated archives, and prints the ratios. The operation's
// overhead over the raw extraction should stay below 10%.
//
// Usage: bench_extractoperation [--megabytes N] [--runs N] [--only TEXT]

#include "benchsupport.h"

#include <core/packagemanagercore.h>
#include <formats/libarchivearchive.h>
#include <operations/extractarchiveoperation.h>

#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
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
                       QStringLiteral("N"), QStringLiteral("100") });
    parser.addOption({ QStringLiteral("runs"), QStringLiteral("Timed runs per variant."), QStringLiteral("N"),
                       QStringLiteral("3") });
    parser.addOption({ QStringLiteral("only"), QStringLiteral("Run only the archives whose name contains TEXT."),
                       QStringLiteral("TEXT") });
    parser.process(app);
    const QString only = parser.value(QStringLiteral("only"));
    const qint64 bytes = parser.value(QStringLiteral("megabytes")).toLongLong() * 1024 * 1024;
    const int runs = std::max(1, parser.value(QStringLiteral("runs")).toInt());

    const QString bsdtar = findBsdtar();
    if (bsdtar.isEmpty())
        return 1;

    QTemporaryDir work;
    const QList<ArchiveCase> cases = makeArchives(bsdtar, work.path(), bytes, only);
    if (cases.isEmpty())
        return 1;

    double worst = 0;
    for (const ArchiveCase &c : cases) {
        const QString archivePath = c.path;
        const quint64 count = countEntries(archivePath);
        if (count == 0)
            return 1;
        QList<double> raw;
        QList<double> operation;
        QList<double> reference;
        QList<double> backupTimes;
        for (int i = 0; i < runs; ++i) {
            const QString target = work.filePath(QStringLiteral("target"));
            QElapsedTimer timer;

            // The raw extraction, with the entry count known up front as the
            // operation's backup step provides it.
            const auto timeRaw = [&]() -> bool {
                const double seconds = timeLibraryExtraction(archivePath, target, count);
                if (seconds < 0)
                    return false;
                raw << seconds;
                return true;
            };

            // The whole operation: backup (listing), perform (worker thread,
            // record file) as the installation runs it.
            const auto timeOperation = [&]() -> bool {
                QDir(target).removeRecursively();
                QDir().mkpath(target);
                settle();
                timer.start();
                Ostra::PackageManagerCore core;
                core.setValue(QStringLiteral("TargetDir"), target);
                Ostra::ExtractArchiveOperation op(&core);
                op.setArguments({ archivePath, target });
                op.backup();
                backupTimes << timer.nsecsElapsed() / 1e9;
                if (!op.performOperation()) {
                    out() << "operation failed: " << op.errorString() << Qt::endl;
                    return false;
                }
                operation << timer.nsecsElapsed() / 1e9;
                return true;
            };

            // Alternating which one goes first keeps drift of the disk's
            // state from favouring either.
            const bool ok = i % 2 == 0 ? timeRaw() && timeOperation() : timeOperation() && timeRaw();
            if (!ok)
                return 1;

            const double bsdtarSeconds = timeBsdtarExtraction(bsdtar, archivePath, work.filePath(QStringLiteral("bsdtar")));
            if (bsdtarSeconds < 0)
                return 1;
            reference << bsdtarSeconds;
        }
        const double overhead = median(operation) / median(raw);
        worst = std::max(worst, overhead);
        out() << QStringLiteral("%1: operation %2 s, raw %3 s, bsdtar %4 s; operation/raw %5, operation/bsdtar %6")
                     .arg(c.name, -18)
                     .arg(median(operation), 0, 'f', 3)
                     .arg(median(raw), 0, 'f', 3)
                     .arg(median(reference), 0, 'f', 3)
                     .arg(overhead, 0, 'f', 3)
                     .arg(median(operation) / median(reference), 0, 'f', 3)
              << QStringLiteral(" (backup step %1 s)").arg(median(backupTimes), 0, 'f', 3) << Qt::endl;
    }
    out() << QStringLiteral("worst operation/raw ratio %1 (target below 1.10)").arg(worst, 0, 'f', 3) << Qt::endl;
    return 0;
}
