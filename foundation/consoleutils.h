#pragma once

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
// and flushes it: the listings and other results of a command.
void writeToStandardOutput(const QByteArray &bytes);
void writeToStandardOutput(const QString &text);

// The same for standard error, where questions, prompts, progress and log
// lines go: standard output carries only the results of a command.
void writeToStandardError(const QByteArray &bytes);
void writeToStandardError(const QString &text);

// Reads one line of standard input into line, without its line end (a
// carriage return before it is dropped too). False, with line emptied, at
// the end of input when nothing was read.
bool readStandardInputLine(QByteArray *line);

// The expression "(, |,)" that splits comma-separated lists of package
// metadata: items are separated by ", " or by a bare ",".
QRegularExpression commaRegExp();

// The plain text of an HTML text: paragraphs and line breaks become line
// ends, non-breaking spaces ordinary blanks.
QString htmlToString(const QString &html);

} // namespace Ostra
