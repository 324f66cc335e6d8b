#include <foundation/constants.h>

#include <QtCore/QSet>
#include <QtTest/QTest>

using namespace Ostra;

class tst_Constants : public QObject
{
    Q_OBJECT

private slots:
    void groups_data();
    void groups();
    void commandWords();
    void lists();
};

// Every constant of a group against the texts the group must hold.
void tst_Constants::groups_data()
{
    QTest::addColumn<QStringList>("actual");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("CommandLineOptionNames")
        << QStringList{
            CommandLineOptionNames::Help,
            CommandLineOptionNames::VersionShort,
            CommandLineOptionNames::Version,
            CommandLineOptionNames::VerboseShort,
            CommandLineOptionNames::Verbose,
            CommandLineOptionNames::LoggingRulesShort,
            CommandLineOptionNames::LoggingRules,
            CommandLineOptionNames::AddRepositoryShort,
            CommandLineOptionNames::AddRepository,
            CommandLineOptionNames::AddTempRepositoryShort,
            CommandLineOptionNames::AddTempRepository,
            CommandLineOptionNames::SetTempRepositoryShort,
            CommandLineOptionNames::SetTempRepository,
            CommandLineOptionNames::SystemProxyShort,
            CommandLineOptionNames::SystemProxy,
            CommandLineOptionNames::NoProxyShort,
            CommandLineOptionNames::NoProxy,
            CommandLineOptionNames::StartUpdaterShort,
            CommandLineOptionNames::StartUpdater,
            CommandLineOptionNames::StartPackageManagerShort,
            CommandLineOptionNames::StartPackageManager,
            CommandLineOptionNames::StartUninstallerShort,
            CommandLineOptionNames::StartUninstaller,
            CommandLineOptionNames::AcceptMessagesShort,
            CommandLineOptionNames::AcceptMessages,
            CommandLineOptionNames::RejectMessagesShort,
            CommandLineOptionNames::RejectMessages,
            CommandLineOptionNames::AutoAnswerShort,
            CommandLineOptionNames::AutoAnswer,
            CommandLineOptionNames::DefaultAnswerShort,
            CommandLineOptionNames::DefaultAnswer,
            CommandLineOptionNames::AcceptLicensesShort,
            CommandLineOptionNames::AcceptLicenses,
            CommandLineOptionNames::FileQuery,
            CommandLineOptionNames::ConfirmCommandShort,
            CommandLineOptionNames::ConfirmCommand,
            CommandLineOptionNames::RootShort,
            CommandLineOptionNames::Root,
            CommandLineOptionNames::OfflineInstallerNameShort,
            CommandLineOptionNames::OfflineInstallerName,
            CommandLineOptionNames::HybridShort,
            CommandLineOptionNames::Hybrid,
            CommandLineOptionNames::PlatformShort,
            CommandLineOptionNames::Platform,
            CommandLineOptionNames::NoForceInstallationsShort,
            CommandLineOptionNames::NoForceInstallations,
            CommandLineOptionNames::NoSizeCheckingShort,
            CommandLineOptionNames::NoSizeChecking,
            CommandLineOptionNames::ShowVirtualComponentsShort,
            CommandLineOptionNames::ShowVirtualComponents,
            CommandLineOptionNames::InstallCompressedRepositoryShort,
            CommandLineOptionNames::InstallCompressedRepository,
            CommandLineOptionNames::CreateLocalRepositoryShort,
            CommandLineOptionNames::CreateLocalRepository,
            CommandLineOptionNames::NoDefaultInstallationsShort,
            CommandLineOptionNames::NoDefaultInstallations,
            CommandLineOptionNames::FilterPackagesShort,
            CommandLineOptionNames::FilterPackages,
            CommandLineOptionNames::CachePathShort,
            CommandLineOptionNames::CachePath,
            CommandLineOptionNames::Type,
            CommandLineOptionNames::ScriptShort,
            CommandLineOptionNames::Script,
            CommandLineOptionNames::StartServerShort,
            CommandLineOptionNames::StartServer,
            CommandLineOptionNames::StartClientShort,
            CommandLineOptionNames::StartClient,
            CommandLineOptionNames::SquishPortShort,
            CommandLineOptionNames::SquishPort,
            CommandLineOptionNames::MaxConcurrentOperationsShort,
            CommandLineOptionNames::MaxConcurrentOperations,
            CommandLineOptionNames::CleanupUpdate,
            CommandLineOptionNames::CleanupUpdateOnly,
            CommandLineOptionNames::Language,
            CommandLineOptionNames::Updater,
            CommandLineOptionNames::CheckUpdates,
            CommandLineOptionNames::PositionalCommand,
            CommandLineOptionNames::PositionalArgs,
            CommandLineOptionNames::PositionalInstallerValue}
        << QStringList{QStringLiteral("help"), QStringLiteral("v"), QStringLiteral("version"), QStringLiteral("d"), QStringLiteral("verbose"), QStringLiteral("g"), QStringLiteral("logging-rules"), QStringLiteral("ar"), QStringLiteral("add-repository"), QStringLiteral("at"), QStringLiteral("add-temp-repository"), QStringLiteral("st"), QStringLiteral("set-temp-repository"), QStringLiteral("sp"), QStringLiteral("system-proxy"), QStringLiteral("np"), QStringLiteral("no-proxy"), QStringLiteral("su"), QStringLiteral("start-updater"), QStringLiteral("sm"), QStringLiteral("start-package-manager"), QStringLiteral("sr"), QStringLiteral("start-uninstaller"), QStringLiteral("am"), QStringLiteral("accept-messages"), QStringLiteral("rm"), QStringLiteral("reject-messages"), QStringLiteral("aa"), QStringLiteral("auto-answer"), QStringLiteral("da"), QStringLiteral("default-answer"), QStringLiteral("al"), QStringLiteral("accept-licenses"), QStringLiteral("file-query"), QStringLiteral("c"), QStringLiteral("confirm-command"), QStringLiteral("t"), QStringLiteral("root"), QStringLiteral("oi"), QStringLiteral("offline-installer-name"), QStringLiteral("hb"), QStringLiteral("hybrid"), QStringLiteral("p"), QStringLiteral("platform"), QStringLiteral("nf"), QStringLiteral("no-force-installations"), QStringLiteral("ns"), QStringLiteral("no-size-checking"), QStringLiteral("sv"), QStringLiteral("show-virtual-components"), QStringLiteral("i"), QStringLiteral("install-compressed-repository"), QStringLiteral("cl"), QStringLiteral("create-local-repository"), QStringLiteral("nd"), QStringLiteral("no-default-installations"), QStringLiteral("fp"), QStringLiteral("filter-packages"), QStringLiteral("cp"), QStringLiteral("cache-path"), QStringLiteral("type"), QStringLiteral("s"), QStringLiteral("script"), QStringLiteral("ss"), QStringLiteral("start-server"), QStringLiteral("sc"), QStringLiteral("start-client"), QStringLiteral("q"), QStringLiteral("squish-port"), QStringLiteral("mco"), QStringLiteral("max-concurrent-operations"), QStringLiteral("cleanup-update"), QStringLiteral("cleanup-update-only"), QStringLiteral("lang"), QStringLiteral("updater"), QStringLiteral("checkupdates"), QStringLiteral("Command"), QStringLiteral("Args"), QStringLiteral("InstallerValue")};
    QTest::newRow("PackageKeys")
        << QStringList{
            PackageKeys::Name,
            PackageKeys::DisplayName,
            PackageKeys::Description,
            PackageKeys::Version,
            PackageKeys::InheritVersion,
            PackageKeys::DisplayVersion,
            PackageKeys::RemoteDisplayVersion,
            PackageKeys::InstalledVersion,
            PackageKeys::ReleaseDate,
            PackageKeys::LastUpdateDate,
            PackageKeys::InstallDate,
            PackageKeys::Default,
            PackageKeys::Virtual,
            PackageKeys::Checkable,
            PackageKeys::ExpandedByDefault,
            PackageKeys::ForcedInstallation,
            PackageKeys::Essential,
            PackageKeys::ForcedUpdate,
            PackageKeys::Unstable,
            PackageKeys::NewComponent,
            PackageKeys::SortingPriority,
            PackageKeys::TreeName,
            PackageKeys::AutoTreeName,
            PackageKeys::Dependencies,
            PackageKeys::LocalDependencies,
            PackageKeys::AutoDependOn,
            PackageKeys::Replaces,
            PackageKeys::RequiredComponents,
            PackageKeys::RequiredAliases,
            PackageKeys::OptionalComponents,
            PackageKeys::OptionalAliases,
            PackageKeys::DownloadableArchives,
            PackageKeys::CompressedSize,
            PackageKeys::UncompressedSize,
            PackageKeys::UncompressedSizeSum,
            PackageKeys::RequiresAdminRights,
            PackageKeys::ContentSha1,
            PackageKeys::UpdateText,
            PackageKeys::Script,
            PackageKeys::InstallScript,
            PackageKeys::PostLoadScript,
            PackageKeys::Operations,
            PackageKeys::Sha1,
            PackageKeys::MetadataName,
            PackageKeys::Alias}
        << QStringList{QStringLiteral("Name"), QStringLiteral("DisplayName"), QStringLiteral("Description"), QStringLiteral("Version"), QStringLiteral("inheritVersionFrom"), QStringLiteral("DisplayVersion"), QStringLiteral("RemoteDisplayVersion"), QStringLiteral("InstalledVersion"), QStringLiteral("ReleaseDate"), QStringLiteral("LastUpdateDate"), QStringLiteral("InstallDate"), QStringLiteral("Default"), QStringLiteral("Virtual"), QStringLiteral("Checkable"), QStringLiteral("ExpandedByDefault"), QStringLiteral("ForcedInstallation"), QStringLiteral("Essential"), QStringLiteral("ForcedUpdate"), QStringLiteral("Unstable"), QStringLiteral("NewComponent"), QStringLiteral("SortingPriority"), QStringLiteral("TreeName"), QStringLiteral("AutoTreeName"), QStringLiteral("Dependencies"), QStringLiteral("LocalDependencies"), QStringLiteral("AutoDependOn"), QStringLiteral("Replaces"), QStringLiteral("RequiredComponents"), QStringLiteral("RequiredAliases"), QStringLiteral("OptionalComponents"), QStringLiteral("OptionalAliases"), QStringLiteral("DownloadableArchives"), QStringLiteral("CompressedSize"), QStringLiteral("UncompressedSize"), QStringLiteral("UncompressedSizeSum"), QStringLiteral("RequiresAdminRights"), QStringLiteral("ContentSha1"), QStringLiteral("UpdateText"), QStringLiteral("Script"), QStringLiteral("installScript"), QStringLiteral("postLoadScript"), QStringLiteral("Operations"), QStringLiteral("SHA1"), QStringLiteral("MetadataName"), QStringLiteral("Alias")};
    QTest::newRow("ConfigurationKeys")
        << QStringList{
            ConfigurationKeys::Name,
            ConfigurationKeys::Version,
            ConfigurationKeys::Title,
            ConfigurationKeys::Publisher,
            ConfigurationKeys::ProductUrl,
            ConfigurationKeys::TargetDir,
            ConfigurationKeys::AdminTargetDir,
            ConfigurationKeys::StartMenuDir,
            ConfigurationKeys::RunProgram,
            ConfigurationKeys::RunProgramArguments,
            ConfigurationKeys::RunProgramDescription,
            ConfigurationKeys::RemoveTargetDir,
            ConfigurationKeys::LocalCacheDir,
            ConfigurationKeys::PersistentLocalCache,
            ConfigurationKeys::LocalCachePath,
            ConfigurationKeys::TargetConfigurationFile,
            ConfigurationKeys::AllowNonAsciiCharacters,
            ConfigurationKeys::AllowSpaceInPath,
            ConfigurationKeys::AllowRepositoriesForOfflineInstaller,
            ConfigurationKeys::AllowUnstableComponents,
            ConfigurationKeys::DisableAuthorizationFallback,
            ConfigurationKeys::DisableCommandLineInterface,
            ConfigurationKeys::RemoteRepositories,
            ConfigurationKeys::RepositoryCategories,
            ConfigurationKeys::RepositoryCategoryDisplayName,
            ConfigurationKeys::RepositorySettingsPageVisible,
            ConfigurationKeys::Repositories,
            ConfigurationKeys::UserRepositories,
            ConfigurationKeys::TemporaryRepositories,
            ConfigurationKeys::SaveDefaultRepositories,
            ConfigurationKeys::UrlQueryString,
            ConfigurationKeys::WizardStyle,
            ConfigurationKeys::StyleSheet,
            ConfigurationKeys::TitleColor,
            ConfigurationKeys::WizardDefaultWidth,
            ConfigurationKeys::WizardDefaultHeight,
            ConfigurationKeys::WizardMinimumWidth,
            ConfigurationKeys::WizardMinimumHeight,
            ConfigurationKeys::WizardShowPageList,
            ConfigurationKeys::ProductImages,
            ConfigurationKeys::SupportsModify,
            ConfigurationKeys::Watermark,
            ConfigurationKeys::Banner,
            ConfigurationKeys::Logo,
            ConfigurationKeys::Background,
            ConfigurationKeys::PageListPixmap,
            ConfigurationKeys::AliasDefinitionsFile,
            ConfigurationKeys::InstallerApplicationIcon,
            ConfigurationKeys::InstallerWindowIcon,
            ConfigurationKeys::Prefix,
            ConfigurationKeys::MaintenanceToolName,
            ConfigurationKeys::MaintenanceToolIniFile,
            ConfigurationKeys::MaintenanceToolAlias,
            ConfigurationKeys::DependsOnLocalInstallerBinary,
            ConfigurationKeys::CreateLocalRepository,
            ConfigurationKeys::InstallActionColumnVisible,
            ConfigurationKeys::FtpProxy,
            ConfigurationKeys::HttpProxy,
            ConfigurationKeys::ProxyType,
            ConfigurationKeys::Translations}
        << QStringList{QStringLiteral("Name"), QStringLiteral("Version"), QStringLiteral("Title"), QStringLiteral("Publisher"), QStringLiteral("ProductUrl"), QStringLiteral("TargetDir"), QStringLiteral("AdminTargetDir"), QStringLiteral("StartMenuDir"), QStringLiteral("RunProgram"), QStringLiteral("RunProgramArguments"), QStringLiteral("RunProgramDescription"), QStringLiteral("RemoveTargetDir"), QStringLiteral("LocalCacheDir"), QStringLiteral("PersistentLocalCache"), QStringLiteral("LocalCachePath"), QStringLiteral("TargetConfigurationFile"), QStringLiteral("AllowNonAsciiCharacters"), QStringLiteral("AllowSpaceInPath"), QStringLiteral("AllowRepositoriesForOfflineInstaller"), QStringLiteral("AllowUnstableComponents"), QStringLiteral("DisableAuthorizationFallback"), QStringLiteral("DisableCommandLineInterface"), QStringLiteral("RemoteRepositories"), QStringLiteral("RepositoryCategories"), QStringLiteral("RepositoryCategoryDisplayName"), QStringLiteral("RepositorySettingsPageVisible"), QStringLiteral("Repositories"), QStringLiteral("UserRepositories"), QStringLiteral("TemporaryRepositories"), QStringLiteral("SaveDefaultRepositories"), QStringLiteral("UrlQueryString"), QStringLiteral("WizardStyle"), QStringLiteral("StyleSheet"), QStringLiteral("TitleColor"), QStringLiteral("WizardDefaultWidth"), QStringLiteral("WizardDefaultHeight"), QStringLiteral("WizardMinimumWidth"), QStringLiteral("WizardMinimumHeight"), QStringLiteral("WizardShowPageList"), QStringLiteral("ProductImages"), QStringLiteral("SupportsModify"), QStringLiteral("Watermark"), QStringLiteral("Banner"), QStringLiteral("Logo"), QStringLiteral("Background"), QStringLiteral("PageListPixmap"), QStringLiteral("AliasDefinitionsFile"), QStringLiteral("InstallerApplicationIcon"), QStringLiteral("InstallerWindowIcon"), QStringLiteral("Prefix"), QStringLiteral("MaintenanceToolName"), QStringLiteral("MaintenanceToolIniFile"), QStringLiteral("MaintenanceToolAlias"), QStringLiteral("DependsOnLocalInstallerBinary"), QStringLiteral("CreateLocalRepository"), QStringLiteral("InstallActionColumnVisible"), QStringLiteral("FtpProxy"), QStringLiteral("HttpProxy"), QStringLiteral("ProxyType"), QStringLiteral("Translations")};
    QTest::newRow("CoreValueKeys")
        << QStringList{
            CoreValueKeys::TargetDir,
            CoreValueKeys::UILanguage,
            CoreValueKeys::OfflineBinaryName,
            CoreValueKeys::AllUsers,
            CoreValueKeys::AllUsersStartMenuProgramsPath}
        << QStringList{QStringLiteral("TargetDir"), QStringLiteral("UILanguage"), QStringLiteral("OfflineBinaryName"), QStringLiteral("AllUsers"), QStringLiteral("AllUsersStartMenuProgramsPath")};
    QTest::newRow("TextValues")
        << QStringList{
            TextValues::True,
            TextValues::False,
            TextValues::Script,
            TextValues::English}
        << QStringList{QStringLiteral("true"), QStringLiteral("false"), QStringLiteral("script"), QStringLiteral("en")};
    QTest::newRow("ScriptFunctionNames")
        << QStringList{
            ScriptFunctionNames::RetranslateUi,
            ScriptFunctionNames::IsDefault,
            ScriptFunctionNames::CreateOperations,
            ScriptFunctionNames::CreateOperationsForPath,
            ScriptFunctionNames::CreateOperationsForArchive,
            ScriptFunctionNames::BeginInstallation,
            ScriptFunctionNames::ComponentConstructor,
            ScriptFunctionNames::ComponentByName}
        << QStringList{QStringLiteral("retranslateUi"), QStringLiteral("isDefault"), QStringLiteral("createOperations"), QStringLiteral("createOperationsForPath"), QStringLiteral("createOperationsForArchive"), QStringLiteral("beginInstallation"), QStringLiteral("Component"), QStringLiteral("var component = installer.componentByName('%1'); component.name;")};
    QTest::newRow("OperationNames")
        << QStringList{
            OperationNames::Extract,
            OperationNames::Copy,
            OperationNames::Mkdir,
            OperationNames::MinimumProgress,
            OperationNames::License}
        << QStringList{QStringLiteral("Extract"), QStringLiteral("Copy"), QStringLiteral("Mkdir"), QStringLiteral("MinimumProgress"), QStringLiteral("License")};
    QTest::newRow("OperationValueKeys")
        << QStringList{
            OperationValueKeys::Component,
            OperationValueKeys::Admin,
            OperationValueKeys::Licenses,
            OperationValueKeys::File,
            OperationValueKeys::Content}
        << QStringList{QStringLiteral("component"), QStringLiteral("admin"), QStringLiteral("licenses"), QStringLiteral("file"), QStringLiteral("content")};
    QTest::newRow("PathForms")
        << QStringList{
            PathForms::Installer,
            PathForms::InstallerCollection,
            PathForms::InstallerResource,
            PathForms::TwoParts,
            PathForms::ThreeParts,
            PathForms::VersionedArchive,
            PathForms::TargetDirPlaceholder,
            PathForms::TargetDirPlaceholderPath,
            PathForms::HighDpiInfix,
            PathForms::Sha1Suffix,
            PathForms::TranslationPrefix,
            PathForms::UpdatesXml,
            PathForms::CacheManifest}
        << QStringList{QStringLiteral("installer://"), QStringLiteral("installer://%1/"), QStringLiteral("installer://%1/%2"), QStringLiteral("%1/%2/"), QStringLiteral("%1/%2/%3"), QStringLiteral("%1%2_%3.%4"), QStringLiteral("@TargetDir@"), QStringLiteral("@TargetDir@%1"), QStringLiteral("@2x."), QStringLiteral("sha1"), QStringLiteral("okt_"), QStringLiteral("Updates.xml"), QStringLiteral("manifest.json")};
    QTest::newRow("TextPieces")
        << QStringList{
            TextPieces::Caret,
            TextPieces::CommaBlank,
            TextPieces::HtmlBreak,
            TextPieces::Pipe}
        << QStringList{QStringLiteral("^"), QStringLiteral(", "), QStringLiteral("<br>"), QStringLiteral("|")};
}

