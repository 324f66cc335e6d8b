#include <app/argumentparser.h>

#include <foundation/constants.h>
#include <foundation/exitcodes.h>
#include <foundation/loggingcategories.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QLatin1String>

namespace {

using namespace Ostra::CommandLineOptionNames;
namespace Words = Ostra::CommandWords;

// One row of the option table. An empty short name means the option has only
// its long name; a null value name makes it a switch.
struct OptionRow
{
    QLatin1String shortName;
    QLatin1String longName;
    const char *valueName;
    int flags;
    const char *help;
};

constexpr int CliOnly = ArgumentParser::CommandLineOnly;

// The help texts of "verbose" and "logging-rules" are built at run time; their
// rows carry no text here.
constexpr OptionRow optionTable[] = {
    { VersionShort, Version, nullptr, 0, "Displays version information." },
    { VerboseShort, Verbose, nullptr, 0, nullptr },
    { LoggingRulesShort, LoggingRules, "rules", 0, nullptr },
    { AddRepositoryShort, AddRepository, "URI,...", 0,
      "Add a local or remote repository to the list of user defined repositories." },
    { AddTempRepositoryShort, AddTempRepository, "URI,...", 0,
      "Add a local or remote repository to the list of temporary available repositories." },
    { SetTempRepositoryShort, SetTempRepository, "URI,...", 0,
      "Set a local or remote repository as temporary repository, it is the only one used during "
      "fetch.\nNote: URI must be prefixed with the protocol, i.e. file:///, https:// or http://." },
    { SystemProxyShort, SystemProxy, nullptr, 0,
      "Use system proxy on Windows and Linux. This option has no effect on macOS. (Default)" },
    { NoProxyShort, NoProxy, nullptr, 0, "Do not use system proxy." },
    { StartUpdaterShort, StartUpdater, nullptr, 0,
      "Start application in updater mode. This will override the internal marker that is used to "
      "distinguish which kind of binary is currently running." },
    { StartPackageManagerShort, StartPackageManager, nullptr, 0,
      "Start application in package manager mode. This will override the internal marker that is "
      "used to distinguish which kind of binary is currently running." },
    { StartUninstallerShort, StartUninstaller, nullptr, 0,
      "Start application in uninstaller mode. This will override the internal marker that is used "
      "to distinguish which kind of binary is currently running." },
    { RootShort, Root, "directory", CliOnly, "[CLI] Set installation root directory." },
    { OfflineInstallerNameShort, OfflineInstallerName, "filename", CliOnly,
      "[CLI] Set custom filename for the generated offline installer. Without this the original "
      "filename is used with an added \"_offline-yyyy-MM-dd\" suffix." },
    { HybridShort, Hybrid, nullptr, 0,
      "[CLI] Create hybrid offline installer from selected packages. Is used together with command "
      "create-offline.Hybrid installer is an offline installer, but after installation maintenance "
      "tool can be used for online updates." },
    { PlatformShort, Platform, "plugin", 0, "Use the specified platform plugin." },
    { NoForceInstallationsShort, NoForceInstallations, nullptr, 0,
      "Allow deselecting components that are marked as forced." },
    { NoDefaultInstallationsShort, NoDefaultInstallations, nullptr, 0,
      "Deselects components that are marked as default." },
    { NoSizeCheckingShort, NoSizeChecking, nullptr, 0,
      "Disable checking of free space for installation target." },
    { ShowVirtualComponentsShort, ShowVirtualComponents, nullptr, 0,
      "Show virtual components in installer and package manager." },
    { InstallCompressedRepositoryShort, InstallCompressedRepository, "URI,...", 0,
      "Installs KPAK or 7z file. The KPAK (KPAK) file must be a .7z file which contains a valid "
      "repository." },
    { CreateLocalRepositoryShort, CreateLocalRepository, nullptr, 0,
      "Create a local repository inside the installation directory. This option has no effect on "
      "online installers." },
    { FilterPackagesShort, FilterPackages, "element=regex,...", CliOnly,
      "[CLI] Comma separated list of additional key-value pair filters used to query packages with "
      "the search command. The keys can be any of the possible package information elements, like "
      "\"DisplayName\" and \"Description\"." },
    { CachePathShort, CachePath, "path", 0,
      "Sets the path used for local metadata cache. The path must be writable by the current "
      "user." },
    { QLatin1String(), Type, "package|alias", 0,
      "[CLI] Sets the type of the given arguments for commands supporting multiple argument types, "
      "like \"search\". By default aliases are searched first, and if no matching aliases are "
      "found, then packages are searched with the same search pattern." },
    { AcceptMessagesShort, AcceptMessages, nullptr, CliOnly,
      "[CLI] Accepts all message queries without user input." },
    { RejectMessagesShort, RejectMessages, nullptr, CliOnly,
      "[CLI] Rejects all message queries without user input." },
    { AutoAnswerShort, AutoAnswer, "identifier=value", CliOnly,
      "[CLI] Automatically answers the message queries with the message identifier and button "
      "value. Several identifier=value pairs can be given separated with comma, for example "
      "--auto-answer message.id=Ok,message.id2=Cancel." },
    { DefaultAnswerShort, DefaultAnswer, nullptr, CliOnly,
      "[CLI] Automatically answers to message queries with their default values." },
    { AcceptLicensesShort, AcceptLicenses, nullptr, CliOnly,
      "[CLI] Accepts all licenses without user input." },
    { QLatin1String(), FileQuery, "identifier=value", CliOnly,
      "[CLI] Automatically sets the QFileDialog values getExistingDirectory() or getOpenFileName() "
      "requested by install script. Several identifier=value pairs can be given separated with "
      "comma, for example --file-query filedialog.id=C:/Temp,filedialog.id2=C:/Temp2" },
    { ConfirmCommandShort, ConfirmCommand, nullptr, CliOnly,
      "[CLI] Confirms starting of installation, update or removal of components without user "
      "input." },
    { ScriptShort, Script, "file", 0, "Execute the script given as argument." },
    // The values of the two options below carry the elevated server's socket
    // name and authorization key, which must not reach the log.
    { StartServerShort, StartServer, "mode, socketname, key", ArgumentParser::Masked,
      "Starts the application as headless process waiting for commands to execute. Mode can be "
      "DEBUG or PRODUCTION. In DEBUG mode the socket name defaults to okt_srv in the temporary "
      "folder, and a server given no key makes one and prints it with the --start-client value "
      "that pairs a client with it. A DEBUG server admits only root, its own user and the owner "
      "of the socket's folder; one that runs as root refuses the built-in default key. The socket "
      "name runs to the last comma, so a name with a comma needs the key after it. Note: The "
      "server will not shutdown on his own, you need to quit the process by hand." },
    { StartClientShort, StartClient, "socketname, key", ArgumentParser::Masked,
      "Starts the application to debug the client-server communication with a server started by "
      "hand with --start-server DEBUG: give the socket name and the key of that server, as it "
      "prints them when it made its key. The socket name runs to the last comma, so a name with a "
      "comma needs the key after it. Without a value the client uses okt_srv in the "
      "temporary folder and the built-in default key, which a server that runs as root refuses. "
      "Note: The server process is not started by the client application in that case, you need "
      "to start it on your own." },
    { SquishPortShort, SquishPort, "port number", 0,
      "Give a port where Squish can connect to. If no port is given, attach to squish not done. "
      "Note: To enable Squish support you first need to build OKT with SQUISH_PATH parameter where "
      "SQUISH_PATH is pointing to your Squish installation folder: <path_to_qt>/bin/qmake -r "
      "SQUISH_PATH=<pat_to_squish>" },
    { MaxConcurrentOperationsShort, MaxConcurrentOperations, "threads", 0,
      "Specifies the maximum number of threads used to perform concurrent operations in the "
      "unpacking phase of components. Set to a positive number, or 0 (default) to let the "
      "application determine the ideal thread count from the amount of logical processor cores in "
      "the system." },
    { QLatin1String(), Language, "language", 0, "Override installer language for testing" },
};

QString verboseHelp()
{
    return QStringLiteral("Verbose mode. Prints out more information. Adding -%1 or --%2 more than "
                          "once increases verbosity.").arg(VerboseShort, Verbose);
}

QString loggingRulesHelp()
{
    return QStringLiteral("Enables logging according to passed rules. Comma separated logging rules "
                          "have the following syntax: loggingCategory=true/false. Passing empty "
                          "logging rules enables all logging categories. The following rules enable "
                          "a single category: okt.*=false, okt.category=true. The following logging "
                          "categories are available:\n")
        + Ostra::loggingCategories().join(QLatin1Char('\n'));
}

QString commandLine(const QString &lineTemplate, QLatin1String shortWord, QLatin1String longWord)
{
    return QLatin1String("  ") + lineTemplate.arg(shortWord, longWord);
}

QString buildCommandsHelp()
{
    const QString notePrefix = QStringLiteral("    Note: The --%1 option can be used to specify\n");
    return QStringLiteral(
               "\nOstrakit supports both GUI and headless mode. The installation operations can be "
               "invoked with the following commands and options. Note that the options marked with "
               "\"CLI\" are available in the headless mode only.\n")
        + QStringLiteral("\nCommands:\n")
        + commandLine(QStringLiteral("%1, %2 - install default or selected packages and aliases - "
                                     "<pkg|alias ...>\n"),
                      Words::InstallShort, Words::Install)
        + commandLine(QStringLiteral("%1, %2 - show available updates information on maintenance "
                                     "tool\n"),
                      Words::CheckUpdatesShort, Words::CheckUpdates)
        + commandLine(QStringLiteral("%1, %2 - update all or selected packages - <pkg ...>\n"),
                      Words::UpdateShort, Words::Update)
        + commandLine(QStringLiteral("%1, %2 - uninstall packages and their child components - "
                                     "<pkg ...>\n"),
                      Words::RemoveShort, Words::Remove)
        + commandLine(QStringLiteral("%1, %2 - list currently installed packages - <regexp for "
                                     "pkg>\n"),
                      Words::ListShort, Words::List)
        + commandLine(QStringLiteral("%1, %2 - search available aliases or packages - <regexp for "
                                     "pkg|alias>\n"),
                      Words::SearchShort, Words::Search)
        + notePrefix.arg(FilterPackages)
        + QStringLiteral("    additional filters for the search operation\n")
        + notePrefix.arg(Type)
        + QStringLiteral("    the content type to search\n")
        + commandLine(QStringLiteral("%1, %2 - create offline installer from selected packages - "
                                     "<pkg ...>\n"),
                      Words::CreateOfflineShort, Words::CreateOffline)
        + commandLine(QStringLiteral("%1, %2 - clear contents of the local metadata cache\n"),
                      Words::ClearCacheShort, Words::ClearCache)
        + commandLine(QStringLiteral("%1, %2 - uninstall all packages and remove entire program "
                                     "directory\n"),
                      Words::PurgeShort, Words::Purge)
        + QStringLiteral("  COMMAND --help shows the usage, options and an example of one command.\n\n")
        + Ostra::exitCodesHelp().trimmed();
}

// Built by the first parser of the process and shared by every later one.
const QString &commandsHelp()
{
    static const QString text = buildCommandsHelp();
    return text;
}

QString rowHelp(const OptionRow &row)
{
    if (row.longName == Verbose)
        return verboseHelp();
    if (row.longName == LoggingRules)
        return loggingRulesHelp();
    return QString::fromLatin1(row.help);
}

// What "COMMAND --help" shows of one command.
struct CommandHelp
{
    QLatin1String shortWord;
    QLatin1String longWord;
    const char *arguments;
    const char *description;
    QList<QLatin1String> options;
    const char *example;
};

const QList<CommandHelp> &commandHelpTable()
{
    // Options that every command reads.
    static const QList<QLatin1String> common { Verbose, LoggingRules, CachePath, AcceptMessages,
                                               RejectMessages, AutoAnswer, DefaultAnswer };
    static const QList<QLatin1String> repositories { AddRepository, AddTempRepository, SetTempRepository,
                                                     SystemProxy, NoProxy };
    static const QList<CommandHelp> table = {
        { Words::InstallShort, Words::Install, "[<pkg|alias> ...] [<key=value> ...]",
          "Installs the named packages and aliases with their dependencies, or the default "
          "packages of an installer when none is named.",
          repositories + QList<QLatin1String> { Root, AcceptLicenses, ConfirmCommand, NoForceInstallations,
                                                NoDefaultInstallations, NoSizeChecking, FileQuery,
                                                MaxConcurrentOperations } + common,
          "install --root /opt/app --accept-licenses --confirm-command org.example.app" },
        { Words::CheckUpdatesShort, Words::CheckUpdates, "",
          "Lists the available updates of the installation as XML on standard output; no update "
          "is not an error.",
          repositories + common, "check-updates > updates.xml" },
        { Words::UpdateShort, Words::Update, "[<pkg> ...]",
          "Updates the named packages, or every package with an update when none is named.",
          repositories + QList<QLatin1String> { AcceptLicenses, ConfirmCommand, NoSizeChecking, FileQuery,
                                                MaxConcurrentOperations } + common,
          "update --confirm-command --accept-licenses" },
        { Words::RemoveShort, Words::Remove, "<pkg> ...",
          "Uninstalls the named packages and their child components; when one of them cannot be "
          "removed, nothing is.",
          QList<QLatin1String> { ConfirmCommand, NoForceInstallations } + common,
          "remove --confirm-command org.example.app.docs" },
        { Words::ListShort, Words::List, "[<regexp>]",
          "Lists the installed packages whose names match the expression (ignoring case) as XML "
          "on standard output.",
          common, "list \"^org\\.example\" > installed.xml" },
        { Words::SearchShort, Words::Search, "[<regexp>]",
          "Lists the available aliases or packages whose names match the expression (ignoring "
          "case) on standard output: aliases first, packages when no alias matches, unless --type "
          "says which.",
          repositories + QList<QLatin1String> { Type, FilterPackages } + common,
          "search --type package --filter-packages DisplayName=Editor" },
        { Words::CreateOfflineShort, Words::CreateOffline, "<pkg> ...",
          "Creates an offline installer of the named packages from an online installer.",
          repositories + QList<QLatin1String> { Root, OfflineInstallerName, Hybrid } + common,
          "create-offline --root /tmp/out --offline-installer-name app-offline org.example.app" },
        { Words::ClearCacheShort, Words::ClearCache, "",
          "Removes the contents of the local metadata cache.", common, "clear-cache" },
        { Words::PurgeShort, Words::Purge, "",
          "Uninstalls every package and removes the installation directory with the maintenance "
          "tool.",
          QList<QLatin1String> { ConfirmCommand } + common, "purge --confirm-command" },
    };
    return table;
}

const OptionRow *optionRow(QLatin1String name)
{
    for (const OptionRow &row : optionTable) {
        if (row.longName == name)
            return &row;
    }
    return nullptr;
}

// An option as it is given on the command line, as the general help shows
// it: one dash only before a one-letter name, since one dash before more
// letters gives one option for each of them.
QString spelling(QLatin1String name)
{
    return (name.size() == 1 ? QLatin1String("-") : QLatin1String("--")) + name;
}

} // namespace

