#include "environmentvariableoperation.h"

#include <operations/processenvironment.h>

namespace Ostra {

namespace {
const QString oldValueKey = QStringLiteral("oldvalue");
}

EnvironmentVariableOperation::EnvironmentVariableOperation(PackageManagerCore *core)
    : UpdateOperation(core)
{
    setName(QStringLiteral("EnvironmentVariable"));
}

void EnvironmentVariableOperation::backup()
{
}

bool EnvironmentVariableOperation::performOperation()
{
    // The third and fourth arguments (persistence, system scope) have no
    // meaning on this platform.
    if (!checkArgumentCount(2, 4))
        return false;

    const QStringList args = performArguments();
    const QString &name = args.at(0);
    const QString &value = args.at(1);

    ProcessEnvironment &environment = processEnvironment();
    // An invalid "oldvalue" records that the variable was not set at all.
    setValue(oldValueKey, environment.contains(name) ? QVariant(environment.value(name)) : QVariant());
    environment.setTemporaryValue(name, value);
    return true;
}

bool EnvironmentVariableOperation::undoOperation()
{
    const QStringList args = performArguments();
    if (args.size() < 2 || args.size() > 4)
        return false;

    const QString &name = args.at(0);
    const QString &value = args.at(1);
    ProcessEnvironment &environment = processEnvironment();
    if (!environment.contains(name) || environment.value(name) != value)
        return true; // changed again since: the newer value stays

    const QVariant oldValue = this->value(oldValueKey);
    if (oldValue.isValid())
        environment.setTemporaryValue(name, oldValue.toString());
    else
        environment.unsetTemporaryValue(name);
    return true;
}

bool EnvironmentVariableOperation::checkOperation()
{
    return true;
}

} // namespace Ostra
