#pragma once

#include <operations/updateoperation.h>

#include <QtCore/QObject>

namespace Ostra {

// "InstallIcons": copies an icon tree into the user's (or, with
// administrator rights, the system's) "icons" folder, optionally with a
// vendor prefix on the file names. Files written ("files"), files replaced
// and their backups ("backupfiles", in pairs) and folders made
// ("createddirectories") are recorded as the work goes on, for undo.
class InstallIconsOperation : public QObject, public NyUpdater::UpdateOperation
{
    Q_OBJECT
    Q_INTERFACES(NyUpdater::UpdateOperation)
    Q_DISABLE_COPY(InstallIconsOperation)

public:
    explicit InstallIconsOperation(PackageManagerCore *core = nullptr);

    void backup() override;
    bool performOperation() override;
    bool undoOperation() override;
    bool checkOperation() override;

    // The icons folder; chosen (and recorded as "directory") on first use.
    // Empty when no candidate folder can be written.
    QString targetDirectory();
};

} // namespace Ostra
