// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include <components/component.h>
#include <components/componentalias.h>
#include <core/packagemanagercore.h>
#include <core/packagemanagercore_p.h>
#include <foundation/messageboxhandler.h>
#include <foundation/repository.h>
#include <foundation/repositorycategory.h>
#include <foundation/settings.h>
#include <repositories/localpackagehub.h>
#include <repositories/update.h>

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include "../repositories/repositoryfixtures.h"
#include "../repositories/testservers.h"

#include <memory>

using Ostra::Component;
using Ostra::PackageManagerCore;
using Ostra::PackageManagerCorePrivate;
using Ostra::Repository;
using RepositoryFixtures::writeFile;

namespace {

// Picks the setter that makeCore calls on a new core, and so the mode in which a test's core runs.
enum class Mode { Installer, PackageManager, Updater, Uninstaller };

// A package folder with the given extra elements in its package.xml.
bool writePackage(const QString &packages, const QString &name, const QString &version,
                  const QByteArray &extra = QByteArray())
{
    // One folder per package, with the metadata under meta and a single payload file under data.
    // The extra bytes go into package.xml unescaped, so they must be well-formed elements, such as
    // "<Dependencies>A</Dependencies>".
    const QString folder = packages + '/' + name;
    // The payload is written only if package.xml could be written. A failure of either write gives
    // false.
    return writeFile(folder + "/meta/package.xml",
                     "<?xml version=\"1.0\"?>\n<Package><DisplayName>" + name.toUtf8() + "</DisplayName><Version>"
                         + version.toUtf8() + "</Version><ReleaseDate>2024-05-17</ReleaseDate>" + extra
                         + "</Package>\n")
        && writeFile(folder + "/data/" + name + ".txt", name.toUtf8());
}

// Sorted names let a test compare the tree with a fixed list, whatever order the core returns its
// components in. The sort is case-sensitive and puts upper case first: "gone", "B", "A" becomes
// "A", "B", "gone".
QStringList names(const QList<Component *> &components)
{
    QStringList result;
    for (const Component *component : components)
        result.append(component->name());
    result.sort();
    return result;
}

QStringList sourceUrls(const QSet<NyUpdater::UpdateSourceEntry> &sources)
{
    QStringList result;
    // The URL is filled in last, so percent escapes inside it cannot be mistaken for a place
    // marker.
    for (const NyUpdater::UpdateSourceEntry &source : sources)
        result.append(QString("%1 %2").arg(source.priority).arg(source.url.toString()));
    result.sort();
    return result;
}

} // namespace

// Runs metadata loads of a real PackageManagerCore against repositories served by a local web
// server. A test usually writes its packages, makes a core, adjusts it and only then loads. QtTest
// calls init and cleanup around each test function and each data row, so no files or server state
// pass from one to the next. The private class is read where the public interface does not show
// the sources or the finder.
class tst_MetadataFetch : public QObject
{
    Q_OBJECT

private:
    // Holds everything a test writes, including the server's directory, so it must be created
    // before m_nginx and outlive it.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TestServers::Nginx> m_nginx;

    // Only builds a name below the temporary directory and creates nothing. It needs m_dir, so it
    // can be used between init and cleanup only.
    QString path(const QString &name) const { return m_dir->filePath(name); }

    // Writes the packages and makes a served repository of them under /name.
    bool makeRepository(const QString &name, const QList<std::tuple<QString, QString, QByteArray>> &packages)
    {
        // The source folder carries the repository name, so two repositories in one test, such as
        // "plain" and "packed", do not mix their packages.
        const QString source = path("packages-" + name);
        for (const auto &[package, version, extra] : packages) {
            if (!writePackage(source, package, version, extra))
                return false;
        }
        // The fixture reports failure as text, and an empty text means success. The text is logged
        // here because the caller gets only a bool.
        const QString error = RepositoryFixtures::makeRepository(source, m_nginx->wwwRoot() + '/' + name);
        if (!error.isEmpty())
            qWarning().noquote() << error;
        return error.isEmpty();
    }

