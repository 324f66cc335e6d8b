#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtXml/QDomDocument>
#include <QtXml/QDomNodeList>

namespace OstraTools {

// Puts a SHA1 element with the hex digest into every node of nodes (when name
// is empty) or into the nodes whose Name child is name, replacing an older
// digest and keeping an equal one.
void setSha1Elements(QDomDocument document, const QDomNodeList &nodes, const QByteArray &digest,
                     const QString &name);

// Packs the component folders of metaDirectory, together with the folders of
// existingUnifiedArchive that were not written again, into one
// "<yyyy-MM-dd-hhmm>_meta.7z" in metaDirectory and records its SHA1 and
// MetadataName in document. Returns the folders packed. Throws Ostra::Error.
QStringList unifyMetadata(const QString &metaDirectory, const QString &existingUnifiedArchive,
                          QDomDocument document);

// Packs each folder of folderNames into "<Version>meta.7z" inside that folder
// (replacing its plain files) and records the archive's SHA1 in the
// component's PackageUpdate. Throws Ostra::Error.
void packComponentMetadata(const QStringList &folderNames, const QString &metaDirectory,
                           QDomDocument document,
                           const QHash<QString, QString> &versionsByNameMap);

// Reads metaDirectory/Updates.xml, packs the meta folders per component
// and/or into one unified archive, and writes the index back. Without a
// unified archive the index loses its unified-layout elements, and with
// component archives the components that only existingUnifiedArchive held
// are packed from it too. Throws Ostra::Error, also when there is no index
// to update: an empty index is never written.
void finalizeRepositoryMetadata(const QString &metaDirectory,
                                const QString &existingUnifiedArchive,
                                const QHash<QString, QString> &versionsByNameMap,
                                bool writeComponentArchives, bool writeUnifiedArchive);

// The file name of the unified meta archive that repositoryDirectory's
// Updates.xml names, or an empty text for the component layout. Throws
// Ostra::Error when the named archive is missing.
QString findUnifiedMetaArchive(const QString &repositoryDirectory);

} // namespace OstraTools
