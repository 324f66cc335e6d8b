#include "settingsoperation.h"

#include <core/packagemanagercore.h>
#include <foundation/loggingcategories.h>
#include <operations/directoryoperations.h>
#include <operations/operationhelpers_p.h>
#include <remote/qsettingswrapper.h>

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace Ostra {

namespace {
const QString createdDirKey = QStringLiteral("createddir");
// What perform found: whether the file and the key existed, and the key's value.
const QString fileExistedKey = QStringLiteral("fileexisted");
const QString keyExistedKey = QStringLiteral("keyexisted");
const QString oldValueKey = QStringLiteral("oldvalue");
const QString fileModeKey = QStringLiteral("filemode");
// The value perform set: undo gives the old one back only while the key
// still holds it.
const QString valueSetKey = QStringLiteral("valueset");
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

    const bool fileExisted = QFileInfo::exists(path);
    // The settings are written through a new file that takes the old one's
    // place; the file keeps the mode it had.
    const int mode = fileMode(path);
    setValue(fileModeKey, mode);
    {
        QSettingsWrapper settings(path, QSettings::IniFormat);
        // What the key held, so that undo can give it back.
        const bool keyExisted = settings.contains(key);
        setValue(fileExistedKey, fileExisted);
        setValue(keyExistedKey, keyExisted);
        if (keyExisted)
            setValue(oldValueKey, settings.value(key));
        else
            clearValue(oldValueKey);

        if (method == methodSet) {
            settings.setValue(key, value);
            setValue(valueSetKey, value);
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
        if (syncFailed(settings, path)) {
            undoCreatedDirectory(path, fileExisted);
            return false;
        }
    }
    restoreFileMode(path, mode);
    return true;
}

bool SettingsOperation::syncFailed(QSettingsWrapper &settings, const QString &path)
{
    settings.sync();
    if (settings.status() == QSettings::NoError)
        return false;
    const QFileInfo file(path);
    QString reason = settings.status() == QSettings::AccessError ? tr("Access denied.") : tr("The file is damaged.");
    if (settings.status() == QSettings::AccessError && file.exists() && !file.isWritable())
        reason = tr("The file is not writable.");
    setError(ErrorFailed, tr("Cannot write settings file \"%1\": %2").arg(QDir::toNativeSeparators(path), reason));
    return true;
}

void SettingsOperation::undoCreatedDirectory(const QString &path, bool fileExisted)
{
    if (fileExisted || this->value(createdDirKey).toString().isEmpty())
        return;
    NyUpdater::MkdirOperation mkdir(packageManager());
    mkdir.setArguments(QStringList(QFileInfo(path).absolutePath()));
    mkdir.setValue(createdDirKey, this->value(createdDirKey));
    if (!mkdir.undoOperation())
        qCWarning(lcInstallerInstallLog).noquote() << mkdir.errorString();
}

bool SettingsOperation::undoOperation()
{
    if (!checkArguments())
        return false;

    const Arguments args = substituted(readArguments());
    const QString &method = args.method;
    const QString &key = args.key;
    const QString &value = args.value;
    // Records written before the old value was kept only remove what they
    // added, and never undo a removal.
    const bool knowsOldValue = hasValue(keyExistedKey);

    if (!knowsOldValue && method.startsWith(methodRemove))
        return true;

    QString path = args.path;
    if (packageManager())
        replaceOldValue(path);
    if (knowsOldValue && !QFileInfo::exists(path) && this->value(fileExistedKey).toBool())
        return true; // the file is gone: nothing of ours is left in it

    QStringList keysLeft;
    {
        QSettingsWrapper settings(path, QSettings::IniFormat);
        if (method == methodAddArrayValue) {
            // A value that is no list any more (the key is gone) has nothing
            // of ours in it: it stays as it is.
            const QVariant current = settings.value(key);
            if (current.canConvert<QStringList>()) {
                QStringList list = current.toStringList();
                list.removeAll(value);
                if (list.isEmpty() && !(knowsOldValue && this->value(keyExistedKey).toBool()))
                    settings.remove(key);
                else
                    settings.setValue(key, list);
            }
        } else if (!stillOurs(settings, args)) {
            // The user (or someone else) changed the key since: it stays.
            qCInfo(lcInstallerInstallLog).noquote().nospace() << "The key \"" << key << "\" in \""
                << QDir::toNativeSeparators(path) << "\" was changed since it was set; it stays as it is.";
        } else if (knowsOldValue) {
            if (this->value(keyExistedKey).toBool())
                settings.setValue(key, this->value(oldValueKey));
            else
                settings.remove(key);
        } else if (method == methodSet) {
            settings.remove(key);
        }
        if (syncFailed(settings, path))
            return false;
        keysLeft = settings.allKeys();
    }
    if (hasValue(fileModeKey))
        restoreFileMode(path, this->value(fileModeKey).toInt());

    // The file goes only when perform made it and nothing else is in it.
    const bool fileWasOurs = !knowsOldValue || !this->value(fileExistedKey).toBool();
    if (keysLeft.isEmpty() && fileWasOurs) {
        QFile file(path);
        if (file.exists() && !file.remove())
            qCWarning(lcInstallerInstallLog).noquote() << file.errorString();
        undoCreatedDirectory(path, false);
    }
    return true;
}

bool SettingsOperation::stillOurs(QSettingsWrapper &settings, const Arguments &args) const
{
    if (args.method == methodRemove)
        return !settings.contains(args.key);
    if (args.method != methodSet)
        return true;
    // Records from before the value was kept set the value of their arguments.
    const QString set = hasValue(valueSetKey) ? value(valueSetKey).toString() : args.value;
    return settings.contains(args.key) && settings.value(args.key).toString() == set;
}

bool SettingsOperation::checkOperation()
{
    return true;
}

} // namespace Ostra
