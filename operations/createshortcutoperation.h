#pragma once

#include <operations/updateoperation.h>

#include <QtCore/QCoreApplication>

namespace Ostra {

// "CreateShortcut": on this platform a shortcut file is not written; the
// operation makes the folders of the link location (recorded in
// "createddirs") so that undo can remove them again.
class CreateShortcutOperation : public NyUpdater::UpdateOperation
{
    Q_DECLARE_TR_FUNCTIONS(Ostra::CreateShortcutOperation)

public:
    explicit CreateShortcutOperation(PackageManagerCore *core = nullptr);

    void backup() override;
    bool performOperation() override;
    bool undoOperation() override;
    bool checkOperation() override;

private:
    QStringList plainArguments() const;
};

} // namespace Ostra
