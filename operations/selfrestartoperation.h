#pragma once

#include <operations/updateoperation.h>

#include <QtCore/QCoreApplication>

namespace Ostra {

// "SelfRestart": asks the process restarter to start the maintenance tool
// again when it exits; undo puts the earlier request back.
class SelfRestartOperation : public NyUpdater::UpdateOperation
{
    Q_DECLARE_TR_FUNCTIONS(Ostra::SelfRestartOperation)

public:
    explicit SelfRestartOperation(PackageManagerCore *core = nullptr);

    void backup() override;
    bool performOperation() override;
    bool undoOperation() override;
    bool checkOperation() override;
};

} // namespace Ostra
