// The maintenance tool's settings file and network.xml, and the core's
// changes of the network and repository settings at run time.

#include "credentialprotection.h"
#include "packagemanagercore.h"
#include "packagemanagercore_p.h"

#include <foundation/errors.h>
#include <foundation/fileutils.h>
#include <foundation/loggingcategories.h>
#include <remote/qsettingswrapper.h>
#include <remote/remoteclient.h>
#include <repositories/filedownloaderfactory.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtCore/QVariantMap>
#include <QtCore/QXmlStreamReader>
#include <QtCore/QXmlStreamWriter>
#include <QtNetwork/QNetworkProxy>

#include <algorithm>

namespace Ostra {

namespace {
// Stands in the stored variables where the target directory was. The writer puts it in and the
// reader swaps it for the directory it reads from, so the stored paths follow an installation that
// was moved: with the target /opt/app, /opt/app/bin is stored as @RELOCATABLE_PATH@/bin.
const QString RelocatablePath = QStringLiteral("@RELOCATABLE_PATH@");
// On Unix the Owner and User flags set the same mode bits, so this is mode 0644.
constexpr QFileDevice::Permissions PublicFilePermissions =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser
    | QFileDevice::ReadGroup | QFileDevice::ReadOther;
// Mode 0600 on Unix: the public set without the read bits of the group and of others.
constexpr QFileDevice::Permissions PrivateFilePermissions =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;

QFileDevice::Permissions filePermissions(bool holdsCredentials)
{
    return holdsCredentials ? PrivateFilePermissions : PublicFilePermissions;
}

// A user name alone counts, so an account without a password closes the file to others as well.
bool holdsCredentials(const QNetworkProxy &proxy)
{
    return !proxy.user().isEmpty() || !proxy.password().isEmpty();
}

bool holdsCredentials(const Repository &repository)
{
    return !repository.username().isEmpty() || !repository.password().isEmpty();
}

// The stored password; a sealed one that cannot be opened counts as absent.
QString storedPassword(const QString &text, const QString &owner)
{
    bool ok = true;
    // A failure is not raised: it is logged, and the caller gets what unprotect() returned, so one
    // unreadable password does not stop the rest of the settings from being read.
    const QString password = CredentialProtection::unprotect(text, &ok);
    if (!ok) {
        // The owner is the text the caller made, a proxy host or a repository address, so the log
        // tells which password to enter again without showing it.
        qCWarning(lcInstallerInstallLog).noquote()
            << QStringLiteral("Cannot read the stored password of %1: it was sealed with a key this "
                              "user does not have. The password is treated as absent.").arg(owner);
    }
    return password;
}

// The element names are the ones readProxy() looks for; a name changed on one side only would be
// skipped on the other. The password leaves here sealed.
void writeProxy(QXmlStreamWriter &writer, const QString &name, const QNetworkProxy &proxy)
{
    writer.writeStartElement(name);
    writer.writeTextElement(QStringLiteral("Host"), proxy.hostName());
    writer.writeTextElement(QStringLiteral("Port"), QString::number(proxy.port()));
    writer.writeTextElement(QStringLiteral("Username"), proxy.user());
    writer.writeTextElement(QStringLiteral("Password"), CredentialProtection::protect(proxy.password()));
    writer.writeEndElement();
}

// Expects the reader on the start of a proxy element and leaves it on the matching end, so that
// the caller's loop goes on with the next sibling. Elements may come in any order, and one that is
// missing keeps the proxy's default. Port text that is not a number gives port 0.
QNetworkProxy readProxy(QXmlStreamReader &reader)
{
    QNetworkProxy proxy(QNetworkProxy::HttpProxy);
    while (reader.readNextStartElement()) {
        // The view points into the reader, and readElementText() moves the reader on. The name is
        // therefore compared first and not used again once a branch has read its text.
        const QStringView name = reader.name();
        if (name == QLatin1String("Host"))
            proxy.setHostName(reader.readElementText());
        else if (name == QLatin1String("Port"))
            proxy.setPort(quint16(reader.readElementText().toInt()));
        else if (name == QLatin1String("Username"))
            proxy.setUser(reader.readElementText());
        else if (name == QLatin1String("Password"))
            proxy.setPassword(reader.readElementText());
        else
            reader.skipCurrentElement();
    }
    // Until here the proxy holds the text as stored. It is opened after the loop because the
    // warning names the host, and the Host element may come after the Password element.
    proxy.setPassword(storedPassword(proxy.password(),
                                     QStringLiteral("the proxy %1").arg(proxy.hostName())));
    return proxy;
}

// Follows the same contract as readProxy(): it starts on the Repositories element and ends on its
// closing tag.
QSet<Repository> readRepositories(QXmlStreamReader &reader)
{
    QSet<Repository> repositories;
    while (reader.readNextStartElement()) {
        if (reader.name() != QLatin1String("Repository")) {
            // Skips the element with everything in it. Without this the loop would walk into its
            // children and take them for siblings.
            reader.skipCurrentElement();
            continue;
        }
        Repository repository(QUrl(), false);
        while (reader.readNextStartElement()) {
            const QStringView name = reader.name();
            if (name == QLatin1String("Host"))
                repository.setUrl(QUrl(reader.readElementText()));
            else if (name == QLatin1String("Username"))
                repository.setUsername(reader.readElementText());
            else if (name == QLatin1String("Password"))
                repository.setPassword(reader.readElementText());
            else if (name == QLatin1String("DisplayName"))
                repository.setDisplayName(reader.readElementText());
            else if (name == QLatin1String("Enabled"))
                repository.setEnabled(reader.readElementText().toInt() != 0);
            else
                reader.skipCurrentElement();
        }
        // Opened once all the fields are read, since the warning needs the address. RemoveUserInfo
        // keeps a name or password inside the address out of the log.
        repository.setPassword(storedPassword(repository.password(),
            QStringLiteral("the repository %1").arg(repository.url().toString(QUrl::RemoveUserInfo))));
        repositories.insert(repository);
    }
    return repositories;
}

// Builds the whole document in memory, so a password that cannot be sealed ends the work before a
// file is touched. The pointer must not be null: it is set to whether a proxy or user repository
// has a user name or password, which later decides the mode of network.xml.
QByteArray networkXml(const Settings &settings, bool *credentials)
{
    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("Network"));
    // Stored as the number of the enum value and cast back by the reader, so renumbering the enum
    // would change the meaning of files already written.
    writer.writeTextElement(QStringLiteral("ProxyType"), QString::number(int(settings.proxyType())));
    writeProxy(writer, QStringLiteral("Ftp"), settings.ftpProxy());
    writeProxy(writer, QStringLiteral("Http"), settings.httpProxy());
    *credentials = holdsCredentials(settings.ftpProxy()) || holdsCredentials(settings.httpProxy());

