/*
 * Builds an on-disk package repository from an offline installer, and can take it back.
 * performOperation moves a repository already at the target path aside and lets createRepository
 * do the work: it copies the metadata tree, reads package names and versions from its Updates.xml,
 * packs each package's metadata into one archive and puts the package's resources from the
 * installer beside it. A list of created files runs through these steps and must stay in step with
 * the disk, because undoOperation deletes from that list. The replaced repository waits under
 * m_oldRepository until it is put back or the object is destroyed.
 */
#include "createlocalrepositoryoperation.h"

#include <core/packagemanagercore.h>
#include <formats/abstractarchive.h>
#include <formats/archivefactory.h>
#include <formats/binarycontent.h>
#include <formats/fileio.h>
#include <formats/resources.h>
#include <foundation/errors.h>
#include <foundation/fileutils.h>
#include <operations/copydirectoryoperation.h>
#include <operations/directoryoperations.h>
#include <operations/operationhelpers_p.h>
#include <remote/remoteclient.h>

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtXml/QDomDocument>

#include <cerrno>
#include <cstdio>
#include <memory>

#include <unistd.h>

namespace Ostra {

namespace {
const QString filesKey = QStringLiteral("files");
// The text must equal the key used by MkdirOperation, because createRepository copies the value
// under the same name. It holds the topmost directory that had to be made: with only /opt present,
// a repository at /opt/a/repo gives /opt/a.
const QString createdDirKey = QStringLiteral("createddir");

// Emits the final progress and stores the record however perform ends.
struct PerformEnd
{
    // Both pointers are borrowed. The list has to be declared before this guard, so that the guard
    // is destroyed first and still finds it, with whatever was added up to the return or throw.
    CreateLocalRepositoryOperation *op;
    QStringList *files;
    ~PerformEnd()
    {
        emit op->progressChanged(1.0);
        op->setValue(filesKey, *files);
    }
};

struct UndoEnd
{
    CreateLocalRepositoryOperation *op;
    ~UndoEnd()
    {
        emit op->progressChanged(1.0);
        op->setValue(filesKey, QStringList());
    }
};
} // namespace

CreateLocalRepositoryOperation::CreateLocalRepositoryOperation(PackageManagerCore *core)
    : UpdateOperation(core)
{
    setName(QStringLiteral("CreateLocalRepository"));
}

// Nothing is saved here, since performOperation itself moves an existing repository aside.
void CreateLocalRepositoryOperation::backup()
{
}

void CreateLocalRepositoryOperation::setFilePermissionsInTree(const QString &dir)
{
    QDirIterator it(dir, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        // A link is not followed: what it names may lie anywhere.
        if (!it.fileInfo().isFile() || it.fileInfo().isSymLink())
            continue;
        // The number is a set of Qt permission flags in hex, not a Unix octal mode. One failure
        // throws, which createRepository turns into a failed perform.
        if (!setDefaultFilePermissionsForPath(it.filePath(), QFileDevice::Permissions(0x6644)))
            throw Error(tr("Cannot set permissions for file \"%1\".").arg(QDir::toNativeSeparators(it.filePath())));
    }
}

QString CreateLocalRepositoryOperation::createMetaArchive(const QString &repoPath, const QString &packageDir,
                                                          const QString &version, QStringList *files)
{
    const QString name = QStringLiteral("/%1meta.7z").arg(version);
    const QString archivePath = repoPath + name;

    std::unique_ptr<AbstractArchive> archive(ArchiveFactory::instance().create(archivePath));
    if (!archive) {
        throw Error(tr("Unsupported archive \"%1\": no handler registered for file suffix \"%2\".")
                        .arg(archivePath, QFileInfo(archivePath).suffix()));
    }
    if (!archive->open(QIODevice::WriteOnly) || !archive->create(QStringList(packageDir))) {
        throw Error(tr("Cannot create archive \"%1\": %2")
                        .arg(QDir::toNativeSeparators(archivePath), archive->errorString()));
    }
    archive->close();

    const QFileInfoList entries = QDir(packageDir).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                                 | QDir::NoDotAndDotDot);
    // Only direct children that are files or links go. A link to a directory is removed as a link;
    // real subfolders stay, and so do their entries in the record.
    for (const QFileInfo &fi : entries) {
        if (!fi.isFile() && !fi.isSymLink())
            continue;
        QFile file(fi.absoluteFilePath());
        if (!file.remove()) {
            throw Error(tr("Cannot remove file \"%1\": %2")
                            .arg(QDir::toNativeSeparators(fi.absoluteFilePath()), file.errorString()));
        }
        // undoOperation fails on a recorded file that no longer exists, so a deleted file has to
        // leave the record too. The match is on the exact path string.
        files->removeAll(fi.absoluteFilePath());
    }

