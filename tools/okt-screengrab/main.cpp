// okt-screengrab FILE.png
// Saves what the X display shows as a PNG file, cut to the windows on it
// (the part that differs from the empty screen's colour in the top-left
// corner); the screenshot walk-through of the wizard runs it while a page is
// shown.
#include <QtCore/QRect>
#include <QtCore/QStringList>
#include <QtCore/QTextStream>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    QTextStream err(stderr);
    if (arguments.size() != 2) {
        err << "usage: okt-screengrab FILE.png\n";
        return 2;
    }
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen) {
        err << "okt-screengrab: no screen\n";
        return 1;
    }
    const QImage shot = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    int left = shot.width(), top = shot.height(), right = -1, bottom = -1;
    if (!shot.isNull()) {
        const QRgb empty = shot.pixel(0, 0);
        for (int y = 0; y < shot.height(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(shot.constScanLine(y));
            for (int x = 0; x < shot.width(); ++x) {
                if (line[x] == empty)
                    continue;
                left = qMin(left, x);
                right = qMax(right, x);
                top = qMin(top, y);
                bottom = qMax(bottom, y);
            }
        }
    }
    const QImage cut = right < 0 ? shot : shot.copy(QRect(QPoint(left, top), QPoint(right, bottom)));
    if (cut.isNull() || !cut.save(arguments.at(1), "PNG")) {
        err << "okt-screengrab: cannot write " << arguments.at(1) << '\n';
        return 1;
    }
    return 0;
}
