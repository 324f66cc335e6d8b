#pragma once

#include <QtCore/QScopedPointer>

namespace NyUpdater {

// Remembers how the program was started and, when a restart was requested
// during the run, starts it again (detached) when destroyed at exit.
class ProcessRestarter
{
    Q_DISABLE_COPY(ProcessRestarter)

public:
    ProcessRestarter(int argc, char *argv[]);
    ~ProcessRestarter();

    static bool isRestartRequested();
    static void setRestartRequested(bool restart);

private:
    class Private;
    QScopedPointer<Private> d;
};

} // namespace NyUpdater
