// A headless installation against bsdtar: two repositories written by
// "okt-pack repository" and read through file:// URLs, one of many small
// components (one archive of a few small files each) and one of a few large
// components (one archive each), each installed by a real installer made by
// "okt-pack installer" with "--root DIR --accept-licenses --confirm-command
// install" into a fresh directory. The reference is bsdtar extracting the
// same archives into one directory, one process per archive. Prints the wall
// times and both ratios, and where the installation's time went, read from
// the time stamps of the installation log it leaves in the target.
//
//   bench_install [small=1000] [large=5] [largeMiB=200]

#include "benchoptions.h"
#include "benchsupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDirIterator>
#include <QtCore/QElapsedTimer>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>

#include <cstdio>

namespace {

bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

bool writePackageXml(const QString &packages, const QString &name)
{
    return writeFile(packages + QLatin1Char('/') + name + QLatin1String("/meta/package.xml"),
                     "<?xml version=\"1.0\"?>\n<Package><DisplayName>" + name.toUtf8()
                         + "</DisplayName><Version>1.0</Version><ReleaseDate>2024-05-17</ReleaseDate>"
                           "<Default>true</Default></Package>\n");
}

// Each small component: three files of 1 to 4 KiB, compressed by okt-pack.
bool makeSmallPackages(const QString &packages, int count)
{
    QRandomGenerator gen(7);
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("small%1").arg(i, 5, 10, QLatin1Char('0'));
        if (!writePackageXml(packages, name))
            return false;
        for (int f = 0; f < 3; ++f) {
            const QString path = QStringLiteral("%1/%2/data/%2/file%3.txt").arg(packages, name).arg(f);
            if (!writeFile(path, BenchSupport::content(1024 + gen.bounded(3072), gen)))
                return false;
        }
    }
    return true;
}

// Each large component: one file in a ready-made gzip tarball, taken over
// by okt-pack as it is (compressing gigabytes with LZMA would dominate the
// set-up and tells nothing about installing).
bool makeLargePackages(const QString &packages, const QString &scratch, int count, qint64 size)
{
    QRandomGenerator gen(11);
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("large%1").arg(i);
        const QString source = QStringLiteral("%1/%2").arg(scratch, name);
        if (!writePackageXml(packages, name)
            || !writeFile(source + QLatin1String("/payload.bin"), BenchSupport::content(size, gen))) {
            return false;
        }
        const QString archive = QStringLiteral("%1/%2/data/payload.tar.gz").arg(packages, name);
        QDir().mkpath(QFileInfo(archive).absolutePath());
        if (!BenchSupport::run(QStringLiteral("bsdtar"), { QStringLiteral("-czf"), archive, QStringLiteral("-C"),
                                                           source, QStringLiteral("payload.bin") })) {
            return false;
        }
        BenchSupport::run(QStringLiteral("rm"), { QStringLiteral("-rf"), source });
    }
    return true;
}

bool pack(const QStringList &arguments)
{
    return BenchSupport::run(QStringLiteral(OKT_PACK_EXECUTABLE), arguments);
}

// The data archives of a repository: every archive but the meta archives.
QStringList dataArchives(const QString &repository)
{
    QStringList archives;
    QDirIterator it(repository, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.endsWith(QLatin1String(".sha1")) && !path.endsWith(QLatin1String("meta.7z"))
            && QFileInfo(path).fileName() != QLatin1String("Updates.xml")) {
            archives.append(path);
        }
    }
    archives.sort();
    return archives;
}

double timeInstall(const QString &installer, const QString &target, bool *ok)
{
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(installer, { QStringLiteral("--root"), target, QStringLiteral("--accept-licenses"),
                               QStringLiteral("--confirm-command"), QStringLiteral("install") });
    *ok = process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (!*ok) {
        const QByteArray output = process.readAll();
        std::fprintf(stderr, "installer failed (%d): %s\n", process.exitCode(), output.right(4000).constData());
    }
    return seconds;
}

// The installation's phases, from the time stamps (milliseconds since the
// start) of the lines that begin and end each of them in the log the
// installer writes into the target; -1 for a phase whose lines are missing.
struct Phases
{
    double prepare = -1; // start-up, metadata, selection, space checks
    double check = -1; // archives checked (a local repository is not copied)
    double unpack = -1; // the Extract operations, side by side
    double operations = -1; // every other operation, component by component
    double tool = -1; // maintenance tool, its data file, components.xml, settings
};

Phases readPhases(const QString &target)
{
    QFile file(target + QLatin1String("/InstallationLog.txt"));
    Phases phases;
    if (!file.open(QIODevice::ReadOnly))
        return phases;
    const auto stamp = [](const QByteArray &line) {
        bool ok = false;
        const qsizetype end = line.indexOf(']');
        const double ms = line.startsWith('[') && end > 1 ? line.mid(1, end - 1).toDouble(&ok) : 0;
        return ok ? ms / 1000 : -1.0;
    };
    double downloading = -1, downloaded = -1, unpacking = -1, unpacked = -1, installed = -1, finished = -1;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        const double at = stamp(line);
        if (at < 0)
            continue;
        if (line.endsWith("] Downloading packages...") && downloading < 0)
            downloading = at;
        else if (line.endsWith("] All downloads finished."))
            downloaded = at;
        else if (line.endsWith("] Preparing to unpack components...") && unpacking < 0)
            unpacking = at;
        else if (line.endsWith(" operations completed.") && installed < 0)
            unpacked = at;
        else if (line.endsWith("] All components installed."))
            installed = at;
        else if (line.endsWith("] Installation finished!"))
            finished = at;
    }
    const auto span = [](double from, double to) { return from >= 0 && to >= from ? to - from : -1.0; };
    phases.prepare = downloading;
    phases.check = span(downloading, downloaded);
    phases.unpack = span(unpacking, unpacked);
    phases.operations = span(unpacked, installed);
    phases.tool = span(installed, finished);
    return phases;
}

