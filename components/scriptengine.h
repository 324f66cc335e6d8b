#pragma once

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtQml/QJSValue>

QT_BEGIN_NAMESPACE
class QJSEngine;
QT_END_NAMESPACE

namespace Ostra {

class GuiProxy;
class PackageManagerCore;

// True when name can stand in a script as a variable name: an ECMAScript
// identifier (letters, digits, '_' and '$', not starting with a digit; no
// escapes) that is not a reserved word. Names that become part of generated
// script text are checked with it first.
bool isJavaScriptIdentifier(const QString &name);

// The JavaScript engine of the control script and of the component scripts.
// It publishes the objects scripts see ("installer", "gui", "buttons",
// "QMessageBox", "QDesktopServices", "QFileDialog", "systemInfo" and "Ostra"),
// turns script files into script objects and calls their functions. Main
// thread only.
class ScriptEngine : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(ScriptEngine)

public:
    // The parent is the core unless another one is given. Without a core,
    // "installer" is an empty object.
    explicit ScriptEngine(PackageManagerCore *core = nullptr, QObject *parent = nullptr);
    ~ScriptEngine() override;

    // The value of the program, or the thrown value when it throws: an error
    // object (message and "lineNumber") for syntax and run-time errors, a
    // thrown string unchanged. Never throws.
    QJSValue evaluate(const QString &program, const QString &fileName = QString(),
                      int lineNumber = 1);

    // Whether the last evaluate() ended with a thrown value.
    bool lastEvaluationThrew() const { return m_threw; }

    // Runs the script file as the body of a function that returns a new
    // object made by the constructor constructorName; injection is placed
    // before the file's text. The object gets a fresh "Uuid". Throws
    // Ostra::Error when the file cannot be read or the script throws,
    // including when it defines no such constructor.
    QJSValue loadScriptObject(const QString &constructorName, const QString &fileName,
                              const QString &injection = QString());

    // Calls the function functionName of scriptObject with the global object
    // as "this". Undefined when the object has no such function or when the
    // innermost running call on the same object has a name that starts with
    // functionName; null when the function returned nothing. Throws
    // Ostra::Error when the function throws or returns an error object.
    QJSValue invokeScriptFunction(const QJSValue &scriptObject, const QString &functionName,
                                  const QJSValueList &arguments = QJSValueList());

    // Publishes the object as the global named after its object name (nothing
    // for a null object or an empty name), replacing an earlier global.
    void exposeGlobalObject(QObject *object);
    // Deletes the global named after the live object's object name.
    void removeGlobalObject(QObject *object);

    // The script value of the object, left in the program's ownership, with
    // "findChild" and "findChildren" functions and a property for every named
    // child (wrapped the same way). Null for a null object.
    QJSValue wrapObject(QObject *object);
    QJSValue newArray(uint length = 0);

    // Makes the innermost script that this process is running throw an
    // error with the message; false when no script runs. C++ code called
    // from a script uses it instead of letting an exception unwind through
    // the engine.
    static bool throwInRunningScript(const QString &message);

    GuiProxy *guiProxy() const { return m_guiProxy; }
    QJSEngine *jsEngine() const { return m_engine; }

private Q_SLOTS:
    void setGuiQObject(QObject *guiQObject);

private:
    void installGlobalObjects();
    QString localCachePath() const;

    QJSEngine *m_engine;
    QHash<QString, QStringList> m_callStack;
    // Per script object (by its Uuid): the file it was loaded from and the
    // number of lines put before the file's text, so that an error names
    // the file and its own line.
    struct ScriptOrigin
    {
        QString fileName;
        int leadingLines = 0;
    };
    QHash<QString, ScriptOrigin> m_origins;
    GuiProxy *m_guiProxy;
    PackageManagerCore *m_core;
    QJSValue m_guardedCall;
    bool m_threw = false;
};

} // namespace Ostra
