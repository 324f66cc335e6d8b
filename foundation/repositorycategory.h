#pragma once

#include <QtCore/QMetaType>
#include <QtCore/QMultiHash>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <foundation/repository.h>

QT_BEGIN_NAMESPACE
class QDataStream;
QT_END_NAMESPACE

namespace Ostra {

// A group of repositories that the user switches on or off as a whole.
// Categories are identified by their display name.
class RepositoryCategory
{
public:
    RepositoryCategory() = default;

    QString displayname() const { return m_displayname; }
    void setDisplayname(const QString &displayname) { m_displayname = displayname; }

    QString tooltip() const { return m_tooltip; }
    void setTooltip(const QString &tooltip) { m_tooltip = tooltip; }

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }

    QSet<Repository> repositories() const;
    void addRepository(const Repository &repository);
    // With replace, every repository of the category is dropped first.
    void addRepositories(const QSet<Repository> &repositories, bool replace = false);

    bool operator==(const RepositoryCategory &other) const
    {
        return m_displayname == other.m_displayname;
    }
    bool operator!=(const RepositoryCategory &other) const { return !(*this == other); }

    static void registerMetaType();

private:
    friend QDataStream &operator<<(QDataStream &stream, const RepositoryCategory &category);
    friend QDataStream &operator>>(QDataStream &stream, RepositoryCategory &category);

    QMultiHash<QString, QVariant> m_data;
    QString m_displayname;
    QString m_tooltip;
    bool m_enabled = false;
};

// The hash of the display name.
size_t qHash(const RepositoryCategory &category, size_t seed = 0) noexcept;

// Base64 of the UTF-8 display name, then the value table holding the
// repositories. Tool tip and enabled flag are not part of the stream form.
QDataStream &operator<<(QDataStream &stream, const RepositoryCategory &category);
QDataStream &operator>>(QDataStream &stream, RepositoryCategory &category);

} // namespace Ostra

Q_DECLARE_METATYPE(Ostra::RepositoryCategory)
