#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace Ostra {

// An item of the data cache: a folder on disk named by the item's checksum.
class CacheableItem
{
public:
    CacheableItem() = default;
    explicit CacheableItem(const QString &path) : m_path(path) {}
    virtual ~CacheableItem() = default;

    virtual QString path() const { return m_path; }
    virtual void setPath(const QString &path) { m_path = path; }

    virtual QByteArray checksum() const = 0;
    // The content is complete.
    virtual bool isValid() const = 0;
    // The item is used in the current run.
    virtual bool isActive() const = 0;
    // This item makes other obsolete.
    virtual bool obsoletes(CacheableItem *other) const = 0;

private:
    QString m_path;
};

} // namespace Ostra