    writer.writeStartElement(QStringLiteral("Repositories"));
    // A QSet has no fixed order, so the same settings can give the repositories in another order
    // at the next write.
    const QSet<Repository> repositories = settings.userRepositories();
    for (const Repository &repository : repositories) {
        writer.writeStartElement(QStringLiteral("Repository"));
        writer.writeTextElement(QStringLiteral("Host"), repository.url().toString());
        writer.writeTextElement(QStringLiteral("Username"), repository.username());
        writer.writeTextElement(QStringLiteral("Password"),
                                CredentialProtection::protect(repository.password()));
        // displayname() falls back to the address; only a name of its own
        // is stored.
        const QString displayName = repository.displayname();
        writer.writeTextElement(QStringLiteral("DisplayName"),
                                displayName == repository.url().toString() ? QString() : displayName);
        // Written as 1 or 0, and the reader takes a number other than zero as enabled. Text such
        // as "true" would read as 0 and so as disabled.
        writer.writeTextElement(QStringLiteral("Enabled"), QString::number(repository.isEnabled() ? 1 : 0));
        writer.writeEndElement();
        *credentials = *credentials || holdsCredentials(repository);
    }
    writer.writeEndElement();
    writer.writeTextElement(QStringLiteral("LocalCachePath"), settings.localCachePath());
    writer.writeEndElement();
    writer.writeEndDocument();
    return xml;
}
} // namespace

