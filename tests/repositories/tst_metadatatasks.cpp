/*
 * Drives the two metadata tasks from outside: one unpacks a meta archive into a folder and can
 * leave checksum markers, the other moves a table of unpacked items into the cache. Tests call
 * perform() through a helper that turns a reported exception into its message, so an empty string
 * stands for a run without error. Archives are made on the spot with the bsdtar program, which
 * must be on the PATH. Each test works in a temporary directory of its own, so no files are shared
 * between them.
 */
#include "metadatafixtures.h"

#include <foundation/errors.h>
#include <repositories/metadatacache.h>
#include <repositories/unziparchivetask.h>
#include <repositories/updatecachetask.h>

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace MetadataFixtures;
using namespace Ostra;

namespace {

// Runs the task and returns the message of the exception it reported.
template <typename Task>
QString runAndCatch(Task &task, bool canceled = false)
{
    // perform() runs on the calling thread here, without a thread pool. An exception the task
    // reports is stored in the future and thrown again by waitForFinished(), which is why the try
    // block surrounds the wait and not the call. Exceptions of other types pass through to the
    // caller.
    QFutureInterface<void> fi;
    if (canceled) {
        // The cancel is in place before perform() is called, so the task meets it on entry and not
        // halfway through its work.
        fi.reportStarted();
        fi.cancel();
    }
    QFuture<void> future = fi.future();
    task.perform(fi);
    try {
        future.waitForFinished();
    } catch (const UnzipArchiveException &e) {
        return e.message();
    } catch (const CacheTaskException &e) {
        return e.message();
    }
    return QString();
}

// Gives false when the program cannot be started, runs longer than 30 seconds or exits with a code
// other than 0, so callers can put it straight into QVERIFY.
bool bsdtar(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("bsdtar"), arguments);
    return process.waitForFinished(30000) && process.exitCode() == 0;
}

} // namespace

