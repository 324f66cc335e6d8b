/*
 * Exercises MetadataJob end to end: real repositories are built below the web root of a local
 * nginx, fetched by the job, and judged by the job's result, the files in the cache and the
 * server's access log. A typical case calls makeRepo(), perhaps edits the published Updates.xml,
 * sets up a core with prepareCore() and hands it to run(), which turns the finished job into a
 * RunResult. The temporary directory and the server are shared through two members that init()
 * creates and cleanup() deletes around every case, so neither the cache nor the log carries over.
 * Settings that differ from the defaults of prepareCore() have to be set after it and before
 * run(). The cases with a login prompt start this same program again as a child process and talk
 * to it through its standard streams.
 */
#include "repositoryfixtures.h"
#include "testservers.h"

#include <core/packagemanagercore.h>
#include <foundation/settings.h>
#include <repositories/downloader.h>
#include <repositories/filedownloaderfactory.h>
#include <repositories/metadatajob.h>
#include <repositories/packagemanagerproxyfactory.h>

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

using namespace Ostra;
using namespace RepositoryFixtures;
using MetadataFixtures::sha1Hex;

namespace {

// Copy of what a job reported, taken while the job still existed, so that a case can compare it
// after the job is gone. The two path lists are sorted independently of each other: the entry at
// one index of cacheDirs need not belong to the repository at the same index of repositoryPaths.
struct RunResult
{
    // Stays -1 when the job did not finish in time. A comparison with 0 or with one of the job's
    // error codes then fails instead of taking a hung run for a success.
    int error = -1;
    QString errorString;
    QStringList infos;
    QStringList cacheDirs; // item folders of metadata()
    QStringList repositoryPaths; // URL paths of their repositories
    QStringList mismatches;
};

// Gives an empty array for a file that can't be opened, the same as for an empty file. A missing
// file therefore shows up as a failed comparison with the expected content, without an error path
// in every case.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An archive checksum that matches no archive.
const char WrongSha1Element[] = "<SHA1>0000000000000000000000000000000000000000</SHA1>";

// The index with its first archive checksum replaced by the wrong one.
QByteArray withWrongChecksum(QByteArray updates)
{
    // The pattern finds the first checksum element, but the replacement works on its text, so an
    // identical element further down is replaced as well. The index must contain at least one such
    // element, otherwise there is no text to search for.
    const QString first = QRegularExpression(QStringLiteral("<SHA1>[0-9a-f]+</SHA1>")).match(QString::fromUtf8(updates)).captured();
    return updates.replace(first.toUtf8(), WrongSha1Element);
}

} // namespace

// QtTest runs the private slots that take no arguments and return void. Slots ending in _data
// supply the rows for the slot of the same name, and init() and cleanup() surround every row, not
// just every function. The helpers with parameters that stand among the slots further down are for
// that reason not run as cases of their own.
class tst_MetadataJob : public QObject
{
    Q_OBJECT

    QTemporaryDir *m_dir = nullptr;
    // Keeps its files in a folder inside m_dir, so it has to be created after the directory and
    // deleted before it.
    TestServers::Nginx *m_nginx = nullptr;

    // Usable only between init() and cleanup(), as are the other helpers that go through the two
    // pointers.
    QString www() const { return m_nginx->wwwRoot(); }
    QString cachePath() const { return m_dir->filePath(QStringLiteral("cache")); }

    // A repository below the web root with the packages given as name=withMeta.
    bool makeRepo(const QString &name, const QList<QPair<QString, bool>> &packages,
                  const QStringList &extra = QStringList())
    {
        // The package sources lie outside the web root, so the server offers only what
        // makeRepository() generates from them. A name may contain a slash: "auth/repo" is
        // published as auth/repo below the root, which places it under a path with rules of its
        // own on the server.
        const QString source = m_dir->filePath(QStringLiteral("packages-") + name);
        for (const auto &package : packages) {
            if (!writePackage(source, package.first, QStringLiteral("1.0"), package.second))
                return false;
        }
        // The helper reports failure through its return value because QVERIFY ends a function with
        // a plain return and does not fit one that returns bool. The text of the error goes to the
        // log here, since the caller sees no more than false.
        const QString error = makeRepository(source, www() + QLatin1Char('/') + name, extra);
        if (!error.isEmpty())
            qWarning().noquote() << error;
        return error.isEmpty();
    }

    Repository repo(const QString &name) const
    {
        // The port is chosen when the server starts, so the URL has to be asked for at run time.
        // That is why the rows in the _data functions, which are filled before init() has run for
        // them, use placeholders or relative URLs instead.
        return Repository(m_nginx->url(QLatin1Char('/') + name), true);
    }

    void prepareCore(PackageManagerCore &core, const QSet<Repository> &repositories) const
    {
        // The cache is made persistent so that its files are still there after run() has destroyed
        // the job; without this the checks on disk would find nothing. An empty set of
        // repositories is used by the cases that work with temporary repositories alone.
        core.setInstaller();
        Settings &settings = core.installerSettings();
        settings.setLocalCachePath(cachePath());
        settings.setPersistentLocalCache(true);
        settings.setDefaultRepositories(repositories);
    }

    // Runs one job to its end and returns a copy of its outcome. The inspect callback is for
    // things that exist only as long as the job does, such as the lock file or lookups in the job
    // itself. It runs after the results have been copied and is not called when the job times out.
    RunResult run(PackageManagerCore &core, DownloadType type = All,
                  const std::function<void(MetadataJob &)> &inspect = {})
    {
        RunResult result;
        MetadataJob job;
        // The job is a local object that is still read after it has finished, so it must not
        // delete itself.
        job.setAutoDelete(false);
        job.setPackageManagerCore(&core);
        job.setDownloadType(type);
        // The lambda writes into result, which is declared before the job and so outlives it.
        // Connecting before start() makes sure that the first messages are collected too.
        connect(&job, &Job::infoMessage, this, [&](Job *, const QString &text) { result.infos << text; });
        QSignalSpy finished(&job, &Job::finished);
        job.start();
        // wait() counts only signals that arrive while it waits, so this relies on start()
        // returning before the job ends. On a timeout the untouched result goes back, with its
        // error still at -1.
        if (!finished.wait(60000))
            return result;
        result.error = job.error();
        result.errorString = job.errorString();
        const QList<Metadata *> items = job.metadata();
        for (Metadata *item : items) {
            result.cacheDirs << item->path();
            result.repositoryPaths << item->repository().url().path();
        }
        // The order in which repositories come back is not part of what is tested, since they are
        // configured as an unordered set. Sorting gives the cases a fixed order to compare with.
        result.cacheDirs.sort();
        result.repositoryPaths.sort();
        result.mismatches = job.shaMismatchPackages();
        if (inspect)
            inspect(job);
        return result;
    }

    int requestCount(const QString &needle) const
    {
        // Counts plain substrings, so the end of the needle matters. "GET /repo/A/1.0meta.7z "
        // with its closing space matches only a request without a query, while "GET
        // /first/Updates.xml" without one also matches "GET /first/Updates.xml?123".
        return int(m_nginx->accessLog().count(needle));
    }

private slots:
    // Gives every row an empty cache, an empty web root and an empty access log, which lets the
    // cases compare absolute request counts. The batch size variable is cleared as well, because a
    // value from the surrounding environment would change the progress messages.
    void init()
    {
        m_dir = new QTemporaryDir;
        m_nginx = new TestServers::Nginx(m_dir->filePath(QStringLiteral("nginx")));
        QVERIFY2(m_nginx->start(), qPrintable(m_nginx->errorText()));
        qunsetenv("OKT_METADATA_SIZE");
    }

    void cleanup()
    {
        // The server goes first, while the folder it works in still exists. The variable is
        // cleared again here because batchSize() sets it and may leave early through a failed
        // check.
        delete m_nginx;
        delete m_dir;
        qunsetenv("OKT_METADATA_SIZE");
    }

    void withoutCore()
    {
        // Without a core the job must still end in the regular way, with a finished signal from
        // the event loop. If start() emitted the signal directly, the wait below would miss it and
        // time out.
        MetadataJob job;
        job.setAutoDelete(false);
        QSignalSpy finished(&job, &Job::finished);
        job.start();
        QVERIFY(finished.wait(5000));
        QCOMPARE(job.error(), int(Job::Canceled));
        QCOMPARE(job.errorString(), QStringLiteral("Missing package manager core engine."));
    }