    // Returns a configured core on which no load has been started. Tests rely on this to add alias
    // sources, compressed repositories or command line mode before the first load. The caller owns
    // the core.
    std::unique_ptr<PackageManagerCore> makeCore(Mode mode, const QStringList &repositories)
    {
        auto core = std::make_unique<PackageManagerCore>();
        switch (mode) {
        case Mode::Installer: core->setInstaller(); break;
        case Mode::PackageManager: core->setPackageManager(); break;
        case Mode::Updater: core->setUpdater(); break;
        case Mode::Uninstaller: core->setUninstaller(); break;
        }
        Ostra::Settings &settings = core->installerSettings();
        // The cache lies in the temporary directory, so a test starts without metadata from an
        // earlier one. Several cores made within one test share this path.
        settings.setLocalCachePath(path("cache"));
        settings.setPersistentLocalCache(true);
        QSet<Repository> set;
        for (const QString &repository : repositories)
            set.insert(Repository(m_nginx->url('/' + repository), true));
        // An empty list gives an empty set, which leaves the core without default repositories.
        // compressedRepositoryAlone depends on that.
        settings.setDefaultRepositories(set);
        // Must be the same directory that writeInstalled writes to, as the maintenance modes look
        // for components.xml there.
        core->setValue("TargetDir", path("target"));
        return core;
    }

    // components.xml in the target directory with these packages installed.
    bool writeInstalled(const QList<QPair<QString, QString>> &packages)
    {
        // Call this before the load, since the installed packages are read from the file during
        // it. Each pair is a package name and its installed version.
        NyUpdater::LocalPackageHub hub;
        hub.setFileName(path("target/components.xml"));
        hub.setApplicationName("Demo");
        hub.setApplicationVersion("1.0.0");
        for (const auto &[name, version] : packages) {
            hub.insertPackage(name, version, name, qMakePair(QString(), false), QString(), 0, {}, {}, false,
                              false, 0, QString(), true, false, QString());
        }
        if (!hub.save()) {
            qWarning().noquote() << hub.saveErrorString();
            return false;
        }
        return true;
    }

private slots:
    void init()
    {
        // Replaced for each run, so files of a previous test cannot satisfy or disturb this one.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // writeInstalled saves components.xml in this directory, and makeCore uses it as
        // TargetDir.
        QVERIFY(QDir().mkpath(path("target")));
        m_nginx = std::make_unique<TestServers::Nginx>(path("nginx"));
        QVERIFY2(m_nginx->start(), qPrintable(m_nginx->errorText()));
        // Nobody is there to answer a message box in a test run. Boxes are answered with a
        // rejection, except the one with the identifier "Error", which gets Ok.
        Ostra::MessageBoxHandler::instance()->setAutomaticAnswerMode(Ostra::MessageBoxHandler::RejectAnswer);
        Ostra::MessageBoxHandler::instance()->setAnswerForIdentifier("Error", QMessageBox::Ok);
    }

    void cleanup()
    {
        // The server goes first because its files lie in the temporary directory, which is deleted
        // when m_dir is reset.
        m_nginx.reset();
        m_dir.reset();
    }

