// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include <core/credentialprotection.h>
#include <core/packagemanagercore.h>
#include <core/packagemanagercore_p.h>
#include <foundation/errors.h>
#include <foundation/settings.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QNetworkProxy>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include "configfixture.h"

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using Ostra::CredentialProtection;
using Ostra::PackageManagerCore;
using Ostra::PackageManagerCorePrivate;
using Ostra::Repository;

namespace {
const QString UserPassword = QStringLiteral("s3cret-user-pass");
const QString DefaultPassword = QStringLiteral("s3cret-default-pass");
const QString ProxyPassword = QStringLiteral("s3cret-proxy-pass");

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

int modeOf(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

Repository repository(const QString &url, bool isDefault, const QString &user, const QString &password)
{
    Repository result(QUrl(url), isDefault);
    result.setUsername(user);
    result.setPassword(password);
    return result;
}

Repository findRepository(const QSet<Repository> &set, const QString &url)
{
    for (const Repository &repository : set) {
        if (repository.url() == QUrl(url))
            return repository;
    }
    return Repository();
}


QString g_configDir;

void prepare(PackageManagerCore &core, const QString &targetDir)
{
    QVERIFY(loadConfiguration(core, g_configDir));
    core.setValue(QStringLiteral("TargetDir"), targetDir);
}
} // namespace

class tst_MaintenanceSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void credentialProtection();
    void writeAndReadMovedInstallation();
    void withoutCredentials();
    void plainAndForeignPasswords();
    void networkXmlTolerance();
    void cachePathOfAnotherUser_data();
    void cachePathOfAnotherUser();
    void defaultRepositoriesNotSaved();
    void unwritableSettingsFile();
    void noKeyNoFiles();
    void runtimeRepositoryChanges();
    void settingsFileWrittenWithOneSync();
    void writeSettingsForTrace();
    void linkInTheTargetIsReplaced_data();
    void linkInTheTargetIsReplaced();

private:
    // Writes an installation with credentials everywhere into target.
    bool writeInstallation(const QString &target);

    std::unique_ptr<QTemporaryDir> m_temporary;
    QDir m_dir;
};

void tst_MaintenanceSettings::init()
{
    m_temporary = std::make_unique<QTemporaryDir>();
    QVERIFY(m_temporary->isValid());
    m_dir.setPath(m_temporary->path());
    // Each test has a user configuration folder, and so a key, of its own.
    QVERIFY(m_dir.mkpath(QStringLiteral("config")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("config"))));
    g_configDir = m_dir.path();
}

void tst_MaintenanceSettings::credentialProtection()
{
    const QString sealed = CredentialProtection::protect(UserPassword);
    QVERIFY(CredentialProtection::isProtected(sealed));
    QVERIFY(!sealed.contains(UserPassword));
    QVERIFY(sealed != CredentialProtection::protect(UserPassword)); // a fresh nonce each time
    QCOMPARE(CredentialProtection::protect(QString()), QString());

    bool ok = false;
    QCOMPARE(CredentialProtection::unprotect(sealed, &ok), UserPassword);
    QVERIFY(ok);
    QCOMPARE(CredentialProtection::unprotect(QStringLiteral("plain"), &ok), QStringLiteral("plain"));
    QVERIFY(ok);

    // The key is the user's own, outside any installation, closed to others.
    const QString keyFile = CredentialProtection::keyFilePath();
    QVERIFY(keyFile.startsWith(m_dir.filePath(QStringLiteral("config")) + '/'));
    QCOMPARE(modeOf(keyFile), 0600);
    QCOMPARE(readAll(keyFile).size(), 32);

    // A changed text is detected, not turned into a different password.
    QString changed = sealed;
    const qsizetype last = changed.size() - 3;
    changed[last] = changed.at(last) == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    QCOMPARE(CredentialProtection::unprotect(changed, &ok), QString());
    QVERIFY(!ok);
    QCOMPARE(CredentialProtection::unprotect(QStringLiteral("okt-sealed:1:!!"), &ok), QString());
    QVERIFY(!ok);
}

