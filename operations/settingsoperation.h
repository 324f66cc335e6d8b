#pragma once

#include <operations/updateoperation.h>

#include <QtCore/QCoreApplication>

namespace Ostra {

class QSettingsWrapper;

// "Settings": sets, removes, or adds to or removes from a list value, one key
// of an INI file, creating the file's folder first. Undo reverts set and add,
// deletes the file when no key is left and removes the folder it created.
// Arguments are "path=", "method=", "key=" and "value=" pairs.
class SettingsOperation : public NyUpdater::UpdateOperation
{
    Q_DECLARE_TR_FUNCTIONS(Ostra::SettingsOperation)

public:
    explicit SettingsOperation(PackageManagerCore *core = nullptr);

    void backup() override;
    bool performOperation() override;
    bool undoOperation() override;
    bool checkOperation() override;

private:
    // The four arguments as written; substituted() replaces the core
    // variables in path and value (key and method are taken as written).
    struct Arguments
    {
        QString path;
        QString method;
        QString key;
        QString value;
    };
    Arguments readArguments() const;
    Arguments substituted(Arguments arguments) const;
    bool checkArguments();
    // Writes the settings out; true, with the error set, when that failed.
    bool syncFailed(QSettingsWrapper &settings, const QString &path);
    // Removes the folders that perform made for a file it created.
    void undoCreatedDirectory(const QString &path, bool fileExisted);
    // Whether the key still holds what perform left there: the value it set,
    // or no value after a removal.
    bool stillOurs(QSettingsWrapper &settings, const Arguments &args) const;
};

} // namespace Ostra
