// The client side as an unprivileged user against a root Debug server; run
// through run-client-tests.sh, which starts the servers and passes their
// sockets and the key in the environment.

#include "../formats/archivetestutils.h"

#include <formats/libarchivewrapper.h>

#include <operations/extractarchiveoperation.h>
#include <operations/settingsoperation.h>

#include <foundation/atomicfilewrite.h>
#include <foundation/errors.h>
#include <foundation/repository.h>

#include <repositories/localpackagehub.h>

#include <remote/qprocesswrapper.h>
#include <remote/qsettingswrapper.h>
#include <remote/remoteclient.h>
#include <remote/remotefileengine.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <chrono>
#include <memory>
#include <future>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace Ostra;
using ArchiveTest::Entry;

namespace {

// Drives the settings, process, file and archive classes through the active RemoteClient, then
// looks at the disk or at a program's output to see which user did the work: owner 0 means the
// server, the caller's own uid means a local fallback. init() points the shared RemoteClient
// instance at the root server before a test, and cleanup() switches it off; two tests call
// activate() again with another socket or key, and one switches the client off itself. For plain
// QFile and QDir calls to reach the server, a RemoteFileEngineHandler must be alive in the test.
QString environment(const char *name)
{
    return qEnvironmentVariable(name);
}

// Asks the kernel through stat() instead of QFileInfo, so an installed RemoteFileEngineHandler
// can't pass the question to the server. A path that can't be examined gives uint(-1), which
// equals neither 0 nor a normal uid, so a missing file fails an ownership check instead of passing
// it. stat() follows links, so for a link this is the owner of its target.
uint ownerOf(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_uid : uint(-1);
}

// Keeps the permission bits together with setuid, setgid and sticky (07777) and drops the file
// type: a regular file with st_mode 0100644 gives 0644. As in ownerOf(), a failed stat() gives
// uint(-1), a value the mask can never produce.
uint modeOf(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : uint(-1);
}

// Exposes the command exchange of the base class.
class Probe : public RemoteObject
{
public:
    Probe() : RemoteObject(QStringLiteral("QAbstractFileEngine")) {}
    ~Probe() override = default;
    using RemoteObject::callRemote;
};

} // namespace

// QtTest calls the slots in the order of their declaration, and init() and cleanup() around each
// data row. The tests share one root-owned folder that is not emptied in between, so a new test
// needs file names of its own there.
class tst_RemoteClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void settingsAreWrittenByTheServer();
    void processRunsOnTheServer();
    void remoteCancelEndsTheProcess();
    void detachedStartOnTheServer();
    void filesGoThroughTheEngineHandler();
    void largeReadsArePieced();
    void remoteFileErrorsReachQFile();
    void archiveIsExtractedByTheServer();
    void elevatedExtractKeepsBackups_data();
    void elevatedExtractKeepsBackups();
    void settingsOperationRunsThroughTheServer();
    void atomicWritesGoThroughTheServer_data();
    void atomicWritesGoThroughTheServer();
    void lostConnectionThrowsWithTheExpectedByteCount();
    void remoteObjectsServeEveryThread_data();
    void remoteObjectsServeEveryThread();
    void serverOfAnotherUserNeverGetsTheKey();
    void wrongKeyActsLocally();
    void inactiveClientActsLocally();

private:
    void activate(const QString &socket, const QString &key);

    // Set once in initTestCase(). This user can't write there, so a file that appears in it with
    // owner 0 was made by the server.
    QString m_rootDir;
};

void tst_RemoteClient::initTestCase()
{
    // A skip in initTestCase() skips the whole test class, so a plain run without the script's
    // environment doesn't report failures.
    if (environment("OKT_TEST_SOCKET").isEmpty())
        QSKIP("Runs through run-client-tests.sh, which starts the servers.");
    // As root, local work would also leave files with owner 0, and the ownership checks could no
    // longer tell the server from a fallback.
    QVERIFY2(::getuid() != 0, "the client side runs as an unprivileged user");
    m_rootDir = environment("OKT_TEST_ROOT_DIR");
    QVERIFY(!QFileInfo(m_rootDir).isWritable());
}

