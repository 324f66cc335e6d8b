#pragma once

#include <QtCore/QObject>

class QSocketNotifier;

namespace Ostra {
class PackageManagerCore;
}

// SIGTERM, SIGINT and SIGHUP cancel the core's run in order: it rolls back
// as a cancelled run does and ends with the cancel's exit code. The handler
// only writes the signal to a pipe; the core is told on the main thread, in
// the event loops the run keeps turning.
class SignalCanceller : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(SignalCanceller)

public:
    explicit SignalCanceller(Ostra::PackageManagerCore *core);
    ~SignalCanceller() override;

private:
    void handleSignal();

    Ostra::PackageManagerCore *m_core;
    QSocketNotifier *m_notifier = nullptr;
};
