#include <formats/tools/metafiles.h>

#include <foundation/errors.h>
#include <foundation/fileutils.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtQml/QJSEngine>
#include <QtQml/QJSValue>
#include <QtXml/QDomElement>
#include <QtXml/QDomNode>

#include <iostream>

namespace OstraTools {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("OstraTools", text);
}

} // namespace

void copyFileOrThrow(const QString &source, const QString &target, const QString &kind)
{
    qDebug().noquote() << "Copying associated" << kind << "file" << source;
    const QString targetFolder = QFileInfo(target).absolutePath();
    if (!QFileInfo(targetFolder).isDir())
        Ostra::mkpath(targetFolder);

    QFile file(source);
    if (file.copy(target)) {
        qDebug() << "done.";
        return;
    }
    qDebug().noquote() << "failed!\n";
    const QString reason = QFileInfo::exists(target)
        ? tr("Target already exist.") : file.errorString();
    throw Ostra::Error(tr("Cannot copy the %1 file from \"%2\" to \"%3\": %4")
                           .arg(kind, source, target, reason));
}

QStringList copyNamedMetaFiles(const QString &parentTag, const QString &childTag,
                               const QString &attributeName, const QString &kind,
                               const QDomElement &packageElement, const PackageInfo &package,
                               const QString &targetDirectory)
{
    QStringList copied;
    const QDir metaDir(package.directory + QLatin1String("/meta"));
    const QDomNodeList children = packageElement.firstChildElement(parentTag).childNodes();
    for (int i = 0; i < children.count(); ++i) {
        const QDomNode node = children.at(i);
        if (node.nodeName() != childTag)
            continue;
        const QDomElement element = node.toElement();
        const QString pattern = attributeName.isEmpty() ? element.text()
                                                        : element.attribute(attributeName);
        // Name filters match file names only, so a pattern can never reach
        // outside the meta folder.
        const QStringList matches = pattern.isEmpty()
            ? QStringList()
            : metaDir.entryList(QStringList(pattern), QDir::Files, QDir::Name | QDir::IgnoreCase);
        if (matches.isEmpty()) {
            throw Ostra::Error(tr("Cannot find any %1 matching \"%2\" while copying %1 of "
                                  "\"%3\" (<%4> in \"%5\").")
                                   .arg(kind, pattern, package.name, childTag,
                                        QDir::toNativeSeparators(package.directory
                                                                 + QLatin1String("/meta/package.xml"))));
        }
        for (const QString &file : matches) {
            copyFileOrThrow(QString::fromLatin1("%1/meta/%2").arg(package.directory, file),
                            QString::fromLatin1("%1/%2/%3").arg(targetDirectory, package.name, file),
                            kind);
            copied.append(file);
        }
    }
    return copied;
}

void copyComponentScripts(const QList<QDomNode> &nodes, const PackageInfo &package,
                          bool *changesDownloadableArchives, const QString &targetDirectory)
{
    for (const QDomNode &node : nodes) {
        if (node.nodeName() != QLatin1String("Script"))
            continue;
        const QString script = node.toElement().text();
        if (script.isEmpty())
            continue;

        const QString path = QString::fromLatin1("%1/meta/%2").arg(package.directory, script);
        requireSinglePathComponent(script, QStringLiteral("Script"),
                                   package.directory + QLatin1String("/meta/package.xml"));
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            throw Ostra::Error(tr("Cannot open component script at \"%1\".").arg(path));
        const QString program = QLatin1String("(function() {")
            + QString::fromUtf8(file.readAll())
            + QLatin1String(";    if (typeof Component == \"undefined\")        throw \"Missing "
                            "Component constructor. Please check your script.\";})();");
        file.close();

        if (changesDownloadableArchives
            && (program.contains(QLatin1String("addDownloadableArchive"))
                || program.contains(QLatin1String("removeDownloadableArchive")))) {
            *changesDownloadableArchives = true;
        }

        // Every check gets an engine of its own that publishes nothing: the
        // script sees only the language's own objects, never the installer's,
        // and what one script leaves in the global object (a Component
        // assigned without a declaration) cannot make a later script pass.
        QJSEngine engine;
        QStringList stackTrace;
        const QJSValue result = engine.evaluate(program, path, 1, &stackTrace);
        // A thrown value that is no error object (a thrown string) is only
        // told apart from a normal result by the stack trace of the throw.
        if (result.isError() || !stackTrace.isEmpty()) {
            const QString text = result.toString();
            const QString detail = text.isEmpty()
                ? tr("Unknown error.")
                : text + QLatin1String(" on line number: ")
                      + result.property(QStringLiteral("lineNumber")).toString();
            throw Ostra::Error(tr("Exception while loading component script at \"%1\": %2")
                                   .arg(path, detail));
        }

        copyFileOrThrow(path, QString::fromLatin1("%1/%2/%3")
                                  .arg(targetDirectory, package.name, script),
                        QStringLiteral("script"));
    }
}

void printRepositoryOptions()
{
    static const char *const lines[] = {
        "  -p|--packages dir         The directory containing the available packages.",
        "                            This entry can be given multiple times.",
        "  --repository dir          The directory containing the available repository.",
        "                            This entry can be given multiple times.",
        "  -e|--exclude p1,...,pn    Exclude the given packages.",
        "  -i|--include p1,...,pn    Include the given packages and their dependencies",
        "                            from the repository.",
        "  --ignore-translations     Do not use any translation",
        "  --ignore-invalid-packages Ignore all invalid packages instead of aborting.",
        "  --ignore-invalid-repositories Ignore all invalid repositories instead of aborting.",
        "  -s|--sha-update p1,...,pn List of packages which are updated using",
        "                            content sha1 instead of version number.",
    };
    for (const char *line : lines)
        std::cout << line << std::endl;
}

} // namespace OstraTools
