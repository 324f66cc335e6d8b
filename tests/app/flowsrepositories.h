#pragma once

// The repositories the process tests of the executable install from: two
// versions of a small product served by nginx on 127.0.0.1, written by
// okt-pack, and the helpers that read the XML listings of the commands.
#undef QT_NO_CAST_FROM_ASCII

#include <QtCore/QProcess>
#include <QtXml/QDomDocument>

#include "../repositories/testservers.h"

namespace FlowsRepositories {

using TestServers::readFile;
using TestServers::writeFile;

inline QString pack(const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(OKT_PACK_EXECUTABLE, arguments);
    if (!process.waitForFinished(120000))
        return "okt-pack did not finish";
    return process.exitCode() == 0 ? QString() : QString::fromUtf8(process.readAll());
}

// The packages of one repository version: app (default, licensed) on
// lib, and extra on app; v2 has a newer app, whose app.txt names its version.
inline bool writePackages(const QString &dir, const QByteArray &appVersion)
{
    const auto package = [&dir](const char *name, const QByteArray &values, const char *file) {
        return writeFile(dir + "/" + name + "/meta/package.xml",
                         "<Package><DisplayName>" + QByteArray(name) + "</DisplayName>" + values
                             + "<ReleaseDate>2026-12-01</ReleaseDate></Package>")
            && writeFile(dir + "/" + name + "/data/" + file, QByteArray(name) + "\n");
    };
    return package("org.flows.app",
                   "<Version>" + appVersion + "</Version><Default>true</Default>"
                   "<Dependencies>org.flows.lib</Dependencies>"
                   "<Licenses><License name=\"Flows Licence\" file=\"license.txt\"/></Licenses>",
                   "app.txt")
        && writeFile(dir + "/org.flows.app/data/app.txt", "org.flows.app " + appVersion + "\n")
        && writeFile(dir + "/org.flows.app/meta/license.txt", "Use it well.\n")
        && package("org.flows.lib", "<Version>1.0</Version>", "lib.txt")
        && package("org.flows.extra", "<Version>1.0</Version><Dependencies>org.flows.app</Dependencies>"
                   "<Script>install.qs</Script>",
                   "extra.txt")
        // The script adds an operation of its own after the default ones.
        && writeFile(dir + "/org.flows.extra/meta/install.qs",
                     "function Component() {}\n"
                     "Component.prototype.createOperations = function() {\n"
                     "    component.createOperations();\n"
                     "    component.addOperation('Mkdir', '@TargetDir@/scripted');\n"
                     "};\n");
}

// Two repository versions served by nginx, named by their URLs.
struct Repositories
{
    explicit Repositories(const QString &dir) : nginx(dir + "/nginx") { }
    TestServers::Nginx nginx;
    QString v1;
    QString v2;
};

inline QString startRepositories(Repositories &repositories, const QString &dir)
{
    if (!repositories.nginx.start())
        return repositories.nginx.errorText();
    for (const char *version : { "v1", "v2" }) {
        const QString packages = dir + "/packages-" + version;
        if (!writePackages(packages, qstrcmp(version, "v1") == 0 ? "1.0" : "1.1"))
            return "cannot write the packages";
        const QString error = pack({ "repository", "-p", packages,
                                     repositories.nginx.wwwRoot() + "/" + version });
        if (!error.isEmpty())
            return error;
    }
    repositories.v1 = repositories.nginx.url("/v1").toString();
    repositories.v2 = repositories.nginx.url("/v2").toString();
    return QString();
}

// An online installer of the product "Flows" (default folder ~/Flows) at
// installer, with its config.xml in dir; the error, or empty.
inline QString packOnlineInstaller(const QString &dir, const QString &installer)
{
    if (!writeFile(dir + "/config.xml",
                   "<?xml version=\"1.0\"?>\n<Installer><Name>Flows</Name><Version>1.0</Version>"
                   "<Title>Flows</Title><TargetDir>@HomeDir@/Flows</TargetDir></Installer>\n"))
        return "cannot write config.xml";
    return pack({ "installer", "--config", dir + "/config.xml", "--template", OKT_BASE_EXECUTABLE,
                  "--online-only", installer });
}

// The names of the elements of an XML listing, by the attribute.
inline QStringList listed(const QString &out, const QString &root, const QString &element,
                          const QString &attribute = "name")
{
    // The listing's lines, from the declaration to the root's end.
    QString xml;
    const QStringList lines = out.split('\n');
    for (const QString &line : lines) {
        if (xml.isEmpty() && !line.startsWith("<?xml"))
            continue;
        xml += line + '\n';
        if (line == "</" + root + ">" || line == "<" + root + "/>")
            break;
    }
    QDomDocument document;
    if (!document.setContent(xml) || document.documentElement().tagName() != root)
        return { "no listing" };
    QStringList names;
    for (QDomElement child = document.documentElement().firstChildElement(element); !child.isNull();
         child = child.nextSiblingElement(element)) {
        names << child.attribute(attribute) + " " + child.attribute("version");
    }
    return names;
}

} // namespace FlowsRepositories
