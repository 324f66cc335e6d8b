#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtXml/QDomElement>

// The layout of a repository directory and its index Updates.xml, shared by
// the writers of this folder and the readers of existing repositories.
//
//   Updates.xml                         the index, root element "Updates"
//   <Name>/<Version><archive>[.sha1]    data archives and their checksums
//   <Name>/<Version>meta.7z             meta archive of one component
//   <yyyy-MM-dd-hhmm>_meta.7z           meta archive of all components
//
// A meta archive holds one top folder per component, named by the component,
// with that component's script, forms, translations and licences.
namespace OstraTools {
namespace RepositoryFormat {

inline QString indexFileName() { return QStringLiteral("Updates.xml"); }
inline QString rootTag() { return QStringLiteral("Updates"); }
inline QString packageTag() { return QStringLiteral("PackageUpdate"); }
inline QString sha1Tag() { return QStringLiteral("SHA1"); }
inline QString metadataNameTag() { return QStringLiteral("MetadataName"); }
inline QString checksumTag() { return QStringLiteral("Checksum"); }
inline QString metaArchiveSuffix() { return QStringLiteral("meta.7z"); }
inline QString unifiedArchivePattern() { return QStringLiteral("*_meta.7z"); }

// "<Version>meta.7z" inside the component's folder.
inline QString componentMetaArchiveName(const QString &version)
{
    return version + metaArchiveSuffix();
}

// The repository-wide meta archive named by the local time of writing, to the
// minute.
inline QString unifiedMetaArchiveName(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd-hhmm")) + QLatin1String("_meta.7z");
}

// The unified layout needs both SHA1 and MetadataName as children of the root.
inline bool isUnifiedLayout(const QDomElement &root)
{
    return !root.firstChildElement(sha1Tag()).isNull()
        && !root.firstChildElement(metadataNameTag()).isNull();
}

// Meta archives are checked unless a Checksum element says anything but
// "true" (letter case ignored).
inline bool checksumsEnabled(const QDomElement &root)
{
    const QDomElement checksum = root.firstChildElement(checksumTag());
    return checksum.isNull() || checksum.text().compare(QLatin1String("true"),
                                                        Qt::CaseInsensitive) == 0;
}

} // namespace RepositoryFormat
} // namespace OstraTools
