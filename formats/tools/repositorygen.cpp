/*
 * Writes a repository in two stages: new meta files, archives and the index are prepared in
 * metaDirectory, then moved into the output directory. generateRepository runs the steps, and its
 * versions table, name to version, grows when older components are taken over from their own
 * archives. moveIntoRepository does the second stage and leaves the index for last, because
 * readers start from it. dropPackagesNotNewer stands apart: it thins out a package list by the
 * versions in an existing index and has to run before the packages are written.
 */
#include <formats/tools/repositorygen.h>

#include <formats/tools/metaarchives.h>
#include <formats/tools/metadatawriter.h>
#include <formats/tools/repositoryformat.h>
#include <formats/tools/writerhelpers.h>
#include <foundation/errors.h>
#include <foundation/fileutils.h>
#include <repositories/versioncompare.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtXml/QDomDocument>

namespace OstraTools {

namespace {

// A repository that had one meta archive per component gets a unified one:
// the components that this run does not write again have their metadata only
// in their component archives, so the unified archive takes them over from
// there (and, with component archives too, they are packed again).
void takeOverComponentArchives(const QString &metaDirectory, const QString &output,
                               QHash<QString, QString> *versions)
{
    // This is the index in metaDirectory, not the one in the output, so copyMetaData has to run
    // before this function. Without a readable index nothing is taken over.
    QFile file(metaDirectory + QLatin1Char('/') + RepositoryFormat::indexFileName());
    QDomDocument document;
    if (!file.open(QIODevice::ReadOnly) || !document.setContent(&file))
        return;
    // Folders already in metaDirectory belong to components written by this run. Their metadata is
    // newer than any archive in the output, so the loop passes them over.
    const QStringList written =
        QDir(metaDirectory).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    const QDomElement root = document.documentElement();
    for (QDomElement update = root.firstChildElement(RepositoryFormat::packageTag());
         !update.isNull(); update = update.nextSiblingElement(RepositoryFormat::packageTag())) {
        const QString name = update.firstChildElement(QStringLiteral("Name")).text();
        const QString version = update.firstChildElement(QStringLiteral("Version")).text();
        const QString archiveName = RepositoryFormat::componentMetaArchiveName(version);
        // Name and version come from the index and are about to form a path, so both must be
        // single components. Version "1.0.0" of "a" leads to "a/1.0.0meta.7z" below the output.
        if (!isSinglePathComponent(name) || !isSinglePathComponent(archiveName)
            || written.contains(name)) {
            continue;
        }
        const QString archive = output + QLatin1Char('/') + name + QLatin1Char('/') + archiveName;
        if (!QFileInfo(archive).isFile())
            continue;
        takeOverMetaFolders(archive, metaDirectory, QStringList(name),
                            "void OstraTools::generateRepository(const RepositorySources&, "
                            "PackageInfoVector&, const QString&, bool, bool, const QString&, "
                            "OstraTools::Compression)");
        // finalizeRepositoryMetadata receives this table, so it has to list the components taken
        // over as well as the packages of this run.
        versions->insert(name, version);
    }
}

} // namespace

void generateRepository(const RepositorySources &sources, PackageInfoVector &packages,
                        const QString &metaDirectory, bool writeComponentArchives,
                        bool writeUnifiedArchive, const QString &archiveSuffix,
                        Compression compression)
{
    QHash<QString, QString> versions = versionsByName(packages);
    const QStringList directories = sources.packageDirectories + sources.repositoryDirectories;

    // These are the unified archives of the source repositories, handed to copyMetaData; the
    // output's own one is looked up further down.
    const QStringList unifiedArchives = unifiedMetaArchives(sources.repositoryDirectories);

    const QString output = sources.outputDirectory;
    archiveComponentData(directories, output, packages, archiveSuffix, compression);
    copyMetaData(metaDirectory, output, packages, sources.applicationName,
                 QStringLiteral("1.0.0"), unifiedArchives);

    // An archive found here is passed on to finalizeRepositoryMetadata. The lookup and its use
    // must come before moveIntoRepository, which removes earlier unified archives from the output.
    // Without one, the components' own archives are the source, but only when a unified archive is
    // to be written.
    QString existingUnified = findUnifiedMetaArchive(output);
    if (!existingUnified.isEmpty())
        existingUnified = output + QLatin1Char('/') + existingUnified;
    else if (writeUnifiedArchive)
        takeOverComponentArchives(metaDirectory, output, &versions);
    finalizeRepositoryMetadata(metaDirectory, existingUnified, versions, writeComponentArchives,
                               writeUnifiedArchive);

    // This must stay the last step: it empties metaDirectory, which the calls above still read and
    // fill.
    moveIntoRepository(metaDirectory, output);
}

void moveIntoRepository(const QString &sourceDirectory, const QString &outputDirectory,
                        const QStringList &replacedFolders, const QString &asideDirectory)
{
    // Move the new files in before anything old goes: the component folders
    // first, then the unified archive, and the index last, so a reader finds
    // a complete repository at every moment.
    const QDir source(sourceDirectory);
    const QStringList folders = source.entryList(QDir::Dirs | QDir::NoDotAndDotDot,
                                                 QDir::Unsorted);
    for (const QString &folder : folders) {
        const QString target = outputDirectory + QLatin1Char('/') + folder;
        if (!replacedFolders.contains(folder)) {
            // A meta archive packed again replaces the one of the same name:
            // the index now holds the new one's digest.
            mergeTreeReplacing(source.filePath(folder), target);
            continue;
        }
        const QFileInfo old(target);
        // exists() follows links and is false for a dangling one, yet such a link still occupies
        // the name; isSymLink() covers that case.
        const bool hasOld = old.exists() || old.isSymLink();
        // A caller that fills replacedFolders must also give asideDirectory: with its empty
        // default this path would start at the file system root.
        const QString aside = asideDirectory + QLatin1Char('/') + folder;
        // The old folder is moved and not deleted, so it can be put back when the next move fails.
        if (hasOld)
            replaceFile(target, aside);
        try {
            replaceFile(source.filePath(folder), target);
        } catch (const Ostra::Error &) {
            // Puts the old folder back before the error goes on to the caller. The index has not
            // been moved at this point, so the output still has its old one.
            if (hasOld)
                replaceFile(aside, target);
            throw;
        }
    }

    const QStringList files = source.entryList(QDir::Files, QDir::Unsorted);
    // Collects the names just written, because the new index and unified archive match the same
    // patterns as the stale files removed at the end.
    QStringList moved;
    for (const QString &file : files) {
        if (file == RepositoryFormat::indexFileName())
            continue;
        replaceFile(source.filePath(file), outputDirectory + QLatin1Char('/') + file);
        moved.append(file);
    }
    if (files.contains(RepositoryFormat::indexFileName())) {
        replaceFile(source.filePath(RepositoryFormat::indexFileName()),
                    outputDirectory + QLatin1Char('/') + RepositoryFormat::indexFileName());
        moved.append(RepositoryFormat::indexFileName());
    }

    // Then the stale indexes and unified archives of earlier runs.
    const QStringList stale = QDir(outputDirectory).entryList(
        QStringList{ QStringLiteral("Updates*.xml"), RepositoryFormat::unifiedArchivePattern() },
        QDir::Files | QDir::CaseSensitive, QDir::Unsorted);
    // With a new "Updates.xml" and "b_meta.7z" moved in, an earlier "a_meta.7z" goes and the two
    // new files stay. A source without an index leaves the output without one, since its old
    // "Updates.xml" is then not in moved.
    for (const QString &file : stale) {
        if (!moved.contains(file))
            QFile::remove(outputDirectory + QLatin1Char('/') + file);
    }
}

void dropPackagesNotNewer(const QString &repositoryDirectory, PackageInfoVector &packages)
{
    const QString indexPath = repositoryDirectory + QLatin1Char('/') + RepositoryFormat::indexFileName();
    QFile file(indexPath);
    QDomDocument document;
    if (!file.open(QIODevice::ReadOnly) || !document.setContent(&file))
        return;
    if (document.documentElement().tagName() != RepositoryFormat::rootTag()) {
        throw Ostra::Error(QCoreApplication::translate("Ostra", "Invalid content in \"%1\".")
                               .arg(QDir::toNativeSeparators(indexPath)));
    }
    file.close();

    QHash<QString, QString> existingVersions;
    for (QDomElement element = document.documentElement().firstChildElement();
         !element.isNull(); element = element.nextSiblingElement()) {
        if (element.tagName() != RepositoryFormat::packageTag())
            continue;
        const QString name = element.lastChildElement(QStringLiteral("Name")).text();
        const QString version = element.lastChildElement(QStringLiteral("Version")).text();
        // insert() overwrites, so of several entries with one name the last one counts.
        existingVersions.insert(name, version);
    }

    // Running from the end keeps the indexes still to be visited valid when an element is removed.
    for (qsizetype i = packages.size() - 1; i >= 0; --i) {
        const PackageInfo &info = packages.at(i);
        const auto it = existingVersions.constFind(info.name);
        // Equal versions count as not newer: against "1.0.0" in the index, "1.0.0" compares as 0
        // and is dropped, while "1.1.0" compares above 0 and stays. A name that the index lacks
        // stays too. info refers into packages, so it must not be used after removeAt().
        if (it != existingVersions.constEnd()
            && NyUpdater::compareVersionStrings(info.version, *it) <= 0) {
            packages.removeAt(i);
        } else {
            qDebug().noquote() << "Update component" << info.name << "in" << repositoryDirectory
                               << ".";
        }
    }
}

} // namespace OstraTools
