#include "credentialprotection.h"

#include <foundation/errors.h>

#include <QtCore/QByteArray>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Ostra {

namespace {
constexpr int KeySize = 32;
constexpr int NonceSize = 12;
constexpr int TagSize = 16;
// Marks the sealed form and is authenticated with it, so that a version
// change cannot be mistaken for a different text.
constexpr char SealedPrefix[] = "okt-sealed:1:";

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Reads the key file without following a link; empty when it is absent.
QByteArray readKeyFile(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return QByteArray();
        throw Error(QStringLiteral("Cannot open the credential key \"%1\": %2").arg(path, systemError()));
    }
    QByteArray key(KeySize + 1, Qt::Uninitialized);
    const ssize_t got = ::read(fd, key.data(), key.size());
    ::close(fd);
    if (got != KeySize)
        throw Error(QStringLiteral("The credential key \"%1\" is damaged.").arg(path));
    key.truncate(KeySize);
    return key;
}

// Creates the key with mode 0600. link() publishes the fully written file
// and fails when another process got there first; its key is used then.
QByteArray createKeyFile(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw Error(QStringLiteral("Cannot create the folder \"%1\" of the credential key.").arg(folder));
    ::chmod(QFile::encodeName(folder).constData(), 0700);

    QByteArray key(KeySize, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(key.data()), KeySize) != 1)
        throw Error(QStringLiteral("Cannot create a random credential key."));

    const QByteArray temporary = QFile::encodeName(path) + ".XXXXXX";
    QByteArray name = temporary;
    const int fd = ::mkostemp(name.data(), O_CLOEXEC); // mode 0600
    if (fd < 0) {
        throw Error(QStringLiteral("Cannot create the credential key \"%1\": %2")
                        .arg(path, systemError()));
    }
    const bool written = ::write(fd, key.constData(), KeySize) == KeySize && ::fsync(fd) == 0;
    ::close(fd);
    const bool linked = written && ::link(name.constData(), QFile::encodeName(path).constData()) == 0;
    const int linkError = errno;
    ::unlink(name.constData());
    if (linked)
        return key;
    if (written && linkError == EEXIST)
        return readKeyFile(path);
    errno = linkError;
    throw Error(QStringLiteral("Cannot create the credential key \"%1\": %2").arg(path, systemError()));
}

QByteArray userKey(bool create)
{
    const QString path = CredentialProtection::keyFilePath();
    const QByteArray key = readKeyFile(path);
    if (!key.isEmpty() || !create)
        return key;
    return createKeyFile(path);
}

struct CipherContextDeleter
{
    void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

const unsigned char *bytes(const QByteArray &data)
{
    return reinterpret_cast<const unsigned char *>(data.constData());
}

unsigned char *bytes(QByteArray &data)
{
    return reinterpret_cast<unsigned char *>(data.data());
}

const QByteArray &associatedData()
{
    static const QByteArray data(SealedPrefix);
    return data;
}
} // namespace

QString CredentialProtection::keyFilePath()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/ostra/credentials.key");
}

bool CredentialProtection::isProtected(const QString &text)
{
    return text.startsWith(QLatin1String(SealedPrefix));
}

QString CredentialProtection::protect(const QString &password)
{
    if (password.isEmpty())
        return password;
    const QByteArray key = userKey(true);
    const QByteArray plain = password.toUtf8();

    QByteArray sealed(NonceSize + plain.size() + TagSize, Qt::Uninitialized);
    if (RAND_bytes(bytes(sealed), NonceSize) != 1)
        throw Error(QStringLiteral("Cannot create a random nonce for a stored password."));

    CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    int finalLength = 0;
    const bool ok = context
        && EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(sealed)) == 1
        && EVP_EncryptUpdate(context.get(), nullptr, &length, bytes(associatedData()),
                             int(associatedData().size())) == 1
        && EVP_EncryptUpdate(context.get(), bytes(sealed) + NonceSize, &length, bytes(plain),
                             int(plain.size())) == 1
        && EVP_EncryptFinal_ex(context.get(), bytes(sealed) + NonceSize + length, &finalLength) == 1
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, TagSize,
                               bytes(sealed) + NonceSize + plain.size()) == 1;
    if (!ok)
        throw Error(QStringLiteral("Cannot seal a stored password."));
    return QLatin1String(SealedPrefix) + QString::fromLatin1(sealed.toBase64());
}

QString CredentialProtection::unprotect(const QString &text, bool *ok)
{
    if (ok)
        *ok = true;
    if (!isProtected(text))
        return text;
    const auto fail = [ok] {
        if (ok)
            *ok = false;
        return QString();
    };

    QByteArray key;
    try {
        key = userKey(false);
    } catch (const Error &) {
        return fail();
    }
    const auto decoded = QByteArray::fromBase64Encoding(
        text.mid(qsizetype(std::strlen(SealedPrefix))).toLatin1(),
        QByteArray::AbortOnBase64DecodingErrors);
    if (key.isEmpty() || !decoded || decoded.decoded.size() < NonceSize + TagSize)
        return fail();

    QByteArray sealed = decoded.decoded;
    const int cipherSize = int(sealed.size()) - NonceSize - TagSize;
    QByteArray plain(qMax(cipherSize, 1), Qt::Uninitialized);
    CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    int finalLength = 0;
    const bool opened = context
        && EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(sealed)) == 1
        && EVP_DecryptUpdate(context.get(), nullptr, &length, bytes(associatedData()),
                             int(associatedData().size())) == 1
        && EVP_DecryptUpdate(context.get(), bytes(plain), &length, bytes(sealed) + NonceSize,
                             cipherSize) == 1
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, TagSize,
                               bytes(sealed) + NonceSize + cipherSize) == 1
        && EVP_DecryptFinal_ex(context.get(), bytes(plain) + length, &finalLength) == 1;
    if (!opened)
        return fail();
    return QString::fromUtf8(plain.constData(), length + finalLength);
}

} // namespace Ostra