    const QString finalPath = packageDir + name;
    QFile archiveFile(archivePath);
    if (!archiveFile.rename(finalPath)) {
        throw Error(tr("Cannot move file \"%1\" to \"%2\": %3")
                        .arg(QDir::toNativeSeparators(archivePath), QDir::toNativeSeparators(finalPath),
                             archiveFile.errorString()));
    }
    return finalPath;
}

void CreateLocalRepositoryOperation::removeTreeFromRecord(const QString &dir, QStringList *files)
{
    removeTree(dir, false);
    // Whole components only: a package named "configtool" stays recorded.
    files->removeIf([&dir](const QString &f) { return isPathInside(f, dir); });
}

CreateLocalRepositoryOperation::~CreateLocalRepositoryOperation()
{
    // The run is over: the repository that was replaced goes.
    if (!m_oldRepository.isEmpty() && QFileInfo::exists(m_oldRepository)) {
        // An exception must not leave a destructor, so a failed removal just leaves the old copy
        // on disk.
        try {
            removeTree(m_oldRepository, true);
        } catch (const Error &) {
        }
    }
}

// Wraps createRepository so that it always starts with nothing at repoPath. Because of that, a
// failure can remove the whole folder at that path without touching earlier content.
bool CreateLocalRepositoryOperation::performOperation()
{
    if (!checkArgumentCount(2))
        return false;
    const QString repoPath = QDir::cleanPath(QFileInfo(arguments().at(1)).absoluteFilePath());
    putBackOldRepository(repoPath); // a perform that runs again starts from the old state
    // A repository that is there already is moved aside rather than removed:
    // a failed perform or a rollback in this run puts it back.
    if (pathExists(repoPath)) {
        const QString aside = NyUpdater::backupFileName(repoPath);
        if (std::rename(QFile::encodeName(repoPath).constData(), QFile::encodeName(aside).constData()) != 0) {
            setError(ErrorFailed, tr("Cannot move the existing repository \"%1\" aside: %2")
                                      .arg(QDir::toNativeSeparators(repoPath), errnoToString(errno)));
            return false;
        }
        // Set only after the move has worked, so the name stands for a repository that really was
        // moved.
        m_oldRepository = aside;
    }
    if (createRepository())
        return true;
    // What was made so far goes: the repository folder is all new.
    const int error = this->error();
    const QString text = errorString();
    if (pathExists(repoPath)) {
        try {
            removeTree(repoPath, true);
        } catch (const Error &) {
        }
    }
    removeCreatedParents(repoPath);
    // Depends on the new folder being gone by now: putBackOldRepository leaves a taken path alone.
    putBackOldRepository(repoPath);
    setValue(filesKey, QStringList());
    clearValue(createdDirKey);
    // The clean-up above may have set an error of its own; the one reported is the one from
    // createRepository.
    setError(error, text);
    return false;
}

// Does nothing when no repository was moved aside or when repoPath is taken, so callers need not
// check first. The name is forgotten only after the rename has worked.
void CreateLocalRepositoryOperation::putBackOldRepository(const QString &repoPath)
{
    if (m_oldRepository.isEmpty() || !pathExists(m_oldRepository) || pathExists(repoPath))
        return;
    if (std::rename(QFile::encodeName(m_oldRepository).constData(), QFile::encodeName(repoPath).constData()) == 0)
        m_oldRepository.clear();
}

