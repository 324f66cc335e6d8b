// okt-pack's repository, archive and offline installer commands, run as a
// user runs them.

#include "packagefixture.h"

#include <QtCore/QDirIterator>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

using namespace Fixture;

class tst_OktPackRepository : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_packages;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_packages = m_dir.filePath(QStringLiteral("packages"));
        QVERIFY(writePackage(m_packages, QStringLiteral("A"), basicPackage("A", "1.0",
            "<Script>a.qs</Script><Translations><Translation>de.qm</Translation></Translations>")));
        QVERIFY(writeFile(m_packages + QStringLiteral("/A/meta/a.qs"), "function Component() {}"));
        QVERIFY(writeFile(m_packages + QStringLiteral("/A/meta/de.qm"), "qm"));
        QVERIFY(writeFile(m_packages + QStringLiteral("/A/data/a.txt"), "a"));
        QVERIFY(writePackage(m_packages, QStringLiteral("B"),
                             basicPackage("B", "2.0", "<Dependencies>A</Dependencies>")));
        QVERIFY(writeFile(m_packages + QStringLiteral("/B/data/b/b.txt"), "b"));
    }

    void help()
    {
        const Result result = pack({ QStringLiteral("repository"), QStringLiteral("--help") });
        QCOMPARE(result.exitCode, 0);
        const QString options = QStringLiteral(
            "  -p|--packages dir         The directory containing the available packages.\n"
            "                            This entry can be given multiple times.\n"
            "  --repository dir          The directory containing the available repository.\n"
            "                            This entry can be given multiple times.\n"
            "  -e|--exclude p1,...,pn    Exclude the given packages.\n"
            "  -i|--include p1,...,pn    Include the given packages and their dependencies\n"
            "                            from the repository.\n"
            "  --ignore-translations     Do not use any translation\n"
            "  --ignore-invalid-packages Ignore all invalid packages instead of aborting.\n"
            "  --ignore-invalid-repositories Ignore all invalid repositories instead of aborting.\n"
            "  -s|--sha-update p1,...,pn List of packages which are updated using\n"
            "                            content sha1 instead of version number.\n");
        QVERIFY2(result.out.contains(options), qPrintable(result.out));

        QCOMPARE(pack({ QStringLiteral("repository") }).exitCode, 2);
        QCOMPARE(pack({ QStringLiteral("repository"), QStringLiteral("--bogus"), QStringLiteral("x") }).exitCode, 2);
    }

    // Every subcommand, and every benchmark, answers --help with its usage
    // on standard output and exit code 0.
    void subcommandHelp_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("usage");
        const QString pack = QStringLiteral(OKT_PACK_EXECUTABLE);
        for (const char *command : { "installer", "inspect", "repository", "archive" }) {
            for (const char *help : { "--help", "-h" }) {
                QTest::addRow("okt-pack %s %s", command, help)
                    << pack << QStringList{ QLatin1String(command), QLatin1String(help) }
                    << QStringLiteral("Usage: okt-pack %1").arg(QLatin1String(command));
            }
        }
        const QString benchmarks[] = { QStringLiteral(OKT_BENCH_DOWNLOAD), QStringLiteral(OKT_BENCH_METADATA),
                                       QStringLiteral(OKT_BENCH_EXTRACT), QStringLiteral(OKT_BENCH_EXTRACTOPERATION) };
        for (const QString &bench : benchmarks) {
            if (!bench.isEmpty()) {
                QTest::addRow("%s --help", qPrintable(QFileInfo(bench).fileName()))
                    << bench << QStringList(QStringLiteral("--help"))
                    << QStringLiteral("Usage: %1").arg(bench);
            }
        }
    }

    void subcommandHelp()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QString, usage);
        if (!QFileInfo::exists(program))
            QSKIP("The program is not built in this build tree.");
        QProcess process;
        process.start(program, arguments);
        QVERIFY(process.waitForFinished(20000));
        const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        QVERIFY2(out.startsWith(usage), qPrintable(out));
        QCOMPARE(QString::fromLocal8Bit(process.readAllStandardError()), QString());
    }

    void layouts_data()
    {
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<bool>("unified");
        QTest::newRow("per component") << QStringList() << false;
        QTest::newRow("unified") << QStringList(QStringLiteral("--unified")) << true;
    }

    void layouts()
    {
        QFETCH(QStringList, extra);
        QFETCH(bool, unified);
        QTemporaryDir out;
        const QString repository = out.filePath(QStringLiteral("repo"));
        const Result result = pack(QStringList{ QStringLiteral("repository"), QStringLiteral("-p"), m_packages }
                                   + extra + QStringList(repository));
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        QString problem;
        QVERIFY2(verifyRepository(repository, unified, &problem), qPrintable(problem));
        const QDomDocument index = parseXml(repository + QStringLiteral("/Updates.xml"));
        QCOMPARE(!index.documentElement().firstChildElement(QStringLiteral("MetadataName")).isNull(), unified);
        QCOMPARE(QFileInfo::exists(repository + QStringLiteral("/A/1.0meta.7z")), !unified);
        QCOMPARE(packageUpdate(index, QStringLiteral("A")).firstChildElement(QStringLiteral("Translations")).text(),
                 QStringLiteral("de.qm"));

        // A repository read back as the source of another.
        const QString copy = out.filePath(QStringLiteral("copy"));
        const Result again = pack({ QStringLiteral("repository"), QStringLiteral("--repository"), repository,
                                    QStringLiteral("-e"), QStringLiteral("B"), copy });
        QVERIFY2(again.exitCode == 0, qPrintable(again.err));
        const QDomDocument copied = parseXml(copy + QStringLiteral("/Updates.xml"));
        QVERIFY(!packageUpdate(copied, QStringLiteral("A")).isNull());
        QVERIFY(packageUpdate(copied, QStringLiteral("B")).isNull());
        QCOMPARE(readFile(copy + QStringLiteral("/A/1.0content.7z")),
                 readFile(repository + QStringLiteral("/A/1.0content.7z")));
        QVERIFY2(verifyRepository(copy, false, &problem), qPrintable(problem));
    }

    void options()
    {
        QTemporaryDir out;
        const QString repository = out.filePath(QStringLiteral("repo"));
        Result result = pack({ QStringLiteral("repository"), QStringLiteral("-p"), m_packages,
                               QStringLiteral("-i"), QStringLiteral("A"), QStringLiteral("-s"),
                               QStringLiteral("A"), QStringLiteral("--ignore-translations"), repository });
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        const QDomDocument index = parseXml(repository + QStringLiteral("/Updates.xml"));
        const QDomElement a = packageUpdate(index, QStringLiteral("A"));
        QVERIFY(packageUpdate(index, QStringLiteral("B")).isNull());
        QVERIFY(a.firstChildElement(QStringLiteral("Translations")).isNull());
        QCOMPARE(a.firstChildElement(QStringLiteral("ContentSha1")).text().toLatin1(),
                 sha1Hex(repository + QStringLiteral("/A/1.0content.7z")));

        // --update takes only what is newer: B is new, A 1.0 is not.
        result = pack({ QStringLiteral("repository"), QStringLiteral("-p"), m_packages,
                        QStringLiteral("--update"), repository });
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        QVERIFY2(result.out.contains(QStringLiteral("Wrote 1 package(s)")), qPrintable(result.out));
        const QDomDocument updated = parseXml(repository + QStringLiteral("/Updates.xml"));
        QVERIFY(!packageUpdate(updated, QStringLiteral("B")).isNull());
        QVERIFY(!packageUpdate(updated, QStringLiteral("A")).firstChildElement(QStringLiteral("ContentSha1")).isNull());
        QString problem;
        QVERIFY2(verifyRepository(repository, false, &problem), qPrintable(problem));
    }

    void failedRunKeepsRepository_data()
    {
        QTest::addColumn<QStringList>("extra");
        QTest::newRow("update") << QStringList(QStringLiteral("--update"));
        QTest::newRow("rewrite") << QStringList();
        QTest::newRow("rewrite unified") << QStringList(QStringLiteral("--unified"));
    }

    void failedRunKeepsRepository()
    {
        // A run that fails half-way (the second package names a licence that
        // is not there) must leave the repository it was updating intact.
        QFETCH(QStringList, extra);
        QTemporaryDir dir;
        const QString packages = dir.filePath(QStringLiteral("packages"));
        QVERIFY(writePackage(packages, QStringLiteral("A"), basicPackage("A", "1.0")));
        QVERIFY(writeFile(packages + QStringLiteral("/A/data/a.txt"), "a"));
        QVERIFY(writePackage(packages, QStringLiteral("B"), basicPackage("B", "1.0")));
        QVERIFY(writeFile(packages + QStringLiteral("/B/data/b.txt"), "b"));
        const QString repository = dir.filePath(QStringLiteral("repo"));
        const bool unified = extra.contains(QStringLiteral("--unified"));
        Result result = pack(QStringList{ QStringLiteral("repository"), QStringLiteral("-p"), packages }
                             + extra + QStringList(repository));
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));

        auto snapshot = [&] {
            QStringList files;
            QDirIterator it(repository, QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                files.append(path + QLatin1Char(' ') + QString::fromLatin1(sha1Hex(path)));
            }
            files.sort();
            return files;
        };
        const QStringList before = snapshot();

        QVERIFY(writePackage(packages, QStringLiteral("A"), basicPackage("A", "1.1")));
        QVERIFY(writeFile(packages + QStringLiteral("/A/data/a.txt"), "a1"));
        QVERIFY(writePackage(packages, QStringLiteral("B"), basicPackage("B", "1.1",
            "<Licenses><License name=\"Terms\" file=\"missing.txt\"/></Licenses>")));
        result = pack(QStringList{ QStringLiteral("repository"), QStringLiteral("-p"), packages }
                      + extra + QStringList(repository));
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.contains(QStringLiteral("Cannot find any license matching \"missing.txt\"")),
                 qPrintable(result.err));
        QCOMPARE(snapshot(), before);
        QString problem;
        QVERIFY2(verifyRepository(repository, unified, &problem), qPrintable(problem));
    }

    void layoutSwitchKeepsComponents()
    {
        // Updating only A while switching between the two layouts: B's
        // metadata moves along into the layout the index now names.
        QTemporaryDir dir;
        const QString packages = dir.filePath(QStringLiteral("packages"));
        auto write = [&](const char *name, const char *version) {
            const QByteArray script = QByteArray(name).toLower() + QByteArray(".qs");
            const QString folder = packages + QLatin1Char('/') + QLatin1String(name);
            return writePackage(packages, QLatin1String(name),
                                basicPackage(name, version, "<Script>" + script + "</Script>"))
                && writeFile(folder + QStringLiteral("/meta/") + QString::fromLatin1(script),
                             "function Component() {}");
        };
        QVERIFY(write("A", "1.0"));
        QVERIFY(write("B", "1.0"));
        const QString repository = dir.filePath(QStringLiteral("repo"));
        auto run = [&](const QStringList &extra) {
            const Result result = pack(QStringList{ QStringLiteral("repository"), QStringLiteral("-p"),
                                                    packages } + extra + QStringList(repository));
            return result.exitCode == 0 ? QString() : result.err;
        };
        QCOMPARE(run({}), QString());

        QVERIFY(write("A", "1.1"));
        QCOMPARE(run({ QStringLiteral("--unified"), QStringLiteral("--update") }), QString());
        QString problem;
        QVERIFY2(verifyRepository(repository, true, &problem), qPrintable(problem));
        const QString name = parseXml(repository + QStringLiteral("/Updates.xml")).documentElement()
                                 .firstChildElement(QStringLiteral("MetadataName")).text();
        QCOMPARE(archiveMembers(repository + QLatin1Char('/') + name),
                 QStringList({ QStringLiteral("A/"), QStringLiteral("A/a.qs"), QStringLiteral("B/"),
                               QStringLiteral("B/b.qs") }));

        QVERIFY(write("A", "1.2"));
        QCOMPARE(run({ QStringLiteral("--update") }), QString());
        QVERIFY(parseXml(repository + QStringLiteral("/Updates.xml")).documentElement()
                    .firstChildElement(QStringLiteral("MetadataName")).isNull());
        QVERIFY2(verifyRepository(repository, false, &problem), qPrintable(problem));
        QCOMPARE(archiveMembers(repository + QStringLiteral("/B/1.0meta.7z")),
                 QStringList({ QStringLiteral("B/"), QStringLiteral("B/b.qs") }));
        QCOMPARE(QDir(repository).entryList(QDir::Files), QStringList(QStringLiteral("Updates.xml")));
        // No staging folder stays behind.
        QCOMPARE(QDir(repository).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                            QDir::Name),
                 QStringList({ QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("Updates.xml") }));
    }

    void foldersOfOtherPackagesStay()
    {
        // Taking A from a unified repository unpacks the meta folders of all
        // its components; B's folder in the output, not written in this run,
        // keeps its archives.
        QTemporaryDir out;
        const QString unified = out.filePath(QStringLiteral("unified"));
        const QString repository = out.filePath(QStringLiteral("repo"));
        Result result = pack({ QStringLiteral("repository"), QStringLiteral("-p"), m_packages,
                               QStringLiteral("--unified"), unified });
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        result = pack({ QStringLiteral("repository"), QStringLiteral("-p"), m_packages, repository });
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        result = pack({ QStringLiteral("repository"), QStringLiteral("--repository"), unified,
                        QStringLiteral("-e"), QStringLiteral("B"), repository });
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        QVERIFY(QFileInfo::exists(repository + QStringLiteral("/B/2.0b.7z")));
        QString problem;
        QVERIFY2(verifyRepository(repository, false, &problem), qPrintable(problem));
    }

    // Inputs whose packages would be published wrongly are refused, naming
    // what is wrong; the output stays as it was.
    void refusedInputs_data()
    {
        QTest::addColumn<QStringList>("arguments"); // %p the packages, %r a repository made of them
        QTest::addColumn<QString>("damage");        // what the test does to the repository first
        QTest::addColumn<QString>("error");

        const QString twice = QStringLiteral("okt-pack repository: The package \"A\" is given twice: in \"");
        QTest::newRow("the same -p twice")
            << QStringList{ QStringLiteral("-p"), QStringLiteral("%p"), QStringLiteral("-p"), QStringLiteral("%p") }
            << QString() << twice;
        QTest::newRow("--repository and -p with the same package")
            << QStringList{ QStringLiteral("--repository"), QStringLiteral("%r"), QStringLiteral("-p"),
                            QStringLiteral("%p") }
            << QString() << twice;
        QTest::newRow("--unified repository and -p with the same package")
            << QStringList{ QStringLiteral("--repository"), QStringLiteral("%u"), QStringLiteral("-p"),
                            QStringLiteral("%p") }
            << QString() << twice;
        const QString link = QStringLiteral("okt-pack repository: The repository \"%r\" holds the link \"");
        QTest::newRow("a data archive that is a link")
            << QStringList{ QStringLiteral("--repository"), QStringLiteral("%r") }
            << QStringLiteral("A/1.0content.7z") << link;
        QTest::newRow("a meta archive that is a link")
            << QStringList{ QStringLiteral("--repository"), QStringLiteral("%r") }
            << QStringLiteral("A/1.0meta.7z") << link;
        QTest::newRow("a package folder that is a link")
            << QStringList{ QStringLiteral("--repository"), QStringLiteral("%r") }
            << QStringLiteral("B") << link;
        QTest::newRow("an index that is a link")
            << QStringList{ QStringLiteral("--repository"), QStringLiteral("%r") }
            << QStringLiteral("Updates.xml") << link;
        QTest::newRow("a unified meta archive that is a link")
            << QStringList{ QStringLiteral("--repository"), QStringLiteral("%u") }
            << QStringLiteral("*_meta.7z") << QStringLiteral("okt-pack repository: The repository \"%u\" holds the link \"");
    }

    void refusedInputs()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, damage);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString repository = dir.filePath(QStringLiteral("repo"));
        const QString unified = dir.filePath(QStringLiteral("unified"));
        QCOMPARE(pack({ QStringLiteral("repository"), QStringLiteral("-p"), m_packages, repository }).exitCode, 0);
        QCOMPARE(pack({ QStringLiteral("repository"), QStringLiteral("-p"), m_packages, QStringLiteral("--unified"),
                        unified }).exitCode, 0);
        if (!damage.isEmpty()) {
            // The entry is replaced by a link to a copy of itself elsewhere:
            // what it holds is fine, but a link could point anywhere.
            const QString root = arguments.contains(QLatin1String("%u")) ? unified : repository;
            QString entry = root + QLatin1Char('/') + damage;
            if (damage.contains(QLatin1Char('*')))
                entry = root + QLatin1Char('/') + QDir(root).entryList({ damage }).value(0);
            const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
            QVERIFY(QFile::rename(entry, elsewhere));
            QVERIFY(QFile::link(elsewhere, entry));
        }
        QStringList command{ QStringLiteral("repository") };
        for (const QString &argument : std::as_const(arguments)) {
            command.append(argument == QLatin1String("%p") ? m_packages
                           : argument == QLatin1String("%r") ? repository
                           : argument == QLatin1String("%u") ? unified : argument);
        }
        const QString output = dir.filePath(QStringLiteral("out"));
        command.append(output);
        const Result result = pack(command);
        QCOMPARE(result.exitCode, 1);
        const QString expected = QString(error).replace(QLatin1String("%r"), repository)
                                     .replace(QLatin1String("%u"), unified);
        QVERIFY2(result.err.startsWith(expected), qPrintable(result.err));
        QVERIFY(!QFileInfo::exists(output + QStringLiteral("/Updates.xml")));
    }

    // Lists take "," and ", " between names.
    void commaLists()
    {
        QTemporaryDir dir;
        const QString output = dir.filePath(QStringLiteral("out"));
        const Result result = pack({ QStringLiteral("repository"), QStringLiteral("-p"), m_packages,
                                     QStringLiteral("-e"), QStringLiteral("A, B"), output });
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        const QDomDocument index = parseXml(output + QStringLiteral("/Updates.xml"));
        QVERIFY(packageUpdate(index, QStringLiteral("A")).isNull());
        QVERIFY(packageUpdate(index, QStringLiteral("B")).isNull());
    }

    // The dependencies of what is packed are checked against the packages
    // given: a typo, a hyphenated name without the colon and a dependency
    // left out by --exclude are warnings; --include takes the dependencies
    // along and refuses a name that is no package.
    void dependencyChecks()
    {
        QTemporaryDir dir;
        const QString packages = dir.filePath(QStringLiteral("packages"));
        QVERIFY(writePackage(packages, QStringLiteral("lib-core"), basicPackage("lib-core", "1.0")));
        QVERIFY(writePackage(packages, QStringLiteral("app"),
                             basicPackage("app", "1.0", "<Dependencies>lib-core, tols</Dependencies>")));
        QVERIFY(writePackage(packages, QStringLiteral("tools"), basicPackage("tools", "1.0")));
        QVERIFY(writePackage(packages, QStringLiteral("suite"),
                             basicPackage("suite", "1.0", "<Dependencies>app:1.0</Dependencies>")));
        QVERIFY(writePackage(packages, QStringLiteral("other"), basicPackage("other", "1.0")));
        for (const char *name : { "lib-core", "app", "tools", "suite", "other" })
            QVERIFY(writeFile(packages + QLatin1Char('/') + QLatin1String(name) + QStringLiteral("/data/f.txt"), name));
        const QString appFile = QDir::toNativeSeparators(packages + QStringLiteral("/app/meta/package.xml"));

        Result result = pack({ QStringLiteral("repository"), QStringLiteral("-p"), packages,
                               dir.filePath(QStringLiteral("all")) });
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        QVERIFY2(result.err.contains(QStringLiteral(
                     "okt-pack repository: Warning: the dependency \"lib-core\" of \"app\" (<Dependencies> in \"%1\") "
                     "is read by the installer as the package \"lib\" in version \"core\"; write \"lib-core:\" "
                     "for the package \"lib-core\".").arg(appFile)),
                 qPrintable(result.err));
        QVERIFY2(result.err.contains(QStringLiteral(
                     "okt-pack repository: Warning: the dependency \"tols\" of \"app\" (<Dependencies> in \"%1\") "
                     "names no package that is packed; did you mean \"tools\"?").arg(appFile)),
                 qPrintable(result.err));
        QCOMPARE(result.err.count(QStringLiteral("Warning: ")), 2);

        // --include: suite, and app and what app needs; the others stay out.
        const QString included = dir.filePath(QStringLiteral("included"));
        result = pack({ QStringLiteral("repository"), QStringLiteral("-p"), packages, QStringLiteral("-i"),
                        QStringLiteral("suite"), included });
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        const QDomDocument index = parseXml(included + QStringLiteral("/Updates.xml"));
        for (const char *name : { "suite", "app", "lib-core" })
            QVERIFY2(!packageUpdate(index, QLatin1String(name)).isNull(), name);
        for (const char *name : { "tools", "other" })
            QVERIFY2(packageUpdate(index, QLatin1String(name)).isNull(), name);

        // A name that is no package: nothing is written, not even the folder.
        for (const char *option : { "-i", "-e" }) {
            const QString refused = dir.filePath(QStringLiteral("refused"));
            result = pack({ QStringLiteral("repository"), QStringLiteral("-p"), packages, QLatin1String(option),
                            QStringLiteral("suit"), refused });
            QCOMPARE(result.exitCode, 1);
            QVERIFY2(result.err.contains(QStringLiteral("The package \"suit\" given to %1 is in none of the package "
                                                        "directories and repositories; did you mean \"suite\"?")
                                             .arg(QLatin1String(option) == QLatin1String("-i") ? QStringLiteral("--include") : QStringLiteral("--exclude"))),
                     qPrintable(result.err));
            QVERIFY(!QFileInfo::exists(refused));
        }

        // --exclude of a dependency of a package that is packed.
        result = pack({ QStringLiteral("repository"), QStringLiteral("-p"), packages, QStringLiteral("-e"),
                        QStringLiteral("app"), dir.filePath(QStringLiteral("excluded")) });
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        QVERIFY2(result.err.contains(QStringLiteral("Warning: the dependency \"app:1.0\" of \"suite\" (<Dependencies> in \"%1\") "
                                                    "names a package left out by --exclude: the installer cannot "
                                                    "install \"suite\" without it.")
                                         .arg(QDir::toNativeSeparators(packages + QStringLiteral("/suite/meta/package.xml")))),
                 qPrintable(result.err));
    }

    // Mistakes in a package folder are named with the file and the element;
    // a run that fails before it writes anything leaves no output folder.
    void packageChecks()
    {
        QTemporaryDir dir;
        const QString packages = dir.filePath(QStringLiteral("packages"));
        QVERIFY(writePackage(packages, QStringLiteral("yes"), basicPackage("yes", "1.0", "<Default>yes</Default>")));
        QVERIFY(writeFile(packages + QStringLiteral("/yes/data/f.txt"), "f"));
        QVERIFY(writePackage(packages, QStringLiteral("nodata"), basicPackage("nodata", "1.0")));
        QVERIFY(writePackage(packages, QStringLiteral("empty"), basicPackage("empty", "1.0")));
        QVERIFY(QDir().mkpath(packages + QStringLiteral("/empty/data")));
        // Needs no files: it groups nodata.child, or is virtual.
        QVERIFY(writePackage(packages, QStringLiteral("group"), basicPackage("group", "1.0")));
        QVERIFY(writePackage(packages, QStringLiteral("group.child"), basicPackage("group.child", "1.0")));
        QVERIFY(writeFile(packages + QStringLiteral("/group.child/data/f.txt"), "f"));
        QVERIFY(writePackage(packages, QStringLiteral("hidden"),
                             basicPackage("hidden", "1.0", "<Virtual>true</Virtual>")));

        const QString output = dir.filePath(QStringLiteral("deep/out"));
        Result result = pack({ QStringLiteral("repository"), QStringLiteral("-p"), packages, output });
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        const auto file = [&packages](const char *name) {
            return QDir::toNativeSeparators(packages + QLatin1Char('/') + QLatin1String(name));
        };
        const QStringList expected{
            QStringLiteral("Warning: <Default>yes</Default> in \"%1/meta/package.xml\" is read as false: write "
                           "true, false or script.").arg(file("yes")),
            QStringLiteral("Warning: the package \"nodata\" has no data folder \"%1/data\": it installs no files.")
                .arg(file("nodata")),
            QStringLiteral("Warning: the data folder \"%1/data\" of the package \"empty\" is empty: the package "
                           "installs no files.").arg(file("empty")),
        };
        for (const QString &warning : expected)
            QVERIFY2(result.err.contains(warning), qPrintable(result.err));
        QCOMPARE(result.err.count(QStringLiteral("Warning: ")), expected.size());

        // A misspelt root element is named as such.
        QVERIFY(writeFile(packages + QStringLiteral("/typo/meta/package.xml"),
                          "<?xml version=\"1.0\"?>\n<Packge><Version>1.0</Version></Packge>\n"));
        const QString failed = dir.filePath(QStringLiteral("new/out"));
        result = pack({ QStringLiteral("repository"), QStringLiteral("-p"), packages, failed });
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.contains(QStringLiteral("The root element of \"%1/meta/package.xml\" is <Packge>: a "
                                                    "package description's root element is <Package>.")
                                         .arg(file("typo"))),
                 qPrintable(result.err));
        QVERIFY2(!result.err.contains(QStringLiteral("Release date")), qPrintable(result.err));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("new"))));

        // The installer's folder is made as the repository's is, and goes
        // again when the run fails.
        const QString config = dir.filePath(QStringLiteral("config.xml"));
        QVERIFY(writeFile(config, "<Installer><Name>Demo</Name><Version>1.0</Version></Installer>"));
        QVERIFY(QDir(packages + QStringLiteral("/typo")).removeRecursively());
        const QString installer = dir.filePath(QStringLiteral("made/for/installer"));
        result = pack({ QStringLiteral("installer"), QStringLiteral("--config"), config, QStringLiteral("--template"),
                        QStringLiteral(OKT_BASE_EXECUTABLE), QStringLiteral("--packages"), packages, installer });
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        QVERIFY(QFileInfo(installer).isFile());
        QVERIFY(writeFile(packages + QStringLiteral("/typo/meta/package.xml"), "<Packge/>"));
        result = pack({ QStringLiteral("installer"), QStringLiteral("--config"), config, QStringLiteral("--template"),
                        QStringLiteral(OKT_BASE_EXECUTABLE), QStringLiteral("--packages"), packages,
                        dir.filePath(QStringLiteral("gone/installer")) });
        QCOMPARE(result.exitCode, 1);
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("gone"))));
    }

    void invalidInputs()
    {
        QTemporaryDir dir;
        const QString packages = dir.filePath(QStringLiteral("packages"));
        QVERIFY(writePackage(packages, QStringLiteral("Good"), basicPackage("Good", "1.0")));
        QVERIFY(writePackage(packages, QStringLiteral("Bad"), basicPackage("Bad", ">1.0")));
        const QString noIndex = dir.filePath(QStringLiteral("noindex"));
        QVERIFY(QDir().mkpath(noIndex));

        Result result = pack({ QStringLiteral("repository"), QStringLiteral("-p"), packages,
                               dir.filePath(QStringLiteral("r1")) });
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.contains(QStringLiteral("okt-pack repository: Component version for \"")),
                 qPrintable(result.err));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("r1/Updates.xml"))));

        result = pack({ QStringLiteral("repository"), QStringLiteral("-p"), packages,
                        QStringLiteral("--ignore-invalid-packages"), dir.filePath(QStringLiteral("r2")) });
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        const QDomDocument index = parseXml(dir.filePath(QStringLiteral("r2/Updates.xml")));
        QVERIFY(!packageUpdate(index, QStringLiteral("Good")).isNull());
        QVERIFY(packageUpdate(index, QStringLiteral("Bad")).isNull());

        result = pack({ QStringLiteral("repository"), QStringLiteral("--repository"), noIndex,
                        dir.filePath(QStringLiteral("r3")) });
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.contains(QStringLiteral("Repository \"noindex\" does not contain a update description")),
                 qPrintable(result.err));
        result = pack({ QStringLiteral("repository"), QStringLiteral("--repository"), noIndex,
                        QStringLiteral("-p"), m_packages, QStringLiteral("--ignore-invalid-repositories"),
                        dir.filePath(QStringLiteral("r3")) });
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));

        // The output must not lie inside an input.
        result = pack({ QStringLiteral("repository"), QStringLiteral("-p"), packages,
                        packages + QStringLiteral("/out") });
        QCOMPARE(result.exitCode, 1);
        QVERIFY(!QFileInfo::exists(packages + QStringLiteral("/out")));
    }

    void hostileRepository()
    {
        // An earlier repository whose meta archive climbs out of its target
        // and whose index names a package outside the output.
        QTemporaryDir dir;
        const QString repository = dir.filePath(QStringLiteral("in/repo"));
        QVERIFY(writeFile(repository + QStringLiteral("/Updates.xml"),
            "<Updates><PackageUpdate><Name>A</Name><Version>1.0</Version><SHA1>x</SHA1>"
            "</PackageUpdate></Updates>"));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("evil.txt")), "x"));
        QVERIFY(QDir().mkpath(repository + QStringLiteral("/A")));
        QCOMPARE(QProcess::execute(QStringLiteral("bsdtar"), {
            QStringLiteral("--format"), QStringLiteral("7zip"), QStringLiteral("-C"), dir.path(),
            QStringLiteral("-cf"), repository + QStringLiteral("/A/1.0meta.7z"),
            QStringLiteral("-s"), QStringLiteral(",^,../../../,"), QStringLiteral("evil.txt") }), 0);
        const QString output = dir.filePath(QStringLiteral("out/repo"));
        Result result = pack({ QStringLiteral("repository"), QStringLiteral("--repository"), repository, output });
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.contains(QStringLiteral("Could not extract archive")), qPrintable(result.err));
        const QStringList outside = QDir(dir.path()).entryList(QDir::Files);
        QCOMPARE(outside, QStringList(QStringLiteral("evil.txt")));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("out/evil.txt"))));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("out/repo/Updates.xml"))));

        QVERIFY(writeFile(repository + QStringLiteral("/Updates.xml"),
            "<Updates><PackageUpdate><Name>..</Name><Version>1.0</Version></PackageUpdate></Updates>"));
        result = pack({ QStringLiteral("repository"), QStringLiteral("--repository"), repository, output });
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.contains(QStringLiteral("Invalid Name \"..\"")), qPrintable(result.err));
        // The output folder this run made goes with the failed run.
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("out"))));
        QVERIFY(QFileInfo::exists(repository + QStringLiteral("/Updates.xml")));
    }

    void archives()
    {
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath(QStringLiteral("src/one.txt")), "1"));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("src/sub/two.txt")), "22"));
        for (const char *suffix : { "7z", "zip", "tar.gz", "tar.xz" }) {
            const QString archive = dir.filePath(QStringLiteral("a.") + QLatin1String(suffix));
            Result result = pack({ QStringLiteral("archive"), QStringLiteral("create"), archive,
                                   dir.filePath(QStringLiteral("src")) });
            QVERIFY2(result.exitCode == 0, qPrintable(result.err));
            result = pack({ QStringLiteral("archive"), QStringLiteral("list"), archive });
            QCOMPARE(result.exitCode, 0);
            QVERIFY2(result.out.contains(QStringLiteral("2\tsrc/sub/two.txt\n")), qPrintable(result.out));
            const QString target = dir.filePath(QStringLiteral("x-") + QLatin1String(suffix));
            result = pack({ QStringLiteral("archive"), QStringLiteral("extract"), archive, target });
            QVERIFY2(result.exitCode == 0, qPrintable(result.err));
            QCOMPARE(readFile(target + QStringLiteral("/src/sub/two.txt")), QByteArray("22"));
        }
        // A failed creation leaves nothing at the path, and an earlier
        // archive there as it was.
        for (const char *suffix : { "7z", "tar.gz" }) {
            const QString fresh = dir.filePath(QStringLiteral("failed.") + QLatin1String(suffix));
            const QString earlier = dir.filePath(QStringLiteral("a.") + QLatin1String(suffix));
            const QByteArray before = readFile(earlier);
            for (const QString &archive : { fresh, earlier }) {
                const Result result = pack({ QStringLiteral("archive"), QStringLiteral("create"), archive,
                                             dir.filePath(QStringLiteral("src")),
                                             dir.filePath(QStringLiteral("missing")) });
                QCOMPARE(result.exitCode, 1);
                QVERIFY2(result.err.contains(QStringLiteral("Could not create archive \"%1\"").arg(archive)),
                         qPrintable(result.err));
                QVERIFY2(!result.err.contains(QLatin1String(".okt-partial-")), qPrintable(result.err));
            }
            QVERIFY(!QFileInfo::exists(fresh));
            QCOMPARE(readFile(earlier), before);
            QCOMPARE(QDir(dir.path()).entryList({ QStringLiteral(".okt-partial-*") }, QDir::Files | QDir::Hidden),
                     QStringList());
        }
        QCOMPARE(pack({ QStringLiteral("archive"), QStringLiteral("list"), dir.filePath(QStringLiteral("a.rar")) }).exitCode, 1);
        QCOMPARE(pack({ QStringLiteral("archive"), QStringLiteral("bogus") }).exitCode, 2);

        // An entry that climbs out of the target is refused.
        const QString evil = dir.filePath(QStringLiteral("evil.tar"));
        QCOMPARE(QProcess::execute(QStringLiteral("python3"), { QStringLiteral("-c"), QStringLiteral(
            "import io,sys,tarfile\n"
            "t=tarfile.open(sys.argv[1],'w')\n"
            "i=tarfile.TarInfo('../escaped.txt'); d=b'x'; i.size=len(d); t.addfile(i, io.BytesIO(d))\n"
            "t.close()\n"), evil }), 0);
        const Result result = pack({ QStringLiteral("archive"), QStringLiteral("extract"), evil,
                                     dir.filePath(QStringLiteral("jail/inner")) });
        QCOMPARE(result.exitCode, 1);
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("jail/escaped.txt"))));
    }

    void offlineInstaller()
    {
        QTemporaryDir dir;
        const QString config = dir.filePath(QStringLiteral("config/config.xml"));
        QVERIFY(writeFile(config, "<Installer><Name>Demo</Name><Version>1.0</Version><Title>Demo</Title>"
                                  "<RemoteRepositories><Repository><Url>http://127.0.0.1:1/repo</Url>"
                                  "</Repository></RemoteRepositories></Installer>"));
        const QString output = dir.filePath(QStringLiteral("demo-installer"));
        Result result = pack({ QStringLiteral("installer"), QStringLiteral("--config"), config,
                               QStringLiteral("--template"), QStringLiteral(OKT_BASE_EXECUTABLE),
                               QStringLiteral("--packages"), m_packages, QStringLiteral("--include"),
                               QStringLiteral("B"), output });
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        result = pack({ QStringLiteral("inspect"), output });
        QCOMPARE(result.exitCode, 0);
        // --include takes the dependencies along: B needs A.
        QVERIFY2(result.out.contains(QStringLiteral("B: 2 resource(s)")), qPrintable(result.out));
        QVERIFY2(result.out.contains(QStringLiteral("A: ")), qPrintable(result.out));

        // The checks come in their order: the package directory before the
        // template, the template before the configuration.
        result = pack({ QStringLiteral("installer"), QStringLiteral("--config"), dir.filePath(QStringLiteral("no.xml")),
                        QStringLiteral("--template"), dir.filePath(QStringLiteral("no-base")),
                        QStringLiteral("--packages"), dir.filePath(QStringLiteral("none")), output });
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.err.trimmed(), QStringLiteral("okt-pack installer: Error: Package directory %1 not "
                                                      "found at the specified location.")
                                           .arg(dir.filePath(QStringLiteral("none"))));
        result = pack({ QStringLiteral("installer"), QStringLiteral("--config"), dir.filePath(QStringLiteral("no.xml")),
                        QStringLiteral("--template"), dir.filePath(QStringLiteral("no-base")),
                        QStringLiteral("--packages"), m_packages, output });
        QCOMPARE(result.err.trimmed(), QStringLiteral("okt-pack installer: Error: Template not found at "
                                                      "the specified location."));
        result = pack({ QStringLiteral("installer"), QStringLiteral("--config"), dir.filePath(QStringLiteral("no.xml")),
                        QStringLiteral("--template"), QStringLiteral(OKT_BASE_EXECUTABLE),
                        QStringLiteral("--packages"), m_packages, QStringLiteral("--online-only"),
                        QStringLiteral("--offline-only"), output });
        QVERIFY2(result.err.contains(QStringLiteral("Error: Config file %1 not found")
                                         .arg(dir.filePath(QStringLiteral("no.xml")))),
                 qPrintable(result.err));

        // An installer without packages gets the same checks and messages.
        const QString config2 = dir.filePath(QStringLiteral("config/config.xml"));
        result = pack({ QStringLiteral("installer"), QStringLiteral("--config"), config2,
                        QStringLiteral("--template"), QStringLiteral(OKT_BASE_EXECUTABLE),
                        QStringLiteral("--online-only"), QStringLiteral("--offline-only"), output });
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.err.trimmed(), QStringLiteral("okt-pack installer: You cannot use --online-only "
                                                      "and --offline-only at the same time."));
        result = pack({ QStringLiteral("installer"), QStringLiteral("--config"), dir.filePath(QStringLiteral("no.xml")),
                        QStringLiteral("--template"), dir.filePath(QStringLiteral("no-base")), output });
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.err.trimmed(), QStringLiteral("okt-pack installer: Error: Template not found at "
                                                      "the specified location."));
        result = pack({ QStringLiteral("installer"), QStringLiteral("--config"), dir.filePath(QStringLiteral("no.xml")),
                        QStringLiteral("--template"), QStringLiteral(OKT_BASE_EXECUTABLE), output });
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.err.trimmed(), QStringLiteral("okt-pack installer: Error: Config file %1 not found "
                                                      "at the specified location.")
                                           .arg(dir.filePath(QStringLiteral("no.xml"))));
        result = pack({ QStringLiteral("installer"), QStringLiteral("--config"), config2,
                        QStringLiteral("--template"), QStringLiteral(OKT_BASE_EXECUTABLE) });
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.err.trimmed(), QStringLiteral("okt-pack installer: Error: Target parameter missing."));

        // A broken package: the library's message, and the earlier file stays.
        QVERIFY(writePackage(dir.filePath(QStringLiteral("broken")), QStringLiteral("X"), "<Version>"));
        result = pack({ QStringLiteral("installer"), QStringLiteral("--config"), config,
                        QStringLiteral("--template"), QStringLiteral(OKT_BASE_EXECUTABLE),
                        QStringLiteral("--packages"), dir.filePath(QStringLiteral("broken")), output });
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.startsWith(QStringLiteral("okt-pack installer: Component package description in")),
                 qPrintable(result.err));
        result = pack({ QStringLiteral("inspect"), output });
        QVERIFY2(result.out.contains(QStringLiteral("B: 2 resource(s)")), qPrintable(result.out));
    }
};

QTEST_GUILESS_MAIN(tst_OktPackRepository)
#include "tst_oktpackrepository.moc"
