#include <foundation/errors.h>
#include <foundation/settings.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QLibraryInfo>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QResource>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

using namespace Ostra;

using TextGetter = QString (Settings::*)() const;
using BoolGetter = bool (Settings::*)() const;
Q_DECLARE_METATYPE(TextGetter)
Q_DECLARE_METATYPE(BoolGetter)
Q_DECLARE_METATYPE(Settings::ParseMode)

static const char *const minimalHead = "<?xml version=\"1.0\"?>\n<Installer>\n"
                                       "<Name>Example</Name>\n<Version>1.0</Version>\n";

static QStringList words(std::initializer_list<const char *> texts)
{
    QStringList list;
    for (const char *text : texts)
        list.append(QString::fromUtf8(text));
    return list;
}

class tst_ConfigXml : public QObject
{
    Q_OBJECT

private:
    QString write(const QString &content, const QString &fileName = QStringLiteral("config.xml"))
    {
        const QString path = m_dir->filePath(fileName);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("Cannot write fixture %s", qPrintable(path));
        file.write(content.toUtf8());
        return path;
    }
    // A valid configuration with the given elements after Name and Version.
    QString writeWith(const QString &elements)
    {
        return write(QLatin1String(minimalHead) + elements + QLatin1String("\n</Installer>\n"));
    }
    Settings load(const QString &elements, Settings::ParseMode mode = Settings::Strict,
                  const QString &prefix = QStringLiteral("/prefix"))
    {
        return Settings::loadFromFile(writeWith(elements), prefix, mode);
    }

    std::unique_ptr<QTemporaryDir> m_dir;

private slots:
    void init() { m_dir.reset(new QTemporaryDir); QVERIFY(m_dir->isValid()); }

    void allElements();
    void defaults();
    void textValues_data();
    void textValues();
    void booleans_data();
    void booleans();
    void paths_data();
    void paths();
    void lists_data();
    void lists();
    void productImages();
    void repositories_data();
    void repositories();
    void mergedRemoteRepositories();
    void categories();
    void legacyNames_data();
    void legacyNames();
    void relaxedReading();
    void errors_data();
    void errors();
    void errorPosition();
    void cannotOpen();
    void missingNameOrVersion_data();
    void missingNameOrVersion();
    void overrideConfig();
};

