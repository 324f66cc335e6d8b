#pragma once

#include <operations/updateoperation.h>

namespace NyUpdater {

// "AppendFile": appends a text to a file. The backup copy of the file outlives
// the run, so an uninstallation in a later process can restore the file.
class AppendFileOperation : public UpdateOperation
{
public:
    explicit AppendFileOperation(Ostra::PackageManagerCore *core = nullptr);
    ~AppendFileOperation() override;

    void backup() override;
    bool performOperation() override;
    bool undoOperation() override;
    bool checkOperation() override;
};

// "PrependFile": puts a text in front of a file's content.
class PrependFileOperation : public UpdateOperation
{
public:
    explicit PrependFileOperation(Ostra::PackageManagerCore *core = nullptr);
    ~PrependFileOperation() override;

    void backup() override;
    bool performOperation() override;
    bool undoOperation() override;
    bool checkOperation() override;
};

} // namespace NyUpdater
