#pragma once

// The command line of the benchmarks that take their sizes as positional
// numbers: --help prints the usage on standard output and exits 0; a value
// that is not a whole number within its range prints the reason and the
// usage on standard error and exits 2.

#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>
#include <QtCore/QList>

#include <cstdio>
#include <cstdlib>

namespace BenchOptions {

struct Number
{
    const char *name;
    const char *description;
    qint64 fallback;
    qint64 minimum;
};

inline QList<qint64> parse(const QCoreApplication &app, const char *description, const QList<Number> &numbers)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(description));
    parser.addHelpOption();
    for (const Number &number : numbers) {
        parser.addPositionalArgument(QString::fromLatin1(number.name),
                                     QStringLiteral("%1 (default %2).")
                                         .arg(QString::fromLatin1(number.description))
                                         .arg(number.fallback),
                                     QStringLiteral("[%1]").arg(QString::fromLatin1(number.name)));
    }
    parser.process(app);

    const auto fail = [&parser](const QString &reason) {
        std::fprintf(stderr, "%s\n\n%s", qPrintable(reason), qPrintable(parser.helpText()));
        std::exit(2);
    };
    const QStringList given = parser.positionalArguments();
    if (given.size() > numbers.size())
        fail(QStringLiteral("Too many arguments."));
    QList<qint64> values;
    for (qsizetype i = 0; i < numbers.size(); ++i) {
        const Number &number = numbers.at(i);
        if (i >= given.size()) {
            values.append(number.fallback);
            continue;
        }
        bool ok = false;
        const qint64 value = given.at(i).toLongLong(&ok);
        if (!ok || value < number.minimum) {
            fail(QStringLiteral("%1 must be a whole number of at least %2, not \"%3\".")
                     .arg(QString::fromLatin1(number.name)).arg(number.minimum).arg(given.at(i)));
        }
        values.append(value);
    }
    return values;
}

} // namespace BenchOptions