void tst_ConfigXml::allElements()
{
    const QString xml = QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<Installer>
    <Name>Product</Name>
    <Version>2.3.4</Version>
    <Title>Product Installer</Title>
    <Publisher>Firm</Publisher>
    <ProductUrl>https://firm.example</ProductUrl>
    <TargetDir>@HomeDir@/Product</TargetDir>
    <AdminTargetDir>/opt/product</AdminTargetDir>
    <InstallerApplicationIcon>icons/app</InstallerApplicationIcon>
    <InstallerWindowIcon>icons/window.png</InstallerWindowIcon>
    <Logo>logo.png</Logo>
    <Watermark>watermark.png</Watermark>
    <Banner>banner.png</Banner>
    <Background>background.png</Background>
    <PageListPixmap>pagelist.png</PageListPixmap>
    <AliasDefinitionsFile>aliases.xml</AliasDefinitionsFile>
    <StartMenuDir>Product</StartMenuDir>
    <MaintenanceToolName>ProductMaintenance</MaintenanceToolName>
    <MaintenanceToolIniFile>maint.ini</MaintenanceToolIniFile>
    <MaintenanceToolAlias>Maintain Product</MaintenanceToolAlias>
    <RemoveTargetDir>false</RemoveTargetDir>
    <LocalCacheDir>product/cache</LocalCacheDir>
    <PersistentLocalCache>false</PersistentLocalCache>
    <RunProgram>@TargetDir@/bin/product</RunProgram>
    <RunProgramArguments><Argument>--first</Argument><Argument>--second</Argument></RunProgramArguments>
    <RunProgramDescription>Start Product</RunProgramDescription>
    <DependsOnLocalInstallerBinary>true</DependsOnLocalInstallerBinary>
    <AllowSpaceInPath>false</AllowSpaceInPath>
    <AllowNonAsciiCharacters>true</AllowNonAsciiCharacters>
    <AllowRepositoriesForOfflineInstaller>false</AllowRepositoriesForOfflineInstaller>
    <DisableAuthorizationFallback>true</DisableAuthorizationFallback>
    <DisableCommandLineInterface>true</DisableCommandLineInterface>
    <WizardStyle>Modern</WizardStyle>
    <StyleSheet>style.qss</StyleSheet>
    <TitleColor>#ff0000</TitleColor>
    <WizardDefaultWidth>640px</WizardDefaultWidth>
    <WizardDefaultHeight>480</WizardDefaultHeight>
    <WizardMinimumWidth>320</WizardMinimumWidth>
    <WizardMinimumHeight>240px</WizardMinimumHeight>
    <WizardShowPageList>false</WizardShowPageList>
    <ProductImages>
        <ProductImage><Image>one.png</Image><Url>https://one.example</Url></ProductImage>
    </ProductImages>
    <RepositorySettingsPageVisible>false</RepositorySettingsPageVisible>
    <TargetConfigurationFile>installed.xml</TargetConfigurationFile>
    <RemoteRepositories>
        <Repository><Url>https://repo.example/linux</Url><Enabled>1</Enabled></Repository>
    </RemoteRepositories>
    <Translations><Translation>de.qm</Translation></Translations>
    <UrlQueryString>token=1</UrlQueryString>
    <ControlScript>control.qs</ControlScript>
    <CreateLocalRepository>true</CreateLocalRepository>
    <InstallActionColumnVisible>true</InstallActionColumnVisible>
    <SupportsModify>false</SupportsModify>
    <AllowUnstableComponents>true</AllowUnstableComponents>
    <SaveDefaultRepositories>false</SaveDefaultRepositories>
    <RepositoryCategories>
        <RemoteRepositories>
            <DisplayName>Extras</DisplayName>
            <Repository><Url>https://repo.example/extras</Url></Repository>
        </RemoteRepositories>
    </RepositoryCategories>
</Installer>
)");
    const Settings s = Settings::loadFromFile(write(xml), QStringLiteral("/cfg"), Settings::Strict);
    QCOMPARE(s.name(), QStringLiteral("Product"));
    QCOMPARE(s.version(), QStringLiteral("2.3.4"));
    QCOMPARE(s.title(), QStringLiteral("Product Installer"));
    QCOMPARE(s.publisher(), QStringLiteral("Firm"));
    QCOMPARE(s.productUrl(), QStringLiteral("https://firm.example"));
    QCOMPARE(s.targetDir(), QStringLiteral("@HomeDir@/Product"));
    QCOMPARE(s.adminTargetDir(), QStringLiteral("/opt/product"));
    QCOMPARE(s.installerApplicationIcon(), QStringLiteral("/cfg/icons/app.png"));
    QCOMPARE(s.installerWindowIcon(), QStringLiteral("/cfg/icons/window.png"));
    QCOMPARE(s.logo(), QStringLiteral("/cfg/logo.png"));
    QCOMPARE(s.watermark(), QStringLiteral("/cfg/watermark.png"));
    QCOMPARE(s.banner(), QStringLiteral("/cfg/banner.png"));
    QCOMPARE(s.background(), QStringLiteral("/cfg/background.png"));
    QCOMPARE(s.pageListPixmap(), QStringLiteral("/cfg/pagelist.png"));
    QCOMPARE(s.aliasDefinitionsFile(), QStringLiteral("/cfg/aliases.xml"));
    QCOMPARE(s.startMenuDir(), QStringLiteral("Product"));
    QCOMPARE(s.maintenanceToolName(), QStringLiteral("ProductMaintenance"));
    QCOMPARE(s.maintenanceToolIniFile(), QStringLiteral("maint.ini"));
    QCOMPARE(s.maintenanceToolAlias(), QStringLiteral("Maintain Product"));
    QCOMPARE(s.removeTargetDir(), QStringLiteral("false"));
    QCOMPARE(s.localCacheDir(), QStringLiteral("product/cache"));
    QVERIFY(!s.persistentLocalCache());
    QCOMPARE(s.runProgram(), QStringLiteral("@TargetDir@/bin/product"));
    QCOMPARE(s.runProgramArguments(), QStringList({QStringLiteral("--first"), QStringLiteral("--second")}));
    QCOMPARE(s.runProgramDescription(), QStringLiteral("Start Product"));
    QVERIFY(s.dependsOnLocalInstallerBinary());
    QVERIFY(!s.allowSpaceInPath());
    QVERIFY(s.allowNonAsciiCharacters());
    QVERIFY(!s.allowRepositoriesForOfflineInstaller());
    QVERIFY(s.disableAuthorizationFallback());
    QVERIFY(s.disableCommandLineInterface());
    QCOMPARE(s.wizardStyle(), QStringLiteral("Modern"));
    QCOMPARE(s.styleSheet(), QStringLiteral("/cfg/style.qss"));
    QCOMPARE(s.titleColor(), QStringLiteral("#ff0000"));
    QCOMPARE(s.wizardDefaultWidth(), 640);
    QCOMPARE(s.wizardDefaultHeight(), 480);
    QCOMPARE(s.wizardMinimumWidth(), 320);
    QCOMPARE(s.wizardMinimumHeight(), 240);
    QVERIFY(!s.wizardShowPageList());
    QCOMPARE(s.productImages(), QVariantMap({{QStringLiteral("one.png"), QStringLiteral("https://one.example")}}));
    QVERIFY(!s.repositorySettingsPageVisible());
    QCOMPARE(s.targetConfigurationFile(), QStringLiteral("installed.xml"));
    QCOMPARE(s.defaultRepositories().size(), 1);
    QCOMPARE(s.defaultRepositories().begin()->url(), QUrl(QStringLiteral("https://repo.example/linux")));
    QCOMPARE(s.translations(), QStringList(QStringLiteral("de.qm")));
    QCOMPARE(s.value(QStringLiteral("UrlQueryString")).toString(), QStringLiteral("token=1"));
    QCOMPARE(s.controlScript(), QStringLiteral("control.qs"));
    QVERIFY(s.createLocalRepository());
    QVERIFY(s.installActionColumnVisible());
    QVERIFY(!s.supportsModify());
    QVERIFY(s.allowUnstableComponents());
    QVERIFY(!s.saveDefaultRepositories());
    QCOMPARE(s.repositoryCategoriesByName().keys(), QStringList(QStringLiteral("Extras")));
    QCOMPARE(s.value(QStringLiteral("Prefix")).toString(), QStringLiteral("/cfg"));
}