bool commandTakesArguments(const QString &word)
{
    for (const CommandHelp &command : commandHelpTable()) {
        if (word == command.shortWord || word == command.longWord)
            return qstrlen(command.arguments) != 0;
    }
    return false;
}

QString commandHelpText(const QString &word, const QString &program)
{
    for (const CommandHelp &command : commandHelpTable()) {
        if (word != command.shortWord && word != command.longWord)
            continue;
        QString text = QStringLiteral("Usage: %1 [options] %2").arg(program, command.longWord);
        if (qstrlen(command.arguments) != 0)
            text += QLatin1Char(' ') + QLatin1String(command.arguments);
        text += QStringLiteral("\n       (short form: %1)\n\n").arg(command.shortWord);
        text += QLatin1String(command.description) + QLatin1String("\n\nOptions:\n");
        for (QLatin1String name : command.options) {
            const OptionRow *row = optionRow(name);
            if (!row)
                continue;
            QString names = row->shortName.isEmpty() ? QString() : spelling(row->shortName) + QLatin1String(", ");
            names += spelling(row->longName);
            if (row->valueName)
                names += QStringLiteral(" <%1>").arg(QLatin1String(row->valueName));
            QString help = rowHelp(*row);
            // The long texts of two options: their first sentence is enough here.
            const qsizetype end = help.indexOf(QLatin1String(". "));
            if (end > 0)
                help.truncate(end + 1);
            text += QStringLiteral("  %1\n      %2\n").arg(names, help.section(QLatin1Char('\n'), 0, 0));
        }
        text += QStringLiteral("\nExample:\n  %1 %2\n\n").arg(program, QLatin1String(command.example));
        text += Ostra::exitCodesHelp();
        return text;
    }
    return QString();
}

