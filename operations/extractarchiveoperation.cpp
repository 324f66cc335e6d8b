#include "extractarchiveoperation.h"
#include "extractarchiveoperation_p.h"
#include <core/runjournal.h>

#include <formats/abstractarchive.h>
#include <formats/archivefactory.h>
#include <formats/directoryguard.h>
#include <foundation/errors.h>
#include <foundation/fileutils.h>
#include <foundation/loggingcategories.h>
#include <foundation/logmanager.h>
#include <operations/operationhelpers_p.h>
#include <remote/remoteclient.h>
#include <remote/remotefileengine.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDataStream>
#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cmath>

#include <sys/stat.h>

namespace Ostra {

namespace {
// Record files are written with one fixed stream version so that every later
// build reads them.
constexpr QDataStream::Version RecordStreamVersion = QDataStream::Qt_6_0;

// What is at a path now, with one system call in the common case of nothing:
// this runs once per archive entry, ahead of its write.
enum class PathState { Absent, Directory, Other };

PathState pathState(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat status;
    if (::lstat(native.constData(), &status) != 0)
        return PathState::Absent;
    if (S_ISDIR(status.st_mode))
        return PathState::Directory;
    // A link to a directory counts as the directory it names.
    if (S_ISLNK(status.st_mode) && ::stat(native.constData(), &status) == 0 && S_ISDIR(status.st_mode))
        return PathState::Directory;
    return PathState::Other;
}

// Renames a path with the rights this process holds: through the elevated
// server while it serves this process's files, else directly. rename()
// moves a link as the link and a FIFO as the FIFO; with replace false the
// new name must be free.
bool renamePath(const QString &from, const QString &to, bool replace, QString *errorString)
{
    if (RemoteClient::instance().isActive()) {
        try {
            RemoteFileEngine engine;
            engine.setFileName(from);
            if (engine.hasServerConnection()) {
                if (replace ? engine.renameOverwrite(to) : engine.rename(to))
                    return true;
                if (errorString)
                    *errorString = engine.errorString();
                return false;
            }
        } catch (const Error &error) {
            if (errorString)
                *errorString = error.message();
            return false;
        }
    }
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    if (errorString)
        *errorString = errnoToString(errno);
    return false;
}
} // namespace

// -- Receiver, Callback, Worker

void ExtractArchiveOperation::Receiver::workerFinished(bool ok, const QString &msg)
{
    m_success = ok;
    m_errorString = msg;
    emit finished();
}

void ExtractArchiveOperation::Callback::onCurrentEntryChanged(const QString &filename)
{
    // A local extraction calls this directly, right before it writes the
    // path: a file that cannot be moved aside fails that entry, by the
    // exception. The elevated server reports its entries only after writing
    // them, through an event loop that no exception may leave: its paths
    // were prepared before the extraction began.
    if (m_operation && !m_pathsPrepared)
        m_operation->prepareEntryPath(filename);
    m_files.prepend(filename);
}

void ExtractArchiveOperation::Callback::onCompletedChanged(quint64 completed, quint64 total)
{
    if (total == 0)
        return;
    const double progress = double(completed) / double(total) * 0.9 + 0.1;
    const int percentage = int(std::round(progress * 100));
    if (percentage > m_lastPercentage) {
        m_lastPercentage = percentage;
        emit progressChanged(progress);
    }
}

ExtractArchiveOperation::Worker::Worker(const QString &archivePath, const QString &targetDir,
                                        qint64 totalEntries, Callback *callback)
    : m_archivePath(archivePath)
    , m_targetDir(targetDir)
    , m_totalEntries(totalEntries)
    , m_callback(callback)
{
}

ExtractArchiveOperation::Worker::~Worker() = default;

void ExtractArchiveOperation::Worker::run()
{
    m_archive.reset(ArchiveFactory::instance().create(m_archivePath));
    if (!m_archive) {
        emit finished(false, tr("Could not create handler object for archive \"%1\": \"%2\".")
                                 .arg(m_archivePath, QLatin1String(Q_FUNC_INFO)));
        return;
    }
    // The callback collects in this thread, directly: a queued call per entry
    // would wake the waiting thread twice per file. The waiting thread reads
    // the list only after this thread has finished, and the progress reaches
    // it queued, at most once per percent.
    connect(m_archive.get(), &AbstractArchive::currentEntryChanged, m_callback, &Callback::onCurrentEntryChanged,
            Qt::DirectConnection);
    connect(m_archive.get(), &AbstractArchive::completedChanged, m_callback, &Callback::onCompletedChanged,
            Qt::DirectConnection);

    if (!m_archive->open(QIODevice::ReadOnly)) {
        emit finished(false, tr("Cannot open archive \"%1\" for reading: %2")
                                 .arg(m_archivePath, m_archive->errorString()));
        return;
    }
    if (m_archive->extract(m_targetDir, quint64(std::max<qint64>(m_totalEntries, 0)))) {
        emit finished(true, QString());
    } else {
        emit finished(false, tr("Error while extracting archive \"%1\": %2")
                                 .arg(m_archivePath, m_archive->errorString()));
    }
}

void ExtractArchiveOperation::Worker::onStatusChanged(PackageManagerCore::Status status)
{
    if (!m_archive)
        return;
    if (status == PackageManagerCore::Failure || status == PackageManagerCore::Canceled)
        m_archive->cancel();
}

// -- ExtractArchiveOperation

ExtractArchiveOperation::ExtractArchiveOperation(PackageManagerCore *core)
    : UpdateOperation(core)
{
    setName(QStringLiteral("Extract"));
    setExecutionPhase(PhaseUnpack);
}

ExtractArchiveOperation::~ExtractArchiveOperation()
{
    dropBackups();
}

void ExtractArchiveOperation::dropBackups()
{
    // The run is over: the files that the extraction replaced are dropped.
    // Those that the elevated server moved aside need its rights again; it
    // is still running, so gaining them asks nobody.
    PackageManagerCore *core = packageManager();
    bool gained = false;
    for (const auto &backup : std::as_const(m_backupFiles)) {
        if (QFile::remove(backup.second) || !pathExists(backup.second))
            continue;
        if (m_backupsElevated && !gained && core && !core->hasAdminRights()) {
            try {
                gained = core->gainAdminRights();
            } catch (const Error &error) {
                qCWarning(lcInstallerInstallLog).noquote() << error.message();
                m_backupsElevated = false;
            }
        }
        deleteFileOrScheduleDeletion(backup.second);
    }
    m_backupFiles.clear();
    if (gained)
        core->dropAdminRights();
}

QString ExtractArchiveOperation::installDir() const
{
    if (PackageManagerCore *core = packageManager())
        return core->value(QStringLiteral("TargetDir"));
    return arguments().value(1);
}

void ExtractArchiveOperation::backup()
{
    if (!checkArgumentCount(2))
        return;

    const QString archivePath = arguments().at(0);
    const QString targetDir = arguments().at(1);

    std::unique_ptr<AbstractArchive> archive(ArchiveFactory::instance().create(archivePath));
    if (!archive) {
        setError(ErrorFailed, tr("Unsupported archive \"%1\": no handler registered for file suffix \"%2\".")
                                  .arg(archivePath, QFileInfo(archivePath).suffix()));
        return;
    }
    if (!archive->open(QIODevice::ReadOnly) || !archive->isSupported()) {
        setError(ErrorFailed, tr("Cannot open archive \"%1\" for reading: %2")
                                  .arg(archivePath, archive->errorString()));
        return;
    }

    // Files that the extraction overwrites are moved aside just before the
    // archive layer writes each of them (prepareEntryPath()). The entries are
    // listed here only where that is cheap (formats with a directory of their
    // entries) or needed (symbolic links that need administrator rights);
    // listing a compressed tar means decompressing it all, so its entries are
    // counted by the archive layer beside the extraction instead.
    m_totalEntries = 0;
    const QString lowerPath = archivePath.toLower();
    const bool indexedFormat = lowerPath.endsWith(QLatin1String(".7z"));
    const bool markingNeeded = !adminMarkingNotNeeded() && !(packageManager() && packageManager()->hasAdminRights());
    if (indexedFormat || markingNeeded) {
        const QList<ArchiveItemInfo> entries = archive->list();
        if (entries.isEmpty()) {
            setError(ErrorFailed, tr("Error while reading contents of archive \"%1\": %2")
                                      .arg(archivePath, archive->errorString()));
            return;
        }
        m_totalEntries = entries.size();
        for (const ArchiveItemInfo &entry : entries) {
            if (markingNeeded && entry.isSymLink) {
                setValue(QStringLiteral("admin"), true);
                break;
            }
        }
    }
    emit progressChanged(0.1);
}

void ExtractArchiveOperation::prepareEntryPath(const QString &entryPath)
{
    // The archive layer names clean paths; clean only what needs it.
    QString path = entryPath;
    if (path.contains(QLatin1String("/.")) || path.contains(QLatin1String("//")) || path.endsWith(QLatin1Char('/')))
        path = QDir::cleanPath(path);
    const bool targetIsRoot = m_cleanTarget == QLatin1String("/");
    if (!path.startsWith(m_cleanTarget) || path.size() <= m_cleanTarget.size()
        || (!targetIsRoot && path.at(m_cleanTarget.size()) != QLatin1Char('/'))) {
        return;
    }
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString parent = slash > 0 ? path.left(slash) : QStringLiteral("/");

    // Directories that the archive does not list but that the entry needs:
    // what does not exist now is created by this extraction. A file (or a
    // link that is no directory) standing where one is needed is moved aside
    // like a file that an entry overwrites.
    for (QString dir = parent; dir.size() > m_cleanTarget.size() && !m_knownDirectories.contains(dir);
         dir = dir.left(dir.lastIndexOf(QLatin1Char('/')))) {
        m_knownDirectories.insert(dir);
        const PathState state = pathState(dir);
        if (state == PathState::Directory)
            break;
        if (RunJournal *journal = RunJournal::active())
            journal->aboutToMake(dir);
        if (state == PathState::Other)
            moveAsideIfSafe(dir);
        m_impliedDirectories.append(dir);
        m_madeDirectories.insert(dir);
    }

    // One lstat() per entry: this runs ahead of every write.
    struct stat status;
    const bool present = ::lstat(QFile::encodeName(path).constData(), &status) == 0;
    if (present && S_ISDIR(status.st_mode)) {
        // A directory that stood there before is the user's; one that the
        // extraction made (for its target, for an earlier entry, or named
        // twice) is not.
        if (!m_createdTargetDirectories.contains(path) && !m_madeDirectories.contains(path))
            m_existingDirectories.insert(path);
        return;
    }
    m_madeDirectories.insert(path);
    // The run's journal names the path before it is written, so that a
    // killed run's files can be found.
    if (RunJournal *journal = RunJournal::active())
        journal->aboutToMake(path);
    // Anything else in the way (a file, a FIFO, a link of any kind) is moved
    // aside, so that undo can put it back as it was.
    if (present)
        moveAsideIfSafe(path);
}

void ExtractArchiveOperation::moveAsideIfSafe(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString parent = slash > 0 ? path.left(slash) : QStringLiteral("/");
    // Never move anything that a symbolic link on the way puts outside the
    // target.
    auto safe = m_parentIsSafe.constFind(parent);
    if (safe == m_parentIsSafe.constEnd()) {
        if (m_resolvedTarget.isEmpty())
            m_resolvedTarget = QFileInfo(m_cleanTarget).canonicalFilePath();
        const QString resolvedParent = QFileInfo(parent).canonicalFilePath();
        safe = m_parentIsSafe.insert(parent, !resolvedParent.isEmpty() && !m_resolvedTarget.isEmpty()
                                                 && isPathInside(resolvedParent, m_resolvedTarget));
    }
    // An existing file that cannot be moved aside fails its entry: written
    // over, it could not be put back if the extraction failed later on.
    QString reason;
    if (*safe && !moveAsideExistingFile(path, &reason))
        throw Error(tr("Cannot move existing file \"%1\" aside: %2").arg(path, reason));
}

QString ExtractArchiveOperation::makeBackupName(const QString &path) const
{
    const QString base = path + QLatin1String(".tmpUpdate");
    QString name = base;
    for (int i = 0; pathExists(name); ++i)
        name = base + QLatin1Char('.') + QString::number(i);
    return name;
}

bool ExtractArchiveOperation::moveAsideExistingFile(const QString &path, QString *errorString)
{
    const QFileInfo info(path);
    if (!pathExists(path) || (info.isDir() && !info.isSymLink()))
        return true;

    // The wait for another operation that writes this path is bounded; a
    // path still in use then is left alone.
    FileInUseLock lock(path);
    if (!lock.isLocked()) {
        if (errorString)
            *errorString = tr("The file is in use by another operation.");
        return false;
    }
    const QString backup = makeBackupName(path);
    QString reason;
    if (!renamePath(path, backup, false, &reason)) {
        qCritical("Cannot rename %s to %s: %s", qPrintable(path), qPrintable(backup), qPrintable(reason));
        if (errorString)
            *errorString = reason;
        return false;
    }
    if (RemoteClient::instance().isActive())
        m_backupsElevated = true;
    m_backupFiles.append(qMakePair(path, backup));
    if (RunJournal *journal = RunJournal::active())
        journal->movedAside(path, backup);
    return true;
}

bool ExtractArchiveOperation::performOperation()
{
    if (!checkArgumentCount(2))
        return false;

    const QString archivePath = arguments().at(0);
    const QString targetDir = arguments().at(1);

    m_cleanTarget = QDir::cleanPath(QFileInfo(targetDir).absoluteFilePath());
    m_resolvedTarget.clear();
    m_knownDirectories.clear();
    m_parentIsSafe.clear();
    m_impliedDirectories.clear();
    m_existingDirectories.clear();
    m_madeDirectories.clear();
    m_createdTargetDirectories.clear();
    // The target directory and those of its parents that are missing now are
    // made by this extraction.
    for (QString dir = m_cleanTarget; !dir.isEmpty() && pathState(dir) == PathState::Absent;
         dir = dir.left(dir.lastIndexOf(QLatin1Char('/')))) {
        m_createdTargetDirectories.insert(dir);
    }
    if (RunJournal *journal = RunJournal::active()) {
        QStringList created(m_createdTargetDirectories.cbegin(), m_createdTargetDirectories.cend());
        std::sort(created.begin(), created.end());
        for (const QString &dir : std::as_const(created))
            journal->aboutToMake(dir);
    }

    // The elevated server writes as root and reports each entry only after
    // it has written it: whatever is in the way is moved aside (through the
    // server) before the extraction starts.
    const bool elevated = RemoteClient::instance().isActive();
    if (elevated && !prepareAllEntryPaths(archivePath))
        return false;

    Receiver receiver;
    Callback callback(this, elevated);
    connect(&callback, &Callback::progressChanged, this, &ExtractArchiveOperation::progressChanged,
            Qt::QueuedConnection);

    auto *worker = new Worker(archivePath, targetDir, m_totalEntries, &callback);
    connect(worker, &Worker::finished, &receiver, &Receiver::workerFinished, Qt::QueuedConnection);
    if (PackageManagerCore *core = packageManager())
        connect(core, &PackageManagerCore::statusChanged, worker, &Worker::onStatusChanged);

    emit outputTextChanged(tr("Extracting \"%1\"").arg(QFileInfo(archivePath).fileName()));

    {
        QEventLoop loop;
        QThread workerThread;
        worker->moveToThread(&workerThread);
        connect(&workerThread, &QThread::started, worker, &Worker::run);
        connect(&receiver, &Receiver::finished, &workerThread, &QThread::quit);
        connect(&workerThread, &QThread::finished, worker, &QObject::deleteLater);
        connect(&workerThread, &QThread::finished, &loop, &QEventLoop::quit);
        workerThread.start(QThread::InheritPriority);
        loop.exec();
        workerThread.wait();
    }
    // Progress queued before the result may still be pending here. It is
    // queued to the thread the operation lives in, which need not be this one.
    if (thread() == QThread::currentThread())
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);

