#pragma once

#include <operations/updateoperation.h>

#include <QtCore/QCoreApplication>

namespace Ostra {

// "Replace": replaces every occurrence of a text ("string" mode) or of a
// regular expression ("regex" mode) in a UTF-8 text file. There is no undo.
class ReplaceOperation : public NyUpdater::UpdateOperation
{
    Q_DECLARE_TR_FUNCTIONS(Ostra::ReplaceOperation)

public:
    explicit ReplaceOperation(PackageManagerCore *core = nullptr);

    void backup() override;
    bool performOperation() override;
    bool undoOperation() override;
    bool checkOperation() override;
};

} // namespace Ostra
