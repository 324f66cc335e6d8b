#include <foundation/errors.h>
#include <foundation/temppaths.h>
#include <foundation/temppaths_p.h>

#include "lockhelperprocess.h"
#include "rerun.h"
#include "testfiles.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtTest/QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace Ostra;
using namespace Qt::Literals::StringLiterals;

namespace {

const QString alphabet = u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890"_s;

QStringList entries(const QString &path)
{
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                QDir::Name);
}

// The system temporary directory is the given folder while this lives.
class TemporaryFolderOverride
{
public:
    explicit TemporaryFolderOverride(const QString &path)
        : m_wasSet(qEnvironmentVariableIsSet("TMPDIR")), m_old(qgetenv("TMPDIR"))
    {
        qputenv("TMPDIR", QFile::encodeName(path));
    }
    ~TemporaryFolderOverride()
    {
        if (m_wasSet)
            qputenv("TMPDIR", m_old);
        else
            qunsetenv("TMPDIR");
    }

private:
    bool m_wasSet;
    QByteArray m_old;
};

} // namespace

class tst_TempPaths : public QObject
{
    Q_OBJECT

private slots:
    void randomName()
    {
        QSet<QChar> seen;
        for (int i = 0; i < 2000; ++i) {
            const QString name = Ostra::randomName();
            QCOMPARE(name.size(), 5);
            for (const QChar c : name) {
                QVERIFY2(alphabet.contains(c), qPrintable(name));
                seen.insert(c);
            }
        }
        QCOMPARE(seen.size(), 62);
    }