    // Follows one cache item through three runs: a full download, a run served wholly from the
    // cache, and a run that downloads the index but takes the package files from the cache. The
    // request counts add up across the runs, as all three share one server.
    void fetchFillsCacheThenServesFromIt()
    {
        QVERIFY(makeRepo(QStringLiteral("repo"), { { QStringLiteral("A"), true }, { QStringLiteral("B"), false } }));
        const QByteArray updates = readAll(www() + QLatin1String("/repo/Updates.xml"));
        const QByteArray checksum = sha1Hex(updates);
        // An item's folder is named after the SHA-1 of its Updates.xml, so the expected path can
        // be worked out before the job runs.
        const QString item = cachePath() + QLatin1Char('/') + QString::fromLatin1(checksum);
        {
            PackageManagerCore core;
            Repository repository = repo(QStringLiteral("repo"));
            prepareCore(core, { repository });
            // The checks on the lock have to happen inside the callback, since the job gives up
            // the lock when run() destroys it. A QCOMPARE that fails in here leaves only the
            // lambda; the failure is recorded, but the rest of the case goes on.
            const RunResult result = run(core, All, [&](MetadataJob &job) {
                // While the job holds the cache, the lock file is there.
                const QString lock = cachePath() + QLatin1String("/cache.lock");
                struct stat status;
                QCOMPARE(::stat(QFile::encodeName(lock).constData(), &status), 0);
                // The mask removes the file type bits from st_mode and leaves the permissions,
                // which must let the owner alone read and write the file.
                QCOMPARE(status.st_mode & 0777, mode_t(0600));
                QCOMPARE(readAll(lock).trimmed(), QByteArray::number(qint64(::getpid())));
                // The lookup leads from an item folder back to its repository. For a folder
                // outside the cache and for an unknown name inside it the answer is a repository
                // with an empty URL, not an error.
                QCOMPARE(job.repositoryForCacheDirectory(item).url(), repository.url());
                QVERIFY(job.repositoryForCacheDirectory(m_dir->path()).url().isEmpty());
                QVERIFY(job.repositoryForCacheDirectory(cachePath() + QLatin1String("/nothing")).url().isEmpty());
            });
            QCOMPARE(result.error, 0);
            QCOMPARE(result.cacheDirs, QStringList { item });
            QVERIFY2(result.infos.contains(QStringLiteral("Fetching latest update information...")),
                     qPrintable(result.infos.join(QLatin1Char('|'))));
        }
        // The job was destroyed at the end of run(), and the lock file has to go with it, or it
        // would stay behind in a cache that nobody uses.
        QVERIFY(!QFileInfo::exists(cachePath() + QLatin1String("/cache.lock")));
        QFile manifest(cachePath() + QLatin1String("/manifest.json"));
        QVERIFY(manifest.open(QIODevice::ReadOnly));
        const QJsonObject object = QJsonDocument::fromJson(manifest.readAll()).object();
        QCOMPARE(object.value(QLatin1String("items")).toArray(), QJsonArray { QString::fromLatin1(checksum) });
        QCOMPARE(object.value(QLatin1String("type")).toString(), QStringLiteral("Metadata"));
        QCOMPARE(object.value(QLatin1String("version")).toString(), QStringLiteral("1.2.0"));
        QCOMPARE(readAll(item + QLatin1String("/Updates.xml")), updates);
        QCOMPARE(readAll(item + QLatin1String("/repository.txt")), repo(QStringLiteral("repo")).url().toEncoded());
        const QByteArray script = readAll(item + QLatin1String("/A/install.qs"));
        QVERIFY(!script.isEmpty());
        // The checksum of a package file is kept in the name of a neighbouring .sha1 file. The
        // expected name is computed from the script found on disk, so the check holds only if both
        // belong together.
        QVERIFY(QFileInfo::exists(item + QLatin1String("/A/") + QString::fromLatin1(sha1Hex(script)) + QLatin1String(".sha1")));
        QVERIFY(QFileInfo::exists(item + QLatin1String("/A/license.txt")));
        QVERIFY2(QFileInfo(item + QLatin1String("/B")).isDir(), "a package without meta content gets an empty folder");
        // QDir also calls a folder empty that does not exist. The check with isDir() just before
        // is what proves that the folder was created.
        QVERIFY(QDir(item + QLatin1String("/B")).isEmpty());
        QVERIFY2(QDir(item).entryList({ QStringLiteral("*.7z") }, QDir::Files).isEmpty(), "archives are removed");
        QCOMPARE(requestCount(QStringLiteral("GET /repo/A/1.0meta.7z ")), 1);
        QCOMPARE(requestCount(QStringLiteral("GET /repo/B/")), 0);
        // The index is requested with a query made of digits, whereas the archive above was
        // matched with a space directly after its name and so has no query.
        QVERIFY(m_nginx->accessLog().contains(QRegularExpression(QStringLiteral("GET /repo/Updates.xml\\?\\d+ "))));

        // Announced checksum in the cache: no request at all.
        const int before = requestCount(QStringLiteral("GET "));
        {
            PackageManagerCore core;
            Repository repository = repo(QStringLiteral("repo"));
            // Announcing the checksum tells the job which index to expect. As an item of that name
            // is already in the cache, even the index need not be fetched.
            repository.setXmlChecksum(checksum);
            prepareCore(core, { repository });
            const RunResult result = run(core);
            QCOMPARE(result.error, 0);
            QCOMPARE(result.cacheDirs, QStringList { item });
        }
        // The count covers every GET, so a single request for anything, index or archive, would
        // fail here.
        QCOMPARE(requestCount(QStringLiteral("GET ")), before);

        // Without the announcement the index is downloaded, but its archives
        // come from the cache item with the same checksum.
        {
            PackageManagerCore core;
            prepareCore(core, { repo(QStringLiteral("repo")) });
            // The value ends up in front of the digits in the query of the index, as in
            // "?a=1&123", which the pattern below looks for.
            core.setValue(QStringLiteral("UrlQueryString"), QStringLiteral("a=1"));
            const RunResult result = run(core);
            QCOMPARE(result.error, 0);
            QCOMPARE(result.cacheDirs, QStringList { item });
        }
        QVERIFY(m_nginx->accessLog().contains(QRegularExpression(QStringLiteral("GET /repo/Updates.xml\\?a=1&\\d+ "))));
        // Still one request after three runs: the archive of A was downloaded by the first run
        // alone.
        QCOMPARE(requestCount(QStringLiteral("GET /repo/A/1.0meta.7z ")), 1);
    }

    // What lies on disk after a run with a repository URL that carries a
    // login: no password in any file of the cache.
    void noPasswordInTheCache()
    {
        // The login is part of the URL here, the form in which it could most easily slip into a
        // file that records the repository. The user name may be stored, the password may not.
        QVERIFY(makeRepo(QStringLiteral("repo"), { { QStringLiteral("A"), true } }));
        QUrl url = repo(QStringLiteral("repo")).url();
        url.setUserName(QStringLiteral("user"));
        url.setPassword(QStringLiteral("topsecret"));
        PackageManagerCore core;
        prepareCore(core, { Repository(url, true) });
        const RunResult result = run(core);
        QCOMPARE(result.error, 0);
        QCOMPARE(result.cacheDirs.size(), 1);
        QCOMPARE(readAll(result.cacheDirs.first() + QLatin1String("/repository.txt")),
                 url.toEncoded(QUrl::RemovePassword));
        // Walks through the whole cache, subfolders and hidden files included, and not just
        // through the file that is known to hold the URL. A file added to the cache format later
        // is then covered without a change here.
        QDirIterator it(cachePath(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            QVERIFY2(!readAll(file).contains("topsecret"), qPrintable(file));
        }
    }

    // Downloads go to folders inside the cache; what a killed run left there
    // goes with the next run or with clearing the cache, and nothing is left
    // in the temporary directory.
    void downloadFoldersStayInTheCache_data()
    {
        QTest::addColumn<bool>("clear");
        QTest::newRow("next run removes a killed run's folder") << false;
        QTest::newRow("clearing the cache removes it") << true;
    }

    void downloadFoldersStayInTheCache()
    {
        QFETCH(bool, clear);
        QVERIFY(makeRepo(QStringLiteral("repo"), { { QStringLiteral("A"), true } }));
        const QString temp = m_dir->filePath(QStringLiteral("tmp"));
        QVERIFY(QDir().mkpath(temp));
        // On Unix Qt takes its temporary directory from TMPDIR, so a stray download folder would
        // appear in this empty folder and be noticed below. The case's own directory was created
        // earlier and is not affected.
        const QByteArray oldTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(temp));
        // The guard also runs when a failed check leaves the function early; otherwise later cases
        // would create their directories in a folder that has been deleted. A null value means
        // that the variable was not set at all, which is different from set but empty.
        const auto restoreTemp = qScopeGuard([&oldTemp] {
            if (oldTemp.isNull())
                qunsetenv("TMPDIR");
            else
                qputenv("TMPDIR", oldTemp);
        });
        // Stands for the download folder of a run that was killed before it could tidy up. It has
        // to exist before the job first opens the cache.
        const QString leftOver = cachePath() + QLatin1String("/tmp/remoterepo-killed");
        QVERIFY(writeFile(leftOver + QLatin1String("/Updates.xml"), "<Updates/>"));
        PackageManagerCore core;
        prepareCore(core, { repo(QStringLiteral("repo")) });
        RunResult result;
        if (clear) {
            // This job is never started, so no event loop is needed. The cache is opened by
            // resetCache() and then removed by clearCache(), and the job is gone before the checks
            // below look at the disk.
            MetadataJob job;
            job.setPackageManagerCore(&core);
            QVERIFY(job.resetCache(true));
            QVERIFY(job.clearCache());
        } else {
            result = run(core);
        }
        QVERIFY(!QFileInfo::exists(leftOver));
        QVERIFY2(QDir(temp).isEmpty(), qPrintable(QDir(temp).entryList().join(QLatin1Char(' '))));
        if (clear) {
            // Clearing removes the cache folder itself. An ordinary run keeps it, and only the
            // content of its tmp folder must be gone.
            QVERIFY(!QFileInfo::exists(cachePath()));
        } else {
            QCOMPARE(result.error, 0);
            QCOMPARE(result.cacheDirs.size(), 1);
            QVERIFY(QDir(cachePath() + QLatin1String("/tmp")).isEmpty());
        }
    }

    // A plain file where an item folder should be: replaced, not a failure
    // of every later run.
    void damagedItemIsReplaced_data()
    {
        // The two rows reach the damaged item by different ways: with an announced checksum the
        // job looks it up before any download, without one it meets the item when it registers the
        // downloaded index.
        QTest::addColumn<bool>("announced");
        QTest::newRow("checksum announced, taken from the cache") << true;
        QTest::newRow("index downloaded, registered again") << false;
    }

