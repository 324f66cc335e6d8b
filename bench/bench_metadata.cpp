// The metadata job against curl + bsdtar: a repository of many components,
// each with a small script and licence (one meta archive each), made by
// "okt-pack repository" and served by nginx on 127.0.0.1. Times a cold fetch
// (empty cache) and a warm fetch (cache present, Updates.xml unchanged)
// against curl --parallel fetching the same files plus bsdtar unpacking the
// meta archives in parallel, over several runs, for the per-component and
// the unified repository. Prints the times and the ratios.
//
//   bench_metadata [runs=3] [components=5000]

#include "../tests/repositories/testservers.h"
#include "benchoptions.h"

#include <core/packagemanagercore.h>
#include <foundation/messageboxhandler.h>
#include <foundation/settings.h>
#include <repositories/metadatajob.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

#include <cstdio>

using namespace TestServers;

namespace {

// Fails at the first file that can't be written and leaves the earlier ones in place. The index is
// padded to five digits, so 7 gives component00007. The name goes into the XML, script and
// licence, so no two components have identical metadata.
bool makePackages(const QString &root, int count)
{
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("component%1").arg(i, 5, 10, QLatin1Char('0'));
        const QString meta = root + QLatin1Char('/') + name + QLatin1String("/meta/");
        const QByteArray xml = "<?xml version=\"1.0\"?>\n<Package><DisplayName>" + name.toUtf8()
            + "</DisplayName><Version>1.0</Version><ReleaseDate>2024-05-17</ReleaseDate>"
              "<Script>install.qs</Script><Licenses><License name=\"L\" file=\"license.txt\"/></Licenses></Package>\n";
        if (!writeFile(meta + QLatin1String("package.xml"), xml)
            || !writeFile(meta + QLatin1String("install.qs"), "function Component() { /* " + name.toUtf8() + " */ }\n")
            || !writeFile(meta + QLatin1String("license.txt"), "Licence text of " + name.toUtf8() + "\n")
            || !writeFile(root + QLatin1Char('/') + name + QLatin1String("/data/") + name + QLatin1String(".txt"),
                          name.toUtf8())) {
            return false;
        }
    }
    return true;
}

// Blocks until okt-pack has exited and returns false unless it exits with 0. The same packages
// folder can be given twice, with separate outputs, to get both repository layouts.
bool makeRepository(const QString &packages, const QString &output, bool unified)
{
    QStringList args { QStringLiteral("repository") };
    if (unified)
        args << QStringLiteral("--unified");
    args << QStringLiteral("-p") << packages << output;
    QProcess pack;
    // Puts standard error into the same stream as standard output, so that readAll() below reports
    // both when packing fails.
    pack.setProcessChannelMode(QProcess::MergedChannels);
    pack.start(QStringLiteral(OKT_PACK_EXECUTABLE), args);
    if (!pack.waitForFinished(-1) || pack.exitCode() != 0) {
        std::fprintf(stderr, "okt-pack: %s\n", pack.readAll().constData());
        return false;
    }
    return true;
}

// Returns the wall time in seconds and reports success through ok, which the caller must check
// first, as a failed job returns a time too. Core and job are built anew on each call, so the
// caller chooses cold or warm by the cache path: a new one or one already filled.
double runJob(const QUrl &url, const QString &cache, bool *ok)
{
    Ostra::PackageManagerCore core;
    core.setInstaller();
    Ostra::Settings &settings = core.installerSettings();
    settings.setLocalCachePath(cache);
    // The warm run needs the cache to outlive the core and job of the cold run.
    settings.setPersistentLocalCache(true);
    settings.setDefaultRepositories({ Ostra::Repository(url, true) });
    Ostra::MetadataJob job;
    // The job lives on the stack and is still read after it finishes, so it must not delete
    // itself.
    job.setAutoDelete(false);
    job.setPackageManagerCore(&core);
    // Started after the setup, so that building the core and its settings is not counted.
    QElapsedTimer timer;
    timer.start();
    job.start();
    job.waitForFinished();
    const double seconds = timer.nsecsElapsed() / 1e9;
    *ok = job.error() == 0;
    if (!*ok)
        std::fprintf(stderr, "job failed: %s\n", qPrintable(job.errorString()));
    return seconds;
}

