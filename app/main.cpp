#include <app/argumentparser.h>
#include <app/runners.h>
#include <app/sdkapp.h>
#include <app/serverrole.h>

#include <foundation/buildinfo.h>
#include <foundation/consoleutils.h>
#include <foundation/constants.h>
#include <foundation/errors.h>
#include <foundation/exitcodes.h>
#include <foundation/logmanager.h>
#include <foundation/processrestarter.h>
#include <foundation/utils.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QList>
#include <QtCore/QScopeGuard>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>
#include <QtCore/private/qcoreapplication_p.h>
#include <QtGui/QGuiApplication>
#include <QtNetwork/QNetworkProxyFactory>

#include <archive.h>

#include <cstdio>
#include <exception>
#include <memory>

namespace {

using namespace Ostra::CommandLineOptionNames;
namespace Words = Ostra::CommandWords;

void printLine(FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

// Writes a result (help, version) and a line end to standard output; the
// exit code of the run: 0, or 1 with the cause on standard error when it
// cannot be written.
int printResult(const QString &text)
{
    try {
        Ostra::writeToStandardOutput(text + QLatin1Char('\n'));
    } catch (const Ostra::Error &error) {
        printLine(stderr, error.message());
        return Ostra::toInt(Ostra::ExitCode::Failure);
    }
    return Ostra::toInt(Ostra::ExitCode::Success);
}

// The first three lines are constants of the build; the verbose banner of a
// graphical run shows only those, on standard error with the log lines,
// while "version" prints all of them as its result.
QString versionText(bool full)
{
    QStringList lines;
    lines << QStringLiteral("OKT Version: %1, built with Qt %2.")
                 .arg(Ostra::frameworkVersion(), Ostra::qtBuildVersion())
          << QStringLiteral("Build date: ") + Ostra::buildDate()
          << QStringLiteral("Ostrakit SHA1: ") + Ostra::sourceRevision();
    if (full) {
        lines << QStringLiteral("Libarchive version: ") + QString::fromLocal8Bit(archive_version_details());
        if (Ostra::installerCreationTime().isValid())
            lines << QStringLiteral("Installer creation time: ") + QString::fromLatin1(Ostra::creationTimeField());
    }
    return lines.join(QLatin1Char('\n'));
}

// The generic options of Qt's GUI application (display, geometry, style and
// the like). They exist only on a GUI application object, so one is made on
// the "minimal" platform, which needs no display.
QList<QCommandLineOption> qtGuiOptions(char *program)
{
    // Qt's notes while the object starts up are no part of the output:
    // nothing is logged meanwhile.
    const QtMessageHandler previousHandler =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    const auto restoreHandler = qScopeGuard([previousHandler] { qInstallMessageHandler(previousHandler); });
    int argc = 3;
    char platformOption[] = "-platform";
    char platformName[] = "minimal";
    char *argv[] = { program, platformOption, platformName, nullptr };
    QGuiApplication app(argc, argv);
    QList<QCommandLineOption> qtOptions;
    static_cast<QCoreApplicationPrivate *>(QObjectPrivate::get(&app))->addQtOptions(&qtOptions);
    return qtOptions;
}

// Adds Qt's generic GUI options to the parser. An option that the program
// registers itself ("platform") stays listed once; the parser's note that it
// refuses the second one is no part of the output.
void addQtGuiOptions(ArgumentParser *parser, char *program)
{
    const QList<QCommandLineOption> qtOptions = qtGuiOptions(program);
    const QtMessageHandler previousHandler =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    for (const QCommandLineOption &option : qtOptions)
        parser->addOption(option);
    qInstallMessageHandler(previousHandler);
}

// Help text with Qt's generic GUI options after the program's own.
QString helpTextWithQtOptions(int &argc, char *argv[])
{
    ArgumentParser parser;
    addQtGuiOptions(&parser, argv[0]);
    // The usage line names the program, which Qt reads from the application object.
    QCoreApplication app(argc, argv);
    return parser.helpText();
}

// The help text while no application object may exist yet (the production
// server forks before one is made): Qt then puts a placeholder where the
// usage line names the program.
QString helpTextBeforeApplication(const ArgumentParser &parser, const char *program)
{
    QString help = parser.helpText();
    const qsizetype lineEnd = help.indexOf(QLatin1Char('\n'));
    const qsizetype placeholder = help.indexOf(QLatin1String("<executable_name>"));
    if (placeholder >= 0 && placeholder < lineEnd)
        help.replace(placeholder, qsizetype(sizeof("<executable_name>") - 1), QString::fromLocal8Bit(program));
    return help;
}

// Returns the error text of the first exclusive group with more than one
// option set, or an empty text.
QString exclusiveGroupError(const ArgumentParser &parser)
{
    const QList<QStringList> groups = {
        { StartUpdater, StartPackageManager, StartUninstaller, Updater },
        { SystemProxy, NoProxy },
        { AcceptMessages, RejectMessages, DefaultAnswer },
        { StartServer, StartClient },
    };
    for (const QStringList &group : groups) {
        const QStringList conflicting = Ostra::conflictingOptions(parser, group);
        if (!conflicting.isEmpty()) {
            return QStringLiteral("The following options are mutually exclusive: %1.")
                .arg(conflicting.join(QLatin1String(", ")));
        }
    }
    return QString();
}

bool isKeyValue(const QString &argument)
{
    return argument.indexOf(QLatin1Char('=')) > 0;
}

// Returns the error text when the positional arguments hold more than one
// distinct command word, or a command word that is not the first of them,
// or a word that is neither a command nor a key=value pair where a command
// is expected, or arguments for a command that takes none.
QString commandWordError(const QStringList &positional)
{
    const QSet<QString> given(positional.cbegin(), positional.cend());
    const QSet<QString> words(commandWords().cbegin(), commandWords().cend());
    const QSet<QString> common = given & words;
    if (common.size() > 1)
        return QStringLiteral("%1 commands provided, only one can be used at a time.").arg(common.size());
    if (common.size() == 1 && positional.indexOf(*common.cbegin()) != 0) {
        return QStringLiteral("Found command but it is not given as the first positional argument. "
                              "\"%1\" given.").arg(positional.constFirst());
    }
    if (common.isEmpty()) {
        // Without a command only key=value pairs may follow: anything else is
        // a mistyped command, never a reason to start the wizard.
        for (const QString &argument : positional) {
            if (!isKeyValue(argument))
                return QStringLiteral("Unknown command \"%1\".").arg(argument);
        }
        return QString();
    }
    const QString &command = positional.constFirst();
    if (!commandTakesArguments(command)) {
        for (const QString &argument : positional.mid(1)) {
            if (!isKeyValue(argument)) {
                return QStringLiteral("The command \"%1\" takes no arguments; \"%2\" given.")
                    .arg(command, argument);
            }
        }
    }
    return QString();
}

// The unknown option names, without those of Qt's GUI application, which the
// graphical application reads itself; parser then knows those options too.
QStringList unknownOptions(ArgumentParser &parser, const QStringList &arguments, char *program)
{
    QStringList unknown = parser.unknownOptionNames();
    if (unknown.isEmpty())
        return unknown;
    // Parsed again with Qt's options, so that their values are no
    // positional arguments.
    addQtGuiOptions(&parser, program);
    parser.parse(arguments);
    return parser.unknownOptionNames();
}

// Returns the error text when an option lacks the value it needs or has one
// that cannot work, before anything runs; otherwise an empty text.
QString optionValueError(const ArgumentParser &parser, const QStringList &arguments)
{
    // An option of a value last on the line has none. An empty value means
    // something for these: all categories, the debug server's defaults; the
    // server's own arguments are checked where it starts.
    static const QStringList emptyAllowed { LoggingRules, LoggingRulesShort, StartClient, StartClientShort,
                                            StartServer, StartServerShort };
    const QString &last = arguments.constLast();
    if (arguments.size() > 1 && last.startsWith(QLatin1Char('-')) && !last.contains(QLatin1Char('='))) {
        QString name = last;
        while (name.startsWith(QLatin1Char('-')))
            name.remove(0, 1);
        if (ArgumentParser::takesValue(name) && !emptyAllowed.contains(name))
            return QStringLiteral("Missing value after \"%1\".").arg(last);
    }
    return SDKAppHelpers::optionValueRefusal(parser);
}

struct DispatchRow
{
    QLatin1String shortWord;
    QLatin1String longWord;
    Ostra::HeadlessCommand command;
};

// The order in which command words are looked for; the first match runs.
constexpr DispatchRow dispatchTable[] = {
    { Words::CheckUpdatesShort, Words::CheckUpdates, Ostra::HeadlessCommand::CheckUpdates },
    { Words::ListShort, Words::List, Ostra::HeadlessCommand::ListInstalledPackages },
    { Words::SearchShort, Words::Search, Ostra::HeadlessCommand::SearchAvailablePackages },
    { Words::UpdateShort, Words::Update, Ostra::HeadlessCommand::UpdatePackages },
    { Words::InstallShort, Words::Install, Ostra::HeadlessCommand::InstallPackages },
    { Words::RemoveShort, Words::Remove, Ostra::HeadlessCommand::UninstallPackages },
    { Words::PurgeShort, Words::Purge, Ostra::HeadlessCommand::RemoveInstallation },
    { Words::CreateOfflineShort, Words::CreateOffline, Ostra::HeadlessCommand::CreateOfflineInstaller },
    { Words::ClearCacheShort, Words::ClearCache, Ostra::HeadlessCommand::ClearLocalCache },
};

// Runs the command or the graphical application that the arguments ask for.
int runApplication(const ArgumentParser &parser, int &argc, char *argv[])
{
    Ostra::LogManager &log = Ostra::LogManager::instance();
    const QStringList optionNames = parser.optionNames();
    for (const QString &name : optionNames) {
        if (name == VerboseShort || name == Verbose)
            log.setVerbose(true);
    }
    const QStringList positional = parser.positionalArguments();
    // A command run starts one level more verbose than a graphical one.
    for (const QString &word : commandWords()) {
        if (positional.contains(word)) {
            log.setVerbose(true);
            break;
        }
    }

    if (parser.isSet(SystemProxy))
        QNetworkProxyFactory::setUseSystemConfiguration(true);
    if (parser.isSet(NoProxy))
        QNetworkProxyFactory::setUseSystemConfiguration(false);

    // Destroyed after the application object, so that a relaunch that an
    // operation asked for happens once the run is over.
    NyUpdater::ProcessRestarter restarter(argc, argv);

    for (const DispatchRow &row : dispatchTable) {
        const bool matches = positional.contains(row.shortWord) || positional.contains(row.longWord)
            || (row.command == Ostra::HeadlessCommand::CheckUpdates && parser.isSet(CheckUpdates));
        if (matches) {
            const bool hybrid = parser.isSet(Hybrid);
            return Ostra::runHeadlessCommand(row.command, argc, argv, hybrid);
        }
    }

    if (log.isVerbose())
        printLine(stderr, versionText(false));
    return Ostra::runGraphicalInstaller(argc, argv, parser.value(Platform));
}

} // namespace

int main(int argc, char *argv[])
{
    Ostra::reserveStandardStreams();
    if (QThread::idealThreadCount() == 1)
        QThreadPool::globalInstance()->setMaxThreadCount(2);

    ArgumentParser parser;
    const QStringList arguments = Ostra::argvToStringList(argc, argv);
    // The result is not examined: an option missing its value counts as set
    // with an empty value, and unknown options are looked at below.
    parser.parse(arguments);

    // Wrong usage is refused before anything runs, naming the word.
    // An unknown option goes first: its value may look like a stray word.
    QString errorMessage;
    const QStringList unknown = unknownOptions(parser, arguments, argv[0]);
    if (!unknown.isEmpty())
        errorMessage = QStringLiteral("Unknown option: ") + unknown.join(QLatin1String(", "));
    if (const QString groupError = exclusiveGroupError(parser); errorMessage.isEmpty() && !groupError.isEmpty())
        errorMessage = groupError;
    if (const QString commandError = commandWordError(parser.positionalArguments());
        errorMessage.isEmpty() && !commandError.isEmpty()) {
        errorMessage = commandError;
    }
    if (errorMessage.isEmpty())
        errorMessage = optionValueError(parser, arguments);
    const bool ok = errorMessage.isEmpty();

    // "help-all" is help with Qt's generic options added.
    const bool helpAll = parser.isSet(QStringLiteral("help-all"));
    const bool help = parser.isSet(Help) || helpAll;
    if (parser.isSet(Version)) {
        QCoreApplication app(argc, argv);
        return printResult(versionText(true));
    }
    // Help asked for is given, also when the rest of the line is wrong,
    // which is said after it: still wrong usage.
    if (help) {
        const QStringList positional = parser.positionalArguments();
        int code = 0;
        if (!helpAll && !positional.isEmpty() && commandWords().contains(positional.constFirst())) {
            code = printResult(commandHelpText(positional.constFirst(), QString::fromLocal8Bit(argv[0])));
        } else if (helpAll) {
            code = printResult(helpTextWithQtOptions(argc, argv));
        } else {
            // The usage line names the program, which Qt reads from the application object.
            QCoreApplication app(argc, argv);
            code = printResult(parser.helpText());
        }
        if (!ok) {
            printLine(stderr, errorMessage);
            return Ostra::toInt(Ostra::ExitCode::Usage);
        }
        return code;
    }
    if (!ok) {
        printLine(stderr, errorMessage);
        printLine(stderr, QStringLiteral("Run \"%1 --help\" for the commands and options.")
                              .arg(QString::fromLocal8Bit(argv[0])));
        return Ostra::toInt(Ostra::ExitCode::Usage);
    }

    if (parser.isSet(StartServer)) {
        return Ostra::runServerRole(argc, argv, parser.value(StartServer),
                                    helpTextBeforeApplication(parser, argv[0]));
    }

    try {
        return runApplication(parser, argc, argv);
    } catch (const Ostra::Error &error) {
        printLine(stderr, error.message());
    } catch (const std::exception &error) {
        printLine(stderr, QString::fromLocal8Bit(error.what()));
    } catch (...) {
        printLine(stderr, QStringLiteral("Unknown exception caught."));
    }
    return 1;
}
