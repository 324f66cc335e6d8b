// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <QtXml/QDomDocument>

#include "flowsrepositories.h"
#include "processrun.h"

using namespace FlowsRepositories;

// The nine headless commands of the real executable: installers written by
// okt-pack and a maintenance tool with its data file and components.xml run
// as processes, each in a temporary folder of its own.
class tst_CommandLine : public QObject
{
    Q_OBJECT

public:
    enum Program {
        OnlineInstaller,
        OfflineInstaller,
        MaintenanceTool,
        VetoedInstaller // its configuration disables the command line
    };
    Q_ENUM(Program)

private:
    using Result = ProcessResult;

    static QByteArray config(const QByteArray &extra = QByteArray())
    {
        return "<?xml version=\"1.0\"?>\n<Installer><Name>Flows</Name><Version>1.0</Version>"
               "<TargetDir>@HomeDir@/Flows</TargetDir>" + extra + "</Installer>\n";
    }

    QString path(Program program) const
    {
        switch (program) {
        case OnlineInstaller: return m_dir.filePath("online");
        case OfflineInstaller: return m_dir.filePath("offline");
        case MaintenanceTool: return m_dir.filePath("tool/maintenancetool");
        case VetoedInstaller: return m_dir.filePath("vetoed");
        }
        return QString();
    }

    // A run in a fresh temporary folder; the maintenance tool finds its
    // installation through TargetDir.
    Result run(Program program, const QStringList &arguments) const
    {
        QTemporaryDir temp;
        QStringList all = arguments;
        if (program == MaintenanceTool)
            all << "TargetDir=" + m_dir.filePath("tool");
        return runProcess(path(program), all, temp.path());
    }

    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(writeFile(m_dir.filePath("config.xml"), config()));
        QVERIFY(writeFile(m_dir.filePath("vetoed.xml"),
                          config("<DisableCommandLineInterface>true</DisableCommandLineInterface>")));
        QVERIFY(writeFile(m_dir.filePath("packages/org.flows.app/meta/package.xml"),
                          "<Package><DisplayName>App</DisplayName><Version>1.0</Version>"
                          "<Default>true</Default></Package>"));
        QVERIFY(writeFile(m_dir.filePath("packages/org.flows.app/data/app.txt"), "app\n"));

        const QString base = OKT_BASE_EXECUTABLE;
        QString error = pack({ "installer", "--config", m_dir.filePath("config.xml"), "--template", base,
                               "--online-only", path(OnlineInstaller) });
        QVERIFY2(error.isEmpty(), qPrintable(error));
        error = pack({ "installer", "--config", m_dir.filePath("vetoed.xml"), "--template", base,
                       "--online-only", path(VetoedInstaller) });
        QVERIFY2(error.isEmpty(), qPrintable(error));
        error = pack({ "installer", "--config", m_dir.filePath("config.xml"), "--template", base,
                       "--offline-only", "--packages", m_dir.filePath("packages"), path(OfflineInstaller) });
        QVERIFY2(error.isEmpty(), qPrintable(error));

