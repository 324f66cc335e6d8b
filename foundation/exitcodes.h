#pragma once

#include <QtCore/QString>

namespace Ostra {

// The exit codes of the executable. Each has one meaning, so that a script
// can tell what happened without reading the log.
enum class ExitCode : int {
    // The asked work was done, or a query had nothing to report (no update
    // available, no package matching).
    Success = 0,
    // The work failed: start-up, disk space, download, an operation, the
    // records of the installation, a component that is not there.
    Failure = 1,
    // Wrong usage, refused before anything ran: an unknown command word or
    // option, a missing or stray argument, a command this binary cannot run.
    Usage = 2,
    // The user, a signal or an answer cancelled the run.
    Canceled = 3,
    // A question ("Do you want to continue?") or a licence was answered no.
    Declined = 4,
    // Nothing to change: the named components are installed already, or no
    // update is available for them.
    NothingToDo = 5
};

constexpr int toInt(ExitCode code)
{
    return static_cast<int>(code);
}

// The table of the exit codes for the help text, one line per code.
QString exitCodesHelp();

} // namespace Ostra
