#pragma once

// What the tests of the rollback, uninstallation and update runs share: real
// operations made by the factory and performed into a folder, and an
// operation whose undo fails as often as it is told to.

#include <core/packagemanagercore.h>
#include <operations/updateoperation.h>
#include <operations/updateoperationfactory.h>
#include <repositories/localpackagehub.h>

#include <QtCore/QObject>
#include <QtCore/QStringList>

#include <memory>

// A real operation of the factory with its arguments and "component" value,
// backed up and performed; null (with the error in the log) when it fails.
inline NyUpdater::UpdateOperation *performedOperation(Ostra::PackageManagerCore *core, const QString &name,
                                                      const QStringList &arguments,
                                                      const QString &component = QString())
{
    std::unique_ptr<NyUpdater::UpdateOperation> operation(
        NyUpdater::UpdateOperationFactory::instance().create(name, core));
    if (!operation)
        return nullptr;
    operation->setArguments(arguments);
    if (!component.isEmpty())
        operation->setValue(QStringLiteral("component"), component);
    operation->backup();
    if (!operation->performOperation()) {
        qWarning("%s %s failed: %s", qPrintable(name), qPrintable(arguments.join(u' ')),
                 qPrintable(operation->errorString()));
        return nullptr;
    }
    return operation.release();
}

// Lists a package of that name, version 1.0, in the components file.
inline void addInstalledPackage(NyUpdater::LocalPackageHub &hub, const QString &name)
{
    hub.insertPackage(name, QStringLiteral("1.0"), name, { QString(), false }, QString(), 0, QStringList(),
                      QStringList(), false, false, 0, QString(), true, false, QString());
}

// Undo fails the first 'failures' times; every undo is written to the log
// with the operation's tag. Counts its destructions, so that a test sees an
// operation deleted twice.
class ScriptedOperation : public QObject, public NyUpdater::UpdateOperation
{
    Q_OBJECT

public:
    ScriptedOperation(Ostra::PackageManagerCore *core, const QString &tag, QStringList *log,
                      int failures = 0, const QString &component = QString())
        : UpdateOperation(core), m_tag(tag), m_log(log), m_failures(failures)
    {
        setName(QStringLiteral("Scripted"));
        if (!component.isEmpty())
            setValue(QStringLiteral("component"), component);
    }
    ~ScriptedOperation() override { ++destructions(); }

    static int &destructions()
    {
        static int count = 0;
        return count;
    }

    void backup() override {}
    bool performOperation() override { return true; }
    bool undoOperation() override
    {
        m_log->append(m_tag);
        emit undoing();
        if (m_failures == -1 || m_failures-- > 0) {
            setError(ErrorFailed, QStringLiteral("undo of %1 failed").arg(m_tag));
            return false;
        }
        setError(ErrorNone);
        return true;
    }
    bool checkOperation() override { return true; }

signals:
    // Emitted on the undo's thread.
    void undoing();

private:
    QString m_tag;
    QStringList *m_log;
    int m_failures;
};

// Fails every undo.
constexpr int AlwaysFails = -1;
