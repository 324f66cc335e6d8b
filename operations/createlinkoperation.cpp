#include "createlinkoperation.h"

#include <core/packagemanagercore.h>
#include <foundation/fileutils.h>
#include <foundation/loggingcategories.h>
#include <operations/operationhelpers_p.h>

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cerrno>

#include <unistd.h>

namespace Ostra {

namespace {

const QString existedKey = QStringLiteral("linkpathexisted");
const QString createdDirsKey = QStringLiteral("createddirectories");

// One link path. A dangling link still exists: it occupies its path.
class Link
{
public:
    explicit Link(const QString &path) : m_path(path) {}

    bool exists() const { return pathExists(m_path); }

    bool isSymLink() const { return QFileInfo(m_path).isSymLink(); }
    bool targetExists() const { return QFileInfo::exists(m_path); }
    bool isValid() const { return exists() && targetExists(); }

    // The link's text as written, not resolved.
    QString target() const
    {
        char buffer[4096];
        const ssize_t length = ::readlink(QFile::encodeName(m_path).constData(), buffer, sizeof(buffer));
        return length < 0 ? QString() : QFile::decodeName(QByteArray(buffer, length));
    }

    bool remove() const
    {
        if (!exists())
            return false;
        return ::unlink(QFile::encodeName(m_path).constData()) == 0;
    }

private:
    QString m_path;
};

// The directories above path that do not exist yet, deepest first.
QStringList missingParents(const QString &path)
{
    QStringList missing;
    for (QString dir = QFileInfo(QDir::cleanPath(path)).absolutePath();
         !dir.isEmpty() && dir != QLatin1String("/") && !pathExists(dir); dir = QFileInfo(dir).absolutePath()) {
        missing.append(dir);
    }
    return missing;
}

void removeEmptyDirectories(const QStringList &dirs)
{
    for (const QString &dir : dirs)
        QDir().rmdir(dir);
}

Link createSymlink(const QString &linkPath, const QString &targetPath)
{
    if (::symlink(QFile::encodeName(targetPath).constData(), QFile::encodeName(linkPath).constData()) != 0) {
        qCWarning(lcInstallerInstallLog) << "Cannot create a symlink from" << linkPath << "to" << targetPath
                                         << ":" << errnoToString(errno);
    }
    return Link(linkPath);
}

// Makes the folders that the link needs (recorded in createdDirs, deepest
// first, so that undo removes them again) and the link.
Link createLink(const QString &linkPath, const QString &targetPath, QStringList *createdDirs)
{
    *createdDirs = missingParents(linkPath);
    if (!createdDirs->isEmpty() && !QDir().mkpath(createdDirs->first())) {
        qCWarning(lcInstallerInstallLog) << "Cannot create the needed directories" << linkPath;
        removeEmptyDirectories(*createdDirs);
        createdDirs->clear();
        return Link(linkPath);
    }
    return createSymlink(linkPath, targetPath);
}

// Whether the link text names the target that the operation was given. The
// stored form gives back the target cleaned, against the place where the
// installation is now, so a text with "//", a path through a link and a link
// made before the installation was moved all count.
bool namesTarget(const QString &linkPath, const QString &linkText, const QString &targetPath,
                 const QString &installDir)
{
    const QString text = QDir::fromNativeSeparators(linkText);
    const QString target = QDir::fromNativeSeparators(targetPath);
    if (text == target || QDir::cleanPath(text) == QDir::cleanPath(target))
        return true;
    // A relative text counts from the folder that holds the link.
    const QString linkDir = QFileInfo(linkPath).absolutePath();
    const QString resolvedText = QFileInfo(QDir(linkDir).absoluteFilePath(text)).canonicalFilePath();
    if (!resolvedText.isEmpty() && resolvedText == QFileInfo(QDir(linkDir).absoluteFilePath(target)).canonicalFilePath())
        return true;
    if (installDir.isEmpty() || !QDir::isAbsolutePath(text))
        return false;
    const QString install = QDir::cleanPath(installDir);
    const QString cleanedTarget = QDir::cleanPath(target);
    if (!isPathInside(cleanedTarget, install) || cleanedTarget == install)
        return false;
    return QDir::cleanPath(text).endsWith(cleanedTarget.mid(install.size()));
}

} // namespace

CreateLinkOperation::CreateLinkOperation(PackageManagerCore *core)
    : UpdateOperation(core)
{
    setName(QStringLiteral("CreateLink"));
}

CreateLinkOperation *CreateLinkOperation::clone() const
{
    return new CreateLinkOperation(packageManager());
}

void CreateLinkOperation::backup()
{
}

QString CreateLinkOperation::installDir() const
{
    PackageManagerCore *core = packageManager();
    return core ? core->value(QStringLiteral("TargetDir")) : QString();
}

bool CreateLinkOperation::performOperation()
{
    if (!checkArgumentCount(2))
        return false;

    const QStringList args = arguments();
    // "a//x/../link" names a/link, whether or not a/x exists.
    const QString linkPath = QDir::cleanPath(args.at(0));
    const QString &targetPath = args.at(1);

    // Whatever is there already is somebody else's: it stays, and undo must
    // not remove it either. A link that already names the target (left by an
    // earlier installation) is what this operation would make: it is taken.
    const Link existing(linkPath);
    if (existing.exists()) {
        setValue(existedKey, true);
        if (existing.isSymLink() && namesTarget(linkPath, existing.target(), targetPath, installDir()))
            return true;
        setError(ErrorFailed, tr("Cannot create link from \"%1\" to \"%2\": the link path exists already.")
                                  .arg(args.at(0), targetPath));
        return false;
    }
    setValue(existedKey, false);

    QStringList created;
    if (!createLink(linkPath, targetPath, &created).isSymLink()) {
        removeEmptyDirectories(created);
        setError(ErrorFailed, tr("Cannot create link from \"%1\" to \"%2\".").arg(args.at(0), targetPath));
        return false;
    }
    setValue(createdDirsKey, created);
    return true;
}

bool CreateLinkOperation::undoOperation()
{
    const QStringList args = arguments();
    const QString linkPath = QDir::cleanPath(args.value(0));
    const QString targetPath = args.value(1);
    if (value(existedKey).toBool())
        return true;

    const Link link(linkPath);
    // Only the link this operation made goes: a symbolic link to the target.
    if (link.exists() && link.isSymLink() && namesTarget(linkPath, link.target(), targetPath, installDir())) {
        if (!link.remove() && link.exists()) {
            setError(ErrorFailed, tr("Cannot remove link from \"%1\" to \"%2\".").arg(args.at(0), targetPath));
            return false;
        }
    }
    removeEmptyDirectories(value(createdDirsKey).toStringList());
    return true;
}

bool CreateLinkOperation::checkOperation()
{
    return true;
}

} // namespace Ostra