    void makeTemporaryFileNameFromTemplate()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString templ = dir.filePath(u"f"_s);
        const QString first = makeTemporaryFileName(templ);
        const QRegularExpression pattern(u"^%1\\.tmp\\.([a-zA-Z0-9]{5})\\.1$"_s
                                             .arg(QRegularExpression::escape(templ)));
        const QRegularExpressionMatch match = pattern.match(first);
        QVERIFY2(match.hasMatch(), qPrintable(first));
        QVERIFY(!QFileInfo::exists(first));
        QVERIFY(entries(dir.path()).isEmpty()); // nothing left behind
    }

    void temporaryNameCountsPastExisting()
    {
        // The random part is drawn once per call; the counter skips what exists
        // (a dangling link too).
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString templ = dir.filePath(u"f"_s);
        QCOMPARE(firstFreeTemporaryName(templ, u"AbC12"_s), templ + u".tmp.AbC12.1"_s);
        QVERIFY(writeFile(templ + u".tmp.AbC12.1"_s, "x"));
        QVERIFY(QFile::link(u"nowhere"_s, templ + u".tmp.AbC12.2"_s));
        QCOMPARE(firstFreeTemporaryName(templ, u"AbC12"_s), templ + u".tmp.AbC12.3"_s);
        QCOMPARE(firstFreeTemporaryName(templ, u"zzzzz"_s), templ + u".tmp.zzzzz.1"_s);
    }

    void makeTemporaryFileNameInUnwritableDirectory()
    {
        OKT_RUN_UNPRIVILEGED();
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        const QString templ = dir.filePath(u"f"_s);
        try {
            makeTemporaryFileName(templ);
            QFAIL("no error in a read-only directory");
        } catch (const Error &error) {
            QVERIFY2(error.message().startsWith(
                         u"Cannot open temporary file for template %1: "_s.arg(templ)),
                     qPrintable(error.message()));
            QVERIFY2(error.message().contains(u"ermission denied"_s), qPrintable(error.message()));
        }
        QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                      | QFileDevice::ExeOwner));
        QVERIFY(entries(dir.path()).isEmpty());
    }

    void makeTemporaryFileNameWithoutTemplate()
    {
        const QString name = makeTemporaryFileName();
        QCOMPARE(QFileInfo(name).absolutePath(), QDir::tempPath());
        QVERIFY(!QFileInfo::exists(name));
    }

    void createTemporaryDirectory()
    {
        const QDir first = Ostra::createTemporaryDirectory(u"remoterepo-"_s);
        QVERIFY(first.exists());
        const QString name = QFileInfo(first.path()).fileName();
        QVERIFY2(QRegularExpression(u"^remoterepo-[a-zA-Z0-9]{5}1$"_s).match(name).hasMatch(),
                 qPrintable(name));
        QCOMPARE(QFileInfo(first.path()).absolutePath(), QDir::tempPath());
        const QDir second = Ostra::createTemporaryDirectory(u"remoterepo-"_s);
        QVERIFY(second.exists());
        QVERIFY(first != second);
        QVERIFY(first.rmdir(first.path()));
        QVERIFY(second.rmdir(second.path()));
    }

    void tempPathDeleter()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(u"file"_s);
        const QString tree = dir.filePath(u"tree"_s);
        const QString missing = dir.filePath(u"missing"_s);
        const QString unregistered = dir.filePath(u"unregistered"_s);
        const QString link = dir.filePath(u"dangling"_s);
        QVERIFY(writeFile(file, "x"));
        QVERIFY(writeFile(tree + u"/sub/.hidden"_s, "x"));
        QVERIFY(writeFile(unregistered, "x"));
        QVERIFY(QFile::link(u"nowhere"_s, link));
        {
            TempPathDeleter deleter({ file, missing });
            deleter.add(tree);
            deleter.add(tree); // once only
            deleter.add(link);
            deleter.releaseAndDelete(unregistered); // never added: stays
            QVERIFY(QFileInfo::exists(unregistered));
            deleter.releaseAndDelete(file);
            QVERIFY(!QFileInfo::exists(file));
            QVERIFY(writeFile(file, "again"));
            // The destructor deletes what is still registered; the missing
            // file needs nothing and logs nothing.
        }
        QCOMPARE(entries(dir.path()), QStringList({ u"file"_s, u"unregistered"_s }));
    }

    void tempPathDeleterLogsFailures()
    {
        OKT_RUN_UNPRIVILEGED();
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString locked = dir.filePath(u"locked"_s);
        const QString file = locked + u"/file"_s;
        QVERIFY(writeFile(file, "x"));
        QVERIFY(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        TempPathDeleter deleter;
        deleter.add(file);
        deleter.add(locked);
        QTest::ignoreMessage(QtCriticalMsg,
            qPrintable(u"void Ostra::TempPathDeleter::releaseAndDelete(const QString&) Exception caught: "
                       "Cannot remove file \"%1\": Permission denied"_s.arg(file)));
        deleter.releaseAndDelete(file);
        QTest::ignoreMessage(QtCriticalMsg,
            qPrintable(u"void Ostra::TempPathDeleter::releaseAndDelete(const QString&) Exception caught: "
                       "Cannot remove file \"%1\": Permission denied"_s.arg(file)));
        deleter.releaseAndDeleteAll();
        // Forgotten after the failure: a second release does nothing.
        deleter.releaseAndDelete(file);
        QVERIFY(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                  | QFileDevice::ExeOwner));
    }

    // A run folder is private, holds its lock while it lives and goes with
    // everything in it.
    void runDirectoryLifecycle()
    {
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        const TemporaryFolderOverride useTemp(temp.path());
        QString path;
        {
            const RunDirectory directory(u"okt-test-"_s);
            QVERIFY2(directory.isValid(), qPrintable(directory.errorString()));
            path = directory.path();
            // The name carries the run's process ID.
            QVERIFY2(path.startsWith(QDir::tempPath() + u"/okt-test-%1-"_s.arg(QCoreApplication::applicationPid())),
                     qPrintable(path));
            struct stat info;
            QVERIFY(::stat(QFile::encodeName(path).constData(), &info) == 0);
            QCOMPARE(int(info.st_mode & 0777), 0700);
            QCOMPARE(entries(path), QStringList { u".okt-run.lock"_s });
            QVERIFY(writeFile(directory.filePath(u"a"_s), "a"));
            QVERIFY(QDir().mkpath(directory.filePath(u"sub/deeper"_s)));
            QVERIFY(writeFile(directory.filePath(u"sub/deeper/b"_s), "b"));
            // The folder of a live run is not taken.
            QCOMPARE(removeAbandonedRunDirectories(), 0);
            QVERIFY(QFileInfo::exists(directory.filePath(u"a"_s)));
        }
        QVERIFY(!QFileInfo::exists(path));
    }

    // The folder of a run that was killed goes with the next sweep, also
    // when the run was killed before its lock file named it; the folders of
    // live runs, of runs just taking their lock, of other users and
    // everything that is not a run's folder stay.
    void abandonedRunDirectories()
    {
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        const TemporaryFolderOverride useTemp(temp.path());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"TMPDIR"_s, temp.path());

        Helper killed(environment);
        QVERIFY(killed.start({ u"rundirectory"_s, u"okt-killed-"_s }));
        const QString killedLine = killed.readLine();
        QVERIFY2(killedLine.startsWith(u"made "_s), qPrintable(killedLine));
        const QString killedPath = killedLine.mid(5);
        killed.send("die");
        QVERIFY(!killed.finish());
        QVERIFY(QFileInfo::exists(killedPath + u"/work"_s));

        Helper live(environment);
        QVERIFY(live.start({ u"rundirectory"_s, u"okt-live-"_s }));
        const QString liveLine = live.readLine();
        QVERIFY2(liveLine.startsWith(u"made "_s), qPrintable(liveLine));
        const QString livePath = liveLine.mid(5);

        QVERIFY(QDir().mkpath(temp.filePath(u"okt-plain/x"_s)));
        QVERIFY(QDir().mkpath(temp.filePath(u"okt-starting"_s)));
        QVERIFY(writeFile(temp.filePath(u"okt-starting/.okt-run.lock"_s), QByteArray()));
        // Runs killed after making their folder, before their lock file
        // named them (the killed helper's process ID is free now), and a live
        // run at that point (this one's).
        const QString killedName = QFileInfo(killedPath).fileName();
        const QString killedPid = killedName.section(u'-', -2, -2);
        QVERIFY2(killedName == u"okt-killed-"_s + killedPid + u'-' + killedName.right(6)
                     && killedPid.toLongLong() > 0,
                 qPrintable(killedName));
        QVERIFY(QDir().mkpath(temp.filePath(u"okt-unlocked-%1-aB3dE6/x"_s.arg(killedPid))));
        QVERIFY(QDir().mkpath(temp.filePath(u"okt-unwritten-%1-aB3dE6"_s.arg(killedPid))));
        QVERIFY(writeFile(temp.filePath(u"okt-unwritten-%1-aB3dE6/.okt-run.lock"_s.arg(killedPid)), QByteArray()));
        const QString takingName = u"okt-taking-%1-aB3dE6"_s.arg(QCoreApplication::applicationPid());
        QVERIFY(QDir().mkpath(temp.filePath(takingName)));
        QVERIFY(QDir().mkpath(temp.filePath(u"other-killed"_s)));
        QVERIFY(writeFile(temp.filePath(u"other-killed/.okt-run.lock"_s), "1"));
        QStringList kept = { QFileInfo(livePath).fileName(), u"okt-plain"_s, u"okt-starting"_s,
                             takingName, u"other-killed"_s };
        if (::geteuid() == 0) {
            QVERIFY(QDir().mkpath(temp.filePath(u"okt-foreign"_s)));
            QVERIFY(writeFile(temp.filePath(u"okt-foreign/.okt-run.lock"_s), "1"));
            for (const char *name : { "okt-foreign", "okt-foreign/.okt-run.lock" })
                QVERIFY(::chown(QFile::encodeName(temp.filePath(QString::fromLatin1(name))).constData(), 65534, 65534) == 0);
            kept << u"okt-foreign"_s;
        }

        QCOMPARE(removeAbandonedRunDirectories(), 3);
        QVERIFY(!QFileInfo::exists(killedPath));
        kept.sort();
        QCOMPARE(entries(temp.path()), kept);
        QVERIFY(QFileInfo::exists(livePath + u"/work"_s));

        QVERIFY(live.finish());
        QVERIFY(!QFileInfo::exists(livePath));
    }

    void removeDirectoryThreadedKeepsEventsFlowing()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString tree = dir.filePath(u"tree"_s);
        for (int i = 0; i < 200; ++i)
            QVERIFY(writeFile(tree + u"/d%1/f"_s.arg(i % 20) + QString::number(i), "x"));
        bool eventSeen = false;
        QTimer::singleShot(0, this, [&eventSeen] { eventSeen = true; });
        removeDirectoryThreaded(tree, false);
        QVERIFY(!QFileInfo::exists(tree));
        QVERIFY(eventSeen);
    }

    void removeDirectoryThreadedReportsError()
    {
        OKT_RUN_UNPRIVILEGED();
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString locked = dir.filePath(u"tree/locked"_s);
        QVERIFY(writeFile(locked + u"/file"_s, "x"));
        QVERIFY(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        try {
            removeDirectoryThreaded(dir.filePath(u"tree"_s), false);
            QFAIL("no error for an undeletable file");
        } catch (const Error &error) {
            QCOMPARE(error.message(),
                     u"Cannot remove file \"%1/file\": Permission denied"_s.arg(locked));
        }
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Cannot remove "_s));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Cannot remove "_s));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Cannot remove "_s));
        removeDirectoryThreaded(dir.filePath(u"tree"_s), true);
        QVERIFY(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                  | QFileDevice::ExeOwner));
    }

    void removeDirectoryThreadObjectName()
    {
        RemoveDirectoryThread thread(QString(), false);
        QCOMPARE(thread.objectName(), u"RemoveDirectory"_s);
    }
};

QTEST_GUILESS_MAIN(tst_TempPaths)
#include "tst_temppaths.moc"