// Reports failure through setError and false; exceptions thrown inside the try block do not leave
// it. It does not remove a half-built repository, which is performOperation's part.
bool CreateLocalRepositoryOperation::createRepository()
{
    QStringList files;
    emit progressChanged(0.0);
    PerformEnd end { this, &files };

    const QString installerPath = QFileInfo(arguments().at(0)).absoluteFilePath();
    const QString repoPath = QFileInfo(arguments().at(1)).absoluteFilePath() + QLatin1Char('/');

    try {
        PackageManagerCore *const core = packageManager();
        if (core && !core->isOfflineOnly()) {
            throw Error(tr("Installer at \"%1\" needs to be an offline one.")
                            .arg(QDir::toNativeSeparators(installerPath)));
        }

        NyUpdater::MkdirOperation mkdirOp;
        mkdirOp.setArguments(QStringList(repoPath));
        // backup looks for the first missing directory, so it must run before the directories are
        // made.
        mkdirOp.backup();
        if (!mkdirOp.performOperation()) {
            setError(mkdirOp.error(), mkdirOp.errorString());
            return false;
        }
        setValue(createdDirKey, mkdirOp.value(createdDirKey));

        QString source = QStringLiteral(":/metadata/");
        std::unique_ptr<QTemporaryDir> tempDir;
        if (RemoteClient::instance().isActive()) {
            // The elevated server cannot read our resources: copy them to a
            // private temporary directory first.
            if (core)
                core->dropAdminRights();
            tempDir = std::make_unique<QTemporaryDir>();
            if (!tempDir->isValid()) {
                setError(ErrorFailed, tr("Cannot create path \"%1\".")
                                          .arg(QDir::toNativeSeparators(tempDir->path())));
                return false;
            }
            const QString tempPath = tempDir->path() + QLatin1Char('/');
            CopyDirectoryOperation copyToTemp;
            copyToTemp.setArguments({ QStringLiteral(":/metadata/"), tempPath });
            if (!copyToTemp.performOperation()) {
                setError(copyToTemp.error(), copyToTemp.errorString());
                return false;
            }
            if (core)
                core->gainAdminRights();
            source = tempPath;
        }

        CopyDirectoryOperation copyOp(core);
        copyOp.setArguments({ source, repoPath });
        connect(&copyOp, &CopyDirectoryOperation::outputTextChanged,
                this, &CreateLocalRepositoryOperation::outputTextChanged);
        const bool copied = copyOp.performOperation();
        // Taken before the result is tested, so that PerformEnd also stores whatever a failed copy
        // recorded.
        files = copyOp.value(filesKey).toStringList();

        // The temporary copy is removed whether or not the copying worked. When both go wrong,
        // this error is the one reported.
        if (tempDir && !tempDir->remove()) {
            setError(ErrorFailed, tr("Cannot remove directory \"%1\".")
                                      .arg(QDir::toNativeSeparators(tempDir->path())));
            return false;
        }
        if (!copied) {
            setError(copyOp.error(), copyOp.errorString());
            return false;
        }

        emit progressChanged(0.25);
        setFilePermissionsInTree(repoPath);

        QFile updatesXml(repoPath + QLatin1String("Updates.xml"));
        if (!updatesXml.exists() || !updatesXml.open(QIODevice::ReadOnly)) {
            throw Error(tr("Cannot open file \"%1\" for reading.")
                            .arg(QDir::toNativeSeparators(updatesXml.fileName())));
        }
        QDomDocument doc;
        QString parseError;
        if (!doc.setContent(&updatesXml, &parseError)) {
            throw Error(tr("Cannot read file \"%1\": %2")
                            .arg(QDir::toNativeSeparators(updatesXml.fileName()), parseError));
        }
        updatesXml.close();

        // A package listed twice keeps the version read last. A missing Version gives an empty
        // string and an archive named meta.7z; a missing Name gives an empty key, which the loop
        // below rejects.
        QHash<QString, QString> versionMap;
        const QDomElement root = doc.documentElement();
        for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
            if (e.tagName() != QLatin1String("PackageUpdate"))
                continue;
            QString packageName;
            QString version;
            for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
                if (c.tagName() == QLatin1String("Name"))
                    packageName = c.text();
                else if (c.tagName() == QLatin1String("Version"))
                    version = c.text();
            }
            versionMap.insert(packageName, version);
        }

        emit progressChanged(0.5);
        QFile installer(installerPath);
        if (!installer.open(QIODevice::ReadOnly)) {
            throw Error(tr("Cannot open file \"%1\" for reading: %2")
                            .arg(QDir::toNativeSeparators(installerPath), installer.errorString()));
        }
        ResourceCollectionManager collections;
        BinaryContent::readContent(&installer, nullptr, &collections, nullptr, BinaryContent::InstallerCookie);
        emit progressChanged(0.65);

        const qsizetype count = versionMap.size();
        qsizetype i = 0;
        for (auto it = versionMap.cbegin(); it != versionMap.cend(); ++it, ++i) {
            // Checked before any use, because createMetaArchive deletes the files in the package
            // folder: an empty name would mean the repository itself with its Updates.xml, and
            // ".." the folder above it.
            const QString packageName = it.key();
            // A package name is one directory below the repository.
            if (packageName.isEmpty() || packageName.contains(QLatin1Char('/'))
                || packageName == QLatin1String(".") || packageName == QLatin1String("..")) {
                throw Error(tr("Cannot create target directory: \"%1\".")
                                .arg(QDir::toNativeSeparators(repoPath + packageName)));
            }
            const QString packageDir = repoPath + packageName;
            // mkpath also succeeds for a folder that came with the metadata; a package without one
            // gets a new, empty folder.
            if (!QDir().mkpath(packageDir)) {
                throw Error(tr("Cannot create target directory: \"%1\".")
                                .arg(QDir::toNativeSeparators(packageDir)));
            }

            // Has to come before the resources are written: createMetaArchive packs and then
            // deletes the files it finds in packageDir, so data archives put there earlier would
            // end up inside the metadata archive and vanish from the folder.
            const QString metaArchive = createMetaArchive(repoPath, packageDir, it.value(), &files);
            // Newest first: undo reads the list from the front, so it deletes these files in
            // reverse order of creation.
            files.prepend(metaArchive);
            emit outputTextChanged(metaArchive);

            const ResourceBundle collection = collections.collectionByName(packageName.toUtf8());
            const QList<QSharedPointer<Resource>> resources = collection.resources();
            for (const QSharedPointer<Resource> &resource : resources) {
                // A resource found open is left open; only one opened here is closed again.
                const bool wasOpen = resource->isOpen();
                if (!wasOpen && !resource->open())
                    continue;
                // Only the last path component is used, so the file lands directly in packageDir:
                // a resource named pkg/1.0data.7z becomes 1.0data.7z there.
                const QString resourceName = QFileInfo(QString::fromUtf8(resource->name())).fileName();
                QFile target(packageDir + QLatin1Char('/') + resourceName);
                openDeviceForWriting(&target);
                resource->copyData(&target);
                files.prepend(target.fileName());
                emit outputTextChanged(target.fileName());
                if (!wasOpen)
                    resource->close();
            }
            // i counts the packages before this one, so with four packages the loop reports about
            // 0.65, 0.7125, 0.775 and 0.8375.
            emit progressChanged(double(0.65f) + 0.25 * double(i) / double(count));
        }
        emit progressChanged(0.95);

        // Its own try block keeps an Error from here away from the outer catch, which would turn a
        // complete repository into a failed perform. The first Error also ends the rest of the
        // clean-up.
        try {
            removeTreeFromRecord(QDir::cleanPath(repoPath + QLatin1String("installer-config")), &files);
            removeTreeFromRecord(QDir::cleanPath(repoPath + QLatin1String("config")), &files);
            const QStringList qrcFiles = QDir(repoPath).entryList({ QStringLiteral("*.qrc") }, QDir::Files);
            for (const QString &qrc : qrcFiles) {
                const QString path = repoPath + qrc;
                // The entry goes only when the file did, so a .qrc file that could not be deleted
                // is still left for undo.
                if (QFile::remove(path))
                    files.removeAll(QDir::cleanPath(path));
            }
        } catch (const Error &) {
            // Leftovers of the clean-up do no harm to the repository.
        }

        setValue(QStringLiteral("local-repo"), repoPath);
        return true;
    } catch (const Error &error) {
        setError(ErrorFailed, error.message());
    } catch (...) {
        setError(ErrorFailed, tr("Unknown exception caught: %1.")
                                  .arg(QLatin1String("virtual bool Ostra::CreateLocalRepositoryOperation::performOperation()")));
    }
    return false;
}

