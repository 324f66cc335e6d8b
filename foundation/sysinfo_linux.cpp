#include <foundation/sysinfo.h>
#include <foundation/sysinfo_p.h>

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>

#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>

#include <cerrno>
#include <csignal>

#include <sys/statvfs.h>
#include <unistd.h>

namespace NyUpdater {

QList<ProcessInfo> listRunningProcesses()
{
    static const QRegularExpression numeric(QStringLiteral("^[0-9]+$"));

    QList<ProcessInfo> processes;
    const QStringList entries = QDir(QStringLiteral("/proc"))
                                    .entryList(QDir::Dirs | QDir::Readable | QDir::NoDotAndDotDot,
                                               QDir::Unsorted);
    for (const QString &entry : entries) {
        if (!numeric.match(entry).hasMatch())
            continue;
        const QFileInfo exe(QStringLiteral("/proc/") + entry + QStringLiteral("/exe"));
        if (!exe.exists())
            continue;
        ProcessInfo info;
        info.id = entry.toInt();
        info.name = exe.symLinkTarget();
        processes.append(info);
    }
    return processes;
}

namespace {

// True while the process with this id still runs the executable we were asked
// to stop; an exited process, a zombie and a reused id all count as gone.
bool processStillRuns(const ProcessInfo &process)
{
    const QString base = QStringLiteral("/proc/") + QString::number(process.id);
    QFile stat(base + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const int close = line.lastIndexOf(')');
    if (close < 0 || close + 2 >= line.size())
        return false;
    const char state = line.at(close + 2);
    if (state == 'Z' || state == 'X' || state == 'x')
        return false;
    const QFileInfo exe(base + QStringLiteral("/exe"));
    return !exe.exists() || process.name.isEmpty() || exe.symLinkTarget() == process.name;
}

bool waitUntilGone(const ProcessInfo &process, int msecs)
{
    QElapsedTimer timer;
    timer.start();
    while (processStillRuns(process)) {
        if (timer.elapsed() >= msecs)
            return false;
        QThread::msleep(20);
    }
    return true;
}

} // namespace

bool killProcess(const ProcessInfo &process, int msecs)
{
    if (process.id <= 0 || process.id == ::getpid())
        return false;
    // Make sure the id still belongs to the program that was listed before
    // signalling it: process ids are reused.
    if (!processStillRuns(process))
        return true;
    if (::kill(process.id, SIGTERM) != 0)
        return errno == ESRCH;
    if (waitUntilGone(process, qMax(0, msecs)))
        return true;
    if (::kill(process.id, SIGKILL) != 0)
        return errno == ESRCH;
    return waitUntilGone(process, 5000);
}

quint64 totalMemory()
{
    QFile file(QStringLiteral("/proc/meminfo"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    return parseMemTotal(file.readAll());
}

quint64 availableMemory()
{
    QFile file(QStringLiteral("/proc/meminfo"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    return parseMemInfo(file.readAll(), "MemAvailable:");
}

namespace {

bool readMountTable(QList<VolumeInfo> *volumes)
{
    QFile file(QStringLiteral("/etc/mtab"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qCritical("%s: Cannot open %s: %s", "QList<NyUpdater::VolumeInfo> NyUpdater::mountedVolumes()",
                  qPrintable(file.fileName()), qPrintable(file.errorString()));
        return false;
    }
    *volumes = parseMountTable(file.readAll());
    return true;
}

// The sizes of the file system that holds path.
void fillSizes(VolumeInfo *volume, const QString &path)
{
    struct statvfs data;
    const QByteArray probe = QFile::encodeName(path + QLatin1String("/."));
    if (::statvfs(probe.constData(), &data) == 0) {
        // Block counts are in units of the fragment size, not f_bsize.
        const quint64 unit = data.f_frsize ? quint64(data.f_frsize) : quint64(data.f_bsize);
        volume->setSize(unit * quint64(data.f_blocks));
        volume->setAvailableSize(unit * quint64(data.f_bavail));
    }
}

} // namespace

QList<VolumeInfo> mountedVolumes()
{
    QList<VolumeInfo> volumes;
    if (!readMountTable(&volumes))
        return volumes;
    for (VolumeInfo &volume : volumes)
        fillSizes(&volume, volume.mountPath());
    return volumes;
}

VolumeInfo volumeInfoFromPath(const QString &path)
{
    QList<VolumeInfo> volumes;
    if (!readMountTable(&volumes))
        return VolumeInfo();
    VolumeInfo volume = volumeInfoFromPath(path, volumes);
    // Asked where the path lies, not at the mount point, which another mount
    // may hide; and only this one file system is asked, so that a network
    // share that does not answer holds up no one else.
    if (!volume.mountPath().isEmpty())
        fillSizes(&volume, nearestExistingPath(path));
    return volume;
}

} // namespace NyUpdater
