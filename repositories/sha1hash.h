#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QCryptographicHash>

#include <memory>

namespace Ostra {

// A running SHA-1 for downloads. Uses the system's libcrypto when it can be
// loaded at run time (more than twice as fast as Qt's own implementation, so
// checking a download does not cost more than receiving it), else
// QCryptographicHash. Not copyable; one instance serves one thread at a time.
class Sha1Hash
{
    Q_DISABLE_COPY(Sha1Hash)

public:
    Sha1Hash();
    ~Sha1Hash();

    void addData(const char *data, qint64 length);
    void addData(const QByteArray &data) { addData(data.constData(), data.size()); }
    void reset();
    // The raw digest (20 bytes) of the data so far; the hash can continue.
    QByteArray result() const;

private:
    void *m_context = nullptr; // libcrypto digest context, when available
    std::unique_ptr<QCryptographicHash> m_fallback;
};

} // namespace Ostra
