/*
 * Builds installers from small packages written on the spot, then reads the results back and
 * compares them with what went in. Some tests call createOfflineInstaller() directly, others run
 * the okt-pack program and judge its exit code and output. readInstaller() turns a finished file
 * into a Written value that the checks work on. The shared packages, configuration and temporary
 * folder are set up once in initTestCase(), before the other tests use them. Failure cases also
 * check that no output appears or that an old one survives, and several tests look for temporary
 * files left behind.
 */
#include "packagefixture.h"

#include <formats/binarycontent.h>
#include <formats/resources.h>
#include <formats/tools/offlineinstaller.h>

#include <QtCore/QProcess>
#include <QtCore/QResource>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

using namespace OstraTools;
using namespace Fixture;

namespace {

// What readInstaller() found in one installer. The lists are appended to, so each read needs a
// fresh object.
struct Written
{
    QStringList collections;           // package collections, sorted
    QHash<QString, QStringList> files; // resources of each package collection
    QByteArray updatesXml;
    QByteArray configXml;
    // "true" or "false" as written in config-internal.ini, or empty when neither setting is there.
    QString offlineOnly;
    // "true" when the ini file says so, otherwise "false"; a missing setting therefore also reads
    // as "false".
    QString hybrid;
};

// Reads an installer back: its collections, and the files of its meta
// resource registered under ":/metadata" as start-up does.
bool readInstaller(const QString &path, Written *written)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The layout is read separately because the position of the meta resource is needed further
    // down.
    const Ostra::BinaryLayout layout =
        Ostra::BinaryContent::readLayout(&file, Ostra::BinaryContent::InstallerCookie);
    Ostra::ResourceCollectionManager manager;
    qint64 marker = 0;
    Ostra::BinaryContent::readContent(&file, nullptr, &manager, &marker,
                                      Ostra::BinaryContent::InstallerCookie);
    // The cookie does not settle the kind of file: a maintenance tool is found with the same
    // cookie but has another marker, and is refused here.
    if (marker != Ostra::BinaryContent::InstallerMarker)
        return false;
    // The collection of meta resources is skipped, so an installer without packages gives an empty
    // list.
    for (const Ostra::ResourceBundle &bundle : manager.collections()) {
        const QString name = QString::fromUtf8(bundle.name());
        if (bundle.name() == Ostra::metaResourcesCollectionName())
            continue;
        written->collections.append(name);
        for (const auto &resource : bundle.resources())
            written->files[name].append(QString::fromUtf8(resource->name()));
    }
    // Sorting makes the result independent of the order in which the manager hands out the
    // collections.
    written->collections.sort();
    if (layout.metaSegments.isEmpty() || !file.seek(layout.metaSegments.first().start()))
        return false;
    // QResource uses this memory in place and does not copy it, so the array must live until the
    // resource is unregistered.
    const QByteArray meta = file.read(layout.metaSegments.first().length());
    const auto data = reinterpret_cast<const uchar *>(meta.constData());
    if (!QResource::registerResource(data, QStringLiteral("/metadata")))
        return false;
    written->updatesXml = readFile(QStringLiteral(":/metadata/Updates.xml"));
    written->configXml = readFile(QStringLiteral(":/metadata/installer-config/config.xml"));
    QFile ini(QStringLiteral(":/metadata/config/config-internal.ini"));
    ini.open(QIODevice::ReadOnly);
    const QString iniText = QString::fromUtf8(ini.readAll());
    // Both spellings are searched for, so that a setting that was never written can be told from
    // one that is false.
    written->offlineOnly = iniText.contains(QLatin1String("offlineOnly=true")) ? QStringLiteral("true")
                           : iniText.contains(QLatin1String("offlineOnly=false")) ? QStringLiteral("false")
                                                                                  : QString();
    written->hybrid = iniText.contains(QLatin1String("hybridInstaller=true")) ? QStringLiteral("true")
                                                                              : QStringLiteral("false");
    // Must happen before "meta" is freed on return. It also frees the "/metadata" root, so that
    // the next call reads its own installer and not this one.
    QResource::unregisterResource(data, QStringLiteral("/metadata"));
    return true;
}

} // namespace

// The tests share the packages and the configuration but change neither; each works on its own
// copy of the options. They write to targets named for the test inside m_dir, or to temporary
// folders of their own.
class tst_OfflineInstaller : public QObject
{
    Q_OBJECT

