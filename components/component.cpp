#include "component.h"

#include "component_p.h"

#include <core/packagemanagercore.h>
#include <foundation/consoleutils.h>
#include <foundation/errors.h>
#include <foundation/fileutils.h>
#include <foundation/loggingcategories.h>
#include <foundation/messageboxhandler.h>
#include <foundation/utils.h>
#include <operations/updateoperation.h>
#include <operations/updateoperationfactory.h>
#include <remote/remoteclient.h>
#include <repositories/localpackagehub.h>
#include <repositories/update.h>

#include <QtCore/QDebug>
#include <QtCore/QMetaEnum>
#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>
#include <QtGui/QFont>
#include <QtGui/QGuiApplication>
#include <QtQml/QJSEngine>

#include <algorithm>

namespace Ostra {

namespace {

// Turns every {external-link}='address' marker into a link. Descriptions come
// from repositories: only http and https addresses become links, anything
// else (javascript:, file:, ...) is shown as plain text, and the address is
// escaped so that it cannot leave the attribute.
QString withExternalLinks(const QString &text)
{
    static const QRegularExpression externalLink(QStringLiteral("{external-link}='(.*?)'"));
    QString result;
    qsizetype last = 0;
    QRegularExpressionMatchIterator matches = externalLink.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        result += QStringView(text).mid(last, match.capturedStart() - last);
        const QString address = match.captured(1);
        const QUrl url(address, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        const QString shown = address.toHtmlEscaped();
        if (url.isValid() && !url.host().isEmpty()
            && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))) {
            result += QLatin1String("<a href=\"") + shown + QLatin1String("\">") + shown + QLatin1String("</a>");
        } else {
            result += shown;
        }
        last = match.capturedEnd();
    }
    result += QStringView(text).mid(last);
    return result;
}

const QString KeyName = QStringLiteral("Name");
const QString KeyDefault = QStringLiteral("Default");
const QString KeyVirtual = QStringLiteral("Virtual");
const QString KeyCheckable = QStringLiteral("Checkable");
const QString KeyForcedInstallation = QStringLiteral("ForcedInstallation");
const QString KeyAutoDependOn = QStringLiteral("AutoDependOn");
const QString KeyDependencies = QStringLiteral("Dependencies");
const QString KeyLocalDependencies = QStringLiteral("LocalDependencies");
const QString KeyUncompressedSize = QStringLiteral("UncompressedSize");
const QString KeyUncompressedSizeSum = QStringLiteral("UncompressedSizeSum");
const QString KeyDescription = QStringLiteral("Description");
const QString KeyUpdateText = QStringLiteral("UpdateText");

bool isTrue(const QString &text)
{
    return text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QStringList splitList(const QString &text)
{
    return text.split(commaRegExp(), Qt::SkipEmptyParts);
}

// Repository credentials are stored exactly as typed: a password may hold
// any number of '@' characters.
bool isCredentialKey(const QString &key)
{
    return key == QLatin1String("username") || key == QLatin1String("password");
}

quint64 sizeValue(const QString &text)
{
    bool ok = false;
    const quint64 size = text.toULongLong(&ok, 10);
    return ok ? size : 0;
}
} // namespace

// -- ComponentPrivate

ComponentPrivate::~ComponentPrivate()
{
    // The wizard lets go of the forms before they are deleted.
    if (m_core) {
        for (auto it = m_userInterfaces.cbegin(); it != m_userInterfaces.cend(); ++it) {
            m_core->removeWizardPage(q, it.key());
            m_core->removeWizardPageItem(q, it.key());
        }
    }
    for (auto it = m_userInterfaces.cbegin(); it != m_userInterfaces.cend(); ++it) {
        if (QWidget *widget = it.value().data())
            delete widget;
    }
}

void ComponentPrivate::appendAutomaticOperation(const QString &name, const QVariantMap &values)
{
    Operation *operation = NyUpdater::UpdateOperationFactory::instance().create(name, m_core);
    if (!operation)
        return;
    operation->setValue(QStringLiteral("component"), m_componentName);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        operation->setValue(it.key(), it.value());
    m_operations.append(operation);
}

// -- Component