const QStringList &commandWords()
{
    return Ostra::CommandWordList();
}

ArgumentParser::ArgumentParser()
{
    setApplicationDescription(commandsHelp());
    addHelpOption();

    for (const OptionRow &row : optionTable) {
        QStringList names;
        if (!row.shortName.isEmpty())
            names.append(row.shortName);
        names.append(row.longName);
        QCommandLineOption option(names, rowHelp(row));
        if (row.valueName)
            option.setValueName(QString::fromLatin1(row.valueName));
        if (row.flags == 0)
            QCommandLineParser::addOption(option);
        else
            addOption(option, row.flags);
    }

    const auto addHidden = [this](QLatin1String name, const QString &valueName) {
        QCommandLineOption option { QString(name) };
        option.setValueName(valueName);
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        QCommandLineParser::addOption(option);
    };
    // Nothing reads the two cleanup options; they are registered so that older
    // callers passing them are not told of unknown options.
    addHidden(CleanupUpdate, QStringLiteral("path"));
    addHidden(CleanupUpdateOnly, QStringLiteral("path"));
    addHidden(Updater, QString());
    addHidden(CheckUpdates, QString());

    addPositionalArgument(QString(PositionalCommand),
                          QStringLiteral("Command to be run by installer. Note that this feature "
                                         "may be disabled by vendor."),
                          QStringLiteral("command"));
    addPositionalArgument(QString(PositionalArgs),
                          QStringLiteral("Extra arguments for command, each separated by space."),
                          QStringLiteral("<args>"));
    addPositionalArgument(QString(PositionalInstallerValue),
                          QStringLiteral("Key-value pair to be set internally by the framework."),
                          QStringLiteral("<key=value>"));
}

