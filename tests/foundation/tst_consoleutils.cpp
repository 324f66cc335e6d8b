// Test tables list many literal strings; let them convert implicitly.
#undef QT_NO_CAST_FROM_ASCII

#include <foundation/consoleutils.h>

#include "helperrun.h"

#include <QtTest/QtTest>

using namespace Ostra;

class tst_ConsoleUtils : public QObject
{
    Q_OBJECT

private slots:
    void commaRegExpSplits_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("comma blank, bare comma") << QStringLiteral("a, b,c")
                                                 << QStringList { "a", "b", "c" };
        QTest::newRow("blank before the comma stays")
            << QStringLiteral("a ,b") << QStringList { "a ", "b" };
        QTest::newRow("second blank stays") << QStringLiteral("a,  b") << QStringList { "a", " b" };
        QTest::newRow("two commas give an empty item")
            << QStringLiteral("a,,b") << QStringList { "a", "", "b" };
    }

    void commaRegExpSplits()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, items);
        QCOMPARE(text.split(commaRegExp()), items);
        QCOMPARE(commaRegExp().pattern(), QStringLiteral("(, |,)"));
    }

    void htmlToString_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("text");
        QTest::newRow("paragraphs and a line break")
            << QStringLiteral("<p>First <b>bold</b></p><p>Second<br>Third</p>")
            << QStringLiteral("First bold\nSecond\nThird");
        QTest::newRow("non-breaking space") << QStringLiteral("a&nbsp;b") << QStringLiteral("a b");
        QTest::newRow("entities") << QStringLiteral("1 &lt; 2 &amp; 3") << QStringLiteral("1 < 2 & 3");
    }

    void htmlToString()
    {
        QFETCH(QString, html);
        QFETCH(QString, text);
        QCOMPARE(Ostra::htmlToString(html), text);
    }

    void credentialsFromPipe_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("simple") << QByteArray("bob\nsecret\n")
                                << QStringLiteral("user=[bob] password=[secret]");
        QTest::newRow("blank lines before the user name are skipped")
            << QByteArray("\n  \n  bob\nsecret\n") << QStringLiteral("user=[bob] password=[secret]");
        QTest::newRow("user name is one word, rest of its line dropped")
            << QByteArray("bob smith\nsecret\n") << QStringLiteral("user=[bob] password=[secret]");
        QTest::newRow("password is the whole line")
            << QByteArray("bob\n pass word \n") << QStringLiteral("user=[bob] password=[ pass word ]");
        QTest::newRow("utf-8 and carriage return")
            << QByteArray("j\xc3\xb6rg\r\np\xc3\xa4ss\r\n")
            << QString::fromUtf8("user=[j\xc3\xb6rg] password=[p\xc3\xa4ss]");
        QTest::newRow("end of input") << QByteArray("bob") << QStringLiteral("user=[bob] password=[]");
        QTest::newRow("no input at all") << QByteArray() << QStringLiteral("user=[] password=[]");
    }

    void credentialsFromPipe()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, expected);
        const HelperResult result = runHelper({ QStringLiteral("credentials") }, input);
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(QString::fromUtf8(result.out.trimmed()), expected);
        // The prompts go to standard output, the password never does.
        QCOMPARE(result.err, QByteArray("Username: Password: \n"));
    }

    void credentialsOnTerminal()
    {
        QTemporaryDir dir;
        QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
        const QString results = dir.filePath(QStringLiteral("results"));
        const HelperResult result = runHelper(
            { QStringLiteral("results"), results, QStringLiteral("credentials") }, QByteArray(),
            { QStringLiteral("--expect"), QStringLiteral("Username: "),
              QStringLiteral("--send"), QStringLiteral("alice\n"),
              QStringLiteral("--expect"), QStringLiteral("Password: "),
              QStringLiteral("--wait-noecho"),
              QStringLiteral("--send"), QStringLiteral("top secret\n") },
            true);
        QCOMPARE(result.exitCode, 0);
        // The user name is echoed, the password is not; the prompt line is ended.
        const QString terminal = QString::fromUtf8(result.out);
        QVERIFY2(terminal.contains(QLatin1String("Username: alice")), qPrintable(terminal));
        QVERIFY2(!terminal.contains(QLatin1String("secret")), qPrintable(terminal));
        QVERIFY2(terminal.endsWith(QLatin1String("Password: \r\n")), qPrintable(terminal));

        QFile file(results);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.errorString()));
        QCOMPARE(file.readAll().trimmed(), QByteArray("user=[alice] password=[top secret]"));
    }

    void echoRestoredAfterPassword()
    {
        // Input typed after the prompt is echoed again.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const HelperResult result = runHelper(
            { QStringLiteral("results"), dir.filePath(QStringLiteral("r")),
              QStringLiteral("credentials"), QStringLiteral("credentials") },
            QByteArray(),
            { QStringLiteral("--expect"), QStringLiteral("Username: "),
              QStringLiteral("--send"), QStringLiteral("a\n"),
              QStringLiteral("--expect"), QStringLiteral("Password: "),
              QStringLiteral("--wait-noecho"),
              QStringLiteral("--send"), QStringLiteral("hidden1\n"),
              QStringLiteral("--expect"), QStringLiteral("Username: "),
              QStringLiteral("--send"), QStringLiteral("visible2\n"),
              QStringLiteral("--expect"), QStringLiteral("Password: "),
              QStringLiteral("--wait-noecho"),
              QStringLiteral("--send"), QStringLiteral("hidden2\n") },
            true);
        QCOMPARE(result.exitCode, 0);
        const QString terminal = QString::fromUtf8(result.out);
        QVERIFY2(terminal.contains(QLatin1String("visible2")), qPrintable(terminal));
        QVERIFY2(!terminal.contains(QLatin1String("hidden")), qPrintable(terminal));
    }
};

QTEST_MAIN(tst_ConsoleUtils)
#include "tst_consoleutils.moc"