bool tst_MaintenanceSettings::writeInstallation(const QString &target)
{
    if (!QDir().mkpath(target))
        return false;
    PackageManagerCore core;
    prepare(core, target);
    core.setValue(QStringLiteral("DataDir"), target + QStringLiteral("/share/data"));
    core.setValue(QStringLiteral("Elsewhere"), QStringLiteral("/opt/elsewhere"));
    core.setValue(QStringLiteral("StartMenuDir"), QStringLiteral("Stored Menu"));
    core.setValue(QStringLiteral("RunProgram"), target + QStringLiteral("/bin/demo"));
    core.setValue(QStringLiteral("RunProgramArguments"), QStringLiteral("--go"));
    core.setValue(QStringLiteral("RunProgramDescription"), QStringLiteral("Run it"));
    core.addFilesForDelayedDeletion({ QStringLiteral("/tmp/okt-pending-file") });

    Ostra::Settings &settings = core.installerSettings();
    settings.setDefaultRepositories(
        { repository("https://example.invalid/default", true, "dflt", DefaultPassword) });
    Repository user = repository("https://example.invalid/user", false, "alice", UserPassword);
    user.setDisplayName(QStringLiteral("Alice's mirror"));
    Repository disabled = repository("https://example.invalid/disabled", false, QString(), QString());
    disabled.setEnabled(false);
    settings.setUserRepositories({ user, disabled });
    settings.setProxyType(Ostra::Settings::UserDefinedProxy);
    settings.setHttpProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "proxy.invalid", 3128, "bob", ProxyPassword));
    settings.setLocalCachePath(m_dir.filePath(QStringLiteral("cache")));
    return core.writeMaintenanceSettingsFiles();
}

void tst_MaintenanceSettings::writeAndReadMovedInstallation()
{
    const QString target = m_dir.filePath(QStringLiteral("target"));
    QVERIFY(writeInstallation(target));

    const QString ini = target + QStringLiteral("/maintenancetool.ini");
    const QString network = target + QStringLiteral("/network.xml");
    // No password in the clear, and both files are closed to others.
    for (const QString &path : { ini, network }) {
        const QByteArray content = readAll(path);
        QVERIFY2(!content.isEmpty(), qPrintable(path));
        for (const QString &password : { UserPassword, DefaultPassword, ProxyPassword })
            QVERIFY2(!content.contains(password.toUtf8()), qPrintable(path));
        QCOMPARE(modeOf(path), 0600);
    }
    QVERIFY(!QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                 .contains(QStringLiteral("credentials.key")));

    QSettings stored(ini, QSettings::IniFormat);
    const QVariantMap variables = stored.value(QStringLiteral("Variables")).toMap();
    QCOMPARE(variables.value(QStringLiteral("DataDir")).toString(), QString("@RELOCATABLE_PATH@/share/data"));
    QCOMPARE(variables.value(QStringLiteral("TargetDir")).toString(), QString("@RELOCATABLE_PATH@"));
    QVERIFY(!variables.contains(QStringLiteral("RunProgram")));
    QVERIFY(!variables.contains(QStringLiteral("RunProgramArguments")));
    QVERIFY(!variables.contains(QStringLiteral("RunProgramDescription")));
    QCOMPARE(stored.value(QStringLiteral("FilesForDelayedDeletion")).toStringList(),
             QStringList("/tmp/okt-pending-file"));

    QVERIFY(readAll(network).contains("<DisplayName>Alice's mirror</DisplayName>"));

    // The installation is moved; the tool reads its files from where it runs.
    const QString moved = m_dir.filePath(QStringLiteral("moved"));
    QVERIFY(QDir().rename(target, moved));
    PackageManagerCore core;
    prepare(core, QString());
    core.setValue(QStringLiteral("StartMenuDir"), QStringLiteral("Configured Menu"));
    core.setValue(QStringLiteral("Elsewhere"), QStringLiteral("/kept"));
    PackageManagerCorePrivate::get(&core)->readMaintenanceSettingsFiles(moved);

    QCOMPARE(core.value(QStringLiteral("DataDir")), moved + QStringLiteral("/share/data"));
    QCOMPARE(core.value(QStringLiteral("StartMenuDir")), QStringLiteral("Stored Menu"));
    QCOMPARE(core.value(QStringLiteral("Elsewhere")), QStringLiteral("/kept"));
    QVERIFY(!core.containsValue(QStringLiteral("RunProgram")));
    QCOMPARE(core.filesForDelayedDeletion(), QStringList("/tmp/okt-pending-file"));

    const Ostra::Settings &settings = core.installerSettings();
    const Repository defaults = findRepository(settings.defaultRepositories(), "https://example.invalid/default");
    QCOMPARE(defaults.username(), QStringLiteral("dflt"));
    QCOMPARE(defaults.password(), DefaultPassword);
    const Repository user = findRepository(settings.userRepositories(), "https://example.invalid/user");
    QCOMPARE(user.username(), QStringLiteral("alice"));
    QCOMPARE(user.password(), UserPassword);
    QCOMPARE(user.displayname(), QStringLiteral("Alice's mirror"));
    QVERIFY(user.isEnabled());
    const Repository disabled = findRepository(settings.userRepositories(), "https://example.invalid/disabled");
    QCOMPARE(disabled.url(), QUrl("https://example.invalid/disabled"));
    QVERIFY(!disabled.isEnabled());
    QCOMPARE(disabled.displayname(), QStringLiteral("https://example.invalid/disabled"));
    QCOMPARE(settings.proxyType(), Ostra::Settings::UserDefinedProxy);
    QCOMPARE(settings.httpProxy().hostName(), QStringLiteral("proxy.invalid"));
    QCOMPARE(settings.httpProxy().port(), quint16(3128));
    QCOMPARE(settings.httpProxy().user(), QStringLiteral("bob"));
    QCOMPARE(settings.httpProxy().password(), ProxyPassword);
    QCOMPARE(settings.localCachePath(), m_dir.filePath(QStringLiteral("cache")));
}

