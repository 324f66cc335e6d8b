#pragma once

#include <QtCore/QString>

namespace Ostra {

// The lock in a target directory that every run changing the installation
// holds: an exclusive flock on a file that names the holding process. The
// kernel drops the lock when its holder dies, so a lock left by a killed run
// never blocks.
//
// In a directory only the administrator may write, a user's run takes the
// same lock on a descriptor opened for reading: flock needs no write access,
// so an elevated run and a run of root exclude each other. The file is then
// made, when it is missing, through the elevated server, and stays in place
// (nobody else can remove it) unless the server removes it again.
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
    // directory only the administrator may write, by a run without rights)
    // says why. With the remote client active a missing file is made by the
    // elevated server.
    Result lock(const QString &directory);
    void unlock();
    bool isLocked() const { return m_handle >= 0; }
    QString errorString() const { return m_error; }

private:
    enum class Access { ReadWrite, ReadOnly };
    Result lockOnce(const QString &directory, bool *replaced);

    int m_handle = -1;
    Access m_access = Access::ReadWrite;
    QString m_path;
    QString m_error;
};

} // namespace Ostra