    void installerTree()
    {
        // "A.child" tests the parent link made from the dotted name, and B carries a dependency as
        // an extra element.
        QVERIFY(makeRepository("repo", { { "A", "1.0", QByteArray() },
                                         { "A.child", "1.0", QByteArray() },
                                         { "B", "2.0", "<Dependencies>A</Dependencies>" } }));
        auto core = makeCore(Mode::Installer, { "repo" });
        auto *d = PackageManagerCorePrivate::get(core.get());
        // The spy must exist before the load, or the first change to Running would be missed.
        QSignalSpy status(core.get(), &PackageManagerCore::statusChanged);
        QVERIFY2(core->loadRemoteComponentTree(), qPrintable(core->lastErrorText()));
        QCOMPARE(core->status(), int(PackageManagerCore::Success));
        QCOMPARE(status.first().first().toInt(), int(PackageManagerCore::Running));

        QCOMPARE(names(core->components(PackageManagerCore::All)), (QStringList { "A", "A.child", "B" }));
        // The part of the name before the dot decides the parent, so "A.child" hangs below "A".
        QCOMPARE(core->componentByName("A.child")->parentComponent(), core->componentByName("A"));
        QVERIFY(!core->componentByName("A")->isInstalled());
        QCOMPARE(core->componentByName("B")->value("Version"), QString("2.0"));
        // The repository the metadata came from is known to its components.
        QCOMPARE(core->componentByName("B")->repositoryUrl(), m_nginx->url("/repo"));

        // An installer adds the embedded metadata; the cached repository is a
        // local directory.
        const QStringList sources = sourceUrls(d->m_updateSources);
        QCOMPARE(sources.size(), 2);
        // Only the priority and the scheme are compared, eight characters in all, because the rest
        // of the path differs from run to run.
        QCOMPARE(sources.first().left(8), QString("0 file:/"));
        QCOMPARE(sources.last(), QString("1 resource://metadata/"));

        // Without a new fetch, the remote packages come from the same finder.
        const NyUpdater::UpdateFinder *finder = d->m_updateFinder.get();
        const QList<NyUpdater::Update *> packages = core->remotePackages();
        QCOMPARE(packages.size(), 3);
        // The lists hold pointers, so equality means the same Update objects and not just equal
        // packages.
        QCOMPARE(core->remotePackages(), packages);
        QCOMPARE(d->m_updateFinder.get(), finder);

        // A second load fetches again and builds a fresh tree.
        QVERIFY2(core->loadRemoteComponentTree(), qPrintable(core->lastErrorText()));
        // The same three names, without duplicates, show that the second load replaced the tree
        // instead of adding to it.
        QCOMPARE(names(core->components(PackageManagerCore::All)), (QStringList { "A", "A.child", "B" }));
    }

    void packageManagerTree()
    {
        // Together with the installed packages this covers three cases: A is installed as 1.0 and
        // offered as 2.0, B is only offered, and "gone" is only installed.
        QVERIFY(makeRepository("repo", { { "A", "2.0", QByteArray() }, { "B", "1.0", QByteArray() } }));
        QVERIFY(writeInstalled({ { "A", "1.0" }, { "gone", "1.0" } }));
        auto core = makeCore(Mode::PackageManager, { "repo" });
        auto *d = PackageManagerCorePrivate::get(core.get());
        QVERIFY2(core->loadRemoteComponentTree(), qPrintable(core->lastErrorText()));
        QCOMPARE(core->status(), int(PackageManagerCore::Success));
        QCOMPARE(names(core->components(PackageManagerCore::All)), (QStringList { "A", "B", "gone" }));
        Component *a = core->componentByName("A");
        QVERIFY(a->isInstalled());
        // Both versions are kept apart on one component: InstalledVersion comes from
        // components.xml, Version from the repository.
        QCOMPARE(a->value("InstalledVersion"), QString("1.0"));
        QCOMPARE(a->value("Version"), QString("2.0"));
        QVERIFY(!core->componentByName("B")->isInstalled());
        // An installed package that no repository offers stays in the tree.
        QVERIFY(core->componentByName("gone")->isInstalled());
        // A maintenance tool never adds the embedded metadata.
        const QStringList sources = sourceUrls(d->m_updateSources);
        QCOMPARE(sources.size(), 1);
        QVERIFY2(sources.first().startsWith("0 file:/"), qPrintable(sources.first()));
    }

    void updaterTree()
    {
        // Only A qualifies as an update, going from 1.0 to 2.0. B is offered but not installed,
        // and C is installed in the version that is offered.
        QVERIFY(makeRepository("repo", { { "A", "2.0", QByteArray() }, { "B", "1.0", QByteArray() },
                                         { "C", "1.0", QByteArray() } }));
        QVERIFY(writeInstalled({ { "A", "1.0" }, { "C", "1.0" } }));
        auto core = makeCore(Mode::Updater, { "repo" });
        auto *d = PackageManagerCorePrivate::get(core.get());
        QVERIFY2(core->loadRemoteComponentTree(), qPrintable(core->lastErrorText()));
        QCOMPARE(core->status(), int(PackageManagerCore::Success));
        // An updater's components are kept in a list of their own, which is read here through the
        // private class.
        QCOMPARE(names(d->m_updaterComponents), QStringList { "A" });
        QVERIFY(core->componentByName("A")->isUpdateAvailable());
    }

