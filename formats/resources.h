#pragma once

#include <formats/fileio.h>

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QIODevice>
#include <QtCore/QList>
#include <QtCore/QSharedPointer>
#include <QtCore/QString>

QT_BEGIN_NAMESPACE
class QFile;
class QFileDevice;
QT_END_NAMESPACE

namespace Ostra {

// A read-only device over one segment of one file. The file is opened only
// by open(); nothing is read up front.
class Resource : public QIODevice
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Resource)

public:
    // Named after the file (without directory), covering the whole file.
    explicit Resource(const QString &fileName);
    // Covering the whole file, with the given name.
    Resource(const QString &fileName, const QByteArray &name);
    // Named after the file, covering the given segment.
    Resource(const QString &fileName, const Range &segment);
    ~Resource() override;

    // Opens the file and the device read-only. False when already open or
    // when the file cannot be opened (errorString() tells why).
    bool open();
    // Only reading is possible: a mode that asks for writing is refused.
    bool open(OpenMode mode) override;
    void close() override;

    qint64 size() const override;
    bool seek(qint64 pos) override;

    QByteArray name() const { return m_name; }
    void setName(const QByteArray &name) { m_name = name; }

    Range segment() const { return m_segment; }
    void setSegment(const Range &segment) { m_segment = segment; }

    QString fileName() const;

    // Copies the bytes from the current position to the end of the segment
    // into target. Throws Ostra::Error.
    void copyData(QIODevice *target);
    // Copies the whole segment into target; a closed resource is opened for
    // the copy and closed again afterwards, also when the copy fails. False
    // when it cannot be opened (errorString() tells why); throws
    // Ostra::Error when the copy fails.
    bool copyAllData(QIODevice *target);

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    QFile *m_file;
    QByteArray m_name;
    Range m_segment;
};

// A named, ordered list of shared resources.
class ResourceBundle
{
public:
    ResourceBundle() = default;

    QByteArray name() const { return m_name; }
    void setName(const QByteArray &name) { m_name = name; }

    QList<QSharedPointer<Resource>> resources() const { return m_resources; }
    void appendResource(const QSharedPointer<Resource> &resource);
    void appendResources(const QList<QSharedPointer<Resource>> &resources);

    // The first resource of that name (byte for byte), or null.
    QSharedPointer<Resource> resourceByName(const QByteArray &name) const;

private:
    QByteArray m_name;
    QList<QSharedPointer<Resource>> m_resources;
};

// The collections of one content, by name. The collection "QResources" holds
// the meta resources; the binary-content writer stores it apart.
class ResourceCollectionManager
{
public:
    void insertCollection(const ResourceBundle &collection);
    void removeCollection(const QByteArray &name);
    void clear();

    // The collection, or an empty bundle when there is none of that name.
    ResourceBundle collectionByName(const QByteArray &name) const;
    QList<ResourceBundle> collections() const;
    int collectionCount() const { return int(m_collections.size()); }

    // Reads a collection index at the file's position; stored positions plus
    // offset are file positions. Throws Ostra::Error.
    void read(QFileDevice *file, qint64 offset);
    // Writes the collection area and the index at the device's position;
    // stored positions are device positions plus offset. Returns the
    // index's range as device positions. Throws Ostra::Error.
    Range write(QIODevice *out, qint64 offset) const;

private:
    QHash<QByteArray, ResourceBundle> m_collections;
};

// The name of the meta collection.
inline QByteArray metaResourcesCollectionName() { return QByteArrayLiteral("QResources"); }

} // namespace Ostra
