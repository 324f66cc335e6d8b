#include <foundation/temppaths.h>
#include <foundation/temppaths_p.h>

#include <foundation/errors.h>
#include <foundation/fileutils.h>
#include <foundation/lockfile.h>
#include <foundation/loggingcategories.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryFile>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace Ostra {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("Ostra", text);
}

} // namespace

QString userRuntimeDirectory()
{
    const QByteArray path = qgetenv("XDG_RUNTIME_DIR");
    if (path.isEmpty() || !path.startsWith('/'))
        return QString();
    struct stat info {};
    if (::stat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()
        || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return QString();
    }
    return QDir::cleanPath(QFile::decodeName(path));
}

QString randomName()
{
    static const QString alphabet =
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890");
    QString name;
    name.reserve(5);
    for (int i = 0; i < 5; ++i)
        name.append(alphabet.at(QRandomGenerator::global()->generate() % alphabet.size()));
    return name;
}

QString firstFreeTemporaryName(const QString &templ, const QString &random)
{
    for (quint64 n = 1;; ++n) {
        const QString candidate =
            QStringLiteral("%1.tmp.%2.%3").arg(templ, random, QString::number(n));
        if (!entryExists(candidate))
            return candidate;
    }
}

QString makeTemporaryFileName(const QString &templ)
{
    if (templ.isEmpty()) {
        QTemporaryFile file(QDir::tempPath() + QLatin1String("/okt-XXXXXX"));
        if (!file.open()) {
            throw Error(tr("Cannot open temporary file: %1").arg(file.errorString()));
        }
        return file.fileName();
    }

    const QString candidate = firstFreeTemporaryName(templ, randomName());
    QFile file(candidate);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        throw Error(tr("Cannot open temporary file for template %1: %2")
                        .arg(templ, file.errorString()));
    }
    file.close();
    file.remove();
    return candidate;
}

QDir createTemporaryDirectory(const QString &templ)
{
    const QString random = randomName();
    const QString base = QDir::tempPath() + QLatin1Char('/') + templ + random;
    QString path;
    for (quint64 n = 1;; ++n) {
        path = base + QString::number(n);
        // mkdir is the test and the creation in one step: a directory that
        // appears meanwhile is never handed out as ours.
        if (::mkdir(QFile::encodeName(path).constData(), 0777) == 0 || errno != EEXIST)
            break;
    }
    return QDir(path);
}

TempPathDeleter::TempPathDeleter(const QStringList &paths)
{
    add(paths);
}

TempPathDeleter::~TempPathDeleter()
{
    releaseAndDeleteAll();
}

void TempPathDeleter::add(const QString &path)
{
    m_paths.insert(path);
}

void TempPathDeleter::add(const QStringList &paths)
{
    for (const QString &path : paths)
        add(path);
}

void TempPathDeleter::releaseAndDelete(const QString &path)
{
    if (!m_paths.remove(path))
        return;
    try {
        if (QFileInfo(path).isDir()) {
            removeTree(path, false);
        } else if (entryExists(path)) {
            QFile file(path);
            if (!file.remove()) {
                throw Error(tr("Cannot remove file \"%1\": %2").arg(path, file.errorString()));
            }
        }
    } catch (const Error &error) {
        qCritical().noquote() << "void Ostra::TempPathDeleter::releaseAndDelete(const QString&)"
                              << "Exception caught:" << error.message();
    } catch (...) {
        qCritical().noquote() << "void Ostra::TempPathDeleter::releaseAndDelete(const QString&)"
                              << "Unknown exception caught.";
    }
}

void TempPathDeleter::releaseAndDeleteAll()
{
    const QSet<QString> paths = m_paths;
    for (const QString &path : paths)
        releaseAndDelete(path);
}

void removeDirectoryThreaded(const QString &path, bool ignoreErrors)
{
    RemoveDirectoryThread thread(path, ignoreErrors);
    QEventLoop loop;
    QObject::connect(&thread, &QThread::finished, &loop, &QEventLoop::quit);
    thread.start(QThread::currentThread()->priority());
    loop.exec();
    thread.wait();
    if (!thread.error().isEmpty())
        throw Error(thread.error());
}

// -- folders of one run

namespace {

constexpr char RunLockName[] = ".okt-run.lock";

} // namespace

class RunDirectory::Private
{
public:
    QString path;
    QString error;
    std::unique_ptr<NyUpdater::LockFile> lock;
};