Component::Component(PackageManagerCore *core)
    : d(new ComponentPrivate(core, this))
{
    setComponentPrivate(d);
    QJSEngine::setObjectOwnership(this, QJSEngine::CppOwnership);
    connect(this, &Component::valueChanged, this, &Component::updateModelData);
    qRegisterMetaType<QList<Ostra::Component *>>("QList<Ostra::Component*>");
    qRegisterMetaType<QSet<QString>>("QSet<QString>");
}

Component::~Component()
{
    if (d->m_parentComponent)
        d->m_parentComponent->removeComponent(this);
    if (!d->operationsDisowned)
        qDeleteAll(d->m_operations);
    const QList<Component *> children = d->allChildren;
    for (Component *child : children) {
        child->d->m_parentComponent = nullptr;
        delete child;
    }
    setComponentPrivate(nullptr);
    delete d;
}

PackageManagerCore *Component::packageManagerCore() const
{
    return d->m_core;
}

Component *Component::parentComponent() const
{
    return d->m_parentComponent;
}

bool Component::isUpdaterMode() const
{
    return d->m_core && d->m_core->isUpdater();
}

QString Component::name() const
{
    return d->m_componentName;
}

QString Component::displayName() const
{
    return d->m_values.value(QStringLiteral("DisplayName"));
}

QString Component::treeName() const
{
    const QString treeName = d->m_values.value(QStringLiteral("TreeName"));
    if (!treeName.isEmpty())
        return treeName;
    const QString autoTreeName = d->m_values.value(QStringLiteral("AutoTreeName"));
    return autoTreeName.isEmpty() ? d->m_componentName : autoTreeName;
}

bool Component::treeNameMoveChildren() const
{
    return d->m_treeNameMoveChildren;
}

void Component::loadDataFromRepositoryPackage(const NyUpdater::Update &package)
{
    const auto copy = [this, &package](const char *key) {
        const QString name = QString::fromLatin1(key);
        setValue(name, package.data(name).toString());
    };
    for (const char *key : { "Name", "DisplayName", "Description", "Default", "AutoDependOn",
                             "CompressedSize", "UncompressedSize", "Version", "inheritVersionFrom",
                             "Dependencies", "DownloadableArchives", "Virtual", "SortingPriority",
                             "Essential", "ForcedUpdate", "UpdateText", "NewComponent",
                             "RequiresAdminRights" }) {
        copy(key);
    }
    d->m_scripts = package.data(QStringLiteral("Script")).toHash();
    for (const char *key : { "Replaces", "ReleaseDate", "Checkable", "ExpandedByDefault" })
        copy(key);

    QString forced = package.data(KeyForcedInstallation, QStringLiteral("false")).toString().toLower();
    if (PackageManagerCore::noForceInstallation())
        forced = QStringLiteral("false");
    setValue(KeyForcedInstallation, forced);
    copy("ContentSha1");

    const auto treeName = package.data(QStringLiteral("TreeName")).value<QPair<QString, bool>>();
    setValue(QStringLiteral("TreeName"), treeName.first);
    d->m_treeNameMoveChildren = treeName.second;

    if (d->m_core && d->m_core->isPackageViewer())
        return;
    d->m_localMetadataPath = pathFromUrl(package.source().url);
    // Forms, translations and licence texts lie in the component's folder
    // of the fetched meta data.
    const QString directory = QStringLiteral("%1/%2/").arg(d->m_localMetadataPath, name());
    const QStringList forms = splitList(package.data(QStringLiteral("UserInterfaces")).toString());
    if (!forms.isEmpty())
        loadUserInterfaces(directory, forms);
    const QStringList translations = splitList(package.data(QStringLiteral("Translations")).toString());
    if (!translations.isEmpty())
        loadTranslations(directory, translations);
    const QHash<QString, QVariant> licenses = package.data(QStringLiteral("Licenses")).toHash();
    if (!licenses.isEmpty())
        loadLicenses(directory, licenses);
    metadataOperations.clear();
    const auto operations = package.data(QStringLiteral("Operations"))
                                .value<QList<QPair<QString, QStringList>>>();
    for (const auto &operation : operations)
        metadataOperations.append(qMakePair(operation.first, QVariant(operation.second)));
}