void tst_ConfigXml::defaults()
{
    const Settings s = load(QString(), Settings::Strict, QStringLiteral(":/metadata/installer-config"));
    QCOMPARE(s.installerApplicationIcon(), QStringLiteral(":/installer.png"));
    QCOMPARE(s.installerWindowIcon(), QStringLiteral(":/installer.png"));
    QCOMPARE(s.removeTargetDir(), QStringLiteral("true"));
    QCOMPARE(s.maintenanceToolName(), QStringLiteral("maintenancetool"));
    QCOMPARE(s.maintenanceToolIniFile(), QStringLiteral("maintenancetool.ini"));
    QCOMPARE(s.targetConfigurationFile(), QStringLiteral("components.xml"));
    QCOMPARE(s.localCacheDir(), QStringLiteral("ostrakit/0f54e5bf-eb65-3244-87d4-62c12a82ec25"));
    QVERIFY(!s.allowUnstableComponents()); // stored false, although the accessor's fallback is true
    QVERIFY(!s.dependsOnLocalInstallerBinary());
    QVERIFY(s.repositorySettingsPageVisible());
    QVERIFY(!s.createLocalRepository());
    QVERIFY(!s.installActionColumnVisible());
    QVERIFY(s.saveDefaultRepositories());
    QVERIFY(s.persistentLocalCache());
    QVERIFY(s.allowSpaceInPath());
    QVERIFY(s.supportsModify());
    QCOMPARE(s.wizardDefaultWidth(), 800);
    QVERIFY(s.logo().isEmpty());
    QVERIFY(s.controlScript().isEmpty());
    QVERIFY(s.translations().isEmpty());
    QVERIFY(s.runProgramArguments().isEmpty());
    QVERIFY(s.productImages().isEmpty());
    QVERIFY(s.defaultRepositories().isEmpty());
    QVERIFY(s.repositoryCategories().isEmpty());
    QCOMPARE(s.repositoryCategoryDisplayName(), QStringLiteral("Categories"));

    // The same name always gives the same cache folder.
    QCOMPARE(load(QString()).localCacheDir(), s.localCacheDir());
    QCOMPARE(load(QStringLiteral("<WizardShowPageList>false</WizardShowPageList>")).wizardDefaultWidth(), 0);
    QCOMPARE(load(QStringLiteral("<MaintenanceToolName>tool</MaintenanceToolName>")).maintenanceToolIniFile(),
             QStringLiteral("tool.ini"));
    QCOMPARE(load(QStringLiteral("<MaintenanceToolName></MaintenanceToolName>")).maintenanceToolName(),
             QStringLiteral("maintenancetool"));
    QCOMPARE(load(QStringLiteral("<TargetConfigurationFile/>")).targetConfigurationFile(),
             QStringLiteral("components.xml"));
    // An empty RemoveTargetDir is kept: only an absent one defaults.
    QCOMPARE(load(QStringLiteral("<RemoveTargetDir/>")).removeTargetDir(), QString());
}

void tst_ConfigXml::textValues_data()
{
    QTest::addColumn<QString>("elements");
    QTest::addColumn<TextGetter>("getter");
    QTest::addColumn<QString>("expected");
    QTest::newRow("text kept untrimmed") << "<Title>  Spaced  </Title>" << &Settings::title << "  Spaced  ";
    QTest::newRow("child elements skipped") << "<Title>a<b>x</b>c</Title>" << &Settings::title << "ac";
    QTest::newRow("entities and CDATA") << "<Publisher>A &amp; B<![CDATA[ <C>]]></Publisher>"
                                        << &Settings::publisher << "A & B <C>";
    QTest::newRow("control script not joined") << "<ControlScript>scripts/control.qs</ControlScript>"
                                               << &Settings::controlScript << "scripts/control.qs";
    QTest::newRow("remove target dir text") << "<RemoveTargetDir>no</RemoveTargetDir>"
                                            << &Settings::removeTargetDir << "no";
    QTest::newRow("run program") << "<RunProgram>@TargetDir@/app</RunProgram>" << &Settings::runProgram
                                 << "@TargetDir@/app";
    QTest::newRow("wizard style") << "<WizardStyle>Aero</WizardStyle>" << &Settings::wizardStyle << "Aero";
    QTest::newRow("title color") << "<TitleColor>blue</TitleColor>" << &Settings::titleColor << "blue";
}

void tst_ConfigXml::textValues()
{
    QFETCH(QString, elements);
    QFETCH(TextGetter, getter);
    QFETCH(QString, expected);
    QCOMPARE((load(elements).*getter)(), expected);
}

void tst_ConfigXml::booleans_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");
    QTest::newRow("empty") << "" << false;
    QTest::newRow("0") << "0" << false;
    QTest::newRow("false") << "false" << false;
    QTest::newRow("FaLsE") << "FaLsE" << false;
    QTest::newRow("true") << "true" << true;
    QTest::newRow("1") << "1" << true;
    QTest::newRow("yes") << "yes" << true;
    QTest::newRow("no is true") << "no" << true;
}

