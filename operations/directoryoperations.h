#pragma once

#include <operations/updateoperation.h>

namespace NyUpdater {

// "Mkdir": creates a directory path; undo removes exactly the part of it that
// did not exist before.
class MkdirOperation : public UpdateOperation
{
public:
    explicit MkdirOperation(Ostra::PackageManagerCore *core = nullptr);

    void backup() override;
    bool performOperation() override;
    bool undoOperation() override;
    bool checkOperation() override;
};

// "Rmdir": removes an empty directory and recreates it on undo.
class RmdirOperation : public UpdateOperation
{
public:
    explicit RmdirOperation(Ostra::PackageManagerCore *core = nullptr);

    void backup() override;
    bool performOperation() override;
    bool undoOperation() override;
    bool checkOperation() override;
};

// Removes the directory path and, with force, the files and links below it
// except those listed in keep (absolute paths). Subdirectories go when they
// become empty. Returns whether path itself was removed; errorString gets the
// system's reason of the last failure.
bool removeDirectoryContents(const QString &path, QString *errorString, bool force,
                             const QStringList &keep = QStringList());

} // namespace NyUpdater
