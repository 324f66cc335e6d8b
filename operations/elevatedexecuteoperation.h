#pragma once

#include <operations/updateoperation.h>

#include <QtCore/QObject>

namespace Ostra {

// "Execute": runs a program on perform and, optionally, the command after
// "UNDOEXECUTE" on undo. Its own keywords (working directory, error message,
// merged standard error, accepted exit codes, detached start) are read from
// the arguments as written; core variables are substituted afterwards, so a
// variable's value is always data for the program.
class ElevatedExecuteOperation : public QObject, public NyUpdater::UpdateOperation
{
    Q_OBJECT
    Q_INTERFACES(NyUpdater::UpdateOperation)
    Q_DISABLE_COPY(ElevatedExecuteOperation)

public:
    explicit ElevatedExecuteOperation(PackageManagerCore *core = nullptr);
    ~ElevatedExecuteOperation() override;

    void backup() override;
    bool performOperation() override;
    bool undoOperation() override;
    bool checkOperation() override;

Q_SIGNALS:
    void cancelProcess();
    void outputTextChanged(const QString &text);

public Q_SLOTS:
    void cancelOperation();

private Q_SLOTS:
    void readProcessOutput();

private:
    class Private;
    Private *const d;
};

} // namespace Ostra
