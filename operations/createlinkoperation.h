#pragma once

#include <operations/updateoperation.h>

#include <QtCore/QCoreApplication>

namespace Ostra {

// "CreateLink": makes a symbolic link (link path, then target), with the
// folders that hold it. A path that is already taken is not touched: perform
// fails, unless a link there names the target already, and undo removes only
// the link and the folders that this operation made.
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

private:
    QString installDir() const;
};

} // namespace Ostra
