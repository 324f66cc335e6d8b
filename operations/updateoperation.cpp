#include "updateoperation.h"

#include <core/packagemanagercore.h>
#include <foundation/fileutils.h>
#include <foundation/loggingcategories.h>
#include <operations/operationhelpers_p.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDataStream>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryFile>

#include <cerrno>
#include <cstdio>

namespace NyUpdater {

namespace {

// Stored values are serialised with one fixed stream version so that records
// written by one build stay readable by every later one.
constexpr QDataStream::Version StoredStreamVersion = QDataStream::Qt_6_0;

QByteArray serialized(const QVariant &value)
{
    QByteArray data;
    QDataStream stream(&data, QIODevice::WriteOnly);
    stream.setVersion(StoredStreamVersion);
    stream << value;
    return data.toBase64();
}

QVariant deserialized(const QString &text)
{
    QByteArray data = QByteArray::fromBase64(text.toLatin1());
    QDataStream stream(&data, QIODevice::ReadOnly);
    stream.setVersion(StoredStreamVersion);
    QVariant value;
    stream >> value;
    return value;
}

// Whether a text survives as the text of an XML element: XML 1.0 cannot
// carry most control characters, NUL or unpaired surrogates, its parsers turn
// "\r" into "\n", and a text of white space only is dropped on reading.
bool xmlCanHold(const QString &text)
{
    if (text.isEmpty())
        return true;
    bool onlySpace = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == u'\r' || (c < 0x20 && c != u'\t' && c != u'\n') || c == 0xFFFE || c == 0xFFFF)
            return false;
        if (QChar::isLowSurrogate(c))
            return false;
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 >= text.size() || !QChar::isLowSurrogate(text.at(i + 1).unicode()))
                return false;
            ++i;
        }
        if (c != u' ' && c != u'\t' && c != u'\n')
            onlySpace = false;
    }
    return !onlySpace;
}

const QString encodingAttribute = QStringLiteral("encoding");
const QString base64Encoding = QStringLiteral("base64");

// Sets the element's text; a text that XML cannot carry is stored in the
// serialised form and marked so. Everything else keeps the plain form that
// every earlier data file has.
void setElementText(QDomDocument &doc, QDomElement &element, const QString &text)
{
    if (xmlCanHold(text)) {
        element.appendChild(doc.createTextNode(text));
        return;
    }
    element.setAttribute(encodingAttribute, base64Encoding);
    element.appendChild(doc.createTextNode(QString::fromLatin1(serialized(text))));
}

QString elementText(const QDomElement &element)
{
    if (element.attribute(encodingAttribute) == base64Encoding)
        return deserialized(element.text()).toString();
    return element.text();
}

bool isNumberOrBool(int typeId)
{
    switch (typeId) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

// Whether values of a type are stored as text. The choice depends on the
// type alone, so that reading makes the same one: a type goes as text only
// when it converts to text and back (a QVariantList does not, though text
// converts to one).
bool storedAsText(QMetaType type)
{
    const QMetaType string = QMetaType::fromType<QString>();
    if (!type.isValid() || type.id() == QMetaType::QByteArray || type.id() == QMetaType::QStringList)
        return false;
    return type == string || (QMetaType::canConvert(type, string) && QMetaType::canConvert(string, type));
}

// A value read in its text form, with the type it was written with. Numbers
// and truth values stay text, as they always have been read.
QVariant fromStoredText(const QString &text, QMetaType type)
{
    if (type.id() == QMetaType::QString || isNumberOrBool(type.id()))
        return text;
    if (type.id() == QMetaType::QChar)
        return text.isEmpty() ? QVariant(QChar()) : QVariant(text.at(0));
    QVariant value(text);
    if (value.convert(type))
        return value;
    return text;
}

} // namespace

UpdateOperation::UpdateOperation(Ostra::PackageManagerCore *core)
    : m_core(core)
{
    static const int coreType = qRegisterMetaType<Ostra::PackageManagerCore *>("Ostra::PackageManagerCore*");
    Q_UNUSED(coreType)
    m_values.insert(QStringLiteral("installer"), QVariant::fromValue(core));
}

UpdateOperation::~UpdateOperation()
{
    if (m_core && !m_delayedDeletionFiles.isEmpty())
        m_core->addFilesForDelayedDeletion(m_delayedDeletionFiles);
}