    QStringList files = callback.extractedFiles();
    // Directories that stood at an entry's path before are the user's.
    if (!m_existingDirectories.isEmpty())
        files.removeIf([this](const QString &f) { return m_existingDirectories.contains(QDir::cleanPath(f)); });
    if (!m_impliedDirectories.isEmpty()) {
        QSet<QString> recorded;
        for (const QString &file : std::as_const(files))
            recorded.insert(QDir::cleanPath(file));
        for (const QString &dir : std::as_const(m_impliedDirectories)) {
            if (!recorded.contains(dir) && QFileInfo(dir).isDir())
                files.append(dir);
        }
    }
    m_impliedDirectories.clear();
    addIntermediateDirectories(targetDir, files);

    if (!receiver.success()) {
        // A failed extraction leaves what was there before: what it wrote
        // goes, the files it moved aside come back, and nothing is recorded.
        rollBack(files);
        setError(ErrorFailed, receiver.errorString());
        return false;
    }

    QString recordError;
    if (!writeRecord(archivePath, files, &recordError)) {
        rollBack(files);
        setError(ErrorFailed, recordError);
        return false;
    }
    // The files moved aside stay until the run ends: a rollback puts them
    // back (see undoOperation() and the destructor).
    return true;
}

bool ExtractArchiveOperation::prepareAllEntryPaths(const QString &archivePath)
{
    std::unique_ptr<AbstractArchive> archive(ArchiveFactory::instance().create(archivePath));
    if (!archive || !archive->open(QIODevice::ReadOnly)) {
        setError(ErrorFailed, tr("Cannot open archive \"%1\" for reading: %2")
                                  .arg(archivePath, archive ? archive->errorString() : QString()));
        return false;
    }
    const QList<ArchiveItemInfo> entries = archive->list();
    if (entries.isEmpty()) {
        setError(ErrorFailed, tr("Error while reading contents of archive \"%1\": %2")
                                  .arg(archivePath, archive->errorString()));
        return false;
    }
    // The count spares the archive layer a pass of its own.
    m_totalEntries = entries.size();
    try {
        for (const ArchiveItemInfo &entry : entries)
            prepareEntryPath(QDir::cleanPath(m_cleanTarget + QLatin1Char('/') + entry.path));
    } catch (const Error &error) {
        restoreBackups();
        setError(ErrorFailed, error.message());
        return false;
    }
    return true;
}