void Component::loadDataFromLocalPackage(const NyUpdater::LocalPackage &package)
{
    setValue(KeyName, package.name);
    setValue(QStringLiteral("DisplayName"), package.title);
    setValue(KeyDescription, package.description);
    setValue(QStringLiteral("Version"), package.version);
    setValue(QStringLiteral("inheritVersionFrom"), package.inheritVersionFrom);
    setInstalled();
    setValue(QStringLiteral("InstalledVersion"), package.version);
    setValue(QStringLiteral("LastUpdateDate"), package.lastUpdateDate.toString(Qt::TextDate));
    setValue(QStringLiteral("InstallDate"), package.installDate.toString(Qt::TextDate));
    setValue(KeyUncompressedSize, QString::number(package.size));
    setValue(KeyDependencies, package.dependencies.join(QLatin1String(", ")));
    setValue(KeyAutoDependOn, package.autoDependOn.join(QLatin1String(", ")));
    setValue(QStringLiteral("SortingPriority"), QString::number(package.sortingPriority));
    setValue(KeyForcedInstallation, boolText(package.forcedInstallation));
    setValue(QStringLiteral("Essential"), boolText(package.essential));
    setValue(KeyVirtual, boolText(package.isVirtual));
    setValue(KeyCheckable, boolText(package.checkable));
    setValue(QStringLiteral("ExpandedByDefault"), boolText(package.expandedByDefault));
    setValue(QStringLiteral("ContentSha1"), package.contentSha1);
    setValue(QStringLiteral("TreeName"), package.treeName.first);
    d->m_treeNameMoveChildren = package.treeName.second;
    setValue(KeyLocalDependencies, d->m_values.value(KeyDependencies));
}

QHash<QString, QString> Component::values() const
{
    return d->m_values;
}

QString Component::value(const QString &key, const QString &defaultValue) const
{
    if (key == KeyDefault)
        return boolText(isDefault());
    return d->m_values.value(key, defaultValue);
}

void Component::setValue(const QString &key, const QString &value)
{
    QString normalized = (d->m_core && !isCredentialKey(key)) ? d->m_core->substituteVariables(value)
                                                              : value;
    const auto existing = d->m_values.constFind(key);
    if (existing == d->m_values.cend() ? normalized.isEmpty() : *existing == normalized)
        return;

    if (key == KeyDefault && PackageManagerCore::noDefaultInstallation())
        normalized = QStringLiteral("false");
    if (key == KeyName)
        d->m_componentName = normalized;
    if (key == KeyCheckable)
        setCheckable(isTrue(normalized) || isUpdaterMode());
    if (key == QLatin1String("ExpandedByDefault"))
        setExpanded(isTrue(normalized));
    if (key == KeyForcedInstallation && value == QLatin1String("true") && !isUpdaterMode()
        && !PackageManagerCore::noForceInstallation()) {
        setCheckable(false);
        setCheckState(Qt::Checked);
    }
    if (key == KeyAutoDependOn && d->m_core)
        d->m_core->updateAutoDependOnIndex(d->m_componentName, d->m_values.value(key), normalized);
    if (key == KeyLocalDependencies && d->m_core)
        d->m_core->updateLocalDependencyIndex(d->m_componentName, normalized);

    d->m_values.insert(key, normalized);
    emit valueChanged(key, normalized);
}

bool Component::removeValue(const QString &key)
{
    return d->m_values.remove(key) > 0;
}

bool Component::isVirtual() const
{
    return isTrue(d->m_values.value(KeyVirtual, QStringLiteral("false")));
}

bool Component::isForcedInstallation() const
{
    return isTrue(d->m_values.value(KeyForcedInstallation, QStringLiteral("false")));
}

bool Component::isEssential() const
{
    return isTrue(d->m_values.value(QStringLiteral("Essential"), QStringLiteral("false")));
}

bool Component::isUnstable() const
{
    return d->m_values.value(QStringLiteral("Unstable")) == QLatin1String("true");
}

QUrl Component::repositoryUrl() const
{
    return d->m_repositoryUrl;
}

void Component::setRepositoryUrl(const QUrl &url)
{
    d->m_repositoryUrl = url;
}

bool Component::isFromOnlineRepository() const
{
    return !repositoryUrl().isEmpty();
}

QString Component::localMetadataPath() const
{
    return d->m_localMetadataPath;
}

