/*
 * Turns package folders on disk into the PackageInfo list that the repository writers work on, and
 * holds the name and version checks they share. readPackageDirectories collects the subfolders of
 * the given directories, filters them by name, parses the meta/package.xml of those it keeps and
 * appends an entry once the checks have passed. The caller's filter list shrinks on the way, so
 * the names left in it matched no folder. Problems are thrown as Ostra::Error, but the argument
 * --ignore-invalid-packages turns some of them into a skipped package. The path component and
 * separator checks are also used on names and versions read from repository indexes.
 */
#include <formats/tools/packageinfo.h>

#include <formats/tools/inputchecks.h>
#include <foundation/consoleutils.h>
#include <foundation/errors.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDate>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtXml/QDomDocument>

#include <algorithm>

#include <dirent.h>
#include <sys/stat.h>

namespace OstraTools {

namespace {

// Free functions have no QObject::tr, so the messages here name their translation context
// themselves.
QString tr(const char *text)
{
    return QCoreApplication::translate("OstraTools", text);
}

const QRegularExpression &versionRegExp()
{
    // The lookahead refuses a text that starts with "<", "=", ">" or white space, and ".+" needs
    // at least one character: "1.0.0" matches, ">=1.0" and an empty text do not. The static object
    // is built on the first call and then reused.
    static const QRegularExpression expression(QStringLiteral("^(?![<=>\\s]+)(.+)$"));
    return expression;
}

bool isValidVersion(const QString &version)
{
    // The expression does not look at the end of the text, so the comparison with the trimmed text
    // refuses trailing blanks: "1.0 " matches the expression but differs from "1.0".
    return versionRegExp().match(version).hasMatch() && version == version.trimmed();
}

bool containsPathSeparator(const QString &value)
{
    // Both separators count on every platform, so a backslash is refused even where the file
    // system would accept it in a name.
    return value.contains(QLatin1Char('/')) || value.contains(QLatin1Char('\\'));
}

} // namespace

bool hasProcessArgument(const QString &word)
{
    // Arguments are compared whole: "--ignore-invalid-packages=1" does not count as
    // "--ignore-invalid-packages".
    return QCoreApplication::arguments().contains(word);
}

bool isSinglePathComponent(const QString &value)
{
    // Only the exact texts "." and ".." are refused; other names with dots, such as "org.tools" or
    // "..a", pass.
    return !value.isEmpty() && value != QLatin1String(".") && value != QLatin1String("..")
        && !containsPathSeparator(value);
}

void requireSinglePathComponent(const QString &value, const QString &what,
                                const QString &fileName)
{
    if (isSinglePathComponent(value))
        return;
    // This form of arg() fills all places in one pass, so a "%1" inside the refused value is shown
    // as it stands and not replaced.
    throw Ostra::Error(tr("Invalid %1 \"%2\" in \"%3\": it must be a plain file name, "
                          "not empty, \".\", \"..\" or a text with a slash or backslash.")
                           .arg(what, value, QDir::toNativeSeparators(fileName)));
}

void requireNoPathSeparator(const QString &value, const QString &what, const QString &fileName)
{
    // An empty text passes here, unlike in requireSinglePathComponent: as a prefix it leaves the
    // rest of the file name unchanged.
    if (!containsPathSeparator(value))
        return;
    throw Ostra::Error(tr("Invalid %1 \"%2\" in \"%3\": it must not contain a slash or "
                          "backslash.").arg(what, value, QDir::toNativeSeparators(fileName)));
}

PackageInfoVector readPackageDirectories(const QStringList &packageDirectories,
                                         QStringList &filterNames, PackageFilterMode mode,
                                         QStringList contentSha1Names)
{
    qDebug() << "Collecting information about available packages...";
    // The flag covers problems inside one package folder. Invalid folder names, repeated package
    // names and unmatched contentSha1Names still throw with it.
    const bool ignoreInvalid = hasProcessArgument(QStringLiteral("--ignore-invalid-packages"));

    // The folders of all directories are gathered before the first one is read, because the search
    // for child components below has to see the complete list.
    QFileInfoList candidates;
    for (const QString &directory : packageDirectories) {
        const QDir dir(directory);
        if (!dir.exists())
            continue;
        requireValidFileNames(dir.absolutePath(), EntryKinds::Folders);
        // Sorting applies within one directory, while the directories keep the order given by the
        // caller. Together this fixes the order of the result, and so of the written repository.
        candidates += dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot,
                                        QDir::Name | QDir::IgnoreCase);
    }

