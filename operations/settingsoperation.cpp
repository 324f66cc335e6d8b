#include "settingsoperation.h"

#include <core/packagemanagercore.h>
#include <foundation/loggingcategories.h>
#include <operations/directoryoperations.h>
#include <remote/qsettingswrapper.h>

#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace Ostra {

namespace {
const QString createdDirKey = QStringLiteral("createddir");
const QString methodSet = QStringLiteral("set");
const QString methodRemove = QStringLiteral("remove");
const QString methodAddArrayValue = QStringLiteral("add_array_value");
const QString methodRemoveArrayValue = QStringLiteral("remove_array_value");
} // namespace

SettingsOperation::SettingsOperation(PackageManagerCore *core)
    : UpdateOperation(core)
{
    setName(QStringLiteral("Settings"));
    setRequiresRawArguments(true);
}

void SettingsOperation::backup()
{
}

bool SettingsOperation::checkArguments()
{
    const QString path = argumentKeyValue(QStringLiteral("path"));
    const QString method = argumentKeyValue(QStringLiteral("method"));
    const QString key = argumentKeyValue(QStringLiteral("key"));
    const QString value = argumentKeyValue(QStringLiteral("value"));

    QStringList missing;
    if (path.isEmpty())
        missing << QStringLiteral("path");
    if (method.isEmpty())
        missing << QStringLiteral("method");
    if (key.isEmpty())
        missing << QStringLiteral("key");
    if (value.isEmpty() && method != methodRemove)
        missing << QStringLiteral("value");

    if (!missing.isEmpty()) {
        setError(ErrorInvalidArguments, tr("Missing argument(s) \"%1\" calling %2 with arguments \"%3\".")
                                            .arg(missing.join(QLatin1String("; ")), name(),
                                                 arguments().join(QLatin1String("; "))));
        return false;
    }

    const QStringList methods = { methodSet, methodRemove, methodAddArrayValue, methodRemoveArrayValue };
    if (!methods.contains(method)) {
        setError(ErrorInvalidArguments,
                 tr("Current method argument calling \"%1\" with arguments \"%2\" is not supported. "
                    "Please use set, remove, add_array_value, or remove_array_value.")
                     .arg(name(), arguments().join(QLatin1String("; "))));
        return false;
    }
    return true;
}

bool SettingsOperation::performOperation()
{
    if (!checkArguments())
        return false;

    QString path = argumentKeyValue(QStringLiteral("path"));
    const QString method = argumentKeyValue(QStringLiteral("method"));
    const QString key = argumentKeyValue(QStringLiteral("key"));
    QString value = argumentKeyValue(QStringLiteral("value"));
    if (PackageManagerCore *core = packageManager()) {
        path = core->substituteVariables(path);
        value = core->substituteVariables(value);
    }

    NyUpdater::MkdirOperation mkdir;
    mkdir.setArguments(QStringList(QFileInfo(path).absolutePath()));
    mkdir.backup();
    if (!mkdir.performOperation()) {
        setError(mkdir.error(), mkdir.errorString());
        return false;
    }
    setValue(createdDirKey, mkdir.value(createdDirKey));

    QSettingsWrapper settings(path, QSettings::IniFormat);
    if (method == methodSet) {
        settings.setValue(key, value);
    } else if (method == methodRemove) {
        settings.remove(key);
    } else if (method == methodAddArrayValue) {
        const QVariant current = settings.value(key);
        if (current.canConvert<QStringList>()) {
            QStringList list = current.toStringList();
            list.append(value);
            settings.setValue(key, list);
        } else {
            settings.setValue(key, value);
        }
    } else if (method == methodRemoveArrayValue) {
        const QVariant current = settings.value(key);
        if (current.canConvert<QStringList>()) {
            QStringList list = current.toStringList();
            list.removeAll(value);
            settings.setValue(key, list);
        } else {
            settings.remove(key);
        }
    }
    return true;
}

bool SettingsOperation::undoOperation()
{
    if (!checkArguments())
        return false;

    QString path = argumentKeyValue(QStringLiteral("path"));
    const QString method = argumentKeyValue(QStringLiteral("method"));
    const QString key = argumentKeyValue(QStringLiteral("key"));
    QString value = argumentKeyValue(QStringLiteral("value"));

    // A removal is not undone.
    if (method.startsWith(methodRemove))
        return true;

    if (PackageManagerCore *core = packageManager()) {
        path = core->substituteVariables(path);
        value = core->substituteVariables(value);
        replaceOldValue(path);
    }

    QStringList keysLeft;
    {
        QSettingsWrapper settings(path, QSettings::IniFormat);
        if (method == methodSet) {
            settings.remove(key);
        } else if (method == methodAddArrayValue) {
            // A value that is no list any more (the key is gone) has nothing
            // of ours in it: it stays as it is.
            const QVariant current = settings.value(key);
            if (current.canConvert<QStringList>()) {
                QStringList list = current.toStringList();
                list.removeAll(value);
                if (list.isEmpty())
                    settings.remove(key);
                else
                    settings.setValue(key, list);
            }
        }
        settings.sync();
        keysLeft = settings.allKeys();
    }

    if (keysLeft.isEmpty()) {
        QFile file(path);
        if (file.exists() && !file.remove())
            qCWarning(lcInstallerInstallLog).noquote() << file.errorString();

        if (!this->value(createdDirKey).toString().isEmpty()) {
            NyUpdater::MkdirOperation mkdir(packageManager());
            mkdir.setArguments(QStringList(QFileInfo(path).absolutePath()));
            mkdir.setValue(createdDirKey, this->value(createdDirKey));
            if (!mkdir.undoOperation())
                qCWarning(lcInstallerInstallLog).noquote() << mkdir.errorString();
        }
    }
    return true;
}

bool SettingsOperation::checkOperation()
{
    return true;
}

} // namespace Ostra
