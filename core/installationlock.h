#pragma once

#include <QtCore/QString>

namespace Ostra {

// The lock in a target directory that every run changing the installation
// holds: an exclusive flock on a file that names the holding process. The
// kernel drops the lock when its holder dies, so a lock left by a killed run
// never blocks.
class InstallationLock
{
    Q_DISABLE_COPY(InstallationLock)

public:
    enum Result { Locked, HeldByOther, Unavailable };

    InstallationLock() = default;
    ~InstallationLock();

    static QString fileName(const QString &directory);

    // Locks the directory's lock file. HeldByOther names the holder in
    // errorString(); Unavailable (the file cannot be made, for instance in a
    // directory only the administrator may write) says why.
    Result lock(const QString &directory);
    void unlock();
    bool isLocked() const { return m_handle >= 0; }
    QString errorString() const { return m_error; }

private:
    int m_handle = -1;
    QString m_path;
    QString m_error;
};

} // namespace Ostra
