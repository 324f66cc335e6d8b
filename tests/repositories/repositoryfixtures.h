#pragma once

// Repositories for the metadata tests, written by the project's own
// repository tool from small package folders.

#include "metadatafixtures.h"

#include <QtCore/QProcess>
#include <QtCore/QStringList>

namespace RepositoryFixtures {

using MetadataFixtures::writeFile;

// A package folder: meta/package.xml, an optional script and licence, one data file.
inline bool writePackage(const QString &packages, const QString &name, const QString &version, bool withMeta)
{
    const QString meta = packages + QLatin1Char('/') + name + QLatin1String("/meta/");
    QByteArray xml = "<?xml version=\"1.0\"?>\n<Package><DisplayName>" + name.toUtf8() + "</DisplayName><Version>"
        + version.toUtf8() + "</Version><ReleaseDate>2024-05-17</ReleaseDate>";
    if (withMeta) {
        xml += "<Script>install.qs</Script><Licenses><License name=\"L\" file=\"license.txt\"/></Licenses>";
        if (!writeFile(meta + QLatin1String("install.qs"), "function Component() { /* " + name.toUtf8() + " */ }")
            || !writeFile(meta + QLatin1String("license.txt"), "Licence of " + name.toUtf8())) {
            return false;
        }
    }
    xml += "</Package>\n";
    return writeFile(meta + QLatin1String("package.xml"), xml)
        && writeFile(packages + QLatin1Char('/') + name + QLatin1String("/data/") + name + QLatin1String(".txt"),
                     name.toUtf8());
}

// Runs "okt-pack repository"; returns its output on failure, empty on success.
inline QString makeRepository(const QString &packages, const QString &output,
                              const QStringList &extra = QStringList())
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(OKT_PACK_EXECUTABLE),
                  QStringList { QStringLiteral("repository") } + extra
                      + QStringList { QStringLiteral("-p"), packages, output });
    if (!process.waitForFinished(60000))
        return QStringLiteral("okt-pack did not finish");
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QString::fromUtf8(process.readAll());
    return QString();
}

// Packs the contents of dir into a 7z archive with bsdtar, as a packed
// repository is handed out; true on success.
inline bool packAsSevenZip(const QString &dir, const QString &archive)
{
    QProcess bsdtar;
    bsdtar.start(QStringLiteral("bsdtar"), { QStringLiteral("-cf"), archive, QStringLiteral("--format"),
                                             QStringLiteral("7zip"), QStringLiteral("-C"), dir, QStringLiteral(".") });
    return bsdtar.waitForFinished(30000) && bsdtar.exitStatus() == QProcess::NormalExit && bsdtar.exitCode() == 0;
}

} // namespace RepositoryFixtures
