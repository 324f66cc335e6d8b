#pragma once

#include <app/sdkapp.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>

class ConsoleProgress;

// The headless application: the entry point makes one and calls one of its
// nine commands, whose result is the process exit code. Each command runs
// the common start-up first, checks that the binary is of the kind the
// command needs and hands the work to the package manager core.
class CommandLineInterface : public SDKApp<QCoreApplication>
{
    Q_OBJECT
    Q_DISABLE_COPY(CommandLineInterface)

public:
    CommandLineInterface(int &argc, char *argv[]);
    ~CommandLineInterface() override;

    int checkUpdates();
    int listInstalledPackages();
    int searchAvailablePackages();
    int updatePackages();
    int installPackages();
    int uninstallPackages();
    int removeInstallation();
    int createOfflineInstaller(bool hybrid);
    int clearLocalCache();

private:
    // The common start-up, the vendor's veto, the positional arguments
    // without key=value parameters and command word, and the control script.
    bool initialize();
    // Takes "root", else the configured target directory, once the core
    // has confirmed it; 0, or the exit code of the refusal.
    int setTargetDir();
    // The exit code when the core did not confirm the directory: declined
    // (4) when the answer was no, a failure when nobody could answer or an
    // installation is there.
    int targetDirectoryRefusal(const QString &directory) const;
    // The "filter-packages" value as element to regular expression.
    QHash<QString, QString> parsePackageFilter();

    QStringList m_positionalArguments;
    std::unique_ptr<ConsoleProgress> m_progress;
};
