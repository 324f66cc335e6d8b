#include <app/sdkapp.h>
#include <app/signalcanceller.h>

#include <core/packagemanagercore.h>
#include <formats/binarycontent.h>
#include <formats/fileio.h>
#include <formats/installerfileengine.h>
#include <formats/resources.h>
#include <foundation/constants.h>
#include <foundation/errors.h>
#include <foundation/loggingcategories.h>
#include <foundation/logmanager.h>
#include <foundation/messageboxhandler.h>
#include <foundation/secretmask.h>
#include <foundation/settings.h>
#include <foundation/temppaths.h>
#include <repositories/filedownloaderfactory.h>

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFileInfo>
#include <QtCore/QMetaEnum>
#include <QtCore/QResource>
#include <QtCore/QTranslator>
#include <QtCore/QUuid>
#include <QtWidgets/QMessageBox>
#include <QtNetwork/QNetworkInformation>
#include <QtNetwork/QNetworkProxyFactory>

#include <exception>

namespace SDKAppHelpers {

namespace {

const QString &metaResourceRoot()
{
    static const QString root = QStringLiteral("/metadata");
    return root;
}

// Loads "<baseName>_<locale>" from the translation folders, the newer one
// first, and installs it. False when neither folder has it.
bool installTranslator(const QString &baseName, const QLocale &locale, QObject *parent)
{
    for (const QString &directory : { QStringLiteral(":/translations_new"), QStringLiteral(":/translations") }) {
        auto *translator = new QTranslator(parent);
        if (translator->load(locale, baseName, QStringLiteral("_"), directory)) {
            QCoreApplication::installTranslator(translator);
            return true;
        }
        delete translator;
    }
    return false;
}

using namespace Ostra::CommandLineOptionNames;

bool isCommandLineMode(const ArgumentParser &parser)
{
    if (parser.isSet(CheckUpdates))
        return true;
    const QStringList positional = parser.positionalArguments();
    for (const QString &word : commandWords()) {
        if (positional.contains(word))
            return true;
    }
    return false;
}

// The language of a graphical run: the configured translations, else the
// "lang" option, else the first system language with a translation.
QLocale loadLanguage(const ArgumentParser &parser, const Ostra::Settings &settings)
{
    QObject *application = QCoreApplication::instance();
    QLocale chosen(QLocale::English);
    const QStringList translations = settings.translations();
    if (!translations.isEmpty()) {
        for (const QString &name : translations) {
            auto *translator = new QTranslator(application);
            if (translator->load(name, QStringLiteral(":/translations")))
                QCoreApplication::installTranslator(translator);
            else
                delete translator;
        }
        const QString first = translations.constFirst();
        return QLocale(first.mid(first.indexOf(QLatin1Char('_')) + 1));
    }
    if (parser.isSet(Language)) {
        const QLocale locale(parser.value(Language));
        if (loadTranslations(locale, application))
            chosen = locale;
        return chosen;
    }
    const QStringList languages = QLocale::system().uiLanguages();
    for (const QString &language : languages) {
        const QLocale locale(language);
        if (loadTranslations(locale, application))
            return locale;
    }
    return chosen;
}

// The refusal text on an installer binary, which cannot change its run mode;
// otherwise the core runs with marker, flagged as the user's choice.
QString applyRunMode(Ostra::PackageManagerCore *core, qint64 marker, const char *refusal)
{
    if (core->isInstaller())
        return QObject::tr(refusal);
    core->setUserSetBinaryMarker(marker);
    return QString();
}

// The repository options in the order they are applied; each list must
// hold an entry, and a compressed repository must be an existing file.
struct RepositoryOption
{
    QLatin1String name;
    const char *emptyRefusal;
    bool files;
};
constexpr RepositoryOption repositoryOptions[] = {
    { AddRepository, QT_TR_NOOP("Empty repository list for option 'addRepository'."), false },
    { AddTempRepository, QT_TR_NOOP("Empty repository list for option 'addTempRepository'."), false },
    { SetTempRepository, QT_TR_NOOP("Empty repository list for option 'setTempRepository'."), false },
    { InstallCompressedRepository,
      QT_TR_NOOP("Empty repository list for option 'installCompressedRepository'."), true },
};

// The steps of the start-up sequence after the core exists; the first
// refusal is returned, an empty text when there is none.
QString configureCore(const ArgumentParser &parser, NyUpdater::InstanceGuard &runCheck,
                      Ostra::PackageManagerCore *core, bool commandLineMode)
{
    using Marker = Ostra::BinaryContent;
    Ostra::Settings &settings = core->installerSettings();

    const QLocale locale = commandLineMode ? QLocale(QLocale::English) : loadLanguage(parser, settings);

    // A lock held by another process alone does not refuse: a copy of
    // another program may use the same folder and application name. A lock
    // that cannot be taken at all (a file of another user's at its name)
    // refuses: the run would go on unguarded.
    if (runCheck.anotherInstanceRunning(NyUpdater::InstanceGuard::LockFileCheck)) {
        const QString lockError = runCheck.lockFileError();
        if (!lockError.isEmpty())
            return lockError;
        if (runCheck.anotherInstanceRunning(NyUpdater::InstanceGuard::ProcessListCheck)) {
            return QObject::tr("Another %1 instance is already running. Wait until it finishes, close it, "
                               "or restart your system.").arg(qAppName());
        }
    }

    // The options decide; without them the proxy stored in network.xml; with
    // none stored the system's proxies (the environment's variables).
    if (parser.isSet(NoProxy))
        settings.setProxyType(Ostra::Settings::NoProxy);
    else if (parser.isSet(SystemProxy) || !settings.containsValue(Ostra::ConfigurationKeys::ProxyType))
        settings.setProxyType(Ostra::Settings::SystemProxy);
    NyUpdater::FileDownloaderFactory::setProxyFactory(core->proxyFactory());

    if (const QString refusal = SDKAppHelpers::optionValueRefusal(parser); !refusal.isEmpty())
        return refusal;
    if (parser.isSet(CachePath))
        settings.setLocalCachePath(parser.value(CachePath));
    // The metadata cache opens on the path now configured.
    core->resetMetadataCache(true);

    if (parser.isSet(ShowVirtualComponents))
        Ostra::PackageManagerCore::setVirtualComponentsVisible(true);

    QString refusal;
    if (parser.isSet(StartUpdater) || parser.isSet(Updater))
        refusal = applyRunMode(core, Marker::UpdaterMarker, QT_TR_NOOP("Cannot start installer binary as updater."));
    if (refusal.isEmpty() && parser.isSet(StartPackageManager)) {
        refusal = applyRunMode(core, Marker::PackageManagerMarker,
                               QT_TR_NOOP("Cannot start installer binary as package manager."));
    }
    if (refusal.isEmpty() && parser.isSet(StartUninstaller)) {
        refusal = applyRunMode(core, Marker::MaintenanceToolMarker,
                               QT_TR_NOOP("Cannot start installer binary as uninstaller."));
    }
    if (!refusal.isEmpty())
        return refusal;

    for (const RepositoryOption &option : repositoryOptions) {
        if (!parser.isSet(option.name))
            continue;
        const QStringList list = repositories(parser.value(option.name));
        if (option.name == AddRepository)
            core->addUserRepositories(list);
        else
            core->setTemporaryRepositories(list, option.name == SetTempRepository, option.files);
    }

    if (parser.isSet(NoSizeChecking))
        core->setCheckAvailableSpace(false);
    Ostra::PackageManagerCore::setNoForceInstallation(parser.isSet(NoForceInstallations));
    Ostra::PackageManagerCore::setNoDefaultInstallation(parser.isSet(NoDefaultInstallations));
    Ostra::PackageManagerCore::setCreateLocalRepositoryFromBinary(
        parser.isSet(CreateLocalRepository) || settings.createLocalRepository());

    if (parser.isSet(MaxConcurrentOperations))
        core->setMaxConcurrentOperations(parser.value(MaxConcurrentOperations).toInt());

    if (parser.isSet(AcceptLicenses))
        core->setAutoAcceptLicenses();
    if (parser.isSet(ConfirmCommand))
        core->setAutoConfirmCommand();

    if (core->isCommandLineInstance()) {
        if (parser.isSet(AcceptMessages))
            core->autoAcceptMessageBoxes();
        if (parser.isSet(RejectMessages))
            core->autoRejectMessageBoxes();
        if (parser.isSet(DefaultAnswer))
            core->acceptMessageBoxDefaultButton();

        if (parser.isSet(AutoAnswer)) {
            applyAutoAnswers(parser.value(AutoAnswer).split(QLatin1Char(','), Qt::SkipEmptyParts),
                             &setMessageBoxAutomaticAnswer);
        }

        // identifier=answer pairs; an entry a=b=c answers a with b.
        if (parser.isSet(FileQuery)) {
            const QStringList entries = parser.value(FileQuery).split(QLatin1Char(','), Qt::SkipEmptyParts);
            for (const QString &entry : entries) {
                const QStringList parts = entry.split(QLatin1Char('='));
                if (parts.size() >= 2)
                    core->setFileDialogAutomaticAnswer(parts.at(0), parts.at(1));
            }
        }
    }

    core->setValue(QStringLiteral("UILanguage"), locale.name());
    emit core->defaultTranslationsLoadedForLanguage(locale);
    return QString();
}

} // namespace

QString optionValueRefusal(const ArgumentParser &parser)
{
    if (parser.isSet(CachePath) && parser.value(CachePath).isEmpty())
        return QObject::tr("Empty value for option 'cache-path'.");
    for (const RepositoryOption &option : repositoryOptions) {
        if (!parser.isSet(option.name))
            continue;
        const QStringList list = parser.value(option.name).split(QLatin1Char(','), Qt::SkipEmptyParts);
        if (list.isEmpty())
            return QObject::tr(option.emptyRefusal);
        for (const QString &file : list) {
            if (option.files && !QFileInfo::exists(file))
                return QObject::tr("The file %1 does not exist.").arg(file);
        }
    }
    if (parser.isSet(MaxConcurrentOperations)) {
        bool ok = false;
        parser.value(MaxConcurrentOperations).toInt(&ok);
        if (!ok)
            return QObject::tr("Invalid value for 'max-concurrent-operations'.");
    }
    // Only a command run answers questions by itself.
    if (isCommandLineMode(parser) && parser.isSet(AutoAnswer)) {
        const QStringList entries = parser.value(AutoAnswer).split(QLatin1Char(','), Qt::SkipEmptyParts);
        if (entries.isEmpty())
            return QObject::tr("Arguments missing for option %1").arg(AutoAnswer);
        return applyAutoAnswers(entries, [](const QString &, int) {}).trimmed();
    }
    return QString();
}

QString startUpLoggingRules(const ArgumentParser &parser, bool commandLineMode, int verboseLevel)
{
    if (parser.isSet(LoggingRules)) {
        const QString rules = parser.value(LoggingRules);
        // The option's help promises that no rules at all enable every category.
        if (rules.split(QLatin1Char(','), Qt::SkipEmptyParts).isEmpty()) {
            QString all = QStringLiteral("okt.* = true\njs = true\n");
            if (verboseLevel == 2)
                all += QStringLiteral("\nokt.developer.build = true\n");
            return all;
        }
        return Ostra::loggingFilterRules(Ostra::LoggingRuleSet::Custom, rules, verboseLevel);
    }
    return Ostra::loggingFilterRules(commandLineMode ? Ostra::LoggingRuleSet::Default
                                                     : Ostra::LoggingRuleSet::AllFramework,
                                     QString(), verboseLevel);
}

ServerAddress serverAddress(const ArgumentParser &parser)
{
    ServerAddress address;
    if (parser.isSet(StartClient)) {
        // As the server reads its value: the key from the last comma, so
        // that the socket path before it may hold commas of its own. An
        // empty part takes its default.
        const QString value = parser.value(StartClient);
        const qsizetype last = value.lastIndexOf(QLatin1Char(','));
        address.socketName = last < 0 ? value : value.left(last);
        address.key = last < 0 ? QString() : value.mid(last + 1);
        if (address.socketName.isEmpty())
            address.socketName = Ostra::Protocol::defaultSocketName();
        if (address.key.isEmpty())
            address.key = Ostra::Protocol::defaultAuthorizationKey();
        address.mode = Ostra::Protocol::Debug;
        return address;
    }
    address.socketName = QUuid::createUuid().toString();
    address.key = QUuid::createUuid().toString();
    address.mode = Ostra::Protocol::Production;
    return address;
}

bool init(const ArgumentParser &parser, NyUpdater::InstanceGuard &runCheck,
          QList<QByteArray> *metaResources, Ostra::PackageManagerCore **core, QString &errorMessage)
{
    using Ostra::BinaryContent;

    // The content: the maintenance tool's data file, else the installer
    // itself (or installer.dat beside it).
    const QString binary = binaryFile();
    QString dataFile;
    QFile file;
    QList<Ostra::OperationRecord> operations;
    Ostra::ResourceCollectionManager collections;
    qint64 marker = 0;
    try {
        dataFile = datFile(binary);
        file.setFileName(dataFile.isEmpty() ? binary : dataFile);
        const qint64 cookie = dataFile.isEmpty() ? BinaryContent::InstallerCookie : BinaryContent::DataFileCookie;
        Ostra::openDeviceForReading(&file);
        BinaryContent::readContent(&file, &operations, &collections, &marker, cookie);
    } catch (const Ostra::Error &error) {
        // A maintenance tool whose data file is damaged can still purge the
        // installation, from its components file and the records of the
        // extracted files.
        const QStringList positional = parser.positionalArguments();
        if (!dataFile.isEmpty()
            && (positional.contains(Ostra::CommandWords::Purge) || positional.contains(Ostra::CommandWords::PurgeShort))) {
            qCWarning(Ostra::lcInstallerInstallLog).noquote()
                << QCoreApplication::translate("SDKApp", "Cannot read the data file \"%1\": %2 The installation is "
                                                          "purged from its components file and the records of "
                                                          "the extracted files.")
                       .arg(QDir::toNativeSeparators(dataFile), error.message());
            operations.clear();
            collections.clear();
            marker = BinaryContent::MaintenanceToolMarker;
        } else {
            // A maintenance tool copied out of its installation folder has
            // no data of its own: say which file was read and where the
            // data is looked for.
            const QString folder = QFileInfo(QCoreApplication::applicationFilePath()).absolutePath();
            throw Ostra::Error(QCoreApplication::translate("SDKApp",
                "Cannot read the installer data of \"%1\": %2 An installer carries its data; a maintenance "
                "tool reads it from \"installer.dat\" and \"%3.dat\" in its installation folder \"%4\".")
                    .arg(QDir::toNativeSeparators(dataFile.isEmpty() ? binary : dataFile), error.message(),
                         QCoreApplication::applicationName(), QDir::toNativeSeparators(folder)));
        }
    }
    if (marker != BinaryContent::InstallerMarker)
        file.close();

    const bool commandLineMode = isCommandLineMode(parser);
    QLoggingCategory::setFilterRules(
        startUpLoggingRules(parser, commandLineMode, Ostra::LogManager::instance().verboseLevel()));

    qCDebug(Ostra::lcInstallerInstallLog).noquote()
        << "Arguments:" << parser.maskedArguments().join(QLatin1String(", "));

    if (!commandLineMode) {
        const QStringList given = parser.optionNames();
        for (const QString &name : given) {
            if (parser.optionFlags(name) & ArgumentParser::CommandLineOnly) {
                qCWarning(Ostra::lcInstallerInstallLog).noquote()
                    << QLatin1String("Found command line only option ") + name
                        + QLatin1String(". This will not have any effect when running in graphical mode.");
            }
        }
    }

    dumpResourceTree();

    registerMetaResources(collections.collectionByName(Ostra::metaResourcesCollectionName()), metaResources);
    Ostra::BinaryFormatEngineHandler::instance()->registerResourceCollections(collections.collections());

    const QHash<QString, QString> parameters = userArguments(parser.positionalArguments());

    const ServerAddress address = serverAddress(parser);
    *core = new Ostra::PackageManagerCore(marker, operations, dataFile, address.socketName, address.key,
                                          address.mode, parameters, commandLineMode);

    // Owned by the core: signals cancel its runs for as long as it exists.
    new SignalCanceller(*core);

    errorMessage = configureCore(parser, runCheck, *core, commandLineMode);
    return errorMessage.isEmpty();
}

QString binaryFile()
{
    const QString executable = QCoreApplication::applicationFilePath();
    const QString installerDat =
        QFileInfo(executable).absoluteDir().absoluteFilePath(QStringLiteral("installer.dat"));
    return QFileInfo::exists(installerDat) ? installerDat : executable;
}

QString datFile(const QString &binaryFile)
{
    // The search for the data file (and which ".dat" files it may take) is
    // the binary content's own; given the binary itself it looks no further.
    const Ostra::BinaryContent::ContentFile content =
        Ostra::BinaryContent::findContentFile(binaryFile, QCoreApplication::applicationName());
    if (content.marker != Ostra::BinaryContent::MaintenanceToolMarker)
        return QString();
    return content.contentFile;
}

void dumpResourceTree()
{
    const QLoggingCategory &category = Ostra::lcDeveloperBuild();
    if (!category.isDebugEnabled())
        return;
    qCDebug(category) << "Resource tree:";
    QDirIterator it(QStringLiteral(":/"), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.startsWith(QLatin1String(":/qt-project.org")))
            continue;
        qCDebug(category).noquote() << QLatin1String("    ") + path;
    }
}

