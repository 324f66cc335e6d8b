#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

QT_BEGIN_NAMESPACE
class QDomDocument;
QT_END_NAMESPACE

// Small steps that several repository and installer writers share.
namespace OstraTools {

// SHA-1 over the whole file (raw bytes). Throws Ostra::Error when the file
// cannot be opened or read to its end.
QByteArray sha1OfFile(const QString &path);

// Writes document with one space of indentation to path, replacing an
// earlier file. A failed write, also one that shows only when the buffered
// data reach the disk, throws Ostra::Error: a truncated index is never
// reported as written.
void writeXmlFile(const QDomDocument &document, const QString &path);

// Opens archivePath through the archive factory and extracts it into
// targetDirectory. functionText is the caller named in the "no handler"
// message. Throws Ostra::Error.
void extractArchiveOrThrow(const QString &archivePath, const QString &targetDirectory,
                           const char *functionText);

// The absolute paths of the unified meta archives ("*_meta.7z", letter case
// significant) directly inside each of repositoryDirectories.
QStringList unifiedMetaArchives(const QStringList &repositoryDirectories);

// Throws Ostra::Error when path, or a folder on the way to it below root, is
// a symbolic link. What a repository read as input holds is published as it
// is, and a link would publish whatever local file it points to.
void requireNoLinkBelow(const QString &root, const QString &path);

// Renames source over target in one step, replacing an existing target, so a
// reader sees either the old entry or the new one. Across file systems the
// file is first copied next to target. Throws Ostra::Error.
void replaceFile(const QString &source, const QString &target);

// Moves the tree source into target, replacing files of the same name, and
// merging folders. Throws Ostra::Error.
void mergeTreeReplacing(const QString &source, const QString &target);

// Extracts archivePath into a temporary folder and moves its top folders
// named in folders into targetDirectory (merging, replacing files of the
// same name); its other entries are dropped. functionText is the caller named
// in the "no handler" message. Throws Ostra::Error.
void takeOverMetaFolders(const QString &archivePath, const QString &targetDirectory,
                         const QStringList &folders, const char *functionText);

} // namespace OstraTools
