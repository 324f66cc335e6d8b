// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include <core/corevariablestore.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtTest/QtTest>

using Ostra::CoreVariableStore;

// config.xml comes from tests/core/data/metadata/installer-config.
class tst_CoreVariableStore : public QObject
{
    Q_OBJECT

private slots:
    void substitute_data();
    void substitute();
    void substituteKeepsOtherBytes();
    void setValueAndKey();
    void builtInAndConfigurationVariables();
    void parametersWin();
    void maintenanceToolVariables();
    void emptyTargetDirFallsBack();
};

void tst_CoreVariableStore::substitute_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("single @ stays") << "mail@example" << "mail@example";
    QTest::newRow("three @: first pair replaced") << "@A@ and @rest" << "alpha and @rest";
    QTest::newRow("unknown name disappears") << "x@Nope@y" << "xy";
    QTest::newRow("adjacent @@ looks up the empty name") << "a@@b" << "ab";
    QTest::newRow("values are not scanned again") << "@Ref@" << "@A@";
    QTest::newRow("two references") << "@A@/@B@" << "alpha/beta";
}

void tst_CoreVariableStore::substitute()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    CoreVariableStore store;
    store.setValue("A", "alpha");
    store.setValue("B", "beta");
    store.setValue("Ref", "@A@");
    QCOMPARE(store.substitute(text), expected);
    QCOMPARE(store.substitute(text.toUtf8()), expected.toUtf8());
}

void tst_CoreVariableStore::substituteKeepsOtherBytes()
{
    // Bytes that are no valid text in any encoding pass through unchanged;
    // only the references are replaced.
    CoreVariableStore store;
    store.setValue("A", "alpha");
    QCOMPARE(store.substitute(QByteArray("\xff\x00@A@\xfe@", 7)), QByteArray("\xff\x00" "alpha\xfe@", 9));
}

void tst_CoreVariableStore::setValueAndKey()
{
    CoreVariableStore store;
    QVERIFY(store.setValue("A", "1"));
    QVERIFY(!store.setValue("A", "1"));
    QVERIFY(store.setValue("A", "2"));
    QCOMPARE(store.key("2"), QString("A"));
    QCOMPARE(store.key("none"), QString());
    store.addIfAbsent("A", "3");
    QCOMPARE(store.value("A").toString(), QString("2"));
}

void tst_CoreVariableStore::builtInAndConfigurationVariables()
{
    CoreVariableStore store({}, true);
    QCOMPARE(store.value("RootDir").toString(), QString("/"));
    QCOMPARE(store.value("HomeDir").toString(), QDir::homePath());
    QCOMPARE(store.value("ApplicationsDirX64").toString(), QString("/opt"));
    QCOMPARE(store.value("FrameworkVersion").toString(), QString("4.10.0"));
    QCOMPARE(store.value("os").toString(), QString("x11"));
    QCOMPARE(store.value("InstallerFilePath").toString(), QCoreApplication::applicationFilePath());
    QCOMPARE(store.value("ProductName").toString(), QString("Demo App"));
    QCOMPARE(store.value("ProductVersion").toString(), QString("1.2.3"));
    QCOMPARE(store.value("Url").toString(), QString("https://example.invalid/demo"));
    // "~/" expands to the home directory; the reference was substituted.
    QCOMPARE(store.value("TargetDir").toString(), QDir::home().absoluteFilePath("Demo App"));
    QCOMPARE(store.value("StartMenuDir").toString(), QString("Demo App Menu"));
    QCOMPARE(store.value("RemoveTargetDir").toString(), QString("true"));
    // Configuration values that are no variables are still found.
    QVERIFY(store.contains("RunProgram"));
    QVERIFY(!store.keys().contains("RunProgram"));
}

void tst_CoreVariableStore::parametersWin()
{
    CoreVariableStore store({ { "TargetDir", "/srv/app" }, { "ProductName", "Other" } }, true);
    QCOMPARE(store.value("TargetDir").toString(), QString("/srv/app"));
    QCOMPARE(store.value("ProductName").toString(), QString("Other"));
}

void tst_CoreVariableStore::maintenanceToolVariables()
{
    CoreVariableStore store({}, false);
    QCOMPARE(store.value("TargetDir").toString(), QCoreApplication::applicationDirPath());
    QVERIFY(!store.keys().contains("StartMenuDir"));
    QVERIFY(!store.keys().contains("TargetConfigurationFile"));
}

void tst_CoreVariableStore::emptyTargetDirFallsBack()
{
    CoreVariableStore store({}, true);
    store.setValue("TargetDir", "");
    QCOMPARE(store.value("TargetDir").toString(), QDir::home().absoluteFilePath("Demo App"));
}

QTEST_GUILESS_MAIN(tst_CoreVariableStore)
#include "tst_corevariablestore.moc"
