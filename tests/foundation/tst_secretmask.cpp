#include <foundation/secretmask.h>

#include <QtCore/QUrl>
#include <QtTest/QtTest>

using namespace Ostra;

class tst_SecretMask : public QObject
{
    Q_OBJECT

private slots:
    void maskSecrets_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");

        QTest::newRow("plain text unchanged")
            << QStringLiteral("Installing component A") << QStringLiteral("Installing component A");
        QTest::newRow("password element")
            << QStringLiteral("<Username>bob</Username><Password>s3cr3t</Password>")
            << QStringLiteral("<Username>bob</Username><Password>****</Password>");
        QTest::newRow("element with attribute and prefix in name")
            << QStringLiteral("<ProxyPassword enc=\"no\">pw</ProxyPassword>")
            << QStringLiteral("<ProxyPassword enc=\"no\">****</ProxyPassword>");
        QTest::newRow("lower-case element")
            << QStringLiteral("<password>pw</password>") << QStringLiteral("<password>****</password>");
        QTest::newRow("closing tag cut off")
            << QStringLiteral("<Password>s3cr3t and more") << QStringLiteral("<Password>****");
        QTest::newRow("empty element stays empty")
            << QStringLiteral("<Password></Password>") << QStringLiteral("<Password></Password>");
        QTest::newRow("self-closing element leaves what follows")
            << QStringLiteral("<Password/>next") << QStringLiteral("<Password/>next");
        QTest::newRow("two elements")
            << QStringLiteral("<Password>a</Password><Http><Password>b</Password></Http>")
            << QStringLiteral("<Password>****</Password><Http><Password>****</Password></Http>");
        QTest::newRow("url user and password")
            << QStringLiteral("Fetching https://bob:s3cr3t@example.com/repo/Updates.xml")
            << QStringLiteral("Fetching https://****@example.com/repo/Updates.xml");
        QTest::newRow("url token as user")
            << QStringLiteral("http://ghp_token@host:8080/x") << QStringLiteral("http://****@host:8080/x");
        QTest::newRow("at sign in the path is no user info")
            << QStringLiteral("http://host/path@x and mail a@b.c")
            << QStringLiteral("http://host/path@x and mail a@b.c");
        QTest::newRow("at sign in the query is no user info")
            << QStringLiteral("http://host?to=a@b") << QStringLiteral("http://host?to=a@b");
        QTest::newRow("word password in prose unchanged")
            << QStringLiteral("Password required for host") << QStringLiteral("Password required for host");
    }

    void maskSecrets()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(Ostra::maskSecrets(text), expected);
    }

    void maskedUrl_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no user info") << QUrl(QStringLiteral("https://host/r")) << QStringLiteral("https://host/r");
        QTest::newRow("user and password")
            << QUrl(QStringLiteral("https://u:p@host/r")) << QStringLiteral("https://****@host/r");
        QTest::newRow("user only") << QUrl(QStringLiteral("ftp://u@host")) << QStringLiteral("ftp://****@host");
    }

    void maskedUrl()
    {
        QFETCH(QUrl, url);
        QFETCH(QString, expected);
        const QString masked = Ostra::maskedUrl(url);
        QCOMPARE(masked, expected);
        QVERIFY(!masked.contains(QLatin1String(":p@")));
    }
};

QTEST_GUILESS_MAIN(tst_SecretMask)
#include "tst_secretmask.moc"
