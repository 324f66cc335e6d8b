#pragma once

#include <foundation/settings.h>

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

namespace Ostra {

// The core's named values and the substitution of "@Name@" references. A
// variable shadows the config.xml value of the same name. Names are
// case-sensitive. Used on the main thread only.
class CoreVariableStore
{
public:
    CoreVariableStore() = default;
    // Stores the parameters, adds the built-in variables and those derived
    // from config.xml. Throws Ostra::Error when config.xml cannot be read.
    CoreVariableStore(const QHash<QString, QString> &parameters, bool isInstaller);

    QVariant value(const QString &name, const QVariant &defaultValue = QVariant()) const;
    bool contains(const QString &name) const;
    // Returns true when the stored value changed.
    bool setValue(const QString &name, const QString &value);
    void setValues(const QHash<QString, QString> &values);
    void addIfAbsent(const QString &name, const QString &value);
    QString key(const QString &value) const;
    QStringList keys() const;
    QHash<QString, QString> variables() const { return m_variables; }

    // Replaces each "@Name@" of a known variable by its value and "@@" by
    // "@"; an unknown name stays as written and is logged once.
    QString substitute(const QString &text) const;
    QByteArray substitute(const QByteArray &bytes) const;

    Settings settings() const { return m_settings; }
    Settings &settingsRef() { return m_settings; }
    QString configurationFile() const { return m_configurationFile; }

    void clear();

private:
    Settings m_settings;
    QString m_configurationFile;
    QHash<QString, QString> m_variables;
    // Unknown names already logged.
    mutable QSet<QString> m_unknownNames;

    bool lookUp(const QString &name, QString *value) const;
};

} // namespace Ostra