namespace {

// Only AccessError is told apart; another status is worded as a format error. Callers that fail on
// a plain file operation, without a QSettings status, pass AccessError themselves.
QString iniWriteError(const QString &iniPath, QSettings::Status status)
{
    return PackageManagerCore::tr("Cannot write installer configuration to %1: %2")
        .arg(iniPath, status == QSettings::AccessError ? PackageManagerCore::tr("Access error")
                                                       : PackageManagerCore::tr("Format error"));
}

// A folder where syncing a file costs nothing: a memory file system when
// there is one.
QString scratchFolder()
{
    // On Linux this is usually a file system in memory. It must be a folder this user may write
    // to; otherwise the normal temporary folder serves, where only the speed differs.
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    if (shm.isDir() && shm.isWritable())
        return shm.absoluteFilePath();
    return QDir::tempPath();
}

// Sets the values in an open settings file (QSettings, or its wrapper that
// the elevated server serves) and writes them out.
template <typename SettingsFile>
void setValuesAndSync(SettingsFile &file, const QVariantMap &values, const QString &iniPath)
{
    // Keys of the file that are not in the map stay as they are, and a key that is in both gets
    // the new value.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        file.setValue(it.key(), it.value());
    // QSettings keeps changes in memory and reports a failed write only through status(), so the
    // status is read after the sync and not after each setValue().
    file.sync();
    if (file.status() != QSettings::NoError)
        throw Error(iniWriteError(iniPath, file.status()));
}

// Sets values in an INI file (keeping the keys it holds already) with one
// write and one sync. QSettings itself takes a lock file and writes through
// a save file, syncing both: on a busy disk that took up to a second. Here
// QSettings composes the file in a scratch folder, and the result is written
// over the file once, with the given permissions from the start.
void writeSettingsFileOnce(const QString &iniPath, const QVariantMap &values, QFileDevice::Permissions permissions)
{
    // The X characters are replaced to make a new folder name. The folder goes with its contents
    // when this object does, also when an error is thrown below.
    QTemporaryDir scratch(scratchFolder() + QLatin1String("/okt-settings-XXXXXX"));
    if (!scratch.isValid())
        throw Error(iniWriteError(iniPath, QSettings::AccessError));
    const QString composed = scratch.filePath(QFileInfo(iniPath).fileName());
    // The copy brings in the keys that must survive. If it fails the work stops, since composing
    // from nothing would drop those keys from the real file. With no file yet, QSettings starts
    // empty.
    if (QFileInfo(iniPath).isFile() && !QFile::copy(iniPath, composed))
        throw Error(iniWriteError(iniPath, QSettings::AccessError));
    {
        // The inner block ends the QSettings object before the composed file is opened for
        // reading.
        QSettings settings(composed, QSettings::IniFormat);
        setValuesAndSync(settings, values, iniPath);
    }
    QFile input(composed);
    if (!input.open(QIODevice::ReadOnly))
        throw Error(iniWriteError(iniPath, QSettings::AccessError));
    const QByteArray content = input.readAll();

    // QSaveFile writes to a temporary file beside the target and renames it over the target in
    // commit(). Until then the old file is whole.
    QSaveFile output(iniPath);
    // The order matters: the mode is set before the first byte is written, so credentials never
    // sit in a file that others may read. A short write counts as a failure, and commit() is
    // reached only when each step before it worked.
    if (!output.open(QIODevice::WriteOnly) || !output.setPermissions(permissions)
        || output.write(content) != content.size() || !output.commit()) {
        // Leaving without commit() discards the temporary file, and the settings file keeps its
        // old content.
        throw Error(iniWriteError(iniPath, QSettings::AccessError));
    }
    // The permissions once more: an existing file's were taken over.
    QFile::setPermissions(iniPath, permissions);
}

} // namespace

