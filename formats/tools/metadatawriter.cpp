/*
 * Fills a meta directory with one folder per package and writes the index that describes them.
 * copyMetaData starts from the index in the data directory, or from a new root, and takes one of
 * three routes per package: unpack its meta archive, copy its cached files, or build the entry
 * from package.xml. The first two put a saved entry back, the third computes sizes and file lists
 * afresh. Folders from unified archives follow, and the index is written at the end. One
 * QDomDocument runs through these steps, so nodes parsed elsewhere are imported or rebuilt in it
 * before they are added.
 */
#include <formats/tools/metadatawriter.h>

#include <formats/abstractarchive.h>
#include <formats/archivefactory.h>
#include <formats/fileio.h>
#include <formats/tools/dataarchives.h>
#include <formats/tools/metafiles.h>
#include <formats/tools/repositoryformat.h>
#include <formats/tools/writerhelpers.h>
#include <foundation/errors.h>
#include <foundation/fileutils.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDate>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtXml/QDomDocument>

#include <memory>

namespace OstraTools {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("OstraTools", text);
}

const char FunctionText[] = "void OstraTools::copyMetaData(const QString&, const QString&, "
                            "const PackageInfoVector&, const QString&, const QString&, "
                            "const QStringList&)";

// The element belongs to document but is not in its tree until the caller appends it. As a text
// node, the text has characters such as the ampersand escaped on saving.
QDomElement textElement(QDomDocument &document, const QString &tag, const QString &text)
{
    QDomElement element = document.createElement(tag);
    element.appendChild(document.createTextNode(text));
    return element;
}

// Compressed (download) and uncompressed (installed) size of a package's data.
void computeSizes(const QString &dataDirectory, const QString &name, quint64 *compressed,
                  quint64 *uncompressed)
{
    *compressed = 0;
    *uncompressed = 0;
    // Both arguments go in with one call, so a percent sign and digit inside the path are not
    // taken for a place marker.
    const QDir dataDir(QString::fromLatin1("%1/%2/data").arg(dataDirectory, name));
    qDebug().noquote() << "calculate size of directory" << dataDir.absolutePath();

    QFileInfoList entries;
    // Without a data folder, the files directly in the package's own folder count and its
    // subfolders are left out.
    if (dataDir.exists()) {
        entries = dataDir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                                        QDir::Unsorted);
    } else {
        entries = QDir(QString::fromLatin1("%1/%2").arg(dataDirectory, name))
                      .entryInfoList(QDir::Files, QDir::Unsorted);
    }

    for (const QFileInfo &entry : std::as_const(entries)) {
        // Files below a folder are not opened as archives, so an archive in there adds its file
        // size to both sums.
        if (entry.isDir()) {
            QDirIterator it(entry.filePath(), QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                it.next();
                const quint64 size = quint64(Ostra::fileSize(it.fileInfo()));
                *compressed += size;
                *uncompressed += size;
            }
            continue;
        }
        // The pointer owns what the factory creates. It may be null, which the conditions below
        // allow for, and the file then counts as a plain one.
        std::unique_ptr<Ostra::AbstractArchive> archive(
            Ostra::ArchiveFactory::instance().create(entry.filePath()));
        if (archive && archive->open(QIODevice::ReadOnly) && archive->isSupported()) {
            *compressed += quint64(entry.size());
            // Example: an archive of 10 MB whose items unpack to 30 MB, next to a folder counted
            // with 5 MB, gives 15 MB compressed and 35 MB uncompressed.
            const QList<Ostra::ArchiveItemInfo> items = archive->list();
            for (const Ostra::ArchiveItemInfo &item : items)
                *uncompressed += item.uncompressedSize;
        } else {
            const quint64 size = quint64(Ostra::fileSize(entry));
            *compressed += size;
            *uncompressed += size;
        }
        if (archive)
            archive->close();
    }
}

// Puts back the entry that was saved as XML text with the package. The text is parsed into a
// document of its own, so a deep import is needed to bring the entry with its children into the
// index.
void restorePackageUpdate(QDomDocument &document, QDomElement &root, const PackageInfo &info)
{
    QDomDocument saved;
    if (!saved.setContent(info.packageUpdateXml)) {
        throw Ostra::Error(tr("Cannot restore \"PackageUpdate\" description for node %1")
                               .arg(info.name));
    }
    root.appendChild(document.importNode(saved.documentElement(), true));
}

