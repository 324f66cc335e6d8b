/*
 * Fails the undo while programs named in the first argument still run, with a message listing
 * them. Undo asks the package manager core about each name and keeps those still running; perform,
 * backup and check have no effect.
 */
#include "fakestopprocessforupdateoperation.h"

#include <core/packagemanagercore.h>

namespace Ostra {

FakeStopProcessForUpdateOperation::FakeStopProcessForUpdateOperation(PackageManagerCore *core)
    : UpdateOperation(core)
{
    setName(QStringLiteral("FakeStopProcessForUpdate"));
}

void FakeStopProcessForUpdateOperation::backup()
{
}

bool FakeStopProcessForUpdateOperation::performOperation()
{
    return true;
}

bool FakeStopProcessForUpdateOperation::undoOperation()
{
    setError(ErrorNone);
    if (!checkArgumentCount(1))
        return false;

    PackageManagerCore *const core = packageManager();
    if (!core) {
        setError(ErrorFailed, tr("Cannot get package manager core."));
        return false;
    }

    QStringList running = performArguments().first().split(QLatin1Char(','), Qt::SkipEmptyParts);
    // Runs from the end so that removeAt() shifts just entries already checked; going forward, the
    // name after a removed one would be skipped.
    for (qsizetype i = running.size() - 1; i >= 0; --i) {
        if (!core->isProcessRunning(running.at(i)))
            running.removeAt(i);
    }

    if (running.isEmpty())
        return true;
    if (running.size() == 1) {
        setError(ErrorFailed, tr("This process should be stopped before continuing: %1")
                                  .arg(running.first()));
        return false;
    }
    // join() puts the separator between names; the extra one in front gives the first name its
    // bullet too.
    const QString separator = QStringLiteral("\n   \u2022 ");
    setError(ErrorFailed, tr("These processes should be stopped before continuing: %1")
                              .arg(separator + running.join(separator)));
    return false;
}

bool FakeStopProcessForUpdateOperation::checkOperation()
{
    return true;
}

} // namespace Ostra
