/*
 * Gathers small helpers for starting programs, formatting sizes, hashing, waiting, and working on
 * option, locale, image and variable names. They work on their arguments and on process-wide Qt
 * state, and keep nothing between calls except the table of size units. Several build on each
 * other: the launch helpers end in startDetached(), hashOfFile() in hashOfDevice(), and both
 * variable expanders hand expandDelimited() a lookup and leave the scanning to it.
 */
#include <foundation/utils.h>

#include <foundation/constants.h>
#include <foundation/loggingcategories.h>

#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QIODevice>
#include <QtCore/QProcess>
#include <QtCore/QThread>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

#include <cmath>
#include <cstring>
#include <vector>

namespace Ostra {

bool startDetached(const QString &program, const QStringList &arguments,
                   const QString &workingDirectory, qint64 *processId)
{
    // Only carries the settings: the detached program does not belong to this object and goes on
    // when it is destroyed at return.
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingDirectory);
    return process.startDetached(processId);
}

bool launchDetached(const QString &program, const QStringList &arguments)
{
    const bool started = startDetached(program, arguments, QString());
    if (!started) {
        qCWarning(lcInstallerInstallLog()).noquote().nospace()
            << "Could not launch process " << program << " with arguments " << arguments;
    }
    return started;
}

void openLocationInFileManager(const QString &path)
{
    const QString location = QDir::toNativeSeparators(QFileInfo(path).canonicalFilePath());
    // The second program is tried only when the first cannot be started. An error that xdg-open
    // meets after its start is not seen here, because nobody waits for it.
    if (!launchDetached(QStringLiteral("xdg-open"), QStringList(location)))
        launchDetached(QStringLiteral("gnome-open"), QStringList(location));
}

QString formatByteSize(qint64 bytes, int precision)
{
    // Filled on the first call, so the translator has to be installed before that; later calls
    // reuse the same texts.
    static const QStringList units = {
        QCoreApplication::translate("Ostra", "bytes"),
        QCoreApplication::translate("Ostra", "KB"),
        QCoreApplication::translate("Ostra", "MB"),
        QCoreApplication::translate("Ostra", "GB"),
        QCoreApplication::translate("Ostra", "TB"),
        QCoreApplication::translate("Ostra", "PB"),
        QCoreApplication::translate("Ostra", "EB"),
        QCoreApplication::translate("Ostra", "ZB"),
        QCoreApplication::translate("Ostra", "YB"),
    };

    // The sign is dropped, and converting to double first keeps the smallest qint64 from
    // overflowing. With precision 2, 1536 is divided once to 1.5 and gives "1.50 KB", as does
    // -1536; 1023 stays "1023 bytes".
    double size = std::fabs(double(bytes));
    qsizetype unit = 0;
    while (size >= 1024.0 && unit + 1 < units.size()) {
        size /= 1024.0;
        ++unit;
    }
    // Whole bytes have no fraction: "95 bytes", not "95.00 bytes".
    return QStringLiteral("%1 %2").arg(size, 0, 'f', unit == 0 ? 0 : precision).arg(units.at(unit));
}

QByteArray hashOfDevice(QIODevice *device, QCryptographicHash::Algorithm algorithm)
{
    // One buffer per call: pool threads hash archives at the same time.
    constexpr qint64 blockSize = 1024 * 1024;
    std::vector<char> buffer(blockSize);
    QCryptographicHash hash(algorithm);
    while (true) {
        const qint64 read = device->read(buffer.data(), blockSize);
        if (read <= 0)
            break;
        hash.addData(QByteArrayView(buffer.data(), read));
    }
    return hash.result();
}

QByteArray hashOfFile(const QString &path, QCryptographicHash::Algorithm algorithm)
{
    QFile file(path);
    // An empty result is distinct from the digest of an empty file, which has the algorithm's full
    // length.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return hashOfDevice(&file, algorithm);
}

void sleepProcessingEvents(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    // Events are handled at least once, even for 0 milliseconds. processEvents() returns early
    // when nothing is pending, so the short sleep keeps the loop from spinning. Handlers run
    // inside this call and may re-enter the caller's code; a slow one lengthens the wait.
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, milliseconds);
        QThread::msleep(10);
    } while (timer.elapsed() < milliseconds);
}

QStringList argvToStringList(int argc, char **argv)
{
    QStringList list;
    list.reserve(argc);
    // A null entry becomes a null string instead of being skipped, so list indexes match those of
    // argv.
    for (int i = 0; i < argc; ++i)
        list.append(argv[i] ? QString::fromLocal8Bit(argv[i]) : QString());
    return list;
}

QStringList conflictingOptions(const QCommandLineParser &parser, const QStringList &names)
{
    QStringList set;
    for (const QString &name : names) {
        if (parser.isSet(name))
            set.append(name);
    }
    // A single set option conflicts with nothing, so it is not reported.
    return set.size() > 1 ? set : QStringList();
}

QStringList localeFallbackNames(const QString &name)
{
    QStringList names(name);
    QString current = name;
    qsizetype dash;
    // Comparing with 0 rather than -1 ends the loop at a leading dash too, so no empty name is
    // added: "-x" yields just "-x".
    while ((dash = current.lastIndexOf(QLatin1Char('-'))) > 0) {
        current.truncate(dash);
        names.append(current);
    }
    return names;
}

QString highDpiImagePath(const QString &path)
{
    // A name without a suffix (as the flattened names of copied images) takes
    // "@2x" at its end, where the double-resolution lookup looks for it.
    const QFileInfo info(path);
    if (info.suffix().isEmpty())
        return info.absoluteFilePath() + PathForms::HighDpiInfix.chopped(1);
    return info.absolutePath() + QLatin1Char('/') + info.baseName() + PathForms::HighDpiInfix
        + info.suffix();
}

void selectHighDpiImagePath(QString &path)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    // Without a screen, or at a ratio such as 1.5, the path stays as it is.
    if (!screen || screen->devicePixelRatio() < 2.0)
        return;
    const QString candidate = highDpiImagePath(path);
    if (QFileInfo::exists(candidate))
        path = candidate;
}

std::ostream &operator<<(std::ostream &stream, const QString &string)
{
    // Named so that the bytes outlive the output below, which reads them up to the first null
    // byte.
    const QByteArray bytes = string.toLocal8Bit();
    return stream << bytes.constData();
}

QString expandPercentVariables(const QString &text)
{
    // The lookup returns a value in each case, so no name is left as written. An empty name skips
    // the environment: "%%" simply vanishes.
    return expandDelimited(text, QLatin1Char('%'), [](const QString &name) {
        return std::optional<QString>(name.isEmpty() ? QString()
                                                     : qEnvironmentVariable(name.toLocal8Bit().constData()));
    });
}

QString expandAtVariables(const QHash<QString, QString> &table, const QString &text)
{
    // value() gives an empty string for a missing key, so with A set to "1" and B absent,
    // "@A@-@B@" becomes "1-".
    return expandDelimited(text, QLatin1Char('@'), [&table](const QString &name) {
        return std::optional<QString>(table.value(name));
    });
}

} // namespace Ostra
