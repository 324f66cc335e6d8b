/*
 * Picks the archive handler for a file from its name alone, without opening the file. The
 * constructor registers the built-in handler when instance() is first called; create() then asks
 * productFor() for a product name and lets the generic factory build it. The list of suffixes
 * decides the choice, so its order matters.
 */
#include <formats/archivefactory.h>

#include <formats/libarchivewrapper.h>

#include <QtCore/QFileInfo>

namespace Ostra {

ArchiveFactory &ArchiveFactory::instance()
{
    // Thread-safe initialisation of function-local statics.
    static ArchiveFactory factory;
    return factory;
}

ArchiveFactory::ArchiveFactory()
{
    registerArchive<LibArchiveWrapper>(QStringLiteral("LibArchive"),
                                       { QStringLiteral("tar"), QStringLiteral("tar.gz"),
                                         QStringLiteral("tar.bz2"), QStringLiteral("tar.xz"),
                                         QStringLiteral("zip"), QStringLiteral("7z"),
                                         QStringLiteral("kpak") });
}

// Registering a name again moves it to the end of the list, where it wins over other products that
// share a suffix.
void ArchiveFactory::setSupportedTypes(const QString &name, const QStringList &types)
{
    for (auto it = m_supportedTypes.begin(); it != m_supportedTypes.end(); ++it) {
        if (it->first == name) {
            // Erasing invalidates the iterator, so the loop must stop here.
            m_supportedTypes.erase(it);
            break;
        }
    }
    m_supportedTypes.append(qMakePair(name, types));
}

QString ArchiveFactory::productFor(const QString &filename) const
{
    // The complete suffix: everything after the first dot of the last path
    // component, so "pkg.tar.gz" gives "tar.gz" and "1.0.7z" gives "0.7z".
    const QString suffix = QFileInfo(filename).completeSuffix();
    if (suffix.isEmpty())
        return QString();

    QString product;
    for (const auto &entry : m_supportedTypes) {
        for (const QString &type : entry.second) {
            // Matching the end copes with dots in the base name: "0.7z" from "1.0.7z" still ends
            // with "7z".
            if (suffix.endsWith(type, Qt::CaseInsensitive)) {
                product = entry.first; // a later product replaces an earlier match
                break;
            }
        }
    }
    return product;
}

AbstractArchive *ArchiveFactory::create(const QString &filename, QObject *parent) const
{
    const QString product = productFor(filename);
    if (product.isEmpty())
        return nullptr;
    return GenericFactory::create(product, filename, parent);
}

QStringList ArchiveFactory::supportedTypes() const
{
    QStringList types;
    for (const auto &entry : m_supportedTypes)
        types += entry.second;
    return types;
}

} // namespace Ostra