void tst_RemoteClient::activate(const QString &socket, const QString &key)
{
    // Called a second time within a test, this replaces the socket and key that init() has set.
    RemoteClient::instance().reset();
    RemoteClient::instance().init(socket, key, Protocol::Debug, Protocol::Administrator);
    RemoteClient::instance().setActive(true);
    // Being active doesn't mean that a server has accepted the key: wrongKeyActsLocally() passes
    // this check too, and its process still runs locally.
    QVERIFY(RemoteClient::instance().isActive());
}

void tst_RemoteClient::init()
{
    activate(environment("OKT_TEST_SOCKET"), environment("OKT_TEST_KEY"));
}

void tst_RemoteClient::cleanup()
{
    RemoteClient::instance().setActive(false);
}

void tst_RemoteClient::settingsAreWrittenByTheServer()
{
    const QString file = m_rootDir + QStringLiteral("/settings.ini");
    {
        // The inner scope destroys the wrapper before the file is examined from outside.
        QSettingsWrapper settings(file, QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("Group"));
        settings.setValue(QStringLiteral("key"), QStringLiteral("value"));
        QCOMPARE(settings.group(), QStringLiteral("Group"));
        settings.endGroup();
        // After endGroup() the key needs its full path, which shows that the group was applied to
        // the write and then left again.
        QCOMPARE(settings.value(QStringLiteral("Group/key")).toString(), QStringLiteral("value"));
        QCOMPARE(settings.value(QStringLiteral("missing"), 5).toInt(), 5);
        QVERIFY(!settings.value(QStringLiteral("missing")).isValid());
        QCOMPARE(settings.fileName(), file);
        QVERIFY(settings.isWritable());
        // A repository survives the trip in a QVariant.
        Repository repository(QUrl(QStringLiteral("https://example.com/repo")), false);
        repository.setUsername(QStringLiteral("user"));
        settings.setValue(QStringLiteral("repository"), QVariant::fromValue(repository));
        QCOMPARE(settings.value(QStringLiteral("repository")).value<Repository>(), repository);
    }
    // The server writes the file in its own time after the wrapper is gone, so existence and
    // permissions are polled for up to 10 seconds each. Read permission for others matters because
    // this process then opens the root-owned file itself.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(file), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::permissions(file) & QFile::ReadOther, 10000);
    QCOMPARE(ownerOf(file), 0u);
    // A plain QSettings reads the file without the wrapper, so the value is proved to be on disk
    // and not just in the server's memory.
    QSettings check(file, QSettings::IniFormat);
    QCOMPARE(check.value(QStringLiteral("Group/key")).toString(), QStringLiteral("value"));
}

void tst_RemoteClient::processRunsOnTheServer()
{
    QProcessWrapper process;
    // Both spies must exist before start(), or an early signal would be missed and the counts
    // below would be wrong.
    QSignalSpy finished(&process, &QProcessWrapper::finished);
    QSignalSpy started(&process, &QProcessWrapper::started);
    QByteArray output;
    // A slot connected directly may call the wrapper.
    connect(&process, &QProcessWrapper::readyRead, this, [&] { output += process.readAll(); },
            Qt::DirectConnection);
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The script shows three things in turn: id -u prints 0 when the server runs it, cat echoes
    // what is written to its input, and exit 4 gives an exit code that can't be mistaken for a
    // default. The output is therefore "0\nabc".
    process.start(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), QStringLiteral("id -u; cat; exit 4") });
    QVERIFY(process.waitForStarted(10000));
    QCOMPARE(process.write("abc"), qint64(3));
    // cat reads until the end of its input. Without this call the shell would never reach exit 4,
    // and finished would not arrive.
    process.closeWriteChannel();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
    QCOMPARE(finished.at(0).at(0).toInt(), 4);
    QCOMPARE(finished.at(0).at(1).value<QProcess::ExitStatus>(), QProcess::NormalExit);
    QCOMPARE(started.count(), 1);
    // Takes what readyRead had not yet delivered. Both places append to the same buffer, so it
    // doesn't matter how the output was split.
    output += process.readAll();
    QCOMPARE(output, QByteArray("0\nabc"));
    QCOMPARE(process.exitCode(), 4);
    QCOMPARE(process.state(), QProcess::NotRunning);
}

