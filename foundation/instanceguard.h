#pragma once

#include <foundation/lockfile.h>

#include <QtCore/QFlags>
#include <QtCore/QString>

namespace NyUpdater {

// The run-once check of the application: by lock file, or by the list of
// running processes.
class InstanceGuard
{
    Q_DISABLE_COPY(InstanceGuard)

public:
    enum CheckMode {
        LockFileCheck = 0x1,
        ProcessListCheck = 0x2
    };
    Q_DECLARE_FLAGS(CheckModes, CheckMode)

    explicit InstanceGuard(const QString &lockFilePath);
    ~InstanceGuard();

    bool anotherInstanceRunning(CheckModes mode = LockFileCheck);
    // Why the last lock file check could not use the lock file at all (it
    // cannot be made or opened, or is not this user's), naming the file;
    // empty when the check got the lock or found another holder of it.
    QString lockFileError() const;

private:
    LockFile m_lockFile;
};

} // namespace NyUpdater

Q_DECLARE_OPERATORS_FOR_FLAGS(NyUpdater::InstanceGuard::CheckModes)
