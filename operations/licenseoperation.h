#pragma once

#include <operations/updateoperation.h>

#include <QtCore/QList>
#include <QtCore/QPair>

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
    ~LicenseOperation() override;

    void backup() override;
    bool performOperation() override;
    bool undoOperation() override;
    bool checkOperation() override;

private:
    // Removes the licence files named, puts back what they replaced in this
    // run and removes the folder that perform made, when empty.
    void removeWritten(const QString &folder, const QStringList &names);

    QList<QPair<QString, QString>> m_replaced;
};

} // namespace Ostra
