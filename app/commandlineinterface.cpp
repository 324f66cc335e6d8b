#include <app/commandlineinterface.h>

#include <app/consoleprogress.h>
#include <app/signalcanceller.h>

#include <components/scriptengine.h>
#include <core/packagemanagercore.h>
#include <foundation/consoleutils.h>
#include <foundation/constants.h>
#include <foundation/errors.h>
#include <foundation/exitcodes.h>
#include <foundation/loggingcategories.h>
#include <foundation/messageboxhandler.h>
#include <foundation/settings.h>
#include <operations/init.h>

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>

#include <algorithm>

#include <functional>

namespace {

using namespace Ostra::CommandLineOptionNames;

using Ostra::ExitCode;
using Ostra::toInt;

constexpr int Failure = toInt(ExitCode::Failure);

// Runs one call of the core; an Ostra::Error from it ends the command with
// its message as the error line and the failure code.
int guarded(const std::function<int()> &call)
{
    try {
        return call();
    } catch (const Ostra::ConsoleInterrupted &interrupted) {
        qCWarning(Ostra::lcInstallerInstallLog).noquote() << interrupted.message();
        return toInt(ExitCode::Canceled);
    } catch (const Ostra::Error &error) {
        qCCritical(Ostra::lcInstallerInstallLog).noquote() << error.message();
    }
    return Failure;
}

// A command this binary cannot run, or one missing its arguments: wrong
// usage, refused before anything ran.
int refuse(const char *warning)
{
    qCWarning(Ostra::lcInstallerInstallLog).noquote() << QLatin1String(warning);
    return toInt(ExitCode::Usage);
}

// A pattern of list or search that is no regular expression is wrong usage:
// said, rather than taken for a pattern that matches nothing.
bool isValidPattern(const QString &pattern)
{
    const QRegularExpression expression(pattern);
    if (expression.isValid())
        return true;
    qCCritical(Ostra::lcInstallerInstallLog).noquote()
        << QStringLiteral("Invalid regular expression \"%1\": %2.").arg(pattern, expression.errorString());
    return false;
}

int searchExitCode(Ostra::PackageManagerCore::SearchResult result)
{
    // Nothing found is an answer of the query.
    return result == Ostra::PackageManagerCore::SearchFailed ? Failure : toInt(ExitCode::Success);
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
    m_progress.reset();
    if (m_core) {
        if (SignalCanceller *canceller = m_core->findChild<SignalCanceller *>())
            canceller->handlePendingSignals();
    }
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
    m_progress = std::make_unique<ConsoleProgress>(m_core);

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
        return Failure;
    if (m_core->isInstaller())
        return refuse("Cannot check updates with installer.");
    return guarded([this] { return m_core->checkUpdatesFromCommandLine(); });
}

int CommandLineInterface::listInstalledPackages()
{
    if (!initialize())
        return Failure;
    if (m_core->isInstaller())
        return refuse("Cannot list installed packages with installer.");
    if (!isValidPattern(m_positionalArguments.value(0)))
        return toInt(ExitCode::Usage);
    m_core->setPackageManager();
    // A listing of a components file that cannot be read would pass an
    // installation off as empty.
    const QString damage = m_core->installedPackagesError();
    if (!damage.isEmpty()) {
        qCCritical(Ostra::lcInstallerInstallLog).noquote() << tr("Cannot list the installed packages: %1").arg(damage);
        return Failure;
    }
    return guarded([this] {
        m_core->listInstalledPackagesFromCommandLine(m_positionalArguments.value(0));
        return toInt(ExitCode::Success);
    });
}

int CommandLineInterface::searchAvailablePackages()
{
    if (!initialize())
        return Failure;
    const QString expression = m_positionalArguments.value(0);
    const QHash<QString, QString> filter = parsePackageFilter();
    if (!isValidPattern(expression) || !std::all_of(filter.cbegin(), filter.cend(), isValidPattern))
        return toInt(ExitCode::Usage);
    if (!m_core->isInstaller())
        m_core->setPackageManager();
    if (m_parser.isSet(Type)) {
        const QString type = m_parser.value(Type);
        if (type == QLatin1String("package"))
            return searchExitCode(m_core->searchPackages(expression, filter));
        if (type == QLatin1String("alias"))
            return searchExitCode(m_core->searchAliases(expression));
        // Nothing to search for: a wrong value is wrong usage.
        qCCritical(Ostra::lcInstallerInstallLog).noquote()
            << QStringLiteral("Unknown type \"%1\"; use package or alias.").arg(type);
        return toInt(ExitCode::Usage);
    }
    const Ostra::PackageManagerCore::SearchResult aliases = m_core->searchAliases(expression);
    if (aliases != Ostra::PackageManagerCore::NothingFound)
        return searchExitCode(aliases);
    return searchExitCode(m_core->searchPackages(expression, filter));
}

int CommandLineInterface::updatePackages()
{
    if (!initialize())
        return Failure;
    if (m_core->isInstaller())
        return refuse("Cannot update packages with installer.");
    return guarded([this] { return m_core->updateComponentsFromCommandLine(m_positionalArguments); });
}

int CommandLineInterface::installPackages()
{
    if (!initialize())
        return Failure;
    if (m_positionalArguments.isEmpty() && !m_core->isInstaller())
        return refuse("Cannot perform default installation with maintenance tool.");
    return guarded([this] {
        if (m_core->isInstaller()) {
            if (const int code = setTargetDir(); code != toInt(ExitCode::Success))
                return code;
        }
        if (!m_positionalArguments.isEmpty())
            return m_core->selectComponentsFromCommandLine(m_positionalArguments);
        return m_core->installDefaultComponentsFromCommandLine();
    });
}

int CommandLineInterface::uninstallPackages()
{
    if (!initialize())
        return Failure;
    if (m_core->isInstaller())
        return refuse("Cannot uninstall packages with installer.");
    m_core->setPackageManager();
    return guarded([this] { return m_core->uninstallComponentsFromCommandLine(m_positionalArguments); });
}

int CommandLineInterface::removeInstallation()
{
    if (!initialize())
        return Failure;
    if (m_core->isInstaller())
        return refuse("Cannot uninstall packages with installer.");
    m_core->setUninstaller();
    return guarded([this] { return m_core->uninstallEverythingFromCommandLine(); });
}

int CommandLineInterface::createOfflineInstaller(bool hybrid)
{
    if (!initialize())
        return Failure;
    if (!m_core->isInstaller() || m_core->isOfflineOnly())
        return refuse("Offline installer can only be created with an online installer.");
    if (m_positionalArguments.isEmpty())
        return refuse("Missing components argument.");
    return guarded([this, hybrid] {
        if (const int code = setTargetDir(); code != toInt(ExitCode::Success))
            return code;
        if (m_parser.isSet(OfflineInstallerName)) {
            m_core->setOfflineBinaryName(m_parser.value(OfflineInstallerName));
        } else {
            qCDebug(Ostra::lcInstallerInstallLog).noquote()
                << "No filename specified for the generated installer, using default name:"
                << m_core->offlineBinaryName();
        }
        return m_core->prepareOfflineGeneration(m_positionalArguments, hybrid);
    });
}

int CommandLineInterface::clearLocalCache()
{
    if (!initialize())
        return Failure;
    QString error;
    if (!m_core->clearLocalCache(&error)) {
        qCCritical(Ostra::lcInstallerInstallLog).noquote()
            << (error.isEmpty() ? QStringLiteral("Cannot clear the local metadata cache.") : error);
        return Failure;
    }
    qCDebug(Ostra::lcInstallerInstallLog) << "Cache cleared successfully!";
    return toInt(ExitCode::Success);
}

int CommandLineInterface::setTargetDir()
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
        return targetDirectoryRefusal(directory);
    const QString error = m_core->targetDirectoryError(directory);
    if (!error.isEmpty()) {
        qCWarning(Ostra::lcInstallerInstallLog).noquote() << error;
        return Failure;
    }
    m_core->setValue(QStringLiteral("TargetDir"), directory);
    return toInt(ExitCode::Success);
}

int CommandLineInterface::targetDirectoryRefusal(const QString &directory) const
{
    // A file in the directory's place and an installation there were
    // reported as such.
    const QString tool = QDir(directory).filePath(m_core->installerSettings().maintenanceToolName());
    if (!QFileInfo(directory).isDir() || (QFileInfo::exists(tool) && QFileInfo::exists(tool + QLatin1String(".dat"))))
        return Failure;
    const QString identifier = QStringLiteral("OverwriteTargetDirectory");
    if (Ostra::MessageBoxHandler::instance()->isUnanswered(identifier)) {
        qCCritical(Ostra::lcInstallerInstallLog).noquote()
            << QStringLiteral("\"%1\" is not empty, and nobody can confirm installing into it: the output "
                              "is not associated with a terminal. Confirm it with --auto-answer %2=Yes.")
                   .arg(directory, identifier);
        return Failure;
    }
    qCWarning(Ostra::lcInstallerInstallLog).noquote()
        << QStringLiteral("Installation aborted: \"%1\" is not empty and was not confirmed.").arg(directory);
    return toInt(ExitCode::Declined);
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
