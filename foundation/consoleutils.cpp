#include <foundation/consoleutils.h>

#include <QtGui/QTextDocument>

#include <cstdio>
#include <cstdlib>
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

} // namespace

void writeToStandardOutput(const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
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
    char *buffer = nullptr;
    size_t capacity = 0;
    const ssize_t length = ::getline(&buffer, &capacity, stdin);
    if (length < 0) {
        std::free(buffer);
        line->clear();
        return false;
    }
    *line = QByteArray(buffer, length);
    std::free(buffer);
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