        // A maintenance tool as an installation leaves it: the base binary
        // with a marker trailer, the installer's content in its data file
        // and the installed packages beside it.
        QVERIFY(QDir(m_dir.path()).mkdir("tool"));
        QVERIFY(writeMaintenanceTool(path(OnlineInstaller), base, path(MaintenanceTool)));
        QVERIFY(writeFile(m_dir.filePath("tool/components.xml"),
                          "<Packages><ApplicationName>Flows</ApplicationName>"
                          "<ApplicationVersion>1.0</ApplicationVersion>"
                          "<Package><Name>org.flows.lib</Name><Title>Lib</Title><Version>2.1</Version></Package>"
                          "<Package><Name>org.flows.app</Name><Title>App &amp; more</Title><Version>1.0</Version>"
                          "<Dependencies>org.flows.lib</Dependencies></Package>"
                          "<Package><Name>other</Name><Title>Other</Title><Version>3</Version></Package>"
                          "</Packages>"));
    }

    // Commands on a binary of the wrong kind, and the vendor's veto: a
    // warning and exit code 1, before anything runs.
    void refusals_data()
    {
        QTest::addColumn<Program>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("warning");

        const QString veto = "Command line interface support disabled from installer configuration by vendor!";
        const QStringList commands { "check-updates", "list", "search", "update", "install", "remove",
                                     "purge", "create-offline", "clear-cache" };
        for (const QString &command : commands)
            QTest::addRow("vetoed %s", qPrintable(command)) << VetoedInstaller << QStringList { command } << veto;

        QTest::newRow("check-updates on an installer") << OnlineInstaller << QStringList { "ch" }
                                                       << "Cannot check updates with installer.";
        QTest::newRow("list on an installer") << OnlineInstaller << QStringList { "list" }
                                              << "Cannot list installed packages with installer.";
        QTest::newRow("update on an installer") << OfflineInstaller << QStringList { "up", "a" }
                                                << "Cannot update packages with installer.";
        QTest::newRow("remove on an installer") << OnlineInstaller << QStringList { "remove", "a" }
                                                << "Cannot uninstall packages with installer.";
        QTest::newRow("purge on an installer") << OfflineInstaller << QStringList { "pr" }
                                               << "Cannot uninstall packages with installer.";
        QTest::newRow("default installation with a maintenance tool")
            << MaintenanceTool << QStringList { "install" }
            << "Cannot perform default installation with maintenance tool.";
        QTest::newRow("create-offline with a maintenance tool")
            << MaintenanceTool << QStringList { "co", "a" }
            << "Offline installer can only be created with an online installer.";
        QTest::newRow("create-offline with an offline installer")
            << OfflineInstaller << QStringList { "create-offline", "a" }
            << "Offline installer can only be created with an online installer.";
        QTest::newRow("create-offline without components")
            << OnlineInstaller << QStringList { "create-offline", "A=1" } << "Missing components argument.";
        QTest::newRow("relative target directory")
            << OfflineInstaller << QStringList { "install", "--root", "relative/dir", "--confirm-command" }
            << "The installation path cannot be relative, please specify an absolute path.";
    }

    void refusals()
    {
        QFETCH(Program, program);
        QFETCH(QStringList, arguments);
        QFETCH(QString, warning);
        const Result result = run(program, arguments);
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.out.contains("Warning: " + warning + "\n"), qPrintable(result.out));
        QCOMPARE(result.err, QString());
    }

    // The installed packages as the XML listing, in name order, filtered by
    // a case-insensitive expression; key=value parameters are no expression.
    void list_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("all") << QStringList { "list" }
                             << QStringList { "org.flows.app 1.0", "org.flows.lib 2.1", "other 3" };
        QTest::newRow("expression") << QStringList { "li", "FLOWS.L" } << QStringList { "org.flows.lib 2.1" };
        QTest::newRow("parameter before the expression")
            << QStringList { "list", "Some=value", "^o.*r$" } << QStringList { "other 3" };
        QTest::newRow("nothing matches") << QStringList { "list", "zzz" } << QStringList();
    }

    void list()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, names);
        const Result result = run(MaintenanceTool, arguments);
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(listed(result.out, "localpackages", "package"), names);
        if (names.contains("org.flows.app 1.0"))
            QVERIFY(result.out.contains("displayname=\"App &amp; more\""));
        if (arguments.size() > 1 && !arguments.last().contains('='))
            QVERIFY(result.out.contains("Searching packages with regular expression: \"" + arguments.last() + "\"\n"));
    }

    // "type" other than package or alias searches nothing, says why, and
    // keeps the exit code.
    void searchWithUnknownType()
    {
        const Result result = run(OnlineInstaller, { "search", "app", "--type", "packages" });
        QCOMPARE(result.exitCode, 0);
        QVERIFY2(result.out.contains("Warning: Unknown type \"packages\"; use package or alias.\n"),
                 qPrintable(result.out));
        QVERIFY(!result.out.contains("Searching"));
    }

    // Bad entries of "filter-packages" are named and dropped.
    void packageFilterWarnings()
    {
        const Result result = run(OfflineInstaller, { "se", "--type", "package", "--fp", "DisplayName=foo,=bar,Version,a=b=c" });
        QCOMPARE(result.exitCode, 0);
        const QString text = "Warning: Ignoring unknown entry %1in package filter arguments. Please use syntax "
                             "\"element=regex,...\".\n";
        QVERIFY2(result.out.contains(text.arg("=bar")), qPrintable(result.out));
        QVERIFY(result.out.contains(text.arg("Version")));
        QVERIFY(result.out.contains(text.arg("a=b=c")));
        QVERIFY(!result.out.contains(text.arg("DisplayName=foo")));
    }

    void removeWithoutNames()
    {
        const Result result = run(MaintenanceTool, { "remove" });
        QCOMPARE(result.exitCode, 3);
        QVERIFY2(result.out.contains("No components selected for uninstallation.\n"), qPrintable(result.out));
    }

    // Nobody can answer when standard output is no terminal and no
    // automatic answer was given.
    void questionWithoutTerminal()
    {
        const Result result = run(MaintenanceTool, { "purge" });
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.out.contains("Complete uninstallation was chosen.\n"), qPrintable(result.out));
        QVERIFY(result.out.contains("Critical: User input is required but the output device is not associated "
                                    "with a terminal.\n"));
        QVERIFY(QFileInfo::exists(m_dir.filePath("tool/components.xml")));
    }

    // search lists the repository's packages as XML: by expression, by the
    // filters of "filter-packages", aliases first unless "type" says which.
    void search_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("packages");
        QTest::newRow("every package") << QStringList { "search" }
                                       << QStringList { "org.flows.app 1.0", "org.flows.lib 1.0", "org.flows.extra 1.0" };
        QTest::newRow("expression, ignoring case") << QStringList { "se", "FLOWS\\.(app|lib)$" }
                                                   << QStringList { "org.flows.app 1.0", "org.flows.lib 1.0" };
        QTest::newRow("package type with a filter")
            << QStringList { "search", "--type", "package", "--filter-packages", "DisplayName=extra" }
            << QStringList { "org.flows.extra 1.0" };
        QTest::newRow("filter on a value some packages lack")
            << QStringList { "search", "flows", "--fp", "Default=true" } << QStringList { "org.flows.app 1.0" };
        QTest::newRow("nothing matches") << QStringList { "search", "nothing" } << QStringList { "no listing" };
    }

    void search()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, packages);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Repositories repositories(dir.path());
        const QString error = startRepositories(repositories, dir.path());
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const Result result = run(OnlineInstaller, arguments + QStringList { "--st", repositories.v1, "--cache-path",
                                                                           dir.filePath("cache") });
        QCOMPARE(result.exitCode, 0);
        // The listing follows the repository's package list, whose order
        // is its own.
        QStringList found = listed(result.out, "availablepackages", "package");
        found.sort();
        packages.sort();
        QVERIFY2(found == packages, qPrintable(result.out));
        const bool typed = arguments.contains("--type");
        QCOMPARE(result.out.contains("Searching aliases with regular expression:"), !typed);
        if (packages == QStringList { "no listing" })
            QVERIFY2(result.out.contains("No matching packages found.\n"), qPrintable(result.out));
    }

    // check-updates of a maintenance tool whose components.xml records
    // older versions: the repository's newer ones, as the updates listing.
    void checkUpdates()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Repositories repositories(dir.path());
        const QString error = startRepositories(repositories, dir.path());
        QVERIFY2(error.isEmpty(), qPrintable(error));
        Result result = run(MaintenanceTool, { "check-updates", "--st", repositories.v2, "--cache-path", dir.filePath("cache") });
        QVERIFY2(result.exitCode == 0, qPrintable(result.out));
        QCOMPARE(listed(result.out, "updates", "update", "id"), QStringList { "org.flows.app 1.1" });
        // Nothing newer: a warning, and the successful check's exit code.
        result = run(MaintenanceTool, { "ch", "--st", repositories.v1, "--cache-path", dir.filePath("cache") });
        QCOMPARE(result.exitCode, 0);
        QVERIFY2(result.out.contains("Warning: There are currently no updates available.\n"), qPrintable(result.out));
        // An unreachable repository fails the check.
        result = run(MaintenanceTool, { "ch", "--st", repositories.nginx.url("/missing").toString(), "--cache-path",
                                        dir.filePath("cache") });
        QCOMPARE(result.exitCode, 1);
    }

    // One installation's life through the commands: install into a new
    // directory, list, check for updates, update, remove and purge with the
    // maintenance tool that the installation left.
    void lifecycle()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Repositories repositories(dir.path());
        const QString error = startRepositories(repositories, dir.path());
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QString target = dir.filePath("target");
        const QString tool = target + "/maintenancetool";
        const auto command = [&dir](const QString &program, QStringList arguments) {
            arguments << "--cache-path" << dir.filePath("cache");
            return runProcess(program, arguments, dir.path());
        };

        // The offline installer of the first version.
        const QString installer = dir.filePath("installer");
        const QString packed = pack({ "installer", "--config", m_dir.filePath("config.xml"), "--template",
                                      OKT_BASE_EXECUTABLE, "--offline-only", "--packages", dir.filePath("packages-v1"),
                                      installer });
        QVERIFY2(packed.isEmpty(), qPrintable(packed));
        Result result;

        // Without a terminal nobody can confirm the run.
        result = command(installer, { "install", "org.flows.extra", "--root", target, "--accept-licenses" });
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.out.contains("User input is required but the output device is not associated with a "
                                     "terminal.\n"),
                 qPrintable(result.out));
        QVERIFY(!QFileInfo::exists(tool));

        result = command(installer, { "install", "org.flows.extra", "--root", target, "--accept-licenses",
                                              "--confirm-command" });
        QVERIFY2(result.exitCode == 0, qPrintable(result.out));
        QVERIFY(result.out.contains("Components installed successfully\n"));
        for (const char *file : { "app.txt", "lib.txt", "extra.txt", "scripted", "maintenancetool", "components.xml" })
            QVERIFY2(QFileInfo::exists(target + "/" + file), file);

        result = command(tool, { "list" });
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(listed(result.out, "localpackages", "package"),
                 (QStringList { "org.flows.app 1.0", "org.flows.extra 1.0", "org.flows.lib 1.0" }));

        result = command(tool, { "check-updates", "--st", repositories.v1 });
        QVERIFY2(result.out.contains("Warning: There are currently no updates available.\n"), qPrintable(result.out));
        result = command(tool, { "ch", "--st", repositories.v2 });
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(listed(result.out, "updates", "update", "id"), QStringList { "org.flows.app 1.1" });

        result = command(tool, { "update", "org.flows.lib", "--st", repositories.v2, "--confirm-command" });
        QCOMPARE(result.exitCode, 3);
        result = command(tool, { "up", "--st", repositories.v2, "--confirm-command", "--accept-licenses" });
        QVERIFY2(result.exitCode == 0, qPrintable(result.out));
        QVERIFY(result.out.contains("Components updated successfully.\n"));
        QVERIFY(QFileInfo::exists(target + "/app.txt"));
        QCOMPARE(listed(command(tool, { "list" }).out, "localpackages", "package"),
                 (QStringList { "org.flows.app 1.1", "org.flows.extra 1.0", "org.flows.lib 1.0" }));

        result = command(tool, { "remove", "org.flows.extra", "--confirm-command" });
        QVERIFY2(result.exitCode == 0, qPrintable(result.out));
        QVERIFY(result.out.contains("Components uninstalled successfully\n"));
        QVERIFY(!QFileInfo::exists(target + "/extra.txt"));
        QVERIFY(!QFileInfo::exists(target + "/scripted"));
        QVERIFY(QFileInfo::exists(target + "/lib.txt"));
        QCOMPARE(listed(command(tool, { "list" }).out, "localpackages", "package"),
                 (QStringList { "org.flows.app 1.1", "org.flows.lib 1.0" }));

        result = command(tool, { "purge", "--confirm-command" });
        QVERIFY2(result.exitCode == 0, qPrintable(result.out));
        QVERIFY(result.out.contains("Complete uninstallation was chosen.\n"));
        QVERIFY(!QFileInfo::exists(target));
    }

    // clear-cache works on every binary kind.
    void clearCache_data()
    {
        QTest::addColumn<Program>("program");
        QTest::newRow("online installer") << OnlineInstaller;
        QTest::newRow("offline installer") << OfflineInstaller;
        QTest::newRow("maintenance tool") << MaintenanceTool;
    }

    void clearCache()
    {
        QFETCH(Program, program);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const Result result = run(program, { "clear-cache", "--cache-path", dir.filePath("cache") });
        QCOMPARE(result.exitCode, 0);
        QVERIFY2(result.out.contains("Cache cleared successfully!\n"), qPrintable(result.out));
    }
};

QTEST_GUILESS_MAIN(tst_CommandLine)
#include "tst_commandline.moc"
