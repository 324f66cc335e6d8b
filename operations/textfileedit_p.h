#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace Ostra {

// Shared reading and writing of the text files that Replace and LineReplace
// edit: the bytes are read as UTF-8 (a leading UTF-8 byte-order mark is kept
// aside and written back); anything that is not valid UTF-8 is refused, so
// no byte of a file in another encoding is ever lost.
struct TextFileContent
{
    QString text;
    bool hasByteOrderMark = false;
};

enum class TextReadResult { Ok, CannotOpen, NotUtf8 };

TextReadResult readUtf8TextFile(const QString &path, TextFileContent *content, QString *errorString);

// Writes the text (UTF-8, with the mark when the file had one) through a
// save file, so that a failure leaves the old content in place.
bool writeUtf8TextFile(const QString &path, const TextFileContent &content, QString *errorString);

} // namespace Ostra