void tst_ConfigXml::booleans()
{
    QFETCH(QString, text);
    QFETCH(bool, expected);
    const QList<QPair<QString, BoolGetter>> flags = {
        {QStringLiteral("AllowSpaceInPath"), &Settings::allowSpaceInPath},
        {QStringLiteral("PersistentLocalCache"), &Settings::persistentLocalCache},
        {QStringLiteral("AllowUnstableComponents"), &Settings::allowUnstableComponents},
        {QStringLiteral("CreateLocalRepository"), &Settings::createLocalRepository},
        {QStringLiteral("WizardShowPageList"), &Settings::wizardShowPageList},
        {QStringLiteral("DisableCommandLineInterface"), &Settings::disableCommandLineInterface},
    };
    for (const auto &flag : flags) {
        const Settings s = load(QStringLiteral("<%1>%2</%1>").arg(flag.first, text));
        QVERIFY2((s.*flag.second)() == expected, qPrintable(flag.first));
    }
}

void tst_ConfigXml::paths_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("elements");
    QTest::addColumn<TextGetter>("getter");
    QTest::addColumn<QString>("expected");
    const QString res = QStringLiteral(":/metadata/installer-config");
    QTest::newRow("relative logo") << res << "<Logo>images/logo.png</Logo>" << &Settings::logo
                                   << res + QStringLiteral("/images/logo.png");
    QTest::newRow("absolute logo") << res << "<Logo>/usr/share/logo.png</Logo>" << &Settings::logo
                                   << "/usr/share/logo.png";
    QTest::newRow("resource logo") << res << "<Logo>:/logo.png</Logo>" << &Settings::logo << ":/logo.png";
    QTest::newRow("empty logo") << res << "<Logo></Logo>" << &Settings::logo << "";
    QTest::newRow("application icon gets .png") << res
        << "<InstallerApplicationIcon>images/app</InstallerApplicationIcon>"
        << &Settings::installerApplicationIcon << res + QStringLiteral("/images/app.png");
    QTest::newRow("window icon as written") << "/p" << "<InstallerWindowIcon>w.ico</InstallerWindowIcon>"
                                            << &Settings::installerWindowIcon << "/p/w.ico";
    QTest::newRow("style sheet") << "/p" << "<StyleSheet>s.qss</StyleSheet>" << &Settings::styleSheet << "/p/s.qss";
    QTest::newRow("no prefix keeps relative name") << "" << "<Banner>b.png</Banner>" << &Settings::banner << "b.png";
}

void tst_ConfigXml::paths()
{
    QFETCH(QString, prefix);
    QFETCH(QString, elements);
    QFETCH(TextGetter, getter);
    QFETCH(QString, expected);
    QCOMPARE((load(elements, Settings::Strict, prefix).*getter)(), expected);
}

void tst_ConfigXml::lists_data()
{
    QTest::addColumn<QString>("elements");
    QTest::addColumn<Settings::ParseMode>("mode");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("text, child, text")
        << "<RunProgramArguments>--silent<Argument>a b</Argument>x</RunProgramArguments>"
        << Settings::Strict << words({"--silent", "a b", "x"});
    QTest::newRow("words split at white space")
        << "<RunProgramArguments>\n  -a\t-b   -c\n</RunProgramArguments>"
        << Settings::Strict << words({"-a", "-b", "-c"});
    QTest::newRow("comments passed over")
        << "<RunProgramArguments><Argument>1</Argument><!-- two --><Argument>3</Argument></RunProgramArguments>"
        << Settings::Strict << words({"1", "3"});
    QTest::newRow("entity inside a word")
        << "<RunProgramArguments>a&amp;b c</RunProgramArguments>" << Settings::Strict << words({"a&b", "c"});
    QTest::newRow("empty child kept")
        << "<RunProgramArguments><Argument></Argument></RunProgramArguments>" << Settings::Strict
        << words({""});
    QTest::newRow("relaxed skips an unexpected child whole")
        << "<RunProgramArguments><Argument>a</Argument><Other><Argument>z</Argument></Other>"
           "<Argument>b</Argument></RunProgramArguments><Title>t</Title>"
        << Settings::Relaxed << words({"a", "b"});
}

void tst_ConfigXml::lists()
{
    QFETCH(QString, elements);
    QFETCH(Settings::ParseMode, mode);
    QFETCH(QStringList, arguments);
    if (mode == Settings::Relaxed)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Unexpected element \"Other\"")));
    const Settings s = load(elements, mode);
    QCOMPARE(s.runProgramArguments(), arguments);
    if (mode == Settings::Relaxed) {
        QCOMPARE(s.title(), QStringLiteral("t"));
        QVERIFY(!s.containsValue(QStringLiteral("Argument")));
    }

    const Settings t = load(QStringLiteral("<Translations><Translation>de.qm</Translation>\n"
                                           "  <Translation>fr.qm</Translation> it.qm</Translations>"));
    QCOMPARE(t.translations(), QStringList({QStringLiteral("de.qm"), QStringLiteral("fr.qm"), QStringLiteral("it.qm")}));
}

