// Target directory and free disk space checks of the core.

#include "packagemanagercore.h"
#include "packagemanagercore_p.h"

#include <components/component.h>
#include <foundation/errors.h>
#include <foundation/loggingcategories.h>
#include <foundation/messageboxhandler.h>
#include <foundation/sysinfo.h>
#include <foundation/utils.h>
#include <formats/binarycontent.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryFile>

#include <cerrno>
#include <cstring>

namespace Ostra {

namespace {
// Used when the size of the running executable cannot be read.
constexpr quint64 FallbackMaintenanceToolSize = 58720256; // 56 MiB
constexpr quint64 LowSpaceMargin = 104857600; // 100 MiB
// The longest name of one file or folder on Linux file systems (NAME_MAX).
constexpr qsizetype MaximumFileNameBytes = 255;

// Built once per process, with the space rule of the first check.
const QRegularExpression &forbiddenPathCharacters(bool allowSpace)
{
    static const QRegularExpression expression(
        allowSpace ? QStringLiteral("[~<>|?*!@#$%^&:,;\\\\]")
                   : QStringLiteral("[~<>|?*!@#$%^&:,; \\\\]"),
        QRegularExpression::CaseInsensitiveOption);
    return expression;
}

QString canonicalOrEmpty(const QString &path)
{
    return QFileInfo(path).canonicalFilePath();
}

quint64 unsignedValue(const Component *component, const QString &key)
{
    bool ok = false;
    const quint64 size = component->value(key).toULongLong(&ok);
    return ok ? size : 0;
}
} // namespace

// -- target directory

QString PackageManagerCore::targetDirectoryError(const QString &path) const
{
    if (path.isEmpty())
        return tr("The installation path cannot be empty, please specify a valid directory.");

    if (QDir::isRelativePath(path))
        return tr("The installation path cannot be relative, please specify an absolute path.");

    const Settings &settings = d->m_data.settings();
    const QString native = QDir::toNativeSeparators(QDir(path).absolutePath());
    if (!settings.allowNonAsciiCharacters()) {
        for (const QChar character : native) {
            if (character.unicode() > 127) {
                return tr("The path or installation directory contains non ASCII characters. This "
                          "is currently not supported! Please choose a different path or "
                          "installation directory.");
            }
        }
    }

    const QString canonical = canonicalOrEmpty(path);
    if (!canonical.isEmpty()
        && (canonical == QDir::rootPath() || canonical == canonicalOrEmpty(QDir::homePath()))) {
        return tr("As the install directory is completely deleted, installing in %1 is forbidden.")
            .arg(QDir::toNativeSeparators(canonical));
    }

    const QRegularExpressionMatch match =
        forbiddenPathCharacters(settings.allowSpaceInPath()).match(native);
    if (match.hasMatch()) {
        return tr("The installation path must not contain \"%1\", please specify a valid directory.")
            .arg(match.captured(0));
    }

    // A file where a folder of the path must be: the real cause, for every
    // user, rather than a request for rights that would not help.
    for (QFileInfo ancestor(QDir::cleanPath(path)); !ancestor.isRoot(); ancestor.setFile(ancestor.path())) {
        if (!ancestor.exists())
            continue;
        if (!ancestor.isDir() && ancestor.absoluteFilePath() != QDir::cleanPath(path)) {
            return tr("Cannot create directory \"%1\": %2")
                .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(ENOTDIR)));
        }
        break;
    }

    // Refused here rather than by the first Mkdir of the run.
    const QStringList names = QDir::cleanPath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &name : names) {
        if (QFile::encodeName(name).size() > MaximumFileNameBytes) {
            return tr("The installation path contains a folder name longer than %1 bytes, please "
                      "specify a shorter name.").arg(MaximumFileNameBytes);
        }
    }
    return QString();
}

