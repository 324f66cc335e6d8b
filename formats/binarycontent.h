#pragma once

#include <formats/fileio.h>
#include <formats/resources.h>

#include <QtCore/QList>
#include <QtCore/QString>

QT_BEGIN_NAMESPACE
class QFileDevice;
class QIODevice;
QT_END_NAMESPACE

namespace Ostra {

// One stored operation: its registered name and its XML text.
struct OperationRecord
{
    QString name;
    QString xml;

    friend bool operator==(const OperationRecord &, const OperationRecord &) = default;
};

// Where the pieces of one appended content lie, as absolute file positions.
struct BinaryLayout
{
    qint64 executableEnd = 0;      // start of the content: the executable's size
    QList<Range> metaSegments;     // one per meta resource
    Range metaBlock;               // first meta segment's start to last one's end
    Range operationsBlock;
    Range collectionIndexBlock;
    qint64 contentSize = 0;
    qint64 marker = 0;
    qint64 cookie = 0;
    qint64 contentEnd = 0;         // just behind the cookie
};

class BinaryContent
{
public:
    BinaryContent() = delete;

    static constexpr qint64 InstallerCookie = qint64(0xc2630a1c99d668f8ull);
    static constexpr qint64 DataFileCookie = qint64(0xc2630a1c99d668f9ull);

    static constexpr qint64 InstallerMarker = 0x12023233;
    static constexpr qint64 MaintenanceToolMarker = 0x12023234;
    static constexpr qint64 UpdaterMarker = 0x12023235;
    static constexpr qint64 PackageManagerMarker = 0x12023236;

    // Reads the trailer that ends with cookie (the last occurrence in the
    // file's last MiB). A trailer that does not fit the file is refused.
    // Throws Ostra::Error.
    static BinaryLayout readLayout(QFileDevice *file, qint64 cookie);

    // Reads the content; each output may be null. The resources made are
    // views on the file, nothing of their data is read. Throws Ostra::Error.
    static void readContent(QFileDevice *file, QList<OperationRecord> *operations,
                            ResourceCollectionManager *collections, qint64 *marker,
                            qint64 cookie);

    // Writes a whole content at the file's position. Throws Ostra::Error.
    static void writeContent(QFileDevice *file, const QList<OperationRecord> &operations,
                             ResourceCollectionManager collections, qint64 marker,
                             qint64 cookie);

    // The marker: the integer 8 bytes before the last cookie. Works on full
    // contents and on marker trailers alike. Throws Ostra::Error.
    static qint64 readMarker(QFileDevice *file, qint64 cookie);

    // Which file holds the content of the program at executablePath, and
    // with which cookie it is to be read: "installer.dat" beside the
    // executable or the executable itself; a maintenance-tool marker there
    // points to the data file named applicationName + ".dat" (or another
    // "*.dat" of the folder that carries the marker and belongs to the
    // executable's owner). Throws Ostra::Error when the binary file cannot
    // be read.
    struct ContentFile
    {
        QString binaryFile;   // the file that was searched for the marker
        QString contentFile;  // the file to read the content from
        qint64 cookie = InstallerCookie;
        qint64 marker = 0;    // the marker found in binaryFile
    };
    static ContentFile findContentFile(const QString &executablePath,
                                       const QString &applicationName);
};

} // namespace Ostra

namespace OstraTools {

// Appends the 48-byte marker trailer (0, 0, 0, 32, maintenance-tool marker,
// installer cookie). Throws Ostra::Error.
void writeEmptyBinaryLayout(QIODevice *file);

} // namespace OstraTools
