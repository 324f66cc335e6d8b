/*
 * Packs a repository's metadata folders per component, into one unified archive, or both, and
 * keeps the XML index in step. finalizeRepositoryMetadata loads the index into one QDomDocument
 * and hands it down by value; copies share the same tree, so changes made by the helpers are what
 * gets written back. The unified archive is built before the component archives, because component
 * packing removes the plain files that the unified one takes in. Digests enter the tree as
 * archives are made, and the index file is rewritten last. findUnifiedMetaArchive is the reading
 * side, which looks up the unified archive's name in a finished index.
 */
#include <formats/tools/metaarchives.h>

#include <formats/tools/dataarchives.h>
#include <formats/tools/packageinfo.h>
#include <formats/tools/repositoryformat.h>
#include <formats/tools/writerhelpers.h>
#include <foundation/errors.h>
#include <foundation/fileutils.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtXml/QDomElement>

namespace OstraTools {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("OstraTools", text);
}

// Returns bare folder names, not paths, in no fixed order and without hidden folders, since
// QDir::Hidden is not asked for.
QStringList subfolders(const QString &directory)
{
    return QDir(directory).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
}

// A run that writes no unified archive leaves the repository without one
// (the old archive is removed with the other stale files), so the index must
// not name it any more: readers would take the unified layout and fetch a
// file that is gone. With component archives, the components that only the
// old unified archive held, and that this run does not write again, get
// their folders back from it, so they are packed like the others.
void leaveUnifiedLayout(const QString &metaDirectory, const QString &existingUnifiedArchive,
                        QDomDocument &document, bool writeComponentArchives,
                        QHash<QString, QString> *versions)
{
    QDomElement root = document.documentElement();
    // firstChildElement looks at direct children of the root, so the digests inside the component
    // entries stay in place.
    for (const QString &tag : { RepositoryFormat::sha1Tag(), RepositoryFormat::metadataNameTag() }) {
        const QDomElement element = root.firstChildElement(tag);
        if (!element.isNull())
            root.removeChild(element);
    }
    // Without component archives nothing is packed from the old archive, so dropping the two index
    // elements above is enough.
    if (!writeComponentArchives || existingUnifiedArchive.isEmpty())
        return;

    // Taken before anything is unpacked: a folder already here holds this run's metadata and must
    // win over the one in the old archive.
    const QStringList written = subfolders(metaDirectory);
    QStringList takenOver;
    for (QDomElement update = root.firstChildElement(RepositoryFormat::packageTag());
         !update.isNull(); update = update.nextSiblingElement(RepositoryFormat::packageTag())) {
        const QString name = update.firstChildElement(QStringLiteral("Name")).text();
        // The name comes from the index and becomes a folder name, so one that is no single path
        // component is passed over without an error.
        if (!isSinglePathComponent(name) || written.contains(name))
            continue;
        takenOver.append(name);
        // packComponentMetadata builds the archive name from this map. With Version 1.2.0 recorded
        // the result is 1.2.0meta.7z; without an entry the lookup would give an empty version.
        versions->insert(name, update.firstChildElement(QStringLiteral("Version")).text());
    }
    takeOverMetaFolders(existingUnifiedArchive, metaDirectory, takenOver,
                        "void OstraTools::finalizeRepositoryMetadata(const QString&, "
                        "const QString&, const QHash<QString, QString>&, bool, bool)");
}

} // namespace

void setSha1Elements(QDomDocument document, const QDomNodeList &nodes, const QByteArray &digest,
                     const QString &name)
{
    if (name.isEmpty())
        qDebug() << "Writing sha1sum node.";
    else
        qDebug().noquote() << "Searching sha1sum node for" << name;

    // The 20 bytes of a SHA1 digest become 40 lowercase hex digits. The comparison below is exact,
    // so a stored digest in capitals counts as different and is rewritten.
    const QString hex = QString::fromLatin1(digest.toHex());
    for (int i = 0; i < nodes.count(); ++i) {
        QDomNode node = nodes.at(i);
        if (!name.isEmpty()) {
            const QDomElement nameElement = node.firstChildElement(QStringLiteral("Name"));
            if (nameElement.isNull() || nameElement.text() != name)
                continue;
        }

        QDomElement existing = node.firstChildElement(RepositoryFormat::sha1Tag());
        QDomElement element = document.createElement(RepositoryFormat::sha1Tag());
        element.appendChild(document.createTextNode(hex));
        if (!existing.isNull() && existing.hasChildNodes()) {
            const QDomNode old = existing.firstChild();
            const QString oldValue = old.nodeValue();
            if (oldValue == hex) {
                qDebug().noquote() << "- keeping the existing sha1sum" << oldValue;
                continue;
            }
            qDebug().noquote() << "- clearing the old sha1sum" << oldValue;
            existing.removeChild(old);
        }
        // Replacing keeps the element's position among its siblings; a node that had no digest
        // element gets the new one at its end.
        if (existing.isNull())
            node.appendChild(element);
        else
            node.replaceChild(element, existing);
        qDebug().noquote() << "- writing the sha1sum" << hex;
    }
}