void tst_MaintenanceSettings::withoutCredentials()
{
    const QString target = m_dir.filePath(QStringLiteral("target"));
    QVERIFY(m_dir.mkpath(QStringLiteral("target")));
    PackageManagerCore core;
    prepare(core, target);
    core.installerSettings().setUserRepositories({ Repository(QUrl("https://example.invalid/open"), false) });
    QVERIFY(core.writeMaintenanceSettingsFiles());
    QCOMPARE(modeOf(target + QStringLiteral("/maintenancetool.ini")), 0644);
    QCOMPARE(modeOf(target + QStringLiteral("/network.xml")), 0644);
    // Nothing to seal, so no key is made.
    QVERIFY(!QFileInfo::exists(CredentialProtection::keyFilePath()));
}

void tst_MaintenanceSettings::plainAndForeignPasswords()
{
    const QString target = m_dir.filePath(QStringLiteral("target"));
    QVERIFY(writeInstallation(target));

    // Another user (here: a lost key) cannot open the sealed passwords:
    // they count as absent, with a warning each, and the rest is read.
    QVERIFY(QFile::remove(CredentialProtection::keyFilePath()));
    PackageManagerCore foreign;
    prepare(foreign, QString());
    const QRegularExpression warning("^Cannot read the stored password of .+: it was sealed with a key "
                                     "this user does not have\\. The password is treated as absent\\.$");
    for (int i = 0; i < 3; ++i)
        QTest::ignoreMessage(QtWarningMsg, warning);
    PackageManagerCorePrivate::get(&foreign)->readMaintenanceSettingsFiles(target);
    const Repository user = findRepository(foreign.installerSettings().userRepositories(),
                                           "https://example.invalid/user");
    QCOMPARE(user.username(), QStringLiteral("alice"));
    QCOMPARE(user.password(), QString());
    QCOMPARE(foreign.installerSettings().httpProxy().password(), QString());
    QCOMPARE(findRepository(foreign.installerSettings().defaultRepositories(),
                            "https://example.invalid/default").password(), QString());

    // Files of an older tool hold the passwords in the clear; they are read.
    QVERIFY(writeFile(target + QStringLiteral("/network.xml"),
        "<?xml version=\"1.0\"?><Network><ProxyType>2</ProxyType>"
        "<Http><Host>proxy.invalid</Host><Port>8080</Port><Username>bob</Username>"
        "<Password>plain-proxy</Password></Http>"
        "<Repositories><Repository><Host>https://example.invalid/old</Host><Username>u</Username>"
        "<Password>plain-repo</Password></Repository></Repositories></Network>"));
    PackageManagerCore older;
    prepare(older, QString());
    QTest::ignoreMessage(QtWarningMsg, warning); // the sealed default repository
    PackageManagerCorePrivate::get(&older)->readMaintenanceSettingsFiles(target);
    const Repository old = findRepository(older.installerSettings().userRepositories(),
                                          "https://example.invalid/old");
    QCOMPARE(old.password(), QStringLiteral("plain-repo"));
    QVERIFY(old.isEnabled()); // no Enabled element: a new repository is enabled
    QCOMPARE(older.installerSettings().httpProxy().password(), QStringLiteral("plain-proxy"));
    QCOMPARE(older.installerSettings().httpProxy().port(), quint16(8080));
}

