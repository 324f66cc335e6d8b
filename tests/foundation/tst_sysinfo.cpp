#include <foundation/sysinfo.h>
#include <foundation/sysinfo_p.h>

#include "rerun.h"

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <unistd.h>

using namespace NyUpdater;
using namespace Qt::Literals::StringLiterals;

namespace {

VolumeInfo volume(const QString &device, const QString &mountPath)
{
    VolumeInfo info;
    info.setDeviceName(device);
    info.setMountPath(mountPath);
    return info;
}

bool hasProcess(const QList<ProcessInfo> &processes, qint64 id, const QString &name)
{
    for (const ProcessInfo &process : processes) {
        if (process.id == id && process.name == name)
            return true;
    }
    return false;
}

} // namespace

class tst_SysInfo : public QObject
{
    Q_OBJECT

private slots:
    void listRunningProcesses()
    {
        QProcess child;
        child.start(u"sleep"_s, { u"30"_s });
        QVERIFY(child.waitForStarted(10000));
        const QString sleepPath = QFileInfo(QStandardPaths::findExecutable(u"sleep"_s)).canonicalFilePath();

        const QList<ProcessInfo> processes = NyUpdater::listRunningProcesses();
        QVERIFY(hasProcess(processes, ::getpid(), QCoreApplication::applicationFilePath()));
        QVERIFY(hasProcess(processes, child.processId(), sleepPath));

        child.kill();
        QVERIFY(child.waitForFinished(10000));
        QVERIFY(!hasProcess(NyUpdater::listRunningProcesses(), child.processId(), sleepPath));
    }

    void killProcessStopsTheListedProgram()
    {
        const QString sleepPath = QFileInfo(QStandardPaths::findExecutable(u"sleep"_s)).canonicalFilePath();

        // A process that ignores SIGTERM is killed once the time limit is over.
        QProcess stubborn;
        stubborn.start(u"/bin/sh"_s, { u"-c"_s, u"trap '' TERM; exec sleep 30"_s });
        QVERIFY(stubborn.waitForStarted(10000));
        QTRY_VERIFY(hasProcess(NyUpdater::listRunningProcesses(), stubborn.processId(), sleepPath));
        QVERIFY(killProcess(ProcessInfo { int(stubborn.processId()), sleepPath }, 200));
        QVERIFY(stubborn.waitForFinished(10000));
        QCOMPARE(stubborn.exitStatus(), QProcess::CrashExit);

        // An id that now runs another program is left alone.
        QProcess other;
        other.start(u"sleep"_s, { u"30"_s });
        QVERIFY(other.waitForStarted(10000));
        QVERIFY(killProcess(ProcessInfo { int(other.processId()), u"/nonexistent/program"_s }, 100));
        QVERIFY(!other.waitForFinished(300));
        other.kill();
        QVERIFY(other.waitForFinished(10000));

        // Never this process itself, never an invalid id.
        QVERIFY(!killProcess(ProcessInfo { int(::getpid()), QCoreApplication::applicationFilePath() }, 100));
        QVERIFY(!killProcess(ProcessInfo { 0, sleepPath }, 100));
    }

    void listRunningProcessesUnprivileged()
    {
        OKT_RUN_UNPRIVILEGED();
        // Processes of other users (here root's) have no readable executable
        // and are left out; one's own are listed.
        const QList<ProcessInfo> processes = NyUpdater::listRunningProcesses();
        QVERIFY(hasProcess(processes, ::getpid(), QCoreApplication::applicationFilePath()));
        for (const ProcessInfo &process : processes) {
            QFileInfo status(u"/proc/%1"_s.arg(process.id));
            QCOMPARE(status.ownerId(), ::geteuid());
        }
    }

    void parseMemTotal_data()
    {
        QTest::addColumn<QByteArray>("meminfo");
        QTest::addColumn<quint64>("expected");
        QTest::newRow("usual") << QByteArray("MemTotal:       16318004 kB\nMemFree: 1 kB\n")
                               << quint64(16318004) * 1024;
        QTest::newRow("one blank, not first line") << QByteArray("X: 1\nMemTotal: 2048 kB\n")
                                                   << quint64(2048 * 1024);
        QTest::newRow("beyond 32 bits") << QByteArray("MemTotal:  6442450944 kB\n")
                                        << quint64(6442450944) * 1024;
        QTest::newRow("no line") << QByteArray("MemFree: 12 kB\n") << quint64(0);
        QTest::newRow("no figure") << QByteArray("MemTotal:\n") << quint64(0);
        QTest::newRow("case matters") << QByteArray("memtotal: 5 kB\n") << quint64(0);
    }

