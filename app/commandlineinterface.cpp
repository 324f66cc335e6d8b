#include <app/commandlineinterface.h>

#include <components/scriptengine.h>
#include <core/packagemanagercore.h>
#include <foundation/constants.h>
#include <foundation/errors.h>
#include <foundation/loggingcategories.h>
#include <foundation/settings.h>
#include <operations/init.h>

#include <QtCore/QDebug>

#include <functional>

namespace {

using namespace Ostra::CommandLineOptionNames;

// Runs one call of the core; an Ostra::Error from it ends the command with
// its message and exit code 1.
int guarded(const std::function<int()> &call)
{
    try {
        return call();
    } catch (const Ostra::Error &error) {
        qCCritical(Ostra::lcInstallerInstallLog).noquote() << error.message();
    }
    return 1;
}

int refuse(const char *warning)
{
    qCWarning(Ostra::lcInstallerInstallLog).noquote() << QLatin1String(warning);
    return 1;
}

} // namespace

CommandLineInterface::CommandLineInterface(int &argc, char *argv[])
    : SDKApp<QCoreApplication>(argc, argv)
{
    Ostra::initFramework();
}

CommandLineInterface::~CommandLineInterface()
{
    // The core goes while the application exists, and its remote client
    // with it: the keep-alive thread ends and the socket folder is removed.
    delete m_core;
    m_core = nullptr;
    m_positionalArguments.clear();
}

bool CommandLineInterface::initialize()
{
    QString errorMessage;
    if (!init(errorMessage)) {
        qCWarning(Ostra::lcInstallerInstallLog).noquote() << errorMessage;
        return false;
    }
    if (m_core->installerSettings().disableCommandLineInterface()) {
        qCWarning(Ostra::lcInstallerInstallLog)
            << "Command line interface support disabled from installer configuration by vendor!";
        return false;
    }

    m_positionalArguments = m_parser.positionalArguments();
    const QStringList arguments = m_positionalArguments;
    for (const QString &argument : arguments) {
        if (argument.contains(QLatin1Char('=')))
            m_positionalArguments.removeOne(argument);
    }

    QString command;
    if (!m_positionalArguments.isEmpty())
        command = m_positionalArguments.takeFirst();
    else
        qCDebug(Ostra::lcInstallerInstallLog) << "Command line interface initialized but no command argument found.";
    m_core->setCommandLineOptionNames(QStringList { command } + m_parser.optionNames());

    const QString script = controlScript();
    if (!script.isEmpty()) {
        m_core->controlScriptEngine()->loadScriptObject(QStringLiteral("Controller"), script);
        qCDebug(Ostra::lcInstallerInstallLog) << "Loaded control script" << script;
    }
    return true;
}

int CommandLineInterface::checkUpdates()
{
    if (!initialize())
        return 1;
    if (m_core->isInstaller())
        return refuse("Cannot check updates with installer.");
    return guarded([this] {
        return m_core->checkUpdatesFromCommandLine() == Ostra::PackageManagerCore::Success ? 0 : 1;
    });
}

int CommandLineInterface::listInstalledPackages()
{
    if (!initialize())
        return 1;
    if (m_core->isInstaller())
        return refuse("Cannot list installed packages with installer.");
    m_core->setPackageManager();
    m_core->listInstalledPackagesFromCommandLine(m_positionalArguments.value(0));
    return 0;
}

int CommandLineInterface::searchAvailablePackages()
{
    if (!initialize())
        return 1;
    if (!m_core->isInstaller())
        m_core->setPackageManager();
    const QString expression = m_positionalArguments.value(0);
    if (m_parser.isSet(Type)) {
        const QString type = m_parser.value(Type);
        if (type == QLatin1String("package")) {
            m_core->searchPackages(expression, parsePackageFilter());
        } else if (type == QLatin1String("alias")) {
            m_core->searchAliases(expression);
        } else {
            // Nothing to search for: say so instead of ending silently.
            qCWarning(Ostra::lcInstallerInstallLog).noquote()
                << QStringLiteral("Unknown type \"%1\"; use package or alias.").arg(type);
        }
    } else if (!m_core->searchAliases(expression)) {
        m_core->searchPackages(expression, parsePackageFilter());
    }
    return 0;
}

