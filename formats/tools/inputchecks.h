#pragma once

#include <QtCore/QLoggingCategory>
#include <QtCore/QString>
#include <QtCore/QStringList>

class QDomElement;

namespace OstraTools {

// One line per package as the writers work through them ("okt.tools.progress",
// info level): okt-pack shows them, the installer's own rules leave them out.
Q_DECLARE_LOGGING_CATEGORY(lcPackProgress)

// Checks of what an installer author hands to the writers. Each failure
// names the file and the cause; a warning is a text the caller prints.

// The children of a package description's Package element that the writers
// and the installer read.
const QStringList &packageDescriptionElements();

// The candidate that name was probably meant to be: the same word in other
// letter case, or one a few letters away (changed, added, dropped or two
// swapped). Empty when none is that close.
QString probableName(const QString &name, const QStringList &candidates);

// A warning for each element of the Package element (and of its lists:
// Licenses, Operations, UserInterfaces, Translations) that the installer
// gives no meaning (a script can still read it as a value), naming
// fileName, the element and the element it probably meant.
QStringList packageDescriptionWarnings(const QDomElement &package, const QString &fileName);

// Warnings about what a package description says of the package: a
// <Default> the installer reads as false though it is none of true, false
// and script, and a package without files to install: an empty data folder
// in packageDirectory, or none for a package that is not virtual, has no
// children in the tree and no script or operations. Each names fileName or
// the folder.
QStringList packageContentWarnings(const QDomElement &package, const QString &fileName,
                                   const QString &packageDirectory, bool hasChildren);

// Checks an installer configuration file: appends to warnings one for each
// element under the root that the configuration reader does not know;
// then throws Ostra::Error naming the element and the file when a file that
// the configuration names (control script, style sheet, icons, images,
// alias definitions) does not exist. A file that is no well-formed XML is
// left to the configuration reader.
void checkInstallerConfiguration(const QString &configFile, QStringList &warnings);

// What a packing run takes of its package directories and repositories
// under an include or exclude list.
struct PackageSelection
{
    // The list to hand to the package readers: an include list with the
    // dependencies of its packages added, an exclude list as given.
    QStringList filter;
    // One text per doubtful dependency of a package that is packed: a name
    // that no package has (with the name it probably meant), a hyphenated
    // name without the colon that the installer reads as name and version,
    // and a dependency on an excluded package. Each names the file.
    QStringList warnings;
};

// Throws Ostra::Error when a name of the list is no package of the sources,
// naming the package it probably meant.
PackageSelection checkPackageSelection(const QStringList &packageDirectories,
                                       const QStringList &repositoryDirectories,
                                       const QStringList &filter, bool include);

// Throws Ostra::Error naming path when it is not an installer base: not an
// executable program, or one without the mark of the installer program.
void requireInstallerBase(const QString &path);

} // namespace OstraTools