void Component::setLocalMetadataPath(const QString &path)
{
    d->m_localMetadataPath = path;
}

// -- children

void Component::appendComponent(Component *component)
{
    if (isUpdaterMode())
        throw Error(tr("Components cannot have children in updater mode."));

    // Leaving the old parent first also keeps a child appended twice to the
    // same parent listed once.
    if (Component *oldParent = component->d->m_parentComponent)
        oldParent->removeComponent(component);

    if (component->isVirtual()) {
        d->allChildren.append(component);
    } else {
        const QList<Component *> virtualTail = d->allChildren.mid(d->visibleChildren.size());
        d->visibleChildren.append(component);
        std::sort(d->visibleChildren.begin(), d->visibleChildren.end(), &Component::sortsBefore);
        d->allChildren = d->visibleChildren + virtualTail;
    }
    component->d->m_parentComponent = this;
    setTristate(!d->visibleChildren.isEmpty());
}

void Component::removeComponent(Component *component)
{
    if (component->d->m_parentComponent != this)
        return;
    component->d->m_parentComponent = nullptr;
    d->visibleChildren.removeAll(component);
    d->allChildren.removeAll(component);
}

QList<Component *> Component::descendantComponents() const
{
    if (isUpdaterMode())
        return {};
    QList<Component *> result = d->allChildren;
    for (const Component *child : std::as_const(d->allChildren))
        result.append(child->descendantComponents());
    return result;
}

bool Component::sortsBefore(const Component *a, const Component *b)
{
    const auto priority = [](const Component *component) {
        bool ok = false;
        const int value = component->d->m_values.value(QStringLiteral("SortingPriority")).toInt(&ok, 10);
        return ok ? value : 0;
    };
    const int priorityA = priority(a);
    const int priorityB = priority(b);
    if (priorityA != priorityB)
        return priorityA > priorityB;
    return a->displayName() < b->displayName();
}

// -- dependencies

QStringList Component::dependencies() const
{
    return splitList(d->m_values.value(KeyDependencies));
}

QStringList Component::localDependencies() const
{
    return splitList(d->m_values.value(KeyLocalDependencies));
}

QStringList Component::autoDependencies() const
{
    return splitList(d->m_values.value(KeyAutoDependOn));
}

QStringList Component::currentDependencies() const
{
    return (isInstalled() && !updateRequested()) ? localDependencies() : dependencies();
}

void Component::addDependency(const QString &newDependency)
{
    const QString old = d->m_values.value(KeyDependencies);
    setValue(KeyDependencies, old.isEmpty() ? newDependency : old + QLatin1String(", ") + newDependency);
}

void Component::addAutoDependOn(const QString &newDependOn)
{
    const QString old = d->m_values.value(KeyAutoDependOn);
    setValue(KeyAutoDependOn, old.isEmpty() ? newDependOn : old + QLatin1String(", ") + newDependOn);
}

bool Component::isDefault() const
{
    if (isVirtual())
        return false;
    const QString defaultValue = d->m_values.value(KeyDefault);
    if (defaultValue.compare(QLatin1String("script"), Qt::CaseInsensitive) != 0)
        return isTrue(defaultValue);

    QJSValue result;
    try {
        result = callScriptMethod(QStringLiteral("isDefault"));
    } catch (const Error &error) {
        MessageBoxHandler::showCritical(MessageBoxHandler::defaultParentWidget(),
                                        QStringLiteral("isDefaultError"),
                                        tr("Cannot resolve isDefault in %1").arg(name()),
                                        error.message(), QMessageBox::Ok, QMessageBox::Ok);
        return false;
    }
    if (result.isError()) {
        const QString text = result.toString();
        qCWarning(lcDeveloperBuild).noquote()
            << "Value from script is not valid." << (text.isEmpty() ? QStringLiteral("Unknown error.") : text);
        return false;
    }
    return result.toBool();
}