// Works in a fixed order: links out of the way, all values collected and sealed, then the INI
// file, then network.xml. A link that cannot be removed, a failed sealing or a failed write of the
// INI file throws Error; the callers in this file catch it.
void PackageManagerCorePrivate::writeMaintenanceSettingsFiles()
{
    const QString targetDir = m_data.value(QStringLiteral("TargetDir")).toString();
    const Settings &settings = m_data.settings();
    const QString iniPath = QDir(targetDir).absoluteFilePath(settings.maintenanceToolIniFile());
    const QString networkPath = QDir(targetDir).absoluteFilePath(QStringLiteral("network.xml"));

    // An archive of the installation may have put a link where these files
    // go. The link goes, so that nothing is written through it, and nothing
    // it points to is copied into the installation's files.
    for (const QString &path : { iniPath, networkPath }) {
        QString error;
        if (!removeLinkAt(path, &error)) {
            throw Error(tr("Cannot remove the link \"%1\" in the way of the maintenance settings: %2")
                            .arg(QDir::toNativeSeparators(path), error));
        }
    }

    QVariantMap variables;
    const QHash<QString, QString> all = m_data.variables();
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        // These three are left out, so a later run of the maintenance tool does not find this
        // run's values in the file. The Variables entry is replaced as a whole, so older ones do
        // not linger either.
        if (it.key() == QLatin1String("RunProgram") || it.key() == QLatin1String("RunProgramArguments")
            || it.key() == QLatin1String("RunProgramDescription")) {
            continue;
        }
        // The counterpart of the replacement in readMaintenanceSettingsFiles(): the target
        // directory goes out of the value and the placeholder goes in.
        variables.insert(it.key(), replacePath(it.value(), targetDir, RelocatablePath, true));
    }

    bool iniCredentials = false;
    QVariantList defaultRepositories;
    // With saving switched off the list stays empty and is still written below, which clears a
    // list stored by an earlier run.
    if (settings.saveDefaultRepositories()) {
        const QSet<Repository> repositories = settings.defaultRepositories();
        // Taken by value, because the password is replaced by its sealed form for the file while
        // the settings go on using the clear one.
        for (Repository repository : repositories) {
            // Looks at the clear password, so it has to come before the sealing.
            iniCredentials = iniCredentials || holdsCredentials(repository);
            repository.setPassword(CredentialProtection::protect(repository.password()));
            defaultRepositories.append(QVariant::fromValue(repository));
        }
    }

    // Sealing can fail (no key can be made): then nothing is written, rather
    // than one file without the other or a password in the clear.
    bool xmlCredentials = false;
    const QByteArray xml = networkXml(settings, &xmlCredentials);

    const QVariantMap values { { QStringLiteral("Variables"), variables },
                               { QStringLiteral("DefaultRepositories"), defaultRepositories },
                               { QStringLiteral("FilesForDelayedDeletion"), m_filesForDelayedDeletion } };
    // An active client means that rights were gained, and the write then goes through the wrapper.
    // Otherwise this process composes and writes the file itself.
    if (RemoteClient::instance().isActive()) {
        // With administrator rights the elevated server writes the file.
        // A file that is to hold credentials is closed to others before
        // they are written into it.
        if (iniCredentials && QFile::exists(iniPath))
            QFile::setPermissions(iniPath, PrivateFilePermissions);
        {
            // The block ends the wrapper before the final mode is set on the file.
            QSettingsWrapper file(iniPath, QSettings::IniFormat);
            setValuesAndSync(file, values, iniPath);
        }
        // Gives the file its final mode in both cases: a file closed earlier is opened to others
        // again once it holds no credentials.
        QFile::setPermissions(iniPath, filePermissions(iniCredentials));
    } else {
        writeSettingsFileOnce(iniPath, values, filePermissions(iniCredentials));
    }

    QFile network(networkPath);
    if (network.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        // Set while the file is still empty, so that the passwords are not readable by others even
        // for a moment.
        network.setPermissions(filePermissions(xmlCredentials));
        network.write(xml);
        network.close();
    }
}

