#include "component.h"

#include <core/packagemanagercore.h>
#include <foundation/messageboxhandler.h>
#include <operations/updateoperation.h>
#include <operations/updateoperationfactory.h>
#include <remote/remoteclient.h>

namespace Ostra {

class ComponentPrivate
{
public:
    explicit ComponentPrivate(PackageManagerCore *core) : m_core(core) {}

    // Appends the operation of that name, with the component's name and the
    // given values, when the factory knows it.
    void appendAutomaticOperation(const QString &name, const QVariantMap &values);

    PackageManagerCore *m_core = nullptr;
    OperationList m_operations;
    bool m_autoCreateOperations = true;
    bool m_operationsCreated = false;
    bool m_operationsCreatedSuccessfully = true;
    bool m_ownsOperations = true;
    QString m_componentName;
    QString m_localMetadataPath;
    QHash<QString, QString> m_values;
    QHash<QString, QVariantMap> m_licenses;
};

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

Component::Component(PackageManagerCore *core)
    : d(new ComponentPrivate(core))
{
    qRegisterMetaType<QList<Ostra::Component *>>("QList<Ostra::Component*>");
}

Component::~Component()
{
    if (d->m_ownsOperations)
        qDeleteAll(d->m_operations);
    delete d;
}

PackageManagerCore *Component::packageManagerCore() const
{
    return d->m_core;
}

QString Component::name() const
{
    return d->m_componentName;
}

QString Component::displayName() const
{
    return d->m_values.value(QStringLiteral("DisplayName"));
}

QHash<QString, QString> Component::values() const
{
    return d->m_values;
}

QString Component::value(const QString &key, const QString &defaultValue) const
{
    return d->m_values.value(key, defaultValue);
}

void Component::setValue(const QString &key, const QString &value)
{
    const QString normalized = d->m_core ? d->m_core->substituteVariables(value) : value;
    if (d->m_values.value(key) == normalized)
        return;
    if (key == QLatin1String("Name"))
        d->m_componentName = normalized;
    d->m_values.insert(key, normalized);
    emit valueChanged(key, normalized);
}

bool Component::removeValue(const QString &key)
{
    return d->m_values.remove(key) > 0;
}

QString Component::localMetadataPath() const
{
    return d->m_localMetadataPath;
}

void Component::setLocalMetadataPath(const QString &path)
{
    d->m_localMetadataPath = path;
}

OperationList Component::operations(int mask)
{
    if (d->m_autoCreateOperations && !d->m_operationsCreated) {
        d->m_operationsCreated = true;
        d->appendAutomaticOperation(QStringLiteral("MinimumProgress"), {});
        if (!d->m_licenses.isEmpty()) {
            QVariantMap licenses;
            for (const QVariantMap &license : std::as_const(d->m_licenses)) {
                licenses.insert(license.value(QStringLiteral("file")).toString(),
                                license.value(QStringLiteral("content")));
            }
            d->appendAutomaticOperation(QStringLiteral("License"), { { QStringLiteral("licenses"), licenses } });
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
        const QMessageBox::StandardButton answer = MessageBoxHandler::showCritical(
            MessageBoxHandler::defaultParentWidget(), QStringLiteral("OperationDoesNotExistError"),
            tr("Error"), tr("Error: Operation %1 does not exist.").arg(name),
            QMessageBox::Abort | QMessageBox::Ignore, QMessageBox::Abort);
        if (answer == QMessageBox::Abort)
            d->m_operationsCreatedSuccessfully = false;
        return nullptr;
    }
    if (operation->requiresRawArguments() || !d->m_core)
        operation->setArguments(parameters);
    else
        operation->setArguments(d->m_core->substituteVariablesInList(parameters));
    operation->setValue(QStringLiteral("component"), this->name());
    return operation;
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
    return d->m_operationsCreatedSuccessfully;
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
    d->m_ownsOperations = false;
}

QHash<QString, QVariantMap> Component::licenses() const
{
    return d->m_licenses;
}

void Component::setLicenses(const QHash<QString, QVariantMap> &licenses)
{
    d->m_licenses = licenses;
}

} // namespace Ostra
