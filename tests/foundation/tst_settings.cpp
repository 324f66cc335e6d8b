#include <foundation/settings.h>

#include <QtCore/QStandardPaths>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtTest/QTest>

#include <cmath>

using namespace Ostra;

using BoolGetter = bool (Settings::*)() const;
Q_DECLARE_METATYPE(BoolGetter)

class tst_Settings : public QObject
{
    Q_OBJECT

private slots:
    void booleanFallbacks_data();
    void booleanFallbacks();
    void emptySettings();
    void lengthToPixels_data();
    void lengthToPixels();
    void wizardDefaultWidth();
    void localCache();
    void proxies();
    void setters();
    void copyOnWrite();
    void productImagesNewestWins();

    void temporaryRepositories();
    void repositorySets();
    void categoriesLastAddedWins();
    void categoryRepositories();
    void categoryStream();
    void updateDefaultRepositories_data();
    void updateDefaultRepositories();
    void updateUserRepositories();
    void updateRepositoryCategories();
};

void tst_Settings::booleanFallbacks_data()
{
    QTest::addColumn<BoolGetter>("getter");
    QTest::addColumn<bool>("expected");
    QTest::newRow("installActionColumnVisible") << &Settings::installActionColumnVisible << false;
    QTest::newRow("saveDefaultRepositories") << &Settings::saveDefaultRepositories << true;
    QTest::newRow("allowSpaceInPath") << &Settings::allowSpaceInPath << true;
    QTest::newRow("wizardShowPageList") << &Settings::wizardShowPageList << true;
    QTest::newRow("repositorySettingsPageVisible") << &Settings::repositorySettingsPageVisible << true;
    QTest::newRow("allowNonAsciiCharacters") << &Settings::allowNonAsciiCharacters << false;
    QTest::newRow("persistentLocalCache") << &Settings::persistentLocalCache << true;
    QTest::newRow("disableCommandLineInterface") << &Settings::disableCommandLineInterface << false;
    QTest::newRow("allowRepositoriesForOfflineInstaller") << &Settings::allowRepositoriesForOfflineInstaller << true;
    QTest::newRow("allowUnstableComponents") << &Settings::allowUnstableComponents << true;
    QTest::newRow("disableAuthorizationFallback") << &Settings::disableAuthorizationFallback << false;
    QTest::newRow("supportsModify") << &Settings::supportsModify << true;
    QTest::newRow("dependsOnLocalInstallerBinary") << &Settings::dependsOnLocalInstallerBinary << false;
    QTest::newRow("createLocalRepository") << &Settings::createLocalRepository << false;
}

void tst_Settings::booleanFallbacks()
{
    QFETCH(BoolGetter, getter);
    QFETCH(bool, expected);
    const Settings settings;
    QCOMPARE((settings.*getter)(), expected);
}

void tst_Settings::emptySettings()
{
    const Settings settings;
    QVERIFY(settings.name().isEmpty());
    QVERIFY(settings.removeTargetDir().isEmpty());
    QVERIFY(settings.logo().isEmpty());
    QVERIFY(settings.installerApplicationIcon().isEmpty()); // no suffix on nothing
    QVERIFY(settings.translations().isEmpty());
    QVERIFY(settings.productImages().isEmpty());
    QVERIFY(!settings.containsValue(QStringLiteral("Name")));
    QCOMPARE(settings.value(QStringLiteral("Name"), 7), QVariant(7));
    QCOMPARE(settings.values(QStringLiteral("Name"), {1, 2}), QVariantList({1, 2}));
    QCOMPARE(settings.repositoryCategoryDisplayName(), QStringLiteral("Categories"));
    QVERIFY(settings.repositories().isEmpty());
    QVERIFY(!settings.temporaryRepositoriesReplaceDefaults());

    Settings named;
    named.setRepositoryCategoryDisplayName(QString());
    QCOMPARE(named.repositoryCategoryDisplayName(), QStringLiteral("Categories"));
    named.setRepositoryCategoryDisplayName(QStringLiteral("Sources"));
    QCOMPARE(named.repositoryCategoryDisplayName(), QStringLiteral("Sources"));
}