bool Component::isAutoDependOn(const QSet<QString> &componentsToInstall) const
{
    const QStringList autoDependOn = autoDependencies();
    if (autoDependOn.isEmpty() || !d->m_core)
        return false;

    // An entry names a component, optionally with a version requirement
    // ("A:>=2.0"): a component to be installed must offer a matching version,
    // an installed one must have it installed.
    const QMap<QString, NyUpdater::LocalPackage> installed = d->m_core->installedPackages();
    const auto satisfied = [&](const QString &entry, bool installedCount) {
        QString name;
        QString requirement;
        PackageManagerCore::parseNameAndVersion(entry, &name, &requirement);
        if (componentsToInstall.contains(name)) {
            if (requirement.isEmpty())
                return true;
            const Component *component = d->m_core->componentByName(name);
            if (component && PackageManagerCore::versionMatches(component->value(QStringLiteral("Version")), requirement))
                return true;
        }
        if (!installedCount)
            return false;
        const auto record = installed.constFind(name);
        return record != installed.cend()
            && (requirement.isEmpty() || PackageManagerCore::versionMatches(record->version, requirement));
    };

    if (d->m_core->foundEssentialUpdate()) {
        const QSet<QString> entries(autoDependOn.cbegin(), autoDependOn.cend());
        for (const QString &entry : entries) {
            if (!satisfied(entry, false))
                return false;
        }
        return std::any_of(entries.cbegin(), entries.cend(), [this](const QString &entry) {
            Component *component = d->m_core->componentByName(entry);
            return component && (component->isEssential() || component->isForcedUpdate());
        });
    }

    return std::all_of(autoDependOn.cbegin(), autoDependOn.cend(),
                       [&satisfied](const QString &entry) { return satisfied(entry, true); });
}

// -- states

void Component::setInstalled()
{
    d->installedState = 1;
}

bool Component::isInstalled(const QString &version) const
{
    if (version.isEmpty())
        return d->installedState == 1;
    return d->m_values.value(QStringLiteral("InstalledVersion")) == version;
}

bool Component::installationRequested() const
{
    return installAction() == ComponentModelHelper::Install;
}

void Component::setUninstalled()
{
    d->installedState = 0;
}

bool Component::isUninstalled() const
{
    return d->installedState == 0;
}

bool Component::uninstallationRequested() const
{
    if (isUpdaterMode())
        return false;
    return isInstalled() && !isSelected();
}

void Component::setUpdateAvailable(bool isUpdateAvailable)
{
    d->updateAvailable = isUpdateAvailable;
}

bool Component::isUpdateAvailable() const
{
    return d->updateAvailable && !isUnstable();
}

bool Component::updateRequested() const
{
    return d->updateAvailable && isSelected() && !isUnstable();
}

bool Component::componentChangeRequested()
{
    return updateRequested() || isSelectedForInstallation() || uninstallationRequested();
}

bool Component::isForcedUpdate()
{
    return isInstalled() && isTrue(d->m_values.value(QStringLiteral("ForcedUpdate"), QStringLiteral("false")));
}

bool Component::isSelected() const
{
    return checkState() != Qt::Unchecked;
}

bool Component::isSelectedForInstallation() const
{
    return !isInstalled() && isSelected();
}

// -- sizes

quint64 Component::uncompressedSizeForAction(ComponentModelHelper::InstallAction action) const
{
    quint64 size = installAction() == action ? sizeValue(d->m_values.value(KeyUncompressedSize)) : 0;
    for (const Component *child : std::as_const(d->allChildren))
        size += child->uncompressedSizeForAction(action);
    return size;
}

quint64 Component::recalculateUncompressedSizeSum()
{
    const bool countsOwnSize = installAction() == ComponentModelHelper::Install
        || installAction() == ComponentModelHelper::KeepInstalled;
    quint64 total = countsOwnSize ? sizeValue(d->m_values.value(KeyUncompressedSize)) : 0;
    for (Component *child : std::as_const(d->allChildren))
        total += child->recalculateUncompressedSizeSum();
    setValue(KeyUncompressedSizeSum, QString::number(total));
    if (countsOwnSize || total != 0)
        setData(formatByteSize(qint64(total), 2), ComponentModelHelper::UncompressedSize);
    else
        setData(QVariant(), ComponentModelHelper::UncompressedSize);
    return total;
}

// -- unstable components

