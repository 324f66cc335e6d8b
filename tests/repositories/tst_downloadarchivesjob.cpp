#include "testservers.h"

#include <repositories/downloadarchivesjob.h>

#include <components/component.h>
#include <core/packagemanagercore.h>
#include <formats/installerfileengine.h>
#include <foundation/messageboxhandler.h>

#include <QtCore/QCryptographicHash>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtCore/QScopeGuard>
#include <QtTest/QtTest>

using namespace Ostra;
using namespace TestServers;

using ArchiveList = QList<QPair<QString, QString>>;

// Qt Test calls the private slots in the order they are declared, with initTestCase() first and
// cleanupTestCase() last. A slot ending in _data fills the table for the test of the same name,
// which then runs once for each row.
class tst_DownloadArchivesJob : public QObject
{
    Q_OBJECT

private:
    // Declared before the servers, so it is destroyed after them: both are given paths inside this
    // folder.
    QTemporaryDir m_dir;
    std::unique_ptr<Nginx> m_nginx;
    std::unique_ptr<PythonServer> m_python;
    // Bytes the tests expect to read back, keyed by component and file name. The key of the Auth-C
    // archive follows the same form, although its file lies below /auth/repo instead of /repo.
    QHash<QString, QByteArray> m_archives; // "A/a.7z" -> bytes

    // Needs m_nginx, which initTestCase() creates, so it cannot be used before that slot has run.
    QString repoUrl() const { return m_nginx->url(QStringLiteral("/repo")).toString(); }

    // Writes an archive of pseudo-random bytes and its .sha1 file below /repo, and records the
    // bytes in m_archives. Passing sha1Text replaces the real digest, which is how the archives
    // with a bad checksum are made.
    void addArchive(const QString &path, qint64 size, const QByteArray &sha1Text = QByteArray())
    {
        QByteArray data(size, Qt::Uninitialized);
        // Seeded from the path, so the content depends on the archive's name. Tests compare with
        // the copy in m_archives and do not generate the bytes again.
        QRandomGenerator generator(quint32(qHash(path)));
        for (qint64 i = 0; i < size; ++i)
            data[i] = char(generator.bounded(256));
        m_archives.insert(path, data);
        writeFile(m_nginx->wwwRoot() + QStringLiteral("/repo/") + path, data);
        // The test is for null, not for empty: the default argument asks for the real digest,
        // while an empty but non-null text would be written as it stands.
        const QByteArray hash = sha1Text.isNull()
            ? QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex() : sha1Text;
        writeFile(m_nginx->wwwRoot() + QStringLiteral("/repo/") + path + QStringLiteral(".sha1"), hash);
    }

    // A core that knows the components A, B and Auth-C, with their metadata below dir.
    std::unique_ptr<PackageManagerCore> makeCore(const QString &dir)
    {
        auto core = std::make_unique<PackageManagerCore>();
        for (const QString &name : { QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("Auth-C") }) {
            auto *component = new Component(core.get());
            component->setValue(QStringLiteral("Name"), name);
            component->setValue(QStringLiteral("DisplayName"), name + QStringLiteral(" display"));
            // The three components share one folder. Downloads stay apart because they are stored
            // below the component's name, as in dir/A/1.0a.7z.
            component->setLocalMetadataPath(dir);
            // Just this component carries a login, which credentialsAndQueryString() relies on.
            if (name == QLatin1String("Auth-C")) {
                component->setValue(QStringLiteral("username"), QStringLiteral("user"));
                component->setValue(QStringLiteral("password"), QStringLiteral("secret"));
            }
            core->appendRootComponent(component);
        }
        return core;
    }

    static QPair<QString, QString> entry(const QString &component, const QString &archive, const QString &repo)
    {
        // The two values go into one arg() call, so a percent sign with a digit in the first value
        // is not taken for a place marker of the second.
        return { QStringLiteral("installer://%1/%2").arg(component, archive),
                 QStringLiteral("%1/%2/%3").arg(repo, component, archive) };
    }