void tst_Constants::groups()
{
    QFETCH(QStringList, actual);
    QFETCH(QStringList, expected);
    QCOMPARE(actual, expected);
}

void tst_Constants::commandWords()
{
    const QStringList words = CommandWordList();
    QCOMPARE(words.size(), 18);
    QCOMPARE(words, (QStringList{
        QStringLiteral("in"), QStringLiteral("install"), QStringLiteral("ch"), QStringLiteral("check-updates"),
        QStringLiteral("up"), QStringLiteral("update"), QStringLiteral("rm"), QStringLiteral("remove"),
        QStringLiteral("li"), QStringLiteral("list"), QStringLiteral("se"), QStringLiteral("search"),
        QStringLiteral("co"), QStringLiteral("create-offline"), QStringLiteral("pr"), QStringLiteral("purge"),
        QStringLiteral("cc"), QStringLiteral("clear-cache")}));
    QCOMPARE(QSet<QString>(words.cbegin(), words.cend()).size(), 18);
    // One text, two constants of different groups.
    QCOMPARE(QString(CommandWords::RemoveShort), QString(CommandLineOptionNames::RejectMessagesShort));
    QCOMPARE(QString(CommandLineOptionNames::Script), QString(TextValues::Script));
}

void tst_Constants::lists()
{
    QCOMPARE(MetaFileElements(), (QStringList{QStringLiteral("Script"), QStringLiteral("Licenses"),
                                              QStringLiteral("UserInterfaces"), QStringLiteral("Translations")}));
    QCOMPARE(AliasElementList(), (QStringList{
        QStringLiteral("Name"), QStringLiteral("DisplayName"), QStringLiteral("Description"),
        QStringLiteral("Version"), QStringLiteral("Virtual"), QStringLiteral("RequiredComponents"),
        QStringLiteral("RequiredAliases"), QStringLiteral("OptionalComponents"),
        QStringLiteral("OptionalAliases"), QStringLiteral("ReleaseDate")}));
    // The alias reader compares element names exactly.
    QVERIFY(!AliasElementList().contains(QStringLiteral("name")));
}

QTEST_GUILESS_MAIN(tst_Constants)
#include "tst_constants.moc"