void tst_MaintenanceSettings::networkXmlTolerance()
{
    const QString target = m_dir.filePath(QStringLiteral("target"));
    QVERIFY(m_dir.mkpath(QStringLiteral("target")));
    QVERIFY(writeFile(target + QStringLiteral("/network.xml"),
        "<?xml version=\"1.0\"?><Network>"
        "<Unknown><LocalCachePath>/wrong</LocalCachePath><Http><Host>wrong</Host></Http></Unknown>"
        "<ProxyType>99999999999</ProxyType>"
        "<Repositories><Other><Host>https://example.invalid/wrong</Host></Other>"
        "<Repository><Host>https://example.invalid/a</Host><Extra><Host>x</Host></Extra>"
        "<Enabled>0</Enabled></Repository></Repositories>"
        "<LocalCachePath>" + m_dir.filePath(QStringLiteral("right")).toUtf8() + "</LocalCachePath></Network>"));
    PackageManagerCore core;
    prepare(core, QString());
    PackageManagerCorePrivate::get(&core)->readMaintenanceSettingsFiles(target);
    const Ostra::Settings &settings = core.installerSettings();
    QCOMPARE(settings.localCachePath(), m_dir.filePath(QStringLiteral("right")));
    QCOMPARE(settings.proxyType(), Ostra::Settings::NoProxy);
    QCOMPARE(settings.userRepositories().size(), 1);
    QVERIFY(!settings.userRepositories().cbegin()->isEnabled());
    QVERIFY(settings.httpProxy().hostName() != QStringLiteral("wrong"));

    // A broken file is reported and what came before it is kept.
    QVERIFY(writeFile(target + QStringLiteral("/network.xml"),
                      "<?xml version=\"1.0\"?><Network><LocalCachePath>" + m_dir.filePath(QStringLiteral("early")).toUtf8()
                          + "</LocalCachePath><Broken"));
    PackageManagerCore broken;
    prepare(broken, QString());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(".+"));
    PackageManagerCorePrivate::get(&broken)->readMaintenanceSettingsFiles(target);
    QCOMPARE(broken.installerSettings().localCachePath(), m_dir.filePath(QStringLiteral("early")));
}

void tst_MaintenanceSettings::cachePathOfAnotherUser_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("used");
    QTest::newRow("a folder of the user's, not made yet") << QStringLiteral("own/cache") << true;
    QTest::newRow("a folder of another user's") << QStringLiteral("other/.cache/product") << false;
    QTest::newRow("no path") << QString() << false;
}

// The cache path in network.xml is the choice of the user who wrote it: a
// maintenance tool that another user (root among them) starts on a shared
// installation keeps a cache of its own instead of writing into that one.
void tst_MaintenanceSettings::cachePathOfAnotherUser()
{
    QFETCH(QString, stored);
    QFETCH(bool, used);
    QString path;
    if (!stored.isEmpty()) {
        if (stored.startsWith(QLatin1String("other/"))) {
            if (::geteuid() == 0) {
                QVERIFY(m_dir.mkdir(QStringLiteral("other")));
                QCOMPARE(::chown(QFile::encodeName(m_dir.filePath(QStringLiteral("other"))).constData(), 65534,
                                 65534), 0);
                path = m_dir.filePath(stored);
            } else {
                // The administrator's folders are another user's.
                path = QStringLiteral("/usr/share/okt-test-no-such-folder/cache");
            }
        } else {
            path = m_dir.filePath(stored);
        }
    }
    const QString target = m_dir.filePath(QStringLiteral("target"));
    QVERIFY(m_dir.mkpath(QStringLiteral("target")));
    QVERIFY(writeFile(target + QStringLiteral("/network.xml"),
                      "<?xml version=\"1.0\"?><Network><LocalCachePath>" + path.toUtf8()
                          + "</LocalCachePath></Network>"));
    PackageManagerCore core;
    prepare(core, QString());
    const QString ownDefault = core.installerSettings().localCachePath();
    PackageManagerCorePrivate::get(&core)->readMaintenanceSettingsFiles(target);
    QCOMPARE(core.installerSettings().localCachePath(), used ? path : ownDefault);
}

