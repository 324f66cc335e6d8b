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

SettingsOperation::Arguments SettingsOperation::readArguments() const
{
    return Arguments { argumentKeyValue(QStringLiteral("path")), argumentKeyValue(QStringLiteral("method")),
                       argumentKeyValue(QStringLiteral("key")), argumentKeyValue(QStringLiteral("value")) };
}

SettingsOperation::Arguments SettingsOperation::substituted(Arguments arguments) const
{
    if (PackageManagerCore *core = packageManager()) {
        arguments.path = core->substituteVariables(arguments.path);
        arguments.value = core->substituteVariables(arguments.value);
    }
    return arguments;
}

bool SettingsOperation::checkArguments()
{
    const Arguments args = readArguments();
    const QString &method = args.method;

    QStringList missing;
    if (args.path.isEmpty())
        missing << QStringLiteral("path");
    if (method.isEmpty())
        missing << QStringLiteral("method");
    if (args.key.isEmpty())
        missing << QStringLiteral("key");
    if (args.value.isEmpty() && method != methodRemove)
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

    const Arguments args = substituted(readArguments());
    const QString &path = args.path;
    const QString &method = args.method;
    const QString &key = args.key;
    const QString &value = args.value;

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

    const Arguments args = substituted(readArguments());
    const QString &method = args.method;
    const QString &key = args.key;
    const QString &value = args.value;

    // A removal is not undone.
    if (method.startsWith(methodRemove))
        return true;

    QString path = args.path;
    if (packageManager())
        replaceOldValue(path);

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
