#pragma once

// Small metadata folders as the unpack task leaves them: Updates.xml, one
// folder per package with its meta files and a "<sha1>.sha1" marker for each.

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace MetadataFixtures {

inline bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

inline QByteArray sha1Hex(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex();
}

// A meta file with its marker.
inline bool writeMetaFile(const QString &folder, const QString &name, const QByteArray &data)
{
    return writeFile(folder + QLatin1Char('/') + name, data)
        && writeFile(folder + QLatin1Char('/') + QString::fromLatin1(sha1Hex(data)) + QLatin1String(".sha1"), {});
}

// Elements nested this deep around a text: how a hostile index or list
// tries to exhaust a parser.
inline QByteArray nestedElements(int depth, const QByteArray &text = "x")
{
    return QByteArray("<n>").repeated(depth) + text + QByteArray("</n>").repeated(depth);
}

inline QByteArray updatesXml(const QByteArray &packages, const QByteArray &extra = QByteArray())
{
    return "<Updates><ApplicationName>{AnyApplication}</ApplicationName>"
           "<ApplicationVersion>1.0</ApplicationVersion>" + extra + packages + "</Updates>";
}

inline QByteArray packageXml(const QByteArray &name, const QByteArray &meta = QByteArray(),
                             const QByteArray &version = "1.0")
{
    return "<PackageUpdate><Name>" + name + "</Name><Version>" + version
        + "</Version><ReleaseDate>2024-01-01</ReleaseDate>" + meta + "</PackageUpdate>";
}

// A complete item folder for one package "A" with a script and a licence;
// returns the checksum of its Updates.xml.
inline QByteArray makeItem(const QString &folder, const QByteArray &tag = "one")
{
    const QByteArray xml = updatesXml(packageXml("A", "<Script>install.js</Script>"
                                                      "<Licenses><License name=\"L\" file=\"license.txt\"/></Licenses>"),
                                      "<!-- " + tag + " -->");
    writeFile(folder + QLatin1String("/Updates.xml"), xml);
    writeMetaFile(folder + QLatin1String("/A"), QStringLiteral("install.js"), "function Component() {}");
    writeMetaFile(folder + QLatin1String("/A"), QStringLiteral("license.txt"), "License text " + tag);
    return sha1Hex(xml);
}

} // namespace MetadataFixtures