void tst_MaintenanceSettings::defaultRepositoriesNotSaved()
{
    const QString target = m_dir.filePath(QStringLiteral("target"));
    QVERIFY(m_dir.mkpath(QStringLiteral("target")));
    PackageManagerCore core;
    prepare(core, target);
    core.installerSettings().setSaveDefaultRepositories(false);
    core.installerSettings().setDefaultRepositories({ Repository(QUrl("https://example.invalid/d"), true) });
    QVERIFY(core.writeMaintenanceSettingsFiles());
    QSettings stored(target + QStringLiteral("/maintenancetool.ini"), QSettings::IniFormat);
    QVERIFY(stored.contains(QStringLiteral("DefaultRepositories")));
    QVERIFY(stored.value(QStringLiteral("DefaultRepositories")).toList().isEmpty());

    PackageManagerCore next;
    prepare(next, QString());
    next.installerSettings().setDefaultRepositories({ Repository(QUrl("https://example.invalid/config"), true) });
    PackageManagerCorePrivate::get(&next)->readMaintenanceSettingsFiles(target);
    QCOMPARE(next.installerSettings().defaultRepositories().size(), 1);
    QCOMPARE(next.installerSettings().defaultRepositories().cbegin()->url(),
             QUrl("https://example.invalid/config"));
}

void tst_MaintenanceSettings::unwritableSettingsFile()
{
    // The target's parent is a file, so nothing can be created below it,
    // not even by root.
    QVERIFY(writeFile(m_dir.filePath(QStringLiteral("file")), "x"));
    const QString target = m_dir.filePath(QStringLiteral("file/target"));
    PackageManagerCore core;
    prepare(core, target);
    try {
        PackageManagerCorePrivate::get(&core)->writeMaintenanceSettingsFiles();
        QFAIL("The settings file was reported as written.");
    } catch (const Ostra::Error &error) {
        QCOMPARE(error.message(), QString("Cannot write installer configuration to %1: Access error")
                                      .arg(target + QStringLiteral("/maintenancetool.ini")));
    }
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Cannot write installer configuration to "));
    QVERIFY(!core.writeMaintenanceSettingsFiles());
}

void tst_MaintenanceSettings::noKeyNoFiles()
{
    // No key can be made below a file: the password is not stored in the
    // clear, and neither file is written.
    QVERIFY(writeFile(m_dir.filePath(QStringLiteral("blocked")), "x"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("blocked/config"))));
    const QString target = m_dir.filePath(QStringLiteral("target"));
    QVERIFY(m_dir.mkpath(QStringLiteral("target")));
    PackageManagerCore core;
    prepare(core, target);
    core.installerSettings().setUserRepositories(
        { repository("https://example.invalid/user", false, "alice", UserPassword) });
    QVERIFY_THROWS_EXCEPTION(Ostra::Error,
                             PackageManagerCorePrivate::get(&core)->writeMaintenanceSettingsFiles());
    QVERIFY(QDir(target).isEmpty());
}

void tst_MaintenanceSettings::runtimeRepositoryChanges()
{
    PackageManagerCore core;
    prepare(core, m_dir.path());
    Ostra::Settings &settings = core.installerSettings();
    QVERIFY(!core.validRepositoriesAvailable());

    core.addUserRepositories({ QStringLiteral("https://user:clear-password@example.invalid/added") });
    const Repository added = findRepository(settings.userRepositories(), "https://example.invalid/added");
    // The maintenance tool keeps an added repository at once, its password sealed.
    const QString network = m_dir.filePath(QStringLiteral("network.xml"));
    QVERIFY(readAll(network).contains("https://example.invalid/added"));
    QVERIFY(!readAll(network).contains("clear-password"));
    QVERIFY(QFile::remove(network));
    QCOMPARE(added.username(), QStringLiteral("user"));
    QVERIFY(core.validRepositoriesAvailable());

    core.setTemporaryRepositories({ QStringLiteral("https://example.invalid/temp") }, true, true);
    QVERIFY(settings.temporaryRepositoriesReplaceDefaults());
    QCOMPARE(settings.repositories().size(), 1);
    QVERIFY(settings.repositories().cbegin()->isCompressed());

    QVERIFY(!core.addLocalArchiveRepositories({}));
    QVERIFY(core.addLocalArchiveRepositories({ m_dir.filePath(QStringLiteral("repo.7z")) }));
    QCOMPARE(settings.temporaryRepositories().size(), 2);

    // A category is switched by its display name; an unknown name changes nothing.
    Ostra::RepositoryCategory category;
    category.setDisplayname(QStringLiteral("Extras"));
    category.setEnabled(true);
    settings.addRepositoryCategories({ category });
    core.setRepositoryCategoryEnabled(QStringLiteral("Other"), false);
    QVERIFY(settings.repositoryCategories().cbegin()->isEnabled());
    core.setRepositoryCategoryEnabled(QStringLiteral("Extras"), false);
    QCOMPARE(settings.repositoryCategories().size(), 1);
    QVERIFY(!settings.repositoryCategories().cbegin()->isEnabled());

    // The installer itself writes nothing when the network settings change.
    core.setInstaller();
    QSignalSpy changed(&core, &PackageManagerCore::coreNetworkSettingsChanged);
    core.applyNetworkSettings();
    QCOMPARE(changed.count(), 1);
    QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("network.xml"))));

    // The maintenance tool stores them for its next start.
    core.setPackageManager();
    core.applyNetworkSettings();
    QCOMPARE(changed.count(), 2);
    QVERIFY(readAll(m_dir.filePath(QStringLiteral("network.xml"))).contains("https://example.invalid/added"));
    QVERIFY(QFileInfo::exists(m_dir.filePath(QStringLiteral("maintenancetool.ini"))));
}


