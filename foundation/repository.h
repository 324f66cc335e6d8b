#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QMetaType>
#include <QtCore/QString>
#include <QtCore/QUrl>

QT_BEGIN_NAMESPACE
class QDataStream;
QT_END_NAMESPACE

namespace Ostra {

// One online or local repository: where it is, how to log in, how to show it
// and whether it is used. A plain value; sets of repositories are hashed by
// URL and told apart by operator==.
class Repository
{
public:
    Repository();
    Repository(const QUrl &url, bool isDefault, bool compressed = false);

    // Makes an enabled, non-default repository from an address typed by a
    // user. User name and password are taken out of the URL into their own
    // fields.
    static Repository fromUserInput(const QString &repositoryUrl, bool compressed = false);

    QUrl url() const { return m_url; }
    void setUrl(const QUrl &url) { m_url = url; }

    // True for repositories that come from the installer configuration.
    bool isDefault() const { return m_default; }

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }

    QString username() const { return m_username; }
    void setUsername(const QString &username) { m_username = username; }

    QString password() const { return m_password; }
    void setPassword(const QString &password) { m_password = password; }

    // The stored display name, or the URL as text when none is stored.
    QString displayname() const;
    void setDisplayName(const QString &displayname) { m_displayname = displayname; }

    QString categoryname() const { return m_categoryname; }
    void setCategoryName(const QString &categoryname) { m_categoryname = categoryname; }

    // The repository is one archive rather than a directory tree.
    bool isCompressed() const { return m_compressed; }

    // Expected SHA-1 of the repository's Updates.xml; empty when unknown.
    QByteArray xmlChecksum() const { return m_xmlChecksum; }
    void setXmlChecksum(const QByteArray &checksum) { m_xmlChecksum = checksum; }

    bool auxiliaryFlag() const { return m_auxiliaryFlag; }
    void setAuxiliaryFlag(bool flag) { m_auxiliaryFlag = flag; }

    // Category name and compressed flag take no part in the comparison.
    bool operator==(const Repository &other) const;
    bool operator!=(const Repository &other) const { return !(*this == other); }

    // Registers the type with the meta-type system under "Repository" (and
    // its qualified name); done on first construction as well.
    static void registerMetaType();

private:
    friend QDataStream &operator<<(QDataStream &stream, const Repository &repository);
    friend QDataStream &operator>>(QDataStream &stream, Repository &repository);

    QUrl m_url;
    bool m_default = false;
    bool m_enabled = false;
    QString m_username;
    QString m_password;
    QString m_displayname;
    QString m_categoryname;
    bool m_compressed = false;
    QByteArray m_xmlChecksum;
    bool m_auxiliaryFlag = false;
};

// The hash of the URL alone.
size_t qHash(const Repository &repository, size_t seed = 0) noexcept;

// Nine values: URL, isDefault, enabled, username, password, display name,
// category name, checksum (the texts Base64 encoded), auxiliary flag. The
// compressed flag is not part of the stream form.
QDataStream &operator<<(QDataStream &stream, const Repository &repository);
QDataStream &operator>>(QDataStream &stream, Repository &repository);

} // namespace Ostra

Q_DECLARE_METATYPE(Ostra::Repository)
