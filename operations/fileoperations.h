#pragma once

#include <operations/updateoperation.h>

namespace NyUpdater {

// "Copy": copies a file; an overwritten destination is kept aside until the
// operation is destroyed, so a rollback can restore it.
class CopyOperation : public UpdateOperation
{
public:
    explicit CopyOperation(Ostra::PackageManagerCore *core = nullptr);
    ~CopyOperation() override;

    void backup() override;
    bool performOperation() override;
    bool undoOperation() override;
    bool checkOperation() override;
    QDomDocument toXml() const override;

    QString sourcePath() const;
    QString destinationPath() const;

private:
    bool m_performFailed = false;
};

// "Move": moves a file, keeping an overwritten destination aside.
class MoveOperation : public UpdateOperation
{
public:
    explicit MoveOperation(Ostra::PackageManagerCore *core = nullptr);
    ~MoveOperation() override;

    void backup() override;
    bool performOperation() override;
    bool undoOperation() override;
    bool checkOperation() override;

private:
    bool m_performFailed = false;
};

// "Delete": removes a file, keeping a copy for the rollback of the same run.
class DeleteOperation : public UpdateOperation
{
public:
    explicit DeleteOperation(Ostra::PackageManagerCore *core = nullptr);
    ~DeleteOperation() override;

    void backup() override;
    bool performOperation() override;
    bool undoOperation() override;
    bool checkOperation() override;
    QDomDocument toXml() const override;
};

} // namespace NyUpdater