void tst_RemoteClient::remoteCancelEndsTheProcess()
{
    QProcessWrapper process;
    process.start(QStringLiteral("/bin/sleep"), { QStringLiteral("30") });
    QVERIFY(process.waitForStarted(10000));
    QCOMPARE(process.state(), QProcess::Running);
    // The clock starts once the process is running, so it measures the cancel alone. Less than 10
    // seconds against a sleep of 30 shows that cancel() ended the process and did not wait for it
    // to finish.
    QElapsedTimer timer;
    timer.start();
    process.cancel();
    QCOMPARE(process.state(), QProcess::NotRunning);
    QVERIFY(timer.elapsed() < 10000);
}

void tst_RemoteClient::detachedStartOnTheServer()
{
    const QString marker = m_rootDir + QStringLiteral("/detached");
    qint64 pid = 0;
    // Success means that the shell was launched, not that touch has already run, so the marker is
    // polled for below. Its owner shows which side launched the program.
    QVERIFY(QProcessWrapper::startDetached(QStringLiteral("/bin/sh"),
                                           { QStringLiteral("-c"), QStringLiteral("touch ") + marker },
                                           m_rootDir, &pid));
    QVERIFY(pid > 0);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 10000);
    QCOMPARE(ownerOf(marker), 0u);
    QVERIFY(!QProcessWrapper::startDetached2(QStringLiteral("/nonexistent/program")));
}

void tst_RemoteClient::filesGoThroughTheEngineHandler()
{
    // Qt registers a file engine handler in its constructor and removes it in its destructor, so
    // the QFile, QFileInfo and QDir calls below are offered to it until the test returns.
    RemoteFileEngineHandler handler;
    const QString path = m_rootDir + QStringLiteral("/written.txt");
    {
        QFile file(path);
        QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
        // "first line" is 10 bytes, the line feed 1 and "second" 6, together 17. QFileInfo must
        // report the same size below.
        QCOMPARE(file.write("first line\nsecond"), qint64(17));
        file.close();
    }
    QCOMPARE(ownerOf(path), 0u);
    QFileInfo info(path);
    QVERIFY(info.exists());
    QCOMPARE(info.size(), qint64(17));
    QCOMPARE(info.ownerId(), 0u);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Mixing readLine() and readAll() checks that the position carries on: the second call must
    // return just what follows the first line.
    QCOMPARE(file.readLine(), QByteArray("first line\n"));
    QCOMPARE(file.readAll(), QByteArray("second"));
    file.close();
    QVERIFY(QDir(m_rootDir).entryList(QDir::Files).contains(QStringLiteral("written.txt")));
    QVERIFY(QDir(m_rootDir).mkpath(QStringLiteral("made/below")));
    QCOMPARE(ownerOf(m_rootDir + QStringLiteral("/made/below")), 0u);
    QVERIFY(QFile::copy(path, m_rootDir + QStringLiteral("/copied.txt")));
    QVERIFY(QFile::remove(m_rootDir + QStringLiteral("/copied.txt")));
    // Resource and URL names never go to the server.
    QVERIFY(!handler.create(QStringLiteral(":/some/resource")));
    QVERIFY(!handler.create(QStringLiteral("installer://collection/file")));
    QVERIFY(!handler.create(QString()));
}

