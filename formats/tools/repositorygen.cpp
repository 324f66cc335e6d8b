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
#include <QtCore/QPair>
#include <QtXml/QDomDocument>


namespace OstraTools {

void generateRepository(const RepositorySources &sources, PackageInfoVector &packages,
                        const QString &metaDirectory, bool writeComponentArchives,
                        bool writeUnifiedArchive, const QString &archiveSuffix,
                        Compression compression)
{
    const QHash<QString, QString> versions = versionsByName(packages);
    const QStringList directories = sources.packageDirectories + sources.repositoryDirectories;

    const QStringList unifiedArchives = unifiedMetaArchives(sources.repositoryDirectories);

    const QString output = sources.outputDirectory;
    archiveComponentData(directories, output, packages, archiveSuffix, compression);
    copyMetaData(metaDirectory, output, packages, QStringLiteral("{AnyApplication}"),
                 QStringLiteral("1.0.0"), unifiedArchives);

    QString existingUnified = findUnifiedMetaArchive(output);
    if (!existingUnified.isEmpty())
        existingUnified = output + QLatin1Char('/') + existingUnified;
    finalizeRepositoryMetadata(metaDirectory, existingUnified, versions, writeComponentArchives,
                               writeUnifiedArchive);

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
            Ostra::moveTreeContents(source.filePath(folder), target);
            continue;
        }
        const QFileInfo old(target);
        const bool hasOld = old.exists() || old.isSymLink();
        const QString aside = asideDirectory + QLatin1Char('/') + folder;
        if (hasOld)
            replaceFile(target, aside);
        try {
            replaceFile(source.filePath(folder), target);
        } catch (const Ostra::Error &) {
            if (hasOld)
                replaceFile(aside, target);
            throw;
        }
    }

    const QStringList files = source.entryList(QDir::Files, QDir::Unsorted);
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
    for (const QString &file : stale) {
        if (!moved.contains(file))
            QFile::remove(outputDirectory + QLatin1Char('/') + file);
    }
}

void dropPackagesNotNewer(const QString &repositoryDirectory, PackageInfoVector &packages)
{
    const QString indexPath = repositoryDirectory + QLatin1String("/Updates.xml");
    QFile file(indexPath);
    QDomDocument document;
    if (!file.open(QIODevice::ReadOnly) || !document.setContent(&file))
        return;
    if (document.documentElement().tagName() != RepositoryFormat::rootTag()) {
        throw Ostra::Error(QCoreApplication::translate("Ostra", "Invalid content in \"%1\".")
                               .arg(QDir::toNativeSeparators(indexPath)));
    }
    file.close();

    QHash<QString, QPair<QString, QString>> existing;
    for (QDomElement element = document.documentElement().firstChildElement();
         !element.isNull(); element = element.nextSiblingElement()) {
        if (element.tagName() != RepositoryFormat::packageTag())
            continue;
        const QString name = element.lastChildElement(QStringLiteral("Name")).text();
        const QString version = element.lastChildElement(QStringLiteral("Version")).text();
        existing.insert(name, qMakePair(name, version));
    }

    for (qsizetype i = packages.size() - 1; i >= 0; --i) {
        const PackageInfo &info = packages.at(i);
        const auto it = existing.constFind(info.name);
        if (it != existing.constEnd()
            && NyUpdater::compareVersionStrings(info.version, it->second) <= 0) {
            packages.removeAt(i);
        } else {
            qDebug().noquote() << "Update component" << info.name << "in" << repositoryDirectory
                               << ".";
        }
    }
}

} // namespace OstraTools
