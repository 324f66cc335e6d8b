#include <formats/tools/repositorygen.h>

#include <formats/tools/metaarchives.h>
#include <formats/tools/metadatawriter.h>
#include <formats/tools/repositoryformat.h>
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

#include <cerrno>
#include <cstdio>

namespace OstraTools {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("OstraTools", text);
}

// Renames source over target in one step, replacing an existing target, so a
// reader sees either the old file or the new one.
void replaceFile(const QString &source, const QString &target)
{
    if (std::rename(QFile::encodeName(source).constData(),
                    QFile::encodeName(target).constData()) != 0) {
        const QString reason = Ostra::errnoToString(errno);
        throw Ostra::Error(tr("Cannot move file \"%1\" to \"%2\": %3")
                               .arg(QDir::toNativeSeparators(source),
                                    QDir::toNativeSeparators(target), reason));
    }
}

} // namespace

void generateRepository(const RepositorySources &sources, PackageInfoVector &packages,
                        const QString &metaDirectory, bool writeComponentArchives,
                        bool writeUnifiedArchive, const QString &archiveSuffix,
                        Compression compression)
{
    const QHash<QString, QString> versions = versionsByName(packages);
    const QStringList directories = sources.packageDirectories + sources.repositoryDirectories;

    QStringList unifiedArchives;
    for (const QString &repository : sources.repositoryDirectories) {
        const QFileInfoList files = QDir(repository).entryInfoList(
            QStringList(RepositoryFormat::unifiedArchivePattern()),
            QDir::Files | QDir::CaseSensitive, QDir::Unsorted);
        for (const QFileInfo &file : files)
            unifiedArchives.append(file.absoluteFilePath());
    }

    const QString output = sources.outputDirectory;
    archiveComponentData(directories, output, packages, archiveSuffix, compression);
    copyMetaData(metaDirectory, output, packages, QStringLiteral("{AnyApplication}"),
                 QStringLiteral("1.0.0"), unifiedArchives);

    QString existingUnified = findUnifiedMetaArchive(output);
    if (!existingUnified.isEmpty())
        existingUnified = output + QLatin1Char('/') + existingUnified;
    finalizeRepositoryMetadata(metaDirectory, existingUnified, versions, writeComponentArchives,
                               writeUnifiedArchive);

    // Move the new files in before anything old goes: the component folders
    // first, then the unified archive, and the index last, so a reader finds
    // a complete repository at every moment.
    const QDir meta(metaDirectory);
    const QStringList folders = meta.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString &folder : folders)
        Ostra::moveTreeContents(meta.filePath(folder), output + QLatin1Char('/') + folder);

    const QStringList files = meta.entryList(QDir::Files, QDir::Unsorted);
    QStringList moved;
    for (const QString &file : files) {
        if (file == RepositoryFormat::indexFileName())
            continue;
        replaceFile(meta.filePath(file), output + QLatin1Char('/') + file);
        moved.append(file);
    }
    if (files.contains(RepositoryFormat::indexFileName())) {
        replaceFile(meta.filePath(RepositoryFormat::indexFileName()),
                    output + QLatin1Char('/') + RepositoryFormat::indexFileName());
        moved.append(RepositoryFormat::indexFileName());
    }

    // Then the stale indexes and unified archives of earlier runs.
    const QStringList stale = QDir(output).entryList(
        QStringList{ QStringLiteral("Updates*.xml"), RepositoryFormat::unifiedArchivePattern() },
        QDir::Files | QDir::CaseSensitive, QDir::Unsorted);
    for (const QString &file : stale) {
        if (!moved.contains(file))
            QFile::remove(output + QLatin1Char('/') + file);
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
