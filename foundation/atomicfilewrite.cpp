#include <foundation/atomicfilewrite.h>

#include <foundation/faultinjection.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QRandomGenerator>
#include <QtCore/private/qabstractfileengine_p.h>

#include <memory>

namespace Ostra {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("Ostra", text);
}

QString causeOf(const QAbstractFileEngine &engine)
{
    const QString text = engine.errorString();
    return text.isEmpty() ? tr("Unknown error") : text;
}

// Writes in pieces, so that no single request to the elevated server grows
// with the file.
constexpr qint64 WritePiece = 1024 * 1024;
constexpr int NameAttempts = 16;

// Writes all of data to the open engine, and flushes it.
bool writeAll(QAbstractFileEngine &engine, const QByteArray &data)
{
    for (qint64 done = 0; done < data.size();) {
        const qint64 written = engine.write(data.constData() + done, qMin(qint64(data.size()) - done, WritePiece));
        if (written <= 0)
            return false;
        done += written;
    }
    return engine.flush();
}

// Writes data over the file in place, through its engine.
bool writeInPlace(const QString &target, const QByteArray &data, QString *cause)
{
    const std::unique_ptr<QAbstractFileEngine> engine(QAbstractFileEngine::create(target));
    bool written = engine->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)
        && writeAll(*engine, data);
    if (written)
        engine->syncToDisk();
    written = written && engine->close();
    if (!written) {
        *cause = causeOf(*engine);
        engine->close();
    }
    return written;
}

} // namespace

QString FileWriteError::message() const
{
    return tr("Cannot write file \"%1\": %2").arg(QDir::toNativeSeparators(fileName), cause);
}

bool writeFileAtomically(const QString &fileName, const QByteArray &data, FileWriteError *error,
                         AtomicWriteOptions options)
{
    bool opened = false;
    const auto fail = [&](const QString &file, const QString &cause) {
        if (error)
            *error = FileWriteError { file, cause, opened };
        return false;
    };

    // The file a link names is the one replaced; the link stays.
    QFileInfo existing(fileName);
    QString target = fileName;
    if (existing.isSymLink()) {
        int depth = 128;
        while (--depth > 0 && existing.isSymLink())
            existing.setFile(existing.symLinkTarget());
        if (depth == 0)
            return fail(fileName, tr("Too many levels of symbolic links"));
        target = existing.filePath();
    }
    if (existing.isDir())
        return fail(target, tr("It is a directory."));
    const bool replacing = existing.exists();
    if (replacing && !existing.isWritable())
        return fail(target, tr("The file is not writable."));

    // A unique new name beside the target, made exclusively, so that nothing
    // already there (a file, a link) is ever followed or overwritten. Until
    // it has the old file's permissions only its owner may open it.
    std::unique_ptr<QAbstractFileEngine> engine;
    QString temporary;
    const QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered;
    const std::optional<QFile::Permissions> ownerOnly = replacing
        ? std::optional<QFile::Permissions>(QFile::ReadOwner | QFile::WriteOwner)
        : std::nullopt;
    for (int attempt = 0;; ++attempt) {
        temporary = target + QLatin1Char('.')
            + QString::number(QRandomGenerator::global()->generate64(), 36);
        engine.reset(QAbstractFileEngine::create(temporary));
        if (engine->open(mode, ownerOnly)) {
            opened = true;
            break;
        }
        const QFileInfo taken(temporary);
        if (taken.exists() || taken.isSymLink()) {
            if (attempt + 1 < NameAttempts)
                continue;
        } else if (replacing && options.testFlag(AtomicWrite::DirectWriteFallback)
                   && !QFileInfo(existing.absolutePath()).isWritable()) {
            QString cause;
            opened = true;
            return writeInPlace(target, data, &cause) || fail(target, cause);
        }
        return fail(temporary, causeOf(*engine));
    }

    const auto discard = [&](const QString &cause) {
        engine->close();
        engine->remove();
        return fail(target, cause);
    };
    // The old file's mode bits; the "user" flags describe this process, not the file.
    const QFile::Permissions oldMode = existing.permissions()
        & ~QFile::Permissions(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    if (replacing && !engine->setPermissions(oldMode.toInt()))
        return discard(causeOf(*engine));
    if (!writeAll(*engine, data))
        return discard(causeOf(*engine));
    // Where the engine cannot sync, the rename below still keeps the old
    // file whole for every reader; only a power loss could tear it then.
    if (!options.testFlag(AtomicWrite::NoSync))
        engine->syncToDisk();
    if (injectedFailure("atomic-write"))
        return discard(tr("Injected failure before the rename."));
    if (!engine->close())
        return discard(causeOf(*engine));
    if (!engine->renameOverwrite(target)) {
        const QString cause = causeOf(*engine);
        engine->remove();
        return fail(target, cause);
    }
    return true;
}

} // namespace Ostra
