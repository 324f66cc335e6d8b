#pragma once

#include <components/componentmodelhelper.h>

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPair>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtCore/QVariantMap>

QT_BEGIN_NAMESPACE
class QDebug;
class QJSValue;
QT_END_NAMESPACE

namespace NyUpdater {
class UpdateOperation;
class Update;
struct LocalPackage;
}

namespace Ostra {

class PackageManagerCore;
class ComponentPrivate;

using Operation = NyUpdater::UpdateOperation;
using OperationList = QList<Operation *>;

// One package of the component tree: its values, its children, its
// dependencies and states, and the installation operations that install it.
// Lives on the main thread.
class Component : public QObject, public ComponentModelHelper
{
    Q_OBJECT
    Q_DISABLE_COPY(Component)

    Q_PROPERTY(QString name READ name)
    Q_PROPERTY(QString displayName READ displayName)
    Q_PROPERTY(bool autoCreateOperations READ autoCreateOperations WRITE setAutoCreateOperations)
    Q_PROPERTY(QStringList dependencies READ dependencies)
    Q_PROPERTY(QStringList autoDependencies READ autoDependencies)
    Q_PROPERTY(bool fromOnlineRepository READ isFromOnlineRepository)
    Q_PROPERTY(QUrl repositoryUrl READ repositoryUrl)
    Q_PROPERTY(bool default READ isDefault)
    Q_PROPERTY(bool installed READ isInstalled)
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabled)
    Q_PROPERTY(bool unstable READ isUnstable)
    Q_PROPERTY(QString treeName READ treeName)

public:
    enum UnstableError {
        DepencyToUnstable = 0,
        ShaMismatch = 1,
        ScriptLoadingFailed = 2,
        MissingDependency = 3,
        InvalidTreeName = 4,
        DescendantOfUnstable = 5
    };
    Q_ENUM(UnstableError)

    explicit Component(PackageManagerCore *core);
    ~Component() override;

    // Name of the script function that validates the component's own page.
    QString validatorCallbackName;
    // The package record's operations: name and argument list.
    QList<QPair<QString, QVariant>> metadataOperations;
    // Archive path to target directory, from two-argument Extract entries.
    QHash<QString, QString> archiveTargetDirectories;
    QString defaultArchiveTargetDirectory = QStringLiteral("@TargetDir@");

    PackageManagerCore *packageManagerCore() const;
    Component *parentComponent() const;

    QString name() const;
    QString displayName() const;
    QString treeName() const;
    bool treeNameMoveChildren() const;

    void loadDataFromRepositoryPackage(const NyUpdater::Update &package);
    void loadDataFromLocalPackage(const NyUpdater::LocalPackage &package);

    QHash<QString, QString> values() const;
    bool removeValue(const QString &key);

    bool isVirtual() const;
    bool isForcedInstallation() const;
    bool isEssential() const;
    bool isUnstable() const;

    QUrl repositoryUrl() const;
    void setRepositoryUrl(const QUrl &url);

    QString localMetadataPath() const;
    void setLocalMetadataPath(const QString &path);

    // Children: a component owns them. Throws Ostra::Error in updater mode.
    void appendComponent(Component *component);
    void removeComponent(Component *component);
    QList<Component *> descendantComponents() const;
    // Higher SortingPriority first, then display name (case-sensitive).
    static bool sortsBefore(const Component *a, const Component *b);

    QStringList dependencies() const;
    QStringList localDependencies() const;
    QStringList autoDependencies() const;
    // The dependencies the calculators follow: the recorded ones for an
    // installed component that is not being updated.
    QStringList currentDependencies() const;

    bool isSelected() const;
    bool isSelectedForInstallation() const;

    quint64 uncompressedSizeForAction(ComponentModelHelper::InstallAction action) const;
    quint64 recalculateUncompressedSizeSum();

    void setUnstable(UnstableError error, const QString &errorMessage = QString());
    // Marks this component, its dependants and the descendants of both.
    void markUnstable(UnstableError error, const QString &errorMessage = QString());

    // The operations of this component whose phase flags are all in mask. The
    // first call adds the automatic "MinimumProgress" (and "License") operation.
    OperationList operations(int mask = 3);

    // Creates an operation by name with this component's core; null for an
    // unknown name (after asking the user through the message-box handler).
    Operation *createOperation(const QString &name, const QStringList &parameters);

    bool addOperation(const QString &name, const QStringList &arguments);
    bool addOperation(Operation *operation);
    bool addElevatedOperation(const QString &name, const QStringList &arguments);
    bool addElevatedOperation(Operation *operation);

    bool operationsCreatedOk() const;
    bool autoCreateOperations() const;
    // After this call the component no longer deletes its operations.
    void disownOperations();

    QHash<QString, QVariantMap> licenses() const;
    void setLicenses(const QHash<QString, QVariantMap> &licenses);

Q_SIGNALS:
    void loaded();
    void virtualStateChanged();
    void valueChanged(const QString &key, const QString &value);

public Q_SLOTS:
    void setAutoCreateOperations(bool autoCreateOperations);

private Q_SLOTS:
    void updateModelData(const QString &key, const QString &value);

public:
    // Stores the value after variable substitution; repository credentials
    // ("username", "password") are stored as given.
    Q_INVOKABLE void setValue(const QString &key, const QString &value);
    Q_INVOKABLE QString value(const QString &key, const QString &defaultValue = QString()) const;

    Q_INVOKABLE void addDependency(const QString &newDependency);
    Q_INVOKABLE void addAutoDependOn(const QString &newDependOn);

    Q_INVOKABLE bool isDefault() const;
    Q_INVOKABLE bool isAutoDependOn(const QSet<QString> &componentsToInstall) const;

    Q_INVOKABLE void setInstalled();
    Q_INVOKABLE bool isInstalled(const QString &version = QString()) const;
    Q_INVOKABLE bool installationRequested() const;

    Q_INVOKABLE void setUninstalled();
    Q_INVOKABLE bool isUninstalled() const;
    Q_INVOKABLE bool uninstallationRequested() const;

    Q_INVOKABLE bool isFromOnlineRepository() const;

    Q_INVOKABLE void setUpdateAvailable(bool isUpdateAvailable);
    Q_INVOKABLE bool isUpdateAvailable() const;
    Q_INVOKABLE bool updateRequested() const;

    Q_INVOKABLE bool componentChangeRequested();
    Q_INVOKABLE bool isForcedUpdate();

private:
    // Calls the function on the post-load script object when it has one,
    // else on the install script object; undefined when neither has it.
    QJSValue callScriptMethod(const QString &name) const;
    bool isUpdaterMode() const;

    ComponentPrivate *const d;
};

QDebug operator<<(QDebug debug, Component *component);

} // namespace Ostra
