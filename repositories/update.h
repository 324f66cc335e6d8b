#pragma once

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtCore/QVariant>

namespace NyUpdater {

// One package source: the repository base URL, its priority and where
// scripts without a postLoad attribute go when its index is parsed.
struct UpdateSourceEntry
{
    QUrl url;
    int priority = 0;
    bool scriptsPostLoadByDefault = false;

    friend bool operator==(const UpdateSourceEntry &lhs, const UpdateSourceEntry &rhs)
    {
        return lhs.url == rhs.url && lhs.priority == rhs.priority
            && lhs.scriptsPostLoadByDefault == rhs.scriptsPostLoadByDefault;
    }
    friend size_t qHash(const UpdateSourceEntry &entry, size_t seed = 0)
    {
        return qHash(entry.url, seed) ^ size_t(entry.priority);
    }
};

// One package available in a repository: its source and the values of its
// PackageUpdate element in Updates.xml.
class Update
{
public:
    Update() = default;
    Update(const UpdateSourceEntry &source, const QHash<QString, QVariant> &data)
        : m_source(source), m_data(data) {}

    UpdateSourceEntry source() const { return m_source; }
    QHash<QString, QVariant> data() const { return m_data; }
    // The value stored under key, or defaultValue when there is none.
    QVariant data(const QString &key, const QVariant &defaultValue = QVariant()) const
    {
        return m_data.value(key, defaultValue);
    }

private:
    UpdateSourceEntry m_source;
    QHash<QString, QVariant> m_data;
};

} // namespace NyUpdater
