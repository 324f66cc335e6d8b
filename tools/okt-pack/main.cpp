// okt-pack: the internal program that writes and inspects installers for
// installer authors and tests. Not installed for end users.

#include "commands.h"

#include <foundation/errors.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>

#include <cstdio>
#include <iterator>

namespace {

// Runs one subcommand per process: main looks up the first argument in a table and hands over the
// rest, and the function's return value becomes the exit status. The same table supplies the usage
// text. Before any command runs, main puts messageHandler in front of Qt's own handler, which is
// kept here for the messages it passes on. The print helpers and OutputFolder have external
// linkage, so subcommands can use them too.
QtMessageHandler defaultHandler = nullptr;

// The writers' line per package is shown as it is; everything else in the
// usual form.
void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Type and category must both match, so a warning in the progress category still takes the
    // usual form.
    if (type == QtInfoMsg && context.category
        && qstrcmp(context.category, "okt.tools.progress") == 0) {
        printError(message);
        return;
    }
    defaultHandler(type, context, message);
}

struct Command
{
    const char *name;
    // Receives the arguments without the command name.
    int (*run)(const QStringList &arguments);
    const char *usage;
};

// Add a subcommand: a line here and its function in a cmd_<name>.cpp file.
constexpr Command commands[] = {
    { "installer", runInstallerCommand,
      "installer --config FILE --template BASE [--packages DIR]... [--include a,b | --exclude a,b]\n"
      "          [--online-only | --offline-only] [--maintenance-tool] OUTPUT" },
    { "inspect", runInspectCommand, "inspect FILE" },
    { "repository", runRepositoryCommand,
      "repository [-p DIR]... [--repository DIR]... [-i a,b | -e a,b] [-s a,b] [--unified]\n"
      "          [--update] [--application NAME] OUTDIR   (see okt-pack repository --help)" },
    { "archive", runArchiveCommand,
      "archive create ARCHIVE PATH... | list ARCHIVE | extract ARCHIVE TARGET" },
};

void printUsage(FILE *stream)
{
    std::fprintf(stream, "Usage: okt-pack COMMAND [ARGUMENTS]\n\nCommands:\n");
    for (const Command &command : commands)
        std::fprintf(stream, "  okt-pack %s\n", command.usage);
}

} // namespace

OutputFolder::OutputFolder(const QString &path)
{
    // An absolute, cleaned path has no ".." or trailing slash, so each step up is a real parent.
    QString folder = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    while (!QFileInfo(folder).exists()) {
        // Deepest first: if only /x exists, /x/a/b gives [/x/a/b, /x/a].
        m_made.append(folder);
        const QString parent = QFileInfo(folder).absolutePath();
        // A root is its own parent, so a missing one would loop forever.
        if (parent == folder)
            break;
        folder = parent;
    }
    // The first entry is the full path, so one mkpath makes the whole chain. The list is empty if
    // the folder already existed.
    if (!m_made.isEmpty() && !QDir().mkpath(m_made.constFirst())) {
        const QString first = m_made.constFirst();
        m_made.clear();
        throw Ostra::Error(QStringLiteral("Cannot create directory \"%1\".").arg(first));
    }
}

OutputFolder::~OutputFolder()
{
    // rmdir removes nothing but an empty folder.
    for (const QString &folder : std::as_const(m_made)) {
        // A folder that stays keeps its parents non-empty, so going on would be pointless.
        if (!QDir().rmdir(folder))
            break;
    }
}

bool isHelpRequest(const QStringList &arguments)
{
    return arguments.contains(QLatin1String("--help")) || arguments.contains(QLatin1String("-h"));
}

void printOut(const QString &text)
{
    // Passing the text through "%s" keeps percent signs in it literal.
    std::fprintf(stdout, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stdout);
}

void printError(const QString &text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("okt-pack"));
    // The library's progress lines are debug output: off unless asked for
    // through QT_LOGGING_RULES.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    defaultHandler = qInstallMessageHandler(messageHandler);

    QStringList arguments = QCoreApplication::arguments().mid(1);
    // Only the first argument is tested, so "archive --help" reaches the archive command.
    if (arguments.isEmpty() || isHelpRequest(arguments.mid(0, 1))) {
        printUsage(arguments.isEmpty() ? stderr : stdout);
        return arguments.isEmpty() ? 2 : 0;
    }

    const QString name = arguments.takeFirst();
    for (const Command &command : commands) {
        if (name == QLatin1String(command.name))
            return command.run(arguments);
    }
    printError(QStringLiteral("okt-pack: unknown command \"%1\".").arg(name));
    printUsage(stderr);
    return 2;
}