void registerMetaResources(const Ostra::ResourceBundle &resources, QList<QByteArray> *registered)
{
    const QList<QSharedPointer<Ostra::Resource>> list = resources.resources();
    for (const QSharedPointer<Ostra::Resource> &resource : list) {
        const bool openedHere = !resource->isOpen();
        if (openedHere && !resource->open())
            continue;
        if (resource->seek(0)) {
            const QByteArray data = resource->readAll();
            if (!data.isEmpty()
                && QResource::registerResource(reinterpret_cast<const uchar *>(data.constData()),
                                               metaResourceRoot())) {
                // The registered tree points into these bytes: they stay alive
                // until they are unregistered.
                registered->append(data);
            }
        }
        if (openedHere)
            resource->close();
    }
}

void unregisterMetaResources(const QList<QByteArray> &registered)
{
    for (const QByteArray &data : registered)
        QResource::unregisterResource(reinterpret_cast<const uchar *>(data.constData()), metaResourceRoot());
}

QHash<QString, QString> userArguments(const QStringList &positionalArguments)
{
    QHash<QString, QString> parameters;
    for (const QString &argument : positionalArguments) {
        const qsizetype equals = argument.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        parameters.insert(argument.left(equals), argument.mid(equals + 1));
    }
    return parameters;
}

