#pragma once

#include <foundation/errors.h>

#include <QtCore/QRegularExpression>
#include <QtCore/QString>

namespace Ostra {

// Asks for credentials on the console: writes userPrompt and reads the user
// name (the first word of the next non-empty line), then writes
// passwordPrompt and reads the whole next line, without echo on a terminal,
// as the password. At the end of input the missing values are empty.
void askForCredentials(QString *username, QString *password, const QString &userPrompt,
                       const QString &passwordPrompt);

// Writes bytes, or a text in the local 8-bit encoding, to standard output
// and flushes it: the listings and other results of a command. A result that
// cannot be written (a full device, a closed output) throws Ostra::Error
// naming the cause; a closed pipe ends the process with SIGPIPE.
void writeToStandardOutput(const QByteArray &bytes);
void writeToStandardOutput(const QString &text);

// The same for standard error, where questions, prompts, progress and log
// lines go: standard output carries only the results of a command.
void writeToStandardError(const QByteArray &bytes);
void writeToStandardError(const QString &text);

// Puts a read-only /dev/null on each of the three standard descriptors that
// is closed, so that no file opened later takes its number: a result then
// never lands in a file of the run, and writing it fails as it should.
void reserveStandardStreams();

// Reads one line of standard input into line, without its line end (a
// carriage return before it is dropped too). False, with line emptied, at
// the end of input when nothing was read. A SIGINT, SIGTERM or SIGHUP that
// the program handles (see recordConsoleSignal) ends the read at once, and
// every later one, with ConsoleInterrupted.
bool readStandardInputLine(QByteArray *line);

// A question on the console that a signal ended.
class ConsoleInterrupted : public Error
{
public:
    explicit ConsoleInterrupted(int signalNumber);
    ~ConsoleInterrupted() override;

    int signalNumber() const { return m_signalNumber; }

    void raise() const override { throw *this; }
    ConsoleInterrupted *clone() const override { return new ConsoleInterrupted(*this); }

private:
    int m_signalNumber = 0;
};

// Notes a signal for the console questions; safe in a signal handler.
void recordConsoleSignal(int signalNumber);
// Whether a signal has ended a console question of this process.
bool questionInterrupted();

// The expression "(, |,)" that splits comma-separated lists of package
// metadata: items are separated by ", " or by a bare ",".
QRegularExpression commaRegExp();

// The plain text of an HTML text: paragraphs and line breaks become line
// ends, non-breaking spaces ordinary blanks.
QString htmlToString(const QString &html);

} // namespace Ostra
