#include <components/scriptengine.h>

#include <QtCore/QStringList>
#include <QtQml/QJSEngine>

namespace Ostra {

ScriptEngine::ScriptEngine(PackageManagerCore *core, QObject *parent)
    : QObject(parent)
    , m_core(core)
    , m_engine(new QJSEngine(this))
{
}

ScriptEngine::~ScriptEngine()
{
    delete m_engine;
}

QJSValue ScriptEngine::evaluate(const QString &program, const QString &fileName, int lineNumber)
{
    QStringList stackTrace;
    const QJSValue result = m_engine->evaluate(program, fileName, lineNumber, &stackTrace);
    // A thrown value that is no error object is told apart from a normal
    // result only by the stack trace of the throw.
    m_threw = result.isError() || !stackTrace.isEmpty();
    return result;
}

} // namespace Ostra