bool loadTranslations(const QLocale &locale, QObject *parent)
{
    const QLoggingCategory &category = Ostra::lcDeveloperBuild();
    const QString language = QLocale::languageToString(locale.language());
    if (!installTranslator(QStringLiteral("qt"), locale, parent)
        && locale.language() != QLocale::English) {
        qCWarning(category).noquote() << "Could not load Qt translation for language" << language;
        return false;
    }
    // The framework's texts are English: only another language misses them.
    if (!installTranslator(QStringLiteral("okt"), locale, parent)
        && locale.language() != QLocale::English)
        qCWarning(category).noquote() << "Could not load OKT translation for language" << language;
    return true;
}

QStringList repositories(const QString &optionValue)
{
    const QStringList list = optionValue.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &entry : list) {
        // A URL may carry a user name and password; they stay out of the log.
        qCDebug(Ostra::lcInstallerInstallLog).noquote()
            << "Adding custom repository:" << Ostra::maskSecrets(entry);
    }
    return list;
}

QString applyAutoAnswers(const QStringList &entries,
                         const std::function<void(const QString &identifier, int button)> &store)
{
    const QMetaObject &metaObject = QMessageBox::staticMetaObject;
    for (const QString &entry : entries) {
        if (!entry.contains(QLatin1Char('='))) {
            return QObject::tr("Incorrect arguments for %1")
                .arg(Ostra::CommandLineOptionNames::AutoAnswer);
        }
        const int enumIndex = metaObject.indexOfEnumerator("StandardButton");
        if (enumIndex < 0)
            continue;
        const QStringList parts = entry.split(QLatin1Char('='));
        const QString buttonName = QLatin1String("QMessageBox::") + parts.at(1);
        bool ok = false;
        const int button = metaObject.enumerator(enumIndex).keyToValue(buttonName.toLatin1().constData(), &ok);
        if (!ok)
            return QObject::tr("Invalid button value %1 ").arg(buttonName);
        store(parts.at(0), button);
    }
    return QString();
}

