#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMetaType>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace Ostra {

class Component;
class PackageManagerCore;

// Names one alias definition file: its format, path and priority. Of two
// definitions of one alias with equal versions, the one from the source of
// higher priority wins.
struct AliasSource
{
    enum Format {
        Unknown = -1,
        Xml = 0,
        Json = 1
    };

    AliasSource() = default;
    AliasSource(Format format, const QString &fileName, int priority)
        : format(format)
        , fileName(fileName)
        , priority(priority)
    {
    }

    Format format = Unknown;
    QString fileName;
    int priority = -1;
};

bool operator==(const AliasSource &left, const AliasSource &right);
size_t qHash(const AliasSource &source, size_t seed = 0);

// A named, versioned selection that stands for components and other aliases.
// The components and aliases it names are resolved on first use against the
// core; a broken reference makes the alias unstable, which blocks selecting it.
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
    bool isVirtual() const;

    // The value of key, or defaultValue when the key is absent.
    QString value(const QString &key, const QString &defaultValue = QString()) const;
    QStringList keys() const;
    // Stores the text after the core's variable substitution, unless that
    // equals the current value (an absent key counts as empty text).
    void setValue(const QString &key, const QString &value);

    bool isSelected() const;
    // Selecting is refused while the alias is unstable or virtual.
    void setSelected(bool selected);

    bool isUnstable() const;
    // Deselects the alias for good and tells the core's listeners why.
    void setUnstable(UnstableError error, const QString &message);

    // The usable aliases and components this alias names; resolved while
    // the cache is empty.
    QList<ComponentAlias *> aliases();
    QList<Component *> components();

    // Results of the last resolution of the components.
    bool hasMissingOptionalComponent() const;
    QString requirementErrorText() const;

private:
    void resolveAliases();
    void resolveComponents();

    PackageManagerCore *m_core = nullptr;
    QHash<QString, QString> m_values;
    bool m_selected = false;
    bool m_unstable = false;
    QList<Component *> m_componentCache;
    bool m_missingOptionalComponent = false;
    QList<ComponentAlias *> m_aliasCache;
    QString m_requirementErrorText;
};

} // namespace Ostra

Q_DECLARE_METATYPE(Ostra::AliasSource)