void ExtractArchiveOperation::rollBack(const QStringList &files)
{
    if (!files.isEmpty())
        removeRecordedFiles(files);
    restoreBackups();
    setValue(QStringLiteral("files"), QStringList());
}

void ExtractArchiveOperation::restoreBackups()
{
    for (const auto &backup : std::as_const(m_backupFiles)) {
        if (!pathExists(backup.second))
            continue;
        // Whatever is at the path now came from the archive.
        const QFileInfo now(backup.first);
        if (now.isSymLink() || (now.exists() && !now.isDir()))
            QFile::remove(backup.first);
        QString reason;
        if (!renamePath(backup.second, backup.first, true, &reason)) {
            qCWarning(lcInstallerInstallLog).noquote()
                << "Cannot restore" << backup.second << "to" << backup.first << ":" << reason;
        }
    }
    m_backupFiles.clear();
}

bool ExtractArchiveOperation::writeRecord(const QString &archivePath, QStringList files, QString *errorString)
{
    const QString install = installDir();
    QString baseBinary;
    if (PackageManagerCore *core = packageManager())
        baseBinary = core->toNativeSeparators(core->substituteVariables(core->installerBaseBinary()));

    // The folder and name come from the archive path as it is meant, "sub/.."
    // and relative parts resolved, so the record never leaves its folder.
    const QString path = archivePath.contains(QLatin1String("://"))
        ? QDir::cleanPath(archivePath) : QDir::cleanPath(QFileInfo(archivePath).absoluteFilePath());
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString folder = parts.size() >= 2 ? parts.at(parts.size() - 2) : QString();
    if (folder.endsWith(QLatin1Char(':')))
        folder.clear(); // "installer://archive" names no folder
    const QString archiveName = parts.isEmpty() ? QStringLiteral("archive") : parts.last();
    QString recordBase = archiveName;
    const qsizetype dot = recordBase.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        recordBase.truncate(dot);

    const QString resourcesDir = install + QLatin1String("/installerResources");
    const QString folderDir = folder.isEmpty() ? resourcesDir : resourcesDir + QLatin1Char('/') + folder;
    // The archive just extracted (or an earlier one) may have put a link at
    // either folder; the record is never written through one.
    for (const QString &path : { resourcesDir, folderDir }) {
        struct stat status;
        if (::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISLNK(status.st_mode)) {
            *errorString = tr("Cannot write the record of the extracted files: \"%1\" is a symbolic link.")
                               .arg(QDir::toNativeSeparators(path));
            return false;
        }
    }
    const bool hadResources = QFileInfo(resourcesDir).isDir();
    const bool hadFolder = QFileInfo(folderDir).isDir();
    if (!createDirectoryWithParents(folderDir)) {
        *errorString = tr("Cannot write the record of the extracted files: cannot create directory \"%1\".")
                           .arg(QDir::toNativeSeparators(folderDir));
        return false;
    }
    if (!hadResources)
        setDefaultFilePermissionsForPath(resourcesDir, QFileDevice::Permissions(0x7755));
    if (!hadFolder)
        setDefaultFilePermissionsForPath(folderDir, QFileDevice::Permissions(0x7755));
    const auto dropNewFolders = [&] {
        if (!hadFolder)
            QDir().rmdir(folderDir);
        if (!hadResources)
            QDir().rmdir(resourcesDir);
    };

    // Archives whose names differ only in their last suffix (data.tar.gz,
    // data.tar.xz) each get a record of their own: a record that is there
    // belongs to another extraction and is never written over.
    QFile record;
    QStringList candidates { recordBase + QLatin1String(".txt"), archiveName + QLatin1String(".txt") };
    for (int i = 1; !record.isOpen() && i < 1000; ++i) {
        const QString name = candidates.isEmpty()
            ? archiveName + QLatin1Char('.') + QString::number(i) + QLatin1String(".txt") : candidates.takeFirst();
        record.setFileName(folderDir + QLatin1Char('/') + name);
        if (record.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            break;
        if (record.error() != QFileDevice::OpenError || !pathExists(record.fileName()))
            break;
    }
    if (!record.isOpen()) {
        qCWarning(lcInstallerInstallLog) << "Cannot open file for writing " << record.fileName() << ":"
                                         << record.errorString();
        *errorString = tr("Cannot write the record of the extracted files \"%1\": %2")
                           .arg(QDir::toNativeSeparators(record.fileName()), record.errorString());
        dropNewFolders();
        return false;
    }
    setDefaultFilePermissionsForPath(record.fileName(), QFileDevice::Permissions(0x6644));
    for (qsizetype i = 0; i < files.size(); ++i) {
        if (!baseBinary.isEmpty() && files.at(i).startsWith(baseBinary)) {
            files.clear();
            break;
        }
        files[i] = toRelocatablePath(files.at(i), install, RelocationMode::CleanPath);
    }
    if (!files.isEmpty()) {
        QDataStream stream(&record);
        stream.setVersion(RecordStreamVersion);
        stream << files;
    }
    if (!record.flush() || record.error() != QFileDevice::NoError) {
        *errorString = tr("Cannot write the record of the extracted files \"%1\": %2")
                           .arg(QDir::toNativeSeparators(record.fileName()), record.errorString());
        record.close();
        record.remove();
        dropNewFolders();
        return false;
    }
    record.close();
    setValue(QStringLiteral("files"), record.fileName());
    return true;
}

void ExtractArchiveOperation::addIntermediateDirectories(const QString &targetDir, QStringList &paths) const
{
    PackageManagerCore *core = packageManager();
    if (!core)
        return;
    QDir dir(targetDir);
    const QDir top(core->value(QStringLiteral("TargetDir")));
    if (dir == top)
        return;
    QString path = dir.absolutePath();
    if (!isPathInside(path, top.absolutePath()))
        return;
    for (;;) {
        // A directory that was there before the extraction is not ours.
        if (!paths.contains(path) && m_createdTargetDirectories.contains(QDir::cleanPath(path)))
            paths.append(path);
        if (!dir.cdUp() || dir == top)
            break;
        path = dir.absolutePath();
    }
}

namespace {
// Reads one record file: a stream of the extracted paths, those under the
// target directory stored against "@RELOCATABLE_PATH@".
QStringList readRecordFile(const QString &fileName, const QString &targetDir, QString *errorString)
{
    QFile file(fileName);
    if (fileName.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        if (errorString)
            *errorString = file.errorString();
        return {};
    }
    QStringList files;
    QDataStream stream(&file);
    stream.setVersion(RecordStreamVersion);
    stream >> files;
    if (stream.status() != QDataStream::Ok)
        return {};
    for (QString &f : files)
        f = fromRelocatablePath(f, targetDir, RelocationMode::CleanPath);
    return files;
}
} // namespace

QStringList ExtractArchiveOperation::loadRecordedFiles(const QString &targetDir)
{
    const QString dataFile = value(QStringLiteral("files")).toString();
    m_relocatedDataFileName = fromRelocatablePath(dataFile, targetDir, RelocationMode::CleanPath);

    QString error;
    const QStringList files = readRecordFile(m_relocatedDataFileName, targetDir, &error);
    if (!error.isNull()) {
        qCWarning(lcInstallerInstallLog) << "Cannot open file " << m_relocatedDataFileName << " for reading:"
                                         << error << ". Component is already uninstalled "
                                         << "or file is manually deleted.";
    }
    return files;
}

bool ExtractArchiveOperation::undoOperation()
{
    const QString targetDir = installDir();
    const QVariant record = value(QStringLiteral("files"));
    if (record.metaType().id() == QMetaType::QStringList) {
        const QStringList files = record.toStringList();
        if (!files.isEmpty())
            removeRecordedFiles(files);
    } else {
        const QStringList files = loadRecordedFiles(targetDir);
        if (!files.isEmpty())
            removeRecordedFiles(files);
        deleteDataFile(m_relocatedDataFileName);
    }
    QDir(targetDir).rmdir(QStringLiteral("installerResources"));
    // In the run that extracted, the files the archive overwrote come back.
    restoreBackups();
    return true;
}

QStringList ExtractArchiveOperation::recordedFiles(const NyUpdater::UpdateOperation *operation,
                                                   const QString &targetDir)
{
    if (!operation)
        return {};
    const QVariant files = operation->value(QStringLiteral("files"));
    if (files.metaType().id() == QMetaType::QStringList)
        return files.toStringList();
    return readRecordFile(fromRelocatablePath(files.toString(), targetDir, RelocationMode::CleanPath), targetDir,
                          nullptr);
}

ExtractArchiveOperation::RemovalScope ExtractArchiveOperation::removalScope() const
{
    const auto resolved = [](const QString &dir) {
        const QString canonical = QFileInfo(dir).canonicalFilePath();
        return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(dir).absoluteFilePath()) : canonical;
    };
    const QString install = installDir();
    return RemovalScope { resolved(arguments().value(1)), install.isEmpty() ? QString() : resolved(install) };
}