    PackageInfoVector result;
    for (const QFileInfo &candidate : std::as_const(candidates)) {
        const QString name = candidate.fileName();
        const QString path = candidate.dir().path() + QLatin1Char('/') + name;

        if (mode == ExcludeListed) {
            if (filterNames.contains(name)) {
                filterNames.removeAll(name);
                continue;
            }
        } else {
            if (!filterNames.contains(name))
                continue;
            // Taking the name off the list marks it as found. It also means that a folder of the
            // same name in a later directory is no longer listed and is passed over.
            filterNames.removeAll(name);
        }

        qDebug().noquote() << "Found subdirectory" << name;
        if (name.contains(QLatin1Char('-'))) {
            qDebug("When using the component \"%s\" as a dependency, to ensure backward "
                   "compatibility, you must add a colon symbol at the end, even if you do "
                   "not specify a version.", qPrintable(name));
        }

        const QFileInfo packageFile(QString::fromLatin1("%1/meta/package.xml").arg(path));
        if (!packageFile.exists()) {
            if (ignoreInvalid)
                continue;
            throw Ostra::Error(tr("Component \"%1\" does not contain a package description "
                                  "(meta/package.xml is missing).").arg(name));
        }
        const QString packageFilePath = packageFile.absoluteFilePath();

        QFile file(packageFile.filePath());
        file.open(QIODevice::ReadOnly); // a failure shows as a parse error below
        QDomDocument document;
        QString errorMessage;
        int errorLine = 0;
        int errorColumn = 0;
        if (!document.setContent(&file, &errorMessage, &errorLine, &errorColumn)) {
            if (ignoreInvalid)
                continue;
            throw Ostra::Error(tr("Component package description in \"%1\" is invalid. "
                                  "Error at line: %2, column: %3 -> %4")
                                   .arg(packageFilePath, QString::number(errorLine),
                                        QString::number(errorColumn), errorMessage));
        }
        file.close();

        // An XML document has one root element, so this lookup is null exactly when the root has
        // another tag name.
        const QDomElement package = document.firstChildElement(QStringLiteral("Package"));
        if (package.isNull()) {
            if (ignoreInvalid)
                continue;
            throw Ostra::Error(tr("The root element of \"%1\" is <%2>: a package description's "
                                  "root element is <Package>.")
                                   .arg(QDir::toNativeSeparators(packageFilePath),
                                        document.documentElement().tagName()));
        }
        for (const QString &warning : packageDescriptionWarnings(package, packageFilePath))
            qWarning().noquote() << warning;
        // The added dot keeps mere name prefixes apart: for "org.tools" the folder
        // "org.tools.extra" is a child, "org.toolset" is not. Folders that the filter leaves out
        // count as well, since candidates holds the unfiltered list.
        const bool hasChildren = std::any_of(candidates.cbegin(), candidates.cend(),
                                             [&name](const QFileInfo &other) {
                                                 return other.fileName().startsWith(name + QLatin1Char('.'));
                                             });
        for (const QString &warning : packageContentWarnings(package, packageFilePath, path, hasChildren))
            qWarning().noquote() << warning;
        // text() of a missing element is empty, so a package without <Name> gives no warning.
        const QString nameText =
            package.firstChildElement(QStringLiteral("Name")).text();
        if (!nameText.isEmpty() && nameText != name) {
            qWarning().nospace().noquote()
                << "The <Name> tag in the file " << packageFilePath
                << " is ignored - the installer uses the path element right before the 'meta'"
                << " (" << name << ")";
        }

        QString releaseDate = package.firstChildElement(QStringLiteral("ReleaseDate")).text();
        if (releaseDate.isEmpty()) {
            qWarning("Release date for \"%s\" is empty! Using the current date instead.",
                     qPrintable(packageFilePath));
            releaseDate = QDate::currentDate().toString(Qt::ISODate);
        }
        // Impossible dates fail as well as wrong formats: both "2001-02-30" and "01.02.2001" give
        // an invalid QDate. The date is only checked here; PackageInfo has no field for it.
        if (!QDate::fromString(releaseDate, Qt::ISODate).isValid()) {
            if (ignoreInvalid)
                continue;
            throw Ostra::Error(tr("Release date for \"%1\" is invalid! <ReleaseDate>%2"
                                  "</ReleaseDate>. Supported format: YYYY-MM-DD")
                                   .arg(packageFilePath, releaseDate));
        }

        PackageInfo info;
        info.name = name;
        info.version = package.firstChildElement(QStringLiteral("Version")).text();
        // A missing <Version> reads as an empty text, which the expression refuses, so an accepted
        // package has a version that is not empty.
        if (!isValidVersion(info.version)) {
            if (ignoreInvalid)
                continue;
            throw Ostra::Error(tr("Component version for \"%1\" is invalid! <Version>%2"
                                  "</Version>").arg(packageFilePath, info.version));
        }
        // The version prefixes the file names of the package's archives.
        if (containsPathSeparator(info.version)) {
            if (ignoreInvalid)
                continue;
            // The condition above has already found a separator, so this call always throws; it is
            // used for its message.
            requireNoPathSeparator(info.version, QStringLiteral("Version"), packageFilePath);
        }

        info.dependencies = package.firstChildElement(QStringLiteral("Dependencies")).text()
                                .split(Ostra::commaRegExp(), Qt::SkipEmptyParts);
        info.directory = path;
        // contentSha1Names is this function's own copy, so taking out matched names does not
        // change the caller's list. What remains after the loop belongs to no accepted package.
        const qsizetype sha1Index = contentSha1Names.indexOf(name);
        info.writeContentSha1 = sha1Index >= 0;
        if (info.writeContentSha1)
            contentSha1Names.removeAt(sha1Index);

        result.append(info);
        qDebug().noquote() << "- it provides the package" << name << " - " << info.version;
    }