void tst_ConfigXml::productImages()
{
    const Settings s = load(QStringLiteral(
        "<ProductImages>"
        "<ProductImage><Image>z.png</Image><Url>https://z</Url></ProductImage>"
        "<ProductImage><Url>https://a-old</Url><Image>a.png</Image></ProductImage>"
        "<ProductImage><Image>nourl.png</Image></ProductImage>"
        "<Other>ignored</Other>"
        "<ProductImage><Image>a.png</Image><Url>https://a-new</Url><Extra/></ProductImage>"
        "</ProductImages>"));
    const QVariantMap images = s.productImages();
    QCOMPARE(images.keys(), QStringList({QStringLiteral("a.png"), QStringLiteral("nourl.png"), QStringLiteral("z.png")}));
    QCOMPARE(images.value(QStringLiteral("a.png")).toString(), QStringLiteral("https://a-new"));
    QCOMPARE(images.value(QStringLiteral("nourl.png")).toString(), QString());
    QCOMPARE(images.value(QStringLiteral("z.png")).toString(), QStringLiteral("https://z"));
}

void tst_ConfigXml::repositories_data()
{
    QTest::addColumn<QString>("enabledElement");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("absent") << "" << true;
    QTest::newRow("1") << "<Enabled>1</Enabled>" << true;
    QTest::newRow("2") << "<Enabled>2</Enabled>" << true;
    QTest::newRow("0") << "<Enabled>0</Enabled>" << false;
    QTest::newRow("true is not an integer") << "<Enabled>true</Enabled>" << false;
    QTest::newRow("empty") << "<Enabled></Enabled>" << false;
}

void tst_ConfigXml::repositories()
{
    QFETCH(QString, enabledElement);
    QFETCH(bool, enabled);
    const Settings s = load(QStringLiteral(
        "<RemoteRepositories><Repository>"
        "<Username>me</Username><Url>https://repo.example/a%20b</Url>%1"
        "<Password>pa&lt;ss</Password><DisplayName>Main</DisplayName>"
        "</Repository></RemoteRepositories>").arg(enabledElement));
    const QSet<Repository> repositories = s.defaultRepositories();
    QCOMPARE(repositories.size(), 1);
    const Repository r = *repositories.begin();
    QCOMPARE(r.url(), QUrl(QStringLiteral("https://repo.example/a%20b")));
    QCOMPARE(r.username(), QStringLiteral("me"));
    QCOMPARE(r.password(), QStringLiteral("pa<ss"));
    QCOMPARE(r.displayname(), QStringLiteral("Main"));
    QCOMPARE(r.isEnabled(), enabled);
    QVERIFY(r.isDefault());
    QVERIFY(!r.isCompressed());
    QVERIFY(r.categoryname().isEmpty());
    QCOMPARE(s.repositories(), repositories);
}

void tst_ConfigXml::mergedRemoteRepositories()
{
    const Settings s = load(QStringLiteral(
        "<RemoteRepositories><Repository><Url>http://a/</Url></Repository></RemoteRepositories>"
        "<Title>between</Title>"
        "<RemoteRepositories><Repository><Url>http://b/</Url></Repository>"
        "<Repository><Url>http://a/</Url></Repository></RemoteRepositories>"));
    QCOMPARE(s.defaultRepositories().size(), 2);
    QCOMPARE(s.values(QStringLiteral("Repositories")).size(), 3); // identical ones collapse on reading
}

void tst_ConfigXml::categories()
{
    const Settings s = load(QStringLiteral(
        "<RepositoryCategories>"
        "<RepositoryCategoryDisplayname>Sources</RepositoryCategoryDisplayname>"
        "<RemoteRepositories>"
        "<Repository><Url>http://early/</Url></Repository>"
        "<DisplayName>Tools</DisplayName><Tooltip>Extra tools</Tooltip><Preselected>true</Preselected>"
        "<Repository><Url>http://late/</Url><Enabled>0</Enabled></Repository>"
        "</RemoteRepositories>"
        "<RemoteRepositories><DisplayName>Beta</DisplayName><Preselected>True</Preselected>"
        "<Repository><Url>http://beta/</Url></Repository></RemoteRepositories>"
        "<RemoteRepositories><DisplayName>Tools</DisplayName><Tooltip>dropped</Tooltip></RemoteRepositories>"
        "<Unknown><RemoteRepositories/></Unknown>"
        "</RepositoryCategories>"));
    QCOMPARE(s.repositoryCategoryDisplayName(), QStringLiteral("Sources"));
    QVERIFY(s.defaultRepositories().isEmpty());

    const QMap<QString, RepositoryCategory> byName = s.repositoryCategoriesByName();
    QCOMPARE(byName.keys(), QStringList({QStringLiteral("Beta"), QStringLiteral("Tools")}));
    const RepositoryCategory tools = byName.value(QStringLiteral("Tools"));
    QCOMPARE(tools.tooltip(), QStringLiteral("Extra tools"));
    QVERIFY(tools.isEnabled());
    QVERIFY(!byName.value(QStringLiteral("Beta")).isEnabled()); // "True" is not "true"

    QMap<QString, Repository> repos;
    for (const Repository &r : tools.repositories())
        repos.insert(r.url().toString(), r);
    QCOMPARE(repos.size(), 2);
    QCOMPARE(repos.value(QStringLiteral("http://early/")).categoryname(), QString());
    QCOMPARE(repos.value(QStringLiteral("http://late/")).categoryname(), QStringLiteral("Tools"));
    QVERIFY(!repos.value(QStringLiteral("http://late/")).isEnabled());
    QVERIFY(repos.value(QStringLiteral("http://late/")).isDefault());

    const Settings untitled = load(QStringLiteral(
        "<RepositoryCategories><RepositoryCategoryDisplayname/></RepositoryCategories>"));
    QVERIFY(!untitled.containsValue(QStringLiteral("RepositoryCategoryDisplayName")));
    QCOMPARE(untitled.repositoryCategoryDisplayName(), QStringLiteral("Categories"));
}

