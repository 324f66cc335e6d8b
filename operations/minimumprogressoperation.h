#pragma once

#include <operations/updateoperation.h>

#include <QtCore/QObject>

namespace Ostra {

// "MinimumProgress": does no work and reports its share of the progress as
// done, so that a component without other operations still moves the bar.
class MinimumProgressOperation : public QObject, public NyUpdater::UpdateOperation
{
    Q_OBJECT
    Q_INTERFACES(NyUpdater::UpdateOperation)
    Q_DISABLE_COPY(MinimumProgressOperation)

public:
    explicit MinimumProgressOperation(PackageManagerCore *core = nullptr);

    void backup() override;
    bool performOperation() override;
    bool undoOperation() override;
    bool checkOperation() override;

Q_SIGNALS:
    void progressChanged(double progress);
};

} // namespace Ostra
