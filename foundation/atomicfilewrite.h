#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QFlags>
#include <QtCore/QString>

namespace Ostra {

// Replaces the file at fileName by one holding data, in one step: the data
// goes into a new file of a unique name beside it, is flushed and synced,
// and that file is renamed over the old one. Readers, a failure and a kill
// see either the old file whole or the new one, never a torn one; after a
// failure no new file is left behind. A symbolic link at fileName is
// followed, and an existing file keeps its permissions.
//
// Every step goes through the file engine that QFile would use for the path,
// so while the elevated server serves this process's files the whole write
// happens in the server, with its rights.
//
// Why a write failed: the file it failed at (the target, or the new file
// beside it) and the cause.
struct FileWriteError
{
    QString fileName;
    QString cause;
    // Whether the new file was open: false when the write failed before
    // anything was written (no new file could be made, or the target is a
    // folder or not writable).
    bool opened = false;
    // "Cannot write file "NAME": CAUSE"
    QString message() const;
};

enum class AtomicWrite {
    // Where no new file can be made beside an existing writable file (its
    // folder is not writable), that file is written in place instead: not
    // in one step, but the only way to change it there.
    DirectWriteFallback = 0x1,
    // The new file is not synced before the rename: after a power loss the
    // file may be the old one, or (on some file systems) empty, but a
    // reader never sees it torn. For files that are rebuilt when lost, such
    // as a cache's index: right after thousands of new files, a sync makes
    // the file system commit all of them first, at many times the cost of
    // the write.
    NoSync = 0x2
};
Q_DECLARE_FLAGS(AtomicWriteOptions, AtomicWrite)

// False on failure, with the reason in error (when given).
bool writeFileAtomically(const QString &fileName, const QByteArray &data, FileWriteError *error = nullptr,
                         AtomicWriteOptions options = {});

} // namespace Ostra

Q_DECLARE_OPERATORS_FOR_FLAGS(Ostra::AtomicWriteOptions)