bool ExtractArchiveOperation::mayRemove(const QString &path, const RemovalScope &scope)
{
    // Judged on the path with its folders' links resolved, so that a target
    // named through a link and a link on the way that leads out are told
    // apart.
    const QFileInfo info(path);
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (folder.isEmpty())
        return false;
    const QString resolved = QDir::cleanPath(folder + QLatin1Char('/') + info.fileName());
    if (isPathInside(resolved, scope.target))
        return true;
    // Directories between the target and the installation's directory that
    // the extraction created count as well.
    return !scope.install.isEmpty() && isPathInside(resolved, scope.install) && resolved != scope.install
        && isPathInside(scope.target, resolved);
}

void ExtractArchiveOperation::removeRecordedFiles(const QStringList &recorded)
{
    // A file that another installed component ships as well stays for it.
    QStringList paths;
    paths.reserve(recorded.size());
    for (const QString &path : recorded) {
        if (m_filesOfOtherOwners.contains(QDir::cleanPath(path))) {
            qCDebug(lcInstallerInstallLog).noquote() << "Keeping" << QDir::toNativeSeparators(path)
                                                     << ": another installed component ships it too.";
            continue;
        }
        paths.append(path);
    }
    WorkerThread *thread = new WorkerThread(this, paths);
    thread->setObjectName(QStringLiteral("ExtractArchive"));
    connect(thread, &WorkerThread::currentFileChanged, this, &ExtractArchiveOperation::outputTextChanged);
    connect(thread, &WorkerThread::progressChanged, this, &ExtractArchiveOperation::progressChanged);

    emit outputTextChanged(tr("Removing files extracted from \"%1\"")
                               .arg(QFileInfo(arguments().value(0)).fileName()));
    QEventLoop loop;
    connect(thread, &QThread::finished, &loop, &QEventLoop::quit);
    thread->start();
    if (!thread->isFinished())
        loop.exec();
    thread->wait();
    thread->deleteLater();
}

