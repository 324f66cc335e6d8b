// "okt-pack repository" against bsdtar: a few packages of incompressible data
// (one data folder each, which okt-pack compresses into one 7z archive per
// package), written into a fresh repository, against bsdtar writing the same
// 7z archives one after another. Prints the wall times and the ratio.
//
//   bench_pack [packages=4] [MiB=24] [runs=1]

#include "benchoptions.h"
#include "benchsupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>

#include <cstdio>

namespace {

// Creates missing parent folders and replaces an existing file. A short write counts as failure.
bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// Each package: meta/package.xml and data/payload/ with random bytes, in
// files of at most 8 MiB.
bool makePackages(const QString &packages, int count, qint64 size)
{
    // The fixed seed gives the same bytes on every start of the benchmark, so results from
    // different starts compare like with like.
    QRandomGenerator gen(23);
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("package%1").arg(i);
        const QString root = packages + QLatin1Char('/') + name;
        if (!writeFile(root + QLatin1String("/meta/package.xml"),
                       "<?xml version=\"1.0\"?>\n<Package><DisplayName>" + name.toUtf8()
                           + "</DisplayName><Version>1.0</Version><ReleaseDate>2024-05-17</ReleaseDate></Package>\n")) {
            return false;
        }
        constexpr qint64 FileSize = 8 * 1024 * 1024;
        // The last part takes what is left: 24 MiB gives three parts of 8 MiB, 20 MiB gives 8, 8
        // and 4.
        for (qint64 offset = 0, part = 0; offset < size; offset += FileSize, ++part) {
            QByteArray data(std::min(FileSize, size - offset), Qt::Uninitialized);
            // Fills whole 32-bit words. Sizes are whole MiB and so divisible by 4, which means no
            // byte of the uninitialized buffer is left unset.
            gen.fillRange(reinterpret_cast<quint32 *>(data.data()), data.size() / 4);
            if (!writeFile(QStringLiteral("%1/data/payload/part%2.bin").arg(root).arg(part), data))
                return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QList<qint64> numbers = BenchOptions::parse(app,
        "okt-pack repository of packages of incompressible data against bsdtar writing the same 7z archives.",
        { { "packages", "Packages", 4, 1 }, { "MiB", "Data of each package in MiB", 24, 1 },
          { "runs", "Timed runs", 1, 1 } });
    const int count = int(numbers.at(0));
    const qint64 size = numbers.at(1) * 1024 * 1024;
    const int runs = int(numbers.at(2));
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    // findBsdtar() has already printed the reason when it returns an empty path.
    const QString bsdtar = BenchSupport::findBsdtar();
    if (bsdtar.isEmpty())
        return 1;
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QString packages = dir.filePath(QStringLiteral("packages"));
    std::printf("preparing %d packages of %lld MiB\n", count, numbers.at(1));
    // Done once, before the runs: both tools read the same input each time.
    if (!makePackages(packages, count, size))
        return 1;

    for (int run = 0; run < runs; ++run) {
        const QString repository = dir.filePath(QStringLiteral("repository"));
        const QString archives = dir.filePath(QStringLiteral("bsdtar"));
        // Without this, a second run would find the output of the first and okt-pack would no
        // longer write into a fresh repository.
        QDir(repository).removeRecursively();
        QDir(archives).removeRecursively();
        // bsdtar does not create the folder of its output file, while okt-pack is given a path
        // that does not exist yet.
        QDir().mkpath(archives);
        BenchSupport::settle();

        QElapsedTimer timer;
        timer.start();
        // One call handles all packages, so okt-pack can spread its work over them, while bsdtar
        // below is started once per package.
        if (!BenchSupport::run(QStringLiteral(OKT_PACK_EXECUTABLE),
                               { QStringLiteral("repository"), QStringLiteral("-p"), packages, repository })) {
            return 1;
        }
        const double pack = timer.nsecsElapsed() / 1e9;
        // Needed here too, or bsdtar's time would include writing back what okt-pack has just
        // produced.
        BenchSupport::settle();

        timer.restart();
        for (int i = 0; i < count; ++i) {
            // Must be built the same way as in makePackages(), since it names the input folder.
            const QString name = QStringLiteral("package%1").arg(i);
            // Changing into the data folder first stores the entries as payload/part0.bin and so
            // on, without the temporary path.
            if (!BenchSupport::run(bsdtar, { QStringLiteral("-c"), QStringLiteral("--format"), QStringLiteral("7zip"),
                                             QStringLiteral("-f"), archives + QLatin1Char('/') + name + QLatin1String(".7z"),
                                             QStringLiteral("-C"), packages + QLatin1Char('/') + name + QLatin1String("/data"),
                                             QStringLiteral("payload") })) {
                return 1;
            }
        }
        const double reference = timer.nsecsElapsed() / 1e9;
        // Below 1 okt-pack is the faster one: 7 s against 20 s gives 0.35, just within the target.
        // Missing the target does not fail the benchmark.
        std::printf("run %d  %d packages  okt-pack %8.3f s  bsdtar %8.3f s  ratio %.2f (target <= 0.35)\n", run + 1,
                    count, pack, reference, pack / reference);
    }
    return 0;
}
