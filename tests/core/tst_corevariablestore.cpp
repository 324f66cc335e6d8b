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
    void unknownNamesWarnOnce();
    void setValueAndKey();
    void builtInAndConfigurationVariables();
    void parametersWin();
    void maintenanceToolVariables();
    void emptyTargetDirFallsBack();
};

// Qt Test pairs this with substitute() through the _data suffix and runs that test once per row.
// The rows rely on the variables set there: A is alpha, B is beta, Ref is the text @A@ and Empty
// is an empty string. Other names count as unknown.
void tst_CoreVariableStore::substitute_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("single @ stays") << "mail@example" << "mail@example";
    QTest::newRow("three @: first pair replaced") << "@A@ and @rest" << "alpha and @rest";
    QTest::newRow("unknown name stays as written") << "x@Nope@y" << "x@Nope@y";
    QTest::newRow("e-mail addresses stay") << "Bugs: bugs@example.org, security: sec@example.org"
                                           << "Bugs: bugs@example.org, security: sec@example.org";
    // The first @ pairs with the one before A, which gives the unknown name "home " with its
    // blank. That closing @ is not used up, so it can open @A@. If it were skipped, the known
    // reference would stay unreplaced.
    QTest::newRow("unknown name's closing @ opens the next") << "me@home @A@" << "me@home alpha";
    QTest::newRow("@@ writes one @") << "a@@b" << "a@b";
    // Read from the left: @A@ becomes alpha, then @@ becomes one @, and x follows.
    QTest::newRow("@@ after a reference") << "@A@@@x" << "alpha@x";
    QTest::newRow("@@ keeps a name from being read") << "@@A@@" << "@A@";
    // A variable set to an empty string is still known, so its reference disappears instead of
    // staying as written.
    QTest::newRow("known empty variable") << "x@Empty@y" << "xy";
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
    store.setValue("Empty", "");
    QCOMPARE(store.substitute(text), expected);
    // The byte array overload has to give the same result as the string overload for every row.
    QCOMPARE(store.substitute(text.toUtf8()), expected.toUtf8());
}

void tst_CoreVariableStore::substituteKeepsOtherBytes()
{
    // Bytes that are no valid text in any encoding pass through unchanged;
    // only the references are replaced.
    CoreVariableStore store;
    store.setValue("A", "alpha");
    // The lengths are explicit because the data contains a zero byte, at which a plain literal
    // would end. The input has 7 bytes; @A@ shrinks from 3 bytes to none and alpha adds 5, which
    // makes 9. The expected literal is split because the a of alpha is a hex digit and would be
    // read as part of the \x00 escape.
    QCOMPARE(store.substitute(QByteArray("\xff\x00@A@\xfe@", 7)), QByteArray("\xff\x00" "alpha\xfe@", 9));
}

namespace {
// Kept at namespace scope because a Qt message handler is a plain function and cannot carry a
// context of its own.
QStringList warnings;
void collectWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtWarningMsg)
        warnings.append(message);
}
} // namespace

void tst_CoreVariableStore::unknownNamesWarnOnce()
{
    CoreVariableStore store;
    store.setValue("A", "alpha");
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    store.substitute(QString("@Nope@ @A@ @Nope@"));
    store.substitute(QByteArray("@Nope@ @Other@"));
    store.substitute(QString("@@ @A@"));
    // Restored before the checks: a failing check returns from the function at once and would
    // leave the collecting handler in place for the tests that follow.
    qInstallMessageHandler(previous);
    // Nope occurs three times across both overloads but warns once, and Other adds the second
    // warning. The known A and the escape @@ add none.
    QCOMPARE(warnings.size(), 2);
    QVERIFY2(warnings.at(0).contains("\"@Nope@\" is left as written"), qPrintable(warnings.at(0)));
    QVERIFY2(warnings.at(0).contains("\"@@\""), qPrintable(warnings.at(0)));
    QVERIFY2(warnings.at(1).contains("\"Other\""), qPrintable(warnings.at(1)));
}

void tst_CoreVariableStore::setValueAndKey()
{
    CoreVariableStore store;
    // The result tells whether the store changed: true for a new name, false for the same value
    // again, true for a different value.
    QVERIFY(store.setValue("A", "1"));
    QVERIFY(!store.setValue("A", "1"));
    QVERIFY(store.setValue("A", "2"));
    // key() looks up the other way, from a value to its name, and gives an empty string for a
    // value nobody has.
    QCOMPARE(store.key("2"), QString("A"));
    QCOMPARE(store.key("none"), QString());
    store.addIfAbsent("A", "3");
    QCOMPARE(store.value("A").toString(), QString("2"));
}

void tst_CoreVariableStore::builtInAndConfigurationVariables()
{
    // The second argument selects the variables of an installer; maintenanceToolVariables() passes
    // false for the other set.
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
    // Without these parameters, ProductName would be Demo App and TargetDir the folder of that
    // name in the home directory, as the test above shows.
    CoreVariableStore store({ { "TargetDir", "/srv/app" }, { "ProductName", "Other" } }, true);
    QCOMPARE(store.value("TargetDir").toString(), QString("/srv/app"));
    QCOMPARE(store.value("ProductName").toString(), QString("Other"));
}

void tst_CoreVariableStore::maintenanceToolVariables()
{
    CoreVariableStore store({}, false);
    // Here the target is the directory the running program lies in, not the one named in the
    // configuration.
    QCOMPARE(store.value("TargetDir").toString(), QCoreApplication::applicationDirPath());
    QVERIFY(!store.keys().contains("StartMenuDir"));
    QVERIFY(!store.keys().contains("TargetConfigurationFile"));
}

void tst_CoreVariableStore::emptyTargetDirFallsBack()
{
    CoreVariableStore store({}, true);
    store.setValue("TargetDir", "");
    // An empty target does not stick: reading it gives the configured default again.
    QCOMPARE(store.value("TargetDir").toString(), QDir::home().absoluteFilePath("Demo App"));
}

QTEST_GUILESS_MAIN(tst_CoreVariableStore)
#include "tst_corevariablestore.moc"