void Component::setUnstable(UnstableError error, const QString &errorMessage)
{
    setValue(KeyDefault, QStringLiteral("false"));
    const bool keepsState = isInstalled() && d->m_core && !d->m_core->isInstaller()
        && !d->m_core->isUpdater();
    if (!keepsState)
        setCheckState(Qt::Unchecked);
    setValue(QStringLiteral("Unstable"), QStringLiteral("true"));
    if (d->m_core) {
        const QMetaEnum errors = QMetaEnum::fromType<UnstableError>();
        emit d->m_core->unstableComponentFound(QString::fromLatin1(errors.valueToKey(error)),
                                               errorMessage, name());
    }
    updateModelData(KeyDescription, d->m_values.value(KeyDescription));
}

void Component::markUnstable(UnstableError error, const QString &errorMessage)
{
    const QList<Component *> dependants = d->m_core ? d->m_core->componentsDependingOn(this)
                                                    : QList<Component *>();
    setUnstable(error, errorMessage);
    const QString dependantMessage = QStringLiteral("Dependent on unstable component");
    const QString descendantMessage = QStringLiteral("Descendant of unstable component");
    for (Component *dependant : dependants) {
        dependant->setUnstable(DepencyToUnstable, dependantMessage);
        const QList<Component *> descendants = dependant->descendantComponents();
        for (Component *descendant : descendants)
            descendant->setUnstable(DescendantOfUnstable, descendantMessage);
    }
    const QList<Component *> descendants = descendantComponents();
    for (Component *descendant : descendants)
        descendant->setUnstable(DescendantOfUnstable, descendantMessage);
}

// -- item data

void Component::updateModelData(const QString &key, const QString &value)
{
    if (key == KeyVirtual) {
        // Fonts exist only in a graphical application; a headless run shows
        // no model and would only be warned about a font without a screen.
        if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            setData(isTrue(value) ? PackageManagerCore::virtualComponentsFont() : QFont(), Qt::FontRole);
        if (Component *parent = d->m_parentComponent) {
            parent->removeComponent(this);
            parent->appendComponent(this);
        }
        emit virtualStateChanged();
    }
    if (key == QLatin1String("RemoteDisplayVersion"))
        setData(value, ComponentModelHelper::RemoteDisplayVersion);
    if (key == QLatin1String("DisplayName"))
        setData(value, Qt::DisplayRole);
    if (key == QLatin1String("DisplayVersion"))
        setData(value, ComponentModelHelper::LocalDisplayVersion);
    if (key == QLatin1String("ReleaseDate"))
        setData(value, ComponentModelHelper::ReleaseDate);
    if (key == KeyUncompressedSize) {
        const quint64 sum = sizeValue(d->m_values.value(KeyUncompressedSizeSum));
        setData(formatByteSize(qint64(sum), 2), ComponentModelHelper::UncompressedSize);
    }
    if (key != KeyUpdateText && key != KeyDescription)
        return;

    QString tooltip;
    const QString updateText = d->m_values.value(KeyUpdateText);
    if (isUpdaterMode() && !updateText.isEmpty()) {
        tooltip = d->m_values.value(KeyDescription) + QLatin1String("<br><br>") + tr("Update Info: ")
            + updateText;
    } else {
        tooltip = QStringLiteral("<html><body>%1</body></html>").arg(d->m_values.value(KeyDescription));
    }
    if (isUnstable()) {
        tooltip += QLatin1String("<br>")
            + tr("There was an error loading the selected component. This component cannot be installed.");
    }
    setData(withExternalLinks(tooltip), Qt::ToolTipRole);
}

// -- operations

OperationList Component::operations(int mask)
{
    if (d->m_autoCreateOperations && !d->operationsCreated) {
        createOperations();
        d->operationsCreated = true;
        d->appendAutomaticOperation(QStringLiteral("MinimumProgress"), {});
        if (!d->m_operations.isEmpty())
            d->minimumProgressOperation = d->m_operations.constLast();
        if (!d->m_licenses.isEmpty()) {
            QVariantMap licenses;
            for (const QVariantMap &license : std::as_const(d->m_licenses)) {
                licenses.insert(license.value(QStringLiteral("file")).toString(),
                                license.value(QStringLiteral("content")));
            }
            const qsizetype before = d->m_operations.size();
            d->appendAutomaticOperation(QStringLiteral("License"), { { QStringLiteral("licenses"), licenses } });
            if (d->m_operations.size() > before)
                d->licenseOperation = d->m_operations.constLast();
        }
    }

    OperationList result;
    for (Operation *operation : std::as_const(d->m_operations)) {
        const int phase = operation->executionPhase();
        if (phase == 0 ? mask == 0 : (phase & mask) == phase)
            result.append(operation);
    }
    return result;
}