int CommandLineInterface::updatePackages()
{
    if (!initialize())
        return 1;
    if (m_core->isInstaller())
        return refuse("Cannot update packages with installer.");
    return guarded([this] { return m_core->updateComponentsFromCommandLine(m_positionalArguments); });
}

int CommandLineInterface::installPackages()
{
    if (!initialize())
        return 1;
    if (m_core->isInstaller() && !setTargetDir())
        return 1;
    if (m_positionalArguments.isEmpty() && !m_core->isInstaller())
        return refuse("Cannot perform default installation with maintenance tool.");
    return guarded([this] {
        if (!m_positionalArguments.isEmpty())
            return m_core->selectComponentsFromCommandLine(m_positionalArguments);
        return m_core->installDefaultComponentsFromCommandLine();
    });
}

int CommandLineInterface::uninstallPackages()
{
    if (!initialize())
        return 1;
    if (m_core->isInstaller())
        return refuse("Cannot uninstall packages with installer.");
    m_core->setPackageManager();
    return guarded([this] { return m_core->uninstallComponentsFromCommandLine(m_positionalArguments); });
}

int CommandLineInterface::removeInstallation()
{
    if (!initialize())
        return 1;
    if (m_core->isInstaller())
        return refuse("Cannot uninstall packages with installer.");
    m_core->setUninstaller();
    return guarded([this] { return m_core->uninstallEverythingFromCommandLine(); });
}

int CommandLineInterface::createOfflineInstaller(bool hybrid)
{
    if (!initialize())
        return 1;
    if (!m_core->isInstaller() || m_core->isOfflineOnly())
        return refuse("Offline installer can only be created with an online installer.");
    if (m_positionalArguments.isEmpty())
        return refuse("Missing components argument.");
    if (!setTargetDir())
        return 1;
    if (m_parser.isSet(OfflineInstallerName)) {
        m_core->setOfflineBinaryName(m_parser.value(OfflineInstallerName));
    } else {
        qCDebug(Ostra::lcInstallerInstallLog).noquote()
            << "No filename specified for the generated installer, using default name:"
            << m_core->offlineBinaryName();
    }
    return guarded([this, hybrid] {
        m_core->prepareOfflineGeneration(m_positionalArguments, hybrid);
        return m_core->status();
    });
}

int CommandLineInterface::clearLocalCache()
{
    if (!initialize())
        return 1;
    if (!m_core->clearLocalCache())
        return 1;
    qCDebug(Ostra::lcInstallerInstallLog) << "Cache cleared successfully!";
    return 0;
}

bool CommandLineInterface::setTargetDir()
{
    QString directory;
    if (m_parser.isSet(Root)) {
        directory = m_parser.value(Root);
    } else {
        directory = m_core->value(QStringLiteral("TargetDir"));
        qCDebug(Ostra::lcInstallerInstallLog).noquote()
            << "No target directory specified, using default value:" << directory;
    }
    if (!m_core->confirmTargetDirectory(directory))
        return false;
    const QString error = m_core->targetDirectoryError(directory);
    if (!error.isEmpty()) {
        qCWarning(Ostra::lcInstallerInstallLog).noquote() << error;
        return false;
    }
    m_core->setValue(QStringLiteral("TargetDir"), directory);
    return true;
}

QHash<QString, QString> CommandLineInterface::parsePackageFilter()
{
    QHash<QString, QString> filter;
    if (!m_parser.isSet(FilterPackages))
        return filter;
    const QStringList entries = m_parser.value(FilterPackages).split(QLatin1Char(','));
    for (const QString &entry : entries) {
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        const QString key = entry.left(equals).trimmed();
        const QString value = entry.mid(equals + 1).trimmed();
        if (equals >= 0 && entry.count(QLatin1Char('=')) == 1 && !key.isEmpty() && !value.isEmpty()) {
            filter.insert(key, value);
        } else {
            qCWarning(Ostra::lcInstallerInstallLog).noquote()
                << QLatin1String("Ignoring unknown entry ") + entry
                    + QLatin1String("in package filter arguments. Please use syntax \"element=regex,...\".");
        }
    }
    return filter;
}
