#include <operations/textfileedit_p.h>

#include <QtCore/QFile>
#include <QtCore/QSaveFile>
#include <QtCore/QStringDecoder>

namespace Ostra {

namespace {
QString errorText(const QFileDevice &file)
{
    const QString text = file.errorString();
    return text.isEmpty() ? QStringLiteral("Unknown error") : text;
}
} // namespace

TextReadResult readUtf8TextFile(const QString &path, TextFileContent *content, QString *errorString)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *errorString = errorText(file);
        return TextReadResult::CannotOpen;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *errorString = errorText(file);
        return TextReadResult::CannotOpen;
    }
    file.close();

    static const QByteArray utf8Bom("\xEF\xBB\xBF");
    content->hasByteOrderMark = bytes.startsWith(utf8Bom);
    if (content->hasByteOrderMark)
        bytes.remove(0, utf8Bom.size());

    // A UTF-16 or UTF-32 mark is not valid UTF-8 either, and is refused below.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless
                               | QStringConverter::Flag::ConvertInitialBom);
    content->text = decoder.decode(bytes);
    if (decoder.hasError()) {
        errorString->clear();
        return TextReadResult::NotUtf8;
    }
    return TextReadResult::Ok;
}

bool writeUtf8TextFile(const QString &path, const TextFileContent &content, QString *errorString)
{
    QSaveFile file(path);
    // A file in a folder that holds no room for a temporary file is still
    // written in place.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly)) {
        *errorString = errorText(file);
        return false;
    }
    QByteArray bytes = content.text.toUtf8();
    if (content.hasByteOrderMark)
        bytes.prepend("\xEF\xBB\xBF");
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        *errorString = errorText(file);
        file.cancelWriting();
        return false;
    }
    return true;
}

} // namespace Ostra
