// Plays the maintenance tool of a later process: rebuilds one operation from
// its stored XML form and undoes it. Run from inside the (possibly moved)
// target directory, like the maintenance tool, whose directory is the
// relocation base.
//
//   okt_operation_helper <operation name> <file with the XML form>
//
// Exit code 0 on success, 2 when undo failed (its error text on stderr), 1 on
// a usage or restore problem.

#include <core/packagemanagercore.h>
#include <operations/init.h>
#include <operations/updateoperation.h>
#include <operations/updateoperationfactory.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>

#include <cstdio>
#include <memory>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    Ostra::initFramework();
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: okt_operation_helper <name> <xml file>\n");
        return 1;
    }
    QFile file(args.at(2));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(args.at(2)));
        return 1;
    }
    Ostra::PackageManagerCore core;
    core.setValue(QStringLiteral("TargetDir"), QCoreApplication::applicationDirPath());
    std::unique_ptr<NyUpdater::UpdateOperation> op(
        NyUpdater::UpdateOperationFactory::instance().create(args.at(1), &core));
    if (!op || !op->fromXml(QString::fromUtf8(file.readAll()))) {
        std::fprintf(stderr, "cannot restore operation %s\n", qPrintable(args.at(1)));
        return 1;
    }
    if (!op->undoOperation()) {
        std::fprintf(stderr, "%s\n", qPrintable(op->errorString()));
        return 2;
    }
    return 0;
}
