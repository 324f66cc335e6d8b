// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <QtXml/QDomDocument>

#include "processrun.h"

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

    static bool writeFile(const QString &path, const QByteArray &data)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
    }

    static QString pack(const QStringList &arguments)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(OKT_PACK_EXECUTABLE, arguments);
        if (!process.waitForFinished(120000))
            return "okt-pack did not finish";
        return process.exitCode() == 0 ? QString() : QString::fromUtf8(process.readAll());
    }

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

    // The names of the elements of an XML listing, by the attribute.
    static QStringList listed(const QString &out, const QString &root, const QString &element,
                              const QString &attribute = "name")
    {
        // The listing's lines, from the declaration to the root's end.
        QString xml;
        const QStringList lines = out.split('\n');
        for (const QString &line : lines) {
            if (xml.isEmpty() && !line.startsWith("<?xml"))
                continue;
            xml += line + '\n';
            if (line == "</" + root + ">" || line == "<" + root + "/>")
                break;
        }
        QDomDocument document;
        if (!document.setContent(xml) || document.documentElement().tagName() != root)
            return { "no listing" };
        QStringList names;
        for (QDomElement child = document.documentElement().firstChildElement(element); !child.isNull();
             child = child.nextSiblingElement(element)) {
            names << child.attribute(attribute) + " " + child.attribute("version");
        }
        return names;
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
};

QTEST_GUILESS_MAIN(tst_CommandLine)
#include "tst_commandline.moc"