    void damagedItemIsReplaced()
    {
        QFETCH(bool, announced);
        QVERIFY(makeRepo(QStringLiteral("repo"), { { QStringLiteral("A"), true } }));
        const QByteArray checksum = sha1Hex(readAll(www() + QLatin1String("/repo/Updates.xml")));
        const QString item = cachePath() + QLatin1Char('/') + QString::fromLatin1(checksum);
        {
            PackageManagerCore core;
            prepareCore(core, { repo(QStringLiteral("repo")) });
            QCOMPARE(run(core).error, 0);
        }
        // A first run has registered the item, so the manifest still lists it while a plain file
        // now takes the place of its folder.
        QVERIFY(QDir(item).removeRecursively());
        QVERIFY(writeFile(item, "not a folder"));
        // The first pass has to repair the item and the second has to find it in order. One pass
        // alone would not show whether the damage had really been removed from the disk.
        for (int pass = 0; pass < 2; ++pass) {
            PackageManagerCore core;
            Repository repository = repo(QStringLiteral("repo"));
            if (announced)
                repository.setXmlChecksum(checksum);
            prepareCore(core, { repository });
            // ignoreMessage() is an expectation as well: QtTest fails the case if the announced
            // message does not come. The warning is therefore required in the first pass.
            if (pass == 0)
                QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Cannot open .*/Updates.xml.* for reading:")));
            const RunResult result = run(core);
            QCOMPARE(result.error, 0);
            QCOMPARE(result.cacheDirs, QStringList { item });
            QVERIFY(QFileInfo(item + QLatin1String("/A")).isDir());
        }
    }

