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
#include <QtQml/QJSValue>

QT_BEGIN_NAMESPACE
class QDebug;
class QJSValue;
class QWidget;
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
    Q_PROPERTY(QStringList archives READ archives)
    Q_PROPERTY(QStringList userInterfaces READ userInterfaces)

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
    // The same with single parameters; those that are null texts are left
    // out (empty texts count).
    Operation *createOperation(const QString &name, const QString &parameter1 = QString(),
                               const QString &parameter2 = QString(),
                               const QString &parameter3 = QString(),
                               const QString &parameter4 = QString(),
                               const QString &parameter5 = QString(),
                               const QString &parameter6 = QString(),
                               const QString &parameter7 = QString(),
                               const QString &parameter8 = QString(),
                               const QString &parameter9 = QString(),
                               const QString &parameter10 = QString());

    bool addOperation(const QString &name, const QStringList &arguments);
    bool addOperation(Operation *operation);
    bool addElevatedOperation(const QString &name, const QStringList &arguments);
    bool addElevatedOperation(Operation *operation);
    // A literal name picks the list forms above, not the script forms.
    bool addOperation(const char *name, const QStringList &arguments)
    {
        return addOperation(QString::fromUtf8(name), arguments);
    }
    bool addElevatedOperation(const char *name, const QStringList &arguments)
    {
        return addElevatedOperation(QString::fromUtf8(name), arguments);
    }

    bool operationsCreatedOk() const;
    // Why the operations could not all be created when nobody chose to stop
    // (the question was answered by an answer for all questions, or by
    // nobody); empty when they were, or when a person or the answer set for
    // the question chose Abort.
    QString operationsFailure() const;
    bool autoCreateOperations() const;
    // After this call the component no longer deletes its operations.
    void disownOperations();

    // -- per-component lists the runs consume
    // Each entry is the "Version" value followed by the archive name.
    QStringList downloadableArchives();
    void setDownloadableArchivesValue(const QString &value);
    // The process paths to stop before an update, cleaned.
    QStringList stopProcessForUpdateRequests() const;
    // Paths the uninstallation removes, with their wipe flags.
    QList<QPair<QString, bool>> pathsForUninstallation() const;
    // --

    QHash<QString, QVariantMap> licenses() const;
    void setLicenses(const QHash<QString, QVariantMap> &licenses);

    // -- scripts, user interfaces, translations and licences
    // Calls the function on the post-load script object when it defines it,
    // else on the install script object: undefined when neither has it (or
    // the call comes from inside a function of that name), null when it
    // returned nothing. Throws Ostra::Error when the script throws.
    QJSValue callScriptMethod(const QString &name,
                              const QJSValueList &arguments = QJSValueList()) const;
    // Loads the "installScript" (or "postLoadScript") file named by the
    // package record from the component's meta data directory.
    void loadComponentScript(bool postLoad = false);
    // Throws Ostra::Error when the script does not load, except for an
    // install script while unstable components are allowed; the component
    // is marked unstable in both cases.
    void loadComponentScriptFile(const QString &fileName, bool postLoad = false);
    void callRetranslateUi();
    // True without a validator; else what the validator function answers.
    bool callValidatorCallback();
    void setValidatorCallbackName(const QString &name);
    // The forms among the files of directory matching names; nothing on the
    // command line. Throws Ostra::Error naming the file that does not load.
    void loadUserInterfaces(const QString &directory, const QStringList &names);
    void loadTranslations(const QString &directory, const QStringList &names);
    // Reads every licence file of the record, preferring a translated file
    // for the user-interface languages. Throws Ostra::Error for a licence
    // file that cannot be read.
    void loadLicenses(const QString &directory, const QHash<QString, QVariant> &licenseHash);
    QStringList userInterfaces() const;
    // The package's archives inside the binary content.
    QStringList archives() const;
    // The text of the script that publishes the component to its script as
    // "component": its name is written as an escaped string literal.
    static QString scriptInjection(const QString &componentName);
    // --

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

    // -- script interface of scripts, forms and operations
    Q_INVOKABLE QWidget *userInterface(const QString &name) const;
    Q_INVOKABLE virtual void beginInstallation();
    Q_INVOKABLE virtual void createOperations();
    Q_INVOKABLE virtual void createOperationsForArchive(const QString &archive);
    Q_INVOKABLE virtual void createOperationsForPath(const QString &path);
    // The script forms: the operation name, then its arguments as separate
    // values, as arrays of values, or both mixed, up to 20 values after the
    // name (an array counts as one). Every component object a script holds
    // has them, whichever engine or call handed it over.
    Q_INVOKABLE bool addOperation(
        const QJSValue &name,
        const QJSValue &a1 = QJSValue(),
        const QJSValue &a2 = QJSValue(),
        const QJSValue &a3 = QJSValue(),
        const QJSValue &a4 = QJSValue(),
        const QJSValue &a5 = QJSValue(),
        const QJSValue &a6 = QJSValue(),
        const QJSValue &a7 = QJSValue(),
        const QJSValue &a8 = QJSValue(),
        const QJSValue &a9 = QJSValue(),
        const QJSValue &a10 = QJSValue(),
        const QJSValue &a11 = QJSValue(),
        const QJSValue &a12 = QJSValue(),
        const QJSValue &a13 = QJSValue(),
        const QJSValue &a14 = QJSValue(),
        const QJSValue &a15 = QJSValue(),
        const QJSValue &a16 = QJSValue(),
        const QJSValue &a17 = QJSValue(),
        const QJSValue &a18 = QJSValue(),
        const QJSValue &a19 = QJSValue(),
        const QJSValue &a20 = QJSValue());
    Q_INVOKABLE bool addElevatedOperation(
        const QJSValue &name,
        const QJSValue &a1 = QJSValue(),
        const QJSValue &a2 = QJSValue(),
        const QJSValue &a3 = QJSValue(),
        const QJSValue &a4 = QJSValue(),
        const QJSValue &a5 = QJSValue(),
        const QJSValue &a6 = QJSValue(),
        const QJSValue &a7 = QJSValue(),
        const QJSValue &a8 = QJSValue(),
        const QJSValue &a9 = QJSValue(),
        const QJSValue &a10 = QJSValue(),
        const QJSValue &a11 = QJSValue(),
        const QJSValue &a12 = QJSValue(),
        const QJSValue &a13 = QJSValue(),
        const QJSValue &a14 = QJSValue(),
        const QJSValue &a15 = QJSValue(),
        const QJSValue &a16 = QJSValue(),
        const QJSValue &a17 = QJSValue(),
        const QJSValue &a18 = QJSValue(),
        const QJSValue &a19 = QJSValue(),
        const QJSValue &a20 = QJSValue());
    // --
    // -- script interface of the per-component run lists
    Q_INVOKABLE void addDownloadableArchive(const QString &path);
    Q_INVOKABLE void removeDownloadableArchive(const QString &path);
    Q_INVOKABLE void addStopProcessForUpdateRequest(const QString &process);
    Q_INVOKABLE void removeStopProcessForUpdateRequest(const QString &process);
    Q_INVOKABLE void setStopProcessForUpdateRequest(const QString &process, bool requested);
    Q_INVOKABLE void registerPathForUninstallation(const QString &path, bool wipe = false);
    // --

private:
    bool isUpdaterMode() const;
    // The target directories of the package record's Extract entries.
    void collectExtractTargets();
    // The package record's operations other than Extract, in order.
    void createMetadataOperations();

    ComponentPrivate *const d;
};

QDebug operator<<(QDebug debug, Component *component);

} // namespace Ostra