    QString m_base = QStringLiteral(OKT_BASE_EXECUTABLE);
    // Parent of the shared files and of the direct tests' targets; it is deleted together with the
    // test object.
    QTemporaryDir m_dir;
    QString m_packages;
    QString m_config;
    // Temporary folder given to the code under test, looked into by leftovers().
    QString m_tmp;

    // Gives a complete, valid set of options for the shared packages, from which each test changes
    // what it is about. createOfflineInstaller() writes derived values such as offlineOnly and
    // filterMode back into the options, so a set that has been used should not serve for another
    // run.
    InstallerCreationOptions options(const QString &target) const
    {
        InstallerCreationOptions options;
        options.target = target;
        options.configFile = m_config;
        options.templateFile = m_base;
        options.packageDirectories = QStringList(m_packages);
        options.archiveSuffix = QStringLiteral("7z");
        options.compressionLevel = Normal;
        return options;
    }

    // Names whatever is in the temporary folder, hidden files included. A test that compares this
    // with an empty list must not itself hold a temporary folder in m_tmp at that moment.
    QStringList leftovers() const
    {
        return QDir(m_tmp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The creation's temporary files go here, so the test can see that
        // none stay behind.
        m_tmp = m_dir.filePath(QStringLiteral("tmp"));
        QVERIFY(QDir().mkpath(m_tmp));
        // On Unix, Qt takes its temporary path from this variable, and programs started through
        // QProcess inherit it. It must be set before the first installer is made. A QTemporaryDir
        // without a template of its own lands here as well.
        qputenv("TMPDIR", QFile::encodeName(m_tmp));

        m_packages = m_dir.filePath(QStringLiteral("packages"));
        // A has a licence and a single file directly under data; B depends on A and has a folder
        // under data. The two forms are packed under different names, as offlineInstaller()
        // checks.
        QVERIFY(writePackage(m_packages, QStringLiteral("A"), basicPackage("A", "1.0",
                             "<Licenses><License name=\"L\" file=\"license.txt\"/></Licenses>")));
        QVERIFY(writeFile(m_packages + QStringLiteral("/A/meta/license.txt"), "terms"));
        QVERIFY(writeFile(m_packages + QStringLiteral("/A/data/a.txt"), "a"));
        QVERIFY(writePackage(m_packages, QStringLiteral("B"),
                             basicPackage("B", "2.0", "<Dependencies>A</Dependencies>")));
        QVERIFY(writeFile(m_packages + QStringLiteral("/B/data/docs/b.txt"), "b"));
        m_config = m_dir.filePath(QStringLiteral("config/config.xml"));
        // Names no repository, from which the creation derives an offline installer. The
        // maintenance tool name is what updateResourceAndMaintenanceTool() expects as a file name.
        QVERIFY(writeFile(m_config, "<Installer><Name>Demo</Name><Version>1.2</Version>"
                                    "<Title>Demo</Title><MaintenanceToolName>demotool"
                                    "</MaintenanceToolName></Installer>"));
    }

    void validation_data()
    {
        // Words separated by blanks, each of them one change to the valid options; validation()
        // translates them.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("message"); // %1 = absolute config path, <nope> the missing folder
        // Rows with several faults fix the order of the checks, because one message is reported.
        // Here the package directory, the template and the config file are all missing, and the
        // package directory must be named.
        QTest::newRow("missing package directory, template and config")
            << QStringLiteral("packages=missing template=missing config=missing")
            << QStringLiteral("Error: Package directory <nope> not found at the specified location.");
        QTest::newRow("missing repository, template and config")
            << QStringLiteral("repository=missing template=missing config=missing")
            << QStringLiteral("Error: Repository directory <nope> not found. Only local filesystem "
                              "repositories now supported.");
        // The contradiction between the options is reported before the missing template.
        QTest::newRow("online-only with include, missing template")
            << QStringLiteral("online include template=missing")
            << QStringLiteral("Error: 'online-only' option cannot be used in conjunction with the "
                              "'include' or 'exclude' option. An 'online-only' installer will never "
                              "contain any components apart from the root component.");
        QTest::newRow("missing template and config")
            << QStringLiteral("template=missing config=missing")
            << QStringLiteral("Error: Template not found at the specified location.");
        QTest::newRow("missing config")
            << QStringLiteral("config=missing")
            << QStringLiteral("Error: Config file %1 not found at the specified location.");
        QTest::newRow("config is a directory")
            << QStringLiteral("config=directory")
            << QStringLiteral("Error: Configuration %1 is not a file.");
        // The target is empty too, so this row shows that the conflict is found before the missing
        // target.
        QTest::newRow("online and offline")
            << QStringLiteral("online offline target=empty")
            << QStringLiteral("You cannot use --online-only and --offline-only at the same time.");
        // Target and packages are both missing; the target is reported first.
        QTest::newRow("no target")
            << QStringLiteral("target=empty packages=none")
            << QStringLiteral("Error: Target parameter missing.");
        QTest::newRow("no packages")
            << QStringLiteral("packages=none")
            << QStringLiteral("Error: Both Package directory and Repository parameters missing.");
    }

    void validation()
    {
        QFETCH(QString, change);
        QFETCH(QString, message);
        // Should not exist after any row, as each of them has to fail.
        const QString target = m_dir.filePath(QStringLiteral("never-written"));
        InstallerCreationOptions o = options(target);
        const QStringList changes = change.split(QLatin1Char(' '));
        // The order of the words does not matter, since they set different options. For example
        // "online include template=missing" sets onlineOnly, lists package A and points the
        // template at a file that does not exist.
        for (const QString &c : changes) {
            if (c == QLatin1String("packages=missing"))
                o.packageDirectories = QStringList(m_dir.filePath(QStringLiteral("nope")));
            else if (c == QLatin1String("packages=none"))
                o.packageDirectories.clear();
            else if (c == QLatin1String("repository=missing"))
                o.repositoryDirectories = QStringList(m_dir.filePath(QStringLiteral("nope")));
            else if (c == QLatin1String("template=missing"))
                o.templateFile = m_dir.filePath(QStringLiteral("nope"));
            else if (c == QLatin1String("config=missing"))
                o.configFile = m_dir.filePath(QStringLiteral("nope.xml"));
            else if (c == QLatin1String("config=directory"))
                o.configFile = m_dir.filePath(QStringLiteral("config"));
            else if (c == QLatin1String("online"))
                o.onlineOnly = true;
            else if (c == QLatin1String("offline"))
                o.offlineOnly = true;
            else if (c == QLatin1String("include"))
                o.filteredPackages = QStringList(QStringLiteral("A"));
            else if (c == QLatin1String("target=empty"))
                o.target.clear();
        }
        QString error;
        // Failure is the return value 1 together with a text in "error"; success is 0.
        QCOMPARE(createOfflineInstaller(o, error), 1);
        // The config path is taken from the changed options, so it names the file the row really
        // used. A message without %1 comes through arg() unchanged, and <nope> is filled in
        // afterwards.
        QCOMPARE(error, message.arg(QFileInfo(o.configFile).absoluteFilePath())
                            .replace(QLatin1String("<nope>"), m_dir.filePath(QStringLiteral("nope"))));
        // A refused call must leave neither a target file nor anything in the temporary folder.
        QVERIFY(!QFileInfo::exists(target));
        QCOMPARE(leftovers(), QStringList());
    }

    void offlineInstaller_data()
    {
        QTest::addColumn<bool>("hybrid");
        QTest::newRow("offline") << false;
        QTest::newRow("hybrid") << true;
    }

    void offlineInstaller()
    {
        QFETCH(bool, hybrid);
        // Both rows write to the same path, so the hybrid run also replaces an installer that is
        // already there.
        const QString target = m_dir.filePath(QStringLiteral("installer"));
        InstallerCreationOptions o = options(target);
        o.hybrid = hybrid;
        QString error;
        // The options are passed by reference and completed by the call, which is why offlineOnly
        // can be checked afterwards.
        QCOMPARE(createOfflineInstaller(o, error), 0);
        QVERIFY(error.isEmpty());
        QVERIFY(o.offlineOnly); // the configuration names no repository
        // Qt gives one hex digit each to owner, current user, group and others. 0x7755 thus means
        // read, write and execute for the first two, and read and execute for the rest: mode 755
        // on Unix.
        QCOMPARE(QFileInfo(target).permissions() & 0x7777, QFileDevice::Permissions(0x7755));

        Written written;
        QVERIFY(readInstaller(target, &written));
        QCOMPARE(written.collections, QStringList({ QStringLiteral("A"), QStringLiteral("B") }));
        // The package version is put before the archive name. The loose file a.txt goes into an
        // archive called "content", so A 1.0 yields 1.0content.7z and its checksum file.
        QCOMPARE(written.files.value(QStringLiteral("A")),
                 QStringList({ QStringLiteral("1.0content.7z"), QStringLiteral("1.0content.7z.sha1") }));
        // The folder data/docs becomes an archive named after itself, so B 2.0 yields 2.0docs.7z.
        QCOMPARE(written.files.value(QStringLiteral("B")),
                 QStringList({ QStringLiteral("2.0docs.7z"), QStringLiteral("2.0docs.7z.sha1") }));
        QDomDocument updates;
        QVERIFY(updates.setContent(written.updatesXml));
        QCOMPARE(updates.documentElement().firstChildElement(QStringLiteral("ApplicationName")).text(),
                 QStringLiteral("Demo"));
        QCOMPARE(updates.documentElement().firstChildElement(QStringLiteral("ApplicationVersion")).text(),
                 QStringLiteral("1.2"));
        // Updates.xml names the archive without the version, unlike the resource 2.0docs.7z in the
        // collection.
        QCOMPARE(packageUpdate(updates, QStringLiteral("B")).firstChildElement(QStringLiteral("DownloadableArchives")).text(),
                 QStringLiteral("docs.7z"));
        QVERIFY(written.configXml.contains("<Name>Demo</Name>"));
        QCOMPARE(written.offlineOnly, QStringLiteral("true"));
        // Hybrid is recorded beside offlineOnly and does not replace it: both rows expect
        // offlineOnly to be true.
        QCOMPARE(written.hybrid, hybrid ? QStringLiteral("true") : QStringLiteral("false"));
        QCOMPARE(leftovers(), QStringList());

        // The base program still runs as the installer's executable part.
        QProcess run;
        run.start(target, { QStringLiteral("--version") });
        QVERIFY(run.waitForFinished(30000));
        QCOMPARE(run.exitCode(), 0);
    }

    void onlineOnly()
    {
        const QString target = m_dir.filePath(QStringLiteral("online"));
        InstallerCreationOptions o = options(target);
        // The package directory stays set, so A and B are available and have to be left out by the
        // option itself.
        o.onlineOnly = true;
        QString error;
        QCOMPARE(createOfflineInstaller(o, error), 0);
        QVERIFY(!o.offlineOnly);
        // The creation switches the filter to "include listed" while the list is empty, so no
        // package passes and the collections below are empty.
        QCOMPARE(o.filterMode, IncludeListed);
        Written written;
        QVERIFY(readInstaller(target, &written));
        QCOMPARE(written.collections, QStringList());
        // This configuration names no repository, yet offlineOnly is not derived as true here,
        // because online-only was asked for.
        QCOMPARE(written.offlineOnly, QStringLiteral("false"));
    }

    // okt-pack installer as an author runs it: what it is given reaches the
    // installer, or the run fails naming what is wrong.
    void oktPackInstaller_data()
    {
        QTest::addColumn<QByteArray>("config");     // the elements of config.xml
        QTest::addColumn<QStringList>("arguments"); // %p the packages folder
        QTest::addColumn<QString>("error");         // the start of the message; empty: success
        QTest::addColumn<QStringList>("collections");
        QTest::addColumn<QStringList>("metaFiles");  // files of the meta resource that must exist

        // Files expected in the meta resource of each successful row, with or without packages.
        const QStringList always{ QStringLiteral("Updates.xml"), QStringLiteral("config/config-internal.ini"),
                                  QStringLiteral("installer-config/config.xml") };
        QTest::newRow("no packages")
            << QByteArray("<Name>Demo</Name><Version>1.0</Version>") << QStringList() << QString()
            << QStringList() << always;
        // Read strictly, as with packages: this configuration could never start.
        QTest::newRow("no packages, without a version")
            << QByteArray("<Name>Demo</Name>") << QStringList()
            << QStringLiteral("Missing or empty <Version> tag") << QStringList() << QStringList();
        QTest::newRow("no packages, not a valid configuration")
            << QByteArray("<Name>Demo</Name><Version>1.0</Version><Bogus>1</Bogus>") << QStringList()
            << QStringLiteral("Unexpected element \"Bogus\"") << QStringList() << QStringList();
        // The value must be split at the comma and trimmed. If the blank were kept, " C" would
        // match no package and C would end up in the installer next to A.
        QTest::newRow("exclude list with a blank after the comma")
            << QByteArray("<Name>Demo</Name><Version>1.0</Version>")
            << QStringList{ QStringLiteral("--packages"), QStringLiteral("%p"), QStringLiteral("--exclude"),
                            QStringLiteral("B, C") }
            << QString() << QStringList(QStringLiteral("A")) << always;
        // The second folder brings package A again. The expected text stops before the paths,
        // which differ from run to run.
        QTest::newRow("the same packages folder twice")
            << QByteArray("<Name>Demo</Name><Version>1.0</Version>")
            << QStringList{ QStringLiteral("--packages"), QStringLiteral("%p"), QStringLiteral("--packages"),
                            QStringLiteral("%p") }
            << QStringLiteral("The package \"A\" is given twice: in \"") << QStringList() << QStringList();
        // The --include argument also makes the test keep the QResources folder, which it removes
        // for the other rows.
        QTest::newRow("a package folder named QResources")
            << QByteArray("<Name>Demo</Name><Version>1.0</Version>")
            << QStringList{ QStringLiteral("--packages"), QStringLiteral("%p"), QStringLiteral("--include"),
                            QStringLiteral("QResources") }
            << QStringLiteral("The package name \"QResources\" is reserved for the installer's own resources")
            << QStringList() << QStringList();
        // The test does create outside.qs, so the run has to fail because of where the file is,
        // not because it is absent.
        QTest::newRow("control script outside the configuration's folder")
            << QByteArray("<Name>Demo</Name><Version>1.0</Version><ControlScript>../outside.qs</ControlScript>") << QStringList()
            << QStringLiteral("The element <ControlScript> names the file \"") << QStringList() << QStringList();
        QTest::newRow("logo with a high-resolution variant")
            << QByteArray("<Name>Demo</Name><Version>1.0</Version><Logo>images/logo.png</Logo>") << QStringList() << QString()
            << QStringList()
            << always + QStringList{ QStringLiteral("installer-config/images_logo_png"),
                                     QStringLiteral("installer-config/images_logo_png@2x") };
    }

    void oktPackInstaller()
    {
        QFETCH(QByteArray, config);
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        QFETCH(QStringList, collections);
        QFETCH(QStringList, metaFiles);

        // Each row gets its own folder, so an output file left by one row cannot satisfy or spoil
        // the check of another.
        QTemporaryDir dir;
        const QString packages = dir.filePath(QStringLiteral("packages"));
        // The data file contains the package's name, and B and C exist so that the exclude row has
        // something to leave out.
        for (const char *name : { "A", "B", "C", "QResources" }) {
            QVERIFY(writePackage(packages, QLatin1String(name), basicPackage(name, "1.0")));
            QVERIFY(writeFile(packages + QLatin1Char('/') + QLatin1String(name) + QStringLiteral("/data/f.txt"), name));
        }
        const QString configFile = dir.filePath(QStringLiteral("config/config.xml"));
        QVERIFY(writeFile(configFile, "<Installer>" + config + "</Installer>"));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("outside.qs")), "function Controller() {}"));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("config/images/logo.png")), "logo"));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("config/images/logo@2x.png")), "logo2x"));
        if (arguments.isEmpty() || !arguments.contains(QLatin1String("--include"))) {
            // QResources only where the row names it.
            QVERIFY(QDir(packages + QStringLiteral("/QResources")).removeRecursively());
        }

        const QString output = dir.filePath(QStringLiteral("installer"));
        QStringList command{ QStringLiteral("installer"), QStringLiteral("--config"), configFile,
                             QStringLiteral("--template"), m_base };
        // The real packages path is known just now, so the rows carry %p in its place. The output
        // path has to come last, after the options.
        for (const QString &argument : std::as_const(arguments))
            command.append(argument == QLatin1String("%p") ? packages : argument);
        command.append(output);
        QProcess pack;
        pack.start(QStringLiteral(OKT_PACK_EXECUTABLE), command);
        // Allows two minutes, since the program copies the template and compresses the packages.
        QVERIFY(pack.waitForFinished(120000));
        const QString err = QString::fromLocal8Bit(pack.readAllStandardError());
        if (!error.isEmpty()) {
            // The message is searched for anywhere in the error output, so text before it does no
            // harm. A failed run must not leave an output file, and the remaining checks need one,
            // hence the return.
            QCOMPARE(pack.exitCode(), 1);
            QVERIFY2(err.contains(error), qPrintable(err));
            QVERIFY(!QFileInfo::exists(output));
            return;
        }
        QVERIFY2(pack.exitCode() == 0, qPrintable(err));

        Written written;
        QVERIFY(readInstaller(output, &written));
        QCOMPARE(written.collections, collections);
        QFile file(output);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Written keeps the contents of three meta files but no list of the others, so the
        // resource is read once more here to look for names.
        const Ostra::BinaryLayout layout =
            Ostra::BinaryContent::readLayout(&file, Ostra::BinaryContent::InstallerCookie);
        QVERIFY(file.seek(layout.metaSegments.first().start()));
        const QByteArray meta = file.read(layout.metaSegments.first().length());
        const auto data = reinterpret_cast<const uchar *>(meta.constData());
        // A root other than the "/metadata" of readInstaller() is used. As there, "meta" must
        // outlive the registration.
        QVERIFY(QResource::registerResource(data, QStringLiteral("/check")));
        for (const QString &name : std::as_const(metaFiles))
            QVERIFY2(QFile::exists(QStringLiteral(":/check/") + name), qPrintable(name));
        QResource::unregisterResource(data, QStringLiteral("/check"));
    }

    // An installer with packages that will also read online repositories
    // says so in one line; one that stays offline says nothing of it.
    void onlineRepositoriesNote_data()
    {
        // Says whether config.xml names a repository; "options" holds the extra arguments for
        // okt-pack.
        QTest::addColumn<bool>("repositories");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("note");
        QTest::addColumn<QString>("offlineOnly");
        QTest::newRow("repositories") << true << QStringList() << true << QStringLiteral("false");
        // Hybrid by itself does not turn the repositories off, so the note is still due.
        QTest::newRow("repositories, hybrid alone") << true << QStringList(QStringLiteral("--hybrid")) << true
                                                    << QStringLiteral("false");
        // The option overrides the repository in the configuration: offlineOnly becomes true and
        // there is nothing to note.
        QTest::newRow("repositories, offline-only") << true << QStringList(QStringLiteral("--offline-only"))
                                                    << false << QStringLiteral("true");
        // Without a repository offlineOnly becomes true on its own, with no option given.
        QTest::newRow("no repositories") << false << QStringList() << false << QStringLiteral("true");
    }

    void onlineRepositoriesNote()
    {
        QFETCH(bool, repositories);
        QFETCH(QStringList, options);
        QFETCH(bool, note);
        QFETCH(QString, offlineOnly);
        QTemporaryDir dir;
        const QString packages = dir.filePath(QStringLiteral("packages"));
        QVERIFY(writePackage(packages, QStringLiteral("A"), basicPackage("A", "1.0")));
        QVERIFY(writeFile(packages + QStringLiteral("/A/data/f.txt"), "A"));
        const QString configFile = dir.filePath(QStringLiteral("config/config.xml"));
        // The repository is there to be recorded in the configuration. What is checked is the note
        // and the setting, not a connection.
        QVERIFY(writeFile(configFile, QByteArray("<Installer><Name>Demo</Name><Version>1.0</Version>")
                                          + (repositories ? "<RemoteRepositories><Repository><Url>http://127.0.0.1:1/repo"
                                                            "</Url></Repository></RemoteRepositories>" : "")
                                          + "</Installer>"));
        const QString output = dir.filePath(QStringLiteral("installer"));
        QProcess pack;
        pack.start(QStringLiteral(OKT_PACK_EXECUTABLE),
                   QStringList{ QStringLiteral("installer"), QStringLiteral("--config"), configFile,
                                QStringLiteral("--template"), m_base, QStringLiteral("--packages"), packages }
                       + options + QStringList(output));
        QVERIFY(pack.waitForFinished(120000));
        const QString out = QString::fromLocal8Bit(pack.readAllStandardOutput());
        QVERIFY2(pack.exitCode() == 0, qPrintable(QString::fromLocal8Bit(pack.readAllStandardError())));
        // The text ends with a line break and is expected on standard output, as the run succeeds.
        const QString line = QStringLiteral("okt-pack installer: note: the installer carries packages and also "
                                            "reads the online repositories of config.xml; give --offline-only "
                                            "to install from its packages alone.\n");
        // Counting, instead of just searching, also catches a note that is printed twice.
        QCOMPARE(out.count(line), note ? 1 : 0);
        Written written;
        QVERIFY(readInstaller(output, &written));
        QCOMPARE(written.offlineOnly, offlineOnly);
    }

    void updateResourceAndMaintenanceTool()
    {
        // The folder is placed in m_dir by its own template. With the default one it would lie in
        // m_tmp and show up in the leftovers() check below while it is still in use.
        QTemporaryDir cwd(m_dir.filePath(QStringLiteral("cwd-XXXXXX")));
        const QString previous = QDir::currentPath();
        // Both calls run with an empty target and write into the current directory, so that is
        // moved to a folder of the test's own.
        QVERIFY(QDir::setCurrent(cwd.path()));
        InstallerCreationOptions o = options(QString());
        o.updateResourceOnly = true;
        QString error;
        // The results are kept and checked later: a failing check returns from the function at
        // once, and the process would then stay in the temporary directory.
        const int updateResult = createOfflineInstaller(o, error);
        // Starts from fresh options, so that updateResourceOnly and whatever the first call filled
        // in do not carry over.
        o = options(QString());
        // For a maintenance tool neither packages nor repositories are required, while the same
        // options without that flag are refused in validation().
        o.packageDirectories.clear();
        o.createMaintenanceTool = true;
        const int toolResult = createOfflineInstaller(o, error);
        QDir::setCurrent(previous);

        QCOMPARE(updateResult, 0);
        // Here the resource is registered from a file, so it has to be unregistered by the same
        // file name and root.
        QVERIFY(QResource::registerResource(cwd.filePath(QStringLiteral("update.rcc")),
                                            QStringLiteral("/update")));
        QVERIFY(QFile::exists(QStringLiteral(":/update/Updates.xml")));
        QVERIFY(QFile::exists(QStringLiteral(":/update/installer-config/config.xml")));
        QResource::unregisterResource(cwd.filePath(QStringLiteral("update.rcc")), QStringLiteral("/update"));

        QCOMPARE(toolResult, 0);
        // The file name comes from <MaintenanceToolName> in the shared configuration, as no target
        // was given.
        const QString tool = cwd.filePath(QStringLiteral("demotool"));
        // The tool is the base program with 48 bytes added and no package data. The marker read
        // below tells it from an installer.
        QCOMPARE(QFileInfo(tool).size(), QFileInfo(m_base).size() + 48);
        QFile file(tool);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(Ostra::BinaryContent::readMarker(&file, Ostra::BinaryContent::InstallerCookie),
                 Ostra::BinaryContent::MaintenanceToolMarker);
        QCOMPARE(leftovers(), QStringList());
    }

    void brokenPackageKeepsOldOutput()
    {
        // Placed in m_dir for the same reason as the working folder above: it still exists when
        // leftovers() is checked.
        QTemporaryDir packages(m_dir.filePath(QStringLiteral("broken-XXXXXX")));
        // The elements are never closed, so package.xml cannot be parsed and the creation fails
        // after the options were accepted.
        QVERIFY(writePackage(packages.path(), QStringLiteral("A"), "<Package><Version>1"));
        const QString target = m_dir.filePath(QStringLiteral("existing"));
        // Stands for an earlier result; its exact bytes are compared after the failed run.
        QVERIFY(writeFile(target, "old installer"));
        InstallerCreationOptions o = options(target);
        o.packageDirectories = QStringList(packages.path());
        QString error;
        QCOMPARE(createOfflineInstaller(o, error), 1);
        // The reason goes to the caller.
        QVERIFY2(error.contains(QStringLiteral("package.xml")), qPrintable(error));
        // A failing creation must not touch the target: the old file has to be neither emptied,
        // replaced nor removed.
        QCOMPARE(readFile(target), QByteArray("old installer"));
        QCOMPARE(leftovers(), QStringList());
    }
};

// Runs with a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(tst_OfflineInstaller)
#include "tst_offlineinstaller.moc"
