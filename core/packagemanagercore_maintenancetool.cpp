#include <core/packagemanagercore.h>
#include <core/packagemanagercore_p.h>

#include <core/progresscoordinator.h>
#include <foundation/errors.h>
#include <foundation/faultinjection.h>
#include <foundation/fileutils.h>
#include <foundation/loggingcategories.h>
#include <foundation/messageboxhandler.h>
#include <foundation/processrestarter.h>
#include <foundation/settings.h>
#include <foundation/temppaths.h>
#include <formats/binarycontent.h>
#include <formats/fileio.h>
#include <remote/remotefileengine.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/private/qabstractfileengine_p.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

// Writing of the maintenance tool, its data file and installer.dat.

namespace Ostra {

namespace {

const QFileDevice::Permissions ExecutablePermissions = QFileDevice::Permissions::fromInt(ExecutableFile);
const QFileDevice::Permissions DataPermissions = QFileDevice::Permissions::fromInt(PlainFile);

// Replaces target by source in one step (rename(2)), through the file engine
// so that the elevated server does it while it is active.
bool renameOver(const QString &source, const QString &target, QString *error)
{
    std::unique_ptr<QAbstractFileEngine> engine(QAbstractFileEngine::create(source));
    if (engine->renameOverwrite(target))
        return true;
    *error = engine->errorString();
    return false;
}

void renameOverOrThrow(const QString &source, const QString &target)
{
    QString error;
    if (!renameOver(source, target, &error)) {
        throw Error(QCoreApplication::translate("Ostra::PackageManagerCorePrivate",
                                                "Cannot rename \"%1\" to \"%2\": %3")
                        .arg(source, target, error));
    }
}

// Removes what is at path, a link included (also one that names nothing):
// the new files are written fresh, never through a link that an archive of
// the installation may have put at their names.
void removeExistingOrThrow(const QString &path)
{
    QFile file(path);
    if ((file.exists() || QFileInfo(path).isSymLink()) && !file.remove()) {
        throw Error(QCoreApplication::translate("Ostra::PackageManagerCorePrivate",
                                                "Cannot remove data file \"%1\": %2")
                        .arg(path, file.errorString()));
    }
}

// The executable part is the whole program (often 100 MB with its debug
// information): copied in 1 MiB pieces rather than in the 4 KiB ones of the
// device helpers.
void copyInLargeChunks(QIODevice *target, QIODevice *source, qint64 size)
{
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    while (size > 0) {
        const qint64 chunk = std::min<qint64>(size, buffer.size());
        if (readExactly(source, buffer.data(), chunk) != chunk) {
            throw Error(QCoreApplication::translate("Ostra::PackageManagerCorePrivate",
                                                    "Unexpected end of file \"%1\".")
                            .arg(qobject_cast<QFileDevice *>(source) ? qobject_cast<QFileDevice *>(source)->fileName()
                                                                      : QString()));
        }
        writeExactly(target, buffer.constData(), chunk);
        size -= chunk;
    }
}

// Removes the files of an unfinished write, newest first, so that the data
// file's ".new", which marks an open write, goes last; the old files stay
// untouched.
class PendingFiles
{
public:
    ~PendingFiles()
    {
        for (auto it = m_paths.crbegin(); it != m_paths.crend(); ++it)
            QFile::remove(*it);
    }
    void add(const QString &path)
    {
        if (!m_paths.contains(path))
            m_paths.append(path);
    }
    void release(const QString &path) { m_paths.removeAll(path); }

private:
    QStringList m_paths;
};

// Flushes the file's data to the disk where the file is open: a file of the
// elevated server is synced by the server.
void syncOrThrow(QFile *file)
{
    QString cause;
    if (!syncFileToDisk(file, &cause)) {
        throw Error(QCoreApplication::translate("Ostra::PackageManagerCorePrivate",
                                                "Cannot write \"%1\" to the disk: %2")
                        .arg(file->fileName(), cause));
    }
}

// Makes the renames in a directory durable.
void syncDirectory(const QString &directory)
{
    const int handle = ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0)
        return;
    ::fsync(handle);
    ::close(handle);
}

// A fault injected at a step of the write fails it like a full disk would.
void failIfInjected(const char *step)
{
    if (injectedFailure(step)) {
        throw Error(QCoreApplication::translate("Ostra::PackageManagerCorePrivate",
                                                "Cannot write the maintenance tool (%1): %2")
                        .arg(QString::fromLatin1(step), QString::fromLocal8Bit(strerror(ENOSPC))));
    }
}

} // namespace