void tst_RemoteClient::largeReadsArePieced()
{
    const QString path = m_rootDir + QStringLiteral("/large.bin");
    // 3 * 1024 * 1024 + 17 is 3145745 bytes. The odd 17 leaves a short last piece for any piece
    // size that is a power of two above 16. The pattern repeats every 251 bytes, which is no
    // divisor of a power of two, so swapped or repeated pieces of such a size would not match.
    QByteArray data(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char(i * 7 % 251);
    // The engine is used directly, without a handler or QFile, so no buffering by QFile splits the
    // one large write() or read() beforehand.
    RemoteFileEngine writer;
    writer.setFileName(path);
    QVERIFY(writer.open(QIODevice::WriteOnly));
    QCOMPARE(writer.write(data.constData(), data.size()), qint64(data.size()));
    QVERIFY(writer.close());

    RemoteFileEngine reader;
    reader.setFileName(path);
    QVERIFY(reader.open(QIODevice::ReadOnly));
    // Asks for 100 bytes more than the file holds. The read must cross several pieces and stop at
    // the end with the true count, 3145745, and not report an error. The read after that returns
    // 0.
    QByteArray back(data.size() + 100, '\0');
    QCOMPARE(reader.read(back.data(), back.size()), qint64(data.size()));
    back.truncate(data.size());
    QVERIFY(back == data);
    QCOMPARE(reader.read(back.data(), 10), qint64(0));
}

void tst_RemoteClient::remoteFileErrorsReachQFile()
{
    RemoteFileEngineHandler handler;
    // The parent folder doesn't exist, so opening fails in the file system. Both the error code
    // and the system's text must come through the engine to QFile.
    QFile file(m_rootDir + QStringLiteral("/missing/file.txt"));
    QVERIFY(!file.open(QIODevice::ReadOnly));
    QCOMPARE(file.error(), QFile::OpenError);
    QVERIFY2(file.errorString().contains(QStringLiteral("No such file")), qPrintable(file.errorString()));
}

void tst_RemoteClient::archiveIsExtractedByTheServer()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString archivePath = tmp.filePath(QStringLiteral("data.tar.gz"));
    // writeArchive() returns an error text, so an empty string means success. The tool is stored
    // as 06755, that is, setuid and setgid on top of 0755, and the larger file gives the transfer
    // more than a few bytes to carry.
    QCOMPARE(ArchiveTest::writeArchive(archivePath, {
                 Entry::dir(QStringLiteral("bin")),
                 Entry::file(QStringLiteral("bin/tool"), "#!/bin/sh\n", 06755),
                 Entry::file(QStringLiteral("readme.txt"), QByteArray(200000, 'r')) }),
             QString());
    const QString target = m_rootDir + QStringLiteral("/extracted");

    LibArchiveWrapper archive(archivePath);
    QVERIFY(archive.open(QIODevice::ReadOnly));
    // Entry signals must still reach the wrapper in this process, though the files are written by
    // the server.
    QSignalSpy entries(&archive, &AbstractArchive::currentEntryChanged);
    QVERIFY2(archive.extract(target), qPrintable(archive.errorString()));
    archive.close();
    QVERIFY(!entries.isEmpty());
    QCOMPARE(ownerOf(target + QStringLiteral("/readme.txt")), 0u);
    QCOMPARE(QFileInfo(target + QStringLiteral("/readme.txt")).size(), qint64(200000));
    const QFile::Permissions tool = QFile::permissions(target + QStringLiteral("/bin/tool"));
    // The ordinary execute bit must survive the extraction, while the check below demands that
    // setuid and setgid do not: 06755 in the archive must not become a root-owned setuid program
    // on disk.
    QVERIFY(tool & QFile::ExeOther);
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(target + QStringLiteral("/bin/tool")).constData(), &info), 0);
    QCOMPARE(info.st_mode & (S_ISUID | S_ISGID), mode_t(0));
}

void tst_RemoteClient::elevatedExtractKeepsBackups_data()
{
    // The value selects the path through the test and also names its folder, so the rows don't
    // find each other's files.
    QTest::addColumn<QString>("ending");
    QTest::newRow("undo puts the old files back") << QStringLiteral("undo");
    QTest::newRow("a failed extraction puts them back") << QStringLiteral("failure");
    QTest::newRow("the end of the run drops the backups") << QStringLiteral("end");
}

