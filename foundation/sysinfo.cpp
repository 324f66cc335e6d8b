#include <foundation/sysinfo.h>
#include <foundation/sysinfo_p.h>

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <algorithm>
#include <limits>

namespace NyUpdater {

namespace {

bool isAtOrBelow(const QString &path, const QString &directory)
{
    if (directory.isEmpty())
        return false;
    if (directory == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    QString stem = directory;
    while (stem.size() > 1 && stem.endsWith(QLatin1Char('/')))
        stem.chop(1);
    return path == stem
        || (path.startsWith(stem) && path.at(stem.size()) == QLatin1Char('/'));
}

} // namespace

QString decodeMountField(const QByteArray &field)
{
    QByteArray decoded;
    decoded.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field.at(i);
        if (c == '\\' && i + 3 < field.size()) {
            const QByteArray digits = field.mid(i + 1, 3);
            bool ok = digits.size() == 3
                && std::all_of(digits.cbegin(), digits.cend(),
                               [](char d) { return d >= '0' && d <= '7'; });
            if (ok) {
                decoded.append(char(digits.toInt(nullptr, 8)));
                i += 3;
                continue;
            }
        }
        decoded.append(c);
    }
    return QString::fromLocal8Bit(decoded);
}

QList<VolumeInfo> parseMountTable(const QByteArray &table)
{
    QList<VolumeInfo> volumes;
    const QList<QByteArray> lines = table.split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 2 || parts.at(0).isEmpty())
            continue;
        const QString device = decodeMountField(parts.at(0));
        const QString mountPath = decodeMountField(parts.at(1));
        VolumeInfo volume;
        volume.setDeviceName(device);
        volume.setMountPath(mountPath);
        if (parts.size() > 2)
            volume.setFileSystemType(decodeMountField(parts.at(2)));
        volumes.append(volume);
    }
    return volumes;
}

QString nearestExistingPath(const QString &path)
{
    if (path.isEmpty())
        return QString();
    QString target = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    while (!QFileInfo::exists(target) && target != QLatin1String("/"))
        target = QFileInfo(target).path();
    return target;
}

VolumeInfo volumeInfoFromPath(const QString &path, const QList<VolumeInfo> &volumes)
{
    // An empty path (no target directory yet) lies on no volume.
    const QString target = nearestExistingPath(path);
    if (target.isEmpty())
        return VolumeInfo();
    const QString canonical = QFileInfo(target).canonicalFilePath();
    if (canonical.isEmpty())
        return VolumeInfo();

    // Longest mount path first; of two mounts on one path the later (the one
    // mounted over the other) wins.
    QList<VolumeInfo> sorted(volumes.crbegin(), volumes.crend());
    std::stable_sort(sorted.begin(), sorted.end(), [](const VolumeInfo &a, const VolumeInfo &b) {
        return a.mountPath().size() > b.mountPath().size();
    });
    for (const VolumeInfo &volume : std::as_const(sorted)) {
        if (isAtOrBelow(canonical, volume.mountPath()) || isAtOrBelow(target, volume.mountPath()))
            return volume;
    }
    return VolumeInfo();
}

quint64 parseMemTotal(const QByteArray &meminfo)
{
    return parseMemInfo(meminfo, "MemTotal:");
}

quint64 parseMemInfo(const QByteArray &meminfo, const char *field)
{
    const QList<QByteArray> lines = meminfo.split('\n');
    for (const QByteArray &line : lines) {
        if (!line.startsWith(field))
            continue;
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 2)
            return 0;
        bool ok = false;
        const quint64 kilobytes = parts.at(1).toULongLong(&ok);
        if (!ok || kilobytes > std::numeric_limits<quint64>::max() / 1024)
            return 0;
        return kilobytes * 1024;
    }
    return 0;
}

QDebug operator<<(QDebug dbg, const VolumeInfo &volume)
{
    return dbg << "NyUpdater::Volume(" << volume.mountPath() << ")";
}

QDebug operator<<(QDebug dbg, const ProcessInfo &process)
{
    return dbg << "NyUpdater::ProcessInfo(" << process.id << ", " << process.name << ")";
}

bool processMatchesName(const ProcessInfo &process, const QString &name)
{
    if (process.name.isEmpty())
        return false;
    const QString fileName = QFileInfo(process.name).fileName();
    return process.name == name || fileName == name || fileName.section(QLatin1Char('.'), 0, 0) == name;
}

} // namespace NyUpdater
