#pragma once

#include <operations/updateoperation.h>

namespace Ostra {

// "EnvironmentVariable": sets a variable for the programs this process starts
// later (the process environment's table; nothing is stored on the system).
// Undo restores the previous value, or the variable's absence.
class EnvironmentVariableOperation : public NyUpdater::UpdateOperation
{
public:
    explicit EnvironmentVariableOperation(PackageManagerCore *core = nullptr);

    void backup() override;
    bool performOperation() override;
    bool undoOperation() override;
    bool checkOperation() override;
};

} // namespace Ostra