double timeBsdtar(const QStringList &archives, const QString &target, bool *ok)
{
    QDir().mkpath(target);
    QElapsedTimer timer;
    timer.start();
    *ok = true;
    for (const QString &archive : archives)
        *ok = *ok && BenchSupport::run(QStringLiteral("bsdtar"), { QStringLiteral("-xf"), archive, QStringLiteral("-C"), target });
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QList<qint64> numbers = BenchOptions::parse(app,
        "A headless installation of many small and of a few large components against bsdtar.",
        { { "small", "Small components", 1000, 1 }, { "large", "Large components", 5, 1 },
          { "largeMiB", "Size of each large component in MiB", 200, 1 } });
    const int smallCount = int(numbers.at(0));
    const int largeCount = int(numbers.at(1));
    const qint64 largeSize = numbers.at(2) * 1024 * 1024;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    dir.setAutoRemove(qEnvironmentVariableIsEmpty("BENCH_KEEP"));
    const QString work = dir.path();
    struct Case
    {
        const char *name;
        const char *target;
        QString repository;
        QString installer;
        double install = 0;
        double reference = 0;
        Phases phases = {};
    };
    QList<Case> cases { { "small", "1.5", work + QLatin1String("/repo-small"), work + QLatin1String("/installer-small") },
                        { "large", "0.8", work + QLatin1String("/repo-large"), work + QLatin1String("/installer-large") } };

    std::printf("preparing %d small and %d large components of %lld MiB\n", smallCount, largeCount,
                numbers.at(2));
    if (!makeSmallPackages(work + QLatin1String("/packages-small"), smallCount)
        || !makeLargePackages(work + QLatin1String("/packages-large"), work + QLatin1String("/scratch"), largeCount,
                              largeSize)) {
        return 1;
    }
    for (Case &c : cases) {
        const QString kind = QString::fromLatin1(c.name);
        if (!pack({ QStringLiteral("repository"), QStringLiteral("-p"), work + QLatin1String("/packages-") + kind,
                    c.repository })) {
            return 1;
        }
        const QString config = work + QLatin1String("/config-") + kind + QLatin1String("/config.xml");
        if (!writeFile(config, "<?xml version=\"1.0\"?>\n<Installer><Name>Bench</Name><Version>1.0</Version>"
                               "<RemoteRepositories><Repository><Url>"
                                   + QUrl::fromLocalFile(c.repository).toEncoded()
                                   + "</Url></Repository></RemoteRepositories></Installer>\n")
            || !pack({ QStringLiteral("installer"), QStringLiteral("--config"), config, QStringLiteral("--template"),
                       QStringLiteral(OKT_BASE_EXECUTABLE), QStringLiteral("--online-only"), c.installer })) {
            return 1;
        }
    }

    for (Case &c : cases) {
        const QString kind = QString::fromLatin1(c.name);
        bool ok = false;
        c.install = timeInstall(c.installer, work + QLatin1String("/installed-") + kind, &ok);
        if (!ok)
            return 1;
        c.phases = readPhases(work + QLatin1String("/installed-") + kind);
        const QStringList archives = dataArchives(c.repository);
        c.reference = timeBsdtar(archives, work + QLatin1String("/extracted-") + kind, &ok);
        if (!ok)
            return 1;
        // The installation must hold every file bsdtar extracted.
        const QString installed = work + QLatin1String("/installed-") + kind;
        const QString extracted = work + QLatin1String("/extracted-") + kind;
        QDirIterator files(extracted, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            const QString twin = installed + path.mid(extracted.size());
            if (QFileInfo(twin).size() != QFileInfo(path).size()) {
                std::fprintf(stderr, "not installed: %s (%lld bytes, %lld extracted)\n", qPrintable(twin),
                             QFileInfo(twin).size(), QFileInfo(path).size());
                return 1;
            }
        }
        std::printf("%-5s %5lld archives  install %8.3f s  bsdtar %8.3f s  ratio %.2f (target <= %s)\n", c.name,
                    qint64(archives.size()), c.install, c.reference, c.install / c.reference, c.target);
        const Phases &p = c.phases;
        const double rest = c.install - std::max(0.0, p.prepare) - std::max(0.0, p.check) - std::max(0.0, p.unpack)
            - std::max(0.0, p.operations) - std::max(0.0, p.tool);
        std::printf("      install: prepare %.3f s, check %.3f s, unpack %.3f s, operations %.3f s, "
                    "maintenance tool %.3f s, rest %.3f s\n",
                    p.prepare, p.check, p.unpack, p.operations, p.tool, rest);
        // The next case gets the disk to itself.
        BenchSupport::run(QStringLiteral("rm"), { QStringLiteral("-rf"), work + QLatin1String("/installed-") + kind,
                                                  work + QLatin1String("/extracted-") + kind });
    }
    return 0;
}