void tst_Settings::lengthToPixels_data()
{
    const QFontMetricsF metrics(QGuiApplication::font());
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("pixels");
    QTest::newRow("px") << QVariant(QStringLiteral("640px")) << 640;
    QTest::newRow("PX upper case") << QVariant(QStringLiteral("640PX")) << 640;
    QTest::newRow("plain number") << QVariant(QStringLiteral("640")) << 640;
    QTest::newRow("blanks around") << QVariant(QStringLiteral("  640 \n")) << 640;
    QTest::newRow("integer variant") << QVariant(800) << 800;
    QTest::newRow("fraction without unit") << QVariant(QStringLiteral("12.5")) << 0;
    QTest::newRow("unknown unit") << QVariant(QStringLiteral("12pt")) << 0;
    QTest::newRow("not a number") << QVariant(QStringLiteral("wide")) << 0;
    QTest::newRow("too large") << QVariant(QStringLiteral("99999999999")) << 0;
    QTest::newRow("empty") << QVariant(QString()) << 0;
    QTest::newRow("absent") << QVariant() << 0;
    QTest::newRow("2.5em") << QVariant(QStringLiteral("2.5em"))
                           << int(std::lround(2.5 * metrics.height()));
    QTest::newRow("3EM") << QVariant(QStringLiteral("3EM")) << int(std::lround(3 * metrics.height()));
    QTest::newRow("4ex") << QVariant(QStringLiteral("4ex")) << int(std::lround(4 * metrics.xHeight()));
    QTest::newRow("em without number") << QVariant(QStringLiteral("em")) << 0;
}

void tst_Settings::lengthToPixels()
{
    QFETCH(QVariant, value);
    QFETCH(int, pixels);
    QCOMPARE(Settings::lengthToPixels(value), pixels);
}

void tst_Settings::wizardDefaultWidth()
{
    const Settings settings;
    QCOMPARE(settings.wizardDefaultWidth(), 800);
    QCOMPARE(settings.wizardDefaultHeight(), 0);
    QCOMPARE(settings.wizardMinimumWidth(), 0);
    QCOMPARE(settings.wizardMinimumHeight(), 0);
}

void tst_Settings::localCache()
{
    Settings settings;
    // Empty name: still a stable folder.
    QVERIFY(settings.localCacheDir().startsWith(QLatin1String("ostrakit/")));

    settings.setLocalCacheDir(QStringLiteral("custom/dir"));
    QCOMPARE(settings.localCacheDir(), QStringLiteral("custom/dir"));
    QCOMPARE(settings.localCachePath(),
             QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
                 + QStringLiteral("/custom/dir"));

    settings.setLocalCachePath(QStringLiteral("/var/cache/mine"));
    QCOMPARE(settings.localCachePath(), QStringLiteral("/var/cache/mine"));
    QCOMPARE(settings.localCacheDir(), QStringLiteral("custom/dir"));
}

void tst_Settings::proxies()
{
    Settings settings;
    QCOMPARE(settings.proxyType(), Settings::NoProxy);
    QCOMPARE(settings.httpProxy(), QNetworkProxy());
    QCOMPARE(settings.ftpProxy(), QNetworkProxy());

    const QNetworkProxy http(QNetworkProxy::HttpProxy, QStringLiteral("proxy.example"), 3128,
                             QStringLiteral("u"), QStringLiteral("p"));
    settings.setHttpProxy(http);
    settings.setProxyType(Settings::UserDefinedProxy);
    QCOMPARE(settings.httpProxy(), http);
    QCOMPARE(settings.ftpProxy(), QNetworkProxy());
    QCOMPARE(settings.proxyType(), Settings::UserDefinedProxy);
    settings.setProxyType(Settings::SystemProxy);
    QCOMPARE(settings.proxyType(), Settings::SystemProxy);
    QCOMPARE(settings.values(QStringLiteral("ProxyType")).size(), 1);
}