QStringList unifyMetadata(const QString &metaDirectory, const QString &existingUnifiedArchive,
                          QDomDocument document)
{
    const QDir meta(metaDirectory);
    const QStringList metaFolders = subfolders(metaDirectory);
    QStringList folders;
    for (const QString &folder : metaFolders)
        folders.append(meta.absoluteFilePath(folder));

    // Removed on every path, also when packing fails.
    QTemporaryDir work(QDir::tempPath() + QLatin1String("/okt-unify-XXXXXX"));
    if (!work.isValid())
        throw Ostra::Error(tr("Cannot create temporary directory: %1").arg(work.errorString()));

    // The old archive is unpacked into the temporary folder, not into metaDirectory, where its
    // folders would mix with the fresh ones.
    if (!existingUnifiedArchive.isEmpty()) {
        extractArchiveOrThrow(existingUnifiedArchive, work.path(),
                              "QStringList OstraTools::unifyMetadata(const QString&, "
                              "const QString&, QDomDocument)");
        const QDir workDir(work.path());
        const QStringList oldFolders = subfolders(work.path());
        // Example: with a and b in metaDirectory and b and c in the old archive, a and b are
        // packed from metaDirectory and c from the temporary folder.
        for (const QString &folder : oldFolders) {
            if (!metaFolders.contains(folder))
                folders.append(workDir.absoluteFilePath(folder));
        }
    }

    const QString name = RepositoryFormat::unifiedMetaArchiveName(QDateTime::currentDateTime());
    const QString archivePath = metaDirectory + QLatin1Char('/') + name;
    createArchive(archivePath, folders, Normal);

    // The digest covers the finished file, so it has to wait until createArchive has returned. It
    // goes to the root element, apart from the digests of single components.
    const QByteArray digest = sha1OfFile(archivePath);
    const QDomNodeList roots = document.elementsByTagName(RepositoryFormat::rootTag());
    setSha1Elements(document, roots, digest, QString());

    qDebug().noquote() << "Updating the metadata node with name " << name;
    if (!roots.isEmpty()) {
        QDomElement root = roots.at(0).toElement();
        QDomElement element = document.createElement(RepositoryFormat::metadataNameTag());
        element.appendChild(document.createTextNode(name));
        const QDomElement existing = root.firstChildElement(RepositoryFormat::metadataNameTag());
        if (existing.isNull())
            root.appendChild(element);
        else
            root.replaceChild(element, existing);
    }
    // These are absolute paths. Those from the old archive lie in the temporary folder, which is
    // deleted when this function returns, so a caller must expect paths that no longer exist.
    return folders;
}

