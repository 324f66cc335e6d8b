// The archive download job against curl: both fetch the same checksum files
// and archives (200 of 1 MiB, 2 of 200 MiB) from nginx on 127.0.0.1, one
// transfer at a time as the job does, over several runs. Prints wall-clock
// and CPU (user+sys) time of each and the ratios.
//
//   bench_download [runs=3] [smallCount=200] [smallMiB=1] [bigCount=2] [bigMiB=200]

#include "../tests/repositories/testservers.h"
#include "benchoptions.h"

#include <repositories/downloadarchivesjob.h>

#include <components/component.h>
#include <core/packagemanagercore.h>
#include <foundation/messageboxhandler.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>

using namespace TestServers;

namespace {

struct CpuTime {
    double user = 0;
    double system = 0;
    double total() const { return user + system; }
    CpuTime operator-(const CpuTime &other) const { return { user - other.user, system - other.system }; }
};

CpuTime cpuTime(int who)
{
    rusage usage {};
    getrusage(who, &usage);
    return { double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) / 1e6,
             double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) / 1e6 };
}

bool writeArchive(const QString &path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QCryptographicHash hash(QCryptographicHash::Sha1);
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    quint32 state = quint32(qHash(path));
    for (qint64 written = 0; written < size;) {
        for (char &c : block) {
            state = state * 1664525u + 1013904223u;
            c = char(state >> 24);
        }
        const qint64 n = qMin<qint64>(block.size(), size - written);
        file.write(block.constData(), n);
        hash.addData(QByteArrayView(block.constData(), n));
        written += n;
    }
    return writeFile(path + QStringLiteral(".sha1"), hash.result().toHex());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QList<qint64> numbers = BenchOptions::parse(app,
        "The archive download job against curl, both on nginx over 127.0.0.1.",
        { { "runs", "Timed runs", 3, 1 },
          { "smallCount", "Number of small archives", 200, 0 },
          { "smallMiB", "Size of each small archive in MiB", 1, 1 },
          { "bigCount", "Number of big archives", 2, 0 },
          { "bigMiB", "Size of each big archive in MiB", 200, 1 } });
    const int runs = int(numbers.at(0));
    const int smallCount = int(numbers.at(1));
    const qint64 smallSize = numbers.at(2) * 1024 * 1024;
    const int bigCount = int(numbers.at(3));
    const qint64 bigSize = numbers.at(4) * 1024 * 1024;

    QTemporaryDir dir;
    Nginx nginx(dir.filePath(QStringLiteral("nginx")));
    QList<QPair<QString, QString>> archives;
    QStringList urls;
    qint64 totalSize = 0;
    const QString repo = QStringLiteral("/repo");
    auto add = [&](const QString &component, const QString &name, qint64 size) {
        if (!writeArchive(nginx.wwwRoot() + repo + QLatin1Char('/') + component + QLatin1Char('/') + name, size))
            return false;
        archives.append({ QStringLiteral("installer://%1/%2").arg(component, name), QString() });
        urls << QStringLiteral("%1/%2/%3").arg(repo, component, name);
        totalSize += size;
        return true;
    };
    for (int i = 0; i < smallCount; ++i) {
        if (!add(QStringLiteral("small%1").arg(i), QStringLiteral("1.0data.7z"), smallSize))
            return 1;
    }
    for (int i = 0; i < bigCount; ++i) {
        if (!add(QStringLiteral("big%1").arg(i), QStringLiteral("1.0data.7z"), bigSize))
            return 1;
    }
    if (!nginx.start()) {
        std::fprintf(stderr, "nginx: %s\n", qPrintable(nginx.errorText()));
        return 1;
    }
    for (int i = 0; i < archives.size(); ++i)
        archives[i].second = nginx.url(urls.at(i)).toString();

    Ostra::MessageBoxHandler::instance()->setAutomaticAnswerMode(Ostra::MessageBoxHandler::RejectAnswer);
    std::printf("%d archives, %.1f MiB, %d runs\n", int(archives.size()), double(totalSize) / (1024 * 1024), runs);

    double jobWall = 0, jobCpu = 0, curlWall = 0, curlCpu = 0;
    for (int run = 0; run < runs; ++run) {
        // The job.
        {
            QTemporaryDir meta;
            Ostra::PackageManagerCore core;
            for (const auto &entry : std::as_const(archives)) {
                auto *component = new Ostra::Component(&core);
                component->setValue(QStringLiteral("Name"), QFileInfo(QFileInfo(entry.first).path()).fileName());
                component->setLocalMetadataPath(meta.path());
                core.appendRootComponent(component);
            }
            Ostra::DownloadArchivesJob job(&core);
            job.setAutoDelete(false);
            job.setArchiveList(archives);
            job.setTotalDownloadSize(totalSize);
            const CpuTime cpu0 = cpuTime(RUSAGE_SELF);
            QElapsedTimer timer;
            timer.start();
            job.start();
            job.waitForFinished();
            const double wall = timer.nsecsElapsed() / 1e9;
            const CpuTime cpu = cpuTime(RUSAGE_SELF) - cpu0;
            if (job.error() != 0) {
                std::fprintf(stderr, "job failed: %s\n", qPrintable(job.errorString()));
                return 1;
            }
            jobWall += wall;
            jobCpu += cpu.total();
            std::printf("run %d  job   %7.3f s wall  %7.3f s cpu (user %.3f, sys %.3f)\n", run + 1, wall,
                        cpu.total(), cpu.user, cpu.system);
        }
        // curl: the same URLs, checksum file first, one transfer at a time.
        {
            QTemporaryDir out;
            QStringList curlArgs { QStringLiteral("--silent"), QStringLiteral("--fail"), QStringLiteral("--parallel"),
                                   QStringLiteral("--parallel-max"), QStringLiteral("1") };
            for (int i = 0; i < archives.size(); ++i) {
                const QString url = archives.at(i).second;
                curlArgs << QStringLiteral("-o") << out.filePath(QStringLiteral("%1.sha1").arg(i)) << url + QStringLiteral(".sha1");
                curlArgs << QStringLiteral("-o") << out.filePath(QString::number(i)) << url;
            }
            const CpuTime cpu0 = cpuTime(RUSAGE_CHILDREN);
            QElapsedTimer timer;
            timer.start();
            QProcess curl;
            curl.start(QStringLiteral("curl"), curlArgs);
            if (!curl.waitForFinished(-1) || curl.exitCode() != 0) {
                std::fprintf(stderr, "curl failed: %s\n", curl.readAllStandardError().constData());
                return 1;
            }
            const double wall = timer.nsecsElapsed() / 1e9;
            const CpuTime cpu = cpuTime(RUSAGE_CHILDREN) - cpu0;
            curlWall += wall;
            curlCpu += cpu.total();
            std::printf("run %d  curl  %7.3f s wall  %7.3f s cpu (user %.3f, sys %.3f)\n", run + 1, wall,
                        cpu.total(), cpu.user, cpu.system);
        }
    }
    std::printf("wall ratio job/curl: %.2f (target <= 1.2)\n", jobWall / curlWall);
    std::printf("cpu  ratio job/curl: %.2f (target <= 1.5)\n", jobCpu / curlCpu);
    return 0;
}
