#include <foundation/consoleutils.h>

#include <foundation/errors.h>

#include <QtCore/QScopeGuard>
#include <QtGui/QTextDocument>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

namespace Ostra {

namespace {

// Switches the terminal echo of standard input off for its lifetime; no
// effect when standard input is not a terminal.
class EchoOff
{
public:
    EchoOff()
    {
        if (::tcgetattr(STDIN_FILENO, &m_saved) != 0)
            return;
        termios quiet = m_saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        m_active = ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
    }
    ~EchoOff()
    {
        if (m_active)
            ::tcsetattr(STDIN_FILENO, TCSANOW, &m_saved);
    }

private:
    Q_DISABLE_COPY(EchoOff)
    termios m_saved {};
    bool m_active = false;
};

volatile std::sig_atomic_t s_consoleSignal = 0;
// The thread that waits for a line, while it does: a signal that another
// thread took is passed on to it, so that its read is interrupted.
volatile std::sig_atomic_t s_reading = 0;
pthread_t s_readerThread;
bool s_questionInterrupted = false;

constexpr int InterruptingSignals[] = { SIGINT, SIGTERM, SIGHUP };

// While a line is read, a handled signal interrupts the read instead of
// letting it go on: the question ends at once. The handlers stay as they
// are; only their restart flag is off meanwhile.
class InterruptibleRead
{
public:
    InterruptibleRead()
    {
        s_readerThread = ::pthread_self();
        s_reading = 1;
        for (size_t i = 0; i < std::size(InterruptingSignals); ++i) {
            struct sigaction current = {};
            if (::sigaction(InterruptingSignals[i], nullptr, &current) != 0
                || !(current.sa_flags & SA_RESTART) || current.sa_handler == SIG_DFL
                || current.sa_handler == SIG_IGN) {
                continue;
            }
            m_saved[i] = current;
            m_changed[i] = true;
            current.sa_flags &= ~SA_RESTART;
            ::sigaction(InterruptingSignals[i], &current, nullptr);
        }
    }
    ~InterruptibleRead()
    {
        s_reading = 0;
        for (size_t i = 0; i < std::size(InterruptingSignals); ++i) {
            if (m_changed[i])
                ::sigaction(InterruptingSignals[i], &m_saved[i], nullptr);
        }
    }

private:
    Q_DISABLE_COPY(InterruptibleRead)
    struct sigaction m_saved[std::size(InterruptingSignals)] = {};
    bool m_changed[std::size(InterruptingSignals)] = {};
};

void throwIfSignalled()
{
    const int signalNumber = s_consoleSignal;
    if (signalNumber == 0)
        return;
    s_questionInterrupted = true;
    throw ConsoleInterrupted(signalNumber);
}

} // namespace

ConsoleInterrupted::ConsoleInterrupted(int signalNumber)
    : Error(QStringLiteral("Received signal %1 (%2) while waiting for an answer: canceled, nothing "
                           "more was started.")
                .arg(signalNumber)
                .arg(QString::fromLocal8Bit(strsignal(signalNumber))))
    , m_signalNumber(signalNumber)
{
}

ConsoleInterrupted::~ConsoleInterrupted() = default;

void recordConsoleSignal(int signalNumber)
{
    s_consoleSignal = signalNumber;
    if (s_reading && !::pthread_equal(::pthread_self(), s_readerThread))
        ::pthread_kill(s_readerThread, signalNumber);
}

bool questionInterrupted()
{
    return s_questionInterrupted;
}

void reserveStandardStreams()
{
    for (int descriptor : { STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO }) {
        if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF)
            continue;
        // Read-only, so that writing a result to a closed standard output
        // fails as it would have without the stand-in.
        const int opened = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (opened < 0)
            continue;
        if (opened != descriptor) {
            ::dup2(opened, descriptor);
            ::close(opened);
        } else {
            ::fcntl(descriptor, F_SETFD, 0);
        }
    }
}

void writeToStandardOutput(const QByteArray &bytes)
{
    const size_t size = size_t(bytes.size());
    const bool written = std::fwrite(bytes.constData(), 1, size, stdout) == size;
    if (written && std::fflush(stdout) == 0)
        return;
    const int cause = errno;
    std::clearerr(stdout);
    // What is still buffered would fail again at exit.
    std::fflush(stdout);
    std::clearerr(stdout);
    throw Error(QStringLiteral("Cannot write the result to standard output: %1")
                    .arg(QString::fromLocal8Bit(std::strerror(cause))));
}

void writeToStandardOutput(const QString &text)
{
    writeToStandardOutput(text.toLocal8Bit());
}

void writeToStandardError(const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

void writeToStandardError(const QString &text)
{
    writeToStandardError(text.toLocal8Bit());
}

bool readStandardInputLine(QByteArray *line)
{
    const InterruptibleRead interruptible;
    line->clear();
    char *buffer = nullptr;
    size_t capacity = 0;
    const auto freeBuffer = qScopeGuard([&buffer] { std::free(buffer); });
    ssize_t length = -1;
    forever {
        // Also a signal that came just before the question ends it.
        throwIfSignalled();
        length = ::getline(&buffer, &capacity, stdin);
        if (length >= 0 || errno != EINTR)
            break;
        // Interrupted before a line was read: by a signal that ends the
        // question, or by another one, after which the read goes on.
        std::clearerr(stdin);
    }
    if (length < 0)
        return false;
    *line = QByteArray(buffer, length);
    if (line->endsWith('\n'))
        line->chop(1);
    if (line->endsWith('\r'))
        line->chop(1);
    return true;
}

void askForCredentials(QString *username, QString *password, const QString &userPrompt,
                       const QString &passwordPrompt)
{
    writeToStandardError(userPrompt);
    QString user;
    QByteArray line;
    while (readStandardInputLine(&line)) {
        const QByteArray word = line.simplified();
        if (word.isEmpty())
            continue;
        const qsizetype blank = word.indexOf(' ');
        user = QString::fromUtf8(blank < 0 ? word : word.left(blank));
        break;
    }

    writeToStandardError(passwordPrompt);
    QByteArray secret;
    {
        EchoOff echoOff;
        readStandardInputLine(&secret);
    }
    // The Enter that ended the password was not echoed.
    writeToStandardError(QStringLiteral("\n"));

    if (username)
        *username = user;
    if (password)
        *password = QString::fromUtf8(secret);
}

QRegularExpression commaRegExp()
{
    static const QRegularExpression expression(QStringLiteral("(, |,)"));
    return expression;
}

QString htmlToString(const QString &html)
{
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
}

} // namespace Ostra