void packComponentMetadata(const QStringList &folderNames, const QString &metaDirectory,
                           QDomDocument document,
                           const QHash<QString, QString> &versionsByNameMap)
{
    const QDomNodeList packages = document.elementsByTagName(RepositoryFormat::packageTag());
    const QDir meta(metaDirectory);
    for (const QString &folder : folderNames) {
        const QString absolute = meta.absoluteFilePath(folder);
        const QString &name = folder;
        const QString version = versionsByNameMap.value(name);
        // The version becomes part of a file name, so it is checked before anything of this folder
        // is packed or removed.
        requireSinglePathComponent(RepositoryFormat::componentMetaArchiveName(version),
                                   QStringLiteral("Version"), absolute);

        const QString archiveName = RepositoryFormat::componentMetaArchiveName(
            QString::fromLatin1(version.toLatin1()));
        // The archive is first written beside the folder, because the folder's contents are
        // removed next and an archive inside it would go with them.
        const QString archivePath = metaDirectory + QLatin1Char('/') + archiveName;
        createArchive(archivePath, QStringList(absolute), Normal);
        Ostra::removeFiles(absolute, true);

        // The folder name must equal the Name of the index entry, since that is how
        // setSha1Elements finds it. The move below leaves the content, and so the digest,
        // unchanged.
        setSha1Elements(document, packages, sha1OfFile(archivePath), name);

        const QString target = absolute + QLatin1Char('/') + archiveName;
        // QFile::rename returns false when the target exists or its folder is missing, so the
        // removal above has to clear the old files but leave the folder itself.
        if (!QFile::rename(archivePath, target)) {
            throw Ostra::Error(tr("Cannot move file \"%1\" to \"%2\".")
                                   .arg(QDir::toNativeSeparators(archivePath),
                                        QDir::toNativeSeparators(target)));
        }
    }
}

void finalizeRepositoryMetadata(const QString &metaDirectory,
                                const QString &existingUnifiedArchive,
                                const QHash<QString, QString> &versionsByNameMap,
                                bool writeComponentArchives, bool writeUnifiedArchive)
{
    const QString indexPath = metaDirectory + QLatin1Char('/') + RepositoryFormat::indexFileName();
    QDomDocument document;
    {
        QFile file(indexPath);
        if (!file.open(QIODevice::ReadOnly) || !document.setContent(&file)) {
            qDebug() << "Cannot find Updates.xml";
            // Packing on would end in an empty index that loses every
            // component of the repository.
            throw Ostra::Error(tr("Cannot read the repository index \"%1\"; an empty index "
                                  "is not written.").arg(QDir::toNativeSeparators(indexPath)));
        }
    }

    // A copy, because leaveUnifiedLayout may add the versions of components it brings back, while
    // the caller's map is const.
    QHash<QString, QString> versions = versionsByNameMap;
    // Has to come before the folder list is read, so that folders restored from the old archive
    // are packed too.
    if (!writeUnifiedArchive)
        leaveUnifiedLayout(metaDirectory, existingUnifiedArchive, document,
                           writeComponentArchives, &versions);

    const QStringList folders = subfolders(metaDirectory);
    QStringList unified;
    // Runs while the folders still hold their plain files; after packComponentMetadata they hold
    // the component archives instead.
    if (writeUnifiedArchive)
        unified = unifyMetadata(metaDirectory, existingUnifiedArchive, document);

    if (writeComponentArchives) {
        packComponentMetadata(folders, metaDirectory, document, versions);
    } else {
        // With the unified archive alone, the plain folders are now redundant. Paths in its
        // temporary folder are already gone, hence the check. When neither kind of archive is
        // asked for, the list is empty and the folders stay.
        for (const QString &path : std::as_const(unified)) {
            if (QFileInfo::exists(path))
                Ostra::removeFiles(path, true);
        }
    }
    // An exception in the packing above skips this line, so the new digests reach the file when
    // their archives are complete.
    writeXmlFile(document, indexPath);
}

QString findUnifiedMetaArchive(const QString &repositoryDirectory)
{
    QFile file(repositoryDirectory + QLatin1Char('/') + RepositoryFormat::indexFileName());
    QDomDocument document;
    // An unreadable or malformed index gives the same empty result as one that names no unified
    // archive.
    if (!file.open(QIODevice::ReadOnly) || !document.setContent(&file))
        return QString();

    const QDomNodeList names = document.elementsByTagName(RepositoryFormat::metadataNameTag());
    if (names.isEmpty())
        return QString();
    const QString name = names.at(0).toElement().text();
    requireSinglePathComponent(name, RepositoryFormat::metadataNameTag(), file.fileName());
    const QString path = repositoryDirectory + QLatin1Char('/') + name;
    // An empty text here would pass the repository off as one in the component layout, so a
    // missing archive is an error.
    if (!QFileInfo::exists(path)) {
        throw Ostra::Error(tr("Unite meta7z \"%1\" does not exist in repository \"%2\"")
                               .arg(QDir::toNativeSeparators(path), repositoryDirectory));
    }
    return name;
}

} // namespace OstraTools
