#pragma once

#include <operations/updateoperation.h>

#include <QtCore/QCoreApplication>

#include <memory>

namespace Ostra {

class QSettingsWrapper;

// "GlobalConfig": writes one key of a settings store chosen by file name, or
// by organisation and application in the user or system scope, and keeps
// the key's previous value ("oldvalue") for undo.
class GlobalSettingsOperation : public NyUpdater::UpdateOperation
{
    Q_DECLARE_TR_FUNCTIONS(Ostra::GlobalSettingsOperation)

public:
    explicit GlobalSettingsOperation(PackageManagerCore *core = nullptr);

    void backup() override;
    bool performOperation() override;
    bool undoOperation() override;
    bool checkOperation() override;

private:
    std::unique_ptr<QSettingsWrapper> setup(QString *key, QString *value);
};

} // namespace Ostra
