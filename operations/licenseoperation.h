#pragma once

#include <operations/updateoperation.h>

#include <QtCore/QCoreApplication>

namespace Ostra {

// "License": writes the component's licence texts (value "licenses", file
// name to text) into "Licenses" below the target directory; undo deletes
// them, and the folder once it is empty. After perform the only argument is
// that folder, so that a later process knows where to look.
class LicenseOperation : public NyUpdater::UpdateOperation
{
    Q_DECLARE_TR_FUNCTIONS(Ostra::LicenseOperation)

public:
    explicit LicenseOperation(PackageManagerCore *core = nullptr);

    void backup() override;
    bool performOperation() override;
    bool undoOperation() override;
    bool checkOperation() override;
};

} // namespace Ostra
