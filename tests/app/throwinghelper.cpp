// Runs an application base whose event handler throws the exception named by
// the first argument ("error", "std" or "other").
#include <app/sdkapp.h>

#include <foundation/errors.h>

#include <QtCore/QTimer>

#include <stdexcept>

int main(int argc, char *argv[])
{
    const QByteArray kind = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    SDKApp<QCoreApplication> app(argc, argv);
    QTimer::singleShot(0, &app, [kind] {
        if (kind == "error")
            throw Ostra::Error(QStringLiteral("Cannot open file \"x\" for reading"));
        if (kind == "std")
            throw std::runtime_error("plain failure");
        throw 42;
    });
    return app.exec();
}
