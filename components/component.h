#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

namespace NyUpdater {
class UpdateOperation;
}

namespace Ostra {

class PackageManagerCore;
class ComponentPrivate;

using Operation = NyUpdater::UpdateOperation;
using OperationList = QList<Operation *>;

// One package of the component tree: its values and the installation
// operations that install it.
class Component : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(Component)
    Q_PROPERTY(QString name READ name)
    Q_PROPERTY(QString displayName READ displayName)

public:
    explicit Component(PackageManagerCore *core);
    ~Component() override;

    PackageManagerCore *packageManagerCore() const;

    QString name() const;
    QString displayName() const;

    QHash<QString, QString> values() const;
    Q_INVOKABLE QString value(const QString &key, const QString &defaultValue = QString()) const;
    Q_INVOKABLE void setValue(const QString &key, const QString &value);
    bool removeValue(const QString &key);

    QString localMetadataPath() const;
    void setLocalMetadataPath(const QString &path);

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
    void setAutoCreateOperations(bool autoCreateOperations);
    bool autoCreateOperations() const;
    // After this call the component no longer deletes its operations.
    void disownOperations();

    QHash<QString, QVariantMap> licenses() const;
    void setLicenses(const QHash<QString, QVariantMap> &licenses);

Q_SIGNALS:
    void valueChanged(const QString &key, const QString &value);

private:
    ComponentPrivate *const d;
};

} // namespace Ostra
