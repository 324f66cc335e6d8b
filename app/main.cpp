#include <app/serverrole.h>

#include <foundation/buildinfo.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QStringList>

#include <archive.h>

#include <cstdio>

namespace {

void printVersion()
{
    std::fprintf(stdout, "OKT Version: %s, built with Qt %s.\n",
                 qPrintable(Ostra::frameworkVersion()), qPrintable(Ostra::qtBuildVersion()));
    std::fprintf(stdout, "Build date: %s\n", qPrintable(Ostra::buildDate()));
    std::fprintf(stdout, "Ostrakit SHA1: %s\n", qPrintable(Ostra::sourceRevision()));
    std::fprintf(stdout, "Libarchive version: %s\n", archive_version_details());
    const QDateTime created = Ostra::installerCreationTime();
    if (created.isValid()) {
        std::fprintf(stdout, "Installer creation time: %s\n",
                     Ostra::creationTimeField().constData());
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));

    // The elevated server: "--start-server VALUE" or "--start-server=VALUE".
    const QLatin1String startServer("--start-server");
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments.at(i) == startServer)
            return Ostra::runServerRole(argc, argv, arguments.value(i + 1), QString());
        if (arguments.at(i).startsWith(startServer + QLatin1Char('=')))
            return Ostra::runServerRole(argc, argv, arguments.at(i).mid(startServer.size() + 1), QString());
    }

    if (arguments.contains(QLatin1String("--version")) || arguments.contains(QLatin1String("-v"))) {
        QCoreApplication app(argc, argv);
        printVersion();
        return 0;
    }

    std::fprintf(stderr, "Only --version is available in this build.\n");
    return 1;
}