    void refusalsAndFailures()
    {
        // The repository itself is good, so the refusals below come from the mode, the components
        // file or the broken archive.
        QVERIFY(makeRepository("repo", { { "A", "1.0", QByteArray() } }));
        {
            auto core = makeCore(Mode::Uninstaller, { "repo" });
            // ignoreMessage has to come before the call that logs. It also works as a check, since
            // QtTest fails the test if the announced message never arrives.
            QTest::ignoreMessage(QtWarningMsg, "Application running in Uninstaller mode.");
            QVERIFY(!core->loadRemoteComponentTree());
            QCOMPARE(core->status(), int(PackageManagerCore::Failure));
            QCOMPARE(core->lastErrorText(), QString("Application running in Uninstaller mode."));
        }
        {
            // A maintenance tool needs its components file.
            auto core = makeCore(Mode::PackageManager, { "repo" });
            // writeInstalled was not called in this test, so the target directory has no
            // components.xml.
            const QString expected = QString("Failure to read packages from %1.").arg(path("target/components.xml"));
            QTest::ignoreMessage(QtWarningMsg, qPrintable(expected));
            QVERIFY(!core->loadRemoteComponentTree());
            QCOMPARE(core->status(), int(PackageManagerCore::Failure));
            QCOMPARE(core->lastErrorText(), expected);
            // The index was never requested, so the load gave up before any fetch. The server is
            // shared by the blocks of this test, so this check must stay ahead of the block below,
            // which does load from it.
            QVERIFY(!m_nginx->accessLog().contains("Updates.xml"));
        }
        {
            // A failing metadata job fails the load with the job's text and
            // leaves the tree alone.
            auto core = makeCore(Mode::Installer, { "repo" });
            // A good load first, so that there is a tree which the failing load could damage.
            QVERIFY2(core->loadRemoteComponentTree(), qPrintable(core->lastErrorText()));
            QVERIFY(writeFile(path("broken.7z"), "garbage"));
            core->installerSettings().setTemporaryRepositories(
                { Repository(QUrl::fromLocalFile(path("broken.7z")), false, true) }, false);
            // The pattern accepts any warning that is not empty, because the wording of the
            // extraction error is not fixed here.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("."));
            QVERIFY(!core->loadRemoteComponentTree());
            QCOMPARE(core->status(), int(PackageManagerCore::Failure));
            QVERIFY(!core->lastErrorText().isEmpty());
            // A is still there from the first load, although the second one failed.
            QCOMPARE(names(core->components(PackageManagerCore::All)), QStringList { "A" });
        }
    }

    void noPackagesFound_data()
    {
        QTest::addColumn<bool>("reachable");
        QTest::newRow("index without packages") << true;
        // A repository that cannot be fetched is skipped by the job.
        QTest::newRow("repository not there") << false;
    }

    void noPackagesFound()
    {
        QFETCH(bool, reachable);
        // Written for both rows, but only the reachable one points at "empty". Nothing is ever
        // created under "missing".
        QVERIFY(writeFile(m_nginx->wwwRoot() + "/empty/Updates.xml",
                          "<Updates><ApplicationName>{AnyApplication}</ApplicationName>"
                          "<ApplicationVersion>1.0.0</ApplicationVersion><Checksum>false</Checksum></Updates>"));
        auto core = makeCore(Mode::Installer, { reachable ? "empty" : "missing" });
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Cannot retrieve remote tree"));
        QVERIFY(!core->loadRemoteComponentTree());
        // The load returns false, yet the status is NoPackagesFound and not Failure, so a caller
        // can tell an empty result from a broken run.
        QCOMPARE(core->status(), int(PackageManagerCore::NoPackagesFound));
        // The cause stays with the status.
        QVERIFY2(core->lastErrorText().startsWith("Cannot retrieve remote tree: "), qPrintable(core->lastErrorText()));
        // The exact text is checked only for the index that was fetched, where the message names
        // the repository's URL. For the other row the common beginning is enough.
        if (reachable) {
            QCOMPARE(core->lastErrorText(), "Cannot retrieve remote tree: no package for this installation in \""
                                                + m_nginx->url("/empty").toString() + "\".");
        }
    }

