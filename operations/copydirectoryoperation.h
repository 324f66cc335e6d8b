#pragma once

#include <operations/updateoperation.h>

#include <QtCore/QObject>

namespace Ostra {

// "CopyDirectory": copies a directory tree, recreating symbolic links, and
// records every file and link it created (value "files") for undo.
class CopyDirectoryOperation : public QObject, public NyUpdater::UpdateOperation
{
    Q_OBJECT
    Q_INTERFACES(NyUpdater::UpdateOperation)
    Q_DISABLE_COPY(CopyDirectoryOperation)

public:
    explicit CopyDirectoryOperation(PackageManagerCore *core = nullptr);

    void backup() override;
    bool performOperation() override;
    bool undoOperation() override;
    bool checkOperation() override;

Q_SIGNALS:
    void outputTextChanged(const QString &progress);

private:
    QString targetBase() const;
};

} // namespace Ostra