bool CreateLocalRepositoryOperation::undoOperation()
{
    if (skipUndoOperation())
        return true;
    if (!checkArgumentCount(2))
        return false;

    emit progressChanged(0.0);
    // Built after the early returns, so an undo that is skipped or refused for its arguments keeps
    // the file list.
    UndoEnd end { this };

    const QString repoPath = QDir::cleanPath(QFileInfo(arguments().at(1)).absoluteFilePath());
    const QStringList files = value(filesKey).toStringList();
    for (const QString &file : files) {
        // Only the repository's own files are removed, whatever the record says.
        if (!isPathInside(file, repoPath) || !parentResolvesInside(file, QStringList(repoPath)))
            continue;
        emit outputTextChanged(tr("Removing file \"%1\".").arg(QDir::toNativeSeparators(file)));
        if (!QFile::remove(file)) {
            setError(ErrorInvalidArguments, tr("Cannot remove file \"%1\".").arg(QDir::toNativeSeparators(file)));
            return false;
        }
        // Empty parents go, up to the repository directory itself.
        QDir dir = QFileInfo(file).dir();
        // If /repo/a/b/f was the last file, this removes /repo/a/b, then /repo/a, and stops at
        // /repo, which removeCreatedParents handles. Hidden and system entries count as content.
        while (isPathInside(dir.absolutePath(), repoPath) && QDir::cleanPath(dir.absolutePath()) != repoPath
               && dir.isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            const QString path = dir.absolutePath();
            if (!dir.cdUp() || !dir.rmdir(path))
                break;
        }
    }
    setValue(filesKey, QStringList());
    if (!removeCreatedParents(repoPath))
        return false;
    // In the run that replaced it, the old repository comes back.
    putBackOldRepository(repoPath);
    return true;
}