void tst_Settings::setters()
{
    Settings settings;
    settings.setPersistentLocalCache(false);
    QVERIFY(!settings.persistentLocalCache());
    settings.setAllowUnstableComponents(false);
    QVERIFY(!settings.allowUnstableComponents());
    settings.setRepositorySettingsPageVisible(false);
    QVERIFY(!settings.repositorySettingsPageVisible());
    settings.setSaveDefaultRepositories(false);
    QVERIFY(!settings.saveDefaultRepositories());
    settings.setTranslations({QStringLiteral("de_de.qm"), QStringLiteral("fr.qm")});
    QCOMPARE(settings.translations(), QStringList({QStringLiteral("de_de.qm"), QStringLiteral("fr.qm")}));
    settings.setRunProgramArguments({QStringLiteral("--a")});
    settings.setRunProgramArguments({QStringLiteral("--b")});
    QCOMPARE(settings.runProgramArguments(), QStringList(QStringLiteral("--b")));
    QCOMPARE(settings.values(QStringLiteral("RunProgramArguments")).size(), 1);
}

void tst_Settings::copyOnWrite()
{
    Settings original;
    original.setLocalCacheDir(QStringLiteral("one"));
    Settings copy = original;
    copy.setLocalCacheDir(QStringLiteral("two"));
    copy.addTemporaryRepositories({Repository(QUrl(QStringLiteral("http://t/")), false)}, true);
    QCOMPARE(original.localCacheDir(), QStringLiteral("one"));
    QCOMPARE(copy.localCacheDir(), QStringLiteral("two"));
    QVERIFY(!original.temporaryRepositoriesReplaceDefaults());
    QVERIFY(original.temporaryRepositories().isEmpty());

    Settings assigned;
    assigned = copy;
    QCOMPARE(assigned.localCacheDir(), QStringLiteral("two"));
    QVERIFY(assigned.temporaryRepositoriesReplaceDefaults());
}

void tst_Settings::productImagesNewestWins()
{
    Settings settings;
    settings.setProductImages({{QStringLiteral("a.png"), QStringLiteral("http://a")}});
    settings.setProductImages({{QStringLiteral("b.png"), QString()}});
    QCOMPARE(settings.productImages().keys(), QStringList(QStringLiteral("b.png")));
    QCOMPARE(settings.values(QStringLiteral("ProductImages")).size(), 2);
}

static Repository repo(const QString &url, const QString &user = QString())
{
    Repository r(QUrl(url), false);
    r.setUsername(user);
    return r;
}

void tst_Settings::temporaryRepositories()
{
    Settings settings;
    const Repository def = repo(QStringLiteral("http://default/"));
    const Repository user = repo(QStringLiteral("http://user/"));
    const Repository temp = repo(QStringLiteral("http://temp/"));
    settings.setDefaultRepositories({def});
    settings.setUserRepositories({user});

    settings.setTemporaryRepositories({temp}, true);
    QVERIFY(settings.temporaryRepositoriesReplaceDefaults());
    QCOMPARE(settings.repositories(), QSet<Repository>({temp}));

    settings.addTemporaryRepositories({}, false);
    QVERIFY(!settings.temporaryRepositoriesReplaceDefaults());
    QCOMPARE(settings.repositories(), QSet<Repository>({def, user, temp}));

    settings.setTemporaryRepositories({}, false);
    QCOMPARE(settings.repositories(), QSet<Repository>({def, user}));
}

