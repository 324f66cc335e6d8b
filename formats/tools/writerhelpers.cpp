#include <formats/tools/writerhelpers.h>

#include <formats/abstractarchive.h>
#include <formats/archivefactory.h>
#include <formats/fileio.h>
#include <formats/tools/repositoryformat.h>
#include <foundation/errors.h>
#include <foundation/fileutils.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTemporaryFile>
#include <QtXml/QDomDocument>

#include <cerrno>
#include <cstdio>
#include <memory>

#include <sys/stat.h>

namespace OstraTools {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("OstraTools", text);
}

bool renameOver(const QString &source, const QString &target)
{
    return std::rename(QFile::encodeName(source).constData(),
                       QFile::encodeName(target).constData()) == 0;
}

} // namespace

QByteArray sha1OfFile(const QString &path)
{
    QFile file(path);
    Ostra::openDeviceForReading(&file);
    QCryptographicHash hash(QCryptographicHash::Sha1);
    if (!hash.addData(&file) || file.error() != QFileDevice::NoError)
        throw Ostra::Error(tr("Cannot read file \"%1\": %2").arg(path, file.errorString()));
    return hash.result();
}

void writeXmlFile(const QDomDocument &document, const QString &path)
{
    QFile file(path);
    Ostra::openDeviceForWriting(&file);
    Ostra::writeRawBytes(&file, document.toByteArray(1));
    const bool flushed = file.flush();
    file.close();
    if (!flushed || file.error() != QFileDevice::NoError)
        throw Ostra::Error(tr("Cannot write file \"%1\": %2").arg(path, file.errorString()));
}

void extractArchiveOrThrow(const QString &archivePath, const QString &targetDirectory,
                           const char *functionText)
{
    std::unique_ptr<Ostra::AbstractArchive> archive(
        Ostra::ArchiveFactory::instance().create(archivePath));
    if (!archive) {
        throw Ostra::Error(tr("Could not create handler object for archive \"%1\": \"%2\".")
                               .arg(archivePath, QLatin1String(functionText)));
    }
    const bool extracted = archive->open(QIODevice::ReadOnly) && archive->extract(targetDirectory);
    const QString error = archive->errorString();
    archive->close();
    if (!extracted) {
        throw Ostra::Error(tr("Could not extract archive \"%1\": %2")
                               .arg(QDir::toNativeSeparators(archivePath), error));
    }
}

void requireNoLinkBelow(const QString &root, const QString &path)
{
    const QString relative = QDir(root).relativeFilePath(path);
    QString current = QDir::cleanPath(root);
    for (const QString &element : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        current += QLatin1Char('/') + element;
        struct stat st;
        if (::lstat(QFile::encodeName(current).constData(), &st) != 0)
            return; // missing: the step that reads it says so
        if (S_ISLNK(st.st_mode)) {
            throw Ostra::Error(tr("The repository \"%1\" holds the link \"%2\": links in a "
                                  "repository are not followed.")
                                   .arg(QDir::toNativeSeparators(root), QDir::toNativeSeparators(current)));
        }
    }
}

QStringList unifiedMetaArchives(const QStringList &repositoryDirectories)
{
    QStringList archives;
    for (const QString &repository : repositoryDirectories) {
        const QFileInfoList files = QDir(repository).entryInfoList(
            QStringList(RepositoryFormat::unifiedArchivePattern()),
            QDir::Files | QDir::CaseSensitive, QDir::Unsorted);
        for (const QFileInfo &file : files) {
            requireNoLinkBelow(repository, file.absoluteFilePath());
            archives.append(file.absoluteFilePath());
        }
    }
    return archives;
}

void replaceFile(const QString &source, const QString &target)
{
    if (renameOver(source, target))
        return;
    const int renameError = errno;
    QString reason = Ostra::errnoToString(renameError);
    if (renameError == EXDEV && QFileInfo(source).isFile()) {
        // Another file system: copy next to the target, then rename there.
        QTemporaryFile copy(QFileInfo(target).absolutePath() + QLatin1String("/.okt-move-XXXXXX"));
        QFile input(source);
        if (!copy.open()) {
            reason = copy.errorString();
        } else if (!input.open(QIODevice::ReadOnly)) {
            reason = input.errorString();
        } else {
            bool copied = true;
            while (copied && !input.atEnd()) {
                const QByteArray block = input.read(1 << 20);
                copied = !block.isEmpty() && copy.write(block) == block.size();
            }
            copied = copied && copy.flush() && input.error() == QFileDevice::NoError;
            if (!copied) {
                reason = input.error() != QFileDevice::NoError ? input.errorString()
                                                               : copy.errorString();
            } else {
                copy.setPermissions(input.permissions());
                copy.close();
                if (renameOver(copy.fileName(), target)) {
                    copy.setAutoRemove(false);
                    QFile::remove(source);
                    return;
                }
                reason = Ostra::errnoToString(errno);
            }
        }
    }
    throw Ostra::Error(tr("Cannot move file \"%1\" to \"%2\": %3")
                           .arg(QDir::toNativeSeparators(source),
                                QDir::toNativeSeparators(target), reason));
}

void mergeTreeReplacing(const QString &source, const QString &target)
{
    Ostra::mkpath(target);
    const QFileInfoList entries = QDir(source).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo &entry : entries) {
        const QString destination = target + QLatin1Char('/') + entry.fileName();
        if (entry.isDir() && !entry.isSymLink())
            mergeTreeReplacing(entry.filePath(), destination);
        else
            replaceFile(entry.filePath(), destination);
    }
}

void takeOverMetaFolders(const QString &archivePath, const QString &targetDirectory,
                         const QStringList &folders, const char *functionText)
{
    if (folders.isEmpty())
        return;
    QTemporaryDir work(QDir::tempPath() + QLatin1String("/okt-meta-XXXXXX"));
    if (!work.isValid())
        throw Ostra::Error(tr("Cannot create temporary directory: %1").arg(work.errorString()));
    extractArchiveOrThrow(archivePath, work.path(), functionText);
    const QStringList extracted =
        QDir(work.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString &folder : extracted) {
        if (folders.contains(folder))
            mergeTreeReplacing(work.filePath(folder), targetDirectory + QLatin1Char('/') + folder);
    }
}

} // namespace OstraTools
