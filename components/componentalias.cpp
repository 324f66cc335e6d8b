#include <components/componentalias.h>

#include <core/packagemanagercore.h>

namespace Ostra {

ComponentAlias::ComponentAlias(PackageManagerCore *core)
    : m_core(core)
{
}

ComponentAlias::~ComponentAlias() = default;

QString ComponentAlias::name() const
{
    return m_values.value(QStringLiteral("Name"));
}

QString ComponentAlias::displayName() const
{
    return m_values.value(QStringLiteral("DisplayName"));
}

QString ComponentAlias::description() const
{
    return m_values.value(QStringLiteral("Description"));
}

QString ComponentAlias::version() const
{
    return m_values.value(QStringLiteral("Version"));
}

QString ComponentAlias::value(const QString &key, const QString &defaultValue) const
{
    return m_values.value(key, defaultValue);
}

QStringList ComponentAlias::keys() const
{
    return m_values.keys();
}

void ComponentAlias::setValue(const QString &key, const QString &value)
{
    const QString normalized = m_core ? m_core->substituteVariables(value) : value;
    if (m_values.value(key) == normalized)
        return;
    m_values.insert(key, normalized);
}

} // namespace Ostra
