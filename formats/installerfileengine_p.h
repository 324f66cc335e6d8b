#pragma once

// Qt's private file-engine header must come before anything that defines open.
#include <QtCore/private/qabstractfileengine_p.h>

#include <formats/resources.h>

#include <QtCore/QHash>
#include <QtCore/QSharedPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace Ostra {

// One "installer://" file: a resource of a registered collection (a file),
// a collection (a directory listing its resources) or the root (a directory
// listing the collections). Read-only.
class BinaryFormatEngine : public QAbstractFileEngine
{
public:
    BinaryFormatEngine(const QHash<QByteArray, ResourceBundle> &collections,
                       const QString &fileName);
    ~BinaryFormatEngine() override;

    bool open(QIODevice::OpenMode mode,
              std::optional<QFile::Permissions> permissions = std::nullopt) override;
    bool close() override;
    qint64 size() const override;
    qint64 pos() const override;
    bool seek(qint64 pos) override;
    bool copy(const QString &newName) override;
    QStringList entryList(QDir::Filters filters, const QStringList &filterNames) const override;
    FileFlags fileFlags(FileFlags type = FileInfoAll) const override;
    QString fileName(FileName file = DefaultName) const override;
    void setFileName(const QString &file) override;
    Iterator *beginEntryList(QDir::Filters filters, const QStringList &filterNames) override;
    qint64 read(char *data, qint64 maxlen) override;

private:
    QString m_fileName;
    ResourceBundle m_collection;
    QSharedPointer<Resource> m_resource;
    QHash<QByteArray, ResourceBundle> m_collections;
};

} // namespace Ostra
