// okt-pack inspect FILE: prints the layout of the content appended to an
// installer, a maintenance tool (marker trailer) or a maintenance tool's
// data file.

#include "commands.h"

#include <formats/binarycontent.h>
#include <formats/fileio.h>
#include <foundation/errors.h>

#include <QtCore/QFile>

#include <algorithm>

namespace {

// Works out what kind of content a file carries at its end and prints a report on it from the
// outside in. The command function checks its arguments and passes the path to inspect(), which
// opens the file and lets cookieOf() settle the cookie; the marker, the layout and the content are
// then all read with that cookie. A marker trailer ends the report early, because its content lies
// in another file. Failures travel up as Ostra::Error and become exit code 1.
QString hex(qint64 value)
{
    // The cast makes a negative value print as its bit pattern instead of with a minus sign: -1
    // gives 0xffffffffffffffff.
    return QStringLiteral("0x%1").arg(quint64(value), 0, 16);
}

QString markerName(qint64 marker)
{
    switch (marker) {
    case Ostra::BinaryContent::InstallerMarker:
        return QStringLiteral("installer");
    case Ostra::BinaryContent::MaintenanceToolMarker:
        return QStringLiteral("maintenance tool");
    case Ostra::BinaryContent::UpdaterMarker:
        return QStringLiteral("updater");
    case Ostra::BinaryContent::PackageManagerMarker:
        return QStringLiteral("package manager");
    default:
        return QStringLiteral("unknown");
    }
}

QString cookieName(qint64 cookie)
{
    return cookie == Ostra::BinaryContent::DataFileCookie ? QStringLiteral("data file")
                                                          : QStringLiteral("installer");
}

// The cookie that ends the file; a file with bytes behind its content is
// searched for either cookie, as the program itself does.
qint64 cookieOf(QFile *file)
{
    // The cookie takes 8 bytes, so a shorter file skips this quick look and goes straight to the
    // search below.
    if (file->size() >= 8 && file->seek(file->size() - 8)) {
        const qint64 last = Ostra::readInt64(file);
        if (last == Ostra::BinaryContent::InstallerCookie
            || last == Ostra::BinaryContent::DataFileCookie) {
            return last;
        }
    }
    // The installer cookie is tried first and wins when both could be found. If the second search
    // throws too, the error is not caught here: it ends the command.
    try {
        Ostra::locateTrailerMarker(file, Ostra::BinaryContent::InstallerCookie);
        return Ostra::BinaryContent::InstallerCookie;
    } catch (const Ostra::Error &) {
        Ostra::locateTrailerMarker(file, Ostra::BinaryContent::DataFileCookie);
        return Ostra::BinaryContent::DataFileCookie;
    }
}

void inspect(const QString &path)
{
    QFile file(path);
    Ostra::openDeviceForReading(&file);
    // Both strings go into one arg() call, which fills the places in a single pass. With chained
    // calls a path containing "%2" would have the size put into it.
    printOut(QStringLiteral("File: %1 (%2 bytes)").arg(path, QString::number(file.size())));

    const qint64 cookie = cookieOf(&file);
    const qint64 marker = Ostra::BinaryContent::readMarker(&file, cookie);
    printOut(QStringLiteral("Cookie: %1 (%2)").arg(hex(cookie), cookieName(cookie)));
    printOut(QStringLiteral("Marker: %1 (%2)").arg(hex(marker), markerName(marker)));

    // A marker trailer: 0, 0, 0, 32, marker, cookie. The content lies in
    // the maintenance tool's data file.
    const qint64 cookiePosition = Ostra::locateTrailerMarker(&file, cookie);
    if (cookie == Ostra::BinaryContent::InstallerCookie
        && marker == Ostra::BinaryContent::MaintenanceToolMarker && cookiePosition >= 24) {
        // Each number of the trailer takes 8 bytes, so with the marker directly before the cookie,
        // the 32 starts 16 bytes before it. Any other value there means ordinary content, which is
        // read below.
        file.seek(cookiePosition - 16);
        if (Ostra::readInt64(&file) == 32) {
            printOut(QStringLiteral("Content size: 32 (marker trailer: the content is in the "
                                    "maintenance tool's data file)"));
            // The cookie's end, less the six numbers of 8 bytes: a cookie at 1040 ends at 1048,
            // which leaves an executable of 1000 bytes.
            printOut(QStringLiteral("Executable size: %1").arg(cookiePosition + 8 - 48));
            return;
        }
    }

    const Ostra::BinaryLayout layout = Ostra::BinaryContent::readLayout(&file, cookie);
    QList<Ostra::OperationRecord> operations;
    Ostra::ResourceCollectionManager collections;
    // Layout and content are both read before more is printed, so a failure in either leaves a
    // report that stops after the marker line.
    Ostra::BinaryContent::readContent(&file, &operations, &collections, nullptr, cookie);

    printOut(QStringLiteral("Content size: %1").arg(layout.contentSize));
    printOut(QStringLiteral("Executable size: %1").arg(layout.executableEnd));
    printOut(QStringLiteral("Meta resources: %1").arg(layout.metaSegments.size()));
    for (const Ostra::Range &segment : layout.metaSegments) {
        // Positions are counted from the end of the executable, not from the start of the file:
        // with an executable of 1000 bytes, a segment starting at 1200 is shown at 200.
        printOut(QStringLiteral("  %1 bytes at %2")
                     .arg(QString::number(segment.length()),
                          QString::number(segment.start() - layout.executableEnd)));
    }
    printOut(QStringLiteral("Operations: %1").arg(operations.size()));
    for (const Ostra::OperationRecord &operation : std::as_const(operations))
        printOut(QStringLiteral("  %1").arg(operation.name));

    QList<Ostra::ResourceBundle> bundles = collections.collections();
    // The meta resources were listed above by segment, so their collection is dropped here and the
    // count below leaves it out.
    bundles.erase(std::remove_if(bundles.begin(), bundles.end(),
                                 [](const Ostra::ResourceBundle &bundle) {
                                     return bundle.name()
                                            == Ostra::metaResourcesCollectionName();
                                 }),
                  bundles.end());
    // Sorting by name makes the listing independent of the order in which the manager returns the
    // collections.
    std::sort(bundles.begin(), bundles.end(),
              [](const Ostra::ResourceBundle &a, const Ostra::ResourceBundle &b) {
                  return a.name() < b.name();
              });
    printOut(QStringLiteral("Collections: %1").arg(bundles.size()));
    for (const Ostra::ResourceBundle &bundle : std::as_const(bundles)) {
        const auto resources = bundle.resources();
        printOut(QStringLiteral("  %1: %2 resource(s)")
                     .arg(QString::fromUtf8(bundle.name()), QString::number(resources.size())));
        for (const auto &resource : resources) {
            printOut(QStringLiteral("    %1: %2 bytes")
                         .arg(QString::fromUtf8(resource->name()),
                              QString::number(resource->size())));
        }
    }
}

} // namespace

int runInspectCommand(const QStringList &arguments)
{
    const QString usage = QStringLiteral("Usage: okt-pack inspect FILE");
    if (isHelpRequest(arguments)) {
        printOut(usage);
        return 0;
    }
    // A file whose name begins with a dash has to be given with a path, such as ./-name.
    if (arguments.size() != 1 || arguments.first().startsWith(QLatin1Char('-'))) {
        printError(usage);
        return 2;
    }
    try {
        inspect(arguments.first());
    } catch (const Ostra::Error &error) {
        printError(QStringLiteral("okt-pack inspect: %1").arg(error.message()));
        return 1;
    }
    return 0;
}
