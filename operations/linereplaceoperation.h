#pragma once

#include <operations/updateoperation.h>

#include <QtCore/QCoreApplication>

namespace Ostra {

// "LineReplace": replaces every line of a UTF-8 text file that, without its
// surrounding white space, starts with the search text by the replacement
// line. Every line of the result ends with a line feed. There is no undo.
class LineReplaceOperation : public NyUpdater::UpdateOperation
{
    Q_DECLARE_TR_FUNCTIONS(Ostra::LineReplaceOperation)

public:
    explicit LineReplaceOperation(PackageManagerCore *core = nullptr);

    void backup() override;
    bool performOperation() override;
    bool undoOperation() override;
    bool checkOperation() override;
};

} // namespace Ostra
