// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include <operations/elevatedexecuteoperation.h>
#include <operations/environmentvariableoperation.h>
#include <operations/processenvironment.h>

#include <QtTest/QtTest>

class tst_EnvironmentVariableOperation : public QObject
{
    Q_OBJECT

private slots:
    void laterProgramsSeeTheValue_data();
    void laterProgramsSeeTheValue();
    void undoRestoresSystemValue();
    void undoLeavesNewerValue();
    void undoAfterStoredForm();
    void invalidArguments();

private:
    QString runShell(const QString &script);
};

QString tst_EnvironmentVariableOperation::runShell(const QString &script)
{
    Ostra::ElevatedExecuteOperation op;
    op.setArguments({ "/bin/sh", "-c", script });
    QString text;
    connect(&op, &Ostra::ElevatedExecuteOperation::outputTextChanged, this,
            [&text](const QString &t) { text += t; });
    if (!op.performOperation())
        return "<failed: " + op.errorString() + ">";
    return text;
}

void tst_EnvironmentVariableOperation::laterProgramsSeeTheValue_data()
{
    QTest::addColumn<QStringList>("extra");
    QTest::newRow("two arguments") << QStringList();
    QTest::newRow("four arguments") << QStringList { "true", "false" };
}

void tst_EnvironmentVariableOperation::laterProgramsSeeTheValue()
{
    QFETCH(QStringList, extra);
    const QString name = QString("OKT_ENV_%1").arg(QTest::currentDataTag()).replace(' ', '_');
    QVERIFY(!qEnvironmentVariableIsSet(qPrintable(name)));

    Ostra::EnvironmentVariableOperation op;
    op.setArguments(QStringList { name, "hello world" } + extra);
    QVERIFY2(op.performOperation(), qPrintable(op.errorString()));
    QCOMPARE(runShell("printf %s \"${" + name + "-unset}\""), QString("hello world"));
    QCOMPARE(Ostra::processEnvironment().value(name), QString("hello world"));

    // Unset before, unset after: later programs do not see an empty value.
    QVERIFY(op.undoOperation());
    QCOMPARE(runShell("printf %s \"${" + name + "-unset}\""), QString("unset"));
    QVERIFY(!Ostra::processEnvironment().contains(name));
}

void tst_EnvironmentVariableOperation::undoRestoresSystemValue()
{
    qputenv("OKT_ENV_SYSTEM", "original");
    Ostra::EnvironmentVariableOperation op;
    op.setArguments({ "OKT_ENV_SYSTEM", "changed" });
    QVERIFY(op.performOperation());
    QCOMPARE(op.value("oldvalue").toString(), QString("original"));
    QCOMPARE(runShell("printf %s \"$OKT_ENV_SYSTEM\""), QString("changed"));
    QVERIFY(op.undoOperation());
    QCOMPARE(runShell("printf %s \"$OKT_ENV_SYSTEM\""), QString("original"));
    // Only the table changes, never this process's own environment.
    QCOMPARE(qgetenv("OKT_ENV_SYSTEM"), QByteArray("original"));
}

void tst_EnvironmentVariableOperation::undoLeavesNewerValue()
{
    Ostra::EnvironmentVariableOperation first;
    first.setArguments({ "OKT_ENV_LAYERED", "one" });
    QVERIFY(first.performOperation());
    Ostra::EnvironmentVariableOperation second;
    second.setArguments({ "OKT_ENV_LAYERED", "two" });
    QVERIFY(second.performOperation());
    QCOMPARE(second.value("oldvalue").toString(), QString("one"));

    QVERIFY(first.undoOperation());
    QCOMPARE(Ostra::processEnvironment().value("OKT_ENV_LAYERED"), QString("two"));
    QVERIFY(second.undoOperation());
    QCOMPARE(Ostra::processEnvironment().value("OKT_ENV_LAYERED"), QString("one"));
}

void tst_EnvironmentVariableOperation::undoAfterStoredForm()
{
    Ostra::EnvironmentVariableOperation op;
    op.setArguments({ "OKT_ENV_STORED", "value" });
    QVERIFY(op.performOperation());
    Ostra::EnvironmentVariableOperation restored;
    QVERIFY(restored.fromXml(op.toXml().toString()));
    QVERIFY(restored.undoOperation());
    QVERIFY(!Ostra::processEnvironment().contains("OKT_ENV_STORED"));
}

void tst_EnvironmentVariableOperation::invalidArguments()
{
    Ostra::EnvironmentVariableOperation op;
    op.setArguments({ "ONLY_NAME" });
    QVERIFY(!op.performOperation());
    QCOMPARE(op.error(), 1);
    QCOMPARE(op.errorString(), QString("Invalid arguments in EnvironmentVariable: 1 arguments given, "
                                       "2 to 4 arguments expected."));
    Ostra::EnvironmentVariableOperation undo;
    undo.setArguments({ "A", "B", "C", "D", "E" });
    QVERIFY(!undo.undoOperation());
    QCOMPARE(undo.error(), 0);
    QVERIFY(undo.errorString().isEmpty());
}

QTEST_GUILESS_MAIN(tst_EnvironmentVariableOperation)
#include "tst_environmentvariableoperation.moc"
