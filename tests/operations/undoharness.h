#pragma once

// Performs an operation on a small tree and undoes it the ways the core and
// the maintenance tool do: at once on the same object (a rollback), later in
// a fresh process from the stored XML form, after the installation was moved,
// and with every path running through a symbolic link. The tree must come
// back exactly as it was: names, types, link texts, modes and contents.

#include <core/packagemanagercore.h>
#include <operations/updateoperation.h>
#include <operations/updateoperationfactory.h>

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QMetaType>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QVariantMap>

#include <functional>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace UndoHarness {

// Linked gives the arguments and the core's target directory through a link
// to the root; LinkedArguments only the arguments, the core naming the real
// target directory.
enum class Mode { AtOnce, Later, Moved, Linked, LinkedArguments };

inline QList<Mode> allModes()
{
    return { Mode::AtOnce, Mode::Later, Mode::Moved, Mode::Linked, Mode::LinkedArguments };
}

inline const char *modeName(Mode mode)
{
    switch (mode) {
    case Mode::AtOnce: return "at once";
    case Mode::Later: return "later";
    case Mode::Moved: return "moved";
    case Mode::Linked: return "linked";
    case Mode::LinkedArguments: return "linked arguments";
    }
    return "?";
}

// The folders of one case: root holds the installation's target and a folder
// outside it. A case builds its fixture through the real paths and names the
// given ones (through a link in the linked mode) in its arguments.
struct Paths
{
    QString root;
    QString target;
    QString outside;
};

struct Case
{
    enum Expect { Either, Succeeds, Fails };

    QString operation;
    std::function<QStringList(const Paths &real, const Paths &given)> setup;
    Expect expect = Either;
    QVariantMap values;
    // Checked after a successful perform, before the undo.
    std::function<QString(const Paths &real)> checkPerformed;
    // The modes the case runs in; empty for all of them.
    QList<Mode> modes;
    // Entries (relative to root) that perform replaced and whose old form is
    // kept only until the run ends: a later undo may leave them missing.
    QStringList goneAfterRun;
};

inline QString readLinkText(const QString &path)
{
    char buffer[4096];
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof(buffer));
    return length < 0 ? QString() : QFile::decodeName(QByteArray(buffer, length));
}

// One line per entry below root: relative name, type, mode and the link text
// (with root written as <root>) or the content's hash.
inline void snapshotInto(const QString &root, const QString &dir, QStringList *lines)
{
    const QStringList names = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                  | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names) {
        const QString path = dir + QLatin1Char('/') + name;
        const QString relative = path.mid(root.size() + 1);
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
            lines->append(relative + QLatin1String(" ?"));
            continue;
        }
        const QString mode = QString::number(st.st_mode & 07777, 8);
        if (S_ISLNK(st.st_mode)) {
            QString text = readLinkText(path);
            if (text.startsWith(root))
                text = QLatin1String("<root>") + text.mid(root.size());
            lines->append(relative + QLatin1String(" link -> ") + text);
        } else if (S_ISDIR(st.st_mode)) {
            lines->append(relative + QLatin1String(" dir ") + mode);
            snapshotInto(root, path, lines);
        } else if (S_ISREG(st.st_mode)) {
            QFile file(path);
            const QString content = file.open(QIODevice::ReadOnly)
                ? QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1).toHex())
                : QLatin1String("unreadable, ") + QString::number(st.st_size) + QLatin1String(" bytes");
            lines->append(relative + QLatin1String(" file ") + mode + QLatin1Char(' ') + content);
        } else if (S_ISFIFO(st.st_mode)) {
            lines->append(relative + QLatin1String(" fifo ") + mode);
        } else {
            lines->append(relative + QLatin1String(" other ") + mode);
        }
    }
}

inline QStringList snapshot(const QString &root)
{
    QStringList lines;
    snapshotInto(root, root, &lines);
    return lines;
}

// What changed between two snapshots, for a failure message.
inline QString difference(const QStringList &before, const QStringList &after,
                          const QStringList &mayBeGone = QStringList())
{
    QStringList lines;
    for (const QString &line : before) {
        const QString name = line.left(line.indexOf(QLatin1Char(' ')));
        if (!after.contains(line) && !mayBeGone.contains(name))
            lines << QLatin1String("- ") + line;
    }
    for (const QString &line : after) {
        if (!before.contains(line))
            lines << QLatin1String("+ ") + line;
    }
    return lines.join(QLatin1Char('\n'));
}

