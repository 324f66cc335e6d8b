#include "processenvironment.h"

#include <QtCore/QMutexLocker>
#include <QtCore/QProcess>

namespace Ostra {

QString ProcessEnvironment::value(const QString &name, const QString &defaultValue) const
{
    {
        QMutexLocker locker(&m_mutex);
        const auto it = m_values.constFind(name);
        if (it != m_values.constEnd())
            return it.value();
        if (m_unset.contains(name))
            return defaultValue;
    }
    return QProcessEnvironment::systemEnvironment().value(name, defaultValue);
}

bool ProcessEnvironment::contains(const QString &name) const
{
    {
        QMutexLocker locker(&m_mutex);
        if (m_values.contains(name))
            return true;
        if (m_unset.contains(name))
            return false;
    }
    return QProcessEnvironment::systemEnvironment().contains(name);
}

void ProcessEnvironment::setTemporaryValue(const QString &name, const QString &value)
{
    QMutexLocker locker(&m_mutex);
    m_unset.remove(name);
    m_values.insert(name, value);
}

void ProcessEnvironment::unsetTemporaryValue(const QString &name)
{
    QMutexLocker locker(&m_mutex);
    m_values.remove(name);
    m_unset.insert(name);
}

QProcessEnvironment ProcessEnvironment::applyTo(QProcessEnvironment environment) const
{
    QMutexLocker locker(&m_mutex);
    for (const QString &name : m_unset)
        environment.remove(name);
    for (auto it = m_values.constBegin(); it != m_values.constEnd(); ++it)
        environment.insert(it.key(), it.value());
    return environment;
}

void ProcessEnvironment::applyTo(QProcess *process) const
{
    // A process without an environment of its own inherits the system's.
    QProcessEnvironment current = process->processEnvironment();
    if (current.isEmpty())
        current = QProcessEnvironment::systemEnvironment();
    process->setProcessEnvironment(applyTo(current));
}

ProcessEnvironment &processEnvironment()
{
    static ProcessEnvironment environment;
    return environment;
}

} // namespace Ostra