Operation *Component::createOperation(const QString &name, const QStringList &parameters)
{
    Operation *operation = NyUpdater::UpdateOperationFactory::instance().create(name, d->m_core);
    if (!operation) {
        const QString identifier = QStringLiteral("OperationDoesNotExistError");
        const QMessageBox::StandardButton answer = MessageBoxHandler::showCritical(
            MessageBoxHandler::defaultParentWidget(), identifier,
            tr("Error"), tr("Error: Operation %1 does not exist.").arg(name),
            QMessageBox::Abort | QMessageBox::Ignore, QMessageBox::Abort);
        if (answer == QMessageBox::Abort) {
            d->operationsCreatedSuccessfully = false;
            if (!MessageBoxHandler::instance()->isAnswerDeliberate(identifier) && d->operationsFailure.isEmpty()) {
                d->operationsFailure = tr("Cannot create the operations of component %1: no such operation %2.")
                                           .arg(this->name(), name);
            }
        }
        return nullptr;
    }
    if (operation->requiresRawArguments() || !d->m_core)
        operation->setArguments(parameters);
    else
        operation->setArguments(d->m_core->substituteVariablesInList(parameters));
    operation->setValue(QStringLiteral("component"), this->name());
    return operation;
}

Operation *Component::createOperation(const QString &name, const QString &parameter1,
                                      const QString &parameter2, const QString &parameter3,
                                      const QString &parameter4, const QString &parameter5,
                                      const QString &parameter6, const QString &parameter7,
                                      const QString &parameter8, const QString &parameter9,
                                      const QString &parameter10)
{
    QStringList parameters;
    for (const QString *parameter : { &parameter1, &parameter2, &parameter3, &parameter4, &parameter5,
                                      &parameter6, &parameter7, &parameter8, &parameter9, &parameter10 }) {
        if (!parameter->isNull())
            parameters.append(*parameter);
    }
    return createOperation(name, parameters);
}

bool Component::addOperation(const QString &name, const QStringList &arguments)
{
    return addOperation(createOperation(name, arguments));
}

bool Component::addOperation(Operation *operation)
{
    if (!operation)
        return false;
    d->m_operations.append(operation);
    if (RemoteClient::instance().isActive())
        operation->setValue(QStringLiteral("admin"), true);
    return true;
}

bool Component::addElevatedOperation(const QString &name, const QStringList &arguments)
{
    return addElevatedOperation(createOperation(name, arguments));
}

bool Component::addElevatedOperation(Operation *operation)
{
    if (!addOperation(operation))
        return false;
    operation->setValue(QStringLiteral("admin"), true);
    return true;
}

bool Component::operationsCreatedOk() const
{
    return d->operationsCreatedSuccessfully;
}

QString Component::operationsFailure() const
{
    return d->operationsFailure;
}

void Component::setAutoCreateOperations(bool autoCreateOperations)
{
    d->m_autoCreateOperations = autoCreateOperations;
}

bool Component::autoCreateOperations() const
{
    return d->m_autoCreateOperations;
}

void Component::disownOperations()
{
    d->operationsDisowned = true;
}

QHash<QString, QVariantMap> Component::licenses() const
{
    return d->m_licenses;
}

void Component::setLicenses(const QHash<QString, QVariantMap> &licenses)
{
    d->m_licenses = licenses;
}

QDebug operator<<(QDebug debug, Component *component)
{
    QDebugStateSaver saver(debug);
    const auto line = [&debug](const char *label, bool value) {
        debug << "\t" << label << "\t" << (value ? "true" : "false") << "\n";
    };
    debug.noquote().nospace() << "component: " << component->name() << "\n";
    line("isSelected: ", component->isSelected());
    line("isInstalled: ", component->isInstalled());
    line("isUninstalled: ", component->isUninstalled());
    line("updateRequested: ", component->updateRequested());
    line("installationRequested: ", component->installationRequested());
    line("uninstallationRequested: ", component->uninstallationRequested());
    return debug;
}

} // namespace Ostra