// curl fetches Updates.xml and every meta archive, then bsdtar unpacks them.
double runBaseline(const QString &repoDir, const QUrl &url, bool *ok)
{
    // A new folder on each call, removed only after the return value has been computed, so the
    // clean-up stays out of the time.
    QTemporaryDir out;
    // The index is read from disk before the timer starts, only to learn the archive names. curl
    // still downloads Updates.xml as the first entry of the list.
    QFile updates(repoDir + QLatin1String("/Updates.xml"));
    updates.open(QIODevice::ReadOnly);
    const QString index = QString::fromUtf8(updates.readAll());
    QStringList files { QStringLiteral("Updates.xml") };
    const QRegularExpression metaName(QStringLiteral("<MetadataName>([^<]+)</MetadataName>"));
    // A MetadataName in the index means one archive holds all the metadata. Without it, each
    // component's archive is listed.
    const auto unified = metaName.match(index);
    if (unified.hasMatch()) {
        files << unified.captured(1);
    } else {
        // Skips lazily over the elements between a Name and the next Version. Those must be flat:
        // an element with children in between would stop the match, and that component would be
        // missing from the list.
        const QRegularExpression package(QStringLiteral("<Name>([^<]+)</Name>\\s*(?:<[^>]+>[^<]*</[^>]+>\\s*)*?<Version>([^<]+)</Version>"));
        auto it = package.globalMatch(index);
        while (it.hasNext()) {
            const auto match = it.next();
            // Name component00007 with Version 1.0 gives component00007/1.0meta.7z.
            files << match.captured(1) + QLatin1Char('/') + match.captured(2) + QLatin1String("meta.7z");
        }
    }
    QByteArray config;
    for (int i = 0; i < files.size(); ++i) {
        config += "url = \"" + url.toString().toUtf8() + '/' + files.at(i).toUtf8() + "\"\n";
        // Files are saved by index: 0.xml, 1.7z, 2.7z and so on. The archives' own base names
        // repeat between components of equal version and would overwrite each other in one folder.
        // The .xml suffix keeps the index out of the unpacking below.
        config += "output = \"" + out.filePath(QString::number(i) + (i ? QLatin1String(".7z") : QLatin1String(".xml"))).toUtf8()
            + "\"\n";
    }
    writeFile(out.filePath(QStringLiteral("curl.conf")), config);

    QElapsedTimer timer;
    timer.start();
    QProcess curl;
    // With --fail an HTTP error counts as a failed transfer instead of leaving an error page under
    // an archive's name. The config file keeps thousands of URLs off the command line.
    curl.start(QStringLiteral("curl"), { QStringLiteral("--silent"), QStringLiteral("--fail"), QStringLiteral("--parallel"),
                                         QStringLiteral("--config"), out.filePath(QStringLiteral("curl.conf")) });
    *ok = curl.waitForFinished(-1) && curl.exitCode() == 0;
    if (!*ok) {
        std::fprintf(stderr, "curl failed\n");
        return 0;
    }
    QProcess unpack;
    unpack.setWorkingDirectory(out.path());
    // Runs up to one bsdtar per hardware thread, each unpacking into its own folder, such as
    // 1.7z.d, which the grep pattern does not match. The shell returns the status of xargs, the
    // last command in the pipe, which is non-zero if an unpack failed.
    unpack.start(QStringLiteral("sh"),
                 { QStringLiteral("-c"),
                   QStringLiteral("ls | grep '\\.7z$' | xargs -P %1 -I{} sh -c 'mkdir -p {}.d && bsdtar -xf {} -C {}.d'")
                       .arg(QThread::idealThreadCount()) });
    *ok = unpack.waitForFinished(-1) && unpack.exitCode() == 0;
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QList<qint64> numbers = BenchOptions::parse(app,
        "The metadata job, cold and warm cache, against curl --parallel and bsdtar.",
        { { "runs", "Timed runs", 3, 1 }, { "components", "Components in the repository", 5000, 1 } });
    const int runs = int(numbers.at(0));
    const int components = int(numbers.at(1));
    // Line buffering shows each result as it is printed, even when the output goes to a pipe or
    // file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    QTemporaryDir dir;
    // Declared after dir, so it is destroyed before the temporary folder it lives in is removed.
    Nginx nginx(dir.filePath(QStringLiteral("nginx")));
    const QString packages = dir.filePath(QStringLiteral("packages"));
    if (!makePackages(packages, components)
        || !makeRepository(packages, nginx.wwwRoot() + QLatin1String("/repo"), false)
        || !makeRepository(packages, nginx.wwwRoot() + QLatin1String("/unified"), true)) {
        return 1;
    }
    if (!nginx.start()) {
        std::fprintf(stderr, "nginx: %s\n", qPrintable(nginx.errorText()));
        return 1;
    }
    // Nobody is there to answer a question from the job, so it is answered automatically.
    Ostra::MessageBoxHandler::instance()->setAutomaticAnswerMode(Ostra::MessageBoxHandler::RejectAnswer);
    std::printf("%d components, %d runs\n", components, runs);

    // Each name serves both as the folder below wwwRoot() and as the URL path, so it must match
    // the outputs given to makeRepository().
    for (const char *variant : { "repo", "unified" }) {
        const QString path = QLatin1Char('/') + QString::fromLatin1(variant);
        const QUrl url = nginx.url(path);
        double cold = 0, warm = 0, baseline = 0;
        for (int run = 0; run < runs; ++run) {
            // A new cache folder per run makes the first job cold. The second gets the same path
            // and finds what the first left, so their order matters.
            QTemporaryDir cache;
            bool ok = false;
            const double c = runJob(url, cache.filePath(QStringLiteral("cache")), &ok);
            if (!ok)
                return 1;
            const double w = runJob(url, cache.filePath(QStringLiteral("cache")), &ok);
            if (!ok)
                return 1;
            const double b = runBaseline(nginx.wwwRoot() + path, url, &ok);
            if (!ok)
                return 1;
            cold += c;
            warm += w;
            baseline += b;
            std::printf("%-8s run %d  cold %7.3f s  warm %7.3f s  curl+bsdtar %7.3f s\n", variant, run + 1, c, w, b);
        }
        const bool unified = QByteArrayView(variant) == "unified";
        // Ratios of the sums equal ratios of the averages: cold times of 2 and 4 s against
        // baselines of 5 and 5 s give 6 / 10 = 0.60. The targets are only printed and do not
        // change the exit code.
        std::printf("%-8s cold/baseline: %.2f (target <= %.1f)  warm/cold: %.3f (target <= 0.05)\n", variant,
                    cold / baseline, unified ? 1.2 : 0.8, warm / cold);
    }
    return 0;
}
