#pragma once

#include <core/packagemanagercore.h>
#include <operations/updateoperation.h>

#include <QtCore/QObject>
#include <QtCore/QHash>
#include <QtCore/QPair>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtCore/QThread>

namespace Ostra {

class AbstractArchive;

// "Extract": unpacks one archive into a directory in a worker thread. A file
// that the archive overwrites is moved aside right before it is written (for
// an extraction by the elevated server: through the server, before the
// extraction starts), put back when the extraction fails or is undone in the
// same run, and dropped when the run ends. Every path the
// extraction created is recorded in a file below the installation's
// "installerResources", so that undo removes exactly those.
class ExtractArchiveOperation : public QObject, public NyUpdater::UpdateOperation
{
    Q_OBJECT
    Q_INTERFACES(NyUpdater::UpdateOperation)
    Q_DISABLE_COPY(ExtractArchiveOperation)

    class Callback;
    class Receiver;
    class Worker;
    friend class WorkerThread;

public:
    explicit ExtractArchiveOperation(PackageManagerCore *core = nullptr);
    ~ExtractArchiveOperation() override;

    void backup() override;
    bool performOperation() override;
    bool undoOperation() override;
    bool checkOperation() override;
    qint64 sizeHint() override;

    // Removes a record file and its folder once that is empty.
    void deleteDataFile(const QString &fileName);

    // The paths that an "Extract" operation recorded as extracted, as its undo
    // sees them: read from the record file that its value "files" names, with
    // "@RELOCATABLE_PATH@" resolved against targetDir, or that value itself
    // when it holds the list. Empty when there is no readable record.
    static QStringList recordedFiles(const NyUpdater::UpdateOperation *operation, const QString &targetDir);

    // Paths that the records of other installed components list as well:
    // undo leaves them to those components. Set by the core for the undo of
    // one run; not stored.
    void setFilesOfOtherOwners(const QSet<QString> &paths) { m_filesOfOtherOwners = paths; }
    QSet<QString> filesOfOtherOwners() const { return m_filesOfOtherOwners; }

Q_SIGNALS:
    void outputTextChanged(const QString &progress);
    void progressChanged(double progress);

private:
    QString makeBackupName(const QString &path) const;
    bool moveAsideExistingFile(const QString &path, QString *errorString = nullptr);
    void moveAsideIfSafe(const QString &path);
    // Puts back every file that this run moved aside.
    void restoreBackups();
    // Deletes the files moved aside, at the end of the run.
    void dropBackups();
    // Moves aside what is in the way of every entry of the archive, ahead of
    // an extraction that reports its entries only after writing them.
    bool prepareAllEntryPaths(const QString &archivePath);
    // Removes what a failed perform wrote and puts the old files back.
    void rollBack(const QStringList &files);
    bool writeRecord(const QString &archivePath, QStringList files, QString *errorString);
    void addIntermediateDirectories(const QString &targetDir, QStringList &paths) const;
    QStringList loadRecordedFiles(const QString &targetDir);
    void removeRecordedFiles(const QStringList &paths);
    QString installDir() const;
    // The extraction's target and the installation's directory, resolved.
    struct RemovalScope
    {
        QString target;
        QString install;
    };
    RemovalScope removalScope() const;
    static bool mayRemove(const QString &path, const RemovalScope &scope);
    // Called in the worker thread before the archive layer writes a path.
    void prepareEntryPath(const QString &path);

    QSet<QString> m_filesOfOtherOwners;
    QString m_relocatedDataFileName;
    QList<QPair<QString, QString>> m_backupFiles;
    // Some backups were made by the elevated server and are root's.
    bool m_backupsElevated = false;
    qint64 m_totalEntries = 0;
    // Directories that entries need but the archive does not list, and that
    // did not exist before; the extraction creates them silently.
    QStringList m_impliedDirectories;
    // The target directory and its parents that did not exist before perform.
    QSet<QString> m_createdTargetDirectories;
    // Directories that stood at an entry's path before the extraction, and
    // the paths that the extraction has made so far.
    QSet<QString> m_existingDirectories;
    QSet<QString> m_madeDirectories;
    // Bookkeeping of one perform step, used by its worker thread only.
    QString m_cleanTarget;
    QString m_resolvedTarget;
    QSet<QString> m_knownDirectories;
    QHash<QString, bool> m_parentIsSafe;
};

// Removes the recorded paths of an extraction: files first, then the
// directories that became empty, deepest first.
class WorkerThread : public QThread
{
    Q_OBJECT
    Q_DISABLE_COPY(WorkerThread)

public:
    WorkerThread(ExtractArchiveOperation *op, const QStringList &files, QObject *parent = nullptr);

    void run() override;

Q_SIGNALS:
    void currentFileChanged(const QString &filename);
    void progressChanged(double);

private:
    QStringList m_files;
    ExtractArchiveOperation *m_op = nullptr;
};

} // namespace Ostra
