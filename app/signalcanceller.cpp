#include <app/signalcanceller.h>

#include <core/packagemanagercore.h>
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
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalCanceller::handleSignal);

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

void SignalCanceller::handleSignal()
{
    unsigned char byte = 0;
    while (::read(s_pipe[0], &byte, 1) == 1) {
        qCWarning(Ostra::lcInstallerInstallLog).noquote()
            << QStringLiteral("Received signal %1 (%2): canceling.")
                   .arg(int(byte))
                   .arg(QString::fromLocal8Bit(strsignal(byte)));
    }
    const bool running = m_core->status() == Ostra::PackageManagerCore::Running;
    // A rollback under way finishes; the run ends as cancelled either way.
    m_core->interrupt();
    if (!running && QCoreApplication::instance())
        QCoreApplication::exit(Ostra::PackageManagerCore::Canceled);
}