// An extraction by the server into a folder only root may write, over a
// root-owned file and a link that stand where the archive puts files.
void tst_RemoteClient::elevatedExtractKeepsBackups()
{
    QFETCH(QString, ending);
    RemoteFileEngineHandler handler;
    const QString target = m_rootDir + QStringLiteral("/backups-") + ending;
    QVERIFY(QDir().mkpath(target));
    const QString old = target + QStringLiteral("/keep.txt");
    const QString link = target + QStringLiteral("/link");
    const QString fresh = target + QStringLiteral("/fresh.txt");
    {
        QFile file(old);
        QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
        QCOMPARE(file.write("old"), qint64(3));
    }
    // The link holds the absolute path of keep.txt. The archive has a regular file of the link's
    // name, so the link itself has to be moved aside; writing through it would change keep.txt
    // instead.
    QVERIFY(QFile::link(old, link));
    QCOMPARE(ownerOf(old), 0u);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString archivePath = tmp.filePath(QStringLiteral("data.tar.gz"));
    QList<Entry> entries { Entry::file(QStringLiteral("keep.txt"), "new"),
                           Entry::file(QStringLiteral("link"), "a file now"),
                           Entry::file(QStringLiteral("fresh.txt"), "fresh") };
    // The name leads out of the target folder and must be refused. It stands behind the three good
    // entries, so there can be files already replaced when the failure comes, and these have to be
    // put back.
    if (ending == QLatin1String("failure"))
        entries.append(Entry::file(QStringLiteral("../outside.txt"), "refused"));
    QCOMPARE(ArchiveTest::writeArchive(archivePath, entries), QString());

    const auto contents = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(cannot read)");
    };
    // Hidden and System widen the listing, System also to links whose target is missing, so a
    // leftover backup is found whatever it is.
    const auto backups = [&] {
        return QDir(target).entryList({ QStringLiteral("*.tmpUpdate*") },
                                      QDir::Files | QDir::System | QDir::Hidden);
    };
    // Restored means more than the old text: the link must be a link again with its old target,
    // the file that was new must be gone, and no backup may remain.
    const auto verifyRestored = [&] {
        QCOMPARE(contents(old), QByteArray("old"));
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(QFileInfo(link).symLinkTarget(), old);
        QVERIFY(!QFileInfo::exists(fresh));
        QCOMPARE(backups(), QStringList());
    };

    auto operation = std::make_unique<ExtractArchiveOperation>();
    operation->setArguments({ archivePath, target });
    // backup() comes before performOperation(), the same order as in the settings test.
    operation->backup();
    const bool performed = operation->performOperation();
    if (ending == QLatin1String("failure")) {
        QVERIFY(!performed);
        QVERIFY2(operation->errorString().contains(QStringLiteral("outside.txt")),
                 qPrintable(operation->errorString()));
        // Checked while the operation still exists and without calling undoOperation(): the failed
        // performOperation() has to restore the files itself.
        verifyRestored();
        return;
    }
    QVERIFY2(performed, qPrintable(operation->errorString()));
    QCOMPARE(contents(old), QByteArray("new"));
    QVERIFY(!QFileInfo(link).isSymLink());
    QCOMPARE(contents(fresh), QByteArray("fresh"));
    // The old file and the link were moved aside before the server wrote.
    const QStringList aside = backups();
    // Two and not three, because nothing stood in the place of fresh.txt.
    QCOMPARE(aside.size(), 2);
    QCOMPARE(contents(target + QStringLiteral("/keep.txt.tmpUpdate")), QByteArray("old"));
    QVERIFY(QFileInfo(target + QStringLiteral("/link.tmpUpdate")).isSymLink());
    QCOMPARE(ownerOf(target + QStringLiteral("/keep.txt.tmpUpdate")), 0u);

    if (ending == QLatin1String("undo")) {
        QVERIFY2(operation->undoOperation(), qPrintable(operation->errorString()));
        verifyRestored();
    } else {
        // Destroying the operation without an undo ends the run: the backups go and the new
        // contents stay.
        operation.reset();
        QCOMPARE(backups(), QStringList());
        QCOMPARE(contents(old), QByteArray("new"));
    }
}

