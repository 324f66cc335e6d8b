#include "copydirectoryoperation.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cerrno>

namespace Ostra {

namespace {
const QString filesKey = QStringLiteral("files");

// The directory that holds the last component of path; for a path that ends
// in '/', the path itself.
QString baseDirectory(const QString &path)
{
    if (path.endsWith(QLatin1Char('/')))
        return QDir(path).absolutePath();
    return QFileInfo(path).absolutePath();
}
} // namespace

CopyDirectoryOperation::CopyDirectoryOperation(PackageManagerCore *core)
    : UpdateOperation(core)
{
    setName(QStringLiteral("CopyDirectory"));
}

void CopyDirectoryOperation::backup()
{
}

QString CopyDirectoryOperation::targetBase() const
{
    return baseDirectory(performArguments().value(1));
}

bool CopyDirectoryOperation::performOperation()
{
    if (!checkArgumentCount(2, 3, QLatin1String("<source> <target> [\"forceOverwrite\"]")))
        return false;

    const QStringList args = performArguments();
    const QString sourcePath = args.at(0);
    const QString targetPath = args.at(1);
    bool overwrite = false;
    if (args.size() == 3) {
        if (args.at(2) != QLatin1String("forceOverwrite")) {
            setError(ErrorInvalidArguments, tr("Invalid argument in %1: Third argument needs to be "
                                               "forceOverwrite, if specified.").arg(name()));
            return false;
        }
        overwrite = true;
    }

    for (const QString &path : { sourcePath, targetPath }) {
        const QFileInfo fi(path);
        if (!fi.exists() || !fi.isDir()) {
            setError(ErrorInvalidArguments, tr("Invalid argument in %1: Directory \"%2\" is invalid.")
                                                .arg(name(), QDir::toNativeSeparators(baseDirectory(path))));
            return false;
        }
    }

    const QString sourceBase = baseDirectory(sourcePath);
    const QString destBase = baseDirectory(targetPath);
    const QDir sourceBaseDir(sourceBase);

    QStringList autoPush;
    // Whatever happens below, what was created so far is recorded for undo.
    struct Recorder {
        CopyDirectoryOperation *op;
        QStringList *list;
        ~Recorder() { op->setValue(filesKey, *list); }
    } recorder { this, &autoPush };

    QDirIterator it(sourcePath, QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo fi = it.fileInfo();
        const QString relative = sourceBaseDir.relativeFilePath(fi.absoluteFilePath());
        const QString dest = QDir(destBase).absoluteFilePath(relative);

        if (fi.isSymLink()) {
            const QString linkTarget = fi.symLinkTarget();
            QString newTarget = linkTarget;
            if (isPathInside(linkTarget, sourceBase))
                newTarget = QDir(destBase).absoluteFilePath(sourceBaseDir.relativeFilePath(linkTarget));
            QDir().mkpath(QFileInfo(dest).absolutePath());
            // A path that is already taken is not ours: it is neither
            // replaced nor recorded for undo.
            QFile link(newTarget);
            if (!link.link(dest)) {
                setError(ErrorFailed, tr("Cannot create symbolic link \"%1\" to \"%2\": %3")
                                          .arg(QDir::toNativeSeparators(dest), QDir::toNativeSeparators(newTarget),
                                               link.errorString()));
                return false;
            }
            autoPush.prepend(dest);
            emit outputTextChanged(QDir::toNativeSeparators(autoPush.first()));
        } else if (fi.isDir()) {
            if (!QDir().mkpath(dest)) {
                setError(ErrorInvalidArguments, tr("Cannot create directory \"%1\".")
                                                    .arg(QDir::toNativeSeparators(dest)));
                return false;
            }
        } else if (fi.isFile()) {
            if (overwrite && QFileInfo::exists(dest) && !deleteFileOrScheduleDeletion(dest)) {
                setError(ErrorFailed, tr("Failed to overwrite \"%1\".").arg(QDir::toNativeSeparators(dest)));
                return false;
            }
            // The directory that holds the file (also the copied source
            // directory itself, which the walk does not list) must exist.
            const QString destDir = QFileInfo(dest).absolutePath();
            if (!QFileInfo(destDir).isDir() && !QDir().mkpath(destDir)) {
                setError(ErrorInvalidArguments, tr("Cannot create directory \"%1\".")
                                                    .arg(QDir::toNativeSeparators(destDir)));
                return false;
            }
            QFile file(fi.absoluteFilePath());
            if (!file.copy(dest)) {
                setError(ErrorFailed, tr("Cannot copy file \"%1\" to \"%2\": %3")
                                          .arg(QDir::toNativeSeparators(fi.absoluteFilePath()),
                                               QDir::toNativeSeparators(dest), file.errorString()));
                return false;
            }
            autoPush.prepend(dest);
            emit outputTextChanged(QDir::toNativeSeparators(dest));
        }
    }
    return true;
}

bool CopyDirectoryOperation::undoOperation()
{
    if (skipUndoOperation())
        return true;
    if (!checkArgumentCount(2, 3, QLatin1String("<source> <target> [\"forceOverwrite\"]")))
        return false;

    const QString base = targetBase();
    const QStringList files = value(filesKey).toStringList();
    for (const QString &file : files) {
        const QFileInfo fi(file);
        // Only what lies below the target directory is ours to remove, and a
        // path that is already gone counts as removed.
        if (!isPathInside(file, base) || !parentResolvesInside(file, QStringList(base)))
            continue;
        if (!fi.exists() && !fi.isSymLink())
            continue;
        if (!QFile::remove(file)) {
            setError(ErrorInvalidArguments, tr("Cannot remove file \"%1\".").arg(QDir::toNativeSeparators(file)));
            return false;
        }
        const QString dir = fi.absolutePath();
        if (QDir::cleanPath(dir) != QDir::cleanPath(base))
            QDir().rmdir(dir);
        emit outputTextChanged(QDir::toNativeSeparators(file));
    }
    setValue(filesKey, QStringList());
    return true;
}

bool CopyDirectoryOperation::checkOperation()
{
    return true;
}

} // namespace Ostra
