#pragma once

#include <QtCore/QObject>

class QSocketNotifier;

namespace Ostra {
class PackageManagerCore;
}

// SIGTERM, SIGINT and SIGHUP cancel the core's run in order: it rolls back
// as a cancelled run does and ends with the cancel's exit code; the wizard
// ends once its rollback is done. A signal that comes once the run's changes
// are complete is said to be too late. The handler only notes the signal for
// a console question and writes it to a pipe; the core is told on the main
// thread, in the event loops the run keeps turning.
class SignalCanceller : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(SignalCanceller)

public:
    explicit SignalCanceller(Ostra::PackageManagerCore *core);
    ~SignalCanceller() override;

    // Takes the signals received since the last call; the owner calls it
    // once more after the run, for a signal no event loop took any more.
    void handlePendingSignals();

private:
    static QString tooLateText(const QString &signal);

    Ostra::PackageManagerCore *m_core;
    QSocketNotifier *m_notifier = nullptr;
    bool m_cancelRequested = false;
};