bool PackageManagerCore::confirmTargetDirectory(const QString &path)
{
    // What an interrupted run left there is taken back first: a killed
    // first installation leaves no directory to ask about.
    if (QFileInfo(path).isDir())
        d->recoverInterruptedRunIn(path);
    const QFileInfo info(path);
    // exists() follows links, so a dangling link counts as nothing.
    if (!info.exists())
        return true;

    QWidget *parent = MessageBoxHandler::defaultParentWidget();
    if (info.isDir()) {
        // Hidden entries count: a directory holding only them is not empty
        // and would be wiped with the rest on uninstallation.
        // What a failed or stopped installation leaves, its log and the
        // lock file of a killed run, does not keep a directory from being
        // used.
        const QDir directory(path);
        QStringList entries = directory.entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                  | QDir::NoDotAndDotDot);
        entries.removeAll(value(QStringLiteral("LogFileName"), QStringLiteral("InstallationLog.txt")));
        entries.removeAll(QFileInfo(InstallationLock::fileName(path)).fileName());
        if (entries.isEmpty())
            return true;

        // A maintenance tool without its data file (a purge stopped before
        // its last step) cannot start: no installation is left to keep.
        const QString toolName = d->m_data.settings().maintenanceToolName();
        const bool toolWithData = QFileInfo::exists(directory.filePath(toolName))
            && QFileInfo::exists(directory.filePath(toolName + QLatin1String(".dat")));
        if (toolWithData) {
            MessageBoxHandler::showCritical(parent, QStringLiteral("TargetDirectoryInUse"),
                tr("Error"),
                tr("The directory you selected already exists and contains an installation. "
                   "Choose a different target for installation."),
                QMessageBox::Ok);
            return false;
        }
        return MessageBoxHandler::showWarning(parent, QStringLiteral("OverwriteTargetDirectory"),
                   tr("Warning"),
                   tr("You have selected an existing, non-empty directory for installation.\n"
                      "Note that it will be completely wiped on uninstallation of this "
                      "application.\nIt is not advisable to install into this directory as "
                      "installation might fail.\nDo you want to continue?"),
                   // Enter must never agree to wiping what is already there.
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
            == QMessageBox::Yes;
    }

    if (info.isFile() || info.isSymLink()) {
        MessageBoxHandler::showCritical(parent, QStringLiteral("WrongTargetDirectory"),
            tr("Error"),
            tr("You have selected an existing file or symlink, please choose a different target "
               "for installation."),
            QMessageBox::Ok);
        return false;
    }
    // A device or another special file.
    return true;
}

bool PackageManagerCorePrivate::directoryWritable(const QString &directory) const
{
    QTemporaryFile probe(directory + QStringLiteral("/tempFile.XXXXXX"));
    return probe.open() && probe.isWritable();
}

bool PackageManagerCore::directoryWritable(const QString &path) const
{
    return d->directoryWritable(path);
}

// -- disk space

void PackageManagerCore::setCheckAvailableSpace(bool check)
{
    d->m_checkAvailableSpace = check;
}

QString PackageManagerCore::diskSpaceMessage() const
{
    return d->m_diskSpaceMessage;
}

quint64 PackageManagerCore::componentSize(Component *component, const QString &key) const
{
    if (!component || component->installAction() != ComponentModelHelper::Install)
        return 0;
    return unsignedValue(component, key);
}

qint64 PackageManagerCore::requiredDiskSpace() const
{
    const QString key = isOfflineGenerator() ? QStringLiteral("CompressedSize")
                                             : QStringLiteral("UncompressedSize");
    qint64 result = 0;
    const QList<Component *> toInstall = componentsToInstallInOrder();
    for (Component *component : toInstall)
        result += qint64(componentSize(component, key));
    const QSet<QString> toUninstall = componentSetToUninstall();
    for (const QString &name : toUninstall) {
        if (const Component *component = componentByName(name))
            result -= qint64(unsignedValue(component, QStringLiteral("UncompressedSize")));
    }

    if (isOfflineGenerator())
        result += QFileInfo(installerBinaryPath()).size();
    else
        result += qint64(d->maintenanceToolRequiredSpace());
    return result;
}

quint64 PackageManagerCore::requiredTemporaryDiskSpace() const
{
    quint64 result = 0;
    const QList<Component *> components = componentsToInstallInOrder();
    for (Component *component : components) {
        if (component->isFromOnlineRepository())
            result += componentSize(component, QStringLiteral("CompressedSize"));
    }
    return result;
}

quint64 PackageManagerCorePrivate::maintenanceToolRequiredSpace()
{
    if (m_maintenanceToolSize != 0)
        return m_maintenanceToolSize;
    if (!isInstaller())
        return 0;

    quint64 result = 0;
    if (PackageManagerCore::createLocalRepositoryFromBinary()) {
        // The local repository the run creates holds every archive.
        const QList<Component *> all = m_core->components(PackageManagerCore::All);
        for (Component *component : all)
            result += m_core->componentSize(component, QStringLiteral("CompressedSize"));
    }

    if (m_installerBaseBinary.isEmpty() && !m_disableWriteMaintenanceTool) {
        try {
            QFile executable(m_core->installerBinaryPath());
            if (!executable.open(QIODevice::ReadOnly)) {
                throw Error(QStringLiteral("Cannot open \"%1\" for reading: %2")
                                .arg(executable.fileName(), executable.errorString()));
            }
            const BinaryLayout layout =
                BinaryContent::readLayout(&executable, BinaryContent::InstallerCookie);
            result += quint64(layout.contentEnd - layout.contentSize);
        } catch (const Error &error) {
            qCWarning(lcDeveloperBuild).noquote().nospace()
                << "Could not add maintenance tool size to required disk space. " << error.message();
            result += FallbackMaintenanceToolSize;
        }
    }
    m_maintenanceToolSize = result;
    return result;
}

