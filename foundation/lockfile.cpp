#include <foundation/lockfile.h>
#include <foundation/lockfile_p.h>

namespace NyUpdater {

LockFile::LockFile(const QString &path)
    : d(new Private)
{
    d->fileName = path;
}

LockFile::~LockFile()
{
    // Closing the descriptor of a still held lock releases it; the file stays.
    d->close_sys();
}

QString LockFile::errorString() const
{
    return d->errorString;
}

bool LockFile::isHeldElsewhere() const
{
    return d->heldElsewhere;
}

bool LockFile::lock()
{
    if (d->locked)
        return true;
    d->errorString.clear();
    d->heldElsewhere = false;
    d->locked = d->lock_sys();
    return d->locked;
}

bool LockFile::unlock()
{
    d->errorString.clear();
    if (!d->locked)
        return true;
    d->locked = !d->unlock_sys();
    return !d->locked;
}

} // namespace NyUpdater
