#include <core/packagemanagercore.h>
#include <core/packagemanagercore_p.h>

#include <components/component.h>
#include <components/componentalias.h>
#include <components/componentmodel.h>
#include <foundation/consoleutils.h>
#include <foundation/errors.h>
#include <foundation/exitcodes.h>
#include <foundation/logmanager.h>
#include <foundation/loggingcategories.h>
#include <foundation/repositorycategory.h>
#include <foundation/settings.h>

#include <QtCore/QDebug>
#include <QtCore/QRegularExpression>

#include <algorithm>
#include <cstdio>

// The flows of the command-line commands and their console questions. Their
// lines go to the general log category, composed like a debug stream: text
// values quoted, the program's own literals not.

namespace Ostra {

namespace {

// A case-insensitive expression over component names; an invalid one is
// reported and matches nothing.
QRegularExpression nameExpression(const QString &pattern)
{
    QRegularExpression expression(pattern, QRegularExpression::CaseInsensitiveOption);
    if (!expression.isValid()) {
        qWarning().noquote() << QStringLiteral("Invalid regular expression \"%1\": %2")
                                    .arg(pattern, expression.errorString());
    }
    return expression;
}

bool matches(const QRegularExpression &expression, const QString &text)
{
    return expression.isValid() && expression.match(text).hasMatch();
}

// Reads answers to the prompt until one is a word of the list or its first
// letter, ignoring case, and returns that word's index. An unknown answer is
// logged and the prompt shown again. Standard input that has ended cannot
// answer: that is an error, never a question asked again without end.
int readConsoleAnswer(const PackageManagerCore *core, const QString &prompt, const QStringList &words)
{
    if (!core->isCommandLineInstance()) {
        throw Error(PackageManagerCore::tr("Cannot ask \"%1\": there is no console to answer on.")
                        .arg(prompt));
    }
    forever {
        const QString answer = core->readConsoleLine(prompt);
        if (answer.isEmpty() && (std::feof(stdin) || std::ferror(stdin))) {
            throw Error(PackageManagerCore::tr("No answer to \"%1\": standard input has ended.")
                            .arg(prompt));
        }
        for (qsizetype i = 0; i < words.size(); ++i) {
            const QString &word = words.at(i);
            if (answer.compare(word, Qt::CaseInsensitive) == 0
                || answer.compare(word.left(1), Qt::CaseInsensitive) == 0) {
                return int(i);
            }
        }
        qDebug() << "Unknown answer:" << answer;
    }
}

// A failed command prints one error line with its cause.
int failure(const QString &cause)
{
    qCritical().noquote() << cause;
    return toInt(ExitCode::Failure);
}

} // namespace

// The exit code after a run or a fetch did not succeed: a cancel as such,
// anything else a failure with the core's error text as its cause, so that
// a failed step never reads as success.
int PackageManagerCorePrivate::commandLineExitCode(const QString &fallbackCause) const
{
    if (m_status == PackageManagerCore::Canceled) {
        qDebug() << "Installation canceled.";
        return toInt(ExitCode::Canceled);
    }
    return failure(m_error.isEmpty() ? fallbackCause : m_error);
}

// -- the commands

int PackageManagerCore::checkUpdatesFromCommandLine()
{
    setUpdater();
    d->enableAllRepositoryCategories();
    if (!loadRemoteComponentTree())
        return d->commandLineExitCode(tr("Cannot check for updates."));
    const QList<Component *> roots = components(Root);
    // No update is an answer of the query, not a failure: an empty listing,
    // which a script reads like any other.
    if (roots.isEmpty())
        qWarning() << "There are currently no updates available.";
    LogManager::instance().printUpdates(roots);
    return toInt(ExitCode::Success);
}

void PackageManagerCore::listInstalledPackagesFromCommandLine(const QString &regexp)
{
    setPackageViewer();
    if (d->m_interruptedRunPending)
        throw Error(tr("Cannot list the installed packages. %1").arg(d->interruptedRunPendingMessage()));
    const QMap<QString, NyUpdater::LocalPackage> installed = installedPackages();
    if (!regexp.isEmpty())
        qDebug() << "Searching packages with regular expression:" << regexp;
    const QRegularExpression expression = nameExpression(regexp);
    QList<NyUpdater::LocalPackage> matching;
    for (auto it = installed.cbegin(); it != installed.cend(); ++it) {
        if (matches(expression, it.key()))
            matching.append(it.value());
    }
    LogManager::instance().printLocalPackages(matching);
}

// The remote packages and the components built from them for a search.
// One fetch per process: a list read before is used again.
bool PackageManagerCorePrivate::loadPackagesForSearch(QList<NyUpdater::Update *> *packages)
{
    bool built = true;
    if (m_remoteTreeFetched) {
        *packages = remotePackageTree();
        if (m_rootComponents.isEmpty())
            built = fetchAllPackages(*packages, {});
    } else {
        built = fetchRepositoryMetadata(0) && buildUpdateSources(false);
        if (built) {
            *packages = remotePackageTree();
            built = !packages->isEmpty() && fetchAllPackages(*packages, {});
        }
    }
    if (!built) {
        QString cause = PackageManagerCore::tr("There was a problem with loading the package data.");
        if (!m_error.isEmpty())
            cause += QLatin1Char(' ') + m_error;
        failure(cause);
    }
    return built;
}

PackageManagerCore::SearchResult PackageManagerCore::searchPackages(const QString &regexp,
                                                                    const QHash<QString, QString> &filters)
{
    setPackageViewer();
    d->enableAllRepositoryCategories();
    qDebug() << "Searching packages with regular expression:" << regexp;
    // The model exists before the tree is built, so that it shows the tree.
    ComponentModel *model = defaultComponentModel();

    QList<NyUpdater::Update *> packages;
    if (!d->loadPackagesForSearch(&packages))
        return SearchFailed;

    const QRegularExpression expression = nameExpression(regexp);
    QHash<QString, QRegularExpression> filterExpressions;
    for (auto it = filters.cbegin(); it != filters.cend(); ++it)
        filterExpressions.insert(it.key(), nameExpression(it.value()));

    QList<NyUpdater::Update *> found;
    for (NyUpdater::Update *package : std::as_const(packages)) {
        const QString name = package->data(QStringLiteral("Name")).toString();
        Component *component = componentByName(name);
        if (!component || !model->indexFromComponentName(component->treeName()).isValid())
            continue;
        if (!matches(expression, name))
            continue;
        bool kept = true;
        for (auto filter = filterExpressions.cbegin(); kept && filter != filterExpressions.cend(); ++filter) {
            const QString value = component->value(filter.key());
            kept = !value.isEmpty() && matches(filter.value(), value);
        }
        if (kept)
            found.append(package);
    }
    if (found.isEmpty())
        qDebug() << "No matching packages found.";
    // Also an empty listing is a document, for the scripts that read it.
    LogManager::instance().printAvailablePackages(found, installedPackages());
    return found.isEmpty() ? NothingFound : Found;
}

PackageManagerCore::SearchResult PackageManagerCore::searchAliases(const QString &regexp)
{
    setPackageViewer();
    d->enableAllRepositoryCategories();
    qDebug() << "Searching aliases with regular expression:" << regexp;
    defaultComponentModel();

    // Building the components fills the alias table from the definitions.
    QList<NyUpdater::Update *> packages;
    if (!d->loadPackagesForSearch(&packages))
        return SearchFailed;
    const QRegularExpression expression = nameExpression(regexp);
    QList<ComponentAlias *> found;
    for (ComponentAlias *alias : std::as_const(d->m_componentAliases)) {
        if (!matches(expression, alias->name()))
            continue;
        if (alias->isVirtual() && !virtualComponentsVisible())
            continue;
        found.append(alias);
    }
    if (found.isEmpty()) {
        qDebug() << "No matching package aliases found.";
        return NothingFound;
    }
    std::sort(found.begin(), found.end(), [](const ComponentAlias *a, const ComponentAlias *b) {
        return a->name() < b->name();
    });
    LogManager::instance().printAliases(found);
    return Found;
}

int PackageManagerCore::selectComponentsFromCommandLine(const QStringList &names)
{
    if (!isInstaller()) {
        setPackageManager();
        const QStringList installed = installedPackages().keys();
        QSet<QString> all(installed.cbegin(), installed.cend());
        all.unite(QSet<QString>(names.cbegin(), names.cend()));
        if (all.size() == installed.size()) {
            qDebug() << "Components already installed.";
            return toInt(ExitCode::NothingToDo);
        }
    }
    return d->installSelectedFromCommandLine(names);
}

int PackageManagerCore::installDefaultComponentsFromCommandLine()
{
    d->m_commandLineDefaultInstall = true;
    ComponentModel *model = defaultComponentModel();
    if (!loadRemoteComponentTree())
        return d->commandLineExitCode(tr("Cannot load the components."));
    if (model->checkedState().testFlag(ComponentModel::AllUnchecked)) {
        qDebug() << "No components available for default installation.";
        return toInt(ExitCode::NothingToDo);
    }
    const int code = d->confirmAndRunFromCommandLine();
    if (code == toInt(ExitCode::Success))
        qDebug() << "Components installed successfully.";
    return code;
}

int PackageManagerCore::updateComponentsFromCommandLine(const QStringList &names)
{
    setUpdater();
    ComponentModel *model = updaterComponentModel();

    if (!names.isEmpty()) {
        bool additionalSearched = false;
        if (!loadTreeWithAdditionalRepositories(names, &additionalSearched)) {
            if (status() == Canceled)
                return d->commandLineExitCode(QString());
            return failure(d->m_error.isEmpty()
                               ? tr("No components available for update with the current selection.")
                               : d->m_error);
        }
    } else {
        d->enableAllRepositoryCategories();
        if (!loadRemoteComponentTree())
            return d->commandLineExitCode(tr("Cannot load the components."));
    }

    const QList<Component *> selection = componentsMarkedForInstallation();
    if (selection.isEmpty()) {
        qDebug() << "No updates available.";
        return toInt(ExitCode::NothingToDo);
    }

    const auto setChecked = [model](Component *component, Qt::CheckState state) {
        model->setData(model->indexFromComponentName(component->treeName()), state, Qt::CheckStateRole);
    };
    const bool mandatory = std::any_of(selection.cbegin(), selection.cend(), [](Component *component) {
        return component->value(QStringLiteral("Essential"), QStringLiteral("false"))
                   .compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
            || component->isForcedUpdate();
    });
    if (mandatory) {
        // Essential updates go alone; the others follow after a restart.
        const int code = d->confirmAndRunFromCommandLine();
        if (code == toInt(ExitCode::Success)) {
            qDebug() << "Essential components updated successfully. Please restart maintenancetool "
                        "to update other components.";
        }
        return code;
    }

    if (!names.isEmpty()) {
        QList<Component *> chosen;
        for (Component *component : selection) {
            if (names.contains(component->name()))
                chosen.append(component);
            else
                setChecked(component, Qt::Unchecked);
        }
        if (chosen.isEmpty()) {
            qDebug() << "No updates available for selected components.";
            return toInt(ExitCode::NothingToDo);
        }
        for (Component *component : std::as_const(chosen))
            setChecked(component, Qt::Checked);
    } else {
        for (Component *component : selection)
            setChecked(component, Qt::Checked);
    }
    const int code = d->confirmAndRunFromCommandLine();
    if (code == toInt(ExitCode::Success))
        qDebug() << "Components updated successfully.";
    return code;
}

int PackageManagerCore::uninstallComponentsFromCommandLine(const QStringList &names)
{
    if (names.isEmpty()) {
        qCritical() << "No components selected for uninstallation.";
        return toInt(ExitCode::Usage);
    }
    ComponentModel *model = defaultComponentModel();
    if (!fetchLocalPackagesTree())
        return d->commandLineExitCode(tr("Cannot read the installed components."));

    // Every name must be removable, or nothing is removed.
    QStringList refused;
    QList<Component *> chosen;
    for (const QString &name : names) {
        Component *component = componentByName(name);
        if (!component) {
            qWarning().noquote() << QLatin1String("Cannot uninstall component ") + name
                    + QLatin1String(". Component not found in install tree.");
            refused.append(name);
        } else if (!checkComponentUninstallable(name)) {
            refused.append(name);
        } else {
            chosen.append(component);
        }
    }
    if (!refused.isEmpty()) {
        return failure(tr("Cannot uninstall %1: not installed or not removable. Nothing was removed.")
                           .arg(refused.join(QLatin1String(", "))));
    }
    for (Component *component : std::as_const(chosen)) {
        model->setData(model->indexFromComponentName(component->treeName()), Qt::Unchecked,
                       Qt::CheckStateRole);
    }
    const int code = d->confirmAndRunFromCommandLine();
    if (code == toInt(ExitCode::Success))
        qDebug() << "Components uninstalled successfully";
    return code;
}

int PackageManagerCore::uninstallEverythingFromCommandLine()
{
    setCompleteUninstallation(true);
    qDebug() << "Complete uninstallation was chosen.";
    if (autoConfirmCommand() || d->askToContinue()) {
        if (runByMode())
            return toInt(ExitCode::Success);
        return d->commandLineExitCode(tr("The uninstallation failed."));
    }
    qDebug() << "Uninstallation aborted.";
    return toInt(ExitCode::Declined);
}

bool PackageManagerCore::runByMode()
{
    if (isOfflineGenerator())
        return runOfflineGenerator();
    if (isInstaller())
        return runInstaller();
    if (isUninstaller())
        return runUninstaller();
    if (isPackageManager() || isUpdater())
        return runPackageUpdater();
    return false;
}

bool PackageManagerCore::loadTreeWithAdditionalRepositories(const QStringList &names,
                                                            bool *additionalSearched)
{
    const bool loaded = loadRemoteComponentTree(names);
    if (loaded || status() != NoPackagesFound)
        return loaded;
    *additionalSearched = true;
    if (!d->enableAllRepositoryCategories())
        return loaded;
    qDebug().noquote() << "Components not found with the current selection."
                       << "Searching from additional repositories";
    return loadRemoteComponentTree(names);
}

bool PackageManagerCore::checkComponentsForInstallation(const QStringList &names, QString *errorMessage,
                                                        bool *retry, bool additionalRepositoriesSearched)
{
    const auto fail = [errorMessage](const QString &message) {
        errorMessage->append(message + QLatin1Char('\n'));
    };
    ComponentModel *model = defaultComponentModel();
    bool selected = false;

    for (const QString &name : names) {
        if (Component *component = componentByName(name)) {
            const QModelIndex index = model->indexFromComponentName(component->treeName());
            if (!index.isValid()) {
                Component *virtualAncestor = nullptr;
                for (Component *parent = component->parentComponent(); parent && !virtualAncestor;
                     parent = parent->parentComponent()) {
                    if (parent->isVirtual())
                        virtualAncestor = parent;
                }
                if (component->isVirtual()) {
                    fail(tr("Cannot install %1. Component is virtual.").arg(name));
                } else if (virtualAncestor) {
                    fail(tr("Cannot install %1. Component is a descendant of a virtual component %2.")
                             .arg(name, virtualAncestor->name()));
                } else {
                    fail(tr("Cannot install %1. Component not found.").arg(name));
                }
            } else if (model->data(index, Qt::CheckStateRole).isValid()
                       || component->isForcedInstallation()) {
                if (component->isInstalled()) {
                    fail(tr("Component %1 already installed").arg(name));
                } else {
                    model->setData(index, Qt::Checked, Qt::CheckStateRole);
                    selected = true;
                }
            } else {
                const QStringList autoDependOn = component->autoDependencies();
                if (!autoDependOn.isEmpty()) {
                    fail(tr("Cannot install component %1. Component is installed only as automatic "
                            "dependency to %2.").arg(name, autoDependOn.join(QLatin1Char(','))));
                } else if (model->flags(index).testFlag(Qt::ItemIsUserCheckable)) {
                    if (component->isUnstable()) {
                        fail(tr("Cannot install component %1. There was a problem loading this "
                                "component, so it is marked unstable and cannot be selected.").arg(name));
                    }
                } else {
                    fail(tr("Cannot install component %1. Component is not checkable, meaning you "
                            "have to select one of the subcomponents.").arg(name));
                }
            }
        } else if (ComponentAlias *alias = componentAliasByName(name)) {
            if (alias->isUnstable()) {
                fail(tr("Cannot select alias %1. There was a problem loading this alias, so it is "
                        "marked unstable and cannot be selected.").arg(name));
                *retry = true;
                d->setStatus(Canceled);
                return false;
            }
            if (alias->isVirtual()) {
                fail(tr("Cannot select %1. Alias is marked virtual, meaning it cannot be selected "
                        "manually.").arg(name));
            } else if (alias->hasMissingOptionalComponent() && !additionalRepositoriesSearched) {
                *retry = true;
                d->setStatus(Canceled);
                return false;
            } else {
                alias->setSelected(true);
                selected = true;
            }
        } else {
            fail(tr("Cannot install %1. Component not found.").arg(name));
        }
    }

    if (!selected)
        d->setStatus(Canceled);
    return selected;
}

// -- the shared steps

int PackageManagerCorePrivate::confirmAndRunFromCommandLine()
{
    const bool calculated = m_core->recalculateAllComponents();
    if (statusCanceledOrFailed())
        return commandLineExitCode(PackageManagerCore::tr("Cannot calculate the components to install."));
    if (!calculated) {
        QString cause = m_core->installCalculationError();
        if (cause.isEmpty() && !isInstaller())
            cause = m_core->uninstallCalculationError();
        if (cause.isEmpty())
            cause = PackageManagerCore::tr("Cannot resolve the components to install or remove.");
        return failure(cause);
    }
    if (!acceptLicensesOnConsole())
        return toInt(ExitCode::Declined);

    try {
        if (!loadComponentScripts(m_core->componentsToInstallInOrder(), true))
            return commandLineExitCode(PackageManagerCore::tr("Cannot load the component scripts."));
    } catch (const Error &error) {
        return failure(error.message());
    }

    qDebug().noquote() << htmlToString(m_core->dependencyResolutionHtml());

    const bool enoughSpace = m_core->verifyFreeDiskSpace();
    const QString spaceMessage = m_core->diskSpaceMessage();
    if (!enoughSpace) {
        qDebug() << "Installation aborted.";
        return failure(spaceMessage.isEmpty() ? PackageManagerCore::tr("Not enough disk space.")
                                              : htmlToString(spaceMessage));
    }
    if (!spaceMessage.isEmpty())
        qDebug().noquote() << spaceMessage;

    if (!m_autoConfirmCommand && !askToContinue()) {
        qDebug() << "Installation aborted.";
        return toInt(ExitCode::Declined);
    }
    if (!m_core->runByMode())
        return commandLineExitCode(PackageManagerCore::tr("The run failed."));
    // A run whose maintenance tool could not be written did not succeed.
    if (!m_core->saveMaintenanceTool())
        return commandLineExitCode(PackageManagerCore::tr("The maintenance tool could not be written."));
    return toInt(ExitCode::Success);
}

int PackageManagerCorePrivate::installSelectedFromCommandLine(const QStringList &names)
{
    m_core->defaultComponentModel();
    bool additionalSearched = false;

    int code = toInt(ExitCode::Failure);
    const auto attempt = [this, &names, &additionalSearched, &code]() {
        if (!m_core->loadTreeWithAdditionalRepositories(names, &additionalSearched)) {
            if (m_status == PackageManagerCore::Canceled) {
                code = commandLineExitCode(QString());
            } else {
                const QString cause = PackageManagerCore::tr("No components available with the current selection.");
                code = failure(m_error.isEmpty() ? cause : m_error + QLatin1Char(' ') + cause);
            }
            return false;
        }
        QString errorMessage;
        bool retry = false;
        if (m_core->checkComponentsForInstallation(names, &errorMessage, &retry, additionalSearched)) {
            if (!errorMessage.isEmpty())
                qDebug().noquote() << errorMessage;
            code = confirmAndRunFromCommandLine();
            if (code == toInt(ExitCode::Success)) {
                if (isOfflineGenerator())
                    qDebug() << "Created installer to:" << m_core->offlineBinaryName();
                else
                    qDebug() << "Components installed successfully";
            }
            return true;
        }
        if (!retry || additionalSearched) {
            for (const QString &name : names) {
                const ComponentAlias *alias = m_core->componentAliasByName(name);
                if (alias && !alias->requirementErrorText().isEmpty())
                    qWarning().noquote() << alias->requirementErrorText();
            }
            // Names that are all installed already leave nothing to do; any
            // other refusal is a failure.
            const bool allInstalled = std::all_of(names.cbegin(), names.cend(), [this](const QString &name) {
                const Component *component = m_core->componentByName(name);
                return component && component->isInstalled();
            });
            const QString text = errorMessage + QLatin1String("No components available with the current selection.");
            if (allInstalled && !names.isEmpty()) {
                qDebug().noquote() << text;
                code = toInt(ExitCode::NothingToDo);
            } else {
                code = failure(text);
            }
            return true;
        }
        // An alias needs components of repositories not searched yet.
        return false;
    };

    // A second pass only when it reads repositories the first did not: a
    // category that was off. Repeating the same pass would only repeat its
    // failures, its waits and its questions.
    if (!attempt() && !additionalSearched && enableAllRepositoryCategories()) {
        additionalSearched = true;
        setStatus(PackageManagerCore::Running, QString());
        qDebug().noquote() << "Components not found with the current selection."
                           << "Searching from additional repositories";
        attempt();
    }
    return code;
}

bool PackageManagerCorePrivate::enableAllRepositoryCategories()
{
    const QSet<RepositoryCategory> categories = m_data.settingsRef().repositoryCategories();
    bool enabled = false;
    for (const RepositoryCategory &category : categories) {
        if (!category.isEnabled()) {
            setCategoryEnabled(category, true);
            enabled = true;
        }
    }
    return enabled;
}

// -- console questions

bool PackageManagerCorePrivate::askToContinue()
{
    qDebug() << "Do you want to continue?";
    return readConsoleAnswer(m_core, QStringLiteral("Yes|No"),
                             { QStringLiteral("Yes"), QStringLiteral("No") }) == 0;
}

bool PackageManagerCorePrivate::askLicenseAcceptance(const QString &name, const QString &text)
{
    qDebug() << "You must accept the terms contained in the following license agreement before "
                "continuing with the installation:" << name;
    const QStringList words { QStringLiteral("Accept"), QStringLiteral("Reject"), QStringLiteral("Show") };
    forever {
        switch (readConsoleAnswer(m_core, QStringLiteral("Accept|Reject|Show"), words)) {
        case 0:
            return true;
        case 1:
            return false;
        default:
            qDebug().noquote() << text;
            break;
        }
    }
}

bool PackageManagerCorePrivate::acceptLicensesOnConsole()
{
    if (isUninstaller())
        return true;
    const bool maintenance = isPackageManager() || isUpdater();
    const QList<Component *> toInstall = m_core->componentsToInstallInOrder();
    for (const Component *component : toInstall) {
        if (maintenance && component->isInstalled())
            continue;
        m_core->addLicenses(component->licenses());
    }

    const QHash<QString, QMap<QString, QString>> table = m_core->sortedLicenses();
    QStringList priorities = table.keys();
    std::sort(priorities.begin(), priorities.end());
    // The highest priority first; within one, by name ignoring case.
    for (auto priority = priorities.crbegin(); priority != priorities.crend(); ++priority) {
        const QMap<QString, QString> &licenses = table.value(*priority);
        QStringList names = licenses.keys();
        std::stable_sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
            return a.compare(b, Qt::CaseInsensitive) < 0;
        });
        for (const QString &name : std::as_const(names)) {
            if (!m_autoAcceptLicenses && !askLicenseAcceptance(name, licenses.value(name))) {
                qDebug() << "License" << name << "not accepted by user. Aborting.";
                return false;
            }
            qDebug() << "License" << name << "accepted by user.";
        }
    }
    return true;
}

} // namespace Ostra
