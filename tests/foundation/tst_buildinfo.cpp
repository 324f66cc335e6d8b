/*
 * Pins what the library reports about its own build, from versions, revision and date to the
 * creation time field and the logging categories.
 */
#include <foundation/buildinfo.h>
#include <foundation/loggingcategories.h>

#include <QtCore/QRegularExpression>
#include <QtTest/QtTest>

class tst_BuildInfo : public QObject
{
    Q_OBJECT

private slots:
    void constants()
    {
        QCOMPARE(Ostra::frameworkVersion(), QStringLiteral("4.10.0"));
        QCOMPARE(Ostra::qtBuildVersion(), QStringLiteral(QT_VERSION_STR));
        // Demands a full 40-digit lowercase hash; an abbreviated one fails.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{40}$")).match(Ostra::sourceRevision()).hasMatch());
        // The day may be padded with a space, as __DATE__ does below 10.
        QVERIFY(QRegularExpression(QStringLiteral("^[A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4}$"))
                    .match(Ostra::buildDate()).hasMatch());
    }

    void unstampedFieldIsNoTime()
    {
        // The field has its fixed width even while it yields no valid time.
        QCOMPARE(Ostra::creationTimeField().size(), 21);
        QVERIFY(!Ostra::installerCreationTime().isValid());
    }

    void loggingCategories()
    {
        QCOMPARE(Ostra::loggingCategories(),
                 QStringList({ QStringLiteral("okt.installer.installlog"), QStringLiteral("okt.server"),
                               QStringLiteral("okt.developer.build"), QStringLiteral("js") }));
        // Compares addresses: repeated calls must return the same category object.
        QCOMPARE(&Ostra::lcServer(), &Ostra::lcServer());
        QCOMPARE(QLatin1String(Ostra::lcProgressIndicator().categoryName()),
                 QLatin1String("okt.progress.indicator"));
    }
};

QTEST_GUILESS_MAIN(tst_BuildInfo)
#include "tst_buildinfo.moc"
