#include <foundation/repositorycategory.h>

#include <QtCore/QDataStream>

namespace Ostra {

static const QString &repositoriesKey()
{
    static const QString key = QStringLiteral("Repositories");
    return key;
}

QSet<Repository> RepositoryCategory::repositories() const
{
    QSet<Repository> result;
    const QVariantList values = m_data.values(repositoriesKey());
    for (const QVariant &value : values)
        result.insert(value.value<Repository>());
    return result;
}

void RepositoryCategory::addRepository(const Repository &repository)
{
    m_data.insert(repositoriesKey(), QVariant::fromValue(repository));
}

void RepositoryCategory::addRepositories(const QSet<Repository> &repositories, bool replace)
{
    if (replace)
        m_data.remove(repositoriesKey());
    for (const Repository &repository : repositories)
        addRepository(repository);
}

void RepositoryCategory::registerMetaType()
{
    static const int id = qRegisterMetaType<RepositoryCategory>("RepositoryCategory");
    Q_UNUSED(id)
    Repository::registerMetaType();
}

size_t qHash(const RepositoryCategory &category, size_t seed) noexcept
{
    return qHash(category.displayname(), seed);
}

QDataStream &operator<<(QDataStream &stream, const RepositoryCategory &category)
{
    return stream << category.m_displayname.toUtf8().toBase64() << category.m_data;
}

// Reads what operator<< writes. The tool tip and the enabled flag are not
// part of the stream form and keep their values.
QDataStream &operator>>(QDataStream &stream, RepositoryCategory &category)
{
    QByteArray displayname;
    QMultiHash<QString, QVariant> data;
    stream >> displayname >> data;
    if (stream.status() == QDataStream::Ok) {
        category.m_displayname = QString::fromUtf8(QByteArray::fromBase64(displayname));
        category.m_data = data;
    }
    return stream;
}

} // namespace Ostra