qint64 UpdateOperation::sizeHint()
{
    return 1;
}

void UpdateOperation::setError(int error, const QString &errorString)
{
    m_error = error;
    if (!errorString.isNull())
        m_errorString = errorString;
}

QStringList UpdateOperation::performArguments() const
{
    const qsizetype index = m_arguments.indexOf(QStringLiteral("UNDOOPERATION"));
    return index < 0 ? m_arguments : m_arguments.mid(0, index);
}

bool UpdateOperation::checkArgumentCount(int minArgs, int maxArgs, const QString &argDescription)
{
    const int argCount = int(performArguments().size());
    if (argCount >= minArgs && argCount <= maxArgs)
        return true;

    setError(ErrorInvalidArguments);
    QString countRange;
    if (minArgs == maxArgs)
        countRange = QCoreApplication::translate("UpdateOperation", "exactly %1").arg(minArgs);
    else if (maxArgs == std::numeric_limits<int>::max())
        countRange = QCoreApplication::translate("UpdateOperation", "at least %1").arg(minArgs);
    else if (minArgs == 0)
        countRange = QCoreApplication::translate("UpdateOperation", "not more than %1").arg(maxArgs);
    else if (maxArgs == minArgs + 1)
        countRange = QCoreApplication::translate("UpdateOperation", "%1 or %2").arg(minArgs).arg(maxArgs);
    else
        countRange = QCoreApplication::translate("UpdateOperation", "%1 to %2").arg(minArgs).arg(maxArgs);

    if (argDescription.isEmpty()) {
        setErrorString(QCoreApplication::translate("UpdateOperation",
            "Invalid arguments in %1: %n arguments given, %2 arguments expected.", nullptr, argCount)
            .arg(name(), countRange));
    } else {
        setErrorString(QCoreApplication::translate("UpdateOperation",
            "Invalid arguments in %1: %n arguments given, %2 arguments expected in the form: %3.",
            nullptr, argCount).arg(name(), countRange, argDescription));
    }
    return false;
}

bool UpdateOperation::checkArgumentCount(int argCount)
{
    return checkArgumentCount(argCount, argCount);
}

bool UpdateOperation::skipUndoOperation() const
{
    if (m_core) {
        const int status = m_core->status();
        if (status == Ostra::PackageManagerCore::Canceled || status == Ostra::PackageManagerCore::Failure)
            return false;
    }
    return m_arguments.contains(QStringLiteral("UNDOOPERATION"));
}

QString UpdateOperation::argumentKeyValue(const QString &key, const QString &defaultValue) const
{
    const QString prefix = key + QLatin1Char('=');
    qsizetype found = -1;
    for (qsizetype i = 0; i < m_arguments.size(); ++i) {
        if (!m_arguments.at(i).startsWith(prefix))
            continue;
        if (found < 0) {
            found = i;
        } else {
            qCWarning(Ostra::lcInstallerInstallLog).noquote().nospace()
                << "There are multiple keys in the arguments calling " << name() << ". "
                << "Only the first found " << key << " is used: " << m_arguments.join(QLatin1String("; "));
            break;
        }
    }
    if (found < 0)
        return defaultValue;
    return m_arguments.at(found).mid(prefix.size());
}

bool UpdateOperation::replaceOldValue(QString &value) const
{
    if (!m_core)
        return false;
    const QString cleaned = QDir::cleanPath(value);
    QString key = m_core->key(cleaned);
    if (!key.endsWith(QLatin1String("_OLD")))
        return false;
    key.chop(4);
    if (!m_core->containsValue(key))
        return false;
    value = m_core->substituteVariables(QLatin1Char('@') + key + QLatin1Char('@'));
    qCDebug(Ostra::lcInstallerInstallLog) << "Running above operation with replaced value: " << cleaned
                                          << "has been replaced with" << value;
    return true;
}

