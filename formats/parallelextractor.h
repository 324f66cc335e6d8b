#pragma once

#include <formats/abstractarchive.h>

#include <functional>

struct archive;

namespace Ostra {

// Writes an archive of plain files and folders below a folder that nothing
// else writes to, with the data going to disk on several threads: an archive
// of thousands of small files costs as many file creations, and one thread
// spends most of its time waiting in them. Entries are handed to the writers
// by their first path element, so everything below one top-level folder is
// written in archive order by one thread.
//
// This is the fast way for the plain case only. Anything else (links, device
// files, special modes, a path already taken on disk, a damaged stream, any
// error at all) ends it: everything it wrote is removed again and run()
// returns false, so that the general extraction does the work and reports
// what is wrong with the archive in its own words. Paths are opened beneath
// the target without following any symbolic link, so an entry never leaves
// the target, whatever is on disk.
class ParallelExtractor
{
    Q_DISABLE_COPY(ParallelExtractor)

public:
    using FileWritten = AbstractArchive::FileWritten;

    ParallelExtractor(const QString &targetDir, FileWritten fileWritten, std::function<bool()> isCanceled);
    ~ParallelExtractor();

    // Extracts from a reader whose formats and callbacks are set and which
    // is opened; for a compressed stream, finish is called at the end and
    // must confirm that the whole stream passed its checks.
    bool run(archive *reader, const std::function<bool()> &finish);

private:
    class Private;
    Private *d;
};

} // namespace Ostra