bool PackageManagerCore::saveMaintenanceTool()
{
    if (d->m_disableWriteMaintenanceTool) {
        qCDebug(lcInstallerInstallLog) << "Maintenance tool writing disabled.";
        return true;
    }
    if (!d->m_needToWriteMaintenanceTool)
        return true;

    try {
        d->commitMaintenanceTool();
        return true;
    } catch (const Error &error) {
        // Shown once: the next call finds nothing pending.
        d->m_needToWriteMaintenanceTool = false;
        qCCritical(lcInstallerInstallLog).noquote() << QStringLiteral("Error writing Maintenance Tool: ") + error.message();
        MessageBoxHandler::showCritical(MessageBoxHandler::defaultParentWidget(), QStringLiteral("WriteError"),
                                        tr("Error writing Maintenance Tool"), error.message(),
                                        QMessageBox::Ok, QMessageBox::Ok);
        return false;
    }
}

void PackageManagerCorePrivate::commitMaintenanceTool()
{
    if (m_disableWriteMaintenanceTool) {
        qCDebug(lcInstallerInstallLog) << "Maintenance tool writing disabled.";
        // Without a maintenance tool the components file alone is the
        // record of the run.
        m_runJournal.syncMadeFiles();
        if (!m_localPackageHub->fileName().isEmpty() && !m_localPackageHub->save())
            throw Error(m_localPackageHub->saveErrorString());
        m_runJournal.committed();
        return;
    }
    // The components file is written with the data file and renamed into
    // place right after it (see writeMaintenanceToolFiles).
    writeMaintenanceToolFiles(m_performedOperationsOld + m_performedOperationsCurrentRun);
}

QString PackageManagerCorePrivate::committedDataFileName() const
{
    // Named after the whole tool name, dots and all: the name the tool
    // looks for when it starts and the one uninstallation deletes.
    return maintenanceToolName() + QLatin1String(".dat");
}

void PackageManagerCorePrivate::finishInterruptedWrite()
{
    const QString dataFile = committedDataFileName();
    const QString componentsFile = componentsFilePath();
    const QString toolName = maintenanceToolName();
    const auto newName = [](const QString &path) -> QString { return path + QLatin1String(".new"); };

    if (QFileInfo::exists(newName(dataFile))) {
        // The write never reached its commit point: the old files hold.
        qCWarning(lcInstallerInstallLog).noquote()
            << "Discarding an unfinished write of the maintenance tool in" << targetDir();
        QFile::remove(newName(componentsFile));
        QFile::remove(newName(toolName));
        QFile::remove(newName(dataFile));
        syncDirectory(targetDir());
        return;
    }
    // The data file was renamed into place: the rest of that write follows.
    for (const QString &path : { componentsFile, toolName }) {
        if (!QFileInfo::exists(newName(path)))
            continue;
        qCWarning(lcInstallerInstallLog).noquote()
            << "Completing an interrupted write of the maintenance tool:" << path;
        QString error;
        if (!renameOver(newName(path), path, &error))
            throw Error(tr("Cannot rename \"%1\" to \"%2\": %3").arg(newName(path), path, error));
    }
    syncDirectory(targetDir());
}

QString PackageManagerCore::maintenanceToolName() const
{
    return d->maintenanceToolName();
}

QString PackageManagerCorePrivate::maintenanceToolName() const
{
    const QString name = isInstaller() ? m_data.settings().maintenanceToolName()
                                       : QCoreApplication::applicationName();
    return QStringLiteral("%1/%2").arg(targetDir(), name);
}

QString PackageManagerCorePrivate::dataFileName()
{
    if (m_datFileName.isEmpty()) {
        m_datFileName = targetDir() + QLatin1Char('/') + m_data.settings().maintenanceToolName()
            + QLatin1String(".dat");
    }
    return m_datFileName;
}

