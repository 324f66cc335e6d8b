#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace OstraTools {

// One package as the repository and offline-installer writers pass it from
// step to step.
struct PackageInfo
{
    QString name;
    QString version;
    // Folder that holds the package's "meta" folder, or the package's folder in
    // an existing repository.
    QString directory;
    QStringList dependencies;
    // Data archives, each followed by its ".sha1" file.
    QStringList dataFiles;
    // Metadata archive of a package taken from an existing repository.
    QString metaArchive;
    // The package's PackageUpdate element of an existing Updates.xml.
    QString packageUpdateXml;
    // SHA-1 digests of the data archives, concatenated in the order made.
    QString contentSha1;
    // Update this package by the SHA-1 of its content instead of its version.
    bool writeContentSha1 = false;
};

// The order is the order of the written repository.
using PackageInfoVector = QList<PackageInfo>;

enum PackageFilterMode {
    IncludeListed = 0,
    ExcludeListed = 1
};

// A name that matches no package folder: an include list holding only this
// takes nothing from the package directories, without a "not found" warning.
inline constexpr char FakeOnlineOnlyComponentName[] =
    "X_fake_filter_component_for_online_only_installer_X";

// Reads the package folders below each of packageDirectories. Names that
// matched a folder are removed from filterNames, so it ends holding the names
// that were not found. contentSha1Names lists packages updated by content.
// Throws Ostra::Error.
PackageInfoVector readPackageDirectories(const QStringList &packageDirectories,
                                         QStringList &filterNames, PackageFilterMode mode,
                                         QStringList contentSha1Names);

// Throws Ostra::Error naming both places when two packages have one name:
// the index would list both, and only one meta archive could exist.
void requireUniquePackageNames(const PackageInfoVector &packages);

// Throws Ostra::Error naming the first entry of directory (of the given
// kinds) whose name is not valid UTF-8: directory listings leave such
// entries out, and their names could not be told to the archive writer, the
// index or the installer.
enum class EntryKinds { All, Folders };
void requireValidFileNames(const QString &directory, EntryKinds kinds = EntryKinds::All);

// Name to version; of repeated names the later one wins.
QHash<QString, QString> versionsByName(const PackageInfoVector &packages);

// A relative path joined to the current directory; an absolute one unchanged.
QString toAbsolutePath(const QString &path);

// Whether value can be used as one path component: not empty, not "." or
// "..", no "/" or "\". Names and versions read from package metadata end up
// in file names of the repository, so they must never lead outside it.
bool isSinglePathComponent(const QString &value);
// Throws Ostra::Error naming the file, the element and the value when value is
// no single path component.
void requireSinglePathComponent(const QString &value, const QString &what,
                                const QString &fileName);

// The same for a text that prefixes file names (a version): only "/" and "\"
// are refused.
void requireNoPathSeparator(const QString &value, const QString &what, const QString &fileName);

// Whether the process was started with the exact argument word.
bool hasProcessArgument(const QString &word);

} // namespace OstraTools