void ExtractArchiveOperation::deleteDataFile(const QString &fileName)
{
    if (fileName.isEmpty()) {
        qCWarning(lcInstallerInstallLog) << Q_FUNC_INFO << "data file name cannot be empty.";
        return;
    }
    QFile file(fileName);
    if (file.remove()) {
        QDir dir = QFileInfo(fileName).dir();
        if (dir.exists() && dir.isEmpty())
            dir.rmdir(dir.absolutePath());
    } else {
        qCWarning(lcInstallerInstallLog) << "Cannot remove data file" << file.fileName();
    }
}

bool ExtractArchiveOperation::checkOperation()
{
    return true;
}

qint64 ExtractArchiveOperation::sizeHint()
{
    if (arguments().size() != 2)
        return UpdateOperation::sizeHint();
    if (hasValue(QStringLiteral("sizeHint")))
        return value(QStringLiteral("sizeHint")).toLongLong();
    const qint64 size = QFileInfo(arguments().at(0)).size();
    setValue(QStringLiteral("sizeHint"), QString::number(size));
    return size;
}

// -- WorkerThread

WorkerThread::WorkerThread(ExtractArchiveOperation *op, const QStringList &files, QObject *parent)
    : QThread(parent)
    , m_files(files)
    , m_op(op)
{
}