QString PackageManagerCorePrivate::installerBinaryPath() const
{
    return m_installerBinaryPath.isEmpty() ? QCoreApplication::applicationFilePath() : m_installerBinaryPath;
}

bool PackageManagerCorePrivate::removeFileNamedByValue(const QString &path, QString *error) const
{
    // A script names these files; only one this process made may go, and
    // never through the elevated server.
    const QFileInfo info(path);
    QDateTime made = info.birthTime();
    if (!made.isValid())
        made = info.metadataChangeTime();
    if (!info.isFile() || info.isSymLink() || !made.isValid() || made.toUTC() < m_coreCreated.addSecs(-1)) {
        *error = tr("The file was not created by this process.");
        return false;
    }
    if (::unlink(QFile::encodeName(path).constData()) != 0) {
        *error = QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    return true;
}

qint64 PackageManagerCorePrivate::executablePartSize(QFileDevice *file)
{
    try {
        const BinaryLayout layout = BinaryContent::readLayout(file, BinaryContent::InstallerCookie);
        return layout.contentEnd - layout.contentSize;
    } catch (const Error &) {
        // A maintenance tool keeps its content beside it: all of it.
        return file->size();
    }
}

void PackageManagerCorePrivate::writeMaintenanceExecutable(QFileDevice *source, qint64 size,
                                                           bool writeLayoutFile)
{
    const QString target = maintenanceToolName() + QLatin1String(".new");
    qCDebug(lcInstallerInstallLog).noquote() << "Writing maintenance tool:" << target;
    ProgressCoordinator::instance()->emitLabelAndDetailTextChanged(tr("Writing maintenance tool."));

    if (!source->seek(0)) {
        throw Error(tr("Failed to seek in file %1: %2").arg(source->fileName(), source->errorString()));
    }

    if (writeLayoutFile) {
        const QString layoutFile = QFileInfo(target).absolutePath() + QLatin1String("/installer.dat");
        const QString temporary = makeTemporaryFileName(layoutFile);
        PendingFiles pending;
        pending.add(temporary);
        QFile file(temporary);
        openDeviceForWriting(&file);
        OstraTools::writeEmptyBinaryLayout(&file);
        syncOrThrow(&file);
        file.close();
        file.setPermissions(DataPermissions);
        QString error;
        if (!renameOver(temporary, layoutFile, &error))
            throw Error(tr("Cannot write maintenance tool data to %1: %2").arg(temporary, error));
        pending.release(temporary);
    }

    // The new tool is written beside the old one; the caller renames it over.
    removeExistingOrThrow(target);
    QFile out(target);
    try {
        openDeviceForWriting(&out);
        copyInLargeChunks(&out, source, size);
        failIfInjected("write-tool");
        syncOrThrow(&out);
        out.close();
        if (out.error() != QFileDevice::NoError)
            throw Error(out.errorString());
    } catch (const Error &error) {
        out.remove();
        throw Error(tr("Cannot write maintenance tool to \"%1\": %2").arg(target, error.message()));
    }

    if (QFile::setPermissions(target, ExecutablePermissions))
        qCDebug(lcInstallerInstallLog) << "Wrote permissions for maintenance tool.";
    else
        qCWarning(lcInstallerInstallLog) << "Failed to write permissions for maintenance tool.";
}

void PackageManagerCorePrivate::writeMaintenanceDataBlock(QFileDevice *output, QFileDevice *input,
                                                          const BinaryLayout &layout,
                                                          const QList<NyUpdater::UpdateOperation *> &operations)
{
    const qint64 start = output->pos();
    QList<Range> metaRanges;
    QList<Range> sourceRanges = layout.metaSegments;

    const QString replacement = m_core->value(QStringLiteral("DefaultResourceReplacement"));
    if (!replacement.isEmpty()) {
        QFile file(replacement);
        if (file.open(QIODevice::ReadOnly)) {
            const qint64 begin = output->pos();
            copyDeviceData(output, &file, file.size());
            metaRanges.append(Range::fromStartAndEnd(begin - start, output->pos() - start));
            file.close();
            // The replacement stands in for the first resource; with none
            // in the source it is simply added.
            if (!sourceRanges.isEmpty())
                sourceRanges.removeFirst();
            QString error;
            if (!removeFileNamedByValue(replacement, &error)) {
                qCWarning(lcInstallerInstallLog).noquote()
                    << "Kept default resource replacement" << replacement << ":" << error;
            }
            m_core->setValue(QStringLiteral("DefaultResourceReplacement"), QString());
        } else {
            qCWarning(lcInstallerInstallLog).noquote() << "Cannot replace default resource with" << replacement;
        }
    }

    for (const Range &range : std::as_const(sourceRanges)) {
        if (!input->seek(range.start()))
            throw Error(tr("Failed to seek in file %1: %2").arg(input->fileName(), input->errorString()));
        const qint64 begin = output->pos();
        copyDeviceData(output, input, range.length());
        metaRanges.append(Range::fromStartAndEnd(begin - start, output->pos() - start));
    }

    const qint64 operationsStart = output->pos();
    writeInt64(output, operations.size());
    for (NyUpdater::UpdateOperation *operation : operations) {
        writeString(output, operation->name());
        writeString(output, operation->toXml().toString(1));
        QCoreApplication::processEvents();
    }
    writeInt64(output, operations.size());
    const Range operationsRange = Range::fromStartAndEnd(operationsStart - start, output->pos() - start);

    writeInt64(output, 0); // no resource collections
    const qint64 indexStart = output->pos();
    writeInt64(output, 0);
    writeInt64(output, 0);

    writeRange(output, Range::fromStartAndLength(indexStart - start, 16));
    for (const Range &range : std::as_const(metaRanges))
        writeRange(output, range);
    writeRange(output, operationsRange);
    writeInt64(output, metaRanges.size());
    writeInt64(output, output->pos() - start + 24);
    writeInt64(output, BinaryContent::MaintenanceToolMarker);
}

void PackageManagerCorePrivate::deferredRename(const QString &source, const QString &target, bool restart)
{
    renameOverOrThrow(source, target);
    NyUpdater::ProcessRestarter::setRestartRequested(restart);
}

void PackageManagerCorePrivate::writeMaintenanceToolFiles(QList<NyUpdater::UpdateOperation *> operations)
{
    if (m_disableWriteMaintenanceTool) {
        qCDebug(lcInstallerInstallLog) << "Maintenance tool writing disabled.";
        return;
    }

    // The tool, its data file and the components file change together:
    // each new file is written beside the old one as "<name>.new" and synced,
    // then the data file is renamed into place (the commit point), then the
    // components file, then the tool. An existing "<data file>.new" marks a
    // write that did not reach its commit point; finishInterruptedWrite()
    // completes or discards a write that was interrupted.
    bool gainedAdminRights = false;
    PendingFiles pending;
    try {
        // Rights the run holds already stay with it: the update still
        // removes what it set aside once this write is committed.
        if (!m_core->hasAdminRights() && !directoryWritable(targetDir())) {
            m_core->gainAdminRights();
            gainedAdminRights = true;
        }
        finishInterruptedWrite();

        // Ordered before anything is written: a cycle leaves the directory as it was.
        operations = sortOperationsByDependencies(operations);
        m_core->setValue(QStringLiteral("installedOperationAreSorted"), QStringLiteral("true"));

        const QString toolName = maintenanceToolName();
        const QString newToolName = toolName + QLatin1String(".new");
        const QString dataFile = committedDataFileName();
        const QString newDataFile = dataFile + QLatin1String(".new");
        const QString componentsFile = componentsFilePath();
        const QString newComponentsFile = componentsFile + QLatin1String(".new");
        const QString replacement = m_core->substituteVariables(m_installerBaseBinary);
        bool executableWritten = false;

        // The write is open from here on.
        pending.add(newDataFile);
        removeExistingOrThrow(newDataFile);
        QFile out(newDataFile);
        openDeviceForWriting(&out);
        syncOrThrow(&out);
        syncDirectory(targetDir());

        if (!replacement.isEmpty() && QFileInfo::exists(replacement)) {
            qCDebug(lcInstallerInstallLog).noquote() << "Got a replacement installer base binary:" << replacement;
            pending.add(newToolName);
            try {
                QFile file(replacement);
                openDeviceForReading(&file);
                writeMaintenanceExecutable(&file, file.size(), true);
                qCDebug(lcInstallerInstallLog) << "Wrote the binary with the new replacement.";
                executableWritten = true;
            } catch (const Error &error) {
                qCWarning(lcInstallerInstallLog).noquote() << error.message();
            }
            QString removeError;
            if (removeFileNamedByValue(replacement, &removeError)) {
                qCDebug(lcInstallerInstallLog).noquote() << "Removed installer base binary" << replacement
                                                         << "after updating the maintenance tool.";
            } else {
                qCDebug(lcInstallerInstallLog).noquote() << "Cannot remove installer base binary" << replacement
                                                         << "after updating the maintenance tool:" << removeError;
            }
            m_installerBaseBinary.clear();
        } else if (!replacement.isEmpty()) {
            qCWarning(lcInstallerInstallLog).noquote()
                << "The current maintenance tool could not be updated." << replacement
                << "does not exist. Please fix the \"setInstallerBaseBinary(<temp_installer_base_binary_path>)\" "
                   "call in your script.";
        }

        // The meta resources: from the data file in the maintenance modes,
        // else (and when that cannot be read) from the running executable.
        QFile input;
        BinaryLayout layout;
        bool layoutRead = false;
        if (isInstaller()) {
            if (QFileInfo::exists(dataFileName())) {
                qCWarning(lcInstallerInstallLog).noquote()
                    << "Found binary data file" << dataFileName()
                    << "but deliberately not used. Running as installer requires to read the resources "
                       "from the application binary.";
            }
        } else {
            input.setFileName(dataFileName());
            try {
                openDeviceForReading(&input);
                layout = BinaryContent::readLayout(&input, BinaryContent::DataFileCookie);
                layoutRead = true;
            } catch (const Error &) {
                input.close();
            }
        }
        if (!layoutRead) {
            input.setFileName(installerBinaryPath());
            openDeviceForReading(&input);
            layout = BinaryContent::readLayout(&input, BinaryContent::InstallerCookie);
            if (!executableWritten) {
                pending.add(newToolName);
                writeMaintenanceExecutable(&input, layout.contentEnd - layout.contentSize, true);
                executableWritten = true;
            }
        }

        // A maintenance tool always reads its content from the data file
        // its marker names, so a data file that cannot be written fails
        // the whole write, and the old files stay.
        writeMaintenanceDataBlock(&out, &input, layout, operations);
        writeInt64(&out, BinaryContent::DataFileCookie);
        failIfInjected("write-data-file");
        syncOrThrow(&out);
        out.close();
        if (out.error() != QFileDevice::NoError) {
            throw Error(tr("Cannot write maintenance tool binary data to %1: %2")
                            .arg(newDataFile, out.errorString()));
        }
        out.setPermissions(DataPermissions);
        input.close();

        writeMaintenanceSettingsFiles();

        pending.add(newComponentsFile);
        failIfInjected("write-components-file");
        removeExistingOrThrow(newComponentsFile);
        if (!m_localPackageHub->saveAs(newComponentsFile))
            throw Error(m_localPackageHub->saveErrorString());

        const bool hardRestart = m_status != PackageManagerCore::Failure
            && m_status != PackageManagerCore::Canceled && m_restartWizardRequested;
        qCDebug(lcInstallerInstallLog).noquote()
            << "Maintenance tool hard restart:" << (hardRestart ? "true." : "false.");

        // Past the commit point the tool must be replaceable; only a folder
        // in its place would keep the rename from working.
        if (executableWritten && QFileInfo(toolName).isDir() && !QFileInfo(toolName).isSymLink()) {
            throw Error(tr("Cannot rename \"%1\" to \"%2\": %3")
                            .arg(newToolName, toolName, QString::fromLocal8Bit(strerror(EISDIR))));
        }
        // What the run wrote reaches the disk before the records that name
        // it; the journal then knows that the records may be in place.
        m_runJournal.syncMadeFiles();
        m_runJournal.aboutToCommit();
        injectedFailure("commit");
        // The commit point.
        renameOverOrThrow(newDataFile, dataFile);
        pending.release(newDataFile);
        pending.release(newComponentsFile);
        pending.release(newToolName);
        syncDirectory(targetDir());
        m_runJournal.committed();
        injectedFailure("data-file-renamed");

        // Past the commit point nothing rolls back: a rename that fails here
        // is completed by the next run or start of the maintenance tool.
        const auto completeRename = [](const QString &source, const QString &target) {
            QString error;
            if (renameOver(source, target, &error))
                return true;
            qCWarning(lcInstallerInstallLog).noquote()
                << QStringLiteral("Cannot rename \"%1\" to \"%2\" now: %3").arg(source, target, error);
            return false;
        };
        if (completeRename(newComponentsFile, componentsFile))
            m_localPackageHub->markSaved();
        syncDirectory(targetDir());
        injectedFailure("components-file-renamed");

        if (executableWritten) {
            if (isInstaller()) {
                completeRename(newToolName, toolName);
            } else if (completeRename(newToolName, toolName)) {
                NyUpdater::ProcessRestarter::setRestartRequested(hardRestart);
            }
            syncDirectory(targetDir());
        } else if (hardRestart) {
            NyUpdater::ProcessRestarter::setRestartRequested(true);
        }
        if (QFileInfo(dataFileName()).absoluteFilePath() != QFileInfo(dataFile).absoluteFilePath())
            QFile::remove(dataFileName());

        if (gainedAdminRights)
            m_core->dropAdminRights();

        m_performedOperationsOld.append(m_performedOperationsCurrentRun);
        m_performedOperationsCurrentRun.clear();
        m_needToWriteMaintenanceTool = false;
    } catch (const Error &error) {
        setStatus(PackageManagerCore::Failure);
        if (gainedAdminRights)
            m_core->dropAdminRights();
        m_needToWriteMaintenanceTool = false;
        throw Error(error.message());
    }
}

QList<NyUpdater::UpdateOperation *>
PackageManagerCorePrivate::sortOperationsByDependencies(const QList<NyUpdater::UpdateOperation *> &operations) const
{
    QList<NyUpdater::UpdateOperation *> result;
    QStringList groupOrder;
    QHash<QString, QList<NyUpdater::UpdateOperation *>> groups;
    for (NyUpdater::UpdateOperation *operation : operations) {
        const QString component = operation->value(QStringLiteral("component")).toString();
        if (component.isEmpty()) {
            result.append(operation);
            continue;
        }
        if (!groups.contains(component))
            groupOrder.append(component);
        groups[component].append(operation);
    }

    QHash<QString, QStringList> edges;
    QStringList nodes;
    const QList<Component *> known = m_core->components(PackageManagerCore::All);
    for (const Component *component : known) {
        if (edges.contains(component->name()))
            continue;
        nodes.append(component->name());
        edges.insert(component->name(), PackageManagerCore::identifierNames(component->dependencies()));
    }

    // Depth first; the components with operations are visited first, in
    // the order of their first operation, so that independent groups keep
    // their recorded order.
    QStringList sorted;
    QSet<QString> visited;
    QSet<QString> appended;
    std::function<void(const QString &)> visit = [&](const QString &node) {
        visited.insert(node);
        const QStringList targets = edges.value(node);
        for (const QString &target : targets) {
            if (!visited.contains(target)) {
                visit(target);
            } else if (!appended.contains(target)) {
                throw Error(tr("Dependency cycle between components \"%1\" and \"%2\" detected.")
                                .arg(node, target));
            }
        }
        appended.insert(node);
        sorted.append(node);
    };
    for (const QString &node : std::as_const(groupOrder)) {
        if (edges.contains(node) && !visited.contains(node))
            visit(node);
    }
    for (const QString &node : std::as_const(nodes)) {
        if (!visited.contains(node))
            visit(node);
    }

    for (const QString &name : std::as_const(sorted))
        result.append(groups.take(name));
    // Groups of components the core does not know stay, at the end.
    for (const QString &name : std::as_const(groupOrder)) {
        if (groups.contains(name))
            result.append(groups.take(name));
    }
    return result;
}

} // namespace Ostra
