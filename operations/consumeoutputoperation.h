#pragma once

#include <operations/updateoperation.h>

#include <QtCore/QCoreApplication>

namespace Ostra {

// "ConsumeOutput": runs a program and stores its standard output, trimmed,
// in a core variable. A program that cannot start or crashes fails the
// step; one that prints nothing is tried three times and gives an empty
// value.
class ConsumeOutputOperation : public NyUpdater::UpdateOperation
{
    Q_DECLARE_TR_FUNCTIONS(Ostra::ConsumeOutputOperation)

public:
    explicit ConsumeOutputOperation(PackageManagerCore *core = nullptr);

    void backup() override;
    bool performOperation() override;
    bool undoOperation() override;
    bool checkOperation() override;
};

} // namespace Ostra