bool PackageManagerCore::verifyFreeDiskSpace()
{
    d->m_diskSpaceMessage.clear();
    const qint64 required = requiredDiskSpace();
    const quint64 temporary = requiredTemporaryDiskSpace();
    qDebug().noquote() << (required < 0 ? "Installation space freed:" : "Installation space required:")
                       << formatByteSize(required < 0 ? -required : required, 2);
    qDebug().noquote() << "Temporary space required:" << formatByteSize(qint64(temporary), 2);

    QString message;
    if (d->m_checkAvailableSpace) {
        const NyUpdater::VolumeInfo cacheVolume =
            NyUpdater::volumeInfoFromPath(d->m_data.settings().localCachePath());
        const NyUpdater::VolumeInfo targetVolume =
            NyUpdater::volumeInfoFromPath(value(QStringLiteral("TargetDir")));
        const quint64 cacheFree = cacheVolume.availableSize();
        const quint64 targetFree = targetVolume.availableSize();

        if (targetFree == 0 && targetVolume.size() == 0) {
            qDebug().noquote().nospace()
                << "Cannot determine available space on device. Volume descriptor: "
                << targetVolume.deviceName() << ", Mount path: " << targetVolume.mountPath()
                << ". Continue silently.";
            emit availableSpaceChanged(EnoughSpace);
            return true;
        }

        const bool sameVolume = cacheVolume == targetVolume;
        if (sameVolume) {
            qDebug().noquote() << "Cache and install directories are on the same volume. Volume mount point:"
                               << targetVolume.mountPath() << "Free space available:"
                               << formatByteSize(qint64(targetFree), 2);
        } else {
            qDebug().noquote() << "Cache is on a different volume than the installation directory. "
                                  "Cache volume mount point:"
                               << cacheVolume.mountPath() << "Free space available:"
                               << formatByteSize(qint64(cacheFree), 2) << "Install volume mount point:"
                               << targetVolume.mountPath() << "Free space available:"
                               << formatByteSize(qint64(targetFree), 2);
        }

        const auto refuse = [this](const QString &text) {
            d->m_diskSpaceMessage = text;
            emit availableSpaceChanged(NotEnoughSpace);
            return false;
        };
        const auto size = [](quint64 bytes) { return formatByteSize(qint64(bytes), 2); };
        const quint64 requiredBytes = required > 0 ? quint64(required) : 0;
        if (required > 0 && sameVolume && requiredBytes + temporary >= targetFree) {
            return refuse(tr("Not enough disk space to store temporary files and the installation. "
                             "%1 are available, while the minimum required is %2.")
                              .arg(size(targetFree), size(requiredBytes + temporary)));
        }
        if (required > 0 && requiredBytes > targetFree) {
            return refuse(tr("Not enough disk space to store all selected components! %1 are "
                             "available, while the minimum required is %2.")
                              .arg(size(targetFree), size(requiredBytes)));
        }
        if (temporary > cacheFree) {
            return refuse(tr("Not enough disk space to store temporary files! %1 are available, "
                             "while the minimum required is %2. You may select another location "
                             "for the temporary files by modifying the local cache path from the "
                             "installer settings.")
                              .arg(size(cacheFree), size(temporary)));
        }

        if (required > 0) {
            const quint64 left = targetFree - requiredBytes;
            if (double(left) < double(targetVolume.size()) * 0.01) {
                message = tr("The volume you selected for installation seems to have sufficient "
                             "space for installation, but there will be less than 1% of the "
                             "volume's space available afterwards.");
            } else if (left < LowSpaceMargin) {
                message = tr("The volume you selected for installation seems to have sufficient "
                             "space for installation, but there will be less than 100 MB "
                             "available afterwards.");
            }
        }
    }

    QString usage = tr("Installation will use %1 of disk space.");
    if (isOfflineGenerator())
        usage = tr("Created installer will use %1 of disk space.");
    else if (required < 0)
        usage = tr("Removing the components will free %1 of disk space.");
    d->m_diskSpaceMessage = QStringLiteral("%1 %2")
                                .arg(usage.arg(formatByteSize(required < 0 ? -required : required, 2)), message)
                                .simplified();
    emit availableSpaceChanged(EnoughSpace);
    return true;
}

} // namespace Ostra
