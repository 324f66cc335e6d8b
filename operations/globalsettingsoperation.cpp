/*
 * Writes one key into a settings store and puts the former value back on undo. Perform and undo
 * both go through setup(), which turns the arguments into an open store, a key and a value, so
 * both address the same entry. The former value travels from perform to undo as a stored value of
 * the operation.
 */
#include "globalsettingsoperation.h"

#include <remote/qsettingswrapper.h>

namespace Ostra {

namespace {
const QString oldValueKey = QStringLiteral("oldvalue");

// Organisation and application name become a folder and a file name below
// the settings folder of the scope; a ".." in them would lead out of it.
bool staysInSettingsFolder(const QString &name)
{
    // Compares whole parts between slashes: "../x" is refused, while "a..b" passes.
    return !name.split(QLatin1Char('/')).contains(QLatin1String(".."));
}
} // namespace

GlobalSettingsOperation::GlobalSettingsOperation(PackageManagerCore *core)
    : UpdateOperation(core)
{
    setName(QStringLiteral("GlobalConfig"));
}

void GlobalSettingsOperation::backup()
{
}

// Fills key and value and returns the store; on null both outputs are untouched and the caller
// must give up. The argument count picks the form: 3 is file, key, value; 4 is organisation,
// application, key, value; 5 puts a scope in front of those.
std::unique_ptr<QSettingsWrapper> GlobalSettingsOperation::setup(QString *key, QString *value)
{
    if (!checkArgumentCount(3, 5))
        return nullptr;

    const QStringList args = performArguments();
    if (args.size() > 3) {
        // Four arguments hold the two names at 0 and 1; with five the scope comes first, so they
        // are at 1 and 2.
        const qsizetype first = args.size() == 4 ? 0 : 1;
        for (const QString &name : { args.at(first), args.at(first + 1) }) {
            if (!staysInSettingsFolder(name)) {
                setError(ErrorInvalidArguments, tr("Invalid organization or application name \"%1\": "
                                                   "it leads out of the settings folder.").arg(name));
                return nullptr;
            }
        }
    }
    switch (args.size()) {
    case 3:
        *key = args.at(1);
        *value = args.at(2);
        return std::make_unique<QSettingsWrapper>(args.at(0), QSettings::NativeFormat);
    case 4:
        *key = args.at(2);
        *value = args.at(3);
        return std::make_unique<QSettingsWrapper>(args.at(0), args.at(1));
    default: {
        // Text other than exactly "SystemScope" selects the user scope.
        const QSettings::Scope scope = args.at(0) == QLatin1String("SystemScope")
            ? QSettings::SystemScope : QSettings::UserScope;
        *key = args.at(3);
        *value = args.at(4);
        return std::make_unique<QSettingsWrapper>(scope, args.at(1), args.at(2));
    }
    }
}

bool GlobalSettingsOperation::performOperation()
{
    QString key;
    QString value;
    const std::unique_ptr<QSettingsWrapper> settings = setup(&key, &value);
    if (!settings)
        return false;

    if (!settings->isWritable()) {
        setError(ErrorFailed, tr("Settings are not writable: \"%1\".").arg(settings->fileName()));
        return false;
    }

    // Must be read before setValue() replaces it.
    const QVariant oldValue = settings->value(key);
    settings->setValue(key, value);
    // QSettings may hold writes back; sync() forces them out so that status() can report a failed
    // write.
    settings->sync();
    if (settings->status() != QSettings::NoError) {
        setError(ErrorFailed, tr("Failed to write settings: \"%1\".").arg(settings->fileName()));
        return false;
    }

    setValue(oldValueKey, oldValue);
    return true;
}

bool GlobalSettingsOperation::undoOperation()
{
    if (skipUndoOperation())
        return true;

    QString key;
    QString value;
    const std::unique_ptr<QSettingsWrapper> settings = setup(&key, &value);
    if (!settings)
        return false;

    // Only a key that still holds what perform wrote is put back; a value
    // changed since then belongs to someone else.
    if (settings->value(key).toString() == value) {
        // The local variable value hides the method of that name, hence this->. A null old value
        // stands for a key that did not exist, so undo removes the key.
        const QVariant oldValue = this->value(oldValueKey);
        if (oldValue.isNull())
            settings->remove(key);
        else
            settings->setValue(key, oldValue);
    }
    return true;
}

bool GlobalSettingsOperation::checkOperation()
{
    return true;
}

} // namespace Ostra