void tst_Settings::repositorySets()
{
    Settings settings;
    const Repository a = repo(QStringLiteral("http://a/"));
    const Repository b = repo(QStringLiteral("http://b/"));
    settings.addDefaultRepositories({a});
    settings.addDefaultRepositories({a, b}); // the second a collapses
    QCOMPARE(settings.defaultRepositories(), QSet<Repository>({a, b}));
    settings.setDefaultRepositories({b});
    QCOMPARE(settings.defaultRepositories(), QSet<Repository>({b}));

    settings.addUserRepositories({a});
    settings.addUserRepositories({b});
    QCOMPARE(settings.userRepositories(), QSet<Repository>({a, b}));
    settings.setUserRepositories({});
    QVERIFY(settings.userRepositories().isEmpty());
    QCOMPARE(settings.repositories(), QSet<Repository>({b}));
}

static RepositoryCategory category(const QString &name, const QSet<Repository> &repositories,
                                   const QString &tooltip = QString())
{
    RepositoryCategory c;
    c.setDisplayname(name);
    c.setTooltip(tooltip);
    c.addRepositories(repositories);
    return c;
}

void tst_Settings::categoriesLastAddedWins()
{
    Settings settings;
    settings.addRepositoryCategories({category(QStringLiteral("Tools"), {}, QStringLiteral("first"))});
    settings.addRepositoryCategories({category(QStringLiteral("Tools"), {}, QStringLiteral("second"))});
    settings.addRepositoryCategories({category(QStringLiteral("Extras"), {})});
    const QSet<RepositoryCategory> categories = settings.repositoryCategories();
    QCOMPARE(categories.size(), 2);
    const QMap<QString, RepositoryCategory> byName = settings.repositoryCategoriesByName();
    QCOMPARE(byName.keys(), QStringList({QStringLiteral("Extras"), QStringLiteral("Tools")}));
    QCOMPARE(byName.value(QStringLiteral("Tools")).tooltip(), QStringLiteral("second"));

    settings.setRepositoryCategories({category(QStringLiteral("Only"), {})});
    QCOMPARE(settings.repositoryCategoriesByName().keys(), QStringList(QStringLiteral("Only")));
}

void tst_Settings::categoryRepositories()
{
    RepositoryCategory c;
    QVERIFY(!c.isEnabled());
    QVERIFY(c.repositories().isEmpty());
    c.addRepository(repo(QStringLiteral("http://a/")));
    c.addRepositories({repo(QStringLiteral("http://b/"))});
    QCOMPARE(c.repositories().size(), 2);
    c.addRepositories({repo(QStringLiteral("http://c/"))}, true);
    QCOMPARE(c.repositories(), QSet<Repository>({repo(QStringLiteral("http://c/"))}));

    RepositoryCategory other;
    other.setDisplayname(c.displayname());
    QVERIFY(other == c);
    QCOMPARE(qHash(other), qHash(c));
}

void tst_Settings::categoryStream()
{
    RepositoryCategory written = category(QStringLiteral("Käse"), {repo(QStringLiteral("http://a/"), QStringLiteral("u"))},
                                          QStringLiteral("tip"));
    written.setEnabled(true);
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << QVariant::fromValue(written);
    }
    {
        QDataStream in(bytes);
        QVariant variant;
        in >> variant;
        QCOMPARE(in.status(), QDataStream::Ok);
        const RepositoryCategory read = variant.value<RepositoryCategory>();
        QCOMPARE(read.displayname(), written.displayname());
        QCOMPARE(read.repositories(), written.repositories());
        QVERIFY(read.tooltip().isEmpty()); // not part of the stream form
        QVERIFY(!read.isEnabled());
    }
    // Layout: Base64 display name first.
    QByteArray raw;
    {
        QDataStream out(&raw, QIODevice::WriteOnly);
        out << written;
    }
    QDataStream in(raw);
    QByteArray name;
    in >> name;
    QCOMPARE(QString::fromUtf8(QByteArray::fromBase64(name)), QStringLiteral("Käse"));
    QMultiHash<QString, QVariant> table;
    in >> table;
    QCOMPARE(in.status(), QDataStream::Ok);
    QVERIFY(in.atEnd());
    QCOMPARE(table.values(QStringLiteral("Repositories")).size(), 1);
}

using Updates = Settings::RepositoryUpdates;
using Pair = QPair<Repository, Repository>;