// Fills the variables, default repositories and files to delete from the INI file, then the
// proxies, user repositories and cache path from network.xml. It throws nothing itself: broken XML
// is logged, and what was read up to that point is kept.
void PackageManagerCorePrivate::readMaintenanceSettingsFiles(const QString &directory)
{
    Settings &settings = m_data.settingsRef();
    {
        QSettingsWrapper file(QDir(directory).absoluteFilePath(settings.maintenanceToolIniFile()),
                              QSettings::IniFormat);
        const QVariantMap variables = file.value(QStringLiteral("Variables")).toMap();
        for (auto it = variables.cbegin(); it != variables.cend(); ++it) {
            // With the tool now in /home/a/app, a stored @RELOCATABLE_PATH@/bin becomes
            // /home/a/app/bin.
            const QString value = replacePath(it.value().toString(), RelocatablePath, directory);
            // A variable that already has a value keeps it, except StartMenuDir, where the stored
            // value wins.
            if (!m_data.contains(it.key()) || m_data.value(it.key()).isNull()
                || it.key() == QLatin1String("StartMenuDir")) {
                m_data.setValue(it.key(), value);
            }
        }

        QSet<Repository> repositories;
        const QVariantList stored = file.value(QStringLiteral("DefaultRepositories")).toList();
        for (const QVariant &item : stored) {
            // An entry that cannot be turned into a repository is passed over, and the others
            // still count.
            if (!item.canConvert<Repository>())
                continue;
            Repository repository = item.value<Repository>();
            repository.setPassword(storedPassword(repository.password(),
                QStringLiteral("the repository %1").arg(repository.url().toString(QUrl::RemoveUserInfo))));
            repositories.insert(repository);
        }
        // An empty list leaves the default repositories of the settings in place, as after a write
        // with saving switched off.
        if (!repositories.isEmpty())
            settings.setDefaultRepositories(repositories);

        m_filesForDelayedDeletion = file.value(QStringLiteral("FilesForDelayedDeletion")).toStringList();
    }

    QFile network(QDir(directory).absoluteFilePath(QStringLiteral("network.xml")));
    // Without a network.xml the settings simply keep the values they have.
    if (!network.open(QIODevice::ReadOnly))
        return;
    QXmlStreamReader reader(&network);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::Invalid) {
            qCWarning(lcInstallerInstallLog).noquote() << reader.errorString();
            break;
        }
        if (!reader.isStartElement() || reader.name() != QLatin1String("Network"))
            continue;
        // Each branch must consume its element to the end, by reading its text, by a helper or by
        // skipping it. Otherwise the next step would land inside that element.
        while (reader.readNextStartElement()) {
            const QStringView name = reader.name();
            if (name == QLatin1String("Ftp")) {
                settings.setFtpProxy(readProxy(reader));
            } else if (name == QLatin1String("Http")) {
                settings.setHttpProxy(readProxy(reader));
            } else if (name == QLatin1String("Repositories")) {
                settings.addUserRepositories(readRepositories(reader));
            } else if (name == QLatin1String("ProxyType")) {
                bool ok = false;
                const int type = reader.readElementText().toInt(&ok);
                // Text that is not a number gives type 0; other numbers are cast without a range
                // check.
                settings.setProxyType(Settings::ProxyType(ok ? type : 0));
            } else if (name == QLatin1String("LocalCachePath")) {
                // The installation may be shared: a cache of the user who
                // chose it is not another user's (its lock and files are
                // that user's), so another user keeps a cache of their own.
                const QString path = reader.readElementText();
                if (belongsToCurrentUser(path)) {
                    settings.setLocalCachePath(path);
                } else if (!path.isEmpty()) {
                    qCDebug(lcInstallerInstallLog).noquote()
                        << QStringLiteral("Not using the cache \"%1\" stored with the installation: it belongs "
                                          "to another user; using \"%2\".").arg(path, settings.localCachePath());
                }
            } else {
                reader.skipCurrentElement();
            }
        }
        // An error ends the inner loop just as the closing tag does, so only this check tells them
        // apart. After an error atEnd() is true, and the outer loop stops too.
        if (reader.hasError())
            qCWarning(lcInstallerInstallLog).noquote() << reader.errorString();
    }
}

// For callers that go on whether or not the files could be written: an error is logged and not
// passed on. Rights are gained only when this user cannot write to the target directory.
void PackageManagerCorePrivate::writeMaintenanceSettingsFilesWithRights()
{
    const bool gainRights = !directoryWritable(m_core->value(QStringLiteral("TargetDir")));
    try {
        if (gainRights)
            m_core->gainAdminRights();
        writeMaintenanceSettingsFiles();
    } catch (const Error &error) {
        qCWarning(lcInstallerInstallLog).noquote() << error.message();
    }
    // Stands after the catch so that the rights are dropped when the write failed as well.
    if (gainRights)
        m_core->dropAdminRights();
}

