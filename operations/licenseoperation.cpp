#include "licenseoperation.h"

#include <core/packagemanagercore.h>
#include <foundation/fileutils.h>
#include <foundation/loggingcategories.h>

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cstdio>

namespace Ostra {

namespace {
const QString licensesKey = QStringLiteral("licenses");
// Whether perform made the licence folder.
const QString createdFolderKey = QStringLiteral("createdfolder");
// Whether perform wrote the licence files.
const QString writtenKey = QStringLiteral("written");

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
    QStringList written;
    setValue(writtenKey, false);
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
    const bool folderExisted = QFileInfo(folder).isDir();
    createDirectoryWithParents(folder);
    if (!folderExisted)
        setDefaultFilePermissionsForPath(folder, ExecutableFile);
    setValue(createdFolderKey, !folderExisted);
    setArguments(QStringList(folder));

    for (auto it = licenses.constBegin(); it != licenses.constEnd(); ++it) {
        const QString fileName = it.key();
        QFile file(folder + QLatin1Char('/') + fileName);
        const QByteArray text = it.value().toString().toUtf8();
        // An earlier text (or a link) of that name is replaced, never
        // written through: the new file is created exclusively.
        // What stands there is moved aside until the run ends, so that a
        // failure or a rollback puts it back.
        const QFileInfo existing(file.fileName());
        if (isPlainFileName(fileName) && (existing.isSymLink() || existing.isFile())) {
            const QString aside = NyUpdater::backupFileName(file.fileName());
            if (std::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(aside).constData()) == 0)
                m_replaced.append({ file.fileName(), aside });
        }
        if (!isPlainFileName(fileName)
            || !file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Text)
            || file.write(text) != text.size() || !file.flush()) {
            setError(ErrorFailed, tr("Can not write license file \"%1\".")
                                      .arg(QDir::toNativeSeparators(file.fileName())));
            if (file.isOpen())
                file.remove();
            removeWritten(folder, written);
            return false;
        }
        written.append(fileName);
    }
    setValue(writtenKey, true);
    return true;
}

LicenseOperation::~LicenseOperation()
{
    for (const auto &replaced : std::as_const(m_replaced))
        QFile::remove(replaced.second);
}

void LicenseOperation::removeWritten(const QString &folder, const QStringList &names)
{
    for (const QString &name : names) {
        if (isPlainFileName(name))
            QFile::remove(folder + QLatin1Char('/') + name);
    }
    for (const auto &replaced : std::as_const(m_replaced)) {
        if (!QFileInfo(replaced.first).isSymLink() && !QFileInfo::exists(replaced.first))
            std::rename(QFile::encodeName(replaced.second).constData(), QFile::encodeName(replaced.first).constData());
    }
    m_replaced.clear();
    // The folder goes only when perform made it (records from before this
    // value existed: whenever it is empty), and stays while other
    // components' licences are in it.
    if (!hasValue(createdFolderKey) || value(createdFolderKey).toBool())
        QDir().rmdir(folder);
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
    if (hasValue(writtenKey) && !value(writtenKey).toBool())
        return true; // a failed perform has cleaned up after itself
    removeWritten(folder, licenses.keys());
    return true;
}

bool LicenseOperation::checkOperation()
{
    return true;
}

} // namespace Ostra
