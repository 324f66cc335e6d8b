// Test tables list many literal strings; let them convert implicitly.
#undef QT_NO_CAST_FROM_ASCII

#include <foundation/loggingcategories.h>
#include <foundation/logmanager.h>

#include "helperrun.h"

#include <QtCore/QRegularExpression>
#include <QtTest/QtTest>

using namespace Ostra;

namespace {

// "[<ms>] text" -> text; empty when the line has no time stamp.
QString withoutTime(const QString &line)
{
    static const QRegularExpression stamp(QStringLiteral("^\\[(\\d+)\\] "));
    const QRegularExpressionMatch match = stamp.match(line);
    return match.hasMatch() ? line.mid(match.capturedLength()) : QString();
}

QStringList withoutTimes(const QStringList &lines)
{
    QStringList result;
    for (const QString &line : lines)
        result.append(withoutTime(line));
    return result;
}

} // namespace

class tst_LogManager : public QObject
{
    Q_OBJECT

private slots:
    void formatMessage_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("quoted word with one trailing blank")
            << int(QtWarningMsg) << QStringLiteral("\"word\" ") << QStringLiteral("Warning: word");
        QTest::newRow("single quote character becomes empty")
            << int(QtDebugMsg) << QStringLiteral("\"") << QString();
        QTest::newRow("only one pair of quotes removed")
            << int(QtCriticalMsg) << QStringLiteral("\"\"a\"\"") << QStringLiteral("Critical: \"a\"");
        QTest::newRow("only one trailing blank removed")
            << int(QtInfoMsg) << QStringLiteral("a  ") << QStringLiteral("a ");
        QTest::newRow("inner quotes stay") << int(QtDebugMsg) << QStringLiteral("say \"hi\"")
                                           << QStringLiteral("say \"hi\"");
        QTest::newRow("fatal prefix") << int(QtFatalMsg) << QStringLiteral("boom")
                                      << QStringLiteral("Fatal: boom");
        QTest::newRow("info has no prefix") << int(QtInfoMsg) << QStringLiteral("note")
                                            << QStringLiteral("note");
    }

    void formatMessage()
    {
        QFETCH(int, type);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(LogManager::formatMessage(QtMsgType(type), text), expected);
    }

    void verbosityIsBounded()
    {
        const HelperResult result = runHelper({
            QStringLiteral("quiet"), QStringLiteral("level"),
            QStringLiteral("verbose"), QStringLiteral("level"),
            QStringLiteral("verbose"), QStringLiteral("verbose"), QStringLiteral("level"),
            QStringLiteral("quiet"), QStringLiteral("level") });
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(outputLines(result.out),
                 QStringList({ "level=0", "level=1", "level=2", "level=1" }));
    }

    void handlerOutput_data()
    {
        QTest::addColumn<int>("verboseLevel");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("not verbose: no debug lines")
            << 0 << QStringList { "information", "Warning: careful", "Critical: broken" };
        QTest::newRow("verbose: debug lines too")
            << 1 << QStringList { "details", "information", "Warning: careful", "Critical: broken" };
        QTest::newRow("level two") << 2 << QStringList { "details", "information",
                                                          "Warning: careful", "Critical: broken" };
    }

    void handlerOutput()
    {
        QFETCH(int, verboseLevel);
        QFETCH(QStringList, expected);
        QStringList commands { QStringLiteral("handler") };
        for (int i = 0; i < verboseLevel; ++i)
            commands << QStringLiteral("verbose");
        commands << QStringLiteral("debug") << QStringLiteral("details")
                 << QStringLiteral("info") << QStringLiteral("information")
                 << QStringLiteral("warning") << QStringLiteral("\"careful\" ")
                 << QStringLiteral("critical") << QStringLiteral("broken");
        const HelperResult result = runHelper(commands);
        QCOMPARE(result.exitCode, 0);
        const QStringList lines = outputLines(result.err);
        QCOMPARE(withoutTimes(lines), expected);
        // The first message of the run carries 0 milliseconds.
        QVERIFY2(lines.first().startsWith(QLatin1String("[0] ")), qPrintable(lines.first()));
    }

    void elapsedTimeGrows()
    {
        const HelperResult result = runHelper({ QStringLiteral("handler"),
            QStringLiteral("info"), QStringLiteral("one"), QStringLiteral("sleep"),
            QStringLiteral("120"), QStringLiteral("info"), QStringLiteral("two") });
        const QStringList lines = outputLines(result.err);
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines.at(0).startsWith(QLatin1String("[0] ")), qPrintable(lines.at(0)));
        const int ms = lines.at(1).mid(1, lines.at(1).indexOf(u']') - 1).toInt();
        QVERIFY2(ms >= 120 && ms < 5000, qPrintable(lines.at(1)));
    }

    void sourceLocationOnNonDebugLines()
    {
        const HelperResult result = runHelper({ QStringLiteral("handler"), QStringLiteral("verbose"),
            QStringLiteral("located-warning"), QStringLiteral("disk full"),
            QStringLiteral("located-debug"), QStringLiteral("detail") });
        QCOMPARE(withoutTimes(outputLines(result.err)),
                 QStringList({ "Warning: disk full (installer.cpp:42, void Installer::run())",
                               "detail" }));
    }

    void propagateSizeHintsIsDropped()
    {
        const HelperResult result = runHelper({ QStringLiteral("handler"),
            QStringLiteral("warning"), QStringLiteral("This plugin does not support propagateSizeHints()"),
            QStringLiteral("info"), QStringLiteral("kept") });
        const QStringList lines = outputLines(result.err);
        // The dropped message does not start the clock either.
        QCOMPARE(lines, QStringList { QStringLiteral("[0] kept") });
    }

    void secretsAreMasked()
    {
        const HelperResult result = runHelper({ QStringLiteral("handler"),
            QStringLiteral("warning"), QStringLiteral("Cannot fetch https://bob:hunter2@host/repo"),
            QStringLiteral("info"), QStringLiteral("<Password>hunter2</Password>") });
        QVERIFY2(!result.err.contains("hunter2"), result.err.constData());
        QCOMPARE(withoutTimes(outputLines(result.err)),
                 QStringList({ "Warning: Cannot fetch https://****@host/repo",
                               "<Password>****</Password>" }));
    }

    void progressWhenRedirected()
    {
        const HelperResult result = runHelper({ QStringLiteral("handler"),
            QStringLiteral("redirected"), QStringLiteral("progress"), QStringLiteral("[ 10% ]"),
            QStringLiteral("progress"), QStringLiteral("[ 20% ]") });
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.out.trimmed(), QByteArray("redirected=1"));
        QCOMPARE(result.err, QByteArray());
    }

    void progressOnTerminal()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString results = dir.filePath(QStringLiteral("results"));
        const HelperResult result = runHelper({ QStringLiteral("results"), results,
            QStringLiteral("handler"), QStringLiteral("redirected"),
            QStringLiteral("progress"), QStringLiteral("[ 10% ]"),
            QStringLiteral("progress"), QStringLiteral("[ 20% ]") },
            QByteArray(), QStringList(), true);
        QCOMPARE(result.exitCode, 0);
        // One console line, overwritten: the rest of a longer line cleared,
        // carriage returns and no line ends.
        QCOMPARE(result.out, QByteArray("[ 10% ]\x1b[K\r[ 20% ]\x1b[K\r"));
        QFile file(results);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll().trimmed(), QByteArray("redirected=0"));
    }

    void fatalEndsTheProcess()
    {
        const HelperResult result = runHelper({ QStringLiteral("handler"),
            QStringLiteral("fatal"), QStringLiteral("cannot go on"),
            QStringLiteral("info"), QStringLiteral("never printed") });
        QCOMPARE(result.exitStatus, QProcess::CrashExit);
        // The log line, then the toolkit's own output; both on standard error.
        QCOMPARE(withoutTimes(outputLines(result.err)).value(0), QStringLiteral("Fatal: cannot go on"));
        QVERIFY2(result.err.count("cannot go on") == 2, result.err.constData());
        QCOMPARE(result.out, QByteArray());
    }

    void filterRules_data()
    {
        QTest::addColumn<int>("set");
        QTest::addColumn<QString>("custom");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("expected");
        QTest::newRow("default") << int(LoggingRuleSet::Default) << QString() << 0
            << QStringLiteral("okt.* = false\nokt.installer.* = true\nokt.server = true\n"
                              "okt.progress.indicator = true\n");
        QTest::newRow("all framework at level two") << int(LoggingRuleSet::AllFramework)
            << QString() << 2
            << QStringLiteral("okt.* = true\nokt.developer.build = false\n"
                              "\nokt.developer.build = true\n");
        QTest::newRow("custom, empty parts skipped") << int(LoggingRuleSet::Custom)
            << QStringLiteral("okt.server=true,,okt.installer.installlog=true,") << 1
            << QStringLiteral("okt.* = false\nokt.server=true\nokt.installer.installlog=true");
    }

    void filterRules()
    {
        QFETCH(int, set);
        QFETCH(QString, custom);
        QFETCH(int, level);
        QFETCH(QString, expected);
        QCOMPARE(loggingFilterRules(LoggingRuleSet(set), custom, level), expected);
    }

    void rulesSelectCategories_data()
    {
        QTest::addColumn<QString>("rules");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("default rules hide the developer category")
            << loggingFilterRules(LoggingRuleSet::Default) << QStringList { "installer line" };
        QTest::newRow("level two shows it")
            << loggingFilterRules(LoggingRuleSet::AllFramework, QString(), 2)
            << QStringList { "installer line", "developer line" };
    }

    void rulesSelectCategories()
    {
        QFETCH(QString, rules);
        QFETCH(QStringList, expected);
        const HelperResult result = runHelper({ QStringLiteral("handler"), QStringLiteral("verbose"),
            QStringLiteral("rules"), rules, QStringLiteral("debug"), QStringLiteral("installer line"),
            QStringLiteral("developer"), QStringLiteral("developer line") });
        QCOMPARE(withoutTimes(outputLines(result.err)), expected);
    }
};

QTEST_GUILESS_MAIN(tst_LogManager)
#include "tst_logmanager.moc"
