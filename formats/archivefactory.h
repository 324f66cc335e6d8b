#pragma once

#include <foundation/genericfactory.h>

#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QStringList>

QT_BEGIN_NAMESPACE
class QObject;
QT_END_NAMESPACE

namespace Ostra {

class AbstractArchive;

// The process-wide source of archive handlers, chosen by file name. The one
// product, "LibArchive", handles "tar", "tar.gz", "tar.bz2", "tar.xz", "zip",
// "7z" and "kpak".
class ArchiveFactory : public GenericFactory<AbstractArchive, QString, QString, QObject *>
{
    Q_DISABLE_COPY(ArchiveFactory)

public:
    static ArchiveFactory &instance();

    // A new handler for the file (which need not exist yet), or nullptr when
    // no product handles its name. Without a parent the caller owns it.
    AbstractArchive *create(const QString &filename, QObject *parent = nullptr) const;

    // Registers (or replaces) the product under name with the suffixes it
    // handles; T is constructed from (filename, parent).
    template <typename T>
    void registerArchive(const QString &name, const QStringList &types)
    {
        setSupportedTypes(name, types);
        registerProduct<T>(name);
    }

    // All suffixes of all products, in registration order.
    QStringList supportedTypes() const;

private:
    ArchiveFactory();
    void setSupportedTypes(const QString &name, const QStringList &types);
    QString productFor(const QString &filename) const;

    QList<QPair<QString, QStringList>> m_supportedTypes;
};

} // namespace Ostra