    // Blocks until the job has ended, so a caller can look at its error and its signals right
    // afterwards.
    static void run(DownloadArchivesJob *job)
    {
        // Must come before start(): the callers read the job after it has finished, and most of
        // them keep it on the stack, where it must not delete itself.
        job->setAutoDelete(false);
        job->start();
        job->waitForFinished();
    }

    // The handler is a single shared instance, so an answer stays in force for later tests until
    // it is set again.
    static void answer(const QString &identifier, QMessageBox::StandardButton button)
    {
        MessageBoxHandler::instance()->setAnswerForIdentifier(identifier, button);
    }

    // Cancel for a failed download and for a checksum mismatch.
    static void cancelEveryBox()
    {
        answer(QStringLiteral("DownloadError"), QMessageBox::Cancel);
        answer(QStringLiteral("archiveDownloadError"), QMessageBox::Cancel);
    }

    // Counts occurrences of the text in the whole access log since nginx started, including
    // requests made by earlier tests. A trailing space in the needle marks the end of the
    // requested URL, so "x.7z.sha1 " does not match a URL with a query string.
    int countRequests(const QString &needle) const
    {
        return int(m_nginx->accessLog().count(needle));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // No one is there to click a button, so boxes without an answer of their own are answered
        // automatically by rejecting them.
        MessageBoxHandler::instance()->setAutomaticAnswerMode(MessageBoxHandler::RejectAnswer);
        m_nginx = std::make_unique<Nginx>(m_dir.filePath(QStringLiteral("nginx")));
        // 3145729 bytes, one more than 3 MiB, so the transfer does not end on a round block
        // boundary.
        addArchive(QStringLiteral("A/1.0a.7z"), 3 * 1024 * 1024 + 1);
        // An archive of zero bytes, whose digest is that of empty data. It has to be downloaded,
        // checked and registered like the others.
        addArchive(QStringLiteral("A/1.0b.7z"), 0);
        // A checksum file with a line break and upper-case digits still matches.
        const QByteArray bData(70000, 'b');
        // Written by hand because addArchive() makes up its own bytes, and a caller could not know
        // their digest in time to pass a changed spelling of it.
        m_archives.insert(QStringLiteral("B/1.0.7z"), bData);
        writeFile(m_nginx->wwwRoot() + QStringLiteral("/repo/B/1.0.7z"), bData);
        writeFile(m_nginx->wwwRoot() + QStringLiteral("/repo/B/1.0.7z.sha1"),
                  QCryptographicHash::hash(bData, QCryptographicHash::Sha1).toHex().toUpper() + "\r\n");
        // Has the length of a SHA-1 digest in hex, 40 digits, but does not belong to the data.
        addArchive(QStringLiteral("A/bad.7z"), 1000, QByteArray(40, '0'));
        // Too short to be a digest. The line break lets failures() check that the text is quoted
        // without it.
        addArchive(QStringLiteral("A/short.7z"), 1000, QByteArray("abc\n"));
        // 20971520 characters where 40 are expected, to show that an error message does not repeat
        // a server's answer in full.
        addArchive(QStringLiteral("A/huge-sha1.7z"), 1000, QByteArray(20 * 1024 * 1024, 'f'));
        writeFile(m_nginx->wwwRoot() + QStringLiteral("/repo/A/nosha.7z"), "x");
        // Served only with Basic authentication.
        const QByteArray cData("component c data");
        m_archives.insert(QStringLiteral("Auth-C/1.0.7z"), cData);
        writeFile(m_nginx->wwwRoot() + QStringLiteral("/auth/repo/Auth-C/1.0.7z"), cData);
        writeFile(m_nginx->wwwRoot() + QStringLiteral("/auth/repo/Auth-C/1.0.7z.sha1"),
                  QCryptographicHash::hash(cData, QCryptographicHash::Sha1).toHex());
        QVERIFY2(m_nginx->start(), qPrintable(m_nginx->errorText()));
        m_python = std::make_unique<PythonServer>(m_dir.path());
        QVERIFY(m_python->start());
    }

