#pragma once

#include <QtCore/QMap>
#include <QtCore/QMetaType>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtXml/QDomDocument>

#include <limits>

namespace Ostra {
class PackageManagerCore;
}

namespace NyUpdater {

// Base of every installation operation: a registered name, string arguments,
// named values, an error code and text, and the backup, perform and undo steps.
// The values carry the operation's bookkeeping and travel in its XML form.
class UpdateOperation
{
public:
    enum ErrorCode {
        ErrorNone = 0,
        ErrorInvalidArguments = 1,
        ErrorFailed = 128
    };

    enum ExecutionPhase {
        PhaseUnpack = 0x1,
        PhaseInstall = 0x2,
        AllPhases = PhaseUnpack | PhaseInstall
    };

    enum OperationType {
        Backup = 0,
        Perform = 1,
        Undo = 2
    };

    explicit UpdateOperation(Ostra::PackageManagerCore *core);
    virtual ~UpdateOperation();

    virtual void backup() = 0;
    virtual bool performOperation() = 0;
    virtual bool undoOperation() = 0;
    virtual bool checkOperation() = 0;

    // The stored form: arguments and values under the target directory are
    // written against "@RELOCATABLE_PATH@". A text that XML cannot carry
    // (white space only, control characters, NUL, a carriage return) is
    // written serialised, with the attribute encoding="base64"; everything
    // else keeps the plain form, so earlier data files read as before.
    virtual QDomDocument toXml() const;
    virtual bool fromXml(const QString &xml);
    virtual bool fromXml(const QDomDocument &doc);

    virtual qint64 sizeHint();

    QString name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }

    QStringList arguments() const { return m_arguments; }
    void setArguments(const QStringList &arguments) { m_arguments = arguments; }

    int executionPhase() const { return m_executionPhase; }
    void setExecutionPhase(int phase) { m_executionPhase = phase; }

    int error() const { return m_error; }
    void setError(int error, const QString &errorString = QString());
    QString errorString() const { return m_errorString; }
    void setErrorString(const QString &errorString) { m_errorString = errorString; }

    QVariant value(const QString &name) const { return m_values.value(name); }
    void setValue(const QString &name, const QVariant &value) { m_values.insert(name, value); }
    bool hasValue(const QString &name) const { return m_values.contains(name); }
    void clearValue(const QString &name) { m_values.remove(name); }
    QVariantMap values() const { return m_values; }

    bool requiresRawArguments() const { return m_requiresRawArguments; }
    void setRequiresRawArguments(bool raw) { m_requiresRawArguments = raw; }

    Ostra::PackageManagerCore *packageManager() const { return m_core; }

    // The arguments before the first "UNDOOPERATION".
    QStringList performArguments() const;

    // Files this operation renamed into the temporary directory instead of
    // deleting them; handed to the core on destruction.
    QStringList filesForDelayedDeletion() const { return m_delayedDeletionFiles; }

protected:
    bool checkArgumentCount(int minArgs, int maxArgs, const QString &argDescription = QString());
    bool checkArgumentCount(int argCount);
    bool skipUndoOperation() const;
    QString argumentKeyValue(const QString &key, const QString &defaultValue = QString()) const;
    bool replaceOldValue(QString &value) const;
    bool deleteFileOrScheduleDeletion(const QString &fileName, QString *errorString = nullptr);

private:
    QString m_name;
    int m_executionPhase = PhaseInstall;
    QStringList m_arguments;
    QString m_errorString;
    int m_error = ErrorNone;
    QVariantMap m_values;
    QStringList m_delayedDeletionFiles;
    Ostra::PackageManagerCore *m_core = nullptr;
    bool m_requiresRawArguments = false;
};

// A name beside path (path + '.' + six random characters) that no file holds
// at the moment of the call; used for backup copies.
QString backupFileName(const QString &path);

} // namespace NyUpdater

namespace Ostra {
using Operation = NyUpdater::UpdateOperation;
using OperationList = QList<Operation *>;

// The prefix that stands for the installation's target directory in stored
// paths.
inline constexpr char16_t relocatablePathMarker[] = u"@RELOCATABLE_PATH@";

enum class RelocationMode {
    CleanPath, // the path is cleaned before and after the replacement
    KeepPath   // the rest of the path behind the directory is kept as written
};

// Replaces a leading targetDir of path by the marker. Only a whole directory
// prefix counts: with the target /opt/app, /opt/app2/x stays as it is.
QString toRelocatablePath(const QString &path, const QString &targetDir, RelocationMode mode);
// Puts targetDir back in place of a leading marker.
QString fromRelocatablePath(const QString &path, const QString &targetDir, RelocationMode mode);

// Whether path (cleaned) is dir or lies below it; compared by whole
// components, textually.
bool isPathInside(const QString &path, const QString &dir);
// Whether the existing parent directory of path, with every symbolic link
// resolved, lies inside one of the resolved directories. False when the
// parent does not exist.
bool parentResolvesInside(const QString &path, const QStringList &dirs);
}

Q_DECLARE_METATYPE(NyUpdater::UpdateOperation *)
// QObject-based operations name this interface, so that a metacast to
// "Operation" yields their operation part.
Q_DECLARE_INTERFACE(NyUpdater::UpdateOperation, "Operation")