ArgumentParser::~ArgumentParser() = default;

bool ArgumentParser::addOption(const QCommandLineOption &option, int flags)
{
    if (!QCommandLineParser::addOption(option))
        return false;
    for (const QString &name : option.names())
        m_flags.insert(name, flags);
    return true;
}

int ArgumentParser::optionFlags(const QString &name) const
{
    return m_flags.value(name, 0);
}

bool ArgumentParser::takesValue(const QString &name)
{
    for (const OptionRow &row : optionTable) {
        if (name == row.longName || (!row.shortName.isEmpty() && name == row.shortName))
            return row.valueName != nullptr;
    }
    return name == CleanupUpdate || name == CleanupUpdateOnly;
}

QStringList ArgumentParser::maskedArguments() const
{
    return maskedArguments(QCoreApplication::arguments());
}

QStringList ArgumentParser::maskedArguments(const QStringList &arguments) const
{
    static const QString mask = QStringLiteral("******");
    QStringList result;
    result.reserve(arguments.size());
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (!argument.startsWith(QLatin1Char('-'))) {
            result.append(argument);
            continue;
        }
        QString name = argument;
        while (name.startsWith(QLatin1Char('-')))
            name.remove(0, 1);
        // The value may also be attached with '=': "--start-client=name,key".
        const qsizetype equals = name.indexOf(QLatin1Char('='));
        if (equals >= 0) {
            const bool masked = optionFlags(name.left(equals)) & Masked;
            result.append(masked ? argument.left(argument.indexOf(QLatin1Char('=')) + 1) + mask
                                 : argument);
            continue;
        }
        result.append(argument);
        if (!(optionFlags(name) & Masked) || i + 1 >= arguments.size())
            continue;
        const QString &value = arguments.at(i + 1);
        if (!value.isEmpty() && !value.startsWith(QLatin1Char('-'))) {
            result.append(mask);
            ++i;
        }
    }
    return result;
}
