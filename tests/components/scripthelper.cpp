// Evaluates one script in the script engine of a command-line core, in a
// process of its own so that tests get real standard streams, or (run under
// okt_ptyrun) a real terminal. Arguments: [verbose] script. Prints
// "result: " and the script's value, or "error: " and what it threw.

#include <components/scriptengine.h>
#include <core/packagemanagercore.h>
#include <foundation/logmanager.h>

#include <QtCore/QCoreApplication>
#include <QtQml/QJSValue>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(Ostra::logMessageHandler);
    QStringList args = app.arguments().mid(1);
    if (!args.isEmpty() && args.constFirst() == QLatin1String("verbose")) {
        Ostra::LogManager::instance().setVerbose(true);
        args.removeFirst();
    }
    bool commandLine = true;
    if (!args.isEmpty() && args.constFirst() == QLatin1String("not-command-line")) {
        commandLine = false;
        args.removeFirst();
    }
    Ostra::PackageManagerCore core;
    core.setCommandLineInstance(commandLine);
    Ostra::ScriptEngine engine(&core);
    const QJSValue value = engine.evaluate(args.value(0));
    const QByteArray line = (engine.lastEvaluationThrew() ? "error: " : "result: ")
        + value.toString().toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
    return 0;
}