void setMessageBoxAutomaticAnswer(const QString &identifier, int button)
{
    Ostra::MessageBoxHandler::instance()->setAnswerForIdentifier(
        identifier, static_cast<QMessageBox::StandardButton>(button));
}

QString controlScript(const ArgumentParser &parser, const Ostra::PackageManagerCore *core)
{
    const QString option = Ostra::CommandLineOptionNames::Script;
    if (parser.isSet(option)) {
        const QString path = parser.value(option);
        if (!QFileInfo::exists(path))
            qCDebug(Ostra::lcInstallerInstallLog) << "Script file does not exist.";
        return path;
    }
    if (core) {
        const QString configured = core->installerSettings().controlScript();
        if (!configured.isEmpty())
            return QLatin1String(":/metadata/installer-config/") + configured;
    }
    return QString();
}

QString lockFilePath()
{
    // Where other users cannot plant a link at the lock's fixed name: the
    // user's runtime folder, else the temporary folder, where a file that
    // is not ours refuses the run.
    QString folder = Ostra::userRuntimeDirectory();
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder + QLatin1Char('/') + QCoreApplication::applicationName() + QLatin1String("1234865.lock");
}

void loadNetworkInformation()
{
    // Without a backend (no network manager on the bus) the downloads simply
    // get no reachability notices.
    QNetworkInformation::loadDefaultBackend();
}

bool notifyGuarded(const std::function<bool()> &notify)
{
    try {
        return notify();
    } catch (const Ostra::Error &error) {
        qFatal("Exception thrown: %s", error.message().toLocal8Bit().constData());
    } catch (const std::exception &error) {
        qFatal("Exception thrown: %s", error.what());
    } catch (...) {
        qFatal("Unknown exception caught.");
    }
    return false;
}

} // namespace SDKAppHelpers