RunDirectory::RunDirectory(const QString &templ)
    : d(new Private)
{
    // The name carries the process ID: a run killed after making the folder
    // but before its lock names it leaves a folder that only the name tells
    // the owner of.
    QByteArray pattern = QFile::encodeName(QDir::tempPath() + QLatin1Char('/') + templ
                                           + QString::number(qint64(::getpid())) + QLatin1String("-XXXXXX"));
    if (!::mkdtemp(pattern.data())) {
        d->error = tr("Cannot create a temporary directory in \"%1\": %2")
                       .arg(QDir::toNativeSeparators(QDir::tempPath()), errnoToString(errno));
        return;
    }
    d->path = QFile::decodeName(pattern);
    d->lock = std::make_unique<NyUpdater::LockFile>(d->path + QLatin1Char('/') + QLatin1String(RunLockName));
    if (!d->lock->lock()) {
        d->error = d->lock->errorString();
        d->lock.reset();
        ::rmdir(pattern.constData());
        d->path.clear();
    }
}

RunDirectory::~RunDirectory()
{
    if (d->path.isEmpty())
        return;
    // The lock goes last, so that no other run takes the folder for one
    // that was abandoned while it is still being removed.
    const QFileInfoList entries = QDir(d->path).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (entry.fileName() == QLatin1String(RunLockName))
            continue;
        try {
            if (entry.isDir() && !entry.isSymLink())
                removeTree(entry.filePath(), false);
            else if (!QFile::remove(entry.filePath()))
                throw Error(tr("Cannot remove file \"%1\".").arg(QDir::toNativeSeparators(entry.filePath())));
        } catch (const Error &error) {
            qCWarning(lcInstallerInstallLog).noquote() << error.message();
        }
    }
    d->lock->unlock(); // unlinks the lock file
    d->lock.reset();
    if (::rmdir(QFile::encodeName(d->path).constData()) != 0) {
        qCWarning(lcInstallerInstallLog).noquote()
            << tr("Cannot remove temporary directory \"%1\": %2")
                   .arg(QDir::toNativeSeparators(d->path), errnoToString(errno));
    }
}

bool RunDirectory::isValid() const
{
    return !d->path.isEmpty();
}

QString RunDirectory::errorString() const
{
    return d->error;
}

QString RunDirectory::path() const
{
    return d->path;
}

QString RunDirectory::filePath(const QString &name) const
{
    return d->path + QLatin1Char('/') + name;
}

namespace {

// The process that made the run folder of this name, from the
// "<template><pid>-XXXXXX" form; -1 when the name has none.
qint64 creatorOf(const QString &folderName)
{
    static const QRegularExpression pattern(QStringLiteral("-([1-9][0-9]*)-[A-Za-z0-9]{6}$"));
    const QRegularExpressionMatch match = pattern.match(folderName);
    bool ok = false;
    const qint64 pid = match.hasMatch() ? match.captured(1).toLongLong(&ok) : -1;
    return ok && pid > 0 && pid <= std::numeric_limits<pid_t>::max() ? pid : -1;
}

bool processEnded(qint64 pid)
{
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

} // namespace

int removeAbandonedRunDirectories()
{
    int removed = 0;
    const QFileInfoList candidates = QDir::temp().entryInfoList(
        { QStringLiteral("okt-*") }, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QFileInfo &candidate : candidates) {
        const QString lockPath = candidate.absoluteFilePath() + QLatin1Char('/') + QLatin1String(RunLockName);
        struct stat folder;
        struct stat lock;
        if (::lstat(QFile::encodeName(candidate.absoluteFilePath()).constData(), &folder) != 0
            || !S_ISDIR(folder.st_mode) || folder.st_uid != ::geteuid())
            continue; // not a folder, or another user's
        const bool lockWritten = ::lstat(QFile::encodeName(lockPath).constData(), &lock) == 0
            && S_ISREG(lock.st_mode) && lock.st_size != 0;
        if (!lockWritten) {
            // A run that is just taking its lock (the process ID is written
            // once it holds it), or one killed before it had written it:
            // only the latter's maker has ended.
            const qint64 creator = creatorOf(candidate.fileName());
            if (creator < 0 || !processEnded(creator))
                continue;
        } else {
            NyUpdater::LockFile taken(lockPath);
            if (!taken.lock())
                continue; // the run still holds it
        }
        try {
            removeTree(candidate.absoluteFilePath(), false);
            qCDebug(lcInstallerInstallLog).noquote()
                << "Removed the temporary directory of an ended run:" << candidate.absoluteFilePath();
            ++removed;
        } catch (const Error &error) {
            qCWarning(lcInstallerInstallLog).noquote() << error.message();
        }
    }
    return removed;
}

} // namespace Ostra

RemoveDirectoryThread::RemoveDirectoryThread(const QString &path, bool ignoreErrors,
                                             QObject *parent)
    : QThread(parent)
    , m_path(path)
    , m_ignore(ignoreErrors)
{
    setObjectName(QStringLiteral("RemoveDirectory"));
}

void RemoveDirectoryThread::run()
{
    try {
        Ostra::removeTree(m_path, m_ignore);
    } catch (const Ostra::Error &error) {
        m_error = error.message();
    }
}
