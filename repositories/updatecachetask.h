#pragma once

#include <repositories/abstracttask.h>

#include <QtCore/QHash>

namespace Ostra {

class Metadata;
template <typename T> class GenericDataCache;

// Moves the new metadata items of a run into the cache, removes the items
// they make obsolete and writes the manifest. Registered items are taken out
// of the updates table; failures are reported as CacheTaskException.
class UpdateCacheTask : public AbstractTask<void>
{
    Q_OBJECT
    Q_DISABLE_COPY(UpdateCacheTask)

public:
    UpdateCacheTask(GenericDataCache<Metadata> &cache, QHash<QString, Metadata *> &updates);

    void perform(QFutureInterface<void> &fi) override;

private:
    GenericDataCache<Metadata> *m_cache;
    QHash<QString, Metadata *> *m_updates;
};

} // namespace Ostra