void tst_ConfigXml::legacyNames_data()
{
    QTest::addColumn<QString>("elements");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("iniFile");
    QTest::addColumn<int>("warnings");
    QTest::newRow("UninstallerName") << "<UninstallerName>tool</UninstallerName>" << "tool" << "tool.ini" << 1;
    QTest::newRow("UninstallerIniFile") << "<UninstallerIniFile>old.ini</UninstallerIniFile>"
                                        << "maintenancetool" << "old.ini" << 1;
    QTest::newRow("new names win")
        << "<UninstallerName>old</UninstallerName><MaintenanceToolName>new</MaintenanceToolName>"
           "<UninstallerIniFile>old.ini</UninstallerIniFile><MaintenanceToolIniFile>new.ini</MaintenanceToolIniFile>"
        << "new" << "new.ini" << 2;
    QTest::newRow("empty new name falls back")
        << "<MaintenanceToolName/><UninstallerName>old</UninstallerName>" << "old" << "old.ini" << 1;
}

void tst_ConfigXml::legacyNames()
{
    QFETCH(QString, elements);
    QFETCH(QString, name);
    QFETCH(QString, iniFile);
    QFETCH(int, warnings);
    for (int i = 0; i < warnings; ++i) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(
            QStringLiteral("^Ignoring following settings reader error in .*config\\.xml, line \\d+, column \\d+: "
                           "Unexpected element \"Uninstaller(Name|IniFile)\"\\.$")));
    }
    const Settings s = load(elements, Settings::Relaxed);
    QCOMPARE(s.maintenanceToolName(), name);
    QCOMPARE(s.maintenanceToolIniFile(), iniFile);

    try {
        load(elements, Settings::Strict);
        QFAIL("The strict mode accepted a legacy element.");
    } catch (const Error &error) {
        QVERIFY2(error.message().contains(QLatin1String(": Unexpected element \"Uninstaller")),
                 qPrintable(error.message()));
    }
}

void tst_ConfigXml::relaxedReading()
{
    const QString path = writeWith(QStringLiteral(
        "<Foo>bar</Foo>\n"
        "<Title lang=\"en\">Titled</Title>\n"
        "<Repositories>text</Repositories>\n"
        "<RemoteRepositories><DisplayName>x</DisplayName>"
        "<Repository kind=\"a\"><Url>http://r/</Url><Mirror>http://m/</Mirror><Enabled>1</Enabled></Repository>"
        "</RemoteRepositories>"));
    const auto expectWarning = [&path](const QString &message) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(
            QLatin1Char('^') + QRegularExpression::escape(
                QStringLiteral("Ignoring following settings reader error in %1, line ").arg(path))
            + QStringLiteral("\\d+, column \\d+: ") + QRegularExpression::escape(message) + QLatin1Char('$')));
    };
    expectWarning(QStringLiteral("Unexpected element \"Foo\"."));
    expectWarning(QStringLiteral("Unexpected attribute for element \"Title\"."));
    expectWarning(QStringLiteral("Unexpected element \"Repositories\"."));
    expectWarning(QStringLiteral("Unexpected element \"DisplayName\"."));
    expectWarning(QStringLiteral("Unexpected attribute for element \"Repository\"."));
    expectWarning(QStringLiteral("Unexpected element \"Mirror\"."));

    const Settings s = Settings::loadFromFile(path, QString(), Settings::Relaxed);
    QCOMPARE(s.value(QStringLiteral("Foo")).toString(), QStringLiteral("bar"));
    QCOMPARE(s.title(), QStringLiteral("Titled"));
    // The unexpected element named like the repository set does not add a
    // repository without address; the Repository itself is still read.
    const QSet<Repository> repositories = s.defaultRepositories();
    QCOMPARE(repositories.size(), 1);
    QCOMPARE(repositories.begin()->url(), QUrl(QStringLiteral("http://r/")));
    QVERIFY(repositories.begin()->isEnabled());
}