// Gains no rights of its own and tells the caller about a failure through the result.
bool PackageManagerCore::writeMaintenanceSettingsFiles()
{
    try {
        d->writeMaintenanceSettingsFiles();
        return true;
    } catch (const Error &error) {
        qCWarning(lcInstallerInstallLog).noquote() << error.message();
        return false;
    }
}

// -- network and repository settings at run time

void PackageManagerCore::applyNetworkSettings()
{
    // A download still running uses the old settings, so it is cancelled first. Clearing the two
    // flags then marks the fetched metadata and the source list as out of date.
    cancelMetaInfoJob();
    d->m_metadataFetched = false;
    d->m_updateSourcesBuilt = false;

    // Only an existing installation has settings files to renew; an installer keeps the change in
    // memory.
    if (!isInstaller())
        d->writeMaintenanceSettingsFilesWithRights();

    NyUpdater::FileDownloaderFactory::setProxyFactory(proxyFactory());
    emit coreNetworkSettingsChanged();
}

// Tests the settings only and contacts no server. One enabled repository with a valid address is
// enough, and an empty set gives false.
bool PackageManagerCore::validRepositoriesAvailable() const
{
    const QSet<Repository> repositories = installerSettings().repositories();
    return std::any_of(repositories.cbegin(), repositories.cend(), [](const Repository &repository) {
        return repository.isEnabled() && repository.url().isValid();
    });
}

void PackageManagerCorePrivate::setCategoryEnabled(const RepositoryCategory &category, bool enabled)
{
    Settings &settings = m_data.settingsRef();
    QSet<RepositoryCategory> categories = settings.repositoryCategories();
    // Elements of a QSet cannot be changed in place, so the category is taken out, changed as a
    // copy and put back. If it is not in the set, nothing changes.
    if (!categories.remove(category))
        return;
    RepositoryCategory changed = category;
    changed.setEnabled(enabled);
    categories.insert(changed);
    settings.setRepositoryCategories(categories);
}

void PackageManagerCore::setRepositoryCategoryEnabled(const QString &displayName, bool enabled)
{
    const QSet<RepositoryCategory> categories = installerSettings().repositoryCategories();
    // The loop runs over its own copy of the set, which stays as it is while setCategoryEnabled()
    // replaces the set in the settings. Several categories may share a display name, and all of
    // them are switched.
    for (const RepositoryCategory &category : categories) {
        if (category.displayname() == displayName)
            d->setCategoryEnabled(category, enabled);
    }
}

void PackageManagerCore::addUserRepositories(const QStringList &repositories)
{
    QSet<Repository> set;
    for (const QString &repository : repositories)
        set.insert(Repository::fromUserInput(repository));
    installerSettings().addUserRepositories(set);
    // The maintenance tool keeps them at once, whatever the command does
    // afterwards; an installer hands them to the tool it writes.
    if (!isInstaller())
        d->writeMaintenanceSettingsFilesWithRights();
}

// Nothing is written to disk here, and networkXml() stores user repositories but not these.
void PackageManagerCore::setTemporaryRepositories(const QStringList &repositories, bool replace,
                                                  bool compressed)
{
    QSet<Repository> set;
    for (const QString &repository : repositories)
        set.insert(Repository::fromUserInput(repository, compressed));
    installerSettings().setTemporaryRepositories(set, replace);
}

bool PackageManagerCore::addLocalArchiveRepositories(const QStringList &archivePaths)
{
    QSet<Repository> set;
    for (const QString &path : archivePaths) {
        Repository repository(QUrl::fromLocalFile(path), false, true);
        repository.setEnabled(true);
        set.insert(repository);
    }
    // False tells the caller that no archive was given; the settings are then left alone.
    if (set.isEmpty())
        return false;
    installerSettings().addTemporaryRepositories(set, false);
    return true;
}

} // namespace Ostra