    void requestedNames_data()
    {
        // The second column holds the names expected to be reported as not found. If it is empty,
        // the load must succeed.
        QTest::addColumn<QStringList>("requested");
        QTest::addColumn<QString>("missing");
        QTest::newRow("none") << QStringList() << QString();
        QTest::newRow("packages") << QStringList { "A", "B" } << QString();
        QTest::newRow("an alias") << QStringList { "A", "bundle" } << QString();
        // Only the unknown names are reported, in the order requested and joined with a comma:
        // "nope", "A", "other" gives "nope, other".
        QTest::newRow("unknown names") << QStringList { "nope", "A", "other" } << QString("nope, other");
        // Names compare exactly.
        QTest::newRow("case differs") << QStringList { "a" } << QString("a");
    }

    void requestedNames()
    {
        QFETCH(QStringList, requested);
        QFETCH(QString, missing);
        QVERIFY(makeRepository("repo", { { "A", "1.0", QByteArray() }, { "B", "1.0", QByteArray() } }));
        QVERIFY(writeFile(path("aliases.xml"),
                          "<Aliases><Alias><Name>bundle</Name><Version>1.0</Version>"
                          "<RequiredComponents>A, B</RequiredComponents></Alias></Aliases>"));
        auto core = makeCore(Mode::Installer, { "repo" });
        auto *d = PackageManagerCorePrivate::get(core.get());
        // Alias sources are put straight into the private set, and this must happen before the
        // load that reads them.
        d->m_aliasSources.insert(Ostra::AliasSource(Ostra::AliasSource::Xml, path("aliases.xml"), -1));
        if (!missing.isEmpty()) {
            // This message is logged at debug level. ignoreMessage matches the type as well as the
            // text, so a warning would not count.
            QTest::ignoreMessage(QtDebugMsg, qPrintable("Cannot select " + missing + ". Component(s) not found."));
            QVERIFY(!core->loadRemoteComponentTree(requested));
            QCOMPARE(core->status(), int(PackageManagerCore::NoPackagesFound));
            // The names not found are the cause.
            QCOMPARE(core->lastErrorText(), "Cannot select " + missing + ". Component(s) not found.");
            // One unknown name is enough to leave the tree empty, even if another requested name,
            // such as "A" in the third row, exists.
            QVERIFY(core->components(PackageManagerCore::All).isEmpty());
        } else {
            QVERIFY2(core->loadRemoteComponentTree(requested), qPrintable(core->lastErrorText()));
            // The request is stored as given, so the alias name "bundle" stays in the list beside
            // the package names.
            QCOMPARE(d->m_namesRequestedAtFetch, requested);
            // A GUI run builds no aliases.
            QVERIFY(!core->componentAliasByName("bundle"));
        }
    }

    // An empty error means that the load must succeed. The unstable column is then the state
    // expected of the alias "bundle".
    void aliasesOfCommandLineRun_data()
    {
        QTest::addColumn<QByteArray>("aliases");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("unstable");
        // "bundle" refers to "base" before "base" is defined, so the order of the aliases in the
        // file must not matter.
        QTest::newRow("selectable") << QByteArray("<Alias><Name>bundle</Name><RequiredComponents>A</RequiredComponents>"
                                                  "<RequiredAliases>base</RequiredAliases></Alias>"
                                                  "<Alias><Name>base</Name><RequiredComponents>B</RequiredComponents>"
                                                  "</Alias>")
                                    << QString() << false;
        // A broken alias makes the alias unusable, not the tree.
        QTest::newRow("missing component")
            << QByteArray("<Alias><Name>bundle</Name><RequiredComponents>A, nowhere</RequiredComponents></Alias>")
            << QString() << true;
        // The way back from "base" to "bundle" is only an optional alias, and it still closes the
        // cycle. Unlike a missing component, a cycle fails the whole load.
        QTest::newRow("cycle") << QByteArray("<Alias><Name>bundle</Name><RequiredAliases>base</RequiredAliases></Alias>"
                                             "<Alias><Name>base</Name><OptionalAliases>bundle</OptionalAliases>"
                                             "</Alias>")
                               << QString("Cyclic dependency between aliases \"base\" and \"bundle\" detected.")
                               << false;
    }