// Builds the index entry in stages: simple elements are copied from package.xml, then defaults,
// sizes and digest are added, then the files that the description names are copied and listed. The
// copy helpers receive the original Package element, not the reduced copy, because the nested
// lists are missing from the latter.
void writePackageUpdate(QDomDocument &document, QDomElement &root, const PackageInfo &info,
                        const QString &metaDirectory, const QString &dataDirectory)
{
    // mkpath also succeeds for an existing folder. The folder must be there before the translated
    // licences are copied, since QFile::copy does not create one.
    if (!QDir(metaDirectory).mkpath(info.name))
        throw Ostra::Error(tr("Cannot create directory \"%1\".").arg(info.name));

    const QString packageXml = QString::fromLatin1("%1/meta/package.xml").arg(info.directory);
    qDebug().noquote() << "Copy meta data for package" << info.name << "using" << packageXml;

    QFile file(packageXml);
    Ostra::openDeviceForReading(&file);
    QDomDocument description;
    QString errorMessage;
    int errorLine = 0;
    int errorColumn = 0;
    if (!description.setContent(&file, &errorMessage, &errorLine, &errorColumn)) {
        throw Ostra::Error(tr("Cannot parse \"%1\": line: %2, column: %3: %4 (%5)")
                               .arg(QDir::toNativeSeparators(packageXml),
                                    QString::number(errorLine), QString::number(errorColumn),
                                    errorMessage, info.name));
    }
    file.close();

    // Not copied as plain text by the loop below. Name is taken from info, user interfaces and
    // translations become comma-separated lists, and Licenses and Operations are imported with
    // their child elements.
    static const QStringList blockedTags = {
        QStringLiteral("UserInterfaces"), QStringLiteral("Translations"),
        QStringLiteral("Licenses"), QStringLiteral("Name"), QStringLiteral("Operations")
    };

    QDomElement update = document.createElement(RepositoryFormat::packageTag());
    update.appendChild(textElement(document, QStringLiteral("Name"), info.name));

    // A file without a Package element gives a null element here; the loop then does not run and
    // the entry consists of the values added after it.
    const QDomElement package = description.firstChildElement(QStringLiteral("Package"));
    bool hasDefault = false;
    bool hasVirtual = false;
    bool hasDisplayName = false;
    bool hasDownloadableArchives = false;
    bool hasCheckable = false;
    bool hasReleaseDate = false;
    // Readers of the index refuse a PackageUpdate without ReleaseDate (and
    // with it the whole index); the package reader has already warned that
    // today's date stands in for a missing or empty one.
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    QList<QDomNode> packageChildren;
    for (QDomNode node = package.firstChild(); !node.isNull(); node = node.nextSibling()) {
        // Gathered before the filter below, since copyComponentScripts gets the complete list of
        // child nodes, skipped ones included.
        packageChildren.append(node);
        const QString tag = node.nodeName();
        // The flags record that a tag occurs, whatever its text: a Virtual element with the text
        // false still excludes Default further down.
        hasDefault |= tag == QLatin1String("Default");
        hasVirtual |= tag == QLatin1String("Virtual");
        hasDisplayName |= tag == QLatin1String("DisplayName");
        hasDownloadableArchives |= tag == QLatin1String("DownloadableArchives");
        hasCheckable |= tag == QLatin1String("Checkable");

        if (!node.isElement() || blockedTags.contains(tag))
            continue;
        const QDomElement source = node.toElement();
        // Made anew with its attributes and flattened text, so nested markup is lost: a
        // Description holding A and a nested element with B ends up as AB. Elements whose children
        // matter therefore have to be in blockedTags.
        QDomElement copy = document.createElement(tag);
        const QDomNamedNodeMap attributes = source.attributes();
        for (int i = 0; i < attributes.count(); ++i) {
            const QDomAttr attribute = attributes.item(i).toAttr();
            copy.setAttribute(attribute.name(), attribute.value());
        }
        QString text = source.text();
        if (tag == QLatin1String("ReleaseDate")) {
            // Set for an empty element too. It gets today's date right here, so no second
            // ReleaseDate is added after the loop.
            hasReleaseDate = true;
            if (text.isEmpty())
                text = today;
        }
        copy.appendChild(document.createTextNode(text));
        update.appendChild(copy);
    }
    if (!hasReleaseDate)
        update.appendChild(textElement(document, QStringLiteral("ReleaseDate"), today));

    // The check needs the complete loop, because the two elements can come in either order.
    if (hasDefault && hasVirtual) {
        throw Ostra::Error(tr("Error: <Default> and <Virtual> elements are mutually exclusive "
                              "in file \"%1\".").arg(QDir::toNativeSeparators(packageXml)));
    }
    if (hasDefault && hasCheckable) {
        throw Ostra::Error(tr("Error: <Default> and <Checkable>elements are mutually exclusive "
                              "in file \"%1\".").arg(QDir::toNativeSeparators(packageXml)));
    }

    // An empty DisplayName element counts as present and is kept empty; the name steps in when the
    // element is missing.
    if (!hasDisplayName) {
        qWarning().noquote() << "No DisplayName tag found at" << info.name
                             << ", using component Name instead.";
        update.appendChild(textElement(document, QStringLiteral("DisplayName"), info.name));
    }

    quint64 compressed = 0;
    quint64 uncompressed = 0;
    // The sizes come from what lies in the data directory at this moment, so the package's data
    // has to be in place before the metadata is written.
    computeSizes(dataDirectory, info.name, &compressed, &uncompressed);
    QDomElement updateFile = document.createElement(QStringLiteral("UpdateFile"));
    updateFile.setAttribute(QStringLiteral("UncompressedSize"), QString::number(uncompressed));
    updateFile.setAttribute(QStringLiteral("CompressedSize"), QString::number(compressed));
    updateFile.setAttribute(QStringLiteral("OS"), QStringLiteral("Any"));
    update.appendChild(updateFile);

    if (info.writeContentSha1)
        update.appendChild(textElement(document, QStringLiteral("ContentSha1"), info.contentSha1));

    // update is a handle to the node now in the tree, so elements appended to it further down
    // still reach the index.
    root.appendChild(update);

    // Gets the flag by pointer and can change it, so this call has to come before the flag is
    // tested below.
    copyComponentScripts(packageChildren, info, &hasDownloadableArchives, metaDirectory);

    // A list given by the package's author takes precedence; otherwise it is derived from the data
    // files.
    if (!hasDownloadableArchives && !info.dataFiles.isEmpty()) {
        QStringList names;
        for (const QString &dataFile : info.dataFiles) {
            if (dataFile.endsWith(QLatin1String(".sha1"), Qt::CaseInsensitive))
                continue;
            // Cuts the version off the front: with version 1.0.0, the file 1.0.0content.7z is
            // listed as content.7z. This relies on data file names beginning with the version.
            names.append(QFileInfo(dataFile).fileName().mid(info.version.length()));
        }
        update.appendChild(textElement(document, QStringLiteral("DownloadableArchives"),
                                       names.join(QLatin1Char(','))));
    }

    const QStringList forms = copyNamedMetaFiles(
        QStringLiteral("UserInterfaces"), QStringLiteral("UserInterface"), QString(),
        QStringLiteral("user interface"), package, info, metaDirectory);
    if (!forms.isEmpty()) {
        update.appendChild(textElement(document, QStringLiteral("UserInterfaces"),
                                       forms.join(QLatin1Char(','))));
    }

    // Stays empty under --ignore-translations. Then the entry has no Translations element, and the
    // loop over translated licences below copies nothing either.
    QStringList translations;
    if (!hasProcessArgument(QStringLiteral("--ignore-translations"))) {
        translations = copyNamedMetaFiles(
            QStringLiteral("Translations"), QStringLiteral("Translation"), QString(),
            QStringLiteral("translation"), package, info, metaDirectory);
        if (!translations.isEmpty()) {
            update.appendChild(textElement(document, QStringLiteral("Translations"),
                                           translations.join(QLatin1Char(','))));
        }
    }

    const QStringList licenses = copyNamedMetaFiles(
        QStringLiteral("Licenses"), QStringLiteral("License"), QStringLiteral("file"),
        QStringLiteral("license"), package, info, metaDirectory);
    if (!licenses.isEmpty()) {
        // Translated licences are not named in package.xml; their file names are worked out from
        // each pair of translation and licence.
        for (const QString &translation : std::as_const(translations)) {
            for (const QString &license : licenses) {
                const QFileInfo licenseInfo(license);
                // Example: license.txt and de.qm give license_de.txt. baseName ends at the first
                // dot and completeSuffix starts after it, so license.v2.txt gives
                // license_de.v2.txt.
                const QString translated = QString::fromLatin1("%2_%3.%4")
                                               .arg(licenseInfo.baseName(),
                                                    QFileInfo(translation).baseName(),
                                                    licenseInfo.completeSuffix());
                // A licence need not exist in every language.
                QFile::copy(QString::fromLatin1("%1/meta/%2").arg(info.directory, translated),
                            QString::fromLatin1("%1/%2/%3")
                                .arg(metaDirectory, info.name, translated));
            }
        }
        // Imported whole, so the child elements keep their attributes. Without copied licence
        // files the element is left out of the entry.
        update.appendChild(
            document.importNode(package.firstChildElement(QStringLiteral("Licenses")), true));
    }

    // The deep import keeps the nested elements, which the flattening copy in the loop above would
    // reduce to text.
    const QDomElement operations = package.firstChildElement(QStringLiteral("Operations"));
    if (!operations.isNull())
        update.appendChild(document.importNode(operations, true));
}