    void downloadsAndRegisters()
    {
        QTemporaryDir meta;
        // The folder is declared ahead of the core and so outlives it. The same order is kept in
        // the other tests.
        auto core = makeCore(meta.path());
        auto *job = new DownloadArchivesJob(core.get(), QStringLiteral("downloadArchiveJob"));
        job->setArchiveList({ entry(QStringLiteral("A"), QStringLiteral("1.0a.7z"), repoUrl()),
                              entry(QStringLiteral("A"), QStringLiteral("1.0b.7z"), repoUrl()),
                              entry(QStringLiteral("B"), QStringLiteral("1.0.7z"), repoUrl()) });
        // 3145729 + 0 + 70000 = 3215729 bytes, the sum of the three archives. The checksum files
        // are not counted.
        job->setTotalDownloadSize(3 * 1024 * 1024 + 1 + 70000);
        // The spies have to be connected before run(), because signals sent earlier are not
        // recorded.
        QSignalSpy hashes(job, &DownloadArchivesJob::hashDownloadReady);
        QSignalSpy files(job, &DownloadArchivesJob::fileDownloadReady);
        QSignalSpy progress(job, &DownloadArchivesJob::progressChanged);
        QSignalSpy output(job, &DownloadArchivesJob::outputTextChanged);
        QSignalSpy status(job, &DownloadArchivesJob::downloadStatusChanged);
        run(job);
        QCOMPARE(job->error(), 0);
        QVERIFY2(job->errorString().isEmpty(), qPrintable(job->errorString()));
        QCOMPARE(hashes.count(), 3);
        QCOMPARE(files.count(), 3);
        QCOMPARE(files.at(0).first().toString(), meta.filePath(QStringLiteral("A/1.0a.7z")));
        // The first message names the checksum file, which shows that it is fetched ahead of its
        // archive. The component appears with its display name.
        QCOMPARE(output.first().first().toString(),
                 QStringLiteral("Downloading archive \"1.0a.7z.sha1\" for component A display."));
        QVERIFY(!progress.isEmpty());
        QVERIFY(progress.last().first().toDouble() <= 1.0);
        QVERIFY(!status.isEmpty());
        QVERIFY(status.last().first().toString().startsWith(QLatin1String("Archive: ")));
        QVERIFY(status.last().first().toString().contains(QLatin1String("<br>Total: ")));

        for (const QString &path : { QStringLiteral("A/1.0a.7z"), QStringLiteral("A/1.0b.7z"), QStringLiteral("B/1.0.7z") }) {
            QFile registered(QStringLiteral("installer://") + path);
            QVERIFY2(registered.open(QIODevice::ReadOnly), qPrintable(path + registered.errorString()));
            QCOMPARE(registered.readAll(), m_archives.value(path));
        }
        delete job;
    }

    void emptyList()
    {
        PackageManagerCore core;
        // setArchiveList() is not called: a job without entries has to finish by itself and report
        // success.
        DownloadArchivesJob job(&core);
        run(&job);
        QCOMPARE(job.error(), 0);
    }

    void credentialsAndQueryString()
    {
        QTemporaryDir meta;
        auto core = makeCore(meta.path());
        // The core's value is expected behind the archive URL, as in 1.0.7z?token=abc.
        core->setValue(QStringLiteral("UrlQueryString"), QStringLiteral("token=abc"));
        DownloadArchivesJob job(core.get());
        job.setArchiveList({ entry(QStringLiteral("Auth-C"), QStringLiteral("1.0.7z"),
                                   m_nginx->url(QStringLiteral("/auth/repo")).toString()) });
        run(&job);
        QVERIFY2(job.error() == 0, qPrintable(job.errorString()));
        QFile registered(QStringLiteral("installer://Auth-C/1.0.7z"));
        QVERIFY(registered.open(QIODevice::ReadOnly));
        QCOMPARE(registered.readAll(), m_archives.value(QStringLiteral("Auth-C/1.0.7z")));
        // The query string goes to the archive only, never to its checksum file.
        // nginx writes its log line after the answer went out.
        QTRY_VERIFY(countRequests(QStringLiteral("GET /auth/repo/Auth-C/1.0.7z?token=abc ")) >= 1);
        QTRY_VERIFY(countRequests(QStringLiteral("GET /auth/repo/Auth-C/1.0.7z.sha1 ")) >= 1);
        // Checked after both requests have shown up in the log. Asked earlier, a count of 0 could
        // just mean that nginx had not written its lines yet.
        QCOMPARE(countRequests(QStringLiteral("1.0.7z.sha1?token")), 0);
    }