bool UpdateOperation::deleteFileOrScheduleDeletion(const QString &fileName, QString *errorString)
{
    if (fileName.isEmpty())
        return true;
    QFile file(fileName);
    if (file.remove())
        return true;
    if (!Ostra::pathExists(fileName))
        return true;

    // The name in the shared temporary directory is created and held by us
    // (exclusive create), and the file is renamed over it, so no other user of
    // that directory can slip a file or a link in between.
    QTemporaryFile placeholder(QDir::temp().absoluteFilePath(QFileInfo(fileName).fileName()
                                                             + QLatin1String(".XXXXXX")));
    placeholder.setAutoRemove(false);
    if (!placeholder.open()) {
        if (errorString) {
            *errorString = QCoreApplication::translate("UpdateOperation",
                "Renaming file \"%1\" to \"%2\" failed: %3").arg(fileName, placeholder.fileTemplate(),
                                                                 placeholder.errorString());
        }
        return false;
    }
    const QString tmpName = placeholder.fileName();
    placeholder.close();
    if (std::rename(QFile::encodeName(fileName).constData(), QFile::encodeName(tmpName).constData()) == 0) {
        m_delayedDeletionFiles.append(tmpName);
        return true;
    }
    const QString reason = Ostra::errnoToString(errno);
    QFile::remove(tmpName);
    if (errorString) {
        *errorString = QCoreApplication::translate("UpdateOperation",
            "Renaming file \"%1\" to \"%2\" failed: %3").arg(fileName, tmpName, reason);
    }
    return false;
}

QDomDocument UpdateOperation::toXml() const
{
    QDomDocument doc;
    QDomElement root = doc.createElement(QStringLiteral("operation"));
    doc.appendChild(root);

    const QString target = m_core ? m_core->value(QStringLiteral("TargetDir")) : QString();

    // An argument that begins with the target directory need not be a path
    // ("<target>/bin/tool --url=http://host/a/../b"): only the directory is
    // replaced, the rest is kept as written.
    QDomElement args = doc.createElement(QStringLiteral("arguments"));
    for (const QString &argument : m_arguments) {
        QDomElement arg = doc.createElement(QStringLiteral("argument"));
        setElementText(doc, arg, Ostra::toRelocatablePath(argument, target, Ostra::RelocationMode::KeepPath));
        args.appendChild(arg);
    }
    root.appendChild(args);

    if (m_values.isEmpty())
        return doc;

    QDomElement values = doc.createElement(QStringLiteral("values"));
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it) {
        if (it.key() == QLatin1String("installer"))
            continue;
        const QVariant &variant = it.value();
        QDomElement value = doc.createElement(QStringLiteral("value"));
        value.setAttribute(QStringLiteral("name"), it.key());
        value.setAttribute(QStringLiteral("type"), QString::fromLatin1(variant.typeName()));

        if (variant.metaType().id() == QMetaType::QStringList) {
            QStringList list = variant.toStringList();
            for (QString &entry : list)
                entry = Ostra::toRelocatablePath(entry, target, Ostra::RelocationMode::CleanPath);
            value.appendChild(doc.createTextNode(QString::fromLatin1(serialized(list))));
        } else if (storedAsText(variant.metaType())) {
            // Byte arrays may hold anything, also bytes that XML cannot carry:
            // they are stored in the serialised form below.
            setElementText(doc, value,
                           Ostra::toRelocatablePath(variant.toString(), target, Ostra::RelocationMode::CleanPath));
        } else {
            value.appendChild(doc.createTextNode(QString::fromLatin1(serialized(variant))));
        }
        values.appendChild(value);
    }
    root.appendChild(values);
    return doc;
}

bool UpdateOperation::fromXml(const QString &xml)
{
    QDomDocument doc;
    QString errorMsg;
    int errorLine = 0;
    int errorColumn = 0;
    if (!doc.setContent(xml, &errorMsg, &errorLine, &errorColumn)) {
        qCWarning(Ostra::lcInstallerInstallLog) << "Error parsing xml error=" << errorMsg
                                                << "line=" << errorLine << "column=" << errorColumn;
        return false;
    }
    return fromXml(doc);
}

