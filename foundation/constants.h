/*
 * Fixes shared spellings at compile time: an inline constexpr constant is one object for the whole
 * program and needs no start-up code, so static initialisers elsewhere can use it. A QLatin1String
 * only points at its literal; a QString is made where one is needed, as when the list functions
 * fill their lists. A constant added here joins such a list only when constants.cpp names it too.
 * Several identifiers, such as Name, Version and TargetDir, occur in more than one group, so a
 * using directive belongs in a narrow scope, as in those functions.
 */
#pragma once

#include <QtCore/QLatin1String>
#include <QtCore/QStringList>

// Key, option, command, path and value texts shared across the framework.
// Each group is a namespace; comparisons with these texts are exact.

namespace Ostra {

namespace CommandWords {
// Each command has a two-letter and a long form, and both have to be handled, since neither is
// derived from the other in code.
inline constexpr QLatin1String InstallShort("in");
inline constexpr QLatin1String Install("install");
inline constexpr QLatin1String CheckUpdatesShort("ch");
inline constexpr QLatin1String CheckUpdates("check-updates");
inline constexpr QLatin1String UpdateShort("up");
inline constexpr QLatin1String Update("update");
// The same text as CommandLineOptionNames::RejectMessagesShort. The bare text cannot tell the
// command from the option; its place on the command line has to.
inline constexpr QLatin1String RemoveShort("rm");
inline constexpr QLatin1String Remove("remove");
inline constexpr QLatin1String ListShort("li");
inline constexpr QLatin1String List("list");
inline constexpr QLatin1String SearchShort("se");
inline constexpr QLatin1String Search("search");
inline constexpr QLatin1String CreateOfflineShort("co");
inline constexpr QLatin1String CreateOffline("create-offline");
// Declared before purge, yet CommandWordList() returns purge first. The order of a list is set in
// constants.cpp, not by the declarations.
inline constexpr QLatin1String ClearCacheShort("cc");
inline constexpr QLatin1String ClearCache("clear-cache");
inline constexpr QLatin1String PurgeShort("pr");
inline constexpr QLatin1String Purge("purge");
} // namespace CommandWords

// The 18 command words, short form before long, purge before clear-cache.
const QStringList &CommandWordList();

// Children of a package's metadata that name files in its meta directory,
// in the order they are visited.
const QStringList &MetaFileElements();

namespace CommandLineOptionNames {
// Option names are kept without leading dashes, so code that builds a command line from them has
// to add these.
inline constexpr QLatin1String Help("help");
// "v" stands for version; the short form of verbose is "d".
inline constexpr QLatin1String VersionShort("v");
inline constexpr QLatin1String Version("version");
inline constexpr QLatin1String VerboseShort("d");
inline constexpr QLatin1String Verbose("verbose");
inline constexpr QLatin1String LoggingRulesShort("g");
inline constexpr QLatin1String LoggingRules("logging-rules");
inline constexpr QLatin1String AddRepositoryShort("ar");
inline constexpr QLatin1String AddRepository("add-repository");
inline constexpr QLatin1String AddTempRepositoryShort("at");
inline constexpr QLatin1String AddTempRepository("add-temp-repository");
inline constexpr QLatin1String SetTempRepositoryShort("st");
inline constexpr QLatin1String SetTempRepository("set-temp-repository");
// Short forms may have several letters and need a parser that takes them whole. One that reads a
// single dash as a cluster of one-letter options would take -sp as s and p, which are the short
// forms of script and platform.
inline constexpr QLatin1String SystemProxyShort("sp");
inline constexpr QLatin1String SystemProxy("system-proxy");
inline constexpr QLatin1String NoProxyShort("np");
inline constexpr QLatin1String NoProxy("no-proxy");
inline constexpr QLatin1String StartUpdaterShort("su");
inline constexpr QLatin1String StartUpdater("start-updater");
inline constexpr QLatin1String StartPackageManagerShort("sm");
inline constexpr QLatin1String StartPackageManager("start-package-manager");
// The short form is "sr", because "su" already belongs to start-updater.
inline constexpr QLatin1String StartUninstallerShort("sr");
inline constexpr QLatin1String StartUninstaller("start-uninstaller");
inline constexpr QLatin1String AcceptMessagesShort("am");
inline constexpr QLatin1String AcceptMessages("accept-messages");
inline constexpr QLatin1String RejectMessagesShort("rm");
inline constexpr QLatin1String RejectMessages("reject-messages");
inline constexpr QLatin1String AutoAnswerShort("aa");
inline constexpr QLatin1String AutoAnswer("auto-answer");
inline constexpr QLatin1String DefaultAnswerShort("da");
inline constexpr QLatin1String DefaultAnswer("default-answer");
inline constexpr QLatin1String AcceptLicensesShort("al");
inline constexpr QLatin1String AcceptLicenses("accept-licenses");
// Has no short form, like help, type, lang and the two cleanup options.
inline constexpr QLatin1String FileQuery("file-query");
inline constexpr QLatin1String ConfirmCommandShort("c");
inline constexpr QLatin1String ConfirmCommand("confirm-command");
// The short form is "t", not the first letter of the long one.
inline constexpr QLatin1String RootShort("t");
inline constexpr QLatin1String Root("root");
inline constexpr QLatin1String OfflineInstallerNameShort("oi");
inline constexpr QLatin1String OfflineInstallerName("offline-installer-name");
inline constexpr QLatin1String HybridShort("hb");
inline constexpr QLatin1String Hybrid("hybrid");
inline constexpr QLatin1String PlatformShort("p");
inline constexpr QLatin1String Platform("platform");
inline constexpr QLatin1String NoForceInstallationsShort("nf");
inline constexpr QLatin1String NoForceInstallations("no-force-installations");
inline constexpr QLatin1String NoSizeCheckingShort("ns");
inline constexpr QLatin1String NoSizeChecking("no-size-checking");
inline constexpr QLatin1String ShowVirtualComponentsShort("sv");
inline constexpr QLatin1String ShowVirtualComponents("show-virtual-components");
// One letter away from the command word "in", the short form of install; only a comparison of the
// whole text keeps the two apart.
inline constexpr QLatin1String InstallCompressedRepositoryShort("i");
inline constexpr QLatin1String InstallCompressedRepository("install-compressed-repository");
inline constexpr QLatin1String CreateLocalRepositoryShort("cl");
inline constexpr QLatin1String CreateLocalRepository("create-local-repository");
inline constexpr QLatin1String NoDefaultInstallationsShort("nd");
inline constexpr QLatin1String NoDefaultInstallations("no-default-installations");
inline constexpr QLatin1String FilterPackagesShort("fp");
inline constexpr QLatin1String FilterPackages("filter-packages");
inline constexpr QLatin1String CachePathShort("cp");
inline constexpr QLatin1String CachePath("cache-path");
inline constexpr QLatin1String Type("type");
inline constexpr QLatin1String ScriptShort("s");
// The same text as TextValues::Script, while PackageKeys::Script is "Script" with a capital. With
// exact comparison the option name never matches the metadata key.
inline constexpr QLatin1String Script("script");
inline constexpr QLatin1String StartServerShort("ss");
inline constexpr QLatin1String StartServer("start-server");
inline constexpr QLatin1String StartClientShort("sc");
inline constexpr QLatin1String StartClient("start-client");
inline constexpr QLatin1String SquishPortShort("q");
inline constexpr QLatin1String SquishPort("squish-port");
// The only short form of three letters, so code must not assume one or two.
inline constexpr QLatin1String MaxConcurrentOperationsShort("mco");
inline constexpr QLatin1String MaxConcurrentOperations("max-concurrent-operations");
inline constexpr QLatin1String CleanupUpdate("cleanup-update");
// Begins with the whole text of CleanupUpdate, so a test by prefix would take this option for that
// one as well.
inline constexpr QLatin1String CleanupUpdateOnly("cleanup-update-only");
// Here the identifier and the text differ: the option is "lang", and "language" does not match.
inline constexpr QLatin1String Language("lang");
inline constexpr QLatin1String Updater("updater");
// Written without a hyphen, unlike the command word "check-updates". They are separate texts, and
// neither matches the other.
inline constexpr QLatin1String CheckUpdates("checkupdates");

// Names of the parser's positional arguments.
inline constexpr QLatin1String PositionalCommand("Command");
inline constexpr QLatin1String PositionalArgs("Args");
inline constexpr QLatin1String PositionalInstallerValue("InstallerValue");
} // namespace CommandLineOptionNames

namespace PackageKeys {
// Most of these keys start with a capital. The exceptions, such as inheritVersionFrom,
// installScript and postLoadScript, have to keep their spelling, since a key in another case finds
// nothing.
inline constexpr QLatin1String Name("Name");
inline constexpr QLatin1String DisplayName("DisplayName");
inline constexpr QLatin1String Description("Description");
inline constexpr QLatin1String Version("Version");
inline constexpr QLatin1String InheritVersion("inheritVersionFrom");
inline constexpr QLatin1String DisplayVersion("DisplayVersion");
inline constexpr QLatin1String RemoteDisplayVersion("RemoteDisplayVersion");
// LogManager::printAvailablePackages does not read this key for its installedVersion attribute; it
// takes the version from the installed package's record.
inline constexpr QLatin1String InstalledVersion("InstalledVersion");
inline constexpr QLatin1String ReleaseDate("ReleaseDate");
inline constexpr QLatin1String LastUpdateDate("LastUpdateDate");
inline constexpr QLatin1String InstallDate("InstallDate");
inline constexpr QLatin1String Default("Default");
inline constexpr QLatin1String Virtual("Virtual");
inline constexpr QLatin1String Checkable("Checkable");
inline constexpr QLatin1String ExpandedByDefault("ExpandedByDefault");
inline constexpr QLatin1String ForcedInstallation("ForcedInstallation");
inline constexpr QLatin1String Essential("Essential");
inline constexpr QLatin1String ForcedUpdate("ForcedUpdate");
inline constexpr QLatin1String Unstable("Unstable");
inline constexpr QLatin1String NewComponent("NewComponent");
inline constexpr QLatin1String SortingPriority("SortingPriority");
// Holds a pair of a text and a flag in an update's data, so it is read as that pair and not as a
// string.
inline constexpr QLatin1String TreeName("TreeName");
inline constexpr QLatin1String AutoTreeName("AutoTreeName");
inline constexpr QLatin1String Dependencies("Dependencies");
inline constexpr QLatin1String LocalDependencies("LocalDependencies");
// The listings show this value under the attribute name autoDependencies, so the key and the
// printed name differ.
inline constexpr QLatin1String AutoDependOn("AutoDependOn");
inline constexpr QLatin1String Replaces("Replaces");
// This key and the next three hold the references of an alias to components and to other aliases.
// They are allowed in an alias definition through AliasElementList() and printed by
// LogManager::printAliases.
inline constexpr QLatin1String RequiredComponents("RequiredComponents");
inline constexpr QLatin1String RequiredAliases("RequiredAliases");
inline constexpr QLatin1String OptionalComponents("OptionalComponents");
inline constexpr QLatin1String OptionalAliases("OptionalAliases");
inline constexpr QLatin1String DownloadableArchives("DownloadableArchives");
inline constexpr QLatin1String CompressedSize("CompressedSize");
// LogManager::printUpdates shows this value as "size". UncompressedSizeSum is a key of its own and
// not another spelling of this one.
inline constexpr QLatin1String UncompressedSize("UncompressedSize");
inline constexpr QLatin1String UncompressedSizeSum("UncompressedSizeSum");
inline constexpr QLatin1String RequiresAdminRights("RequiresAdminRights");
inline constexpr QLatin1String ContentSha1("ContentSha1");
inline constexpr QLatin1String UpdateText("UpdateText");
// MetaFileElements() has its own literal "Script" and does not use this constant, so a change of
// the text has to be made in both places.
inline constexpr QLatin1String Script("Script");
inline constexpr QLatin1String InstallScript("installScript");
inline constexpr QLatin1String PostLoadScript("postLoadScript");
inline constexpr QLatin1String Operations("Operations");
// All capitals, unlike ContentSha1 and the file suffix PathForms::Sha1Suffix, which is "sha1". The
// three are not interchangeable.
inline constexpr QLatin1String Sha1("SHA1");
inline constexpr QLatin1String MetadataName("MetadataName");
inline constexpr QLatin1String Alias("Alias");
} // namespace PackageKeys

// The child elements one alias definition may hold, in this order.
const QStringList &AliasElementList();

namespace ConfigurationKeys {
// Name and Version have the same texts as in PackageKeys, so the text alone does not tell which
// kind of file a key came from. Code that names the group keeps the two apart.
inline constexpr QLatin1String Name("Name");
inline constexpr QLatin1String Version("Version");
inline constexpr QLatin1String Title("Title");
inline constexpr QLatin1String Publisher("Publisher");
inline constexpr QLatin1String ProductUrl("ProductUrl");
// Repeated with the same text in CoreValueKeys. The two constants are independent, so changing one
// leaves the other as it was.
inline constexpr QLatin1String TargetDir("TargetDir");
inline constexpr QLatin1String AdminTargetDir("AdminTargetDir");
inline constexpr QLatin1String StartMenuDir("StartMenuDir");
inline constexpr QLatin1String RunProgram("RunProgram");
inline constexpr QLatin1String RunProgramArguments("RunProgramArguments");
inline constexpr QLatin1String RunProgramDescription("RunProgramDescription");
inline constexpr QLatin1String RemoveTargetDir("RemoveTargetDir");
inline constexpr QLatin1String LocalCacheDir("LocalCacheDir");
inline constexpr QLatin1String PersistentLocalCache("PersistentLocalCache");
// A different key from LocalCacheDir above; a value stored under one is not found under the other.
inline constexpr QLatin1String LocalCachePath("LocalCachePath");
inline constexpr QLatin1String TargetConfigurationFile("TargetConfigurationFile");
inline constexpr QLatin1String AllowNonAsciiCharacters("AllowNonAsciiCharacters");
inline constexpr QLatin1String AllowSpaceInPath("AllowSpaceInPath");
inline constexpr QLatin1String AllowRepositoriesForOfflineInstaller("AllowRepositoriesForOfflineInstaller");
inline constexpr QLatin1String AllowUnstableComponents("AllowUnstableComponents");
inline constexpr QLatin1String DisableAuthorizationFallback("DisableAuthorizationFallback");
inline constexpr QLatin1String DisableCommandLineInterface("DisableCommandLineInterface");
inline constexpr QLatin1String RemoteRepositories("RemoteRepositories");
inline constexpr QLatin1String RepositoryCategories("RepositoryCategories");
inline constexpr QLatin1String RepositoryCategoryDisplayName("RepositoryCategoryDisplayName");
inline constexpr QLatin1String RepositorySettingsPageVisible("RepositorySettingsPageVisible");
// Also the ending of RemoteRepositories, UserRepositories, TemporaryRepositories and
// SaveDefaultRepositories, so these keys must be matched whole and not by their ending.
inline constexpr QLatin1String Repositories("Repositories");
inline constexpr QLatin1String UserRepositories("UserRepositories");
inline constexpr QLatin1String TemporaryRepositories("TemporaryRepositories");
inline constexpr QLatin1String SaveDefaultRepositories("SaveDefaultRepositories");
inline constexpr QLatin1String UrlQueryString("UrlQueryString");
inline constexpr QLatin1String WizardStyle("WizardStyle");
inline constexpr QLatin1String StyleSheet("StyleSheet");
inline constexpr QLatin1String TitleColor("TitleColor");
inline constexpr QLatin1String WizardDefaultWidth("WizardDefaultWidth");
inline constexpr QLatin1String WizardDefaultHeight("WizardDefaultHeight");
inline constexpr QLatin1String WizardMinimumWidth("WizardMinimumWidth");
inline constexpr QLatin1String WizardMinimumHeight("WizardMinimumHeight");
inline constexpr QLatin1String WizardShowPageList("WizardShowPageList");
inline constexpr QLatin1String ProductImages("ProductImages");
inline constexpr QLatin1String SupportsModify("SupportsModify");
inline constexpr QLatin1String Watermark("Watermark");
inline constexpr QLatin1String Banner("Banner");
inline constexpr QLatin1String Logo("Logo");
inline constexpr QLatin1String Background("Background");
inline constexpr QLatin1String PageListPixmap("PageListPixmap");
inline constexpr QLatin1String AliasDefinitionsFile("AliasDefinitionsFile");
inline constexpr QLatin1String InstallerApplicationIcon("InstallerApplicationIcon");
inline constexpr QLatin1String InstallerWindowIcon("InstallerWindowIcon");
inline constexpr QLatin1String Prefix("Prefix");
inline constexpr QLatin1String MaintenanceToolName("MaintenanceToolName");
inline constexpr QLatin1String MaintenanceToolIniFile("MaintenanceToolIniFile");
inline constexpr QLatin1String MaintenanceToolAlias("MaintenanceToolAlias");
inline constexpr QLatin1String DependsOnLocalInstallerBinary("DependsOnLocalInstallerBinary");
// The command line option of the same identifier is spelled "create-local-repository", so the two
// constants cannot stand in for each other.
inline constexpr QLatin1String CreateLocalRepository("CreateLocalRepository");
inline constexpr QLatin1String InstallActionColumnVisible("InstallActionColumnVisible");
inline constexpr QLatin1String FtpProxy("FtpProxy");
inline constexpr QLatin1String HttpProxy("HttpProxy");
inline constexpr QLatin1String ProxyType("ProxyType");
// MetaFileElements() lists the same text as a child of a package's metadata, from a literal of its
// own.
inline constexpr QLatin1String Translations("Translations");
} // namespace ConfigurationKeys

namespace CoreValueKeys {
// The bare key, without the @ signs that PathForms::TargetDirPlaceholder puts around it.
inline constexpr QLatin1String TargetDir("TargetDir");
inline constexpr QLatin1String UILanguage("UILanguage");
inline constexpr QLatin1String OfflineBinaryName("OfflineBinaryName");
inline constexpr QLatin1String AllUsers("AllUsers");
inline constexpr QLatin1String AllUsersStartMenuProgramsPath("AllUsersStartMenuProgramsPath");
} // namespace CoreValueKeys

namespace TextValues {
// Lower case only: with exact comparison "True" or "1" is not equal to it.
inline constexpr QLatin1String True("true");
inline constexpr QLatin1String False("false");
// The "Default" value that leaves the decision to the script's isDefault().
inline constexpr QLatin1String Script("script");
// The bare language code. A full locale name such as "en_US" is not equal to it and has to be cut
// down to the language first.
inline constexpr QLatin1String English("en");
} // namespace TextValues

namespace ScriptFunctionNames {
// These names have to match the functions in the scripts letter for letter, since script
// identifiers are case-sensitive. A renamed constant text would no longer find the function in
// existing scripts.
inline constexpr QLatin1String RetranslateUi("retranslateUi");
inline constexpr QLatin1String IsDefault("isDefault");
// Also the beginning of the next two names, so a search for this text by prefix finds all three.
inline constexpr QLatin1String CreateOperations("createOperations");
inline constexpr QLatin1String CreateOperationsForPath("createOperationsForPath");
inline constexpr QLatin1String CreateOperationsForArchive("createOperationsForArchive");
inline constexpr QLatin1String BeginInstallation("beginInstallation");
// The name under which a component script's constructor is called.
inline constexpr QLatin1String ComponentConstructor("Component");
// Evaluated with the component's name for %1.
inline constexpr QLatin1String ComponentByName(
    "var component = installer.componentByName('%1'); component.name;");
} // namespace ScriptFunctionNames

namespace OperationNames {
inline constexpr QLatin1String Extract("Extract");
inline constexpr QLatin1String Copy("Copy");
// Only the first letter is a capital; "MkDir" would be a different name.
inline constexpr QLatin1String Mkdir("Mkdir");
inline constexpr QLatin1String MinimumProgress("MinimumProgress");
// Singular, whereas the value key below is the plural "licenses" and the metadata element is
// "Licenses".
inline constexpr QLatin1String License("License");
} // namespace OperationNames

namespace OperationValueKeys {
// The value keys are lower case throughout. This one differs only in its first letter from
// ScriptFunctionNames::ComponentConstructor, which is "Component".
inline constexpr QLatin1String Component("component");
inline constexpr QLatin1String Admin("admin");
inline constexpr QLatin1String Licenses("licenses");
inline constexpr QLatin1String File("file");
inline constexpr QLatin1String Content("content");
} // namespace OperationValueKeys

namespace PathForms {
inline constexpr QLatin1String Installer("installer://");
inline constexpr QLatin1String InstallerCollection("installer://%1/");
inline constexpr QLatin1String InstallerResource("installer://%1/%2");
// Ends in a slash, unlike ThreeParts: "lib" and "core" give "lib/core/", and adding "x.7z" through
// ThreeParts gives "lib/core/x.7z".
inline constexpr QLatin1String TwoParts("%1/%2/");
inline constexpr QLatin1String ThreeParts("%1/%2/%3");
// Nothing stands between %1 and %2, so a directory passed first has to bring its own slash:
// "out/", "tool", "1.2" and "7z" give "out/tool_1.2.7z".
inline constexpr QLatin1String VersionedArchive("%1%2_%3.%4");
inline constexpr QLatin1String TargetDirPlaceholder("@TargetDir@");
// No slash is put before %1, so the argument brings it: "/bin" gives "@TargetDir@/bin", but "bin"
// gives "@TargetDir@bin". arg() fills only %1 and leaves the placeholder to be replaced later.
inline constexpr QLatin1String TargetDirPlaceholderPath("@TargetDir@%1");
// Infix of a double-resolution image file name.
inline constexpr QLatin1String HighDpiInfix("@2x.");
// Suffix of checksum files beside archives.
inline constexpr QLatin1String Sha1Suffix("sha1");
// The underscore is part of the prefix, so what is appended must not start with another.
inline constexpr QLatin1String TranslationPrefix("okt_");
// Matters to the letter on file systems that distinguish case, where "updates.xml" is another
// file.
inline constexpr QLatin1String UpdatesXml("Updates.xml");
inline constexpr QLatin1String CacheManifest("manifest.json");
} // namespace PathForms

namespace TextPieces {
inline constexpr QLatin1String Caret("^");
// One of the two separators commaRegExp() accepts. Text joined with it splits back correctly
// there, but splitting by this text alone would leave "a,b" in one piece.
inline constexpr QLatin1String CommaBlank(", ");
inline constexpr QLatin1String HtmlBreak("<br>");
// Means alternation in a regular expression, where a bare "|" matches the empty text. Split by it
// as plain text, or escape it first; Caret needs the same care.
inline constexpr QLatin1String Pipe("|");
} // namespace TextPieces

} // namespace Ostra