    // The fake name silences the warning for the whole list, including other names that were not
    // found.
    if (!filterNames.isEmpty()
        && !filterNames.contains(QLatin1String(FakeOnlineOnlyComponentName))) {
        qWarning() << "The following explicitly given packages could not be found\n"
                      " in package directory:" << filterNames;
    }
    if (result.isEmpty())
        qDebug() << "No available packages found at the specified location.";

    requireUniquePackageNames(result);

    // A listed package that was skipped as invalid also ends up here, because its name is taken
    // off the list only after its checks have passed.
    if (!contentSha1Names.isEmpty()) {
        throw Ostra::Error(tr("The following packages could not be found in package "
                              "directory:  %1").arg(contentSha1Names.join(QLatin1String(", "))));
    }
    return result;
}

void requireUniquePackageNames(const PackageInfoVector &packages)
{
    // Maps each name seen so far to its folder, so that the message can show both places. Names
    // are compared with letter case.
    QHash<QString, QString> places;
    for (const PackageInfo &info : packages) {
        const auto known = places.constFind(info.name);
        if (known != places.cend()) {
            throw Ostra::Error(tr("The package \"%1\" is given twice: in \"%2\" and in \"%3\".")
                                   .arg(info.name, QDir::toNativeSeparators(*known),
                                        QDir::toNativeSeparators(info.directory)));
        }
        places.insert(info.name, info.directory);
    }
}

void requireValidFileNames(const QString &directory, EntryKinds kinds)
{
    // The folder is read with the system calls because they hand over the raw bytes of each name,
    // which the check below needs.
    const QByteArray nativeDirectory = QFile::encodeName(directory);
    DIR *dir = ::opendir(nativeDirectory.constData());
    if (!dir)
        return; // a folder that cannot be listed fails where it is read
    const auto isFolder = [&nativeDirectory](const dirent *entry) {
        // The entry type answers directly unless the file system does not report it or the entry
        // is a link. Then stat() decides, and as it follows links, a link to a folder counts as a
        // folder; a dangling link does not.
        if (entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK)
            return entry->d_type == DT_DIR;
        struct stat st;
        const QByteArray path = nativeDirectory + '/' + entry->d_name;
        return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
    };
    QByteArray invalid;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        // Bytes that cannot be decoded become U+FFFD, so the way back gives other bytes: with a
        // UTF-8 locale a lone E9 returns as EF BF BD. The name is tested first, so isFolder() runs
        // only for names that fail.
        if (QString::fromLocal8Bit(name).toLocal8Bit() != name
            && (kinds == EntryKinds::All || isFolder(entry))) {
            invalid = name;
            break;
        }
    }
    ::closedir(dir);
    // The error is thrown only after closedir(), so the directory handle is released on this path
    // too. A null array means that no bad name was found.
    if (invalid.isNull())
        return;
    throw Ostra::Error(tr("The name of \"%1\" is not valid UTF-8; rename it.")
                           .arg(QDir::toNativeSeparators(directory + QLatin1Char('/')
                                                         + QString::fromLocal8Bit(invalid))));
}

QHash<QString, QString> versionsByName(const PackageInfoVector &packages)
{
    QHash<QString, QString> result;
    for (const PackageInfo &info : packages)
        result.insert(info.name, info.version);
    return result;
}

QString toAbsolutePath(const QString &path)
{
    if (path.isEmpty())
        return QDir::currentPath();
    if (QFileInfo(path).isAbsolute())
        return path;
    // The parts are joined without cleaning: in "/work" the path "../a" becomes "/work/../a".
    return QDir::currentPath() + QLatin1Char('/') + path;
}

} // namespace OstraTools