bool UpdateOperation::fromXml(const QDomDocument &doc)
{
    const QString base = QCoreApplication::applicationDirPath();

    QStringList args;
    const QDomElement argsElem = doc.documentElement().firstChildElement(QStringLiteral("arguments"));
    for (QDomNode n = argsElem.firstChild(); !n.isNull(); n = n.nextSibling()) {
        const QDomElement e = n.toElement();
        if (e.isNull() || e.tagName() != QLatin1String("argument"))
            continue;
        args.append(Ostra::fromRelocatablePath(elementText(e), base, Ostra::RelocationMode::KeepPath));
    }
    setArguments(args);

    m_values.clear();
    const QDomElement values = doc.documentElement().firstChildElement(QStringLiteral("values"));
    for (QDomNode n = values.firstChild(); !n.isNull(); n = n.nextSibling()) {
        const QDomElement v = n.toElement();
        if (v.isNull() || v.tagName() != QLatin1String("value"))
            continue;
        const QString valueName = v.attribute(QStringLiteral("name"));
        const QString type = v.attribute(QStringLiteral("type"));
        const QString text = elementText(v);
        const QMetaType metaType = QMetaType::fromName(type.toLatin1());

        if (metaType.id() == QMetaType::QStringList) {
            QStringList list = deserialized(text).toStringList();
            for (QString &entry : list)
                entry = Ostra::fromRelocatablePath(entry, base, Ostra::RelocationMode::CleanPath);
            m_values.insert(valueName, list);
        } else if (storedAsText(metaType)) {
            if (metaType.id() == QMetaType::QString)
                m_values.insert(valueName, Ostra::fromRelocatablePath(text, base, Ostra::RelocationMode::CleanPath));
            else
                m_values.insert(valueName, fromStoredText(text, metaType));
        } else {
            m_values.insert(valueName, deserialized(text));
        }
    }
    return true;
}

QString backupFileName(const QString &path)
{
    QTemporaryFile file(path + QLatin1String(".XXXXXX"));
    if (!file.open())
        return path + QLatin1String(".backup");
    const QString name = file.fileName();
    file.close();
    file.remove();
    return name;
}

} // namespace NyUpdater

namespace Ostra {

QString toRelocatablePath(const QString &path, const QString &targetDir, RelocationMode mode)
{
    if (path.isEmpty() || targetDir.isEmpty())
        return path;
    const QString cleanedPath = QDir::cleanPath(path);
    const QString cleanedTarget = QDir::cleanPath(targetDir);
    // Only a whole leading directory is replaced: /opt/app2 is not below /opt/app.
    const bool targetEndsInSlash = cleanedTarget.endsWith(QLatin1Char('/'));
    if (!cleanedPath.startsWith(cleanedTarget))
        return path;
    if (cleanedPath.size() > cleanedTarget.size() && !targetEndsInSlash
        && cleanedPath.at(cleanedTarget.size()) != QLatin1Char('/')) {
        return path;
    }

    const QString mark = QString::fromUtf16(relocatablePathMarker);
    if (mode == RelocationMode::CleanPath) {
        QString rest = cleanedPath.mid(cleanedTarget.size());
        if (targetEndsInSlash && !rest.isEmpty())
            rest.prepend(QLatin1Char('/'));
        return mark + rest;
    }

    // Keep the path as written behind the target directory.
    if (!path.startsWith(targetDir))
        return path;
    QString rest = path.mid(targetDir.size());
    if (!rest.isEmpty() && !rest.startsWith(QLatin1Char('/')) && !rest.startsWith(QLatin1Char('\\'))) {
        if (!targetDir.endsWith(QLatin1Char('/')))
            return path;
        rest.prepend(QLatin1Char('/'));
    }
    return mark + rest;
}

QString fromRelocatablePath(const QString &path, const QString &targetDir, RelocationMode mode)
{
    const QString mark = QString::fromUtf16(relocatablePathMarker);
    if (path.isEmpty())
        return path;
    if (mode == RelocationMode::KeepPath) {
        if (!path.startsWith(mark))
            return path;
        return targetDir + path.mid(mark.size());
    }
    const QString cleanedPath = QDir::cleanPath(path);
    if (!cleanedPath.startsWith(mark))
        return path;
    return QDir::cleanPath(QDir::cleanPath(targetDir) + cleanedPath.mid(mark.size()));
}

bool isPathInside(const QString &path, const QString &dir)
{
    if (path.isEmpty() || dir.isEmpty())
        return false;
    const QString p = QDir::cleanPath(path);
    const QString d = QDir::cleanPath(dir);
    if (p == d || d == QLatin1String("/"))
        return p.startsWith(QLatin1Char('/')) || p == d;
    return p.startsWith(d) && p.at(d.size()) == QLatin1Char('/');
}

bool parentResolvesInside(const QString &path, const QStringList &dirs)
{
    return resolvesInside(QFileInfo(QDir::cleanPath(path)).absolutePath(), dirs);
}

} // namespace Ostra
