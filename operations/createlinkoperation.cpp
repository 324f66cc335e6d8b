#include "createlinkoperation.h"

#include <foundation/loggingcategories.h>
#include <operations/operationhelpers_p.h>

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <unistd.h>

namespace Ostra {

namespace {

const QString existedKey = QStringLiteral("linkpathexisted");

// One link path. A dangling link still exists: it occupies its path.
class Link
{
public:
    explicit Link(const QString &path) : m_path(path) {}

    bool exists() const { return pathExists(m_path); }

    bool isSymLink() const { return QFileInfo(m_path).isSymLink(); }

    // The link's text as written, not resolved.
    QString target() const
    {
        char buffer[4096];
        const ssize_t length = ::readlink(QFile::encodeName(m_path).constData(), buffer, sizeof(buffer));
        return length < 0 ? QString() : QFile::decodeName(QByteArray(buffer, length));
    }

    bool targetExists() const { return QFileInfo::exists(m_path); }
    bool isValid() const { return exists() && targetExists(); }

    bool remove() const
    {
        if (!exists())
            return false;
        return ::unlink(QFile::encodeName(m_path).constData()) == 0;
    }

private:
    QString m_path;
};

Link createSymlink(const QString &linkPath, const QString &targetPath)
{
    const int result = ::symlink(QFile::encodeName(QDir::toNativeSeparators(targetPath)).constData(),
                                 QFile::encodeName(QDir::toNativeSeparators(linkPath)).constData());
    if (result != 0) {
        qCWarning(lcInstallerInstallLog) << "Cannot create a symlink from" << linkPath << "to" << targetPath
                                         << ":" << result;
    }
    return Link(linkPath);
}

Link createLink(const QString &linkPath, const QString &targetPath)
{
    QStringList parts = linkPath.split(QLatin1Char('/'));
    parts.removeLast();
    const QString dir = parts.join(QLatin1Char('/'));
    if (!dir.isEmpty() && !QDir(dir).exists() && !QDir().mkpath(dir)) {
        qCWarning(lcInstallerInstallLog) << "Cannot create the needed directories" << linkPath;
        return Link(linkPath);
    }
    return createSymlink(linkPath, targetPath);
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

bool CreateLinkOperation::performOperation()
{
    if (!checkArgumentCount(2))
        return false;

    const QStringList args = arguments();
    const QString &linkPath = args.at(0);
    const QString &targetPath = args.at(1);

    // Whatever is there already is somebody else's: it stays, and undo must
    // not remove it either.
    if (Link(linkPath).exists()) {
        setValue(existedKey, true);
        setError(ErrorFailed, tr("Cannot create link from \"%1\" to \"%2\": the link path exists already.")
                                  .arg(linkPath, targetPath));
        return false;
    }

    const Link link = createLink(linkPath, targetPath);
    if (!link.exists()) {
        setError(ErrorFailed, tr("Cannot create link from \"%1\" to \"%2\".").arg(linkPath, targetPath));
        return false;
    }
    return true;
}

bool CreateLinkOperation::undoOperation()
{
    const QStringList args = arguments();
    const QString linkPath = args.value(0);
    const QString targetPath = args.value(1);
    if (value(existedKey).toBool())
        return true;

    const Link link(linkPath);
    if (!link.exists())
        return true;
    // Only the link this operation made goes: a symbolic link to the target.
    if (!link.isSymLink() || link.target() != QDir::toNativeSeparators(targetPath))
        return true;

    if (link.remove())
        return !link.exists();
    setError(ErrorFailed, tr("Cannot remove link from \"%1\" to \"%2\".").arg(linkPath, targetPath));
    return false;
}

bool CreateLinkOperation::checkOperation()
{
    return true;
}

} // namespace Ostra
