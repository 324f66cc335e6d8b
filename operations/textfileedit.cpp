#include <operations/textfileedit_p.h>

#include <core/packagemanagercore.h>
#include <foundation/atomicfilewrite.h>
#include <operations/operationhelpers_p.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStringDecoder>

namespace Ostra {

namespace {
const QByteArray utf8ByteOrderMark("\xEF\xBB\xBF");

QString errorText(const QFileDevice &file)
{
    const QString text = file.errorString();
    return text.isEmpty() ? QStringLiteral("Unknown error") : text;
}

} // namespace

QString fileToEdit(NyUpdater::UpdateOperation *operation, const char *context, const QString &path)
{
    PackageManagerCore *const core = operation->packageManager();
    const QString targetDir = core ? core->value(QStringLiteral("TargetDir")) : QString();
    const QFileInfo info(path);
    const bool inside = !targetDir.isEmpty() && namesPathInside(path, targetDir);
    const QString resolved = info.canonicalFilePath();
    const auto refuse = [&](const QString &leadsTo) {
        operation->setError(NyUpdater::UpdateOperation::ErrorFailed,
                            QCoreApplication::translate(context, "Cannot edit file \"%1\": it leads to "
                                                                 "\"%2\", outside the target directory "
                                                                 "\"%3\".")
                                .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(leadsTo),
                                     QDir::toNativeSeparators(targetDir)));
        return QString();
    };
    if (resolved.isEmpty()) {
        if (!inside)
            return path; // missing: reading fails with the file's own error
        if (info.isSymLink()) {
            // A dangling link would create the file it names, wherever that is.
            operation->setError(NyUpdater::UpdateOperation::ErrorFailed,
                                QCoreApplication::translate(context, "Cannot edit file \"%1\": it is a "
                                                                     "symbolic link to the missing file \"%2\".")
                                    .arg(QDir::toNativeSeparators(path),
                                         QDir::toNativeSeparators(info.symLinkTarget())));
            return QString();
        }
        // A new file: the folder it lands in must be inside as well.
        const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
        if (!folder.isEmpty() && !resolvesInside(info.absolutePath(), QStringList(targetDir)))
            return refuse(folder);
        return path;
    }
    if (!inside || resolvesInside(path, QStringList(targetDir)))
        return resolved;
    return refuse(resolved);
}

bool editUtf8TextFile(NyUpdater::UpdateOperation *operation, const char *context,
                      const QString &path, TextRewrite rewrite,
                      const std::function<void(QString &text)> &edit)
{
    const QString fileName = fileToEdit(operation, context, path);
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

    // Replaced in one step (also through the elevated server), so a failed
    // or killed write leaves the old text whole.
    QByteArray result = text.toUtf8();
    if (hasByteOrderMark)
        result.prepend(utf8ByteOrderMark);
    FileWriteError error;
    // A file in a folder that holds no room for a new file beside it is
    // still written in place.
    if (!writeFileAtomically(fileName, result, &error, AtomicWrite::DirectWriteFallback)) {
        operation->setError(NyUpdater::UpdateOperation::ErrorFailed,
                            QCoreApplication::translate(context, "Cannot open file \"%1\" for writing: %2")
                                .arg(path, error.cause));
        return false;
    }
    return true;
}

} // namespace Ostra
