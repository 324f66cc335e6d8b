// The four command families of a server connection: each handler reads its
// arguments in the order the client streamed them, works on the
// connection's object of its family and sends at most one reply.

#include <remote/remoteserverconnection.h>

#include <remote/packetreader.h>
#include <remote/qsettingswrapper.h>

#include <formats/libarchivearchive.h>

#include <foundation/loggingcategories.h>
#include <foundation/utils.h>

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/private/qfsfileengine_p.h>

namespace Ostra {

namespace {

// A command for a family whose object this connection has not made.
void logMissingObject(const QString &command, const char *type)
{
    qCDebug(lcServer).noquote() << "Command" << command << "without a" << type
                                << "object on this connection.";
}

// The operation of "Family::operation"; empty for any other form.
QStringView operationName(const QString &command, QLatin1String family)
{
    if (command.size() <= family.size() + 2 || !command.startsWith(family)
        || QStringView(command).mid(family.size(), 2) != u"::") {
        return QStringView();
    }
    return QStringView(command).mid(family.size() + 2);
}

} // namespace

void RemoteServerConnection::handleQProcess(ReplyGuard &guard, const QString &command,
                                            QDataStream &data)
{
    if (!m_process) {
        logMissingObject(command, "QProcess");
        return;
    }
    QProcess *const process = m_process;
    const QStringView name = operationName(command, QLatin1String("QProcess"));
    PacketReader in(data);

    if (name == u"setWorkingDirectory") {
        process->setWorkingDirectory(in.readString());
    } else if (name == u"workingDirectory") {
        guard.sendReply(process->workingDirectory());
    } else if (name == u"setProcessChannelMode") {
        process->setProcessChannelMode(QProcess::ProcessChannelMode(in.readInt()));
    } else if (name == u"processChannelMode") {
        guard.sendReply(qint32(process->processChannelMode()));
    } else if (name == u"setReadChannel") {
        // QProcess takes the value as an index without looking at it.
        process->setReadChannel(QProcess::ProcessChannel(
            in.readIntInRange(QProcess::StandardOutput, QProcess::StandardError, "Read channel")));
    } else if (name == u"readChannel") {
        guard.sendReply(qint32(process->readChannel()));
    } else if (name == u"start2") {
        const QString program = in.readString();
        const int mode = in.readInt();
        process->start(program, QStringList(), QIODevice::OpenMode(mode));
    } else if (name == u"start3") {
        const QString program = in.readString();
        const QStringList arguments = in.readStringList();
        const int mode = in.readInt();
        process->start(program, arguments, QIODevice::OpenMode(mode));
    } else if (name == u"setEnvironment") {
        process->setEnvironment(in.readStringList());
    } else if (name == u"environment") {
        guard.sendReply(process->environment());
    } else if (name == u"closeWriteChannel") {
        process->closeWriteChannel();
    } else if (name == u"kill") {
        process->kill();
    } else if (name == u"terminate") {
        process->terminate();
    } else if (name == u"errorString") {
        guard.sendReply(process->errorString());
    } else if (name == u"waitForStarted") {
        guard.sendReply(waitForProcess(ProcessWait::Started, in.readInt()));
    } else if (name == u"waitForFinished") {
        guard.sendReply(waitForProcess(ProcessWait::Finished, in.readInt()));
    } else if (name == u"write") {
        guard.sendReply(qint64(process->write(in.readByteArray())));
    } else if (name == u"exitCode") {
        guard.sendReply(qint32(process->exitCode()));
    } else if (name == u"exitStatus") {
        guard.sendReply(qint32(process->exitStatus()));
    } else if (name == u"state") {
        guard.sendReply(qint32(process->state()));
    } else if (name == u"readAllStandardOutput") {
        guard.sendReply(process->readAllStandardOutput());
    } else if (name == u"readAllStandardError") {
        guard.sendReply(process->readAllStandardError());
    } else if (name == u"readAll") {
        guard.sendReply(process->readAll());
    } else if (name == u"startDetached" || name == u"startDetached2") {
        const QString program = in.readString();
        const QStringList arguments = in.readStringList();
        const QString workingDirectory = in.readString();
        qint64 pid = -1;
        const bool started = name == u"startDetached"
            ? Ostra::startDetached(program, arguments, workingDirectory, &pid)
            : QProcess::startDetached(program, arguments, workingDirectory, &pid);
        guard.sendReply(started, pid);
    } else {
        qCDebug(lcServer).noquote() << "Unknown QProcess command:" << command;
    }
}

void RemoteServerConnection::handleQSettings(ReplyGuard &guard, const QString &command,
                                             QDataStream &data, PermissionSettings *settings)
{
    if (!settings) {
        logMissingObject(command, "QSettings");
        return;
    }
    const QStringView name = operationName(command, QLatin1String("QSettings"));
    PacketReader in(data);

    if (name == u"allKeys") {
        guard.sendReply(settings->allKeys());
    } else if (name == u"childKeys") {
        guard.sendReply(settings->childKeys());
    } else if (name == u"childGroups") {
        guard.sendReply(settings->childGroups());
    } else if (name == u"beginGroup") {
        settings->beginGroup(in.readString());
    } else if (name == u"beginReadArray") {
        guard.sendReply(qint32(settings->beginReadArray(in.readString())));
    } else if (name == u"beginWriteArray") {
        const QString prefix = in.readString();
        settings->beginWriteArray(prefix, in.readInt());
    } else if (name == u"clear") {
        settings->clear();
    } else if (name == u"contains") {
        guard.sendReply(settings->contains(in.readString()));
    } else if (name == u"endArray") {
        settings->endArray();
    } else if (name == u"endGroup") {
        settings->endGroup();
    } else if (name == u"fallbacksEnabled") {
        guard.sendReply(settings->fallbacksEnabled());
    } else if (name == u"fileName") {
        guard.sendReply(settings->fileName());
    } else if (name == u"group") {
        guard.sendReply(settings->group());
    } else if (name == u"isWritable") {
        guard.sendReply(settings->isWritable());
    } else if (name == u"remove") {
        settings->remove(in.readString());
    } else if (name == u"setArrayIndex") {
        settings->setArrayIndex(in.readInt());
    } else if (name == u"setFallbacksEnabled") {
        settings->setFallbacksEnabled(in.readBool());
    } else if (name == u"status") {
        guard.sendReply(qint32(settings->status()));
    } else if (name == u"sync") {
        settings->sync();
    } else if (name == u"setValue") {
        const QString key = in.readString();
        settings->setValue(key, in.readVariant());
    } else if (name == u"value") {
        const QString key = in.readString();
        const QVariant defaultValue = in.atEnd() ? QVariant() : in.readVariant();
        guard.sendReply(settings->value(key, defaultValue));
    } else if (name == u"organizationName") {
        guard.sendReply(settings->organizationName());
    } else if (name == u"applicationName") {
        guard.sendReply(settings->applicationName());
    } else {
        qCDebug(lcServer).noquote() << "Unknown QSettings command:" << command;
    }
}

void RemoteServerConnection::handleQAbstractFileEngine(ReplyGuard &guard, const QString &command,
                                                       QDataStream &data)
{
    if (!m_engine) {
        logMissingObject(command, "QAbstractFileEngine");
        return;
    }
    QFSFileEngine *const engine = m_engine;
    const QStringView name = operationName(command, QLatin1String("QAbstractFileEngine"));
    PacketReader in(data);
    using Engine = QAbstractFileEngine;

    if (name == u"open") {
        const QIODevice::OpenMode mode(in.readInt());
        // A new file's permissions may follow; only permission bits are taken.
        std::optional<QFile::Permissions> permissions;
        if (!in.atEnd())
            permissions = QFile::Permissions::fromInt(in.readInt() & 0x7777);
        guard.sendReply(engine->open(mode, permissions));
    } else if (name == u"close") {
        guard.sendReply(engine->close());
    } else if (name == u"flush") {
        guard.sendReply(engine->flush());
    } else if (name == u"syncToDisk") {
        guard.sendReply(engine->syncToDisk());
    } else if (name == u"size") {
        guard.sendReply(qint64(engine->size()));
    } else if (name == u"pos") {
        guard.sendReply(qint64(engine->pos()));
    } else if (name == u"seek") {
        guard.sendReply(engine->seek(in.readInt64()));
    } else if (name == u"isSequential") {
        guard.sendReply(engine->isSequential());
    } else if (name == u"remove") {
        guard.sendReply(engine->remove());
    } else if (name == u"copy") {
        const QString newName = in.readString();
        QFile file(engine->fileName(Engine::AbsoluteName));
        guard.sendReply(file.copy(newName));
    } else if (name == u"rename") {
        guard.sendReply(engine->rename(in.readString()));
    } else if (name == u"renameOverwrite") {
        guard.sendReply(engine->renameOverwrite(in.readString()));
    } else if (name == u"link") {
        guard.sendReply(engine->link(in.readString()));
    } else if (name == u"mkdir") {
        const QString directory = in.readString();
        guard.sendReply(engine->mkdir(directory, in.readBool(), std::nullopt));
    } else if (name == u"rmdir") {
        const QString directory = in.readString();
        guard.sendReply(engine->rmdir(directory, in.readBool()));
    } else if (name == u"setSize") {
        guard.sendReply(engine->setSize(in.readInt64()));
    } else if (name == u"caseSensitive") {
        guard.sendReply(engine->caseSensitive());
    } else if (name == u"isRelativePath") {
        guard.sendReply(engine->isRelativePath());
    } else if (name == u"fileFlags") {
        guard.sendReply(qint32(engine->fileFlags(Engine::FileFlags(in.readInt())).toInt()));
    } else if (name == u"setPermissions") {
        guard.sendReply(engine->setPermissions(uint(in.readInt())));
    } else if (name == u"fileName") {
        guard.sendReply(engine->fileName(Engine::FileName(in.readInt())));
    } else if (name == u"ownerId") {
        guard.sendReply(quint32(engine->ownerId(Engine::FileOwner(in.readInt()))));
    } else if (name == u"owner") {
        guard.sendReply(engine->owner(Engine::FileOwner(in.readInt())));
    } else if (name == u"fileTime") {
        guard.sendReply(engine->fileTime(Engine::FileTime(in.readInt())));
    } else if (name == u"setFileName") {
        engine->setFileName(in.readString());
    } else if (name == u"handle") {
        guard.sendReply(qint32(engine->handle()));
    } else if (name == u"entryList") {
        const int filters = in.readInt();
        guard.sendReply(engine->entryList(QDir::Filters(filters), in.readStringList()));
    } else if (name == u"read" || name == u"readLine") {
        const qint64 maxlen = in.readInt64();
        if (maxlen < 0 || maxlen > Protocol::MaxReadSize) {
            guard.refuse(QStringLiteral("Refusing a read of %1 bytes.").arg(maxlen));
            return;
        }
        QByteArray buffer(maxlen, '\0');
        const qint64 count = name == u"read" ? engine->read(buffer.data(), maxlen)
                                             : engine->readLine(buffer.data(), maxlen);
        guard.sendReply(count, buffer);
    } else if (name == u"write") {
        const QByteArray bytes = in.readByteArray();
        guard.sendReply(qint64(engine->write(bytes.constData(), bytes.size())));
    } else if (name == u"atEnd") {
        guard.sendReply(engine->atEnd());
    } else if (name == u"error") {
        guard.sendReply(qint32(engine->error()));
    } else if (name == u"errorString") {
        guard.sendReply(engine->errorString());
    } else if (name == u"extension" || name == u"supportsExtension") {
        // never forwarded; the default reply follows
    } else {
        qCDebug(lcServer).noquote() << "Unknown QAbstractFileEngine command:" << command;
    }
}

void RemoteServerConnection::handleAbstractArchive(ReplyGuard &guard, const QString &command,
                                                   QDataStream &data)
{
    if (!m_archive) {
        logMissingObject(command, "AbstractArchive");
        return;
    }
    LibArchiveArchive *const archive = m_archive;
    const QStringView name = operationName(command, QLatin1String("AbstractArchive"));
    PacketReader in(data);

    if (name == u"setFilename") {
        archive->setFilename(in.readString());
    } else if (name == u"open") {
        guard.sendReply(archive->open(QIODevice::OpenMode(in.readInt())));
    } else if (name == u"close") {
        archive->close();
    } else if (name == u"errorString") {
        guard.sendReply(archive->errorString());
    } else if (name == u"isSupported") {
        guard.sendReply(archive->isSupported());
    } else if (name == u"setCompressionLevel") {
        archive->setCompressionLevel(AbstractArchive::CompressionLevel(in.readInt()));
    } else if (name == u"create") {
        guard.sendReply(archive->create(in.readStringList()));
    } else if (name == u"list") {
        guard.sendReply(archive->list());
    } else if (name == u"extract") {
        const QString directory = in.readString();
        const qint64 total = in.readInt64();
        archive->workerExtract(directory, quint64(qMax<qint64>(0, total)));
    } else if (name == u"addDataBlock") {
        archive->workerAddDataBlock(in.readByteArray());
    } else if (name == u"setClientDataAtEnd") {
        archive->workerSetDataAtEnd();
    } else if (name == u"setFilePosition") {
        archive->workerSetFilePosition(in.readInt64());
    } else if (name == u"workerStatus") {
        guard.sendReply(qint32(archive->workerStatus()));
    } else if (name == u"cancel") {
        archive->workerCancel();
    } else {
        qCDebug(lcServer).noquote() << "Unknown AbstractArchive command:" << command;
    }
}

} // namespace Ostra