    void aliasesOfCommandLineRun()
    {
        QFETCH(QByteArray, aliases);
        QFETCH(QString, error);
        QFETCH(bool, unstable);
        QVERIFY(makeRepository("repo", { { "A", "1.0", QByteArray() }, { "B", "1.0", QByteArray() } }));
        QVERIFY(writeFile(path("aliases.xml"), "<Aliases>" + aliases + "</Aliases>"));
        auto core = makeCore(Mode::Installer, { "repo" });
        // Has to be set before the load. requestedNames shows that without it the same kind of
        // source yields no alias objects.
        core->setCommandLineInstance(true);
        auto *d = PackageManagerCorePrivate::get(core.get());
        d->m_aliasSources.insert(Ostra::AliasSource(Ostra::AliasSource::Xml, path("aliases.xml"), -1));
        if (!error.isEmpty()) {
            QTest::ignoreMessage(QtWarningMsg, qPrintable(error));
            QVERIFY(!core->loadRemoteComponentTree({ "bundle" }));
            QCOMPARE(core->status(), int(PackageManagerCore::Failure));
            QCOMPARE(core->lastErrorText(), error);
            // After a failed load there is no alias to look at, so the checks below apply only to
            // the rows that succeed.
            return;
        }
        QVERIFY2(core->loadRemoteComponentTree({ "bundle" }), qPrintable(core->lastErrorText()));
        Ostra::ComponentAlias *bundle = core->componentAliasByName("bundle");
        QVERIFY(bundle);
        // In the row with a missing component the load has succeeded as well, and only the alias
        // carries the mark.
        QCOMPARE(bundle->isUnstable(), unstable);
        // The trial leaves nothing selected.
        QVERIFY(!bundle->isSelected());
        // A is required by "bundle" in both rows that get here, so a selection left over from the
        // trial would show on it.
        QCOMPARE(core->componentByName("A")->checkState(), Qt::Unchecked);
    }

    void aliasNamedLikeComponent()
    {
        QVERIFY(makeRepository("repo", { { "A", "1.0", QByteArray() }, { "B", "1.0", QByteArray() } }));
        // The alias takes the name of the existing component A but requires B, so the name is the
        // only conflict.
        QVERIFY(writeFile(path("aliases.xml"), "<Aliases><Alias><Name>A</Name><RequiredComponents>B"
                                               "</RequiredComponents></Alias></Aliases>"));
        auto core = makeCore(Mode::Installer, { "repo" });
        core->setCommandLineInstance(true);
        auto *d = PackageManagerCorePrivate::get(core.get());
        d->m_aliasSources.insert(Ostra::AliasSource(Ostra::AliasSource::Xml, path("aliases.xml"), -1));
        // Connected before the load, because the conflict is reported while the aliases are being
        // built.
        QSignalSpy unstable(core.get(), &PackageManagerCore::unstableComponentFound);
        QVERIFY2(core->loadRemoteComponentTree({ "A" }), qPrintable(core->lastErrorText()));
        // The conflict marks the alias as unstable and does not fail the load.
        QVERIFY(core->componentAliasByName("A")->isUnstable());
        QCOMPARE(unstable.count(), 1);
        QCOMPARE(unstable.first(), (QList<QVariant> { "ComponentNameConfict",
                                                      "Alias declares name that conflicts with an existing "
                                                      "component \"A\"",
                                                      "A" }));
    }

    void compressedRepositories()
    {
        QVERIFY(makeRepository("plain", { { "A", "1.0", QByteArray() } }));
        // This repository also lies under the web root, but the core is only given the URL of
        // "plain". Z can therefore reach the tree only through the archive.
        QVERIFY(makeRepository("packed", { { "Z", "1.0", QByteArray() } }));
        const QString archive = path("packed.7z");
        QVERIFY(RepositoryFixtures::packAsSevenZip(m_nginx->wwwRoot() + "/packed", archive));

        auto core = makeCore(Mode::Installer, { "plain" });
        core->installerSettings().setTemporaryRepositories({ Repository(QUrl::fromLocalFile(archive), false, true) },
                                                           false);
        auto *d = PackageManagerCorePrivate::get(core.get());
        QVERIFY2(core->loadRemoteComponentTree(), qPrintable(core->lastErrorText()));
        QCOMPARE(names(core->components(PackageManagerCore::All)), (QStringList { "A", "Z" }));
        QCOMPARE(d->m_compressedUpdateSources.size(), 1);
        // Priorities run on from the other sources. As in installerTree, the fetched repository
        // has 0 and the embedded metadata 1, so the archive gets 2.
        QCOMPARE(d->m_compressedUpdateSources.begin()->priority, 2);

        // The compressed repository was taken once; a compressed pass on its
        // own builds the tree again from what the cache holds.
        QVERIFY2(core->loadCompressedRepositoryPackages(), qPrintable(core->lastErrorText()));
        // A is still present after the compressed pass, so that pass does not reduce the tree to
        // the archive's packages.
        QCOMPARE(names(core->components(PackageManagerCore::All)), (QStringList { "A", "Z" }));
        QCOMPARE(core->status(), int(PackageManagerCore::Success));
    }

