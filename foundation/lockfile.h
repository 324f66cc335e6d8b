#pragma once

#include <QtCore/QScopedPointer>
#include <QtCore/QString>

namespace NyUpdater {

// Advisory, exclusive, non-blocking lock on a file that holds the locking
// process's ID. The file is deleted when the lock is released.
class LockFile
{
    Q_DISABLE_COPY(LockFile)

public:
    explicit LockFile(const QString &path);
    ~LockFile();

    QString errorString() const;
    // Whether the last lock() failed because another open file holds the
    // lock, as opposed to the file not being usable at all.
    bool isHeldElsewhere() const;

    bool lock();
    bool unlock();

private:
    class Private;
    QScopedPointer<Private> d;
};

} // namespace NyUpdater
