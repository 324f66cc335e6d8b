#include <foundation/repository.h>

#include <QtCore/QDataStream>
#include <QtCore/QHashFunctions>

namespace Ostra {

Repository::Repository()
{
    registerMetaType();
}

Repository::Repository(const QUrl &url, bool isDefault, bool compressed)
    : m_url(url)
    , m_default(isDefault)
    , m_enabled(true)
    , m_compressed(compressed)
{
    registerMetaType();
}

void Repository::registerMetaType()
{
    // Also known by its short name, so that variants naming it that way
    // are read back.
    static const int id = qRegisterMetaType<Repository>("Repository");
    Q_UNUSED(id)
}

QString Repository::displayname() const
{
    return m_displayname.isEmpty() ? m_url.toString() : m_displayname;
}

bool Repository::operator==(const Repository &other) const
{
    return m_url == other.m_url
        && m_default == other.m_default
        && m_enabled == other.m_enabled
        && m_username == other.m_username
        && m_password == other.m_password
        && m_displayname == other.m_displayname
        && m_xmlChecksum == other.m_xmlChecksum
        && m_auxiliaryFlag == other.m_auxiliaryFlag;
}

size_t qHash(const Repository &repository, size_t seed) noexcept
{
    return qHash(repository.url(), seed);
}

QDataStream &operator<<(QDataStream &stream, const Repository &repository)
{
    return stream << repository.url().toEncoded(QUrl::FullyEncoded).toBase64()
                  << repository.isDefault()
                  << repository.isEnabled()
                  << repository.username().toUtf8().toBase64()
                  << repository.password().toUtf8().toBase64()
                  << repository.m_displayname.toUtf8().toBase64()
                  << repository.categoryname().toUtf8().toBase64()
                  << repository.xmlChecksum().toBase64()
                  << repository.auxiliaryFlag();
}

QDataStream &operator>>(QDataStream &stream, Repository &repository)
{
    QByteArray url, username, password, displayname, categoryname, checksum;
    bool isDefault = false, enabled = false, auxiliaryFlag = false;
    stream >> url >> isDefault >> enabled >> username >> password >> displayname
           >> categoryname >> checksum >> auxiliaryFlag;

    repository.m_url = QUrl::fromEncoded(QByteArray::fromBase64(url), QUrl::TolerantMode);
    repository.m_default = isDefault;
    repository.m_enabled = enabled;
    repository.m_username = QString::fromUtf8(QByteArray::fromBase64(username));
    repository.m_password = QString::fromUtf8(QByteArray::fromBase64(password));
    repository.m_displayname = QString::fromUtf8(QByteArray::fromBase64(displayname));
    repository.m_categoryname = QString::fromUtf8(QByteArray::fromBase64(categoryname));
    repository.m_xmlChecksum = QByteArray::fromBase64(checksum);
    repository.m_auxiliaryFlag = auxiliaryFlag;
    return stream;
}

} // namespace Ostra