    void parseMemTotal()
    {
        QFETCH(QByteArray, meminfo);
        QFETCH(quint64, expected);
        QCOMPARE(NyUpdater::parseMemTotal(meminfo), expected);
    }

    void totalMemory()
    {
        QFile file(u"/proc/meminfo"_s);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const quint64 expected = NyUpdater::parseMemTotal(file.readAll());
        QVERIFY(expected > 0);
        QCOMPARE(NyUpdater::totalMemory(), expected);
    }

    void parseMountTable()
    {
        const QByteArray table =
            "/dev/sda1 / ext4 rw,relatime 0 0\n"
            "proc /proc proc rw,nosuid 0 0\n"
            "/dev/sdb1 /home ext4 rw 0 0\n"
            "tmpfs /tmp tmpfs rw 0 0\n"
            "tmpfs /tmp/inner tmpfs rw 0 0\n"
            "tmpfs /tmpfoo tmpfs rw 0 0\n"
            "tmpfs /run tmpfs rw 0 0\n"
            "server:/export /net nfs rw 0 0\n"
            "/dev/sdc1   /mnt\n"
            "/dev/sdd1 /media/My\\040Disk\\011x vfat rw 0 0\n"
            "/dev/sde1 /back\\134slash ext4 rw 0 0\n"
            "\n";
        // Every mount holds the space of its own file system, wherever it is.
        const QList<VolumeInfo> volumes = NyUpdater::parseMountTable(table);
        QStringList described;
        for (const VolumeInfo &v : volumes)
            described << v.deviceName() + u'|' + v.mountPath() + u'|' + v.fileSystemType();
        QCOMPARE(described, QStringList({ u"/dev/sda1|/|ext4"_s, u"proc|/proc|proc"_s, u"/dev/sdb1|/home|ext4"_s,
                                          u"tmpfs|/tmp|tmpfs"_s, u"tmpfs|/tmp/inner|tmpfs"_s,
                                          u"tmpfs|/tmpfoo|tmpfs"_s, u"tmpfs|/run|tmpfs"_s,
                                          u"server:/export|/net|nfs"_s, u"/dev/sdc1|/mnt|"_s,
                                          u"/dev/sdd1|/media/My Disk\tx|vfat"_s,
                                          u"/dev/sde1|/back\\slash|ext4"_s }));
        for (const VolumeInfo &v : volumes) {
            QCOMPARE(v.size(), quint64(0));
            QCOMPARE(v.availableSize(), quint64(0));
        }
    }

    void volumeInfoFromPath()
    {
        // Mount points on a real tree, so that paths can be resolved.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString root = QDir(dir.path()).canonicalPath();
        QVERIFY(QDir().mkpath(root + u"/home/user"_s));
        QVERIFY(QDir().mkpath(root + u"/homework"_s));
        QVERIFY(QDir().mkpath(root + u"/opt"_s));
        QVERIFY(QFile::link(root + u"/home/user"_s, root + u"/link"_s));
        const QList<VolumeInfo> volumes = { volume(u"rootdev"_s, u"/"_s),
                                            volume(u"homedev"_s, root + u"/home"_s),
                                            volume(u"optdev"_s, root + u"/opt"_s),
                                            volume(u"optover"_s, root + u"/opt"_s) };
        auto device = [&volumes](const QString &path) {
            return NyUpdater::volumeInfoFromPath(path, volumes).deviceName();
        };
        QCOMPARE(device(root + u"/home"_s), u"homedev"_s);
        QCOMPARE(device(root + u"/home/user"_s), u"homedev"_s);
        QCOMPARE(device(root + u"/home/user/not/yet/there"_s), u"homedev"_s);
        QCOMPARE(device(root + u"/homework/x"_s), u"rootdev"_s); // not at a component boundary
        QCOMPARE(device(root + u"/link/x"_s), u"homedev"_s);    // through a link
        QCOMPARE(device(root + u"/home/../opt"_s), u"optover"_s); // the later mount wins
        QCOMPARE(device(root + u"/elsewhere"_s), u"rootdev"_s);
        QCOMPARE(device(u"/"_s), u"rootdev"_s);
        QCOMPARE(device(QString()), QString());
        QVERIFY(NyUpdater::volumeInfoFromPath(root, { volume(u"x"_s, root + u"/home"_s) })
                    .deviceName().isEmpty());
    }

