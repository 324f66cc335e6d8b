#pragma once

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace Ostra {

class PackageManagerCore;

// A named, versioned selection that stands for components and other aliases.
class ComponentAlias : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(ComponentAlias)

public:
    enum UnstableError {
        ReferenceToUnstable = 0,
        MissingComponent = 1,
        UnselectableComponent = 2,
        MissingAlias = 3,
        ComponentNameConfict = 4
    };
    Q_ENUM(UnstableError)

    explicit ComponentAlias(PackageManagerCore *core);
    ~ComponentAlias() override;

    QString name() const;
    QString displayName() const;
    QString description() const;
    QString version() const;

    // The value of key, or defaultValue when the key is absent.
    QString value(const QString &key, const QString &defaultValue = QString()) const;
    QStringList keys() const;
    // Stores the text after the core's variable substitution, unless that
    // equals the current value (an absent key counts as empty text).
    void setValue(const QString &key, const QString &value);

private:
    PackageManagerCore *m_core = nullptr;
    QHash<QString, QString> m_values;
};

} // namespace Ostra
