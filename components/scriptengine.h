#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtQml/QJSValue>

QT_BEGIN_NAMESPACE
class QJSEngine;
QT_END_NAMESPACE

namespace Ostra {

class PackageManagerCore;

// The JavaScript engine of control and component scripts. This first form
// publishes no objects of the framework yet: scripts see the language's own
// objects only, whatever the core.
class ScriptEngine : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(ScriptEngine)

public:
    explicit ScriptEngine(PackageManagerCore *core = nullptr, QObject *parent = nullptr);
    ~ScriptEngine() override;

    // The value of the program, or the thrown value when it throws: an error
    // object (message and "lineNumber") for syntax and run-time errors, a
    // thrown string unchanged. Never throws.
    QJSValue evaluate(const QString &program, const QString &fileName = QString(),
                      int lineNumber = 1);

    // Whether the last evaluate() ended with a thrown value.
    bool lastEvaluationThrew() const { return m_threw; }

    QJSEngine *jsEngine() const { return m_engine; }

private:
    PackageManagerCore *m_core;
    QJSEngine *m_engine;
    bool m_threw = false;
};

} // namespace Ostra
