#pragma once

#include <components/componentalias.h>

#include <QtCore/QHash>
#include <QtCore/QMultiHash>
#include <QtCore/QSet>
#include <QtCore/QVariantMap>

namespace Ostra {

// Reads alias definition files in XML or JSON and makes one alias per name.
// Of several definitions of one name the higher version wins, then the
// source of higher priority; definitions that cannot be told apart make no
// alias. Owns the aliases it made.
class ComponentAliasLoader
{
    Q_DISABLE_COPY(ComponentAliasLoader)

public:
    explicit ComponentAliasLoader(PackageManagerCore *core);
    ~ComponentAliasLoader();

    void setAliasSources(const QSet<AliasSource> &sources);
    // Reads every source and builds the alias table; true when it holds an
    // alias afterwards. Unreadable files are logged and skipped.
    bool loadAliases();
    QList<ComponentAlias *> aliases() const;
    // Deletes the aliases and forgets the definitions; the sources stay.
    void clear();

private:
    void loadXmlAliases(const AliasSource &source);
    void loadJsonAliases(const AliasSource &source);
    void addDefinition(const QVariantMap &definition);
    // 0: make an alias, 1: skip the definition, 2: replace the alias.
    int compareWithExisting(const QVariantMap &definition) const;
    void createAlias(const QVariantMap &definition);

    PackageManagerCore *m_core = nullptr;
    QSet<AliasSource> m_sources;
    QMultiHash<QString, QVariantMap> m_definitions;
    QHash<QString, ComponentAlias *> m_aliases;
};

} // namespace Ostra