void tst_RemoteClient::atomicWritesGoThroughTheServer_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<uint>("oldMode"); // 0: no file there before
    QTest::addColumn<bool>("fails");
    QTest::newRow("new file") << QStringLiteral("new.txt") << 0u << false;
    QTest::newRow("existing file") << QStringLiteral("existing.txt") << 0644u << false;
    QTest::newRow("owner-only file keeps its permissions") << QStringLiteral("secret.txt") << 0600u << false;
    QTest::newRow("failure before the rename") << QStringLiteral("failing.txt") << 0644u << true;
    QTest::newRow("components.xml") << QStringLiteral("components.xml") << 0644u << false;
}

// Files in a folder only root may write are replaced in one step by the
// server: the new file beside the old one, its rename, and on a failure its
// removal all happen there.
void tst_RemoteClient::atomicWritesGoThroughTheServer()
{
    QFETCH(QString, name);
    QFETCH(uint, oldMode);
    QFETCH(bool, fails);
    RemoteFileEngineHandler handler;
    // The folder is named after the file, "atomic-new" for new.txt, so each row can compare the
    // complete listing of its own folder.
    const QString folder = m_rootDir + QStringLiteral("/atomic-") + QFileInfo(name).baseName();
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QLatin1Char('/') + name;
    const bool packageList = name == QLatin1String("components.xml");
    const QByteArray old = packageList ? QByteArray("<Packages><ApplicationName>Old</ApplicationName></Packages>\n")
                                       : QByteArray("old, whole");
    // Declared out here so that it can stay open across the replacement. It is opened in the rows
    // with mode 0644 and read at the very end.
    QFile reader(path);
    if (oldMode != 0) {
        QFile file(path);
        QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
        QCOMPARE(file.write(old), qint64(old.size()));
        file.close();
        // Qt keeps owner, user, group and other in one hex digit each, with 4 for read and 2 for
        // write. 0x6444 is thus read and write for the owner and read for the rest, on disk 0644;
        // 0x6000 is 0600. modeOf() confirms the result before the replacement.
        QVERIFY(file.setPermissions(QFile::Permissions::fromInt(oldMode == 0600 ? 0x6000 : 0x6444)));
        QCOMPARE(modeOf(path), oldMode);
        QCOMPARE(ownerOf(path), 0u);
    }
    const auto entries = [&] {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };
    const auto contents = [](const QString &file) {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("(cannot read)");
    };
    // The server reads the old file for this user; a reader that opened it
    // before goes on reading it whole.
    if (oldMode == 0644)
        QVERIFY(reader.open(QIODevice::ReadOnly));

    if (packageList) {
        // The package list is saved by its own class and not by a direct call of
        // writeFileAtomically(), and must still meet the owner, mode and leftover checks below.
        NyUpdater::LocalPackageHub hub;
        hub.setFileName(path);
        hub.insertPackage(QStringLiteral("org.example"), QStringLiteral("2.0"), QStringLiteral("Example"),
                          { QString(), false }, QString(), 0, {}, {}, false, false, 0, QString(), false, false,
                          QString());
        QVERIFY2(hub.save(), qPrintable(hub.saveErrorString()));
        QVERIFY(contents(path).contains("<Version>2.0</Version>"));
    } else {
        if (fails)
            qputenv("OKT_FAULT_INJECTION", "fail:atomic-write");
        FileWriteError error;
        const bool written = writeFileAtomically(path, QByteArray("new text\n"), &error);
        // Unset straight after the call and before any check can return, so the injected failure
        // can't leak into later rows.
        qunsetenv("OKT_FAULT_INJECTION");
        if (fails) {
            QVERIFY(!written);
            QCOMPARE(error.message(), QStringLiteral("Cannot write file \"%1\": Injected failure before the rename.")
                                          .arg(path));
            QCOMPARE(contents(path), old);
            // The listing holds just the old file: the new one written beside it has been removed.
            QCOMPARE(entries(), QStringList { name });
            return;
        }
        QVERIFY2(written, qPrintable(error.message()));
        QCOMPARE(contents(path), QByteArray("new text\n"));
    }
    QCOMPARE(ownerOf(path), 0u);
    // A replaced file keeps its old mode, so 0600 stays 0600 and is not widened by the rewrite. A
    // file that did not exist before gets 0644.
    QCOMPARE(modeOf(path), oldMode == 0 ? 0644u : oldMode);
    QCOMPARE(entries(), QStringList { name });
    // The rename puts another file under the name, while the open reader still holds the old one
    // and must read it whole.
    if (reader.isOpen())
        QCOMPARE(reader.readAll(), old);
}

