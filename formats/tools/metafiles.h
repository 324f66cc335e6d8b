#pragma once

#include <formats/tools/packageinfo.h>

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

QT_BEGIN_NAMESPACE
class QDomElement;
class QDomNode;
QT_END_NAMESPACE

namespace OstraTools {

// Copies source to target, creating the target's folder. Never overwrites.
// kind ("license", "script", ...) only appears in the messages. Throws
// Ostra::Error.
void copyFileOrThrow(const QString &source, const QString &target, const QString &kind);

// Copies the files of <package.directory>/meta that the child elements
// childTag of the element parentTag of package.xml name (by text, or by the
// attribute attributeName when that is not empty; wildcards allowed) into
// <targetDirectory>/<package.name>. Returns the copied file names. Throws
// Ostra::Error when a request matches nothing.
QStringList copyNamedMetaFiles(const QString &parentTag, const QString &childTag,
                               const QString &attributeName, const QString &kind,
                               const QDomElement &packageElement, const PackageInfo &package,
                               const QString &targetDirectory);

// Checks and copies the component scripts named by the "Script" nodes of
// nodes. Each script is evaluated once, in a bare script engine of its own
// (no installer objects, nothing left by earlier checks), and must define a
// Component constructor. Sets
// *changesDownloadableArchives when a script mentions addDownloadableArchive
// or removeDownloadableArchive. Throws Ostra::Error.
void copyComponentScripts(const QList<QDomNode> &nodes, const PackageInfo &package,
                          bool *changesDownloadableArchives, const QString &targetDirectory);

// Writes the help text of the repository-generation options to standard
// output.
void printRepositoryOptions();

} // namespace OstraTools