void tst_Settings::updateDefaultRepositories_data()
{
    const Repository a = repo(QStringLiteral("http://a/"));
    const Repository aOther = repo(QStringLiteral("http://a/"), QStringLiteral("other"));
    const Repository b = repo(QStringLiteral("http://b/"));
    const Repository c = repo(QStringLiteral("http://c/"));

    QTest::addColumn<QSet<Repository>>("initial");
    QTest::addColumn<Updates>("updates");
    QTest::addColumn<Settings::UpdateResult>("result");
    QTest::addColumn<QSet<Repository>>("expected");

    QTest::newRow("empty table") << QSet<Repository>{a} << Updates() << Settings::NoUpdatesApplied
                                 << QSet<Repository>{a};
    Updates add;
    add.insert(QStringLiteral("add"), Pair(b, Repository()));
    QTest::newRow("add new url") << QSet<Repository>{a} << add << Settings::UpdatesApplied
                                 << QSet<Repository>{a, b};
    Updates addPresent;
    addPresent.insert(QStringLiteral("add"), Pair(aOther, Repository()));
    QTest::newRow("add present url ignored") << QSet<Repository>{a} << addPresent
                                             << Settings::NoUpdatesApplied << QSet<Repository>{a};
    Updates remove;
    remove.insert(QStringLiteral("remove"), Pair(a, Repository()));
    QTest::newRow("remove all of one url") << QSet<Repository>{a, aOther, b} << remove
                                           << Settings::UpdatesApplied << QSet<Repository>{b};
    Updates removeMissing;
    removeMissing.insert(QStringLiteral("remove"), Pair(c, Repository()));
    QTest::newRow("remove missing url") << QSet<Repository>{a} << removeMissing
                                        << Settings::NoUpdatesApplied << QSet<Repository>{a};
    Updates replace;
    replace.insert(QStringLiteral("replace"), Pair(a, c));
    QTest::newRow("replace matches two by url") << QSet<Repository>{a, aOther, b} << replace
                                                << Settings::UpdatesApplied << QSet<Repository>{b, c};
    QTest::newRow("replace beside same url") << QSet<Repository>{a, c} << replace
                                             << Settings::UpdatesApplied << QSet<Repository>{c};
    Updates replaceMissing;
    replaceMissing.insert(QStringLiteral("replace"), Pair(c, a));
    QTest::newRow("replace missing url") << QSet<Repository>{b} << replaceMissing
                                         << Settings::NoUpdatesApplied << QSet<Repository>{b};
    // A replacement by the same repository changes nothing: reported as a
    // change, the metadata job would fetch the same set for ever.
    Updates replaceBySame;
    replaceBySame.insert(QStringLiteral("replace"), Pair(a, a));
    QTest::newRow("replace by an equal repository") << QSet<Repository>{a} << replaceBySame
                                                    << Settings::NoUpdatesApplied << QSet<Repository>{a};
    Updates replaceByOther;
    replaceByOther.insert(QStringLiteral("replace"), Pair(a, aOther));
    QTest::newRow("replace by the same url with other fields") << QSet<Repository>{a} << replaceByOther
                                                               << Settings::UpdatesApplied << QSet<Repository>{aOther};
    Updates unknownAction;
    unknownAction.insert(QStringLiteral("rename"), Pair(a, b));
    QTest::newRow("unknown action") << QSet<Repository>{a} << unknownAction
                                    << Settings::NoUpdatesApplied << QSet<Repository>{a};
    Updates mixed;
    mixed.insert(QStringLiteral("replace"), Pair(a, b));
    mixed.insert(QStringLiteral("remove"), Pair(b, Repository()));
    mixed.insert(QStringLiteral("add"), Pair(c, Repository()));
    QTest::newRow("replace, then remove, then add") << QSet<Repository>{a} << mixed
                                                    << Settings::UpdatesApplied << QSet<Repository>{c};
}

