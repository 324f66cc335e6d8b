#pragma once

#include <formats/resources.h>

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QString>

#include <memory>

QT_BEGIN_NAMESPACE
class QAbstractFileEngine;
QT_END_NAMESPACE

namespace Ostra {

// Serves registered resource collections as read-only files under
// "installer://<collection>/<resource>" (the prefix in any letter case).
// One process-wide instance, registered with Qt's file system on first use.
// Thread-safe: collections are registered on one thread while engines are
// made on any thread; each engine works on a copy taken when it is made.
class BinaryFormatEngineHandler
{
    Q_DISABLE_COPY_MOVE(BinaryFormatEngineHandler)

public:
    static BinaryFormatEngineHandler *instance();
    ~BinaryFormatEngineHandler();

    // A new engine for an "installer://" name (owned by the caller), else null.
    QAbstractFileEngine *create(const QString &fileName) const;

    // Stores each collection under its name, replacing one of that name.
    void registerResourceCollections(const QList<ResourceBundle> &collections);
    // Makes the file fileName readable under resourcePath
    // ("installer://<collection>/<resource>").
    void registerResource(const QString &resourcePath, const QString &fileName);
    // Drops every registered collection.
    void clear();

    QHash<QByteArray, ResourceBundle> registeredCollections() const;

private:
    BinaryFormatEngineHandler();

    class QtHandler;
    std::unique_ptr<QtHandler> m_qtHandler;
    mutable QMutex m_mutex;
    QHash<QByteArray, ResourceBundle> m_collections;
};

} // namespace Ostra
