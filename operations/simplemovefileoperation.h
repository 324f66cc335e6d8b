#pragma once

#include <operations/updateoperation.h>

#include <QtCore/QObject>

namespace Ostra {

// "SimpleMoveFile": moves one file, replacing a file at the target; undo moves
// it back and restores the replaced file.
class SimpleMoveFileOperation : public QObject, public NyUpdater::UpdateOperation
{
    Q_OBJECT
    Q_INTERFACES(NyUpdater::UpdateOperation)
    Q_DISABLE_COPY(SimpleMoveFileOperation)

public:
    explicit SimpleMoveFileOperation(PackageManagerCore *core = nullptr);
    ~SimpleMoveFileOperation() override;

    void backup() override;
    bool performOperation() override;
    bool undoOperation() override;
    bool checkOperation() override;

Q_SIGNALS:
    void outputTextChanged(const QString &progress);
};

} // namespace Ostra