void tst_Settings::updateDefaultRepositories()
{
    QFETCH(QSet<Repository>, initial);
    QFETCH(Updates, updates);
    QFETCH(Settings::UpdateResult, result);
    QFETCH(QSet<Repository>, expected);

    Settings settings;
    settings.setDefaultRepositories(initial);
    QCOMPARE(settings.updateDefaultRepositories(updates), result);
    QCOMPARE(settings.defaultRepositories(), expected);
    QVERIFY(settings.userRepositories().isEmpty());
}

void tst_Settings::updateUserRepositories()
{
    const Repository a = repo(QStringLiteral("http://a/"));
    const Repository b = repo(QStringLiteral("http://b/"));
    Settings settings;
    settings.setDefaultRepositories({a});
    settings.setUserRepositories({a});
    Updates replace;
    replace.insert(QStringLiteral("replace"), Pair(a, b));
    QCOMPARE(settings.updateUserRepositories(replace), Settings::UpdatesApplied);
    QCOMPARE(settings.userRepositories(), QSet<Repository>({b}));
    QCOMPARE(settings.defaultRepositories(), QSet<Repository>({a}));
    QCOMPARE(settings.updateUserRepositories(Updates()), Settings::NoUpdatesApplied);
}

void tst_Settings::updateRepositoryCategories()
{
    const Repository a = repo(QStringLiteral("http://a/"), QStringLiteral("user"));
    const Repository aOtherUser = repo(QStringLiteral("http://a/"), QStringLiteral("someone"));
    const Repository b = repo(QStringLiteral("http://b/"));
    const Repository c = repo(QStringLiteral("http://c/"));
    const Repository d = repo(QStringLiteral("http://d/"));

    Settings settings;
    settings.setDefaultRepositories({a});
    settings.setRepositoryCategories({category(QStringLiteral("One"), {a, b}),
                                      category(QStringLiteral("Two"), {b})});

    QCOMPARE(settings.updateRepositoryCategories(Updates()), Settings::NoUpdatesApplied);

    // Matched by equality inside categories, by URL in the default set.
    Updates otherUser;
    otherUser.insert(QStringLiteral("replace"), Pair(aOtherUser, c));
    QCOMPARE(settings.updateRepositoryCategories(otherUser), Settings::NoUpdatesApplied);
    QCOMPARE(settings.repositoryCategoriesByName().value(QStringLiteral("One")).repositories(),
             QSet<Repository>({a, b}));
    QCOMPARE(settings.updateDefaultRepositories(otherUser), Settings::UpdatesApplied);
    QCOMPARE(settings.defaultRepositories(), QSet<Repository>({c}));

    // add and remove leave categories alone.
    Updates addRemove;
    addRemove.insert(QStringLiteral("add"), Pair(d, Repository()));
    addRemove.insert(QStringLiteral("remove"), Pair(b, Repository()));
    QCOMPARE(settings.updateRepositoryCategories(addRemove), Settings::NoUpdatesApplied);

    // A replace by an equal repository changes no category.
    Updates same;
    same.insert(QStringLiteral("replace"), Pair(b, b));
    QCOMPARE(settings.updateRepositoryCategories(same), Settings::NoUpdatesApplied);

    // Every replace pair is applied, in each category that holds it.
    Updates replaces;
    replaces.insert(QStringLiteral("replace"), Pair(a, c));
    replaces.insert(QStringLiteral("replace"), Pair(b, d));
    QCOMPARE(settings.updateRepositoryCategories(replaces), Settings::UpdatesApplied);
    const QMap<QString, RepositoryCategory> byName = settings.repositoryCategoriesByName();
    QCOMPARE(byName.size(), 2);
    QCOMPARE(byName.value(QStringLiteral("One")).repositories(), QSet<Repository>({c, d}));
    QCOMPARE(byName.value(QStringLiteral("Two")).repositories(), QSet<Repository>({d}));
}

QTEST_MAIN(tst_Settings)
#include "tst_settings.moc"
