#pragma once

#include <QtCore/QDir>
#include <QtCore/QScopedPointer>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QThread>

namespace Ostra {

// Five characters drawn from [a-zA-Z1-90].
QString randomName();
// An unused file name "<template>.tmp.<random>.<n>", or one in the system
// temporary directory when templ is empty. Throws Ostra::Error when no file
// of that name can be created.
QString makeTemporaryFileName(const QString &templ = QString());
// Creates "<tempdir>/<template><random><n>"; the caller checks that it exists.
QDir createTemporaryDirectory(const QString &templ = QString());

// The user's runtime folder ($XDG_RUNTIME_DIR) when it is a folder of this
// user that no other user may write to; empty otherwise. Files at fixed
// names belong there: in the shared temporary folder another user can plant
// a link or a file of their own at such a name first.
QString userRuntimeDirectory();

// Deletes the registered paths (directories as whole trees) when released or
// destroyed. Never throws: failures are logged.
class TempPathDeleter
{
    Q_DISABLE_COPY(TempPathDeleter)

public:
    explicit TempPathDeleter(const QStringList &paths = QStringList());
    ~TempPathDeleter();

    void add(const QString &path);
    void add(const QStringList &paths);

    void releaseAndDelete(const QString &path);
    void releaseAndDeleteAll();

private:
    QSet<QString> m_paths;
};

// A folder of one run in the system temporary directory,
// "<tempdir>/<template><pid>-XXXXXX" (mode 0700), marked by a lock file that
// the run holds while the object lives. The destructor removes the folder.
// When the run is killed, the lock goes with the process, and a later run's
// removeAbandonedRunDirectories() takes the folder away.
class RunDirectory
{
    Q_DISABLE_COPY(RunDirectory)

public:
    explicit RunDirectory(const QString &templ);
    ~RunDirectory();

    // False when the folder or its lock could not be made; errorString() says why.
    bool isValid() const;
    QString errorString() const;
    QString path() const;
    QString filePath(const QString &name) const;

private:
    class Private;
    QScopedPointer<Private> d;
};

// Removes the folders of this user's runs in the system temporary directory
// whose run ended without removing them: their lock file names a process and
// nobody holds the lock, or the run that made the folder ended before its
// lock file named it. Returns how many were removed; failures are logged.
int removeAbandonedRunDirectories();

// Removes the tree at path on a thread of its own while the calling thread
// runs a local event loop. Throws Ostra::Error with the removal's message.
void removeDirectoryThreaded(const QString &path, bool ignoreErrors = false);

} // namespace Ostra

class RemoveDirectoryThread : public QThread
{
public:
    explicit RemoveDirectoryThread(const QString &path, bool ignoreErrors = false,
                                   QObject *parent = nullptr);

    QString error() const { return m_error; }

protected:
    void run() override;

private:
    QString m_error;
    QString m_path;
    bool m_ignore;
};