// Restores the operation from its stored form in a fresh process that runs
// from inside target, as the maintenance tool does, and undoes it there.
inline QString undoInHelper(const QString &helperProgram, const QString &target, const QString &name,
                            const QString &xml, const QString &xmlFile)
{
    const QString helper = target + QLatin1String("/maintenancetool");
    if (!QFile::copy(helperProgram, helper))
        return QLatin1String("cannot place the helper in ") + target;
    QFile::setPermissions(helper, QFile::permissions(helper) | QFile::ExeOwner | QFile::ExeUser);
    QFile file(xmlFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(xml.toUtf8()) < 0)
        return QLatin1String("cannot write ") + xmlFile;
    file.close();
    QProcess process;
    process.start(helper, { name, xmlFile });
    const bool finished = process.waitForFinished(60000);
    QFile::remove(helper);
    if (!finished)
        return QLatin1String("the helper did not finish");
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return QLatin1String("undo in the later process failed: ")
            + QString::fromLocal8Bit(process.readAllStandardError());
    }
    return QString();
}

// Runs one case in one mode; returns what went wrong, empty when nothing did.
inline QString run(const Case &c, Mode mode, const QString &helperProgram)
{
    QTemporaryDir tmp;
    if (!tmp.isValid())
        return QLatin1String("no temporary directory");
    Paths real { tmp.filePath(QLatin1String("work")), QString(), QString() };
    real.target = real.root + QLatin1String("/target");
    real.outside = real.root + QLatin1String("/outside");
    if (!QDir().mkpath(real.target) || !QDir().mkpath(real.outside))
        return QLatin1String("cannot create the folders");
    Paths given = real;
    if (mode == Mode::Linked || mode == Mode::LinkedArguments) {
        given.root = tmp.filePath(QLatin1String("link"));
        given.target = given.root + QLatin1String("/target");
        given.outside = given.root + QLatin1String("/outside");
        if (!QFile::link(real.root, given.root))
            return QLatin1String("cannot create the link to the root");
    }
    const QStringList arguments = c.setup(real, given);
    const QStringList before = snapshot(real.root);

    auto core = std::make_unique<Ostra::PackageManagerCore>();
    core->setValue(QStringLiteral("TargetDir"), mode == Mode::LinkedArguments ? real.target : given.target);
    std::unique_ptr<NyUpdater::UpdateOperation> op(
        NyUpdater::UpdateOperationFactory::instance().create(c.operation, core.get()));
    if (!op)
        return QLatin1String("no operation named ") + c.operation;
    op->setArguments(arguments);
    for (auto it = c.values.cbegin(); it != c.values.cend(); ++it)
        op->setValue(it.key(), it.value());
    op->backup();
    const bool performed = op->performOperation();

    if (!performed) {
        if (c.expect == Case::Succeeds)
            return QLatin1String("perform failed: ") + op->errorString();
        if (op->error() == 0 || op->errorString().isEmpty())
            return QLatin1String("a failed perform reported no error code or text");
        if (const QString diff = difference(before, snapshot(real.root)); !diff.isEmpty())
            return QLatin1String("the failed perform changed the tree (") + op->errorString()
                + QLatin1String("):\n") + diff;
        // A rollback undoes the failed operation as well.
        op->undoOperation();
        op.reset();
        if (const QString diff = difference(before, snapshot(real.root)); !diff.isEmpty())
            return QLatin1String("the rollback of a failed perform changed the tree:\n") + diff;
        return QString();
    }
    if (c.expect == Case::Fails)
        return QLatin1String("perform succeeded where it must fail");
    if (c.checkPerformed) {
        if (const QString problem = c.checkPerformed(real); !problem.isEmpty())
            return QLatin1String("after perform: ") + problem;
    }

    QString undoRoot = real.root;
    if (mode == Mode::AtOnce) {
        if (!op->undoOperation())
            return QLatin1String("undo failed: ") + op->errorString();
        op.reset();
    } else {
        const QString xml = op->toXml().toString(1);
        // The end of the installing run: backups of the run are dropped.
        op.reset();
        core.reset();
        QString target = real.target;
        if (mode == Mode::Moved) {
            undoRoot = tmp.filePath(QLatin1String("moved"));
            if (!QDir().rename(real.root, undoRoot))
                return QLatin1String("cannot move the installation");
            target = undoRoot + QLatin1String("/target");
        }
        const QString problem = undoInHelper(helperProgram, target, c.operation, xml,
                                             tmp.filePath(QLatin1String("operation.xml")));
        if (!problem.isEmpty())
            return problem;
    }
    const QStringList gone = mode == Mode::AtOnce ? QStringList() : c.goneAfterRun;
    if (const QString diff = difference(before, snapshot(undoRoot), gone); !diff.isEmpty())
        return QLatin1String("undo left the tree changed:\n") + diff;
    return QString();
}

} // namespace UndoHarness

Q_DECLARE_METATYPE(UndoHarness::Case)
Q_DECLARE_METATYPE(UndoHarness::Mode)