// An installation operation that needs administrator rights, while the
// client is active and the file-engine handler is installed, as during a run.
void tst_RemoteClient::settingsOperationRunsThroughTheServer()
{
    RemoteFileEngineHandler handler;
    const QString target = m_rootDir + QStringLiteral("/app");
    QVERIFY(QDir().mkpath(target));

    SettingsOperation settings;
    // The conf folder is not created here, so the operation has to provide it in a place this user
    // can't write to.
    const QString file = target + QStringLiteral("/conf/app.ini");
    settings.setArguments({ QStringLiteral("path=") + file, QStringLiteral("method=set"),
                            QStringLiteral("key=General/Name"), QStringLiteral("value=elevated") });
    settings.backup();
    QVERIFY2(settings.performOperation(), qPrintable(settings.errorString()));
    // ownerOf() gives uint(-1) while the file is missing, so this one poll waits for the file and
    // checks its owner.
    QTRY_COMPARE_WITH_TIMEOUT(ownerOf(file), 0u, 10000);
    QCOMPARE(QSettings(file, QSettings::IniFormat).value(QStringLiteral("General/Name")).toString(),
             QStringLiteral("elevated"));
}

void tst_RemoteClient::lostConnectionThrowsWithTheExpectedByteCount()
{
    Probe probe;
    // Connects and creates the object first, so that the exception below belongs to the read
    // command and not to the setup.
    QVERIFY(probe.connectAndCreate());
    // Larger than the server reads at once: it ends the connection.
    try {
        probe.callRemote<qint64>(QStringLiteral("QAbstractFileEngine::read"), qint64(2 * 1024 * 1024));
        QFAIL("no exception");
    } catch (const Error &error) {
        // The 4 bytes are the length that precedes a reply. The connection ends before any of it
        // arrives, hence 0 received. The text after "Error: " is left open.
        QVERIFY2(error.message().startsWith(QStringLiteral(
                     "Cannot read all data after sending command: QAbstractFileEngine::read. "
                     "Bytes expected: 4, Bytes received: 0. Error: ")),
                 qPrintable(error.message()));
    }
}

void tst_RemoteClient::remoteObjectsServeEveryThread_data()
{
    QTest::addColumn<bool>("mainThreadFirst");
    // A file opened on the main thread and asked on another one, as a pool
    // thread of the operation runner asks the installer's own binary; and the
    // other way round.
    QTest::newRow("opened on the main thread, used on another") << true;
    QTest::newRow("opened on another thread, used on the main thread") << false;
}

