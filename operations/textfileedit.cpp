#include <operations/textfileedit_p.h>

#include <core/packagemanagercore.h>
#include <operations/operationhelpers_p.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtCore/QStringDecoder>

namespace Ostra {

namespace {
const QByteArray utf8ByteOrderMark("\xEF\xBB\xBF");

QString errorText(const QFileDevice &file)
{
    const QString text = file.errorString();
    return text.isEmpty() ? QStringLiteral("Unknown error") : text;
}

// The file that is really read and written: path with its symbolic links
// resolved when it exists. Empty, with the error set, when a path inside the
// target directory leads out of it.
QString resolvedFile(NyUpdater::UpdateOperation *operation, const char *context, const QString &path)
{
    const QString resolved = QFileInfo(path).canonicalFilePath();
    if (resolved.isEmpty())
        return path; // missing: reading fails with the file's own error
    PackageManagerCore *const core = operation->packageManager();
    const QString targetDir = core ? core->value(QStringLiteral("TargetDir")) : QString();
    if (targetDir.isEmpty() || !isPathInside(QFileInfo(path).absoluteFilePath(), targetDir))
        return resolved;
    if (resolvesInside(path, QStringList(targetDir)))
        return resolved;
    operation->setError(NyUpdater::UpdateOperation::ErrorFailed,
                        QCoreApplication::translate(context, "Cannot edit file \"%1\": it leads to "
                                                             "\"%2\", outside the target directory "
                                                             "\"%3\".")
                            .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(resolved),
                                 QDir::toNativeSeparators(targetDir)));
    return QString();
}
} // namespace

bool editUtf8TextFile(NyUpdater::UpdateOperation *operation, const char *context,
                      const QString &path, TextRewrite rewrite,
                      const std::function<void(QString &text)> &edit)
{
    const QString fileName = resolvedFile(operation, context, path);
    if (fileName.isEmpty())
        return false;

    QFile file(fileName);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    if (!file.isOpen() || file.error() != QFileDevice::NoError) {
        operation->setError(NyUpdater::UpdateOperation::ErrorFailed,
                            QCoreApplication::translate(context, "Cannot open file \"%1\" for reading: %2")
                                .arg(path, errorText(file)));
        return false;
    }
    file.close();

    const bool hasByteOrderMark = bytes.startsWith(utf8ByteOrderMark);
    if (hasByteOrderMark)
        bytes.remove(0, utf8ByteOrderMark.size());
    // A UTF-16 or UTF-32 mark is not valid UTF-8 either, and is refused here.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless
                               | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        operation->setError(NyUpdater::UpdateOperation::ErrorFailed,
                            QCoreApplication::translate(context, "Cannot edit file \"%1\": its content is "
                                                                 "not valid UTF-8 text.")
                                .arg(path));
        return false;
    }

    const QString original = text;
    edit(text);
    if (rewrite == TextRewrite::WhenChanged && text == original)
        return true; // nothing to change: the file stays as it is

    QSaveFile out(fileName);
    // A file in a folder that holds no room for a temporary file is still
    // written in place.
    out.setDirectWriteFallback(true);
    QByteArray result = text.toUtf8();
    if (hasByteOrderMark)
        result.prepend(utf8ByteOrderMark);
    if (!out.open(QIODevice::WriteOnly) || out.write(result) != result.size() || !out.commit()) {
        operation->setError(NyUpdater::UpdateOperation::ErrorFailed,
                            QCoreApplication::translate(context, "Cannot open file \"%1\" for writing: %2")
                                .arg(path, errorText(out)));
        out.cancelWriting();
        return false;
    }
    return true;
}

} // namespace Ostra
