#include <components/scriptengine.h>

#include <QtQml/QJSValue>
#include <QtTest/QtTest>

class tst_ScriptEngine : public QObject
{
    Q_OBJECT

private slots:
    void evaluate_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("threw");
        QTest::addColumn<QString>("lineNumber");
        QTest::newRow("value") << QStringLiteral("1 + 2") << QStringLiteral("3") << false << QStringLiteral("undefined");
        QTest::newRow("syntax error") << QStringLiteral("\n\nvar = ;") << QString() << true << QStringLiteral("13");
        QTest::newRow("run-time error") << QStringLiteral("\nnoSuchFunction()") << QString() << true << QStringLiteral("12");
        QTest::newRow("thrown string") << QStringLiteral("throw \"plain\"") << QStringLiteral("plain") << true
                                       << QStringLiteral("undefined");
        QTest::newRow("no framework objects") << QStringLiteral("typeof installer + typeof gui")
                                              << QStringLiteral("undefinedundefined") << false
                                              << QStringLiteral("undefined");
    }

    void evaluate()
    {
        QFETCH(QString, program);
        QFETCH(QString, text);
        QFETCH(bool, threw);
        QFETCH(QString, lineNumber);
        Ostra::ScriptEngine engine(nullptr);
        const QJSValue result = engine.evaluate(program, QStringLiteral("test.qs"), 11);
        if (!text.isEmpty())
            QCOMPARE(result.toString(), text);
        QCOMPARE(engine.lastEvaluationThrew(), threw);
        QCOMPARE(result.property(QStringLiteral("lineNumber")).toString(), lineNumber);
    }
};

QTEST_GUILESS_MAIN(tst_ScriptEngine)
#include "tst_scriptengine.moc"
