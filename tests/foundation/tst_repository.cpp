#include <foundation/repository.h>

#include <QtCore/QDataStream>
#include <QtCore/QDir>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

using namespace Ostra;

class tst_Repository : public QObject
{
    Q_OBJECT

private slots:
    void construction();
    void displayName();
    void equality_data();
    void equality();
    void setCollapsesEqualRepositories();
    void streamRoundTrip();
    void streamLayout();
    void variantByShortTypeName();
    void fromUserInput_data();
    void fromUserInput();
    void fromUserInputRelativeDirectory();
};

void tst_Repository::construction()
{
    const Repository empty;
    QVERIFY(empty.url().isEmpty());
    QVERIFY(!empty.isEnabled());
    QVERIFY(!empty.isDefault());
    QVERIFY(!empty.isCompressed());
    QVERIFY(!empty.auxiliaryFlag());
    QVERIFY(empty.xmlChecksum().isEmpty());

    const Repository fromUrl(QUrl(QStringLiteral("http://example.com/repo")), true, true);
    QVERIFY(fromUrl.isEnabled());
    QVERIFY(fromUrl.isDefault());
    QVERIFY(fromUrl.isCompressed());
    QVERIFY(!fromUrl.auxiliaryFlag());
    QVERIFY(fromUrl.username().isEmpty());
    QVERIFY(fromUrl.password().isEmpty());
}

void tst_Repository::displayName()
{
    Repository repository(QUrl(QStringLiteral("https://example.com/a%20b")), false);
    QCOMPARE(repository.displayname(), QStringLiteral("https://example.com/a b"));
    repository.setDisplayName(QStringLiteral("Main"));
    QCOMPARE(repository.displayname(), QStringLiteral("Main"));
}

enum class Change { None, Url, Enabled, Username, Password, DisplayName, Checksum, Aux, Category, Compressed };
Q_DECLARE_METATYPE(Change)

static Repository changed(Change change)
{
    const bool compressed = change == Change::Compressed;
    Repository r(QUrl(change == Change::Url ? QStringLiteral("http://b.example/") : QStringLiteral("http://a.example/")),
                 true, compressed);
    r.setUsername(change == Change::Username ? QStringLiteral("other") : QStringLiteral("user"));
    r.setPassword(change == Change::Password ? QStringLiteral("other") : QStringLiteral("secret"));
    r.setDisplayName(change == Change::DisplayName ? QStringLiteral("other") : QStringLiteral("name"));
    r.setXmlChecksum(change == Change::Checksum ? QByteArray("other") : QByteArray("abc"));
    r.setCategoryName(change == Change::Category ? QStringLiteral("other") : QStringLiteral("cat"));
    r.setAuxiliaryFlag(change == Change::Aux);
    r.setEnabled(change != Change::Enabled);
    return r;
}

void tst_Repository::equality_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("equal");
    QTest::newRow("identical") << Change::None << true;
    QTest::newRow("url differs") << Change::Url << false;
    QTest::newRow("enabled differs") << Change::Enabled << false;
    QTest::newRow("username differs") << Change::Username << false;
    QTest::newRow("password differs") << Change::Password << false;
    QTest::newRow("display name differs") << Change::DisplayName << false;
    QTest::newRow("checksum differs") << Change::Checksum << false;
    QTest::newRow("auxiliary flag differs") << Change::Aux << false;
    QTest::newRow("category differs") << Change::Category << true;
    QTest::newRow("compressed differs") << Change::Compressed << true;
}

void tst_Repository::equality()
{
    QFETCH(Change, change);
    QFETCH(bool, equal);
    const Repository a = changed(Change::None);
    const Repository b = changed(change);
    QCOMPARE(a == b, equal);
    QCOMPARE(a != b, !equal);
    if (change != Change::Url)
        QCOMPARE(qHash(a), qHash(b));
}

void tst_Repository::setCollapsesEqualRepositories()
{
    QSet<Repository> set;
    set.insert(changed(Change::None));
    set.insert(changed(Change::Category));
    set.insert(changed(Change::Compressed));
    QCOMPARE(set.size(), 1);
    set.insert(changed(Change::Username)); // same URL, told apart by equality
    QCOMPARE(set.size(), 2);

    // A stored display name differs from the URL fallback.
    Repository plain(QUrl(QStringLiteral("http://a.example/")), false);
    Repository named = plain;
    named.setDisplayName(plain.displayname());
    QVERIFY(plain != named);
}