void tst_ConfigXml::errors_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<Settings::ParseMode>("mode");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("warning");

    const auto both = [](const char *name, const QString &content, const QString &reason) {
        QTest::addRow("%s, strict", name) << content << Settings::Strict << reason << QString();
        QTest::addRow("%s, relaxed", name) << content << Settings::Relaxed << reason << QString();
    };
    const QString head = QLatin1String(minimalHead);
    const QString tail = QStringLiteral("</Installer>\n");

    both("root element Config", QStringLiteral("<Config><Name>a</Name></Config>"),
         QStringLiteral("Unexpected element \"Config\" as root element."));
    both("root element in other case", QStringLiteral("<installer><Name>a</Name></installer>"),
         QStringLiteral("Unexpected element \"installer\" as root element."));
    both("Title twice", head + QStringLiteral("<Title>a</Title><Title>b</Title>") + tail,
         QStringLiteral("Element \"Title\" has been defined before."));
    both("Name twice", head + QStringLiteral("<Name>again</Name>") + tail,
         QStringLiteral("Element \"Name\" has been defined before."));
    both("Translations twice", head + QStringLiteral("<Translations/><Translations/>") + tail,
         QStringLiteral("Element \"Translations\" has been defined before."));
    both("Prefix", head + QStringLiteral("<Prefix>/x</Prefix>") + tail,
         QStringLiteral("Element \"Prefix\" has been defined before."));
    QTest::newRow("unexpected element twice, relaxed")
        << head + QStringLiteral("<Foo/><Foo/>") + tail << Settings::Relaxed
        << QStringLiteral("Element \"Foo\" has been defined before.")
        << QStringLiteral("Unexpected element \"Foo\"\\.$");
    both("malformed", head + QStringLiteral("<Title>a</Titel>") + tail, QStringLiteral("Opening and ending tag mismatch."));
    both("unclosed root", head, QStringLiteral("Premature end of document."));
    both("empty file", QString(), QStringLiteral("Premature end of document."));
    both("content after the root", head + tail + QStringLiteral("<Installer/>"), QStringLiteral("Extra content at end of document."));
    both("child element in a list entry",
         head + QStringLiteral("<Translations><Translation>de<b/></Translation></Translations>") + tail,
         QStringLiteral("Expected character data."));

    const auto strict = [](const char *name, const QString &content, const QString &reason) {
        QTest::addRow("%s, strict", name) << content << Settings::Strict << reason << QString();
    };
    strict("unexpected element", head + QStringLiteral("<Foo>bar</Foo>") + tail, QStringLiteral("Unexpected element \"Foo\"."));
    strict("attribute", head + QStringLiteral("<Title id=\"1\">a</Title>") + tail,
           QStringLiteral("Unexpected attribute for element \"Title\"."));
    strict("attribute on unexpected element", head + QStringLiteral("<Foo a=\"1\"/>") + tail,
           QStringLiteral("Unexpected attribute for element \"Foo\"."));
    strict("unexpected child in a list", head + QStringLiteral("<RunProgramArguments><Arg>x</Arg></RunProgramArguments>") + tail,
           QStringLiteral("Unexpected element \"Arg\"."));
    strict("attribute on a list child",
           head + QStringLiteral("<Translations><Translation lang=\"de\">de.qm</Translation></Translations>") + tail,
           QStringLiteral("Unexpected attribute for element \"Translation\"."));
    strict("unexpected child in a repository",
           head + QStringLiteral("<RemoteRepositories><Repository><Mirror/></Repository></RemoteRepositories>") + tail,
           QStringLiteral("Unexpected element \"Mirror\"."));
    strict("attribute on a repository child",
           head + QStringLiteral("<RemoteRepositories><Repository><Url kind=\"x\">http://a/</Url></Repository></RemoteRepositories>") + tail,
           QStringLiteral("Unexpected attribute for element \"Url\"."));
    strict("attribute on a repository",
           head + QStringLiteral("<RemoteRepositories><Repository id=\"1\"/></RemoteRepositories>") + tail,
           QStringLiteral("Unexpected attribute for element \"Repository\"."));
    strict("display name outside a category",
           head + QStringLiteral("<RemoteRepositories><DisplayName>x</DisplayName></RemoteRepositories>") + tail,
           QStringLiteral("Unexpected element \"DisplayName\"."));
    strict("unexpected child in a category",
           head + QStringLiteral("<RepositoryCategories><RemoteRepositories><Foo/></RemoteRepositories></RepositoryCategories>") + tail,
           QStringLiteral("Unexpected element \"Foo\"."));
    strict("attribute on a category child",
           head + QStringLiteral("<RepositoryCategories><RemoteRepositories><DisplayName x=\"1\">A</DisplayName>"
                  "</RemoteRepositories></RepositoryCategories>") + tail,
           QStringLiteral("Unexpected attribute for element \"DisplayName\"."));
    strict("UninstallerName", head + QStringLiteral("<UninstallerName>tool</UninstallerName>") + tail,
           QStringLiteral("Unexpected element \"UninstallerName\"."));
}

void tst_ConfigXml::errors()
{
    QFETCH(QString, content);
    QFETCH(Settings::ParseMode, mode);
    QFETCH(QString, reason);
    QFETCH(QString, warning);
    const QString path = write(content);
    if (!warning.isEmpty()) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning)); // first Foo
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning)); // second Foo
    }
    try {
        Settings::loadFromFile(path, QString(), mode);
        QFAIL("No error was thrown.");
    } catch (const Error &error) {
        const QRegularExpression expected(
            QLatin1Char('^') + QRegularExpression::escape(QStringLiteral("Error in %1, line ").arg(path))
            + QStringLiteral("\\d+, column \\d+: ") + QRegularExpression::escape(reason) + QLatin1Char('$'));
        QVERIFY2(expected.match(error.message()).hasMatch(), qPrintable(error.message()));
    }
}

void tst_ConfigXml::errorPosition()
{
    const QString path = write(QStringLiteral("<Installer>\n<Name>a</Name>\n  <Title x=\"1\">t</Title>\n</Installer>\n"));
    try {
        Settings::loadFromFile(path, QString(), Settings::Strict);
        QFAIL("No error was thrown.");
    } catch (const Error &error) {
        QCOMPARE(error.message(), QStringLiteral("Error in %1, line 3, column 15: "
                                                 "Unexpected attribute for element \"Title\".").arg(path));
    }
}

