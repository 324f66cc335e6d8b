/*
 * Reads the packages of existing repositories from their Updates.xml and joins them with the
 * package folders into the list for one run. readRepositoryPackages turns the PackageUpdate
 * elements it accepts into PackageInfo entries and, when several repositories offer one name,
 * keeps the highest version. gatherPackages adds the result of readPackageDirectories, refuses
 * names that then occur twice, can drop packages that are not newer than the output's, and clears
 * the output entries of those that remain. It therefore changes the output directory and has to
 * run before anything is written there.
 */
#include <formats/tools/repositorypackages.h>

#include <formats/tools/dataarchives.h>
#include <formats/tools/repositorygen.h>
#include <formats/tools/repositoryformat.h>
#include <formats/tools/writerhelpers.h>
#include <foundation/consoleutils.h>
#include <foundation/constants.h>
#include <foundation/errors.h>
#include <foundation/fileutils.h>
#include <repositories/versioncompare.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTextStream>
#include <QtXml/QDomDocument>

namespace OstraTools {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("OstraTools", text);
}

// Reads one PackageUpdate; false when it is to be skipped.
bool readPackageUpdate(const QDomElement &element, const QString &repository,
                       const QString &indexPath, bool unified, const QStringList &filterNames,
                       PackageFilterMode mode, PackageInfo *info)
{
    // An element without Name or Version is skipped without an error. The filter comes before the
    // checks on the texts, so a malformed name or version only throws when its package is
    // selected.
    const QDomElement nameElement = element.firstChildElement(QStringLiteral("Name"));
    if (nameElement.isNull())
        return false;
    info->name = nameElement.text();

    // filterNames is only read here, so a name can match in several repositories, and
    // gatherPackages can use the same list again for the package folders.
    const bool listed = filterNames.contains(info->name);
    if ((mode == ExcludeListed && listed) || (mode == IncludeListed && !listed))
        return false;

    const QDomElement versionElement = element.firstChildElement(QStringLiteral("Version"));
    if (versionElement.isNull())
        return false;
    info->version = versionElement.text();

    // Both end up in paths below the output repository.
    requireSinglePathComponent(info->name, QStringLiteral("Name"), indexPath);
    // The version is only a prefix of file names, so it may be empty; the name forms a folder of
    // its own and may not.
    requireNoPathSeparator(info->version, QStringLiteral("Version"), indexPath);

    info->directory = QString::fromLatin1("%1/%2").arg(repository, info->name);

    // A component has its own meta archive only outside the unified layout and when its entry
    // carries a SHA1. Otherwise metaArchive stays empty.
    if (!unified && !element.firstChildElement(RepositoryFormat::sha1Tag()).isNull()) {
        // Two places are tried, and this one has precedence. For "a" in version 1.0.0 they are
        // "a/1.0.0meta.7z" and, directly in the repository, "a-1.0.0-meta.7z".
        const QString first = QString::fromLatin1("%1/%3%2")
                                  .arg(info->directory, RepositoryFormat::metaArchiveSuffix(),
                                       info->version);
        const QString second = QString::fromLatin1("%1/%2-%3-%4")
                                   .arg(repository, info->name, info->version,
                                        RepositoryFormat::metaArchiveSuffix());
        if (QFileInfo::exists(first)) {
            info->metaArchive = first;
        } else if (QFileInfo::exists(second)) {
            info->metaArchive = second;
        } else {
            const QStringList files = QDir(info->directory).entryList(QDir::Files,
                                                                      QDir::Unsorted);
            // With neither archive present, the folder may still hold its meta files unpacked. The
            // error needs both signs of a real loss: nothing but archives and checksums in the
            // folder, and an entry that names meta files. An empty folder counts as holding only
            // archives, because the flag starts as true.
            bool onlyArchives = true;
            for (const QString &file : files)
                onlyArchives = onlyArchives && isArchiveOrChecksumFile(file);
            bool namesMetaFiles = false;
            for (const QString &tag : Ostra::MetaFileElements())
                namesMetaFiles = namesMetaFiles || !element.firstChildElement(tag).isNull();
            if (onlyArchives && namesMetaFiles) {
                throw Ostra::Error(tr("Could not find metadata archive for component %1 %2 in "
                                      "repository %3.")
                                       .arg(info->name, info->version, repository));
            }
        }
    }

    for (QDomElement child = element.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        if (child.tagName() == QLatin1String("Dependencies")) {
            info->dependencies = child.text().split(Ostra::commaRegExp(), Qt::SkipEmptyParts);
        } else if (child.tagName() == QLatin1String("DownloadableArchives")) {
            const QStringList archives = child.text().split(Ostra::commaRegExp(),
                                                            Qt::SkipEmptyParts);
            for (const QString &archive : archives) {
                // Each archive name is checked before it becomes part of a path, so a name like
                // "../x.7z" throws instead of leading out of the package's folder.
                requireSinglePathComponent(archive, QStringLiteral("DownloadableArchives"),
                                           indexPath);
                // The version is put directly before the archive name: "data.7z" in version 1.0.0
                // gives "1.0.0data.7z", followed by "1.0.0data.7z.sha1". The list thus holds pairs
                // of archive and checksum.
                info->dataFiles.append(QString::fromLatin1("%1/%3%2")
                                           .arg(info->directory, archive, info->version));
                info->dataFiles.append(QString::fromLatin1("%1/%3%2.sha1")
                                           .arg(info->directory, archive, info->version));
            }
        }
    }

    // Everything the package brings along is published as it is.
    for (const QString &path : std::as_const(info->dataFiles))
        requireNoLinkBelow(repository, path);
    if (!info->metaArchive.isEmpty())
        requireNoLinkBelow(repository, info->metaArchive);

    // The whole element is kept as text, so child elements that PackageInfo has no field for are
    // not lost.
    QString text;
    QTextStream stream(&text);
    element.save(stream, 0);
    stream.flush();
    info->packageUpdateXml = text;
    return true;
}

} // namespace

