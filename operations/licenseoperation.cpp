#include "licenseoperation.h"

#include <core/packagemanagercore.h>
#include <foundation/fileutils.h>
#include <foundation/loggingcategories.h>

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace Ostra {

namespace {
const QString licensesKey = QStringLiteral("licenses");

// Licence names come from package metadata: only a plain file name may be
// written, never a path that leads out of the licence folder.
bool isPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
        && !name.contains(QChar(0));
}
} // namespace

LicenseOperation::LicenseOperation(PackageManagerCore *core)
    : UpdateOperation(core)
{
    setName(QStringLiteral("License"));
}

void LicenseOperation::backup()
{
}

bool LicenseOperation::performOperation()
{
    const QVariantMap licenses = value(licensesKey).toMap();
    if (licenses.isEmpty()) {
        setError(ErrorFailed, tr("No license files found to copy."));
        return false;
    }

    PackageManagerCore *const core = packageManager();
    if (!core) {
        setError(ErrorFailed, tr("Needed installer object in %1 operation is empty.").arg(name()));
        return false;
    }

    const QString folder = QString::fromLatin1("%1%2%3")
                               .arg(core->value(QStringLiteral("TargetDir")), QLatin1String("/"),
                                    QLatin1String("Licenses"));
    // An installed symbolic link in place of the folder would carry the
    // licence files, and the permissions, to another folder of the system.
    if (QFileInfo(folder).isSymLink()) {
        setError(ErrorFailed, tr("Can not write license file \"%1\".").arg(QDir::toNativeSeparators(folder))
                                  + QLatin1Char(' ') + tr("The folder is a symbolic link."));
        return false;
    }
    createDirectoryWithParents(folder);
    setDefaultFilePermissionsForPath(folder, ExecutableFile);
    setArguments(QStringList(folder));

    for (auto it = licenses.constBegin(); it != licenses.constEnd(); ++it) {
        const QString fileName = it.key();
        QFile file(folder + QLatin1Char('/') + fileName);
        const QByteArray text = it.value().toString().toUtf8();
        // An earlier text (or a link) of that name is replaced, never
        // written through: the new file is created exclusively.
        const QFileInfo existing(file.fileName());
        if (isPlainFileName(fileName) && (existing.isSymLink() || existing.isFile()))
            file.remove();
        if (!isPlainFileName(fileName)
            || !file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Text)
            || file.write(text) != text.size() || !file.flush()) {
            setError(ErrorFailed, tr("Can not write license file \"%1\".")
                                      .arg(QDir::toNativeSeparators(file.fileName())));
            return false;
        }
    }
    return true;
}

bool LicenseOperation::undoOperation()
{
    const QVariantMap licenses = value(licensesKey).toMap();
    if (licenses.isEmpty()) {
        qCWarning(lcInstallerInstallLog) << "No license files found to delete.";
        return true;
    }

    const QString folder = arguments().value(0);
    if (folder.isEmpty() || QFileInfo(folder).isSymLink())
        return true; // perform never writes through a linked folder
    for (auto it = licenses.constBegin(); it != licenses.constEnd(); ++it) {
        if (isPlainFileName(it.key()))
            QFile::remove(folder + QLatin1Char('/') + it.key());
    }
    QDir().rmdir(folder); // stays while other components' licences are in it
    return true;
}

bool LicenseOperation::checkOperation()
{
    return true;
}

} // namespace Ostra
