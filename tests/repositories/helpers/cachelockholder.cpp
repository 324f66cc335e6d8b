// Holds a metadata cache open in a process of its own: initializes the cache
// in the folder given as argument, prints "LOCKED" (or "FAILED <reason>") and
// keeps the lock until its standard input is closed.
#include <repositories/metadatacache.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    Ostra::MetadataCache cache(QString::fromLocal8Bit(argv[1]));
    if (!cache.isValid()) {
        std::printf("FAILED %s\n", qPrintable(cache.errorString()));
        std::fflush(stdout);
        return 1;
    }
    std::printf("LOCKED\n");
    std::fflush(stdout);
    QFile input;
    input.open(stdin, QIODevice::ReadOnly);
    input.readAll();
    return 0;
}