    void compressedRepositoryAlone()
    {
        QVERIFY(makeRepository("packed", { { "Z", "1.0", QByteArray() } }));
        const QString archive = path("packed.7z");
        QVERIFY(RepositoryFixtures::packAsSevenZip(m_nginx->wwwRoot() + "/packed", archive));
        // No default repository and no earlier load: the compressed pass has to build the tree by
        // itself on a fresh core.
        auto core = makeCore(Mode::Installer, {});
        core->installerSettings().setTemporaryRepositories({ Repository(QUrl::fromLocalFile(archive), false, true) },
                                                           true);
        QSignalSpy status(core.get(), &PackageManagerCore::statusChanged);
        QVERIFY2(core->loadCompressedRepositoryPackages(), qPrintable(core->lastErrorText()));
        QCOMPARE(names(core->components(PackageManagerCore::All)), QStringList { "Z" });
        QCOMPARE(core->status(), int(PackageManagerCore::Success));
    }

    void cacheEntryPoints()
    {
        QVERIFY(makeRepository("repo", { { "A", "1.0", QByteArray() } }));
        auto core = makeCore(Mode::Installer, { "repo" });
        // A new core has no usable cache until it is reset, so the order of the calls in this test
        // matters.
        QVERIFY(!core->metadataCacheUsable());
        QVERIFY(core->resetMetadataCache(true));
        QVERIFY(core->metadataCacheUsable());
        QVERIFY2(core->loadRemoteComponentTree(), qPrintable(core->lastErrorText()));
        // The load leaves at least one directory in the cache, so the clearing below has something
        // to remove.
        QVERIFY(!QDir(path("cache")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
        // A marker value, which shows that a successful clear leaves the caller's string alone.
        QString error = "untouched";
        QVERIFY(core->clearLocalCache(&error));
        QCOMPARE(error, QString("untouched"));
        QVERIFY(!core->metadataCacheUsable());
        // A cleared cache cannot be cleared again: the job's text is handed out.
        QTest::ignoreMessage(QtWarningMsg, "Cannot clear invalidated cache.");
        QVERIFY(!core->clearLocalCache(&error));
        QCOMPARE(error, QString("Cannot clear invalidated cache."));
        // The error string is optional, and the call without one must fail in the same way.
        QVERIFY(!core->clearLocalCache());
    }

    void repositoryCategoriesByName()
    {
        auto core = makeCore(Mode::Installer, {});
        Ostra::RepositoryCategory extras;
        extras.setDisplayname("Extras");
        Ostra::RepositoryCategory tools;
        tools.setDisplayname("Tools");
        // The categories carry only a display name, which is what the map uses as its key.
        core->installerSettings().setRepositoryCategories({ extras, tools });
        const QMap<QString, QVariant> categories = core->repositoryCategoriesByName();
        // QMap returns its keys sorted, so this list does not depend on the order in which the
        // categories were stored.
        QCOMPARE(categories.keys(), (QStringList { "Extras", "Tools" }));
        QCOMPARE(categories.value("Tools").value<Ostra::RepositoryCategory>().displayname(), QString("Tools"));
    }
};

// Supplies main, which creates the application object and runs the private slots as tests. The moc
// output is included below because the class with Q_OBJECT is defined in a source file.
QTEST_MAIN(tst_MetadataFetch)

#include "tst_metadatafetch.moc"
