#pragma once

#include <QtCore/QHash>
#include <QtCore/QMutex>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QSet>
#include <QtCore/QString>

QT_BEGIN_NAMESPACE
class QProcess;
QT_END_NAMESPACE

namespace Ostra {

// Environment values set during this run for the programs the installer
// starts later. Lookups see these values before the system environment; a
// name can also be marked unset, which hides the system's value of it.
class ProcessEnvironment
{
    Q_DISABLE_COPY(ProcessEnvironment)

public:
    ProcessEnvironment() = default;

    // The temporary value when one is set (even an empty one), else the
    // system environment's value, else defaultValue. A name marked unset
    // gives defaultValue.
    QString value(const QString &name, const QString &defaultValue = QString()) const;
    // Whether name has a value, temporary or from the system environment.
    bool contains(const QString &name) const;

    void setTemporaryValue(const QString &name, const QString &value);
    // Marks name as not set for later programs, also when the system
    // environment holds it.
    void unsetTemporaryValue(const QString &name);

    // A copy of environment with the temporary values laid over it.
    QProcessEnvironment applyTo(QProcessEnvironment environment) const;
    void applyTo(QProcess *process) const;

private:
    mutable QMutex m_mutex;
    QHash<QString, QString> m_values;
    QSet<QString> m_unset;
};

// The process-wide environment table, created on first use.
ProcessEnvironment &processEnvironment();

} // namespace Ostra
