#pragma once

#include <operations/updateoperation.h>

#include <QtCore/QCoreApplication>

namespace Ostra {

// "StopProcessForUpdate": terminates the programs of a comma-separated list
// of executable paths, on perform and again on undo.
class StopProcessForUpdateOperation : public NyUpdater::UpdateOperation
{
    Q_DECLARE_TR_FUNCTIONS(UpdateOperation)

public:
    explicit StopProcessForUpdateOperation(PackageManagerCore *core = nullptr);

    void backup() override;
    bool performOperation() override;
    bool undoOperation() override;
    bool checkOperation() override;
};

} // namespace Ostra