void tst_RemoteClient::remoteObjectsServeEveryThread()
{
    QFETCH(bool, mainThreadFirst);
    RemoteFileEngineHandler handler;
    const QString path = m_rootDir + QStringLiteral("/threads-%1.txt").arg(mainThreadFirst);
    // Qt reports the use of a socket from the wrong thread just as a warning, so such warnings are
    // turned into failures here.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("QSocketNotifier|another thread")));

    QFile file(path);
    // The text is 12 bytes long. The flush sends it on before the other thread asks for the size,
    // and askIt() seeks to 0 because writing left the position at 12.
    const auto openIt = [&] {
        return file.open(QIODevice::ReadWrite) && file.write("twelve bytes") == 12 && file.flush();
    };
    const auto askIt = [&] {
        return file.fileName() == path && file.size() == 12 && file.seek(0) && file.readAll() == "twelve bytes";
    };
    // The other thread runs while this one blocks without an event loop, as
    // the main thread does while it waits for a pool thread.
    const auto onAnotherThread = [](const std::function<bool()> &work) {
        std::packaged_task<bool()> task(work);
        // The future has to be taken before the task is moved into the thread; afterwards this
        // task object is empty.
        std::future<bool> result = task.get_future();
        std::thread thread(std::move(task));
        const bool done = result.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        if (!done) {
            // Destroying a std::thread that is still joinable ends the program, so a hung one is
            // let go and the failure can be reported.
            thread.detach(); // hung: the test fails below
            return false;
        }
        thread.join();
        return result.get();
    };
    if (mainThreadFirst) {
        QVERIFY2(openIt(), qPrintable(file.errorString()));
        QVERIFY2(onAnotherThread(askIt), "the file could not be used from another thread in time");
    } else {
        QVERIFY2(onAnotherThread(openIt), "the file could not be opened on another thread in time");
        QVERIFY2(askIt(), qPrintable(file.errorString()));
    }
    file.close();
    QCOMPARE(ownerOf(path), 0u);
}

void tst_RemoteClient::serverOfAnotherUserNeverGetsTheKey()
{
    activate(environment("OKT_TEST_FOREIGN_SOCKET"), environment("OKT_TEST_KEY"));
    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("local.ini"));
    // QtTest fails the test if an announced message never comes, so this also demands that the
    // refusal is logged. It must be set before the wrapper first needs a connection.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Refusing the elevated server")));
    {
        QSettingsWrapper settings(file, QSettings::IniFormat);
        settings.setValue(QStringLiteral("key"), 1);
    }
    // Acted locally: the file is this user's own.
    QCOMPARE(ownerOf(file), uint(::getuid()));
    QFile received(environment("OKT_TEST_FOREIGN_LOG"));
    QVERIFY2(received.open(QIODevice::ReadOnly), qPrintable(received.errorString()));
    // The log must exist and be empty: the client has to turn away before it sends anything, the
    // key included.
    QCOMPARE(received.readAll(), QByteArray());
}

void tst_RemoteClient::wrongKeyActsLocally()
{
    activate(environment("OKT_TEST_SOCKET"), QStringLiteral("not the key"));
    QProcessWrapper process;
    process.start(QStringLiteral("/usr/bin/id"), { QStringLiteral("-u") });
    QVERIFY(process.waitForFinished(10000));
    // id -u prints this user's uid. Had the server run the program, it would print 0.
    QCOMPARE(process.readAll().trimmed(), QByteArray::number(::getuid()));
}

void tst_RemoteClient::inactiveClientActsLocally()
{
    // Undoes what init() has just done. With the client off, the handler must decline even a path
    // in the server's folder, which leaves QFile with its ordinary engine.
    RemoteClient::instance().setActive(false);
    RemoteFileEngineHandler handler;
    QVERIFY(!handler.create(m_rootDir + QStringLiteral("/written.txt")));
    QFile file(m_rootDir + QStringLiteral("/local.txt"));
    QVERIFY(!file.open(QIODevice::WriteOnly)); // the user's own rights
    QCOMPARE(file.error(), QFile::OpenError);
}

// The guiless main provides a QCoreApplication, and so event handling for the polls and signals,
// without needing a display.
QTEST_GUILESS_MAIN(tst_RemoteClient)
#include "tst_remoteclient.moc"