// Qt Test runs each private slot as a test, apart from those ending in _data, which fill the table
// of rows for the slot they are named after.
class tst_MetadataTasks : public QObject
{
    Q_OBJECT

private slots:
    // The two columns belong together: the task picks its handler by file suffix, and the bsdtar
    // switches make the content fit that suffix. A new row needs both.
    void unpackWithMarkers_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QStringList>("format");
        QTest::newRow("7z") << "7z" << QStringList { QStringLiteral("--format"), QStringLiteral("7zip") };
        QTest::newRow("tar.gz") << "tar.gz" << QStringList { QStringLiteral("-z") };
    }

    // A marker is an empty file named after the SHA-1 of a content, in hex, with the suffix
    // ".sha1". It lies in the same folder as the file it stands for.
    void unpackWithMarkers()
    {
        QFETCH(QString, suffix);
        QFETCH(QStringList, format);
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath(QStringLiteral("src/a.txt")), "alpha"));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("src/dir/b.txt")), "beta"));
        // Same bytes as b.txt on purpose: two files whose markers would have the same name.
        QVERIFY(writeFile(dir.filePath(QStringLiteral("src/dir/c.txt")), "beta"));
        const QString archive = dir.filePath(QStringLiteral("meta.") + suffix);
        // The -C switch makes bsdtar store a.txt and dir/... relative to src. Without it the
        // entries would carry a longer path and the checks below would look in the wrong folders.
        QVERIFY(bsdtar(QStringList { QStringLiteral("-cf"), archive } + format
                       + QStringList { QStringLiteral("-C"), dir.filePath(QStringLiteral("src")), QStringLiteral("a.txt"),
                                       QStringLiteral("dir") }));

        const QString target = dir.filePath(QStringLiteral("out"));
        UnzipArchiveTask task(archive, target);
        task.setStoreChecksums(true);
        task.setRemoveArchive(true);
        QCOMPARE(runAndCatch(task), QString());
        QVERIFY(QFileInfo::exists(target + QLatin1Char('/') + QString::fromLatin1(sha1Hex("alpha")) + QLatin1String(".sha1")));
        // The digest is in the name alone, so the marker has no content.
        QCOMPARE(QFileInfo(target + QLatin1Char('/') + QString::fromLatin1(sha1Hex("alpha")) + QLatin1String(".sha1")).size(), 0);
        // Same content in one folder: one shared marker; no marker for the folder.
        QCOMPARE(QDir(target + QLatin1String("/dir")).entryList(QDir::Files).size(), 3);
        QVERIFY(QFileInfo::exists(target + QLatin1String("/dir/") + QString::fromLatin1(sha1Hex("beta")) + QLatin1String(".sha1")));
        // Two files: a.txt and its marker. QDir::Files leaves out the folder itself, so a marker
        // for dir would raise the count to three. The three files counted inside dir are b.txt,
        // c.txt and their common marker.
        QCOMPARE(QDir(target).entryList(QDir::Files).size(), 2);
        QVERIFY2(!QFileInfo::exists(archive), "the archive is removed after unpacking");
    }

    void unpackFailures()
    {
        QTemporaryDir dir;
        // The handler is looked up by what follows the last dot: "meta.tar.unknown" is reported as
        // "unknown", not "tar.unknown".
        const QString unknown = dir.filePath(QStringLiteral("meta.tar.unknown"));
        QVERIFY(writeFile(unknown, "x"));
        UnzipArchiveTask unsupported(unknown, dir.filePath(QStringLiteral("out")));
        QCOMPARE(runAndCatch(unsupported),
                 QStringLiteral("Unsupported archive \"%1\": no handler registered for file suffix \"unknown\".").arg(unknown));

        const QString broken = dir.filePath(QStringLiteral("meta.7z"));
        QVERIFY(writeFile(broken, "this is not an archive"));
        UnzipArchiveTask task(broken, dir.filePath(QStringLiteral("out")));
        // Removal is asked for, so the archive still being there at the end shows that it depends
        // on success.
        task.setRemoveArchive(true);
        const QString message = runAndCatch(task);
        // Either message will do, since the bad content may be noticed on opening the archive or
        // later, while extracting.
        QVERIFY2(message.startsWith(QStringLiteral("Cannot open file \"%1\" for reading: ").arg(broken))
                     || message.startsWith(QStringLiteral("Error while extracting archive \"%1\": ").arg(broken)),
                 qPrintable(message));
        QVERIFY2(QFileInfo::exists(broken), "a failed unpacking keeps the archive");
    }

    void symbolicLinkInMetaArchiveRefused()
    {
        // A meta file that is a link would let the cache hand out any file
        // of this machine as a script or licence.
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath(QStringLiteral("src/a.txt")), "alpha"));
        // bsdtar stores the link itself and not the content it points to, so extraction would
        // create a link again.
        QVERIFY(QFile::link(QStringLiteral("/etc/passwd"), dir.filePath(QStringLiteral("src/license.txt"))));
        const QString archive = dir.filePath(QStringLiteral("meta.7z"));
        QVERIFY(bsdtar({ QStringLiteral("-cf"), archive, QStringLiteral("--format"), QStringLiteral("7zip"),
                         QStringLiteral("-C"), dir.filePath(QStringLiteral("src")), QStringLiteral("a.txt"),
                         QStringLiteral("license.txt") }));
        const QString target = dir.filePath(QStringLiteral("out"));
        UnzipArchiveTask task(archive, target);
        task.setStoreChecksums(true);
        const QString message = runAndCatch(task);
        QCOMPARE(message, QStringLiteral("Cannot open extracted file \"%1\" for reading: the archive entry is a symbolic link.")
                              .arg(QDir::toNativeSeparators(QDir(target).absoluteFilePath(QStringLiteral("license.txt")))));
        QFile passwd(QStringLiteral("/etc/passwd"));
        QVERIFY(passwd.open(QIODevice::ReadOnly));
        // The digest is taken from the link's target. A marker of that name would show that the
        // link had been followed.
        QVERIFY2(!QFileInfo::exists(target + QLatin1Char('/') + QString::fromLatin1(sha1Hex(passwd.readAll()))
                                    + QLatin1String(".sha1")),
                 "no marker vouches for the linked file");
    }

    void pipeInMetaArchiveRefused()
    {
        // A named pipe from a meta archive: reading it for its marker would
        // wait for a writer that never comes.
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath(QStringLiteral("src/a.txt")), "alpha"));
        const QString pipe = dir.filePath(QStringLiteral("src/license.txt"));
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
        const QString archive = dir.filePath(QStringLiteral("meta.tar"));
        QVERIFY(bsdtar({ QStringLiteral("-cf"), archive, QStringLiteral("-C"), dir.filePath(QStringLiteral("src")),
                         QStringLiteral("a.txt"), QStringLiteral("license.txt") }));
        const QString target = dir.filePath(QStringLiteral("out"));
        UnzipArchiveTask task(archive, target);
        task.setStoreChecksums(true);
        // Runs on another thread so that this one can give up after 20 seconds if the task blocks
        // on the pipe.
        QFuture<QString> message = QtConcurrent::run([&task] { return runAndCatch(task); });
        QElapsedTimer waited;
        waited.start();
        while (!message.isFinished() && waited.elapsed() < 20000)
            QThread::msleep(20);
        if (!message.isFinished()) {
            // Let the blocked reader go before failing.
            const QByteArray unpacked = QFile::encodeName(target + QStringLiteral("/license.txt"));
            ::close(::open(unpacked.constData(), O_WRONLY | O_NONBLOCK));
            // The lambda holds task by reference and QFAIL returns from this function, so the
            // thread must have ended before task is destroyed.
            message.waitForFinished();
            QFAIL("unpacking waited on the pipe");
        }
        QCOMPARE(message.result(), QStringLiteral("Cannot open extracted file \"%1\" for reading: the archive entry is not a plain file.")
                                       .arg(QDir::toNativeSeparators(QDir(target).absoluteFilePath(QStringLiteral("license.txt")))));
    }

    // The archive does not exist and its suffix has no handler, so a task that did any work would
    // report an error. An empty message and no output folder show that it stopped first.
    void canceledTaskDoesNothing()
    {
        QTemporaryDir dir;
        const QString archive = dir.filePath(QStringLiteral("meta.unknown"));
        UnzipArchiveTask task(archive, dir.filePath(QStringLiteral("out")));
        QCOMPARE(runAndCatch(task, true), QString());
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("out"))));
    }

    // Follows one replacement: an item in the cache gives way to a newer one from the same
    // repository URL.
    void updateCache()
    {
        QTemporaryDir dir;
        MetadataCache cache(dir.filePath(QStringLiteral("cache")));
        const QUrl url(QStringLiteral("http://127.0.0.1/repo"));

        // An old item of the same repository, left from an earlier run.
        auto *old = new Metadata(dir.filePath(QStringLiteral("old")));
        makeItem(old->path(), "old");
        QVERIFY(cache.registerItem(old, false, MetadataCache::Move));
        old->setPersistentRepositoryPath(url);
        // Taken before the task runs, since the old item is dropped from the cache by it and must
        // not be used afterwards.
        const QByteArray oldChecksum = old->checksum();

        QHash<QString, Metadata *> updates;
        auto *fresh = new Metadata(dir.filePath(QStringLiteral("fresh")));
        const QByteArray freshChecksum = makeItem(fresh->path(), "fresh");
        // The same URL as the old item, which is what makes the old one obsolete.
        fresh->setRepository(Repository(url, false));
        updates.insert(fresh->path(), fresh);

        UpdateCacheTask task(cache, updates);
        QCOMPARE(runAndCatch(task), QString());
        // The task works on the caller's table and takes out what it has registered.
        QVERIFY(updates.isEmpty());
        QCOMPARE(cache.items().size(), 1);
        QCOMPARE(cache.itemByChecksum(freshChecksum), fresh);
        QVERIFY(!cache.itemByChecksum(oldChecksum));
        // A second object on the same folder shares no state with fresh, so the path it returns
        // has been read from disk.
        QCOMPARE(Metadata(fresh->path()).persistentRepositoryPath(), QString::fromUtf8(url.toEncoded()));
        QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("cache/manifest.json"))));

        // An empty table still drops obsolete items and writes the manifest.
        QVERIFY(QFile::remove(dir.filePath(QStringLiteral("cache/manifest.json"))));
        UpdateCacheTask empty(cache, updates);
        QCOMPARE(runAndCatch(empty), QString());
        // The manifest was deleted just before, so this one was written by the second run.
        QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("cache/manifest.json"))));
    }

    void updateCacheFailure()
    {
        QTemporaryDir dir;
        MetadataCache cache(dir.filePath(QStringLiteral("cache")));
        QHash<QString, Metadata *> updates;
        auto *broken = new Metadata(dir.filePath(QStringLiteral("broken")));
        // The index names the script s.js, which is never written. That makes the item invalid and
        // the cache refuses it.
        QVERIFY(writeFile(broken->path() + QLatin1String("/Updates.xml"), updatesXml(packageXml("A", "<Script>s.js</Script>"))));
        updates.insert(broken->path(), broken);
        UpdateCacheTask task(cache, updates);
        // Each call accounts for one warning, whatever its text. Qt Test also fails the test if an
        // announced message does not come, so two warnings are required.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(".")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(".")));
        const QString message = runAndCatch(task);
        QVERIFY2(message.startsWith(QStringLiteral("Cannot register invalid item with checksum ")), qPrintable(message));
        QVERIFY(message.endsWith(QStringLiteral(" Clearing the cache directory and restarting the application may solve this.")));
        // A refused item stays in the table and still belongs to the caller, hence the delete
        // below.
        QCOMPARE(updates.size(), 1);
        delete updates.take(broken->path());
    }
};

QTEST_GUILESS_MAIN(tst_MetadataTasks)
#include "tst_metadatatasks.moc"
