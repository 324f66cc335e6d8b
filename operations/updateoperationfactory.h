#pragma once

#include <foundation/genericfactory.h>

#include <QtCore/QString>

namespace Ostra {
class PackageManagerCore;
}

namespace NyUpdater {

class UpdateOperation;

// Creates operations by their registered name (exact, case-sensitive). The
// first use registers the basic file operations; the framework's own
// operations are added by Ostra::initFramework(). The caller owns what
// create() returns.
class UpdateOperationFactory
    : public GenericFactory<UpdateOperation, QString, Ostra::PackageManagerCore *>
{
    Q_DISABLE_COPY(UpdateOperationFactory)

public:
    static UpdateOperationFactory &instance();

    template <typename T>
    void registerUpdateOperation(const QString &name)
    {
        registerProduct<T>(name);
    }

    bool containsProduct(const QString &name) const
    {
        return GenericFactory::containsProduct(name);
    }

private:
    UpdateOperationFactory();
};

} // namespace NyUpdater
