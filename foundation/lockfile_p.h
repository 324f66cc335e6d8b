#pragma once

#include <foundation/lockfile.h>

namespace NyUpdater {

class LockFile::Private
{
public:
    // Platform steps; each sets errorString on failure.
    bool lock_sys();
    bool unlock_sys();
    void close_sys();

    QString errorString;
    QString fileName;
    int handle = -1;
    bool locked = false;
    bool heldElsewhere = false;
};

} // namespace NyUpdater
