#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

// One function per subcommand of okt-pack. Each gets the arguments behind
// its name, prints the library's own messages and returns the exit code
// (0 success, 1 failure, 2 wrong usage).

int runInstallerCommand(const QStringList &arguments);
int runInspectCommand(const QStringList &arguments);
int runRepositoryCommand(const QStringList &arguments);
int runArchiveCommand(const QStringList &arguments);

// Whether the arguments ask for the usage ("--help" or "-h"): a subcommand
// then prints it on standard output and returns 0.
bool isHelpRequest(const QStringList &arguments);

// Writes text and a line break to standard output or standard error.
void printOut(const QString &text);
void printError(const QString &text);

// The one rule for output folders: the folder (with missing parents) is
// made when it is missing, and removed again, as far as this run made it
// and it is still empty, unless keep() was called. Throws Ostra::Error when
// it cannot be made.
class OutputFolder
{
public:
    explicit OutputFolder(const QString &path);
    ~OutputFolder();
    OutputFolder(const OutputFolder &) = delete;
    OutputFolder &operator=(const OutputFolder &) = delete;
    void keep() { m_made.clear(); }

private:
    QStringList m_made; // innermost first
};
