#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

QT_BEGIN_NAMESPACE
class QDebug;
QT_END_NAMESPACE

namespace NyUpdater {

struct ProcessInfo
{
    int id = 0;
    QString name; // absolute path of the executable
};

class VolumeInfo
{
public:
    VolumeInfo() = default;

    QString mountPath() const { return m_mountPath; }
    void setMountPath(const QString &path) { m_mountPath = path; }

    QString fileSystemType() const { return m_fileSystemType; }
    void setFileSystemType(const QString &type) { m_fileSystemType = type; }

    QString deviceName() const { return m_deviceName; }
    void setDeviceName(const QString &name) { m_deviceName = name; }

    quint64 size() const { return m_size; }
    void setSize(quint64 size) { m_size = size; }

    quint64 availableSize() const { return m_availableSize; }
    void setAvailableSize(quint64 available) { m_availableSize = available; }

    // Volumes are the same when their devices are. A file system without a
    // device path ("tmpfs", "overlay") is one of its own at each mount.
    bool operator==(const VolumeInfo &other) const
    {
        return m_deviceName == other.m_deviceName
            && (m_deviceName.startsWith(QLatin1Char('/')) || m_mountPath == other.m_mountPath);
    }
    bool operator!=(const VolumeInfo &other) const { return !(*this == other); }

private:
    QString m_mountPath;
    QString m_fileSystemType;
    QString m_deviceName;
    quint64 m_size = 0;
    quint64 m_availableSize = 0;
};

QList<ProcessInfo> listRunningProcesses();
// Whether a process runs the program name: its full path, its file name, or
// its file name up to the first dot.
bool processMatchesName(const ProcessInfo &process, const QString &name);
bool killProcess(const ProcessInfo &process, int msecs = 30000);

quint64 totalMemory();
// Memory that can be used without swapping (MemAvailable); 0 when unknown.
quint64 availableMemory();

QList<VolumeInfo> mountedVolumes();
// The volume that holds path (or its nearest existing ancestor); empty when none.
VolumeInfo volumeInfoFromPath(const QString &path);

QDebug operator<<(QDebug dbg, const VolumeInfo &volume);
QDebug operator<<(QDebug dbg, const ProcessInfo &process);

} // namespace NyUpdater