// Writing the settings costs one sync of one file of the installation:
// QSettings on its own syncs a lock file and then the file itself, which on a
// busy disk took up to a second. Counted by tracing a child that writes them.
void tst_MaintenanceSettings::settingsFileWrittenWithOneSync()
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        QSKIP("strace is not installed.");
    const QString target = m_dir.filePath(QStringLiteral("target"));
    QVERIFY(QDir().mkpath(target));
    const QString log = m_dir.filePath(QStringLiteral("strace.log"));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OKT_SETTINGS_TARGET"), target);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(strace, { QStringLiteral("-f"), QStringLiteral("-y"), QStringLiteral("-e"),
                          QStringLiteral("trace=fsync,fdatasync,sync_file_range"), QStringLiteral("-o"), log,
                          QCoreApplication::applicationFilePath(), QStringLiteral("writeSettingsForTrace") });
    QVERIFY(child.waitForFinished(60000));
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, child.readAll().constData());
    QVERIFY(QFileInfo(target + QStringLiteral("/maintenancetool.ini")).isFile());

    const QString inTarget = QLatin1Char('<') + QFileInfo(target).canonicalFilePath() + QLatin1Char('/');
    const QStringList lines = QString::fromLocal8Bit(readAll(log)).split(QLatin1Char('\n'));
    QStringList syncs;
    for (const QString &line : lines) {
        if (line.contains(inTarget))
            syncs.append(line);
    }
    QVERIFY2(syncs.size() == 1, qPrintable(syncs.join(QLatin1Char('\n'))));
}

// The child of settingsFileWrittenWithOneSync.
void tst_MaintenanceSettings::writeSettingsForTrace()
{
    const QString target = qEnvironmentVariable("OKT_SETTINGS_TARGET");
    if (target.isEmpty())
        QSKIP("Runs only as the traced child of settingsFileWrittenWithOneSync.");
    QVERIFY(writeInstallation(target));
}

// A link that an archive of the installation put where the maintenance files
// go is replaced by the file; the run (often as root) never writes through it
// nor copies what it points to into the installation.
void tst_MaintenanceSettings::linkInTheTargetIsReplaced_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("network.xml") << QStringLiteral("network.xml");
    QTest::newRow("maintenancetool.ini") << QStringLiteral("maintenancetool.ini");
}

void tst_MaintenanceSettings::linkInTheTargetIsReplaced()
{
    QFETCH(QString, name);
    const QString target = m_dir.filePath(QStringLiteral("target"));
    const QString victim = m_dir.filePath(QStringLiteral("outside/victim"));
    QVERIFY(m_dir.mkpath(QStringLiteral("outside")));
    QVERIFY(writeFile(victim, "[General]\nsecret=original\n"));
    QVERIFY(QFile::setPermissions(victim, QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(m_dir.mkpath(QStringLiteral("target")));
    QVERIFY(QFile::link(victim, target + QLatin1Char('/') + name));

    PackageManagerCore core;
    prepare(core, target);
    QVERIFY(core.writeMaintenanceSettingsFiles());
    QCOMPARE(readAll(victim), QByteArray("[General]\nsecret=original\n"));
    QCOMPARE(modeOf(victim), 0600);
    const QFileInfo written(target + QLatin1Char('/') + name);
    QVERIFY(!written.isSymLink());
    QVERIFY(written.isFile());
    QVERIFY(!readAll(written.filePath()).contains("secret"));
}

QTEST_GUILESS_MAIN(tst_MaintenanceSettings)

#include "tst_maintenancesettings.moc"
