#include "licenseoperation.h"

#include <core/packagemanagercore.h>
#include <foundation/fileutils.h>
#include <foundation/loggingcategories.h>

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>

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
    createDirectoryWithParents(folder);
    setDefaultFilePermissionsForPath(folder, ExecutableFile);
    setArguments(QStringList(folder));

    for (auto it = licenses.constBegin(); it != licenses.constEnd(); ++it) {
        const QString fileName = it.key();
        QFile file(folder + QLatin1Char('/') + fileName);
        const QByteArray text = it.value().toString().toUtf8();
        if (!isPlainFileName(fileName) || !file.open(QIODevice::WriteOnly | QIODevice::Text)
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
    if (folder.isEmpty())
        return true;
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