PackageInfoVector readRepositoryPackages(const QStringList &repositoryDirectories,
                                         const QStringList &filterNames, PackageFilterMode mode)
{
    qDebug() << "Collecting information about available repository packages...";
    // The flag only concerns a missing Updates.xml. An index that cannot be opened or parsed is
    // skipped with or without it, and a wrong root element throws with or without it.
    const bool ignoreInvalid = hasProcessArgument(QStringLiteral("--ignore-invalid-repositories"));

    PackageInfoVector result;
    for (const QString &repository : repositoryDirectories) {
        const QString shortName = QFileInfo(repository).fileName();
        qDebug().noquote() << "Process repository" << shortName;

        const QString indexPath = repository + QLatin1Char('/') + RepositoryFormat::indexFileName();
        // The link check comes before the first access, so the index is not opened through a link
        // inside the repository.
        requireNoLinkBelow(repository, indexPath);
        QFile file(indexPath);
        if (!file.exists()) {
            if (ignoreInvalid) {
                qDebug() << "- skip invalid repository";
                continue;
            }
            throw Ostra::Error(tr("Repository \"%1\" does not contain a update description "
                                  "(Updates.xml is missing).").arg(shortName));
        }
        if (!file.open(QIODevice::ReadOnly)) {
            qDebug().noquote() << "Cannot open Updates.xml for reading:" << file.errorString();
            continue;
        }
        QDomDocument document;
        QString errorMessage;
        if (!document.setContent(&file, &errorMessage)) {
            qDebug().nospace().noquote() << "Cannot fetch a valid version of Updates.xml from "
                                            "repository " << shortName << ": " << errorMessage;
            continue;
        }
        file.close();

        const QDomElement root = document.documentElement();
        if (root.tagName() != RepositoryFormat::rootTag()) {
            throw Ostra::Error(QCoreApplication::translate("Ostra", "Invalid content in \"%1\".")
                                   .arg(QDir::toNativeSeparators(indexPath)));
        }
        // The layout belongs to the whole index, so it is determined once and applied to each of
        // its packages.
        const bool unified = RepositoryFormat::isUnifiedLayout(root);

        for (QDomElement element = root.firstChildElement(RepositoryFormat::packageTag());
             !element.isNull();
             element = element.nextSiblingElement(RepositoryFormat::packageTag())) {
            PackageInfo info;
            if (!readPackageUpdate(element, repository, indexPath, unified, filterNames, mode,
                                   &info)) {
                continue;
            }

            // result holds each name at most once, so the search can stop at the first match.
            qsizetype found = -1;
            for (qsizetype i = 0; i < result.size(); ++i) {
                if (result.at(i).name == info.name) {
                    found = i;
                    break;
                }
            }
            if (found < 0) {
                qDebug().noquote() << "- it provides the package" << info.name << " - "
                                   << info.version;
                result.append(info);
            } else if (NyUpdater::compareVersionStrings(info.version,
                                                        result.at(found).version) > 0) {
                // The newer entry goes to the end and does not take the old one's place: with a
                // 1.0 and b 1.0 in the list, a 1.2 gives the order b, a. Of equal versions the one
                // read first stays, since only a result above 0 replaces.
                result.removeAt(found);
                qDebug().noquote() << "- it provides a new version of the package" << info.name
                                   << " - " << info.version << "- replaced";
                result.append(info);
            } else {
                qDebug().noquote() << "- it provides an old version of the package" << info.name
                                   << " - " << info.version << "- ignored";
            }
        }
    }
    return result;
}

PackageInfoVector gatherPackages(const RepositorySources &sources, QStringList &filterNames,
                                 PackageFilterMode mode, bool updateExisting,
                                 QStringList contentSha1Names)
{
    // Repositories are read first because readPackageDirectories takes the names it finds out of
    // filterNames; the other way round, those names would no longer match here.
    PackageInfoVector packages =
        readRepositoryPackages(sources.repositoryDirectories, filterNames, mode);
    packages += readPackageDirectories(sources.packageDirectories, filterNames, mode,
                                       contentSha1Names);
    // Between repositories the higher version has already won, but a name that comes from both a
    // repository and a package folder is an error, whatever the versions.
    requireUniquePackageNames(packages);

    // Must come before the loop below: a package dropped here is not written again, so its folder
    // in the output has to survive.
    if (updateExisting)
        dropPackagesNotNewer(sources.outputDirectory, packages);

    for (const PackageInfo &info : std::as_const(packages)) {
        // Checked again because the name now decides what gets deleted: an empty one would make
        // entry the output directory itself, and ".." its parent. Names taken from package folders
        // have not passed this check before.
        requireSinglePathComponent(info.name, QStringLiteral("Name"), info.directory);
        const QString entry = QString::fromLatin1("%1/%2").arg(sources.outputDirectory, info.name);
        const QFileInfo entryInfo(entry);
        // isDir() follows links, so links are excluded here. A link to a folder goes to the next
        // branch, where only the link is removed and its target stays.
        if (entryInfo.isDir() && !entryInfo.isSymLink()) {
            Ostra::removeTree(entry, false);
        } else if (entryInfo.exists() || entryInfo.isSymLink()) {
            QFile file(entry);
            // A leftover file would stand where the package's folder has to be, so a failed
            // removal ends the run here.
            if (!file.remove()) {
                throw Ostra::Error(QCoreApplication::translate("Ostra",
                                                               "Cannot remove file \"%1\": %2")
                                       .arg(entry, file.errorString()));
            }
        }
    }
    return packages;
}

} // namespace OstraTools
