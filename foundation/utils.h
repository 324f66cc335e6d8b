#pragma once

#include <optional>

#include <QtCore/QCryptographicHash>
#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <ostream>

QT_BEGIN_NAMESPACE
class QCommandLineParser;
class QIODevice;
QT_END_NAMESPACE

namespace Ostra {

// Starts program detached from this process (it is not waited for and
// outlives it), in workingDirectory or the current directory when empty.
bool startDetached(const QString &program, const QStringList &arguments,
                   const QString &workingDirectory, qint64 *processId = nullptr);
// startDetached without a working directory; logs a warning when the start fails.
bool launchDetached(const QString &program, const QStringList &arguments);
// Opens path in the desktop's file manager (xdg-open, else gnome-open).
void openLocationInFileManager(const QString &path);

// "1.50 KB": units from bytes to YB in steps of 1024.
QString formatByteSize(qint64 bytes, int precision = 2);

// Digest of the device from its current position to its end.
QByteArray hashOfDevice(QIODevice *device, QCryptographicHash::Algorithm algorithm);
// Digest of the file at path; empty when it cannot be opened.
QByteArray hashOfFile(const QString &path, QCryptographicHash::Algorithm algorithm);

// Waits at least milliseconds while the calling thread keeps handling events.
void sleepProcessingEvents(int milliseconds);

QStringList argvToStringList(int argc, char **argv);
// The options of names that are set on parser, when more than one is; else empty.
QStringList conflictingOptions(const QCommandLineParser &parser, const QStringList &names);
// "de-DE-x" -> "de-DE-x", "de-DE", "de".
QStringList localeFallbackNames(const QString &name);
// The absolute path of the double-resolution variant of an image: its base
// name (up to the first dot), "@2x." and its suffix (after the last dot).
QString highDpiImagePath(const QString &path);
// Replaces path by its "@2x" variant on a high-resolution screen when one exists.
void selectHighDpiImagePath(QString &path);

std::ostream &operator<<(std::ostream &stream, const QString &string);

// Replaces every %NAME% by the environment variable NAME (empty when unset).
QString expandPercentVariables(const QString &text);
// Replaces every @NAME@ by table[NAME] (empty when absent).
QString expandAtVariables(const QHash<QString, QString> &table, const QString &text);

// Replaces each delimited name of text ("@name@" for '@') by valueOf(name),
// a value or std::nullopt; a lone delimiter stays, and the values are not
// scanned again. A name without a value stays as written, and its closing
// delimiter may open the next name ("me@home @A@" still reads A). Serves
// QString and QByteArray alike.
template <typename Text, typename Char, typename ValueOf>
Text expandDelimited(const Text &text, Char delimiter, ValueOf valueOf)
{
    Text result;
    qsizetype position = 0;
    for (;;) {
        const qsizetype open = text.indexOf(delimiter, position);
        if (open < 0)
            break;
        const qsizetype close = text.indexOf(delimiter, open + 1);
        if (close < 0)
            break;
        result.append(text.constData() + position, open - position);
        const std::optional<Text> value = valueOf(text.mid(open + 1, close - open - 1));
        if (value) {
            result += *value;
            position = close + 1;
        } else {
            result.append(text.constData() + open, close - open);
            position = close;
        }
    }
    result.append(text.constData() + position, text.size() - position);
    return result;
}

} // namespace Ostra