    // Archives of a file:// repository are checked as they are copied into
    // this user's temporary folder, and the copies are what is registered:
    // an archive replaced in the repository after its check is not the one
    // unpacked. The copies are handed on for deletion after the run; nothing
    // of the repository is.
    void localRepository()
    {
        // The same installer:// paths were registered by an earlier test.
        BinaryFormatEngineHandler::instance()->clear();
        QTemporaryDir meta;
        auto core = makeCore(meta.path());
        DownloadArchivesJob job(core.get());
        const QString repo = m_nginx->wwwRoot() + QStringLiteral("/repo");
        job.setArchiveList({ entry(QStringLiteral("A"), QStringLiteral("1.0a.7z"), QUrl::fromLocalFile(repo).toString()),
                             entry(QStringLiteral("A"), QStringLiteral("1.0b.7z"), QUrl::fromLocalFile(repo).toString()),
                             entry(QStringLiteral("B"), QStringLiteral("1.0.7z"), QUrl::fromLocalFile(repo).toString()) });
        QSignalSpy files(&job, &DownloadArchivesJob::fileDownloadReady);
        QSignalSpy hashes(&job, &DownloadArchivesJob::hashDownloadReady);
        QSignalSpy progress(&job, &DownloadArchivesJob::progressChanged);
        run(&job);
        QVERIFY2(job.error() == 0, qPrintable(job.errorString()));
        QCOMPARE(job.registeredArchiveCount(), 3);
        // The checksum files of a local repository are read in place, so no hash download is
        // announced.
        QCOMPARE(hashes.count(), 0);
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last().first().toDouble(), 1.0);
        QVERIFY2(QDir(meta.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty(),
                 "nothing is copied into the download folder");
        // Puts the original bytes back on every way out of the test, including a failed check,
        // because later tests use the same web root. The key for Auth-C has no folder below /repo,
        // so opening that file fails and it is skipped.
        const auto restore = qScopeGuard([this, &repo] {
            for (auto it = m_archives.cbegin(); it != m_archives.cend(); ++it) {
                QFile file(repo + QLatin1Char('/') + it.key());
                if (file.open(QIODevice::WriteOnly))
                    file.write(it.value());
            }
        });
        for (const QString &path : { QStringLiteral("A/1.0a.7z"), QStringLiteral("A/1.0b.7z"), QStringLiteral("B/1.0.7z") }) {
            // Swapped in the repository after the check: a new file renamed
            // over the checked one.
            const QString source = repo + QLatin1Char('/') + path;
            QFile swapped(source + QStringLiteral(".swap"));
            QVERIFY(swapped.open(QIODevice::WriteOnly));
            swapped.write("not the checked archive");
            swapped.close();
            // QFile::rename() does not replace an existing file, so the checked archive has to be
            // removed first.
            QVERIFY(QFile::remove(source) && QFile::rename(swapped.fileName(), source));

            QFile registered(QStringLiteral("installer://") + path);
            QVERIFY2(registered.open(QIODevice::ReadOnly), qPrintable(path + registered.errorString()));
            // The repository now holds other bytes under this name, so a match with m_archives
            // proves that the private copy is being read.
            QCOMPARE(registered.readAll(), m_archives.value(path));
        }
        QCOMPARE(files.count(), 3);
        for (const QList<QVariant> &file : std::as_const(files)) {
            const QString copy = file.first().toString();
            QVERIFY2(!copy.startsWith(repo), qPrintable(copy));
            // Masks out the read and write bits of group and others. An empty result means that no
            // other user was given access to the copy.
            QCOMPARE(QFileInfo(copy).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther
                                                      | QFile::WriteOther), QFile::Permissions());
            // Has to succeed: the copies still exist after the run, and whoever receives
            // fileDownloadReady() is the one to delete them.
            QVERIFY(QFile::remove(copy));
        }
    }

    // A local archive that fails its check is never registered, and the
    // failure reads as it does for a downloaded one.
    void localRepositoryFailures_data()
    {
        QTest::addColumn<QString>("archive");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("textStart");
        const QByteArray good("archive bytes");
        // Differs from the good content in its last letter and has the same length, so the digest
        // is what tells them apart.
        QTest::newRow("damaged archive")
            << QStringLiteral("damaged.7z") << QByteArray("archive bytez") << int(Job::DownloadError)
            << QStringLiteral("Cannot fetch archives: Cannot verify Hash\nExpected: %1 \nDownloaded: ")
                   .arg(QString::fromLatin1(QCryptographicHash::hash(good, QCryptographicHash::Sha1).toHex()));
        // Empty content means that no archive is written. The empty text start matches any
        // message, so these rows check the error code alone.
        QTest::newRow("archive missing") << QStringLiteral("missing.7z") << QByteArray() << int(Job::Canceled)
                                         << QString();
        QTest::newRow("archive is a folder") << QStringLiteral("folder.7z") << QByteArray() << int(Job::Canceled)
                                             << QString();
    }

    void localRepositoryFailures()
    {
        QFETCH(QString, archive);
        QFETCH(QByteArray, content);
        QFETCH(int, code);
        QFETCH(QString, textStart);
        // An earlier test may have left a different answer, such as Retry, in the shared handler.
        cancelEveryBox();

        QTemporaryDir repo;
        const QByteArray good("archive bytes");
        // The checksum always belongs to the good content, whatever the row puts beside it.
        writeFile(repo.filePath(QStringLiteral("A/") + archive + QStringLiteral(".sha1")),
                  QCryptographicHash::hash(good, QCryptographicHash::Sha1).toHex());
        if (!content.isEmpty())
            writeFile(repo.filePath(QStringLiteral("A/") + archive), content);
        // A folder takes the archive's name, so the path exists but cannot be read as a file.
        if (archive == QLatin1String("folder.7z"))
            QVERIFY(QDir().mkpath(repo.filePath(QStringLiteral("A/folder.7z"))));

        QTemporaryDir meta;
        auto core = makeCore(meta.path());
        DownloadArchivesJob job(core.get());
        job.setArchiveList({ entry(QStringLiteral("A"), archive, QUrl::fromLocalFile(repo.path()).toString()) });
        run(&job);
        QCOMPARE(job.error(), code);
        QVERIFY2(job.errorString().startsWith(textStart), qPrintable(job.errorString()));
        QCOMPARE(job.registeredArchiveCount(), 0);
        // Opening has to fail, since nothing may be registered under this name after a failed
        // check.
        QVERIFY(!QFile(QStringLiteral("installer://A/") + archive).open(QIODevice::ReadOnly));
        // The repository's files are not the job's to remove.
        if (!content.isEmpty())
            QCOMPARE(readFile(repo.filePath(QStringLiteral("A/") + archive)), content);
        QVERIFY(QFile::exists(repo.filePath(QStringLiteral("A/") + archive + QStringLiteral(".sha1"))));
    }

    // In a command-line run a damaged local archive is checked again on
    // every Retry, up to the retry limit.
    void localRepositoryRetryLimit()
    {
        answer(QStringLiteral("DownloadError"), QMessageBox::Retry);
        QTemporaryDir repo;
        writeFile(repo.filePath(QStringLiteral("A/retry.7z")), "content");
        // Forty times "a" looks like a digest but does not match the content, so each Retry fails
        // in the same way.
        writeFile(repo.filePath(QStringLiteral("A/retry.7z.sha1")), QByteArray(40, 'a'));
        QTemporaryDir meta;
        auto core = makeCore(meta.path());
        // The limit is tested with a command-line core. With Retry as the standing answer, it is
        // what ends the run.
        core->setCommandLineInstance(true);
        DownloadArchivesJob job(core.get());
        job.setArchiveList({ entry(QStringLiteral("A"), QStringLiteral("retry.7z"), QUrl::fromLocalFile(repo.path()).toString()) });
        QSignalSpy output(&job, &DownloadArchivesJob::outputTextChanged);
        run(&job);
        // Put back ahead of the checks, because a failed check leaves the function at once and
        // Retry would stay set for later tests.
        answer(QStringLiteral("DownloadError"), QMessageBox::Cancel);
        QCOMPARE(job.error(), int(Job::DownloadError));
        QVERIFY2(job.errorString().startsWith(QLatin1String("Cannot fetch archives: Retry count (5) exceeded")),
                 qPrintable(job.errorString()));
        // One message for each attempt: the first check and four retries make the limit of 5.
        QCOMPARE(output.count(), 5);
        QCOMPARE(output.first().first().toString(), QStringLiteral("Checking archive \"retry.7z\" for component A display."));
    }

    void failures_data()
    {
        QTest::addColumn<QString>("component");
        QTest::addColumn<QString>("archive");
        QTest::addColumn<QString>("repository");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("textStart");

        QTest::newRow("wrong checksum, cancel")
            << QStringLiteral("A") << QStringLiteral("bad.7z") << QString() << int(Job::DownloadError)
            << QStringLiteral("Cannot fetch archives: Cannot verify Hash\nExpected: 0000000000000000000000000000000000000000 \nDownloaded: ");
        // The file holds "abc" and a line break, and the message shows it trimmed.
        QTest::newRow("checksum file not a digest")
            << QStringLiteral("A") << QStringLiteral("short.7z") << QString() << int(Job::DownloadError)
            << QStringLiteral("Cannot fetch archives: Cannot verify Hash\nExpected: abc \nDownloaded: ");
        // Of the 20 MiB, the first 64 characters are quoted, followed by three dots.
        QTest::newRow("checksum file of 20 MiB, quoted in part")
            << QStringLiteral("A") << QStringLiteral("huge-sha1.7z") << QString() << int(Job::DownloadError)
            << QStringLiteral("Cannot fetch archives: Cannot verify Hash\nExpected: %1... \nDownloaded: ")
                   .arg(QString(64, QLatin1Char('f')));
        // Cancel in the box for a failed download ends as Canceled, while Cancel after a checksum
        // mismatch ends as DownloadError.
        QTest::newRow("archive missing, cancel")
            << QStringLiteral("A") << QStringLiteral("missing.7z") << QString() << int(Job::Canceled)
            << QString();
        // Z is not among the components that makeCore() creates.
        QTest::newRow("unknown component")
            << QStringLiteral("Z") << QStringLiteral("1.0.7z") << QString() << int(Job::DownloadError)
            << QStringLiteral("Cannot fetch archives: Cannot find component for Z.\nError while loading ");
        // The URL in the message ends in .sha1: the scheme is refused at the checksum file, before
        // the archive is asked for.
        QTest::newRow("ftp repository")
            << QStringLiteral("A") << QStringLiteral("1.0a.7z") << QStringLiteral("ftp://127.0.0.1/repo")
            << int(Job::DownloadError)
            << QStringLiteral("Cannot fetch archives: Scheme ftp not supported (URL: ftp://127.0.0.1/repo/A/1.0a.7z.sha1).");
    }

    void failures()
    {
        QFETCH(QString, component);
        QFETCH(QString, archive);
        QFETCH(QString, repository);
        QFETCH(int, code);
        QFETCH(QString, textStart);
        cancelEveryBox();

        QTemporaryDir meta;
        auto core = makeCore(meta.path());
        DownloadArchivesJob job(core.get());
        // The second entry is a good one. It is there to show that the job stops at the first
        // failure and does not go on with the rest.
        job.setArchiveList({ entry(component, archive, repository.isEmpty() ? repoUrl() : repository),
                             entry(QStringLiteral("B"), QStringLiteral("1.0.7z"), repoUrl()) });
        QSignalSpy files(&job, &DownloadArchivesJob::fileDownloadReady);
        run(&job);
        QCOMPARE(job.error(), code);
        QVERIFY2(job.errorString().startsWith(textStart), qPrintable(job.errorString().left(500)));
        QVERIFY2(job.errorString().size() < 1000, "a server's text is quoted in part");
        QCOMPARE(files.count(), 0); // nothing after the failed entry
        // What was not taken does not stay in the cache.
        QVERIFY(!QFileInfo::exists(meta.filePath(component + QLatin1Char('/') + archive)));
        QVERIFY(!QFileInfo::exists(meta.filePath(QStringLiteral("B/1.0.7z"))));
    }

    void commandLineRetryLimit_data()
    {
        QTest::addColumn<QString>("archive");
        QTest::addColumn<QString>("identifier");
        QTest::newRow("checksum mismatch") << QStringLiteral("bad.7z") << QStringLiteral("DownloadError");
        QTest::newRow("download failure") << QStringLiteral("gone.7z") << QStringLiteral("archiveDownloadError");
    }

    void commandLineRetryLimit()
    {
        QFETCH(QString, archive);
        QFETCH(QString, identifier);
        // Only the checksum file exists for gone.7z, so the run gets past it and fails at the
        // archive, which raises the other message box.
        if (archive == QLatin1String("gone.7z"))
            writeFile(m_nginx->wwwRoot() + QStringLiteral("/repo/A/gone.7z.sha1"), QByteArray(40, 'a'));
        answer(identifier, QMessageBox::Retry);

        QTemporaryDir meta;
        auto core = makeCore(meta.path());
        core->setCommandLineInstance(true);
        // The log also holds requests of earlier tests, for example those for bad.7z in
        // failures(), so the difference is what counts.
        const int before = countRequests(QStringLiteral("/repo/A/") + archive + QStringLiteral(".sha1 "));
        DownloadArchivesJob job(core.get());
        job.setArchiveList({ entry(QStringLiteral("A"), archive, repoUrl()) });
        run(&job);
        QCOMPARE(job.error(), int(Job::DownloadError));
        QVERIFY2(job.errorString().startsWith(QLatin1String("Cannot fetch archives: Retry count (5) exceeded")),
                 qPrintable(job.errorString()));
        // The first try and four retries, each starting with the checksum file.
        QTRY_COMPARE(countRequests(QStringLiteral("/repo/A/") + archive + QStringLiteral(".sha1 ")) - before, 5);
        answer(identifier, QMessageBox::Cancel);
    }

    void cancel()
    {
        QTemporaryDir meta;
        auto core = makeCore(meta.path());
        writeFile(m_nginx->wwwRoot() + QStringLiteral("/repo/A/stall.7z.sha1"), QByteArray(40, 'a'));
        DownloadArchivesJob job(core.get());
        // The checksum from nginx, the archive from a server that stalls.
        job.setArchiveList({ { QStringLiteral("installer://A/stall.7z"),
                               m_python->url(QStringLiteral("/stall-always?size=900000&at=1000&x=")).toString() } });
        // Set up before run(), which blocks. The timer belongs to this thread and fires while the
        // job is being waited for; with the job as its context it is dropped if the job is gone by
        // then.
        QTimer::singleShot(1500, &job, &Job::cancel);
        run(&job);
        QCOMPARE(job.error(), int(Job::Canceled));
        // The part that came before the cancel does not stay in the cache.
        QVERIFY(QFileInfo::exists(meta.filePath(QStringLiteral("A"))));
        QVERIFY(!QFileInfo::exists(meta.filePath(QStringLiteral("A/stall.7z"))));
    }

    void urlsWithoutPasswordsInMessages()
    {
        cancelEveryBox();
        QTemporaryDir meta;
        auto core = makeCore(meta.path());
        QUrl repo = m_nginx->url(QStringLiteral("/repo"));
        repo.setUserName(QStringLiteral("someone"));
        repo.setPassword(QStringLiteral("pw-77x"));
        DownloadArchivesJob job(core.get());
        // toString() keeps the password in the URL, so the job really receives it. The bad archive
        // is chosen because its failure produces a message to search.
        job.setArchiveList({ entry(QStringLiteral("A"), QStringLiteral("bad.7z"), repo.toString()) });
        run(&job);
        QCOMPARE(job.error(), int(Job::DownloadError));
        QVERIFY(!job.errorString().contains(QLatin1String("pw-77x")));
    }

    void cleanupTestCase()
    {
        // Ends the servers while their folder still exists.
        m_python.reset();
        m_nginx.reset();
    }
};

// Creates a QCoreApplication without a GUI, so message boxes depend on the answers set above. The
// .moc include below is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(tst_DownloadArchivesJob)
#include "tst_downloadarchivesjob.moc"
