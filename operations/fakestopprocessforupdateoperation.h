#pragma once

#include <operations/updateoperation.h>

#include <QtCore/QObject>

namespace Ostra {

// "FakeStopProcessForUpdate": does nothing on perform; its undo fails while
// a program of its comma-separated list still runs, asking the user to stop
// it first.
class FakeStopProcessForUpdateOperation : public QObject, public NyUpdater::UpdateOperation
{
    Q_OBJECT
    Q_INTERFACES(NyUpdater::UpdateOperation)
    Q_DISABLE_COPY(FakeStopProcessForUpdateOperation)

public:
    explicit FakeStopProcessForUpdateOperation(PackageManagerCore *core = nullptr);

    void backup() override;
    bool performOperation() override;
    bool undoOperation() override;
    bool checkOperation() override;
};

} // namespace Ostra