// A unified meta archive of an input repository holds the meta folders of
// all its components. Only the folders of the packages taken over from that
// repository go into the meta directory: not those of packages that were
// filtered out (they would be packed without a version and their digest
// would land in the index entry of the same name), and not over the fresh
// metadata of a package from a package directory.
void takeOverUnifiedMetadata(const QString &archive, const QString &target,
                             const PackageInfoVector &packages)
{
    const QString repository = QFileInfo(archive).absolutePath();
    QStringList wanted;
    for (const PackageInfo &info : packages) {
        // Matches packages that carry a saved entry but no meta archive of their own and whose
        // folder lies directly beside the archive: for an archive in /repo, the package folder
        // /repo/a matches and /other/a does not.
        if (info.metaArchive.isEmpty() && !info.packageUpdateXml.isEmpty()
            && QFileInfo(info.directory).absolutePath() == repository) {
            wanted.append(info.name);
        }
    }
    takeOverMetaFolders(archive, target, wanted, FunctionText);
}

} // namespace

// Entries of an existing index that belong to none of the given packages are kept, so a repository
// can be updated with a few packages at a time. The application name and version are used when a
// new root is made; an existing index keeps its own.
void copyMetaData(const QString &metaDirectory, const QString &dataDirectory,
                  const PackageInfoVector &packages, const QString &applicationName,
                  const QString &applicationVersion, const QStringList &unifiedArchives)
{
    const QString target = toAbsolutePath(metaDirectory);
    if (!QFileInfo::exists(target))
        Ostra::mkpath(target);

    const QString dataPath = QFileInfo(dataDirectory).absoluteFilePath();
    QDomDocument document;
    QDomElement root;
    {
        QFile existing(dataPath + QLatin1Char('/') + RepositoryFormat::indexFileName());
        if (existing.open(QIODevice::ReadOnly) && document.setContent(&existing)) {
            root = document.documentElement();
            // Drops the old entries of packages that are written again below; otherwise the index
            // would list them twice.
            for (const PackageInfo &info : packages) {
                QDomNode node = root.lastChild();
                while (!node.isNull()) {
                    // Fetched before the removal, because a removed node no longer has siblings.
                    // The walk goes on after a match, so duplicate entries of one name go as well.
                    const QDomNode previous = node.previousSibling();
                    if (node.nodeName() == RepositoryFormat::packageTag()
                        && node.firstChildElement(QStringLiteral("Name")).text() == info.name) {
                        root.removeChild(node);
                    }
                    node = previous;
                }
            }
        } else {
            // Starts over with an empty document, as a failed parse may have left something in the
            // old one.
            document = QDomDocument();
            root = document.createElement(RepositoryFormat::rootTag());
            root.appendChild(textElement(document, QStringLiteral("ApplicationName"),
                                         applicationName));
            root.appendChild(textElement(document, QStringLiteral("ApplicationVersion"),
                                         applicationVersion));
            root.appendChild(textElement(document, RepositoryFormat::checksumTag(),
                                         QStringLiteral("true")));
        }
    }

    for (const PackageInfo &info : packages) {
        // The name becomes a folder below target, so it is checked before anything of this package
        // is copied or unpacked.
        requireSinglePathComponent(info.name, QStringLiteral("Name"), info.directory);
        if (!info.metaArchive.isEmpty()) {
            // Unpacked into target itself, so the component's folder has to come from the archive.
            extractArchiveOrThrow(info.metaArchive, target, FunctionText);
            restorePackageUpdate(document, root, info);
        } else if (!info.packageUpdateXml.isEmpty()) {
            const QFileInfoList files = QDir(info.directory).entryInfoList(QDir::Files,
                                                                          QDir::Unsorted);
            // Covers the files directly in the package's folder. Archives and checksum files among
            // them are not metadata and stay behind.
            for (const QFileInfo &file : files) {
                if (isArchiveOrChecksumFile(file.fileName()))
                    continue;
                copyFileOrThrow(QString::fromLatin1("%1/%2").arg(info.directory, file.fileName()),
                                QString::fromLatin1("%1/%2/%3")
                                    .arg(target, info.name, file.fileName()),
                                QStringLiteral("cached metadata"));
            }
            restorePackageUpdate(document, root, info);
        } else {
            writePackageUpdate(document, root, info, target, dataPath);
        }
    }

    // A relative archive name is resolved against the data directory, while an absolute path is
    // used as it is.
    for (const QString &archive : unifiedArchives)
        takeOverUnifiedMetadata(QDir(dataPath).absoluteFilePath(archive), target, packages);

    // Needed for a newly created root, which is not yet part of the document. A root that was
    // loaded is already a child and is moved, not doubled.
    document.appendChild(root);
    // Written after the last package, so an exception on the way does not produce an index that
    // lacks some of them.
    writeXmlFile(document, target + QLatin1Char('/') + RepositoryFormat::indexFileName());
}

} // namespace OstraTools