    void mountedVolumesOfThisMachine()
    {
        const QList<VolumeInfo> volumes = NyUpdater::mountedVolumes();
        const VolumeInfo temp = NyUpdater::volumeInfoFromPath(QDir::tempPath());
        QVERIFY(!temp.mountPath().isEmpty());
        QVERIFY(volumes.contains(temp));
        QVERIFY(temp.size() > 0);
        QVERIFY(temp.availableSize() <= temp.size());

        // Sizes count in fragment-size units, as stat -f reports them.
        QProcess stat;
        stat.start(u"stat"_s, { u"-f"_s, u"-c"_s, u"%S %b"_s, temp.mountPath() });
        QVERIFY(stat.waitForFinished(10000));
        const QList<QByteArray> parts = stat.readAllStandardOutput().trimmed().split(' ');
        QCOMPARE(parts.size(), 2);
        QCOMPARE(temp.size(), parts.at(0).toULongLong() * parts.at(1).toULongLong());

        // A path still to be created lies on the volume of its existing ancestor.
        const VolumeInfo notYet = NyUpdater::volumeInfoFromPath(QDir::tempPath() + u"/no/such/dir"_s);
        QCOMPARE(notYet.mountPath(), temp.mountPath());
    }

    // A small tmpfs outside the temporary folder, in a mount namespace of
    // this test's own: its path, also one still to be made, lies on that
    // tmpfs with the tmpfs's size, not on the volume below it.
    void smallTmpfsOutsideTheTemporaryFolder()
    {
        OKT_RUN_IN_PRIVATE_MOUNT_NAMESPACE();
        // Beside the test program, unless that lies in the temporary folder
        // itself (a build there): then in /var/tmp, which is outside it.
        QString base = QCoreApplication::applicationDirPath();
        if (QDir(base).canonicalPath().startsWith(QDir(QDir::tempPath()).canonicalPath() + u'/'))
            base = u"/var/tmp"_s;
        QTemporaryDir dir(base + u"/tmpfs-XXXXXX"_s);
        QVERIFY(dir.isValid());
        const QString mountPoint = QDir(dir.path()).canonicalPath();
        QVERIFY(!mountPoint.startsWith(QDir(QDir::tempPath()).canonicalPath() + u'/'));
        const VolumeInfo below = NyUpdater::volumeInfoFromPath(mountPoint);
        QString error;
        QVERIFY2(mountSmallTmpfs(mountPoint, 8, &error), qPrintable(error));
        // Unmounted before the folder goes.
        const auto unmount = qScopeGuard([&mountPoint] { QProcess::execute(u"umount"_s, { mountPoint }); });

        for (const QString &path : QStringList { mountPoint, mountPoint + u"/not/made/yet"_s }) {
            const VolumeInfo volume = NyUpdater::volumeInfoFromPath(path);
            QCOMPARE(volume.mountPath(), mountPoint);
            QCOMPARE(volume.fileSystemType(), u"tmpfs"_s);
            QCOMPARE(volume.size(), quint64(8 * 1024 * 1024));
            QVERIFY(volume.availableSize() <= volume.size());
            QVERIFY(volume != below);
        }
        QVERIFY(NyUpdater::mountedVolumes().contains(NyUpdater::volumeInfoFromPath(mountPoint)));
    }

    void volumeEqualityAndDebug()
    {
        VolumeInfo a = volume(u"/dev/sda1"_s, u"/"_s);
        VolumeInfo b = volume(u"/dev/sda1"_s, u"/mnt/bind"_s);
        b.setSize(5);
        QVERIFY(a == b);
        QVERIFY(a != volume(u"/dev/sdb1"_s, u"/"_s));
        // Each tmpfs is a file system of its own.
        QVERIFY(volume(u"tmpfs"_s, u"/tmp"_s) != volume(u"tmpfs"_s, u"/run"_s));
        QVERIFY(volume(u"tmpfs"_s, u"/run"_s) == volume(u"tmpfs"_s, u"/run"_s));
        const VolumeInfo empty;
        QVERIFY(empty.mountPath().isEmpty() && empty.deviceName().isEmpty());
        QCOMPARE(empty.size(), quint64(0));

        QString text;
        QDebug(&text) << a << ProcessInfo { 42, u"/bin/x"_s };
        QCOMPARE(text, u"NyUpdater::Volume( \"/\" ) NyUpdater::ProcessInfo( 42 ,  \"/bin/x\" ) "_s);
    }
};

QTEST_GUILESS_MAIN(tst_SysInfo)
#include "tst_sysinfo.moc"