void tst_ConfigXml::cannotOpen()
{
    const QString path = m_dir->filePath(QStringLiteral("missing.xml"));
    for (Settings::ParseMode mode : {Settings::Strict, Settings::Relaxed}) {
        try {
            Settings::loadFromFile(path, QString(), mode);
            QFAIL("No error was thrown.");
        } catch (const Error &error) {
            QFile probe(path);
            probe.open(QIODevice::ReadOnly);
            QCOMPARE(error.message(), QStringLiteral("Cannot open settings file %1 for reading: %2")
                                          .arg(path, probe.errorString()));
        }
    }
}

void tst_ConfigXml::missingNameOrVersion_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("tag");
    QTest::newRow("no Name") << "<Installer><Version>1</Version></Installer>" << "Name";
    QTest::newRow("empty Name") << "<Installer><Name></Name><Version>1</Version></Installer>" << "Name";
    QTest::newRow("no Name and no Version") << "<Installer/>" << "Name";
    QTest::newRow("no Version") << "<Installer><Name>a</Name></Installer>" << "Version";
    QTest::newRow("empty Version") << "<Installer><Name>a</Name><Version/></Installer>" << "Version";
}

void tst_ConfigXml::missingNameOrVersion()
{
    QFETCH(QString, content);
    QFETCH(QString, tag);
    const QString path = write(content);
    for (Settings::ParseMode mode : {Settings::Strict, Settings::Relaxed}) {
        try {
            Settings::loadFromFile(path, QString(), mode);
            QFAIL("No error was thrown.");
        } catch (const Error &error) {
            QCOMPARE(error.message(), QStringLiteral("Missing or empty <%1> tag in %2.").arg(tag, path));
        }
    }
}

// A compiled resource holding ":/overrideconfig.xml", made with Qt's rcc.
static QString makeOverrideResource(const QString &dir, const QString &content)
{
    const QString rcc = QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + QStringLiteral("/rcc");
    if (!QFile::exists(rcc))
        return QString();
    QFile xml(dir + QStringLiteral("/overrideconfig.xml"));
    QFile qrc(dir + QStringLiteral("/override.qrc"));
    if (!xml.open(QIODevice::WriteOnly) || !qrc.open(QIODevice::WriteOnly))
        return QString();
    xml.write(content.toUtf8());
    qrc.write("<RCC><qresource prefix=\"/\"><file>overrideconfig.xml</file></qresource></RCC>\n");
    xml.close();
    qrc.close();
    const QString output = dir + QStringLiteral("/override.rcc");
    QProcess process;
    process.setWorkingDirectory(dir);
    process.start(rcc, {QStringLiteral("--binary"), qrc.fileName(), QStringLiteral("-o"), output});
    if (!process.waitForFinished() || process.exitCode() != 0)
        return QString();
    return output;
}

void tst_ConfigXml::overrideConfig()
{
    const QString givenPath = writeWith(QStringLiteral("<Title>From file</Title>"));
    QTemporaryDir resourceDir;
    QVERIFY(resourceDir.isValid());

    const QString good = makeOverrideResource(resourceDir.path(), QStringLiteral(
        "<Installer><Name>Override</Name><Version>9</Version><Title>From resource</Title></Installer>"));
    if (good.isEmpty())
        QSKIP("Qt's resource compiler (rcc) is not installed.");
    QVERIFY(QResource::registerResource(good));
    {
        const Settings s = Settings::loadFromFile(givenPath, QString(), Settings::Strict);
        QCOMPARE(s.title(), QStringLiteral("From resource"));
        QCOMPARE(s.name(), QStringLiteral("Override"));
        // Whatever path is given, even one that does not exist.
        const Settings t = Settings::loadFromFile(m_dir->filePath(QStringLiteral("none.xml")), QString(),
                                                  Settings::Strict);
        QCOMPARE(t.name(), QStringLiteral("Override"));
    }
    QVERIFY(QResource::unregisterResource(good));

    QTemporaryDir badDir;
    const QString bad = makeOverrideResource(badDir.path(), QStringLiteral("<Installer><Name>x</Name></Installer>"));
    QVERIFY(QResource::registerResource(bad));
    try {
        Settings::loadFromFile(givenPath, QString(), Settings::Strict);
        QFAIL("No error was thrown.");
    } catch (const Error &error) {
        QCOMPARE(error.message(), QStringLiteral("Missing or empty <Version> tag in :/overrideconfig.xml."));
    }
    QVERIFY(QResource::unregisterResource(bad));

    QTemporaryDir brokenDir;
    const QString broken = makeOverrideResource(brokenDir.path(), QStringLiteral("<Installer><Name>x</Installer>"));
    QVERIFY(QResource::registerResource(broken));
    try {
        Settings::loadFromFile(givenPath, QString(), Settings::Strict);
        QFAIL("No error was thrown.");
    } catch (const Error &error) {
        QVERIFY2(error.message().startsWith(QStringLiteral("Error in %1, line ").arg(givenPath)),
                 qPrintable(error.message()));
    }
    QVERIFY(QResource::unregisterResource(broken));

    QCOMPARE(Settings::loadFromFile(givenPath, QString(), Settings::Strict).title(), QStringLiteral("From file"));
}

QTEST_GUILESS_MAIN(tst_ConfigXml)
#include "tst_configxml.moc"
