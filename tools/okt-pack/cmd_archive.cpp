// okt-pack archive: creates, lists and extracts archives through the
// framework's archive layer.

#include "commands.h"

#include <formats/abstractarchive.h>
#include <formats/archivefactory.h>
#include <formats/tools/dataarchives.h>
#include <foundation/errors.h>

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <memory>

namespace {

constexpr char Usage[] =
    "Usage: okt-pack archive create ARCHIVE PATH...\n"
    "       okt-pack archive list ARCHIVE\n"
    "       okt-pack archive extract ARCHIVE TARGET";

// Returns the exit code, so callers can print and leave in one statement. 1 stands for a failed
// operation, 2 for a wrong command line.
int fail(const QString &text)
{
    printError(QStringLiteral("okt-pack archive: %1").arg(text));
    return 1;
}

} // namespace

int runArchiveCommand(const QStringList &arguments)
{
    if (isHelpRequest(arguments)) {
        printOut(QLatin1String(Usage));
        return 0;
    }
    const QString action = arguments.value(0);
    // value(0) gave an empty string if there were no arguments, which matches no action. Passing
    // this check guarantees the positions read below with at().
    const bool valid = (action == QLatin1String("create") && arguments.size() >= 3)
        || (action == QLatin1String("list") && arguments.size() == 2)
        || (action == QLatin1String("extract") && arguments.size() == 3);
    if (!valid) {
        printError(QLatin1String(Usage));
        return 2;
    }

    const QString archivePath = arguments.at(1);
    // The factory chooses the handler by the path, and a null result means that the type is not
    // supported. This holds for create too, so a bad name is refused before anything is written.
    std::unique_ptr<Ostra::AbstractArchive> archive(
        Ostra::ArchiveFactory::instance().create(archivePath));
    if (!archive) {
        return fail(QStringLiteral("\"%1\" has no archive type that is supported (%2).")
                        .arg(archivePath,
                             Ostra::ArchiveFactory::instance().supportedTypes().join(QLatin1String(", "))));
    }

    if (action == QLatin1String("create")) {
        // For create the handler only served to check the type. It is released before
        // createArchive() writes to the same path.
        archive.reset();
        try {
            OstraTools::createArchive(archivePath, arguments.mid(2), OstraTools::Normal);
        } catch (const Ostra::Error &error) {
            return fail(error.message());
        }
        return 0;
    }

    if (!archive->open(QIODevice::ReadOnly))
        return fail(archive->errorString());

    if (action == QLatin1String("list")) {
        // An empty list can mean an empty archive or a failed read; the error text tells them
        // apart.
        const QList<Ostra::ArchiveItemInfo> items = archive->list();
        if (items.isEmpty() && !archive->errorString().isEmpty())
            return fail(archive->errorString());
        for (const Ostra::ArchiveItemInfo &item : items) {
            // Directories are printed with one trailing slash, so "docs" becomes "docs/" and
            // "docs/" stays as it is.
            const QString path = item.isDirectory && !item.path.endsWith(QLatin1Char('/'))
                ? item.path + QLatin1Char('/') : item.path;
            // The path is filled in last, so a "%1" inside a file name is printed unchanged.
            printOut(QStringLiteral("%1\t%2").arg(item.uncompressedSize).arg(path));
        }
        return 0;
    }

    const QString target = arguments.at(2);
    // mkpath() also succeeds when the directory is already there.
    if (!QDir().mkpath(target))
        return fail(QStringLiteral("Cannot create directory \"%1\".").arg(target));
    if (!archive->extract(QFileInfo(target).absoluteFilePath()))
        return fail(QStringLiteral("Cannot extract \"%1\": %2").arg(archivePath, archive->errorString()));
    return 0;
}