void tst_Repository::streamRoundTrip()
{
    Repository written(QUrl(QStringLiteral("https://host.example/path with space/?q=ä")), true, true);
    written.setUsername(QStringLiteral("jürgen"));
    written.setPassword(QStringLiteral("pa:ss@word"));
    written.setDisplayName(QStringLiteral("Display ✓"));
    written.setCategoryName(QStringLiteral("Extras"));
    written.setXmlChecksum(QByteArray::fromHex("00ff10203040"));
    written.setAuxiliaryFlag(true);
    written.setEnabled(false);

    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        out << written;
    }
    Repository read;
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_0);
    in >> read;
    QCOMPARE(in.status(), QDataStream::Ok);
    QVERIFY(in.atEnd());
    QVERIFY(read == written);
    QCOMPARE(read.categoryname(), QStringLiteral("Extras"));
    QCOMPARE(read.url(), written.url());
    QVERIFY(!read.isCompressed());
}

void tst_Repository::streamLayout()
{
    Repository written(QUrl(QStringLiteral("http://u.example/r")), false);
    written.setUsername(QStringLiteral("me"));
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << written;
    }
    QDataStream in(bytes);
    QByteArray url, user, password, display, category, checksum;
    bool isDefault = true, enabled = false, aux = true;
    in >> url >> isDefault >> enabled >> user >> password >> display >> category >> checksum >> aux;
    QCOMPARE(in.status(), QDataStream::Ok);
    QVERIFY(in.atEnd());
    QCOMPARE(QByteArray::fromBase64(url), QByteArray("http://u.example/r"));
    QVERIFY(!isDefault);
    QVERIFY(enabled);
    QCOMPARE(user, QByteArray("me").toBase64());
    QVERIFY(password.isEmpty());
    QVERIFY(display.isEmpty()); // the stored name, not the URL fallback
    QVERIFY(category.isEmpty());
    QVERIFY(!aux);
}

void tst_Repository::variantByShortTypeName()
{
    const Repository repository(QUrl(QStringLiteral("file:///tmp/repo")), true);
    QVERIFY(QMetaType::fromName("Repository").isValid());
    QCOMPARE(QMetaType::fromName("Repository"), QMetaType::fromType<Repository>());

    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << QVariant::fromValue(repository);
    }
    QDataStream in(bytes);
    QVariant variant;
    in >> variant;
    QCOMPARE(variant.metaType(), QMetaType::fromType<Repository>());
    QVERIFY(variant.value<Repository>() == repository);
}

void tst_Repository::fromUserInput_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("compressed");
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::newRow("credentials taken out")
        << "https://jo%40home:p%3Ass%20word@host.example/repo" << false
        << QUrl(QStringLiteral("https://host.example/repo")) << "jo@home" << "p:ss word";
    QTest::newRow("user name only") << "http://me@host.example/r" << true
                                    << QUrl(QStringLiteral("http://host.example/r")) << "me" << "";
    QTest::newRow("bare host becomes http") << "host.example/linux" << false
                                            << QUrl(QStringLiteral("http://host.example/linux")) << "" << "";
    QTest::newRow("absolute missing path") << "/no/such/repository" << false
                                           << QUrl(QStringLiteral("file:///no/such/repository")) << "" << "";
    QTest::newRow("unknown scheme kept") << "ftp://u:p@host.example/x" << false
                                         << QUrl(QStringLiteral("ftp://host.example/x")) << "u" << "p";
}

void tst_Repository::fromUserInput()
{
    QFETCH(QString, text);
    QFETCH(bool, compressed);
    QFETCH(QUrl, url);
    QFETCH(QString, username);
    QFETCH(QString, password);
    const Repository repository = Repository::fromUserInput(text, compressed);
    QCOMPARE(repository.url(), url);
    QVERIFY(repository.url().userInfo().isEmpty());
    QCOMPARE(repository.username(), username);
    QCOMPARE(repository.password(), password);
    QCOMPARE(repository.isCompressed(), compressed);
    QVERIFY(repository.isEnabled());
    QVERIFY(!repository.isDefault());
}

void tst_Repository::fromUserInputRelativeDirectory()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("repo")));
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    const Repository repository = Repository::fromUserInput(QStringLiteral("repo"));
    QDir::setCurrent(previous);
    QCOMPARE(repository.url(), QUrl::fromLocalFile(QDir(dir.path()).canonicalPath() + QStringLiteral("/repo")));
}

QTEST_GUILESS_MAIN(tst_Repository)
#include "tst_repository.moc"
