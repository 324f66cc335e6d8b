#include <foundation/sysinfo.h>
#include <foundation/sysinfo_p.h>

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>

#include <sys/statvfs.h>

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

bool killProcess(const ProcessInfo &process, int msecs)
{
    Q_UNUSED(process)
    Q_UNUSED(msecs)
    return true;
}

quint64 totalMemory()
{
    QFile file(QStringLiteral("/proc/meminfo"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    return parseMemTotal(file.readAll());
}

QList<VolumeInfo> mountedVolumes()
{
    QFile file(QStringLiteral("/etc/mtab"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qCritical("%s: Cannot open %s: %s", "QList<NyUpdater::VolumeInfo> NyUpdater::mountedVolumes()",
                  qPrintable(file.fileName()), qPrintable(file.errorString()));
        return QList<VolumeInfo>();
    }

    QList<VolumeInfo> volumes = parseMountTable(file.readAll(), QDir::tempPath());
    for (VolumeInfo &volume : volumes) {
        struct statvfs data;
        const QByteArray probe = QFile::encodeName(volume.mountPath() + QLatin1String("/."));
        if (::statvfs(probe.constData(), &data) == 0) {
            // Block counts are in units of the fragment size, not f_bsize.
            const quint64 unit = data.f_frsize ? quint64(data.f_frsize) : quint64(data.f_bsize);
            volume.setSize(unit * quint64(data.f_blocks));
            volume.setAvailableSize(unit * quint64(data.f_bavail));
        }
    }
    return volumes;
}

} // namespace NyUpdater
