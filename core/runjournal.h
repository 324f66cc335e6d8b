#pragma once

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFlags>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace NyUpdater {
class UpdateOperation;
}

namespace Ostra {

// The journal of a run that changes an installation: before each step
// changes the disk, one line says what is about to happen and how it is
// taken back (the operation in its stored form), in a file in the target
// directory that grows by appends and is synced as it grows. A run that
// ends, however it ends, removes it; one that is killed leaves it, and the
// next start that may change the installation reads it to undo the run or,
// past its commit point, to finish it.
//
// Every line is "<tag> <number> <base64 text>\n"; a last line without its
// newline was cut by the kill and is not read.
class RunJournal
{
    Q_DISABLE_COPY(RunJournal)

public:
    enum class Kind { Installation, Update, Removal, Purge };
    enum Flag {
        NoFlags = 0,
        // No installation was in the target directory before the run.
        FirstInstallation = 0x1,
        // The run made the target directory.
        CreatedTarget = 0x2,
        // A purge that takes the target directory with it.
        RemovesTarget = 0x4,
    };
    Q_DECLARE_FLAGS(Flags, Flag)

    // One operation as the journal last saw it.
    struct Step
    {
        int id = 0;
        QString name;
        QString xml;
        bool finished = false;
    };

    // What a journal file says.
    struct Contents
    {
        Kind kind = Kind::Installation;
        Flags flags;
        // Operations of the run, in the order they were begun, that are
        // still in effect (not rolled back by the run itself).
        QList<Step> performed;
        // Operations of the installation whose undo was begun, in that
        // order, and that the run has not performed again itself.
        QList<Step> undone;
        // Paths an extraction was about to make, in that order.
        QStringList made;
        // Existing files an extraction moved aside: (path, where it is now).
        QList<QPair<QString, QString>> movedAside;
        bool commitBegun = false;
        bool committed = false;
    };

    RunJournal() = default;
    ~RunJournal();

    static QString fileName(const QString &targetDirectory);
    static QString kindText(Kind kind);

    // Creates the journal of a run in targetDirectory. Throws Ostra::Error.
    void begin(const QString &targetDirectory, Kind kind, Flags flags);
    // The run has ended and left the installation as its records say.
    void end();
    // The run stops without ending: the journal stays for the next start.
    void abandon();
    // Opens the journal again through the file engine of now: after the
    // elevated server that held it was replaced by a new one. Throws
    // Ostra::Error.
    void reopen();
    bool isOpen() const { return m_file.isOpen(); }

    // The journal of the run in progress, for the extraction's workers.
    static RunJournal *active();

    // An operation of this run is about to be performed; it has been.
    void aboutToPerform(const NyUpdater::UpdateOperation *operation);
    void performed(const NyUpdater::UpdateOperation *operation);
    // An operation of this run was undone by the run's own rollback.
    void rolledBack(const NyUpdater::UpdateOperation *operation);
    // An operation of the installation is about to be undone; it has been.
    void aboutToUndo(const NyUpdater::UpdateOperation *operation);
    void undone(const NyUpdater::UpdateOperation *operation);
    // An operation the run undid was performed again by the run itself.
    void restored(const NyUpdater::UpdateOperation *operation);
    // An extraction is about to make path (thread-safe).
    void aboutToMake(const QString &path);
    // An extraction moved the file at path to backup (thread-safe).
    void movedAside(const QString &path, const QString &backup);
    // Syncs the files and folders the extractions made (each file system
    // they are on, data and folders at once) and the journal: the step
    // before the records name them. Throws Ostra::Error when the journal
    // cannot be synced.
    void syncMadeFiles();
    // The new records are written and about to be put in place; they are.
    void aboutToCommit();
    void committed();

    // Reads a journal. Throws Ostra::Error naming the file and the cause.
    static Contents read(const QString &fileName);

private:
    int idOf(const NyUpdater::UpdateOperation *operation);
    void append(char tag, int id, const QString &text, bool sync);
    bool writeLine(const QByteArray &line, bool sync);

    QFile m_file;
    QString m_path;
    QMutex m_mutex;
    QHash<const NyUpdater::UpdateOperation *, int> m_ids;
    QStringList m_made;
    QElapsedTimer m_sinceSync;
    int m_nextId = 1;
};

} // namespace Ostra

Q_DECLARE_OPERATORS_FOR_FLAGS(Ostra::RunJournal::Flags)
