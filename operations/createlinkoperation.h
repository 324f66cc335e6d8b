#pragma once

#include <operations/updateoperation.h>

#include <QtCore/QCoreApplication>

namespace Ostra {

// "CreateLink": makes a symbolic link (link path, then target), with the
// folder that holds it. A path that is already taken is not touched: perform
// fails, and undo removes only a link that this operation made.
class CreateLinkOperation : public NyUpdater::UpdateOperation
{
    Q_DECLARE_TR_FUNCTIONS(Ostra::CreateLinkOperation)

public:
    explicit CreateLinkOperation(PackageManagerCore *core = nullptr);

    void backup() override;
    bool performOperation() override;
    bool undoOperation() override;
    bool checkOperation() override;

    CreateLinkOperation *clone() const;
};

} // namespace Ostra