void WorkerThread::run()
{
    // Each directory with its depth, counted once rather than per comparison.
    QList<QPair<qsizetype, QString>> directories;
    QSet<QString> candidateFolders;
    const ExtractArchiveOperation::RemovalScope scope = m_op->removalScope();
    const bool verbose = LogManager::instance().verboseLevel() == 2;
    const double total = double(m_files.size());
    int removed = 0;
    for (const QString &file : std::as_const(m_files)) {
        if (verbose)
            emit currentFileChanged(file);
        ++removed;
        emit progressChanged(double(removed) / total);

        // Whatever a record lists, nothing outside the extraction's own
        // directories is touched.
        if (!ExtractArchiveOperation::mayRemove(file, scope))
            continue;
        const QFileInfo fi(file);
        // Anything that is not a directory goes as it is: files, links and
        // FIFOs alike.
        if (fi.isDir() && !fi.isSymLink()) {
            candidateFolders.insert(fi.absoluteFilePath());
        } else {
            if (fi.isSymLink() || fi.exists())
                m_op->deleteFileOrScheduleDeletion(fi.absoluteFilePath());
            // A folder that another component's files kept in place when
            // its own record went is no longer listed anywhere: it goes
            // with the last file in it (removed here or set aside by an
            // update), when nothing else is left.
            for (QString folder = fi.absolutePath(); isPathInside(folder, scope.target) && folder != scope.target
                 && !candidateFolders.contains(folder); folder = QFileInfo(folder).absolutePath()) {
                candidateFolders.insert(folder);
            }
        }
    }
    for (const QString &folder : std::as_const(candidateFolders)) {
        if (ExtractArchiveOperation::mayRemove(folder, scope))
            directories.append({ folder.split(QLatin1Char('/'), Qt::SkipEmptyParts).size(), folder });
    }

    // Deepest first, so that a directory is empty when its turn comes.
    std::sort(directories.begin(), directories.end(), [](const auto &lhs, const auto &rhs) {
        if (lhs.first != rhs.first)
            return lhs.first > rhs.first;
        return lhs.second < rhs.second;
    });
    for (const auto &dir : std::as_const(directories))
        QDir().rmdir(dir.second);
}

} // namespace Ostra
