/*
 * Checks the version comparison with a table of pairs, each compared in both directions, and then
 * from many threads at once. A result is -1, 0 or 1 for older, equal or newer on the left.
 */
#include <repositories/versioncompare.h>

#include <QtConcurrent/QtConcurrent>
#include <QtTest/QtTest>

using NyUpdater::compareVersionStrings;

class tst_VersionCompare : public QObject
{
    Q_OBJECT

private slots:
    void compare_data()
    {
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("right");
        QTest::addColumn<int>("expected");

        // The columns are QString, and a row must stream exactly that type, so the literals are
        // converted here.
        const auto row = [](const char *name, const char *left, const char *right, int expected) {
            QTest::newRow(name) << QString::fromUtf8(left) << QString::fromUtf8(right) << expected;
        };
        row("identical", "1.0", "1.0", 0);
        row("numbers, not text: 1.2 < 1.10", "1.2", "1.10", -1);
        row("5.15.2 < 5.15.10", "5.15.2", "5.15.10", -1);
        row("leading zeros do not count", "1.01", "1.1", 0);
        row("separators are interchangeable", "1.0_2", "1.0-2", 0);
        row("shorter with numeric rest is older", "1.0", "1.0.0", -1);
        row("longer with numeric rest is newer", "1.0.0", "1.0", 1);
        // What follows the common part decides: a text rest such as "beta" makes a version older,
        // a numeric rest makes it newer.
        row("text suffix makes older", "1.0", "1.0-beta", 1);
        row("numeric suffix makes newer", "1.0-1", "1.0", 1);
        // Splitting "1.0." leaves an empty last part, which counts as text and therefore makes the
        // version older, like "-beta".
        row("trailing separator gives an empty text part", "1.0.", "1.0", -1);
        row("alpha < beta", "1.0.alpha", "1.0.beta", -1);
        row("beta > alpha", "1.0-beta", "1.0-alpha", 1);
        row("rc1 < rc2", "1.0rc1", "1.0rc2", -1);
        // Without the shared "rc" the rests are the numbers 10 and 9. In the next row "10a" and
        // "9a" share no start, so they compare as strings and "1" sorts before "9".
        row("rc10 > rc9 after the common prefix", "1.0rc10", "1.0rc9", 1);
        row("no common prefix: plain string order", "1.10a", "1.9a", -1);
        row("empty rest orders first", "1.rc", "1.rc1", -1);
        row("text against number: string order", "1.a", "1.1", 1);
        row("wildcard ends the comparison", "1.x", "1.5.3", 0);
        row("wildcard against a number", "3", "x", 0);
        row("wildcard after the deciding part", "1.x.9", "1.5.0", 0);
        row("wildcard does not beat an earlier part", "2.x", "1.0", 1);
        row("capital X is no wildcard", "1.X", "1.5", 1);
        // The left side runs out before the x is looked at, so x counts as a text rest and the
        // shorter version is newer.
        row("exhausted list is decided before the wildcard", "1.2.3", "1.2.3.x", 1);
        row("empty against a number", "", "1", -1);
        row("beta2 < beta10", "1.0.beta2", "1.0.beta10", -1);
        // Twenty nines exceed the largest 64-bit number, so the part is compared as a string,
        // where "9" sorts after "1".
        row("out of 64-bit range is text", "99999999999999999999", "1", 1);
        row("both empty", "", "", 0);
    }

    void compare()
    {
        QFETCH(QString, left);
        QFETCH(QString, right);
        QFETCH(int, expected);
        QCOMPARE(compareVersionStrings(left, right), expected);
        // Swapping the arguments negates the result.
        QCOMPARE(compareVersionStrings(right, left), -expected);
    }

    void concurrentCallsAgree()
    {
        // The shared expression is built once; pool threads compare at the same time.
        QList<int> inputs(2000);
        std::iota(inputs.begin(), inputs.end(), 0);
        // Each input i compares 1.i.0 with its successor, so every result must be -1. At i = 9
        // this is 1.9.0 against 1.10.0, which a text comparison would turn round.
        const QList<int> results = QtConcurrent::blockingMapped(inputs, [](int i) {
            return compareVersionStrings(QStringLiteral("1.%1.0").arg(i),
                                         QStringLiteral("1.%1.0").arg(i + 1));
        });
        QVERIFY(std::all_of(results.begin(), results.end(), [](int r) { return r == -1; }));
    }
};

QTEST_GUILESS_MAIN(tst_VersionCompare)
#include "tst_versioncompare.moc"
