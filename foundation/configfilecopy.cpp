#include <foundation/configfilecopy.h>

#include <foundation/atomicfilewrite.h>
#include <foundation/errors.h>
#include <foundation/fileutils.h>
#include <foundation/loggingcategories.h>
#include <foundation/secretmask.h>
#include <foundation/utils.h>
#include <formats/fileio.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QRegularExpression>
#include <QtCore/QTextStream>
#include <QtXml/QDomDocument>

namespace Ostra {

namespace {

// Elements directly under the root whose text names a file that the
// installer needs at run time.
const QStringList &pathElements()
{
    static const QStringList names = {
        QStringLiteral("Logo"), QStringLiteral("Watermark"), QStringLiteral("Banner"),
        QStringLiteral("Background"), QStringLiteral("PageListPixmap"), QStringLiteral("StyleSheet"),
        QStringLiteral("InstallerWindowIcon"), QStringLiteral("InstallerApplicationIcon"),
        QStringLiteral("AliasDefinitionsFile"), QStringLiteral("ControlScript")
    };
    return names;
}

const QString &applicationIconElement()
{
    static const QString name = QStringLiteral("InstallerApplicationIcon");
    return name;
}

bool isRootChild(const QDomElement &element)
{
    const QDomNode parent = element.parentNode();
    return parent.isElement() && parent == element.ownerDocument().documentElement();
}

// Installer/<path element>, or Installer/ProductImages/ProductImage/Image.
bool namesFile(const QDomElement &element)
{
    if (pathElements().contains(element.tagName()))
        return isRootChild(element);
    if (element.tagName() != QLatin1String("Image"))
        return false;
    const QDomElement productImage = element.parentNode().toElement();
    if (productImage.isNull() || productImage.tagName() != QLatin1String("ProductImage"))
        return false;
    const QDomElement productImages = productImage.parentNode().toElement();
    return !productImages.isNull() && productImages.tagName() == QLatin1String("ProductImages")
        && isRootChild(productImages);
}

// The element's own character data, as the configuration reader sees it.
QString directText(const QDomElement &element)
{
    QString text;
    for (QDomNode child = element.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (child.isText()) // CDATA sections are text nodes too
            text += child.toCharacterData().data();
    }
    return text;
}

void replaceDirectText(QDomDocument &document, QDomElement &element, const QString &text)
{
    QDomNode first;
    for (QDomNode child = element.firstChild(); !child.isNull();) {
        const QDomNode next = child.nextSibling();
        if (child.isText()) {
            if (first.isNull())
                first = child;
            else
                element.removeChild(child);
        }
        child = next;
    }
    const QDomText replacement = document.createTextNode(text);
    if (first.isNull())
        element.appendChild(replacement);
    else
        element.replaceChild(replacement, first);
}

class ConfigChildFileCopier
{
public:
    ConfigChildFileCopier(const QString &sourceDir, const QString &targetDir)
        : m_sourceDir(QDir(sourceDir).absolutePath())
        , m_canonicalSourceDir(QDir(sourceDir).canonicalPath())
        , m_targetDir(QDir(targetDir).absolutePath())
    {}

    void copyChildFiles(QDomDocument &document, const QDomNodeList &nodes)
    {
        for (int i = 0; i < nodes.count(); ++i) {
            QDomNode node = nodes.at(i);
            if (!node.isElement())
                continue;
            copyChildFiles(document, node.childNodes());
            QDomElement element = node.toElement();
            if (namesFile(element))
                copyNamedFile(document, element);
        }
    }

private:
    // A regular file inside the configuration's folder (after resolving
    // links), or an empty text when there is none. A file outside is never
    // copied, and the new installer would lack it: that fails.
    QString sourceFile(const QString &path, const QString &elementName) const
    {
        const QFileInfo info(QDir(m_sourceDir).absoluteFilePath(path));
        if (!info.exists() || info.isDir())
            return QString();
        const QString canonical = info.canonicalFilePath();
        if (m_canonicalSourceDir.isEmpty() || !canonical.startsWith(m_canonicalSourceDir + QLatin1Char('/'))) {
            throw Error(QCoreApplication::translate("Ostra",
                "The element <%1> names the file \"%2\", which lies outside of the configuration's "
                "folder \"%3\": move the file into that folder.")
                            .arg(elementName, info.absoluteFilePath(), m_sourceDir));
        }
        return info.absoluteFilePath();
    }

