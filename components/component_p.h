#pragma once

#include <components/component.h>

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtCore/QVariantMap>
#include <QtQml/QJSValue>
#include <QtWidgets/QWidget>

namespace Ostra {

class ComponentPrivate
{
public:
    ComponentPrivate(PackageManagerCore *core, Component *owner) : q(owner), m_core(core) {}
    ~ComponentPrivate();

    // Appends the operation of that name, with the component's name and the
    // given values, when the factory knows it.
    void appendAutomaticOperation(const QString &name, const QVariantMap &values);

    Component *q = nullptr;
    PackageManagerCore *m_core = nullptr;
    Component *m_parentComponent = nullptr;
    OperationList m_operations;
    Operation *licenseOperation = nullptr;
    Operation *minimumProgressOperation = nullptr;
    int installedState = 0;
    bool operationsDisowned = false;
    bool operationsCreated = false;
    bool m_autoCreateOperations = true;
    bool operationsCreatedSuccessfully = true;
    QString operationsFailure;
    bool updateAvailable = false;
    bool m_treeNameMoveChildren = false;
    QString m_componentName;
    QUrl m_repositoryUrl;
    QString m_localMetadataPath;
    QJSValue scriptComponent;
    QJSValue postLoadScriptComponent;
    QHash<QString, QString> m_values;
    QList<Component *> visibleChildren;
    QList<Component *> allChildren;
    QHash<QString, QPointer<QWidget>> m_userInterfaces;
    QHash<QString, QVariant> m_scripts;
    QHash<QString, QVariantMap> m_licenses;
    // -- per-component lists the runs consume
    QStringList m_downloadableArchives;
    QString m_downloadableArchivesValue;
    // Whether the entries of m_downloadableArchivesValue are in the list.
    bool m_downloadableArchivesValueApplied = false;
    QStringList m_stopProcessForUpdateRequests;
    QList<QPair<QString, bool>> m_pathsForUninstallation;
    // --
};

} // namespace Ostra