    void secondProcessHoldsTheCache()
    {
        QVERIFY(makeRepo(QStringLiteral("repo"), { { QStringLiteral("A"), true } }));
        QProcess holder;
        // The helper program takes the lock on the same cache folder from a process of its own.
        // Its path comes from the build as a macro.
        holder.start(QStringLiteral(OKT_CACHE_LOCK_HOLDER), { cachePath() });
        QVERIFY(holder.waitForStarted());
        QVERIFY(holder.waitForReadyRead(10000));
        // The helper prints this line once it holds the lock. Starting the job without waiting for
        // it would make the outcome depend on which process is faster.
        QCOMPARE(holder.readLine().trimmed(), QByteArray("LOCKED"));

        PackageManagerCore core;
        prepareCore(core, { repo(QStringLiteral("repo")) });
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Cannot initialize cache: ")));
        const RunResult result = run(core);
        QCOMPARE(result.error, int(Job::CacheError));
        QVERIFY2(result.errorString.startsWith(QStringLiteral("Cannot initialize cache: Cannot obtain the lock for file")),
                 qPrintable(result.errorString));
        // The job must give up before it contacts any server, since it would have no place to
        // store what it downloads.
        QCOMPARE(requestCount(QStringLiteral("GET ")), 0);
        // The end of its standard input is the helper's signal to finish. Waiting for its exit
        // keeps it from using the cache folder while cleanup() deletes it.
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(10000));
    }

    void checksumMismatch_data()
    {
        QTest::addColumn<bool>("allowUnstable");
        QTest::newRow("unstable components refused") << false;
        QTest::newRow("unstable components allowed") << true;
    }

    // Both rows publish the same wrong checksum and differ in one setting. If unstable components
    // are refused, the mismatch ends the job with an error; if they are allowed, the same text
    // becomes a warning and the job succeeds.
    void checksumMismatch()
    {
        QFETCH(bool, allowUnstable);
        QVERIFY(makeRepo(QStringLiteral("repo"), { { QStringLiteral("A"), true } }));
        const QString updatesPath = www() + QLatin1String("/repo/Updates.xml");
        QByteArray updates = readAll(updatesPath);
        updates = withWrongChecksum(updates);
        QVERIFY(writeFile(updatesPath, updates));

        PackageManagerCore core;
        prepareCore(core, { repo(QStringLiteral("repo")) });
        core.installerSettings().setAllowUnstableComponents(allowUnstable);
        const QString archiveUrl = m_nginx->url(QStringLiteral("/repo/A/1.0meta.7z")).toString();
        if (allowUnstable)
            QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("Checksum mismatch detected for \"%1\".").arg(archiveUrl)));
        const RunResult result = run(core);
        if (!allowUnstable) {
            QCOMPARE(result.error, int(Job::DownloadError));
            QCOMPARE(result.errorString, QStringLiteral("Checksum mismatch detected for \"%1\".").arg(archiveUrl));
        } else {
            QCOMPARE(result.error, 0);
            QCOMPARE(result.mismatches, QStringList { QStringLiteral("A") });
            // The run counts as successful, but the repository with the mismatch does not become a
            // cache item. The package is reported by name instead.
            QVERIFY(result.cacheDirs.isEmpty());
        }
    }

    void repairedRepositoryReportsNoMismatch()
    {
        QVERIFY(makeRepo(QStringLiteral("repo"), { { QStringLiteral("A"), true } }));
        const QString updatesPath = www() + QLatin1String("/repo/Updates.xml");
        const QByteArray original = readAll(updatesPath);
        QByteArray broken = original;
        broken = withWrongChecksum(broken);
        QVERIFY(writeFile(updatesPath, broken));

        PackageManagerCore core;
        prepareCore(core, { repo(QStringLiteral("repo")) });
        core.installerSettings().setAllowUnstableComponents(true);
        // One job object is used for all three runs on purpose: what is tested is that the list of
        // mismatches from one run does not survive into the next. run() would create a new job
        // each time and could not show that.
        MetadataJob job;
        job.setAutoDelete(false);
        job.setPackageManagerCore(&core);
        // Every call makes a new spy, so the signal of an earlier run can't be taken for the end
        // of this one.
        const auto runJob = [&job] {
            QSignalSpy finished(&job, &Job::finished);
            job.start();
            return finished.wait(60000) && job.error() == Job::NoError;
        };
        // Covers one message only. The later runs are made with the correct index and have no
        // mismatch to report.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Checksum mismatch detected for ")));
        QVERIFY(runJob());
        QCOMPARE(job.shaMismatchPackages(), QStringList { QStringLiteral("A") });

        QVERIFY(writeFile(updatesPath, original));
        QVERIFY(runJob());
        QVERIFY(job.shaMismatchPackages().isEmpty());
        // The repaired repository's metadata is there to be used.
        const QList<Metadata *> items = job.metadata();
        QCOMPARE(items.size(), 1);
        QVERIFY(QFileInfo::exists(items.first()->path() + QLatin1String("/A/install.qs")));
        // A third run takes it from the cache.
        QVERIFY(runJob());
        QCOMPARE(job.metadata().size(), 1);
    }

    void checksumSwitchedOffIsLogged()
    {
        QVERIFY(makeRepo(QStringLiteral("repo"), { { QStringLiteral("A"), true } }));
        const QString updatesPath = www() + QLatin1String("/repo/Updates.xml");
        QByteArray updates = readAll(updatesPath);
        // The index switches the test off and has a wrong checksum as well. The run can only
        // succeed if the checksum is really not compared, and the warning proves that the user is
        // told about it.
        updates.replace("<Checksum>true</Checksum>", "<Checksum>false</Checksum>");
        updates = withWrongChecksum(updates);
        QVERIFY(writeFile(updatesPath, updates));
        PackageManagerCore core;
        prepareCore(core, { repo(QStringLiteral("repo")) });
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable(QStringLiteral("The checksum test of the meta archives is switched off by repository \"%1\".")
                                            .arg(repo(QStringLiteral("repo")).url().toString())));
        const RunResult result = run(core);
        QCOMPARE(result.error, 0);
        QCOMPARE(result.cacheDirs.size(), 1);
        QVERIFY(result.mismatches.isEmpty());
    }

    void unifiedRepository()
    {
        QVERIFY(makeRepo(QStringLiteral("repo"), { { QStringLiteral("A"), true }, { QStringLiteral("C"), true } },
                         { QStringLiteral("--unified") }));
        PackageManagerCore core;
        prepareCore(core, { repo(QStringLiteral("repo")) });
        const RunResult result = run(core);
        QCOMPARE(result.error, 0);
        QCOMPARE(result.cacheDirs.size(), 1);
        QVERIFY(QFileInfo::exists(result.cacheDirs.first() + QLatin1String("/C/install.qs")));
        // Two packages with meta files would normally mean two requests for archives named after
        // their versions. Here there must be none of those, and exactly one request for an archive
        // that lies directly in the repository folder, which the pattern ensures by allowing no
        // further slash in the name.
        QCOMPARE(requestCount(QStringLiteral("/1.0meta.7z ")), 0);
        QCOMPARE(int(m_nginx->accessLog().count(QRegularExpression(QStringLiteral("GET /repo/[^/ ?]+\\.7z ")))), 1);
    }

    // The unified archive's name and checksum are the whole text of their
    // elements as a document tree gives it: child elements' text included,
    // comments left out, and texts of spacing only (a no-break space counts)
    // dropped.
    void unifiedIndexTexts()
    {
        QVERIFY(makeRepo(QStringLiteral("repo"), { { QStringLiteral("A"), true }, { QStringLiteral("C"), true } },
                         { QStringLiteral("--unified") }));
        const QString updatesPath = www() + QLatin1String("/repo/Updates.xml");
        QByteArray updates = readAll(updatesPath);
        // The pattern asks for all 40 hex digits because the text is cut into pieces below and
        // must be complete. In an index with a unified archive, the first match is the checksum of
        // that archive.
        const QRegularExpressionMatch sha1 = QRegularExpression(QStringLiteral("<SHA1>([0-9a-f]{40})</SHA1>"))
                                                 .match(QString::fromUtf8(updates));
        const QRegularExpressionMatch name = QRegularExpression(QStringLiteral("<MetadataName>([^<]+)</MetadataName>"))
                                                 .match(QString::fromUtf8(updates));
        QVERIFY(sha1.hasMatch() && name.hasMatch());
        const QByteArray hex = sha1.captured(1).toLatin1();
        const QByteArray archive = name.captured(1).toUtf8();
        // The 40 digits are spread over a child element (10), plain text after a comment (10) and
        // a CDATA section (20). Joined in order they give the original checksum again, provided
        // that the spacing between the parts and the comment are left out.
        updates.replace(sha1.captured().toUtf8(),
                        QByteArray("<SHA1>\n  <part>" + hex.left(10) + "</part><!-- rest -->" + hex.mid(10, 10)
                                   + "<![CDATA[" + hex.mid(20) + "]]>\n</SHA1>"));
        // The name is split after its fourth character, with a processing instruction and an
        // element holding just a no-break space in between. If any of these got into the text, the
        // job would ask for an archive that does not exist.
        updates.replace(name.captured().toUtf8(),
                        QByteArray("<MetadataName>\n <b>" + archive.left(4) + "</b>\n <?note a?><i>&#160;</i>"
                                   + archive.mid(4) + "<!-- end -->\n</MetadataName>"));
        QVERIFY(writeFile(updatesPath, updates));
        PackageManagerCore core;
        prepareCore(core, { repo(QStringLiteral("repo")) });
        const RunResult result = run(core);
        QCOMPARE(result.error, 0);
        QCOMPARE(result.cacheDirs.size(), 1);
        QVERIFY(result.mismatches.isEmpty());
        QVERIFY(QFileInfo::exists(result.cacheDirs.first() + QLatin1String("/C/install.qs")));
        // The exact name followed by a space shows that the request used the name as put together
        // from its parts, with nothing added.
        QCOMPARE(requestCount(QStringLiteral("GET /repo/") + QString::fromUtf8(archive) + QLatin1Char(' ')), 1);
    }

    // The first Checksum element decides whether the archives' checksums
    // are tested, by its text as a document tree gives it.
    void checksumElementText_data()
    {
        QTest::addColumn<QByteArray>("checksum");
        QTest::addColumn<bool>("tested");
        // The pieces "TR" and "UE" join to "TRUE", which counts as true, so case is ignored in the
        // comparison.
        QTest::newRow("text in a child element, spacing dropped")
            << QByteArray("<Checksum>\n <b>TR</b>UE</Checksum>") << true;
        QTest::newRow("a no-break space alone is dropped too")
            << QByteArray("<Checksum><b>&#160;</b>true</Checksum>") << true;
        // Spacing is dropped only if a text consists of nothing else. Here it belongs to " true",
        // which is not equal to true, and the checksum test is off.
        QTest::newRow("spacing within the text stays") << QByteArray("<Checksum> true</Checksum>") << false;
        QTest::newRow("the first of two decides: on")
            << QByteArray("<Checksum>True</Checksum><Checksum>false</Checksum>") << true;
        QTest::newRow("the first of two decides: off")
            << QByteArray("<Checksum>false</Checksum><Checksum>true</Checksum>") << false;
    }

    void checksumElementText()
    {
        QFETCH(QByteArray, checksum);
        QFETCH(bool, tested);
        QVERIFY(makeRepo(QStringLiteral("repo"), { { QStringLiteral("A"), true } }));
        const QString updatesPath = www() + QLatin1String("/repo/Updates.xml");
        QByteArray updates = readAll(updatesPath);
        // Without this check a change in the generated index would make the replacement do
        // nothing, and a row could then pass without ever using its own element.
        QVERIFY(updates.contains("<Checksum>true</Checksum>"));
        updates.replace("<Checksum>true</Checksum>", checksum);
        // The checksum is wrong in every row, which makes the outcome visible: a run that fails
        // has compared it, a run that succeeds has not.
        updates = withWrongChecksum(updates);
        QVERIFY(writeFile(updatesPath, updates));
        PackageManagerCore core;
        prepareCore(core, { repo(QStringLiteral("repo")) });
        core.installerSettings().setAllowUnstableComponents(false);
        const QString archiveUrl = m_nginx->url(QStringLiteral("/repo/A/1.0meta.7z")).toString();
        if (!tested) {
            QTest::ignoreMessage(QtWarningMsg,
                                 qPrintable(QStringLiteral("The checksum test of the meta archives is switched off by repository \"%1\".")
                                                .arg(repo(QStringLiteral("repo")).url().toString())));
        }
        const RunResult result = run(core);
        if (tested) {
            QCOMPARE(result.error, int(Job::DownloadError));
            QCOMPARE(result.errorString, QStringLiteral("Checksum mismatch detected for \"%1\".").arg(archiveUrl));
        } else {
            QCOMPARE(result.error, 0);
            QCOMPARE(result.cacheDirs.size(), 1);
        }
    }

    // Within a PackageUpdate element a later Name, Version or SHA1 overrides
    // an earlier one, and each is the whole text of its element. Package A
    // has meta files, B has none and gets an empty folder.
    void packageChildren_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<bool>("mismatch");
        const QString zeros = QString::fromLatin1(WrongSha1Element);
        // The added elements come before the real Version and SHA1 of the package. If the earlier
        // ones won, the job would ask for A/9.9meta.7z or report a mismatch.
        QTest::newRow("earlier Version and SHA1 are overridden")
            << QStringLiteral("<Name>A</Name>") << QStringLiteral("<Name>A</Name><Version>9.9</Version>") + zeros
            << false;
        // The group runs from the script of A to the first checksum after it, and the wrong
        // checksum is put behind that. Being the last one, it decides, so this is the row that
        // must fail.
        QTest::newRow("a later SHA1 overrides the right one")
            << QStringLiteral("(<Script>install.qs</Script>[\\s\\S]*?<SHA1>[0-9a-f]{40}</SHA1>)")
            << QStringLiteral("\\1") + zeros << true;
        // If the first name won, the item would get a folder called Decoy, which the comparison of
        // the folder list would reveal.
        QTest::newRow("an earlier Name is overridden")
            << QStringLiteral("<Name>B</Name>") << QStringLiteral("<Name>Decoy</Name><Name>B</Name>") << false;
        QTest::newRow("name in a child element, spacing dropped")
            << QStringLiteral("<Name>B</Name>") << QStringLiteral("<Name>\n <x>B</x>\n <!-- c --></Name>") << false;
        // The parts "1", "." and "0" have to give "1.0" again, while the single spaces around them
        // are dropped. The group puts the display name between the two elements back in place.
        QTest::newRow("version in parts and CDATA")
            << QStringLiteral("<Name>A</Name>(\\s*<DisplayName>A</DisplayName>\\s*)<Version>1.0</Version>")
            << QStringLiteral("<Name>A</Name>\\1<Version> <v>1</v>.<![CDATA[0]]> </Version>") << false;
    }

    void packageChildren()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, replacement);
        QFETCH(bool, mismatch);
        QVERIFY(makeRepo(QStringLiteral("repo"), { { QStringLiteral("A"), true }, { QStringLiteral("B"), false } }));
        const QString updatesPath = www() + QLatin1String("/repo/Updates.xml");
        QString updates = QString::fromUtf8(readAll(updatesPath));
        const QRegularExpression expression(pattern);
        // The pattern must match exactly once. With no match the row would test an unchanged
        // index, and with several it would alter other packages too.
        QCOMPARE(updates.count(expression), 1);
        updates.replace(expression, replacement);
        QVERIFY(writeFile(updatesPath, updates.toUtf8()));
        PackageManagerCore core;
        prepareCore(core, { repo(QStringLiteral("repo")) });
        core.installerSettings().setAllowUnstableComponents(false);
        const QString archiveUrl = m_nginx->url(QStringLiteral("/repo/A/1.0meta.7z")).toString();
        const RunResult result = run(core);
        // Holds for the row with the mismatch as well: the archive has to be downloaded before its
        // checksum can be compared. The path also shows that name and version were read as A and
        // 1.0.
        QCOMPARE(requestCount(QStringLiteral("GET /repo/A/1.0meta.7z ")), 1);
        if (mismatch) {
            QCOMPARE(result.error, int(Job::DownloadError));
            QCOMPARE(result.errorString, QStringLiteral("Checksum mismatch detected for \"%1\".").arg(archiveUrl));
            return;
        }
        QCOMPARE(result.error, 0);
        QCOMPARE(result.cacheDirs.size(), 1);
        QVERIFY(QFileInfo::exists(result.cacheDirs.first() + QLatin1String("/A/install.qs")));
        QVERIFY(QFileInfo(result.cacheDirs.first() + QLatin1String("/B")).isDir());
        const QStringList folders = QDir(result.cacheDirs.first()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        // Compares the complete list and not just the presence of A and B, so a folder created
        // under an overridden name fails the case.
        QCOMPARE(folders, QStringList({ QStringLiteral("A"), QStringLiteral("B") }));
    }

    // A cache task that failed has told the job its error when it finished;
    // the job's end must not raise it a second time (which aborted the
    // process).
    void failedCacheTaskEndsTheJob()
    {
        QVERIFY(makeRepo(QStringLiteral("repo"), { { QStringLiteral("A"), true } }));
        const QString updatesPath = www() + QLatin1String("/repo/Updates.xml");
        QByteArray updates = readAll(updatesPath);
        // The index lists a script that the meta archive lacks.
        QCOMPARE(updates.count("<Script>install.qs</Script>"), 1);
        updates.replace("<Script>install.qs</Script>", "<Script>install.qs</Script><Script>missing.qs</Script>");
        QVERIFY(writeFile(updatesPath, updates));
        PackageManagerCore core;
        prepareCore(core, { repo(QStringLiteral("repo")) });
        // The two warnings show the way the failure takes: the listed script can't be opened in
        // the unpacked item, so the item is invalid and the cache refuses to register it. The
        // download itself has gone well up to that point.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Cannot open .*/A/missing\\.qs\" for reading: ")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Cannot register invalid item with checksum ")));
        const RunResult result = run(core);
        QCOMPARE(result.error, int(Job::CacheError));
        QVERIFY2(result.errorString.startsWith(QStringLiteral("Cannot register invalid item with checksum ")),
                 qPrintable(result.errorString));
    }

    // The valid value makes the job work in batches and number its messages; the others must leave
    // the normal behaviour untouched. The last value is a proper number but larger than
    // 2147483647, the maximum of a 32-bit int.
    void batchSize_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("counted");
        QTest::newRow("1 gives one file per batch") << QByteArray("1") << true;
        QTest::newRow("0 is ignored") << QByteArray("0") << false;
        QTest::newRow("-5 is ignored") << QByteArray("-5") << false;
        QTest::newRow("abc is ignored") << QByteArray("abc") << false;
        QTest::newRow("3000000000 is ignored") << QByteArray("3000000000") << false;
    }

    void batchSize()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, counted);
        QSet<Repository> repositories;
        // Every repository has one package with meta files, so there are three indexes and three
        // archives to fetch. With one file per batch, both stages count to 3.
        for (const char *name : { "r1", "r2", "r3" }) {
            QVERIFY(makeRepo(QString::fromLatin1(name), { { QStringLiteral("P") + QString::fromLatin1(name), true } }));
            repositories.insert(repo(QString::fromLatin1(name)));
        }
        // Has to be set before the job runs. cleanup() removes it, also after a failed check.
        qputenv("OKT_METADATA_SIZE", value);
        PackageManagerCore core;
        prepareCore(core, repositories);
        const RunResult result = run(core);
        QCOMPARE(result.error, 0);
        QCOMPARE(result.cacheDirs.size(), 3);
        const QString xmlText = QStringLiteral("Retrieving information from remote repositories...");
        const QString metaText = QStringLiteral("Retrieving meta information from remote repository...");
        QStringList expected;
        // With batches, six messages are expected: " Retrieving information from remote
        // repositories... 1/3 " to 3/3, then the same for the meta information. All index batches
        // must come before the first archive batch. Otherwise each text appears once, without a
        // counter.
        if (counted) {
            for (const QString &text : { xmlText, metaText }) {
                for (int i = 1; i <= 3; ++i)
                    expected << QStringLiteral(" %1 %2/3 ").arg(text).arg(i);
            }
        } else {
            expected << xmlText << metaText;
        }
        QStringList seen;
        // Other messages of the job are left out, so this list depends only on the number and
        // order of the batches.
        for (const QString &info : result.infos) {
            if (info.contains(QLatin1String("Retrieving")))
                seen << info;
        }
        QCOMPARE(seen, expected);
    }

    void brokenIndexIsSkipped_data()
    {
        QTest::addColumn<QByteArray>("index");
        QTest::addColumn<QString>("warning");
        QTest::newRow("malformed XML") << QByteArray("<Updates><PackageUpdate>") << "^Cannot fetch a valid version of Updates.xml from repository ";
        // Seen from an item folder, which is cache/<checksum> in the case's directory, this name
        // would lead to "escape" directly in that directory. The case checks at the end that
        // nothing was created there.
        QTest::newRow("package name leaving the item folder")
            << MetadataFixtures::updatesXml(MetadataFixtures::packageXml("../../escape", "<Script>install.qs</Script>"))
            << "invalid package or archive name \"../../escape\".$";
        QTest::newRow("version with a separator")
            << MetadataFixtures::updatesXml(MetadataFixtures::packageXml("A", "<Script>install.qs</Script>", "1/../../x"))
            << "invalid package or archive name \"1/../../x\".$";
        // The nesting sits inside the Name element and is far beyond the limit. The row shows that
        // the parser stops at the limit with a message and does not descend further.
        QTest::newRow("package name nested 100,000 levels deep")
            << MetadataFixtures::updatesXml(MetadataFixtures::packageXml(MetadataFixtures::nestedElements(100000),
                                                                         "<Script>install.qs</Script>"))
            << ": Elements are nested deeper than 256 levels at line 1, column \\d+\\.$";
        QTest::newRow("unified archive name leaving the folder")
            << QByteArray("<Updates><SHA1>00</SHA1><MetadataName>../x.7z</MetadataName></Updates>")
            << "invalid package or archive name \"../x.7z\".$";

        // The whole message of a refused index, word for word.
        const auto refused = [](const char *cause) -> QString {
            // The cause is escaped because it contains characters such as dots that have a meaning
            // in a pattern. The closing anchor makes sure that nothing follows the cause, and only
            // the URL is left open.
            return QStringLiteral("^Cannot fetch a valid version of Updates\\.xml from repository \\S+: ")
                + QRegularExpression::escape(QString::fromLatin1(cause)) + QLatin1Char('$');
        };
        const QByteArray package = MetadataFixtures::packageXml("A", "<Script>install.qs</Script>");
        const QByteArray deep = MetadataFixtures::nestedElements(300);
        QTest::newRow("malformed index: tag mismatch")
            << QByteArray("<Updates><PackageUpdate><Name>A</Updates>") << refused("Opening and ending tag mismatch.");
        QTest::newRow("malformed index: ends inside an element")
            << QByteArray("<Updates><PackageUpdate>") << refused("Premature end of document.");
        QTest::newRow("malformed index: undeclared entity")
            << MetadataFixtures::updatesXml(MetadataFixtures::packageXml("&x;", "<Script>install.qs</Script>"))
            << refused("Entity 'x' not declared.");
        QTest::newRow("malformed index: character reference to NUL")
            << MetadataFixtures::updatesXml(package, "<Checksum>&#0;</Checksum>") << refused("Invalid character reference.");
        QTest::newRow("malformed index: two document type declarations")
            << "<!DOCTYPE Updates><!DOCTYPE Updates>" + MetadataFixtures::updatesXml(package)
            << refused("Multiple DTD sections are not allowed");
        QTest::newRow("trailing garbage after the root element")
            << MetadataFixtures::updatesXml(package) + "garbage" << refused("Extra content at end of document.");
        QTest::newRow("second root element")
            << MetadataFixtures::updatesXml(package) + "<Updates/>" << refused("Extra content at end of document.");
        // Updates, PackageUpdate and Name are levels 1 to 3, so the 254th nested element is level
        // 257 and breaks the limit. The line begins with 8 characters, and 254 start tags of 3
        // characters follow: 8 + 762 = 770, the end of the offending tag.
        QTest::newRow("too-deep index, on its third line")
            << "<Updates>\n<PackageUpdate>\n  <Name>" + deep + "</Name><Script>install.qs</Script></PackageUpdate></Updates>"
            << refused("Elements are nested deeper than 256 levels at line 3, column 770.");
        // Both errors are present, and the one that comes first in the text is reported.
        QTest::newRow("too-deep index after a tag mismatch")
            << "<Updates><a></b>" + deep + "</Updates>" << refused("Opening and ending tag mismatch.");
        // Updates is level 1 here, so the 256th nested element is the first one too deep: 9
        // characters for "<Updates>" and 256 times 3 give column 777. The wrong end tag comes
        // later and is not mentioned.
        QTest::newRow("too-deep index before a tag mismatch")
            << "<Updates>" + deep + "</b></Updates>" << refused("Elements are nested deeper than 256 levels at line 1, column 777.");
        // The two declarations take 18 characters each, which moves the column from 777 to 813.
        // Unlike a tag mismatch, the second declaration does not take precedence over the nesting
        // that follows it, although it comes first.
        QTest::newRow("too-deep index after two document type declarations")
            << "<!DOCTYPE Updates><!DOCTYPE Updates><Updates>" + deep + "</Updates>"
            << refused("Elements are nested deeper than 256 levels at line 1, column 813.");
    }

    void brokenIndexIsSkipped()
    {
        QFETCH(QByteArray, index);
        QFETCH(QString, warning);
        // The intact repository beside the broken one shows that a refused index costs just its
        // own repository: the run succeeds with one item.
        QVERIFY(makeRepo(QStringLiteral("good"), { { QStringLiteral("A"), true } }));
        QVERIFY(writeFile(www() + QLatin1String("/bad/Updates.xml"), index));
        PackageManagerCore core;
        prepareCore(core, { repo(QStringLiteral("good")), repo(QStringLiteral("bad")) });
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
        const RunResult result = run(core);
        QCOMPARE(result.error, 0);
        QCOMPARE(result.cacheDirs.size(), 1);
        // Counts everything below /bad/, so the index was requested once, was not tried again, and
        // no archive named in it was requested.
        QCOMPARE(requestCount(QStringLiteral("GET /bad/")), 1);
        QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("escape"))));
    }

    void missingIndexIsLoggedAndSkipped()
    {
        QVERIFY(makeRepo(QStringLiteral("good"), { { QStringLiteral("A"), true } }));
        PackageManagerCore core;
        // No repository of the name "nothing" was made, so the server has no index to deliver. The
        // warning has to name the URL, because the job's own result shows no error.
        prepareCore(core, { repo(QStringLiteral("nothing")), repo(QStringLiteral("good")) });
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Network error while downloading .*/nothing/Updates.xml")));
        const RunResult result = run(core);
        QCOMPARE(result.error, 0);
        QCOMPARE(result.cacheDirs.size(), 1);
    }

    // A repository whose server never answers no longer holds the run.
    void silentServerIsSkipped()
    {
        QVERIFY(makeRepo(QStringLiteral("good"), { { QStringLiteral("A"), true } }));
        TestServers::PythonServer silent(m_dir->path());
        QVERIFY(silent.start());
        // The timeout is a static setting of Downloader and would stay this short for the cases
        // that follow. The guard puts the default back even if a check fails.
        Downloader::setStallTimeout(300);
        const auto restoreTimeout = qScopeGuard([] { Downloader::setStallTimeout(Downloader::DefaultStallTimeout); });
        PackageManagerCore core;
        prepareCore(core, { Repository(silent.url(QStringLiteral("/silent/repo")), true), repo(QStringLiteral("good")) });
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("/silent/repo/Updates.xml\\?\\d+': no data received ")));
        const RunResult result = run(core);
        QCOMPARE(result.error, 0);
        // The paths are compared and not just their number, which proves that the item comes from
        // the repository that answered.
        QCOMPARE(result.repositoryPaths, QStringList { QStringLiteral("/good") });
    }

    void serverAuthenticationWithoutAnswer()
    {
        QVERIFY(makeRepo(QStringLiteral("auth/repo"), { { QStringLiteral("A"), true } }));
        PackageManagerCore core;
        prepareCore(core, { repo(QStringLiteral("auth/repo")) });
        // The pattern matches any text that is not empty. It takes one warning out of the log and
        // does not test how it is worded.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(".")));
        const RunResult result = run(core);
        // Unlike an index that is missing or broken, a refused login ends the whole job. This core
        // is not a command-line instance, so nobody is asked for a user name.
        QCOMPARE(result.error, int(Job::DownloadError));
        QCOMPARE(result.errorString, QStringLiteral("Authentication failed."));
    }

    // Runs the test function as a child process with the repository URL in
    // its environment and "user" and "secret" on its standard input, where
    // the command-line prompt reads them; returns the child's output.
    QByteArray runPromptedChild(const QString &function, const QUrl &url, bool *ok)
    {
        QProcess child;
        // The child runs init() of its own and gets its own server and directory. The URL and the
        // cache path of the parent are passed on through the environment, as the repository to be
        // fetched is the one the parent serves.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("OKT_TEST_AUTH_URL"), url.toString());
        environment.insert(QStringLiteral("OKT_TEST_AUTH_CACHE"), cachePath());
        child.setProcessEnvironment(environment);
        // A function name as argument makes QtTest run that one function.
        child.start(QCoreApplication::applicationFilePath(), { function });
        *ok = child.waitForStarted();
        // Both answers are written at once and the channel is closed. A prompt for which there is
        // no answer left then meets the end of the input and does not block until the timeout.
        child.write("user\nsecret\n");
        child.closeWriteChannel();
        *ok = *ok && child.waitForFinished(60000) && child.exitCode() == 0;
        return child.readAllStandardOutput() + child.readAllStandardError();
    }

    // The child side: a command-line run with this repository, its result
    // printed as "RESULT <error> <items>".
    RunResult runAsPromptedChild(const Repository &repository)
    {
        // The core is set up by hand because prepareCore() would use the cache path of the child's
        // own directory. The command-line setting is what makes the job ask for the login on the
        // terminal.
        PackageManagerCore core;
        core.setInstaller();
        core.setCommandLineInstance(true);
        core.installerSettings().setLocalCachePath(qEnvironmentVariable("OKT_TEST_AUTH_CACHE"));
        core.installerSettings().setPersistentLocalCache(true);
        core.installerSettings().setDefaultRepositories({ repository });
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(".")));
        const RunResult result = run(core);
        // The parent finds these lines in the collected output. The password is printed as its
        // SHA-1 so that the parent can compare it and can still demand that the plain text appears
        // nowhere.
        std::printf("RESULT %d %d\n", result.error, int(result.cacheDirs.size()));
        const QSet<Repository> defaults = core.installerSettings().defaultRepositories();
        for (const Repository &r : defaults)
            std::printf("REPOSITORY %s %s\n", qPrintable(r.username()), sha1Hex(r.password().toUtf8()).constData());
        // printf() has a buffer that is separate from the one Qt's own output uses. Flushing here
        // hands the lines over before the test framework goes on writing.
        std::fflush(stdout);
        return result;
    }

    // The command-line prompt, answered through standard input of a child
    // process that runs the case below.
    void commandLineAuthentication()
    {
        QVERIFY(makeRepo(QStringLiteral("auth/repo"), { { QStringLiteral("A"), true } }));
        bool ok = false;
        const QByteArray output = runPromptedChild(QStringLiteral("commandLineAuthenticationChild"),
                                                   repo(QStringLiteral("auth/repo")).url(), &ok);
        QVERIFY2(ok, output.constData());
        QVERIFY2(output.contains("Username: "), output.constData());
        QVERIFY2(output.contains("RESULT 0 1"), output.constData());
        // The word was sent to the child as the password, so finding it in the output would mean
        // that the prompt or a message had repeated it.
        QVERIFY2(!output.contains("secret"), "the password is never printed");
    }

    void commandLineAuthenticationChild()
    {
        // When the whole test program runs, this slot is called like every other one. The variable
        // is then not set and the case is skipped.
        const QString url = qEnvironmentVariable("OKT_TEST_AUTH_URL");
        if (url.isEmpty())
            QSKIP("Runs only as the child process of commandLineAuthentication.");
        runAsPromptedChild(Repository(QUrl(url), true));
    }

    // The repository redirects to another origin that asks for a login: the
    // answer is that origin's and leaves the repository's own credentials.
    void credentialsForTheOriginThatAsked()
    {
        QVERIFY(makeRepo(QStringLiteral("auth/repo"), { { QStringLiteral("A"), true } }));
        TestServers::PythonServer forwarder(m_dir->path());
        QVERIFY(forwarder.start());
        bool ok = false;
        // The number in the path tells the forwarding server the port of nginx to redirect to. The
        // two servers differ in their port and are thus different origins.
        const QByteArray output = runPromptedChild(
            QStringLiteral("credentialsForTheOriginThatAskedChild"),
            forwarder.url(QStringLiteral("/forward/%1/auth/repo").arg(m_nginx->port())), &ok);
        QVERIFY2(ok, output.constData());
        // Index and archive are separate requests that both need the login. One prompt means that
        // the answer was remembered for the origin that asked.
        QVERIFY2(output.count("Username: ") == 1, output.constData());
        QVERIFY2(output.contains("RESULT 0 1"), output.constData());
        // The repository was configured with these credentials, and the typed "user" and "secret"
        // must not have replaced them.
        QVERIFY2(output.contains(QByteArray("REPOSITORY own-user " + sha1Hex("own-password"))), output.constData());
        // The meta archive went the same way and took the same login.
        QVERIFY(m_nginx->accessLog().contains(QLatin1String("GET /auth/repo/A/1.0meta.7z HTTP/1.1\" 200")));
    }

    void credentialsForTheOriginThatAskedChild()
    {
        const QString url = qEnvironmentVariable("OKT_TEST_AUTH_URL");
        if (url.isEmpty())
            QSKIP("Runs only as the child process of credentialsForTheOriginThatAsked.");
        Repository repository(QUrl(url), true);
        // Set so that there is something to overwrite: without credentials of its own, the
        // repository could not show whether the typed login was stored in it.
        repository.setUsername(QStringLiteral("own-user"));
        repository.setPassword(QStringLiteral("own-password"));
        runAsPromptedChild(repository);
    }

    void repositoryActions_data()
    {
        QTest::addColumn<QByteArray>("action");
        QTest::addColumn<QStringList>("expectedRepositories");
        QTest::addColumn<int>("firstIndexRequests");
        QTest::addColumn<bool>("secondConfigured");
        // The URL is relative to the repository that carries the action: "../second" from /first
        // gives /second. The credentials in the action are checked at the end of the case.
        QTest::newRow("add with a relative URL")
            << QByteArray("<Repository action=\"add\" url=\"../second\" displayname=\"Second\" username=\"u\" password=\"p\"/>")
            << QStringList { QStringLiteral("/first"), QStringLiteral("/second") } << 1 << false;
        // The first index has to be read to learn of the replacement, so it is requested once
        // although its repository is not in the result.
        QTest::newRow("replace the first by the second")
            << QByteArray("<Repository action=\"replace\" oldUrl=\"%FIRST%\" newUrl=\"../second\"/>")
            << QStringList { QStringLiteral("/second") } << 1 << false;
        // The only row in which the second repository is configured from the start, as otherwise
        // there would be nothing to remove.
        QTest::newRow("remove the second")
            << QByteArray("<Repository action=\"remove\" url=\"../second\"/>")
            << QStringList { QStringLiteral("/first") } << 1 << true;
        QTest::newRow("unknown action is ignored")
            << QByteArray("<Repository action=\"rename\" url=\"../second\"/>")
            << QStringList { QStringLiteral("/first") } << 1 << false;
        QTest::newRow("remove an unknown repository changes nothing")
            << QByteArray("<Repository action=\"remove\" url=\"../third\"/>")
            << QStringList { QStringLiteral("/first") } << 1 << false;
    }

    void repositoryActions()
    {
        QFETCH(QByteArray, action);
        QFETCH(QStringList, expectedRepositories);
        QFETCH(int, firstIndexRequests);
        QFETCH(bool, secondConfigured);
        QVERIFY(makeRepo(QStringLiteral("first"), { { QStringLiteral("A"), true } }));
        QVERIFY(makeRepo(QStringLiteral("second"), { { QStringLiteral("B"), true } }));
        const QString firstIndex = www() + QLatin1String("/first/Updates.xml");
        QByteArray updates = readAll(firstIndex);
        // The old URL must be absolute and contains the port, which is known only now that the
        // server is running.
        action.replace("%FIRST%", repo(QStringLiteral("first")).url().toEncoded());
        updates.replace("</Updates>", QByteArray("<RepositoryUpdate>" + action + "</RepositoryUpdate></Updates>"));
        QVERIFY(writeFile(firstIndex, updates));

        PackageManagerCore core;
        QSet<Repository> configured { repo(QStringLiteral("first")) };
        if (secondConfigured)
            configured.insert(repo(QStringLiteral("second")));
        prepareCore(core, configured);
        const RunResult result = run(core);
        QCOMPARE(result.error, 0);
        QCOMPARE(result.repositoryPaths, expectedRepositories);
        // In the rows that change the repositories the job starts over, and the first index must
        // not be downloaded a second time for that.
        QCOMPARE(requestCount(QStringLiteral("GET /first/Updates.xml")), firstIndexRequests);
        // The credentials of an added repository arrive with it.
        if (expectedRepositories.contains(QStringLiteral("/second")) && action.contains("username")) {
            const QSet<Repository> defaults = core.installerSettings().defaultRepositories();
            bool found = false;
            // Looks in the settings and not in the job, since the added repository has to be
            // entered there together with its user name.
            for (const Repository &r : defaults)
                found = found || (r.url().path() == QLatin1String("/second") && r.username() == QLatin1String("u"));
            QVERIFY(found);
        }
    }

    // Actions that would send the job round and round: each row must end,
    // and each index is downloaded once.
    void repositoryActionsEnd_data()
    {
        QTest::addColumn<QStringList>("actions"); // of first, second, third
        QTest::addColumn<QStringList>("expectedRepositories");
        QTest::addColumn<bool>("loopWarning");
        QTest::addColumn<bool>("thirdConfigured");
        QTest::newRow("replace by itself with a display name")
            << QStringList { QStringLiteral("<Repository action=\"replace\" oldUrl=\"%first%\" newUrl=\"%first%\" "
                                            "displayname=\"First\"/>"),
                             QString(), QString() }
            << QStringList { QStringLiteral("/first") } << false << false;
        // The first index leads to the second, whose index leads back to the first. That one has
        // been fetched before, so the action is ignored with a warning, and the second repository
        // is the one that remains.
        QTest::newRow("two repositories replace each other")
            << QStringList { QStringLiteral("<Repository action=\"replace\" oldUrl=\"%first%\" newUrl=\"%second%\"/>"),
                             QStringLiteral("<Repository action=\"replace\" oldUrl=\"%second%\" newUrl=\"%first%\"/>"),
                             QString() }
            << QStringList { QStringLiteral("/second") } << true << false;
        QTest::newRow("chain of adds")
            << QStringList { QStringLiteral("<Repository action=\"add\" url=\"%second%\"/>"),
                             QStringLiteral("<Repository action=\"add\" url=\"%third%\"/>"), QString() }
            << QStringList { QStringLiteral("/first"), QStringLiteral("/second"), QStringLiteral("/third") } << false
            << false;
        // The third repository is fetched in the same pass as the first, whose action then causes
        // a new pass. It must be in the result and must not be downloaded again.
        QTest::newRow("add beside a repository of the same pass")
            << QStringList { QStringLiteral("<Repository action=\"add\" url=\"%second%\"/>"), QString(), QString() }
            << QStringList { QStringLiteral("/first"), QStringLiteral("/second"), QStringLiteral("/third") } << false
            << true;
    }

    void repositoryActionsEnd()
    {
        QFETCH(QStringList, actions);
        QFETCH(QStringList, expectedRepositories);
        QFETCH(bool, loopWarning);
        QFETCH(bool, thirdConfigured);
        const QStringList names { QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third") };
        for (int i = 0; i < names.size(); ++i) {
            QVERIFY(makeRepo(names.at(i), { { QStringLiteral("P") + QString::number(i), true } }));
            if (actions.at(i).isEmpty())
                continue;
            // The URLs contain the port of the running server, so the placeholders of the row are
            // filled in here.
            QString action = actions.at(i);
            for (const QString &name : names)
                action.replace(QLatin1Char('%') + name + QLatin1Char('%'), repo(name).url().toString());
            const QString index = www() + QLatin1Char('/') + names.at(i) + QLatin1String("/Updates.xml");
            QByteArray updates = readAll(index);
            updates.replace("</Updates>", QByteArray("<RepositoryUpdate>" + action.toUtf8() + "</RepositoryUpdate></Updates>"));
            QVERIFY(writeFile(index, updates));
        }

        PackageManagerCore core;
        QSet<Repository> configured { repo(QStringLiteral("first")) };
        if (thirdConfigured)
            configured.insert(repo(QStringLiteral("third")));
        prepareCore(core, configured);
        if (loopWarning)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("lead back to repositories fetched before")));
        const RunResult result = run(core);
        QCOMPARE(result.error, 0);
        QCOMPARE(result.repositoryPaths, expectedRepositories);
        for (const QString &name : names) {
            // A repository counts as fetched if it is in the result. In the row with the loop the
            // first one counts too: it was replaced by the second, but its index had to be read
            // for that. The condition of ?: is the whole expression before it, both sides of the
            // || included.
            const int expected = expectedRepositories.contains(QLatin1Char('/') + name)
                    || (loopWarning && name != QLatin1String("third")) ? 1 : 0;
            QCOMPARE(requestCount(QLatin1String("GET /") + name + QLatin1String("/Updates.xml")), expected);
        }
    }

    // A server that names a new repository in every index: followed up to a
    // bound, then the run goes on with what it has.
    void endlessChainOfAddsEnds()
    {
        TestServers::PythonServer chain(m_dir->path());
        QVERIFY(chain.start());
        PackageManagerCore core;
        prepareCore(core, { Repository(chain.url(QStringLiteral("/chain-repo/0")), true) });
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("are ignored: the repositories changed 100 times")));
        const RunResult result = run(core);
        QCOMPARE(result.error, 0);
        // The repository configured at the start plus one for each of the 100 permitted changes
        // makes 101 items. The equal number of requests shows that no index was fetched twice
        // along the way.
        QCOMPARE(result.cacheDirs.size(), 101);
        QCOMPARE(chain.requests().size(), 101);
    }

    void temporaryRepositoryActions_data()
    {
        QTest::addColumn<QByteArray>("action");
        QTest::addColumn<int>("expectedItems");
        QTest::newRow("only remove actions change nothing")
            << QByteArray("<Repository action=\"remove\" url=\"../second\"/>") << 1;
        QTest::newRow("an added repository joins the temporary ones")
            << QByteArray("<Repository action=\"add\" url=\"../second\"/>") << 2;
    }

    void temporaryRepositoryActions()
    {
        QFETCH(QByteArray, action);
        QFETCH(int, expectedItems);
        QVERIFY(makeRepo(QStringLiteral("first"), { { QStringLiteral("A"), true } }));
        QVERIFY(makeRepo(QStringLiteral("second"), { { QStringLiteral("B"), true } }));
        const QString firstIndex = www() + QLatin1String("/first/Updates.xml");
        QByteArray updates = readAll(firstIndex);
        updates.replace("</Updates>", QByteArray("<RepositoryUpdate>" + action + "</RepositoryUpdate></Updates>"));
        QVERIFY(writeFile(firstIndex, updates));

        PackageManagerCore core;
        // The default repository is never created. It is there to show that it is left alone as
        // long as temporary repositories replace the defaults, which the last check confirms with
        // zero requests.
        prepareCore(core, { repo(QStringLiteral("default")) });
        Repository temporary(m_nginx->url(QStringLiteral("/first")), false);
        core.installerSettings().setTemporaryRepositories({ temporary }, true);
        const RunResult result = run(core);
        QCOMPARE(result.error, 0);
        QCOMPARE(result.cacheDirs.size(), expectedItems);
        // An added repository has to be entered in the same group as the one whose index named it,
        // so the temporary repositories in the settings grow from one to two.
        QCOMPARE(core.installerSettings().temporaryRepositories().size(), expectedItems);
        QCOMPARE(requestCount(QStringLiteral("GET /default/")), 0);
    }

    void cachedIndexWithActionsRestarts()
    {
        QVERIFY(makeRepo(QStringLiteral("first"), { { QStringLiteral("A"), true } }));
        QVERIFY(makeRepo(QStringLiteral("second"), { { QStringLiteral("B"), true } }));
        const QString firstIndex = www() + QLatin1String("/first/Updates.xml");
        QByteArray updates = readAll(firstIndex);
        // The action adds the second repository only once it is in effect:
        // the first fetch caches the index, the second run finds it cached.
        updates.replace("</Updates>", "<RepositoryUpdate>\n<Repository action=\"add\" url=\"../second\"/>\n"
                                      "</RepositoryUpdate>\n</Updates>");
        QVERIFY(writeFile(firstIndex, updates));
        // Has to be computed from the edited index, as this is the text the job downloads and
        // names the item after.
        const QByteArray checksum = sha1Hex(updates);
        {
            PackageManagerCore core;
            prepareCore(core, { repo(QStringLiteral("first")) });
            QCOMPARE(run(core).error, 0);
        }
        const QString item = cachePath() + QLatin1Char('/') + QString::fromLatin1(checksum);
        QVERIFY(QFileInfo::exists(item + QLatin1String("/Updates.xml")));
        {
            PackageManagerCore core;
            Repository first = repo(QStringLiteral("first"));
            first.setXmlChecksum(checksum);
            prepareCore(core, { first });
            // The cached index has been deleted because of its action, and the next attempt to
            // read it from the cache fails. The warning shows that the restarted pass really had
            // to fall back on the server.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Cannot open .*Updates.xml\" for reading")));
            const RunResult result = run(core);
            QCOMPARE(result.error, 0);
            QCOMPARE(result.cacheDirs.size(), 2);
        }
        // Each run applies the action once and restarts. The restart of the
        // first run takes the index it downloaded again; in the second run the
        // cached index that carried the action was deleted, so the restarted
        // pass fetched it.
        QCOMPARE(requestCount(QStringLiteral("GET /first/Updates.xml")), 2);
        QCOMPARE(requestCount(QStringLiteral("GET /second/Updates.xml")), 2);
        QVERIFY(QFileInfo::exists(item + QLatin1String("/Updates.xml")));
    }

    void invalidCacheItemIsFetchedAgain()
    {
        QVERIFY(makeRepo(QStringLiteral("repo"), { { QStringLiteral("A"), true } }));
        const QByteArray checksum = sha1Hex(readAll(www() + QLatin1String("/repo/Updates.xml")));
        {
            PackageManagerCore core;
            prepareCore(core, { repo(QStringLiteral("repo")) });
            QCOMPARE(run(core).error, 0);
        }
        const QString item = cachePath() + QLatin1Char('/') + QString::fromLatin1(checksum);
        // The script no longer matches the checksum that was stored with it when the item was
        // registered. The index itself is unchanged, so the announced checksum still leads to this
        // item.
        QVERIFY(writeFile(item + QLatin1String("/A/install.qs"), "tampered"));
        PackageManagerCore core;
        Repository repository = repo(QStringLiteral("repo"));
        repository.setXmlChecksum(checksum);
        prepareCore(core, { repository });
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Unexpected checksum for file")));
        const RunResult result = run(core);
        QCOMPARE(result.error, 0);
        QCOMPARE(result.cacheDirs, QStringList { item });
        // One request by the run that filled the cache and one by the run that found the item
        // damaged. The same folder is then in use again, with the original script in it.
        QCOMPARE(requestCount(QStringLiteral("GET /repo/A/1.0meta.7z ")), 2);
        QVERIFY(readAll(item + QLatin1String("/A/install.qs")).startsWith("function Component()"));
    }

    void cacheClearedUnlessPersistent()
    {
        QVERIFY(makeRepo(QStringLiteral("repo"), { { QStringLiteral("A"), true } }));
        PackageManagerCore core;
        prepareCore(core, { repo(QStringLiteral("repo")) });
        // Has to come after prepareCore(), which switches the persistent cache on.
        core.installerSettings().setPersistentLocalCache(false);
        QCOMPARE(run(core).error, 0);
        QVERIFY2(!QFileInfo::exists(cachePath()), "a cache that is not kept is removed with the job");
    }

    void cancel()
    {
        QVERIFY(makeRepo(QStringLiteral("repo"), { { QStringLiteral("A"), true } }));
        PackageManagerCore core;
        prepareCore(core, { repo(QStringLiteral("repo")) });
        MetadataJob job;
        job.setAutoDelete(false);
        job.setPackageManagerCore(&core);
        QSignalSpy finished(&job, &Job::finished);
        // The message is sent at the start of the index download, so the job is canceled from
        // inside one of its own signals while it is at work. The job must cope with that and still
        // emit finished.
        connect(&job, &Job::infoMessage, &job, [&job](Job *, const QString &text) {
            if (text.startsWith(QLatin1String("Retrieving information")))
                job.cancel();
        });
        job.start();
        QVERIFY(finished.wait(30000));
        QCOMPARE(job.error(), int(Job::Canceled));
        QCOMPARE(job.errorString(), QStringLiteral("Metadata download canceled."));
    }

    void proxyWithoutCredentials()
    {
        QVERIFY(makeRepo(QStringLiteral("repo"), { { QStringLiteral("A"), true } }));
        TestServers::TinyProxy tinyproxy(m_dir->filePath(QStringLiteral("proxy")));
        QDir().mkpath(m_dir->filePath(QStringLiteral("proxy")));
        QVERIFY(tinyproxy.start(m_nginx->port(), QStringLiteral("puser"), QStringLiteral("ppass")));
        PackageManagerCore core;
        // Names ending in .test are reserved and lead to no real host. The repository can thus be
        // reached only if the request really goes through the proxy.
        prepareCore(core, { Repository(QUrl(QStringLiteral("http://origin.test:%1/repo").arg(m_nginx->port())), true) });
        core.installerSettings().setProxyType(Settings::UserDefinedProxy);
        core.installerSettings().setHttpProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), tinyproxy.port()));
        core.setProxyFactory(new PackageManagerProxyFactory(&core));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Proxy requires authentication")));
        // The same core is used for both runs, first without and then with credentials for the
        // proxy. The second run shows that the failure has left nothing behind that would stand in
        // its way.
        const RunResult refused = run(core);
        QCOMPARE(refused.error, int(Job::DownloadError));
        QCOMPARE(refused.errorString, QStringLiteral("Missing proxy credentials."));

        core.installerSettings().setHttpProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"),
                                                            tinyproxy.port(), QStringLiteral("puser"),
                                                            QStringLiteral("ppass")));
        const RunResult passed = run(core);
        QCOMPARE(passed.error, 0);
        QCOMPARE(passed.cacheDirs.size(), 1);
        QVERIFY(tinyproxy.log().contains(QLatin1String("GET http://origin.test")));
        // The proxy factory was created with a pointer to the local core. It is removed here,
        // before the core goes out of scope, so that later downloads in this process don't use it.
        NyUpdater::FileDownloaderFactory::setProxyFactory(nullptr);
    }

    void twoCompressedRepositories()
    {
        QVERIFY(makeRepo(QStringLiteral("one"), { { QStringLiteral("A"), true } }));
        QVERIFY(makeRepo(QStringLiteral("two"), { { QStringLiteral("B"), true } }));
        QSet<Repository> temporaries;
        for (const char *name : { "one", "two" }) {
            const QString archive = m_dir->filePath(QString::fromLatin1(name) + QLatin1String(".7z"));
            QProcess bsdtar;
            // The -C option with "." packs the content of the folder without its name, which puts
            // Updates.xml at the top level of the archive.
            bsdtar.start(QStringLiteral("bsdtar"), { QStringLiteral("-cf"), archive, QStringLiteral("--format"),
                                                     QStringLiteral("7zip"), QStringLiteral("-C"),
                                                     www() + QLatin1Char('/') + QString::fromLatin1(name), QStringLiteral(".") });
            QVERIFY(bsdtar.waitForFinished(30000));
            temporaries.insert(Repository(QUrl::fromLocalFile(archive), false, true));
        }
        PackageManagerCore core;
        prepareCore(core, {});
        core.installerSettings().setTemporaryRepositories(temporaries, true);
        const RunResult result = run(core, CompressedPackage);
        QCOMPARE(result.error, 0);
        QCOMPARE(result.cacheDirs.size(), 2);
        // Both archives have to be handled in one pass. One pass for each would show the message
        // twice.
        QCOMPARE(result.infos.count(QStringLiteral("Retrieving information from remote repositories...")), 1);
    }

    void categorizedRepositories()
    {
        QVERIFY(makeRepo(QStringLiteral("plain"), { { QStringLiteral("A"), true } }));
        QVERIFY(makeRepo(QStringLiteral("extra"), { { QStringLiteral("B"), true } }));
        PackageManagerCore core;
        prepareCore(core, { repo(QStringLiteral("plain")) });
        Repository categorized = repo(QStringLiteral("extra"));
        // The repository and the category carry the same name, Extra. The repository itself is not
        // among the defaults and comes into the run through the category.
        categorized.setCategoryName(QStringLiteral("Extra"));
        RepositoryCategory category;
        category.setDisplayname(QStringLiteral("Extra"));
        category.setEnabled(true);
        category.addRepository(categorized);
        core.installerSettings().setRepositoryCategories({ category });
        int withCategory = -1;
        int withoutCategory = -1;
        // The category is switched off after the download has finished, with the same job still
        // alive. metadata() has to follow the settings as they are at the time of the call: two
        // items at first, then the one from the plain repository. The changed category is set
        // again because the settings were given the earlier state.
        const RunResult result = run(core, All, [&](MetadataJob &job) {
            withCategory = int(job.metadata().size());
            category.setEnabled(false);
            core.installerSettings().setRepositoryCategories({ category });
            withoutCategory = int(job.metadata().size());
        });
        QCOMPARE(result.error, 0);
        QCOMPARE(withCategory, 2);
        QCOMPARE(withoutCategory, 1);
    }

    void compressedRepository()
    {
        QVERIFY(makeRepo(QStringLiteral("plain"), { { QStringLiteral("A"), true } }));
        const QString archive = m_dir->filePath(QStringLiteral("repo.7z"));
        QProcess bsdtar;
        bsdtar.start(QStringLiteral("bsdtar"), { QStringLiteral("-cf"), archive, QStringLiteral("--format"),
                                                 QStringLiteral("7zip"), QStringLiteral("-C"),
                                                 www() + QLatin1String("/plain"), QStringLiteral(".") });
        QVERIFY(bsdtar.waitForFinished(30000));
        QCOMPARE(bsdtar.exitCode(), 0);

        PackageManagerCore core;
        prepareCore(core, {});
        core.installerSettings().setTemporaryRepositories({ Repository(QUrl::fromLocalFile(archive), false, true) }, true);
        // The download type selects the run for compressed repositories. No other kind of
        // repository is configured here, so the single item must come from the archive.
        const RunResult result = run(core, CompressedPackage);
        QCOMPARE(result.error, 0);
        QVERIFY2(result.infos.contains(QStringLiteral("Unpacking compressed repositories. This may take a while...")),
                 qPrintable(result.infos.join(QLatin1Char('|'))));
        QCOMPARE(result.cacheDirs.size(), 1);
        QVERIFY(QFileInfo::exists(result.cacheDirs.first() + QLatin1String("/A/install.qs")));
        // The compressed repository is taken once: a disabled copy remains.
        const QSet<Repository> temporaries = core.installerSettings().temporaryRepositories();
        QCOMPARE(temporaries.size(), 1);
        // Being disabled, the entry is not unpacked again by a later run, while the settings still
        // list it.
        QVERIFY(!temporaries.begin()->isEnabled());
    }

    void compressedRepositoryFailures_data()
    {
        // Empty content is the sign for the case to build a real archive that lacks an index;
        // other content is written to the file as it stands. The first row therefore fails while
        // unpacking and the second only afterwards, with a different error.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("error");
        QTest::newRow("not an archive") << QByteArray("garbage") << int(Job::ExtractionError);
        QTest::newRow("archive without Updates.xml") << QByteArray() << int(Job::DownloadError);
    }

    void compressedRepositoryFailures()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, error);
        const QString archive = m_dir->filePath(QStringLiteral("repo.7z"));
        if (content.isEmpty()) {
            QVERIFY(writeFile(m_dir->filePath(QStringLiteral("src/readme.txt")), "no index"));
            QProcess bsdtar;
            bsdtar.start(QStringLiteral("bsdtar"), { QStringLiteral("-cf"), archive, QStringLiteral("--format"),
                                                     QStringLiteral("7zip"), QStringLiteral("-C"),
                                                     m_dir->filePath(QStringLiteral("src")), QStringLiteral(".") });
            QVERIFY(bsdtar.waitForFinished(30000));
        } else {
            QVERIFY(writeFile(archive, content));
        }
        PackageManagerCore core;
        prepareCore(core, {});
        core.installerSettings().setTemporaryRepositories({ Repository(QUrl::fromLocalFile(archive), false, true) }, true);
        const RunResult result = run(core, CompressedPackage);
        QCOMPARE(result.error, error);
        QVERIFY(!result.errorString.isEmpty());
        // Applies to the archive that could be unpacked but has no index. What happens to the
        // entry after a failed extraction is not checked.
        if (error == Job::DownloadError)
            QVERIFY2(core.installerSettings().temporaryRepositories().isEmpty(), "the failed repository is dropped");
    }
};

// Creates a QCoreApplication, so the event loop works without a display. The moc file has to be
// included below because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(tst_MetadataJob)
#include "tst_metadatajob.moc"