    void copyFile(const QString &source, const QString &target)
    {
        // Two elements may name the same file; it is copied once.
        if (m_copied.value(target) == source)
            return;
        if (!QFile::copy(source, target)) {
            throw Error(QCoreApplication::translate("Ostra", "Cannot copy file \"%1\" to \"%2\".")
                            .arg(source, target));
        }
        m_copied.insert(target, source);
    }

    void copyNamedFile(QDomDocument &document, QDomElement &element)
    {
        static const QRegularExpression separators(QStringLiteral("\\\\|/|\\.|:"));
        const QString text = directText(element);
        if (text.isEmpty())
            return;
        const bool applicationIcon = element.tagName() == applicationIconElement();
        // The application icon is named without its ".png".
        const QString suffix = applicationIcon ? QStringLiteral(".png") : QString();
        const QString source = sourceFile(text + suffix, element.tagName());
        if (source.isEmpty())
            return;

        const QString newName = QString(text).replace(separators, QStringLiteral("_"));
        const QString target = m_targetDir + QLatin1Char('/') + newName + suffix;
        replaceDirectText(document, element, newName);
        copyFile(source, target);

        const QString variant = sourceFile(highDpiImagePath(source), element.tagName());
        if (!variant.isEmpty() && variant != source)
            copyFile(variant, highDpiImagePath(target));
    }

    const QString m_sourceDir;
    const QString m_canonicalSourceDir;
    const QString m_targetDir;
    QHash<QString, QString> m_copied; // target -> source
};

} // namespace

void copyConfigChildFiles(QDomDocument &document, const QDomNodeList &nodes,
                          const QString &sourceDir, const QString &targetDir)
{
    ConfigChildFileCopier(sourceDir, targetDir).copyChildFiles(document, nodes);
}

void copyConfigFileAndData(const QString &sourceFile, const QString &targetFile,
                           const QStringList &elementsToRemove)
{
    qCDebug(lcDeveloperBuild()) << "Copying configuration file and associated data.";

    const QString targetDir = QFileInfo(targetFile).absolutePath();
    if (!QDir().mkpath(targetDir)) {
        throw Error(QCoreApplication::translate("Ostra", "Cannot create directory \"%1\".")
                        .arg(targetDir));
    }

    QFile source(sourceFile);
    if (!source.copy(targetFile)) {
        throw Error(QCoreApplication::translate("Ostra", "Cannot copy file \"%1\" to \"%2\": %3")
                        .arg(sourceFile, targetFile, source.errorString()));
    }
    setDefaultFilePermissionsForPath(targetFile, PlainFile);

    QDomDocument document;
    {
        QFile file(targetFile);
        openDeviceForReading(&file);
        QString errorMessage;
        int line = 0;
        int column = 0;
        if (!document.setContent(&file, &errorMessage, &line, &column)) {
            throw Error(QCoreApplication::translate("Ostra",
                "Cannot parse configuration file \"%1\" at line %2, column %3: %4")
                            .arg(targetFile).arg(line).arg(column).arg(errorMessage));
        }
    }

    for (const QString &name : elementsToRemove) {
        const QDomNodeList found = document.elementsByTagName(name);
        // The list is live: collect first, then remove.
        QList<QDomElement> elements;
        for (int i = 0; i < found.count(); ++i)
            elements.append(found.at(i).toElement());
        for (QDomElement &element : elements) {
            QDomNode parent = element.parentNode();
            if (parent.isNull())
                continue; // already gone with an enclosing element of the same name
            parent.removeChild(element);
            qCDebug(lcDeveloperBuild()).noquote() << "Removed dom element from target file:"
                                                  << maskedXmlText(element);
        }
    }

    copyConfigChildFiles(document, document.documentElement().childNodes(),
                         QFileInfo(sourceFile).absolutePath(), targetDir);

    QByteArray content;
    {
        QTextStream stream(&content, QIODevice::WriteOnly);
        document.save(stream, 4, QDomNode::EncodingFromDocument);
    }
    FileWriteError error;
    if (!writeFileAtomically(targetFile, content, &error))
        throw Error(error.message());

    qCDebug(lcDeveloperBuild()) << "Finished copying configuration data.";
}

} // namespace Ostra
