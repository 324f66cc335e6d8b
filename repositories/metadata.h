#pragma once

#include <repositories/cacheableitem.h>

#include <foundation/repository.h>

#include <QtXml/QDomDocument>

#include <memory>

QT_BEGIN_NAMESPACE
class QFile;
QT_END_NAMESPACE

namespace Ostra {

// The metadata of one repository as fetched once: its Updates.xml, the URL
// it came from (repository.txt) and one folder of unpacked meta files per
// package, each file with a "<sha1>.sha1" marker beside it.
class Metadata : public CacheableItem
{
public:
    Metadata();
    explicit Metadata(const QString &path);
    ~Metadata() override;

    // Lower-case hex SHA-1 of Updates.xml, computed on first use unless set.
    QByteArray checksum() const override;
    void setChecksum(const QByteArray &checksum);

    Repository repository() const;
    void setRepository(const Repository &repository);

    bool isValid() const override;
    bool isActive() const override;
    bool obsoletes(CacheableItem *other) const override;

    QDomDocument updatesDocument() const;

    QString persistentRepositoryPath() const;
    void setPersistentRepositoryPath(const QUrl &url);

    bool containsRepositoryUpdates() const;

    bool isUncategorized() const;
    void setUncategorized(bool uncategorized);

    // A name taken from downloaded metadata that can be used as one file or
    // folder name inside a base folder: not empty, not "." or "..", no
    // separator.
    static bool isSafePathComponent(const QString &name);

    // The check of the meta files reads the whole index for their list. For
    // an item fetched just now that can be done ahead, while its meta files
    // are unpacked: prepareCheck() reads the list of the item at itemPath
    // (on any thread; nullptr when the index cannot be read), and the next
    // isValid() of the item takes it instead of reading the index again, if
    // the item is still at that path and its index still has the content
    // the list was read from.
    class PreparedCheck;
    static std::shared_ptr<const PreparedCheck> prepareCheck(const QString &itemPath);
    void setPreparedCheck(std::shared_ptr<const PreparedCheck> prepared);

private:
    bool verifyMetaFiles(QFile *updateFile, const QByteArray &indexFingerprint) const;
    bool matchesRecord(const QByteArray &indexFingerprint) const;

    Repository m_repository;
    mutable QString m_persistentRepositoryPath;
    mutable QByteArray m_checksum;
    bool m_uncategorized = false;
    mutable std::shared_ptr<const PreparedCheck> m_preparedCheck;
};

} // namespace Ostra
