/*
 * Makes the missing folders above a shortcut's link location and removes them again on undo.
 * backup has to run before performOperation, because it lists the folders that do not exist yet,
 * and undoOperation works from that list alone. Both read the arguments through plainArguments, so
 * keyword arguments do not shift the positions of target and link.
 */
#include "createshortcutoperation.h"

#include <foundation/fileutils.h>
#include <foundation/loggingcategories.h>

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <cerrno>

namespace Ostra {

namespace {
const QString createdDirsKey = QStringLiteral("createddirs");
}

CreateShortcutOperation::CreateShortcutOperation(PackageManagerCore *core)
    : UpdateOperation(core)
{
    setName(QStringLiteral("CreateShortcut"));
}

// The arguments without the keyword arguments, whose values this platform
// does not use.
QStringList CreateShortcutOperation::plainArguments() const
{
    static const QStringList keywords = { QStringLiteral("workingDirectory="), QStringLiteral("iconPath="),
                                          QStringLiteral("iconId="), QStringLiteral("description=") };
    QStringList result;
    const QStringList args = performArguments();
    for (const QString &argument : args) {
        // Matching is by prefix and case-sensitive: iconId=2 is dropped, while IconId=2 is kept
        // and counted.
        const bool isKeyword = std::any_of(keywords.cbegin(), keywords.cend(), [&argument](const QString &k) {
            return argument.startsWith(k);
        });
        if (!isKeyword)
            result.append(argument);
    }
    return result;
}

void CreateShortcutOperation::backup()
{
    const QString link = plainArguments().value(1);
    if (link.isEmpty())
        return;
    QStringList created; // shallowest first, deepest last
    QString path = QFileInfo(link).absolutePath();
    // With only /a present, a link at /a/b/c/App gives /a/b and /a/b/c. A path that is its own
    // parent ends the climb.
    while (!QFileInfo::exists(path)) {
        created.prepend(path);
        const QString parent = QFileInfo(path).absolutePath();
        if (parent == path)
            break;
        path = parent;
    }
    setValue(createdDirsKey, created);
}

bool CreateShortcutOperation::performOperation()
{
    // The keyword arguments do not count.
    const QStringList original = arguments();
    // Swapped in so that the count check sees the plain arguments only; the originals go back
    // before any return, so the operation keeps its keyword arguments.
    setArguments(plainArguments());
    const bool countOk = checkArgumentCount(2, 3, tr("<target> <link location> [target arguments] "
                                                     "[\"workingDirectory=...\"] [\"iconPath=...\"] "
                                                     "[\"iconId=...\"] [\"description=...\"]"));
    const QStringList args = arguments();
    setArguments(original);
    if (!countOk)
        return false;

    // No shortcut file is written on this platform, so a file already at
    // the link location is left alone.
    const QString linkDir = QFileInfo(args.at(1)).absolutePath();
    if (!QFileInfo::exists(linkDir)) {
        // Cleared so that the message does not show an error left by an earlier call.
        errno = 0;
        if (!QDir().mkpath(linkDir)) {
            setError(ErrorFailed, tr("Cannot create directory \"%1\": %2")
                                      .arg(QDir::toNativeSeparators(linkDir), errnoToString(errno)));
            return false;
        }
    }
    return true;
}

bool CreateShortcutOperation::undoOperation()
{
    // Deepest first: a folder is removed only once it is empty.
    const QStringList created = value(createdDirsKey).toStringList();
    for (auto it = created.crbegin(); it != created.crend(); ++it) {
        // A folder that stays also keeps its parents from being empty, so the rest need not be
        // tried. Undo still reports success.
        if (!QDir().rmdir(*it))
            break;
    }
    return true;
}

bool CreateShortcutOperation::checkOperation()
{
    return true;
}

} // namespace Ostra
