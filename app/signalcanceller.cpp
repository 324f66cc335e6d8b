#include <app/signalcanceller.h>

#include <core/packagemanagercore.h>
#include <foundation/consoleutils.h>
#include <foundation/loggingcategories.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int s_pipe[2] = { -1, -1 };
constexpr int HandledSignals[] = { SIGTERM, SIGINT, SIGHUP };

extern "C" void writeSignalToPipe(int signalNumber)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // A question waiting for an answer ends at once.
    Ostra::recordConsoleSignal(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(s_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

SignalCanceller::SignalCanceller(Ostra::PackageManagerCore *core)
    : QObject(core)
    , m_core(core)
{
    if (s_pipe[0] >= 0 || ::pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = new QSocketNotifier(s_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalCanceller::handlePendingSignals);

    struct sigaction action = {};
    action.sa_handler = writeSignalToPipe;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : HandledSignals)
        ::sigaction(signalNumber, &action, nullptr);
}

SignalCanceller::~SignalCanceller()
{
    if (!m_notifier)
        return;
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : HandledSignals)
        ::sigaction(signalNumber, &action, nullptr);
    ::close(s_pipe[0]);
    ::close(s_pipe[1]);
    s_pipe[0] = s_pipe[1] = -1;
}

void SignalCanceller::handlePendingSignals()
{
    if (!m_notifier)
        return;
    unsigned char byte = 0;
    int received = 0;
    while (::read(s_pipe[0], &byte, 1) == 1)
        received = byte;
    if (received == 0)
        return;
    const QString signal = QStringLiteral("Received signal %1 (%2)")
                               .arg(received)
                               .arg(QString::fromLocal8Bit(strsignal(received)));
    const int status = m_core->status();
    if (m_cancelRequested || status == Ostra::PackageManagerCore::Success) {
        // A run whose changes are complete cannot be cancelled any more.
        if (status == Ostra::PackageManagerCore::Success)
            qCWarning(Ostra::lcInstallerInstallLog).noquote() << tooLateText(signal);
        return;
    }
    const bool running = status == Ostra::PackageManagerCore::Running;
    if (running) {
        qCWarning(Ostra::lcInstallerInstallLog).noquote()
            << signal + QLatin1String(": canceling. The file or step under way is finished first, then "
                                      "the changes made so far are undone.");
        m_cancelRequested = true;
        // Past the point of no return the run completes all the same.
        connect(m_core, &Ostra::PackageManagerCore::statusChanged, this,
                [this, signal](Ostra::PackageManagerCore::Status now) {
                    if (now == Ostra::PackageManagerCore::Success)
                        qCWarning(Ostra::lcInstallerInstallLog).noquote() << tooLateText(signal);
                });
        if (!m_core->isCommandLineInstance()) {
            // The wizard ends once the rollback is done, as a cancelled run.
            const auto quit = [] { QCoreApplication::exit(Ostra::PackageManagerCore::Canceled); };
            for (auto finished : { &Ostra::PackageManagerCore::installationFinished,
                                   &Ostra::PackageManagerCore::updateFinished,
                                   &Ostra::PackageManagerCore::uninstallationFinished }) {
                connect(m_core, finished, this, quit, Qt::QueuedConnection);
            }
        }
    } else {
        qCWarning(Ostra::lcInstallerInstallLog).noquote() << signal + QLatin1String(": canceling.");
    }
    // A rollback under way finishes; the run ends as cancelled either way.
    m_core->interrupt();
    if (!running && QCoreApplication::instance())
        QCoreApplication::exit(Ostra::PackageManagerCore::Canceled);
}

QString SignalCanceller::tooLateText(const QString &signal)
{
    return signal + QLatin1String(": too late to cancel, the changes were already complete.");
}
