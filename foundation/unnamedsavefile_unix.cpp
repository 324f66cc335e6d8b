/*
 * Saves data so that the target path changes in a single step at the end. open() picks one of two
 * ways: a descriptor without a name in the target's folder, wrapped by a QFile, or a QSaveFile
 * where such descriptors are refused. device() and commit() test for the QSaveFile first, so at
 * most one way is in use at a time. The order is open(), writes through device(), then commit();
 * cancelWriting() drops whatever was not committed.
 */
#include <foundation/unnamedsavefile.h>

#include <foundation/fileutils.h>
#include <foundation/temppaths.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>

#include <memory>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace Ostra {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("Ostra::UnnamedSaveFile", text);
}

} // namespace

class UnnamedSaveFile::Private
{
public:
    QString fileName;
    QString error;
    // Owned by this object, with -1 for none. The QFile is opened on it with DontCloseHandle, so
    // closing the QFile leaves the descriptor usable for fsync() and linkat().
    int handle = -1;
    QFile unnamed;
    std::unique_ptr<QSaveFile> named; // where there are no unnamed files

    void closeHandle()
    {
        unnamed.close();
        if (handle >= 0)
            ::close(handle);
        handle = -1;
    }
};

UnnamedSaveFile::UnnamedSaveFile(const QString &fileName)
    : d(new Private)
{
    d->fileName = fileName;
}

UnnamedSaveFile::~UnnamedSaveFile()
{
    cancelWriting();
}

QString UnnamedSaveFile::fileName() const
{
    return d->fileName;
}

QString UnnamedSaveFile::errorString() const
{
    return d->error;
}

bool UnnamedSaveFile::open()
{
    cancelWriting();
    const QString folder = QFileInfo(d->fileName).absolutePath();
    d->handle = ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (d->handle >= 0) {
        if (d->unnamed.open(d->handle, QIODevice::WriteOnly, QFileDevice::DontCloseHandle))
            return true;
        d->error = d->unnamed.errorString();
        d->closeHandle();
        return false;
    }
    // These three codes mean that the file system or the kernel does not know O_TMPFILE, which the
    // QSaveFile below makes up for. Others, such as ENOENT for a missing folder, are reported at
    // once.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        d->error = tr("Cannot create a file in \"%1\": %2")
                       .arg(QDir::toNativeSeparators(folder), errnoToString(errno));
        return false;
    }
    d->named = std::make_unique<QSaveFile>(d->fileName);
    if (d->named->open(QIODevice::WriteOnly))
        return true;
    d->error = d->named->errorString();
    d->named.reset();
    return false;
}

QFileDevice *UnnamedSaveFile::device()
{
    if (d->named)
        return d->named.get();
    return &d->unnamed;
}

bool UnnamedSaveFile::commit()
{
    if (d->named) {
        const bool committed = d->named->commit();
        if (!committed)
            d->error = d->named->errorString();
        d->named.reset();
        return committed;
    }
    if (d->handle < 0) {
        d->error = tr("The file \"%1\" is not open.").arg(QDir::toNativeSeparators(d->fileName));
        return false;
    }
    const auto fail = [this](const QString &reason) {
        d->error = tr("Cannot write \"%1\": %2").arg(QDir::toNativeSeparators(d->fileName), reason);
        d->closeHandle();
        return false;
    };
    // Pushes Qt's buffer down to the descriptor; error() also catches a write that failed earlier
    // and went unnoticed by the writer.
    if (!d->unnamed.flush() || d->unnamed.error() != QFileDevice::NoError)
        return fail(d->unnamed.errorString());
    d->unnamed.close();
    // Has to come before the rename, or a crash could leave the target's name on contents that
    // never reached the disk.
    if (::fsync(d->handle) != 0)
        return fail(errnoToString(errno));

    // Linked under a fresh name beside the target, then renamed over it.
    const QByteArray source = "/proc/self/fd/" + QByteArray::number(d->handle);
    // linkat() cannot replace an existing file, hence the detour over a hidden name: "/data/a.txt"
    // is linked as, say, "/data/.a.txt.x7Kq2".
    const QString base = QFileInfo(d->fileName).absolutePath() + QLatin1String("/.")
        + QFileInfo(d->fileName).fileName() + QLatin1Char('.');
    QString linked;
    for (int attempt = 0; attempt < 16 && linked.isEmpty(); ++attempt) {
        const QString candidate = base + randomName();
        // The /proc entry is itself a symbolic link; AT_SYMLINK_FOLLOW makes linkat() link the
        // open file behind it.
        if (::linkat(AT_FDCWD, source.constData(), AT_FDCWD, QFile::encodeName(candidate).constData(),
                     AT_SYMLINK_FOLLOW) == 0) {
            linked = candidate;
        } else if (errno != EEXIST) {
            return fail(errnoToString(errno));
        }
    }
    if (linked.isEmpty())
        return fail(errnoToString(EEXIST));
    if (::rename(QFile::encodeName(linked).constData(), QFile::encodeName(d->fileName).constData()) != 0) {
        // Kept before unlink(), which may overwrite errno.
        const int error = errno;
        ::unlink(QFile::encodeName(linked).constData());
        return fail(errnoToString(error));
    }
    d->closeHandle();
    return true;
}

// Harmless when nothing is open, as after commit(). Closing the descriptor is enough to discard
// the data, since no name refers to it.
void UnnamedSaveFile::cancelWriting()
{
    if (d->named) {
        d->named->cancelWriting();
        d->named.reset();
    }
    d->closeHandle();
}

} // namespace Ostra