bool CreateLocalRepositoryOperation::removeCreatedParents(const QString &repoPath)
{
    // An empty value leaves nothing to remove, and neither does "/", which MkdirOperation stores
    // when it had nothing to create.
    const QString createdDir = QDir::cleanPath(value(createdDirKey).toString());
    if (value(createdDirKey).toString().isEmpty() || createdDir == QLatin1String("/")
        || !QFileInfo(createdDir).isDir()) {
        return true;
    }
    // The repository directory and the parents that were created for it go
    // when they are empty, up to the topmost one created.
    int error = 0;
    QString dir = repoPath;
    // With repoPath /opt/a/repo and createdDir /opt/a, the loop removes /opt/a/repo, then /opt/a,
    // and stops. rmdir refuses a directory with content, so the first one that is not empty ends
    // the climb. A recorded directory that does not contain repoPath gets a single attempt on
    // itself.
    if (isPathInside(repoPath, createdDir)) {
        for (;;) {
            errno = 0;
            if (::rmdir(QFile::encodeName(dir).constData()) != 0) {
                error = errno;
                break;
            }
            if (dir == createdDir)
                break;
            dir = QFileInfo(dir).absolutePath();
        }
    } else {
        errno = 0;
        if (::rmdir(QFile::encodeName(createdDir).constData()) != 0)
            error = errno;
    }
    // The outcome is judged by whether the topmost created directory is gone; the saved error only
    // supplies the reason.
    if (QFileInfo(createdDir).isDir()) {
        setError(ErrorFailed, tr("Cannot remove directory \"%1\": %2")
                                  .arg(QDir::toNativeSeparators(createdDir),
                                       errnoToString(error)));
        return false;
    }
    return true;
}

bool CreateLocalRepositoryOperation::checkOperation()
{
    return true;
}

} // namespace Ostra
