// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <QtXml/QDomDocument>

#include <csignal>
#include <unistd.h>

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
    // The values serve as test data columns as well as keys: path() turns one into a file name and
    // withInstallation() decides from it whether a run needs TargetDir. A new value needs a case
    // in path(), which otherwise returns an empty name, and a binary written in initTestCase()
    // before the first test runs.
    enum Program {
        OnlineInstaller,
        OfflineInstaller,
        MaintenanceTool,
        VetoedInstaller, // its configuration disables the command line
        CasesInstaller // an offline installer whose packages fail in their own ways
    };
    Q_ENUM(Program)
    // Where standard output goes in unwritableOutput.
    enum Output { FullDevice, ClosedOutput, ClosedPipe };
    Q_ENUM(Output)

private:
    using Result = ProcessResult;

    // extra is inserted just before the closing tag, so it has to be complete elements that may
    // stand directly inside Installer. Called without it, the result is the plain configuration
    // used for the online and offline installers; the vetoed and cases installers pass one element
    // each.
    static QByteArray config(const QByteArray &extra = QByteArray())
    {
        return "<?xml version=\"1.0\"?>\n<Installer><Name>Flows</Name><Version>1.0</Version>"
               "<TargetDir>@HomeDir@/Flows</TargetDir>" + extra + "</Installer>\n";
    }

    // The same name serves twice: initTestCase() hands it to pack() as the file to write, and the
    // tests start it as a program. The maintenance tool sits in a subfolder because its
    // components.xml lies beside it and that subfolder is what withInstallation() passes as
    // TargetDir.
    QString path(Program program) const
    {
        switch (program) {
        case OnlineInstaller: return m_dir.filePath("online");
        case OfflineInstaller: return m_dir.filePath("offline");
        case MaintenanceTool: return m_dir.filePath("tool/maintenancetool");
        case VetoedInstaller: return m_dir.filePath("vetoed");
        case CasesInstaller: return m_dir.filePath("cases");
        }
        // Reached only with a value that is none of the enumerators. The switch has no default
        // branch, so a compiler that checks enum switches can point out an enumerator without a
        // case.
        return QString();
    }

    // The arguments of a run of program: the maintenance tool finds its
    // installation through TargetDir.
    QStringList withInstallation(Program program, QStringList arguments) const
    {
        // The parameter goes to the end of a copy of the list, so a test's own arguments stay as
        // its data row wrote them. For example { "list", "zzz" } becomes { "list", "zzz",
        // "TargetDir=<m_dir>/tool" }. It has the key=value form, so the commands don't take it for
        // a package name or an expression. Being last, it would also be read as the value of an
        // option that ends the list without one.
        if (program == MaintenanceTool)
            arguments << "TargetDir=" + m_dir.filePath("tool");
        return arguments;
    }

    // A run in a fresh temporary folder.
    Result run(Program program, const QStringList &arguments) const
    {
        // The folder lives until the result has been built and is deleted with its contents on
        // return. A test that wants to look at files the run left behind needs a folder of its own
        // and calls runProcess(), runOn() or the overload below instead.
        QTemporaryDir temp;
        return runProcess(path(program), withInstallation(program, arguments), temp.path());
    }

    // A run in the test's folder, with its cache.
    Result run(Program program, const QStringList &arguments, const RunFolder &folder) const
    {
        // Used by the tests that need the repositories of a RunFolder. The program still comes
        // from m_dir; only the surroundings of the run belong to folder.
        return folder.run(path(program), withInstallation(program, arguments));
    }

    // NoDisplay starts the program directly and keeps its two streams apart. Terminal puts
    // okt_ptyrun in between, so tests of such a run look for messages in out that they would
    // otherwise expect in err.
    enum Console { NoDisplay, Terminal };

    // A run without a display and without a platform set, so that a wizard
    // that started would abort; or a run on a terminal that okt_ptyrun
    // drives with its steps, whose whole output is in out.
    static Result runOn(Console console, const QString &program, const QStringList &arguments,
                        const QString &folder, const QStringList &ptySteps = QStringList())
    {
        QProcess process;
        // The changes are made to a copy that is given to the child alone; the environment of the
        // test process, and with it that of later runs, stays as it is.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Either variable would let a graphical start succeed on a developer's desktop or under a
        // build server's offscreen setting, and the tests that expect a refusal would then wait
        // for a wizard. Both are removed for terminal runs too.
        environment.remove("QT_QPA_PLATFORM");
        environment.remove("DISPLAY");
        // Temporary files and runtime sockets go into the test's own folder, so that runs don't
        // meet each other's leftovers or those of an installer the user has open, and everything
        // disappears with the folder.
        environment.insert("TMPDIR", folder);
        environment.insert("XDG_RUNTIME_DIR", folder);
        process.setProcessEnvironment(environment);
        // The "--" separates the steps of okt_ptyrun from the command it runs. With the steps {
        // "--expect", "Yes|No", "--send", "n\n" } the call reads: okt_ptyrun --expect Yes|No
        // --send n -- cases install plain and so on. Without the separator the program's own
        // options, which start with dashes too, could be mistaken for steps.
        if (console == Terminal)
            process.start(OKT_PTYRUN, ptySteps + QStringList { "--", program } + arguments);
        else
            process.start(program, arguments);
        Result result;
        // Only a normal end within sixty seconds sets the exit code; after a timeout or a crash
        // the Result keeps its initial value. A child that still runs is killed when process is
        // destroyed on return. On a terminal the code read here is that of okt_ptyrun, which the
        // tests compare as if it were the program's own.
        if (process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit)
            result.exitCode = process.exitCode();
        result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
        result.err = QString::fromLocal8Bit(process.readAllStandardError());
        return result;
    }

    // A run whose standard output is /dev/full, closed, or a pipe whose
    // reader has gone.
    static Result runInto(Output output, const QString &program, const QStringList &arguments, const QString &folder)
    {
        // Standard output goes elsewhere in all three cases, so the returned Result has nothing in
        // out and the tests can judge by the exit code and standard error alone.
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TMPDIR", folder);
        environment.insert("XDG_RUNTIME_DIR", folder);
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(folder);
        // Each write to /dev/full fails with ENOSPC while opening it succeeds, which imitates a
        // full disk without filling one. The program starts with a valid descriptor and learns of
        // the trouble when its data is really written, possibly as late as a flush.
        if (output == FullDevice) {
            process.setStandardOutputFile("/dev/full");
        } else {
            // The modifier runs in the child after QProcess has set up the standard streams and
            // before the program is executed, so what it does to descriptor 1 is what the program
            // finds. Between fork and exec only async-signal-safe calls are allowed, hence the
            // plain system calls and no Qt code. It has to be set before start(), and output is
            // captured by value.
            process.setChildProcessModifier([output] {
                if (output == ClosedOutput) {
                    ::close(STDOUT_FILENO);
                    // With descriptor 1 closed, a write to it fails with EBADF, the "Bad file
                    // descriptor" that unwritableOutput() looks for.
                    return;
                }
                // The read end is closed at once and the write end becomes standard output, so the
                // first write finds a pipe without a reader. The default action of SIGPIPE is
                // restored because an ignored signal stays ignored across exec; the program would
                // then see a write error instead of being ended. If no pipe can be made, _exit
                // leaves the child without running the exit handlers inherited from the test
                // process.
                int ends[2];
                if (::pipe(ends) != 0)
                    ::_exit(120);
                ::close(ends[0]);
                ::dup2(ends[1], STDOUT_FILENO);
                ::close(ends[1]);
                ::signal(SIGPIPE, SIG_DFL);
            });
        }
        process.start(program, arguments);
        Result result;
        if (!process.waitForFinished(60000))
            process.kill();
        // A program ended by a signal is told apart from one that returned a code by the sign: for
        // a crash QProcess reports the signal number on Unix, so an end by SIGPIPE, number 13,
        // gives -13, while a normal return of 1 stays 1.
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -process.exitCode();
        result.err = QString::fromLocal8Bit(process.readAllStandardError());
        return result;
    }

    // A run of the cases installer on a terminal that okt_ptyrun drives with
    // its steps, into "target" in dir, which then holds a file of its own
    // when occupied.
    Result runAtQuestion(const QTemporaryDir &dir, QStringList arguments, bool occupied,
                         const QStringList &steps) const
    {
        // The callers build the same path themselves to look at the result afterwards, so the name
        // "target" has to agree with theirs.
        const QString target = dir.filePath("target");
        // Writing own.txt is what creates the target folder and makes it non-empty, which leads to
        // the extra question. If the file can't be written nothing is started and a Result with
        // its initial values comes back.
        if (occupied && !writeFile(target + "/own.txt", "mine\n"))
            return Result();
        arguments << "--root" << target;
        return runOn(Terminal, path(CasesInstaller), arguments, dir.path(), steps);
    }

    // Holds the configurations, the package trees and the binaries that initTestCase() makes once
    // for all tests. Tests that really install or remove something do so in folders of their own,
    // so the order of the tests doesn't matter. The folder is deleted together with the test
    // object.
    QTemporaryDir m_dir;

private slots:
    // Qt Test calls this before the first test and runs none of them if it fails. The order inside
    // matters: a configuration and its package tree have to exist before pack() reads them, and
    // the maintenance tool takes its content from the online installer, which therefore has to be
    // packed first.
    void initTestCase()
    {
        // Checked first, because without a folder the file names below would be empty and the
        // failure would show up somewhere less clear.
        QVERIFY(m_dir.isValid());
        QVERIFY(writeFile(m_dir.filePath("config.xml"), config()));
        QVERIFY(writeFile(m_dir.filePath("vetoed.xml"),
                          config("<DisableCommandLineInterface>true</DisableCommandLineInterface>")));
        // The single package of the offline installer. The online and the vetoed installers are
        // packed without a package folder and get their packages from the repository that a test
        // names.
        QVERIFY(writeFile(m_dir.filePath("packages/org.flows.app/meta/package.xml"),
                          "<Package><DisplayName>App</DisplayName><Version>1.0</Version>"
                          "<Default>true</Default></Package>"));
        QVERIFY(writeFile(m_dir.filePath("packages/org.flows.app/data/app.txt"), "app\n"));

        const QString base = OKT_BASE_EXECUTABLE;
        // pack() returns an empty string on success and the reason otherwise. The variable is used
        // again for each binary, so it has to be checked after each call, or the next one would
        // overwrite an earlier failure.
        QString error = pack({ "installer", "--config", m_dir.filePath("config.xml"), "--template", base,
                               "--online-only", path(OnlineInstaller) });
        QVERIFY2(error.isEmpty(), qPrintable(error));
        error = pack({ "installer", "--config", m_dir.filePath("vetoed.xml"), "--template", base,
                       "--online-only", path(VetoedInstaller) });
        QVERIFY2(error.isEmpty(), qPrintable(error));
        error = pack({ "installer", "--config", m_dir.filePath("config.xml"), "--template", base,
                       "--offline-only", "--packages", m_dir.filePath("packages"), path(OfflineInstaller) });
        QVERIFY2(error.isEmpty(), qPrintable(error));

        // Packages that fail, refuse or ask, each in one way, beside a plain one.
        const auto casePackage = [this](const QString &name, const QByteArray &values, const QByteArray &script) {
            // Makes a whole package from its name: casePackage("plain", ...) writes
            // plain/meta/package.xml and plain/data/plain.txt with the line "plain", the file the
            // tests later look for in the target. The Script element and install.qs depend on the
            // same condition, so package.xml doesn't name a script that isn't there. The && chain
            // stops at the first file that can't be written and gives false to the QVERIFY around
            // the call.
            const QString meta = m_dir.filePath("cases-packages/" + name + "/meta/");
            return writeFile(meta + "package.xml",
                             "<Package><DisplayName>" + name.toUtf8() + "</DisplayName><Version>1.0</Version>"
                                 + values + (script.isEmpty() ? QByteArray() : "<Script>install.qs</Script>")
                                 + "</Package>")
                && (script.isEmpty() || writeFile(meta + "install.qs", script))
                && writeFile(m_dir.filePath("cases-packages/" + name + "/data/" + name + ".txt"), name.toUtf8() + "\n");
        };
        // The script calls the default createOperations first and then adds one operation of its
        // own. The marker %1 is filled with QByteArray::replace, which changes the array it is
        // called on; the callers therefore wrap this constant in a new QByteArray. For the package
        // "failing" the line becomes component.addOperation('Execute', '/bin/false').
        const QByteArray withOperation = "function Component() {}\n"
                                         "Component.prototype.createOperations = function() {\n"
                                         "    component.createOperations();\n"
                                         "    component.addOperation(%1);\n"
                                         "};\n";
        QVERIFY(casePackage("plain", QByteArray(), QByteArray()));
        // maintenanceExitCodes() installs this package and then expects that it can't be removed.
        QVERIFY(casePackage("forced", "<ForcedInstallation>true</ForcedInstallation>", QByteArray()));
        // casePackage() writes no licence text, so the file that the License element names is
        // added to the meta folder right after. Both have to be there before the installer is
        // packed.
        QVERIFY(casePackage("licensed", "<Licenses><License name=\"Case Licence\" file=\"license.txt\"/></Licenses>",
                            QByteArray()));
        QVERIFY(writeFile(m_dir.filePath("cases-packages/licensed/meta/license.txt"), "Terms.\n"));
        // /bin/false does nothing and returns 1, which is the number in the message that
        // exitCodes_data() expects: "Unexpected exit code: 1".
        QVERIFY(casePackage("failing", QByteArray(), QByteArray(withOperation).replace("%1", "'Execute', '/bin/false'")));
        // /dev/null is no directory, so creating one below it fails with ENOTDIR for root as well.
        // A folder that merely lacks write permission would not fail when the tests run as root.
        QVERIFY(casePackage("blocked", QByteArray(),
                            QByteArray(withOperation).replace("%1", "'Mkdir', '/dev/null/sub'")));
        // The size is set while the component is constructed, so it is known before any operation
        // starts. The number, 9 * 10^17, is far beyond the free space of a disk but still below
        // the limit of a signed 64-bit integer, about 9.2 * 10^18, so it stays a positive size.
        QVERIFY(casePackage("huge", QByteArray(),
                            "function Component() {\n"
                            "    component.setValue('UncompressedSize', '900000000000000000');\n"
                            "}\n"));
        QVERIFY(casePackage("scripted", QByteArray(),
                            "function Component() {}\n"
                            "Component.prototype.createOperations = function() {\n"
                            "    throw new Error('no operations today');\n"
                            "};\n"));
        // The alias file is named relative to the configuration, so aliases.xml has to lie in the
        // same folder as cases.xml. The alias "bundle" stands for the package "plain" and is what
        // the alias searches find.
        QVERIFY(writeFile(m_dir.filePath("cases.xml"),
                          config("<AliasDefinitionsFile>aliases.xml</AliasDefinitionsFile>")));
        QVERIFY(writeFile(m_dir.filePath("aliases.xml"),
                          "<Aliases><Alias><Name>bundle</Name><DisplayName>Bundle</DisplayName>"
                          "<Version>1.0</Version><RequiredComponents>plain</RequiredComponents></Alias></Aliases>"));
        error = pack({ "installer", "--config", m_dir.filePath("cases.xml"), "--template", base,
                       "--offline-only", "--packages", m_dir.filePath("cases-packages"), path(CasesInstaller) });
        QVERIFY2(error.isEmpty(), qPrintable(error));

        // A maintenance tool as an installation leaves it: the base binary
        // with a marker trailer, the installer's content in its data file
        // and the installed packages beside it.
        QVERIFY(QDir(m_dir.path()).mkdir("tool"));
        // The folder made just before has to exist, and the online installer has to be packed
        // already, because the data file of the tool is taken from it.
        QVERIFY(writeMaintenanceTool(path(OnlineInstaller), base, path(MaintenanceTool)));
        // Three details carry tests. The packages are not in name order, so list() notices when
        // the listing isn't sorted. The title with an ampersand shows whether the output is
        // escaped. Version 1.0 of org.flows.app is older than the 1.1 of the second repository,
        // while org.flows.lib with 2.1 is not older than anything offered, so checkUpdates()
        // expects just one update.
        QVERIFY(writeFile(m_dir.filePath("tool/components.xml"),
                          "<Packages><ApplicationName>Flows</ApplicationName>"
                          "<ApplicationVersion>1.0</ApplicationVersion>"
                          "<Package><Name>org.flows.lib</Name><Title>Lib</Title><Version>2.1</Version></Package>"
                          "<Package><Name>org.flows.app</Name><Title>App &amp; more</Title><Version>1.0</Version>"
                          "<Dependencies>org.flows.lib</Dependencies></Package>"
                          "<Package><Name>other</Name><Title>Other</Title><Version>3</Version></Package>"
                          "</Packages>"));
    }

    // Commands on a binary of the wrong kind or without their arguments are
    // wrong usage (2); the vendor's veto and a bad target fail (1). A
    // warning on standard error, before anything runs.
    void refusals_data()
    {
        QTest::addColumn<Program>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<int>("exitCode");

        const QString veto = "Command line interface support disabled from installer configuration by vendor!";
        // The vetoed binary is an online installer, on which some of these commands would be wrong
        // usage with code 2, and several are given here without the names they need. That all rows
        // still expect the veto and 1 shows that the configuration is looked at before the
        // command's own checks.
        const QStringList commands { "check-updates", "list", "search", "update", "install", "remove",
                                     "purge", "create-offline", "clear-cache" };
        for (const QString &command : commands)
            QTest::addRow("vetoed %s", qPrintable(command)) << VetoedInstaller << QStringList { command } << veto << 1;

        // The short words ch, up, pr and co used in these rows stand for check-updates, update,
        // purge and create-offline, so the rows cover the short forms too.
        QTest::newRow("check-updates on an installer") << OnlineInstaller << QStringList { "ch" }
                                                       << "Cannot check updates with installer." << 2;
        QTest::newRow("list on an installer") << OnlineInstaller << QStringList { "list" }
                                              << "Cannot list installed packages with installer." << 2;
        QTest::newRow("update on an installer") << OfflineInstaller << QStringList { "up", "a" }
                                                << "Cannot update packages with installer." << 2;
        QTest::newRow("remove on an installer") << OnlineInstaller << QStringList { "remove", "a" }
                                                << "Cannot uninstall packages with installer." << 2;
        QTest::newRow("purge on an installer") << OfflineInstaller << QStringList { "pr" }
                                               << "Cannot uninstall packages with installer." << 2;
        // No component is named, which makes it a default installation. run() adds TargetDir to
        // the arguments, and that must not count as a component.
        QTest::newRow("default installation with a maintenance tool")
            << MaintenanceTool << QStringList { "install" }
            << "Cannot perform default installation with maintenance tool." << 2;
        QTest::newRow("create-offline with a maintenance tool")
            << MaintenanceTool << QStringList { "co", "a" }
            << "Offline installer can only be created with an online installer." << 2;
        QTest::newRow("create-offline with an offline installer")
            << OfflineInstaller << QStringList { "create-offline", "a" }
            << "Offline installer can only be created with an online installer." << 2;
        // A=1 is a parameter and no component name, so the command has been given nothing to put
        // into the installer.
        QTest::newRow("create-offline without components")
            << OnlineInstaller << QStringList { "create-offline", "A=1" } << "Missing components argument." << 2;
        // A failure and not wrong usage, since the command itself is well formed. With
        // --confirm-command the run can't end with the same code 1 merely because nobody could
        // confirm it.
        QTest::newRow("relative target directory")
            << OfflineInstaller << QStringList { "install", "--root", "relative/dir", "--confirm-command" }
            << "The installation path cannot be relative, please specify an absolute path." << 1;
    }

    void refusals()
    {
        QFETCH(Program, program);
        QFETCH(QStringList, arguments);
        QFETCH(QString, warning);
        QFETCH(int, exitCode);
        const Result result = run(program, arguments);
        // The exit code is compared first, but the warning is searched with its prefix and its
        // line end, so neither a longer message nor one of another severity passes. Standard error
        // may hold further lines; standard output must hold nothing.
        QCOMPARE(result.exitCode, exitCode);
        QVERIFY2(result.err.contains("Warning: " + warning + "\n"), qPrintable(result.err));
        QCOMPARE(result.out, QString());
    }

    // The installed packages as the XML listing, in name order, filtered by
    // a case-insensitive expression; key=value parameters are no expression.
    void list_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("all") << QStringList { "list" }
                             << QStringList { "org.flows.app 1.0", "org.flows.lib 2.1", "other 3" };
        // The dot is a wildcard and the expression needs to match only a part of the name: FLOWS.L
        // finds "flows.l" in org.flows.lib, but not the "flows.a" of org.flows.app.
        QTest::newRow("expression") << QStringList { "li", "FLOWS.L" } << QStringList { "org.flows.lib 2.1" };
        // The anchors make this exact at both ends. All three names begin with o, but only "other"
        // ends with r. If Some=value were taken for the expression, nothing would be found.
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
        // listed() reads the XML and gives one "name version" string per package element. The
        // lists are compared as they are, without sorting, because the name order is part of what
        // the command promises.
        QCOMPARE(listed(result.out, "localpackages", "package"), names);
        // Looked up in the raw text, because after parsing the entity is a plain ampersand and an
        // unescaped title could no longer be told apart.
        if (names.contains("org.flows.app 1.0"))
            QVERIFY(result.out.contains("displayname=\"App &amp; more\""));
        // Guards against rows without an expression: the list alone, or a parameter in the last
        // place. The arguments are the row's own here, as the TargetDir that run() adds went into
        // a copy.
        if (arguments.size() > 1 && !arguments.last().contains('='))
            QVERIFY(result.err.contains("Searching packages with regular expression: \"" + arguments.last() + "\"\n"));
    }

    // "type" other than package or alias searches nothing and says why:
    // wrong usage.
    void searchWithUnknownType()
    {
        // The plural "packages" is an easy slip for "package". Falling back to some default type
        // would hide it, so the test also makes sure that no search was started.
        const Result result = run(OnlineInstaller, { "search", "app", "--type", "packages" });
        QCOMPARE(result.exitCode, 2);
        QVERIFY2(result.err.contains("Critical: Unknown type \"packages\"; use package or alias.\n"),
                 qPrintable(result.err));
        QVERIFY(!result.err.contains("Searching"));
    }

    // Bad entries of "filter-packages" are named and dropped.
    void packageFilterWarnings()
    {
        // Of the four entries only DisplayName=foo is well formed. "=bar" has no element,
        // "Version" no expression, and "a=b=c" more than one equals sign. The bad ones cost a
        // warning each and the search still ends with 0, unlike an expression that is itself
        // invalid, which wrongUsage_data() expects to be refused with 2.
        const Result result = run(OfflineInstaller, { "se", "--type", "package", "--fp", "DisplayName=foo,=bar,Version,a=b=c" });
        QCOMPARE(result.exitCode, 0);
        const QString text = "Warning: Ignoring unknown entry %1in package filter arguments. Please use syntax "
                             "\"element=regex,...\".\n";
        QVERIFY2(result.err.contains(text.arg("=bar")), qPrintable(result.err));
        QVERIFY(result.err.contains(text.arg("Version")));
        QVERIFY(result.err.contains(text.arg("a=b=c")));
        QVERIFY(!result.err.contains(text.arg("DisplayName=foo")));
    }

    void removeWithoutNames()
    {
        // The TargetDir parameter that run() adds is not a component name, so the command counts
        // as having none.
        const Result result = run(MaintenanceTool, { "remove" });
        QCOMPARE(result.exitCode, 2);
        QVERIFY2(result.err.contains("No components selected for uninstallation.\n"), qPrintable(result.err));
    }

    // Nobody can answer when standard output is no terminal and no
    // automatic answer was given.
    void questionWithoutTerminal()
    {
        // runProcess() gives the program no terminal, and neither --confirm-command nor an
        // automatic answer is passed. The choice is announced first and the run then fails at the
        // question.
        const Result result = run(MaintenanceTool, { "purge" });
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.contains("Complete uninstallation was chosen.\n"), qPrintable(result.err));
        QVERIFY(result.err.contains("Critical: User input is required but the output device is not associated "
                                    "with a terminal.\n"));
        // Nothing may have been removed. The tool belongs to the whole test class, so a purge that
        // went through would also take the installation away from the tests that follow.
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
        // In the C++ literal the backslash is doubled; the expression the program sees is
        // FLOWS\.(app|lib)$ with a real dot. The end anchor and the two alternatives leave
        // org.flows.extra out.
        QTest::newRow("expression, ignoring case") << QStringList { "se", "FLOWS\\.(app|lib)$" }
                                                   << QStringList { "org.flows.app 1.0", "org.flows.lib 1.0" };
        QTest::newRow("package type with a filter")
            << QStringList { "search", "--type", "package", "--filter-packages", "DisplayName=extra" }
            << QStringList { "org.flows.extra 1.0" };
        // A package without the Default value must not match the filter, rather than being treated
        // as if it matched an absent value. The plain expression "flows" and the filter both have
        // to hold.
        QTest::newRow("filter on a value some packages lack")
            << QStringList { "search", "flows", "--fp", "Default=true" } << QStringList { "org.flows.app 1.0" };
        QTest::newRow("nothing matches") << QStringList { "search", "nothing" } << QStringList();
    }

    void search()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, packages);
        RunFolder folder;
        const QString error = folder.make(RunFolder::Content::Repositories);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // The online installer carries no packages, so whatever is listed comes from the
        // repository given with --st. The option is added here because the address is known only
        // once folder has been set up.
        const Result result = run(OnlineInstaller, arguments + QStringList { "--st", folder.repositories().v1 },
                                  folder);
        QCOMPARE(result.exitCode, 0);
        // The listing follows the repository's package list, whose order
        // is its own.
        QStringList found = listed(result.out, "availablepackages", "package");
        // Both lists are sorted so that just the set of packages is compared, in contrast to
        // list(), where the order counts.
        found.sort();
        packages.sort();
        QVERIFY2(found == packages, qPrintable(result.out));
        // Without --type the aliases are searched first, which the log line reveals; with --type
        // package they must not be touched at all. The comparison therefore demands the line in
        // one case and forbids it in the other.
        const bool typed = arguments.contains("--type");
        QCOMPARE(result.err.contains("Searching aliases with regular expression:"), !typed);
        if (packages.isEmpty()) {
            // An empty listing, still a document.
            QVERIFY2(result.err.contains("No matching packages found.\n"), qPrintable(result.err));
            QDomDocument document;
            QVERIFY2(document.setContent(result.out), qPrintable(result.out));
            QCOMPARE(document.documentElement().tagName(), QString("availablepackages"));
        }
    }

    // check-updates of a maintenance tool whose components.xml records
    // older versions: the repository's newer ones, as the updates listing.
    void checkUpdates()
    {
        RunFolder folder;
        const QString error = folder.make(RunFolder::Content::Repositories);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const Repositories &repositories = folder.repositories();
        // The recorded org.flows.app 1.0 meets 1.1 in this repository. The other two packages in
        // components.xml must not appear, although they are installed as well.
        Result result = run(MaintenanceTool, { "check-updates", "--st", repositories.v2 }, folder);
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        // The update elements carry the component's name in the attribute "id", hence the fourth
        // argument of listed().
        QCOMPARE(listed(result.out, "updates", "update", "id"), QStringList { "org.flows.app 1.1" });
        // Nothing newer: a warning, an empty listing and the successful
        // check's exit code.
        result = run(MaintenanceTool, { "ch", "--st", repositories.v1 }, folder);
        QCOMPARE(result.exitCode, 0);
        QVERIFY2(result.err.contains("Warning: There are currently no updates available.\n"), qPrintable(result.err));
        QCOMPARE(listed(result.out, "updates", "update", "id"), QStringList());
        // An empty list from listed() could also come from output that is no XML at all, so the
        // document is parsed once more to tell the two apart.
        QDomDocument document;
        QVERIFY2(document.setContent(result.out), qPrintable(result.out));
        // An unreachable repository fails the check.
        result = run(MaintenanceTool, { "ch", "--st", repositories.nginx.url("/missing").toString() }, folder);
        // Having no updates ends with 0 and not being able to ask ends with 1, so a script that
        // calls the tool can tell them apart by the code.
        QCOMPARE(result.exitCode, 1);
    }

    // One installation's life through the commands: install into a new
    // directory, list, check for updates, update, remove and purge with the
    // maintenance tool that the installation left.
    void lifecycle()
    {
        // The steps build on each other: each one starts from the installation that the step
        // before left in target, so they can't be reordered or run alone. The purge comes last
        // because it takes the tool away.
        RunFolder folder;
        const QString error = folder.make(RunFolder::Content::Repositories);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const Repositories &repositories = folder.repositories();
        const QString target = folder.filePath("target");
        const QString tool = target + "/maintenancetool";
        // Takes a program path instead of a Program, since the tool that the installation writes
        // is none of the shared binaries. It is run from its own installation folder and gets no
        // TargetDir.
        const auto command = [&folder](const QString &program, const QStringList &arguments) {
            return folder.run(program, arguments);
        };

        // The offline installer of the first version.
        const QString installer = folder.filePath("installer");
        // An installer of its own is packed here, because the shared offline installer contains
        // just org.flows.app and this test needs a package that brings others along.
        const QString packed = pack({ "installer", "--config", m_dir.filePath("config.xml"), "--template",
                                      OKT_BASE_EXECUTABLE, "--offline-only", "--packages",
                                      folder.filePath("packages-v1"), installer });
        QVERIFY2(packed.isEmpty(), qPrintable(packed));
        Result result;

        // Without a terminal nobody can confirm the run.
        result = command(installer, { "install", "org.flows.extra", "--root", target, "--accept-licenses" });
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.contains("User input is required but the output device is not associated with a "
                                     "terminal.\n"),
                 qPrintable(result.err));
        // The refused run must leave no installation, or the next step would no longer start from
        // an empty place.
        QVERIFY(!QFileInfo::exists(tool));

        result = command(installer, { "install", "org.flows.extra", "--root", target, "--accept-licenses",
                                              "--confirm-command" });
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        QVERIFY(result.err.contains("Components installed successfully\n"));
        // Just org.flows.extra was asked for, yet the files of app and lib are expected too, so
        // the installation has to add the further components itself. The file name is the message
        // of the check, so a failure says which one is absent.
        for (const char *file : { "app.txt", "lib.txt", "extra.txt", "scripted", "maintenancetool", "components.xml" })
            QVERIFY2(QFileInfo::exists(target + "/" + file), file);

        result = command(tool, { "list" });
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(listed(result.out, "localpackages", "package"),
                 (QStringList { "org.flows.app 1.0", "org.flows.extra 1.0", "org.flows.lib 1.0" }));

        result = command(tool, { "check-updates", "--st", repositories.v1 });
        QVERIFY2(result.err.contains("Warning: There are currently no updates available.\n"), qPrintable(result.err));
        result = command(tool, { "ch", "--st", repositories.v2 });
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(listed(result.out, "updates", "update", "id"), QStringList { "org.flows.app 1.1" });

        // No update for the named component: nothing to do.
        result = command(tool, { "update", "org.flows.lib", "--st", repositories.v2, "--confirm-command" });
        // Code 5 means that there was nothing to do. It is kept apart from 0, which would claim an
        // update, and from 1, which would claim a failure. The repository does have an update at
        // this point, only not for the named component.
        QCOMPARE(result.exitCode, 5);
        result = command(tool, { "up", "--st", repositories.v2, "--confirm-command", "--accept-licenses" });
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        QVERIFY(result.err.contains("Components updated successfully.\n"));
        QVERIFY(QFileInfo::exists(target + "/app.txt"));
        // Of the three components only org.flows.app moves, from 1.0 to 1.1; the other two keep
        // the versions recorded at installation.
        QCOMPARE(listed(command(tool, { "list" }).out, "localpackages", "package"),
                 (QStringList { "org.flows.app 1.1", "org.flows.extra 1.0", "org.flows.lib 1.0" }));

        result = command(tool, { "remove", "org.flows.extra", "--confirm-command" });
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        QVERIFY(result.err.contains("Components uninstalled successfully\n"));
        QVERIFY(!QFileInfo::exists(target + "/extra.txt"));
        // The file "scripted" goes together with extra.txt when org.flows.extra is removed, while
        // the file of org.flows.lib has to stay.
        QVERIFY(!QFileInfo::exists(target + "/scripted"));
        QVERIFY(QFileInfo::exists(target + "/lib.txt"));
        QCOMPARE(listed(command(tool, { "list" }).out, "localpackages", "package"),
                 (QStringList { "org.flows.app 1.1", "org.flows.lib 1.0" }));

        result = command(tool, { "purge", "--confirm-command" });
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        QVERIFY(result.err.contains("Complete uninstallation was chosen.\n"));
        // The whole folder has to be gone, including the maintenance tool that was doing the work.
        QVERIFY(!QFileInfo::exists(target));
    }

    // Each outcome of a headless run has its own exit code, and a failure
    // says why in an error line on standard error; a failure nobody
    // cancelled never reads as cancelled.
    void exitCodes_data()
    {
        // These rows show three of the codes: 0 for done, 1 for failed and 3 for cancelled. Other
        // tests cover 2 for wrong usage, 4 for declined and 5 for nothing to do.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("line"); // on standard error
        // Both switches together answer the licence and the confirmation in advance, so that a row
        // fails for its own reason and not for want of a terminal.
        const QStringList confirmed { "--accept-licenses", "--confirm-command" };
        QTest::newRow("installed") << QStringList { "install", "plain" } + confirmed << 0
                                   << "Components installed successfully";
        QTest::newRow("not enough disk space") << QStringList { "install", "huge" } + confirmed << 1
                                               << "Critical: Not enough disk space";
        QTest::newRow("failing operation, nobody to answer") << QStringList { "install", "failing" } + confirmed << 1
                                                             << "Critical: Execution failed (Unexpected exit code: 1): \"/bin/false\"";
        // The same failing package as in the row before. The automatic answer to the error
        // question is the sole difference, and it turns the failure, 1, into a cancelled run, 3.
        QTest::newRow("failing operation, answered Cancel")
            << QStringList { "install", "failing", "--auto-answer", "installationErrorWithCancel=Cancel" } + confirmed
            << 3 << "Installation canceled.";
        QTest::newRow("directory in a file's place")
            << QStringList { "install", "blocked" } + confirmed << 1
            << "Critical: Cannot create directory \"/dev/null/sub\": Not a directory";
        QTest::newRow("component not found") << QStringList { "install", "no.such.thing" } + confirmed << 1
                                             << "Critical: Cannot select no.such.thing. Component(s) not found.";
        QTest::newRow("no terminal to confirm on") << QStringList { "install", "plain", "--accept-licenses" } << 1
                                                   << "User input is required but the output device is not "
                                                      "associated with a terminal.";
        QTest::newRow("script error at run time") << QStringList { "install", "scripted" } + confirmed << 1
                                                  << "Error in function createOperations of ";
        // Finding nothing is a valid result of a search, so the code stays 0 and the message is
        // information.
        QTest::newRow("search without a match") << QStringList { "search", "nothing" } << 0
                                                << "No matching packages found.";
    }

    void exitCodes()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, line);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString target = dir.filePath("target");
        // Every row gets a target in its own temporary folder, also the search, which doesn't
        // install anything.
        const Result result = runProcess(path(CasesInstaller), arguments + QStringList { "--root", target }, dir.path());
        QVERIFY2(result.exitCode == exitCode, qPrintable(QString::number(result.exitCode) + "\n" + result.err));
        QVERIFY2(result.err.contains(line), qPrintable(result.err));
        // Limited to the failures, because the cancelled row ends with 3 and has to show exactly
        // the text that is forbidden here. A failed run must not leave a maintenance tool, which
        // would make the target look installed.
        if (exitCode == 1) {
            QVERIFY2(!result.err.contains("Installation canceled"), qPrintable(result.err));
            QVERIFY(!QFileInfo::exists(target + "/maintenancetool"));
        }
        // Standard output carries results only.
        QVERIFY2(!result.out.contains("Critical") && !result.out.contains("Arguments"), qPrintable(result.out));
    }

    // A target below a file is refused with the real cause before anything
    // runs, for every user (an ordinary one too: the unprivileged run of
    // this test); no rights would help.
    void targetBelowAFile()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(writeFile(dir.filePath("file"), "a file\n"));
        // "file" is a regular file, so the two levels below it can't be created by anybody. The
        // system reports ENOTDIR whatever the rights of the user are, which is why a request for
        // more rights would be misleading.
        const QString target = dir.filePath("file/sub/app");
        const Result result = runProcess(path(CasesInstaller), { "install", "plain", "--root", target,
                                                                 "--accept-licenses", "--confirm-command" },
                                         dir.path());
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.contains("Cannot create directory \"" + target + "\": Not a directory\n"),
                 qPrintable(result.err));
        // The first letter is left out of "dministrator" so that the word is found with a capital
        // and with a small letter.
        QVERIFY2(!result.err.contains("elevate") && !result.err.contains("dministrator"), qPrintable(result.err));
    }

    // A script error names the script file and the line of the throw.
    void scriptErrorNamesFileAndLine()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const Result result = runProcess(path(CasesInstaller), { "install", "scripted", "--root", dir.filePath("t"),
                                                                 "--accept-licenses", "--confirm-command" },
                                         dir.path());
        QCOMPARE(result.exitCode, 1);
        // The script runs from a location whose full path isn't known in advance, so the pattern
        // accepts any quoted path that contains the package name and ends in install.qs. The
        // function, the line number and the text of the exception are fixed.
        static const QRegularExpression expected(
            "Error in function createOperations of \"[^\"]*scripted[^\"]*install\\.qs\", line 3: Error: no operations today");
        QVERIFY2(expected.match(result.err).hasMatch(), qPrintable(result.err));
        // The cause is in the script itself, so advice to clear the cache would send the user the
        // wrong way.
        QVERIFY(!result.err.contains("clearing the cache"));
    }

    // Answers on a terminal: "No" and a rejected licence are declined (4),
    // not cancelled and not done, with the line that says so; a Yes/No
    // question takes y, yes, n and no in any case.
    void declined_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("occupied"); // the target holds a file of its own
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("line");
        const QStringList confirmed { "install", "plain", "--accept-licenses", "--confirm-command" };
        const QString notConfirmed = "is not empty and was not confirmed.";
        // --confirm-command is left out here so that the general question is asked at all. In the
        // rows with confirmed it is answered beforehand, and the question that remains is the one
        // about the non-empty folder.
        QTest::newRow("n at the question") << QStringList { "install", "plain", "--accept-licenses" } << false
                                           << "Yes|No" << "n\n" << 4 << "Installation aborted.";
        QTest::newRow("NO at the question") << QStringList { "install", "plain", "--accept-licenses" } << false
                                            << "Yes|No" << "NO\n" << 4 << "Installation aborted.";
        // The reverse of the rows above: the run is confirmed but the licence isn't accepted, so
        // the licence question is the one that stops it. It has three choices, and the single
        // letter r is enough to reject.
        QTest::newRow("licence rejected") << QStringList { "install", "licensed", "--confirm-command" } << false
                                          << "Accept|Reject|Show" << "r\n" << 4 << "";
        QTest::newRow("n at the non-empty folder") << confirmed << true << "Yes|No" << "n\n" << 4 << notConfirmed;
        QTest::newRow("No at the non-empty folder") << confirmed << true << "Yes|No" << "No\n" << 4 << notConfirmed;
        QTest::newRow("no at the non-empty folder") << confirmed << true << "Yes|No" << "no\n" << 4 << notConfirmed;
        // These two rows show that the same question lets the installation go on, so the refusals
        // above aren't just the result of any input.
        QTest::newRow("Y at the non-empty folder") << confirmed << true << "Yes|No" << "Y\n" << 0
                                                   << "Components installed successfully";
        QTest::newRow("yes at the non-empty folder") << confirmed << true << "Yes|No" << "yes\n" << 0
                                                     << "Components installed successfully";
    }

    void declined()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, occupied);
        QFETCH(QString, prompt);
        QFETCH(QString, answer);
        QFETCH(int, exitCode);
        QFETCH(QString, line);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString target = dir.filePath("target");
        // okt_ptyrun waits until the prompt appears and then types the answer. The newline belongs
        // to the answer, because the terminal hands the input to the program line by line.
        const Result result = runAtQuestion(dir, arguments, occupied, { "--expect", prompt, "--send", answer });
        QVERIFY2(result.exitCode == exitCode, qPrintable(QString::number(result.exitCode) + "\n" + result.out));
        QVERIFY2(result.out.contains(line), qPrintable(result.out));
        // An answer that wasn't understood would lead to a second question and could still end
        // with the expected code, so its message is ruled out separately.
        QVERIFY(!result.out.contains("Invalid answer"));
        // The tool has to exist exactly when the run succeeded. The user's own file has to survive
        // in both cases, also when installing into the folder was allowed.
        QCOMPARE(QFileInfo::exists(target + "/maintenancetool"), exitCode == 0);
        if (occupied)
            QVERIFY(QFileInfo::exists(target + "/own.txt"));
    }

    // Without a terminal nobody can confirm a non-empty folder: a failure
    // that says how to confirm it.
    void occupiedFolderWithoutTerminal()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString target = dir.filePath("target");
        QVERIFY(writeFile(target + "/own.txt", "mine\n"));
        const Result result = runProcess(path(CasesInstaller), { "install", "plain", "--root", target,
                                                                 "--accept-licenses", "--confirm-command" },
                                         dir.path());
        // A failure, 1, where declined() expects 4 for the same folder: nobody has said no, there
        // was just nobody to ask. --confirm-command doesn't cover this question, so the message
        // has to name the automatic answer that does.
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.contains("nobody can confirm installing into it"), qPrintable(result.err));
        QVERIFY(result.err.contains("--auto-answer OverwriteTargetDirectory=Yes"));
        QVERIFY(!QFileInfo::exists(target + "/maintenancetool"));
    }

    // Ctrl+C or SIGTERM at a console question ends the run at once, as
    // cancelled, before anything is installed.
    void signalAtQuestion_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("occupied");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QStringList>("interrupt");
        // \x03 is the character that Ctrl+C produces. The terminal turns it into SIGINT for the
        // program in the foreground, so this row takes the same way as a real key press. No
        // newline follows, as the signal doesn't wait for the end of a line.
        const QStringList ctrlC { "--send", "\x03" };
        // Sent by okt_ptyrun as a signal and not through the terminal. The steps are strings, so
        // SIGTERM is passed as its number, 15.
        const QStringList term { "--signal", QString::number(SIGTERM) };
        // question leaves the confirmation open and folder gives it in advance, so the same signal
        // is tried at two different places of the run. The licence row adds a third.
        const QStringList question { "install", "plain", "--accept-licenses" };
        const QStringList folder { "install", "plain", "--accept-licenses", "--confirm-command" };
        QTest::newRow("Ctrl+C at the question") << question << false << "Yes|No" << ctrlC;
        QTest::newRow("SIGTERM at the question") << question << false << "Yes|No" << term;
        QTest::newRow("Ctrl+C at the licence") << QStringList { "install", "licensed", "--confirm-command" } << false
                                               << "Accept|Reject|Show" << ctrlC;
        QTest::newRow("Ctrl+C at the non-empty folder") << folder << true << "Yes|No" << ctrlC;
        QTest::newRow("SIGTERM at the non-empty folder") << folder << true << "Yes|No" << term;
    }

    void signalAtQuestion()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, occupied);
        QFETCH(QString, prompt);
        QFETCH(QStringList, interrupt);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString target = dir.filePath("target");
        const Result result = runAtQuestion(dir, arguments, occupied, QStringList { "--expect", prompt } + interrupt);
        // Code 3, cancelled, and not 4 as for an answer of no. The absence of plain.txt and of the
        // maintenance tool shows that the run ended at the question and didn't go on in the
        // background.
        QVERIFY2(result.exitCode == 3, qPrintable(QString::number(result.exitCode) + "\n" + result.out));
        QVERIFY2(result.out.contains("while waiting for an answer: canceled, nothing more was started."),
                 qPrintable(result.out));
        QVERIFY(!result.out.contains("Installing component"));
        QVERIFY(!QFileInfo::exists(target + "/maintenancetool"));
        QVERIFY(!QFileInfo::exists(target + "/plain.txt"));
    }

    // A signal during the run cancels it for real, saying that the step
    // under way is finished first; one that comes while the maintenance
    // tool is committed is too late, which is said, and the run ends as the
    // success it is.
    void signalDuringTheRun_data()
    {
        // A fault names a signal and the point of the run at which it arrives. The first row sends
        // SIGINT, number 2, at an operation, while the changes can still be undone; the second
        // sends SIGTERM, number 15, at the commit, when they can't, and therefore expects 0.
        QTest::addColumn<QByteArray>("fault");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("line");
        QTest::newRow("at an operation") << QByteArray("int:install-operation") << 3
                                         << "Received signal 2 (Interrupt): canceling. The file or step under way is "
                                            "finished first, then the changes made so far are undone.";
        QTest::newRow("at the commit of the maintenance tool")
            << QByteArray("term:commit") << 0
            << "Received signal 15 (Terminated): too late to cancel, the changes were already complete.";
    }

    void signalDuringTheRun()
    {
        QFETCH(QByteArray, fault);
        QFETCH(int, exitCode);
        QFETCH(QString, line);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString target = dir.filePath("target");
        // Set in the environment of the test process, from where the program inherits it. It has
        // to be cleared directly after the run and before the first check, since a failed QVERIFY2
        // returns from the function and would leave the fault active for all later runs.
        qputenv("OKT_FAULT_INJECTION", fault);
        const Result result = runProcess(path(CasesInstaller), { "install", "plain", "--root", target,
                                                                 "--accept-licenses", "--confirm-command" },
                                         dir.path());
        qunsetenv("OKT_FAULT_INJECTION");
        QVERIFY2(result.exitCode == exitCode, qPrintable(QString::number(result.exitCode) + "\n" + result.err));
        QVERIFY2(result.err.contains(line + "\n"), qPrintable(result.err));
        // A cancel that the run may have been asked for is followed by the
        // news that it came too late; nothing else is said of the signal.
        QVERIFY2(result.err.lastIndexOf("Received signal") == result.err.indexOf(line), qPrintable(result.err.right(900)));
        // Cancelled has to mean undone: neither the tool nor the success message may remain after
        // 3, and both must be there after 0.
        QCOMPARE(QFileInfo::exists(target + "/maintenancetool"), exitCode == 0);
        QCOMPARE(result.err.contains("Components installed successfully"), exitCode == 0);
    }

    // Without a display and without a command word there is nothing to show
    // a wizard on: one line that says so, never an abort.
    void noDisplay_data()
    {
        // A parameter or a switch doesn't replace the command word, so these rows all ask for the
        // wizard, as a double click would.
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("no arguments") << QStringList();
        QTest::newRow("a parameter only") << QStringList { "A=1" };
        QTest::newRow("verbose") << QStringList { "-d" };
    }

    void noDisplay()
    {
        QFETCH(QStringList, arguments);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const Result result = runOn(NoDisplay, path(CasesInstaller), arguments, dir.path());
        // A crash wouldn't count as 1 here by accident of its signal, because runOn() takes over
        // the exit code of a normal end only.
        QVERIFY2(result.exitCode == 1, qPrintable(QString::number(result.exitCode) + "\n" + result.err));
        QVERIFY2(result.err.contains("No display is available for the graphical installer. Headless use needs a "
                                     "command word, for example \"" + path(CasesInstaller) + " install\""),
                 qPrintable(result.err));
        QCOMPARE(result.err.count("No display"), 1);
    }

    // The maintenance tool of an installation: removing what is not there or
    // cannot go fails and removes nothing; installing what is there leaves
    // nothing to do.
    void maintenanceExitCodes()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString target = dir.filePath("target");
        // Both packages go in with one run. "plain" can be removed later and "forced" can't, which
        // gives the steps below one of each kind.
        Result result = runProcess(path(CasesInstaller), { "install", "plain", "forced", "--root", target,
                                                           "--accept-licenses", "--confirm-command" },
                                   dir.path());
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        const QString tool = target + "/maintenancetool";

        // One of the two names is good. The command still has to fail as a whole and leave
        // plain.txt alone, so that a mistyped name doesn't lead to half a removal.
        result = runProcess(tool, { "remove", "not.there", "plain", "--confirm-command" }, dir.path());
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.contains("Cannot uninstall component not.there. Component not found in install tree."),
                 qPrintable(result.err));
        QVERIFY(result.err.contains("Critical: Cannot uninstall not.there: not installed or not removable. "
                                    "Nothing was removed."));
        QVERIFY(QFileInfo::exists(target + "/plain.txt"));

        result = runProcess(tool, { "remove", "forced", "--confirm-command" }, dir.path());
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.contains("Critical: Cannot uninstall forced"), qPrintable(result.err));
        QVERIFY(QFileInfo::exists(target + "/forced.txt"));

        result = runProcess(tool, { "install", "plain", "--confirm-command" }, dir.path());
        // The component is installed already, so the code is 5. This has to come before the
        // removal of "plain" below, after which the same command would have something to do.
        QVERIFY2(result.exitCode == 5, qPrintable(result.err));

        result = runProcess(tool, { "remove", "--confirm-command" }, dir.path());
        // The switch alone names no component, which is wrong usage, 2, and not a failed removal.
        QCOMPARE(result.exitCode, 2);

        result = runProcess(tool, { "remove", "plain", "--confirm-command" }, dir.path());
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        QVERIFY(!QFileInfo::exists(target + "/plain.txt"));
        // A removal is called so, and the room it gives back is freed.
        QVERIFY2(result.err.contains("Removal finished!") && !result.err.contains("Update finished"),
                 qPrintable(result.err));
        QVERIFY(!result.err.contains("Installation will use"));
    }

    // Wrong usage is refused before anything runs, naming the word, with the
    // usage code; it never starts the wizard.
    void wrongUsage_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");
        QTest::addColumn<Program>("program");
        // The words are one letter short of real commands. Starting the wizard for them would
        // surprise a script that waits for the result of a command.
        QTest::newRow("mistyped command") << QStringList { "instal", "plain" } << "Unknown command \"instal\"." << CasesInstaller;
        QTest::newRow("mistyped command alone") << QStringList { "lst" } << "Unknown command \"lst\"." << CasesInstaller;
        QTest::newRow("word after a parameter") << QStringList { "A=1", "stray" } << "Unknown command \"stray\"." << CasesInstaller;
        // %1 stands for the target folder, which doesn't exist yet when the rows are made.
        // wrongUsage() puts the path in, so "--rot=%1" becomes "--rot=" followed by the target of
        // that run.
        QTest::newRow("mistyped option with a value")
            << QStringList { "--rot=%1", "install", "plain", "--confirm-command" } << "Unknown option: rot" << CasesInstaller;
        QTest::newRow("mistyped switch") << QStringList { "install", "plain", "--root", "%1", "--confirm-comand" }
                                         << "Unknown option: confirm-comand" << CasesInstaller;
        QTest::newRow("argument for a command without arguments") << QStringList { "purge", "extra" }
                                                                  << "The command \"purge\" takes no arguments; "
                                                                     "\"extra\" given." << CasesInstaller;
        QTest::newRow("two commands") << QStringList { "list", "install" }
                                      << "2 commands provided, only one can be used at a time." << CasesInstaller;
        QTest::newRow("command after a word") << QStringList { "app", "install" }
                                              << "Found command but it is not given as the first positional "
                                                 "argument. \"app\" given." << CasesInstaller;
        // Run on the maintenance tool, because an installer would refuse the list command itself
        // with another message, also with code 2, before the expression mattered.
        QTest::newRow("invalid pattern of list") << QStringList { "list", "(" }
                                                 << "Invalid regular expression \"(\": missing closing parenthesis"
                                                 << MaintenanceTool;
        QTest::newRow("invalid pattern of search") << QStringList { "search", "([" }
                                                   << "Invalid regular expression \"([\"" << CasesInstaller;
        QTest::newRow("invalid pattern of a filter")
            << QStringList { "search", "--type", "package", "--fp", "DisplayName=(" }
            << "Invalid regular expression \"(\"" << CasesInstaller;
        // The rows without a value rely on the option being the last argument. They use the cases
        // installer, to which withInstallation() adds nothing; on the maintenance tool the added
        // TargetDir would follow the option and be taken for its value.
        QTest::newRow("cache path without its value") << QStringList { "search", "--cache-path" }
                                                      << "Missing value after \"--cache-path\"." << CasesInstaller;
        QTest::newRow("temporary repository without its value")
            << QStringList { "install", "plain", "--root", "%1", "--st" } << "Missing value after \"--st\"."
            << CasesInstaller;
        QTest::newRow("root without its value, no command") << QStringList { "--root" }
                                                            << "Missing value after \"--root\"." << CasesInstaller;
        // An automatic answer has the form name=button. Here the button is absent altogether, and
        // in the next row it is there but isn't one that QMessageBox knows.
        QTest::newRow("answer without a button")
            << QStringList { "install", "plain", "--root", "%1", "--auto-answer", "foo" }
            << "Incorrect arguments for auto-answer" << CasesInstaller;
        QTest::newRow("answer with an unknown button")
            << QStringList { "install", "plain", "--root", "%1", "--aa", "foo=Maybe" }
            << "Invalid button value QMessageBox::Maybe" << CasesInstaller;
        QTest::newRow("thread count that is no number")
            << QStringList { "install", "plain", "--root", "%1", "--mco", "abc" }
            << "Invalid value for 'max-concurrent-operations'." << CasesInstaller;
    }

    void wrongUsage()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        QFETCH(Program, program);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString target = dir.filePath("target");
        // Replaces the placeholder in all arguments at once; rows without it pass unchanged.
        // QFETCH made a copy, so the data table isn't affected.
        arguments.replaceInStrings("%1", target);
        // Run without a display, so that a wizard started by mistake ends in an error with another
        // code instead of opening a window and waiting.
        const Result result = runOn(NoDisplay, path(program), withInstallation(program, arguments), dir.path());
        QVERIFY2(result.exitCode == 2, qPrintable(QString::number(result.exitCode) + "\n" + result.err));
        QVERIFY2(result.err.contains(error), qPrintable(result.err));
        QCOMPARE(result.out, QString());
        // A target that doesn't exist afterwards shows that the refusal came before the first
        // change on disk, even for rows that are otherwise complete install commands.
        QVERIFY(!QFileInfo::exists(target));
    }

    // The short platform option that the help advertises reaches Qt: the
    // wizard starts without a display and its control script cancels.
    void shortPlatformOption()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(writeFile(dir.filePath("cancel.qs"), cancellingControlScript));
        // runOn() has removed QT_QPA_PLATFORM, so "-p offscreen" is the one thing that can select
        // the platform. If the option got lost, the run would end with 1 and the message that
        // noDisplay() expects; 3 shows that the wizard started and the script cancelled it.
        const Result result = runOn(NoDisplay, path(CasesInstaller),
                                    { "-p", "offscreen", "--script", dir.filePath("cancel.qs") }, dir.path());
        QVERIFY2(result.exitCode == 3, qPrintable(result.err));
    }

    // Results on standard output, everything else on standard error: the
    // listing alone is a valid XML document, also in verbose mode.
    void streams_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // The second row gives the verbose switch twice, before the command and after it, so both
        // places are covered.
        QTest::newRow("list") << QStringList { "list" };
        QTest::newRow("verbose list") << QStringList { "-d", "list", "--verbose" };
    }

    void streams()
    {
        QFETCH(QStringList, arguments);
        const Result result = run(MaintenanceTool, arguments);
        QCOMPARE(result.exitCode, 0);
        QDomDocument document;
        QString message;
        // The output is parsed as a whole, so a single log line before or after the document makes
        // this fail. The parser's own message is added to the failure text.
        QVERIFY2(document.setContent(result.out, &message), qPrintable(message + "\n" + result.out));
        QCOMPARE(document.documentElement().tagName(), QString("localpackages"));
        // The logged arguments show that the log was written during this run and went to the other
        // stream. The bracket closes the prefix that stands before each logged line.
        QVERIFY2(result.err.contains("] Arguments: "), qPrintable(result.err));
        const Result version = run(MaintenanceTool, { "--version" });
        QVERIFY(version.out.startsWith("OKT Version: "));
        // Asking for the version is expected to log nothing at all, so a script can read either
        // stream without filtering.
        QCOMPARE(version.err, QString());
    }

    // A result that cannot be written is a failure that says so; a reader
    // that has gone ends the run with SIGPIPE, as the shell expects.
    void unwritableOutput_data()
    {
        QTest::addColumn<Program>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Output>("output");
        QTest::addColumn<QString>("cause");
        // The system's own texts for ENOSPC and EBADF, the errors that the two ways of runInto()
        // provoke.
        const QString full = "No space left on device";
        const QString closed = "Bad file descriptor";
        QTest::newRow("list into /dev/full") << MaintenanceTool << QStringList { "list" } << FullDevice << full;
        QTest::newRow("list, output closed") << MaintenanceTool << QStringList { "list" } << ClosedOutput << closed;
        QTest::newRow("search into /dev/full")
            << CasesInstaller << QStringList { "search", "--type", "package", "plain" } << FullDevice << full;
        QTest::newRow("alias search into /dev/full")
            << CasesInstaller << QStringList { "search", "bundle" } << FullDevice << full;
        QTest::newRow("version into /dev/full") << MaintenanceTool << QStringList { "--version" } << FullDevice << full;
        QTest::newRow("version, output closed") << MaintenanceTool << QStringList { "--version" } << ClosedOutput
                                                << closed;
        QTest::newRow("help into /dev/full") << OnlineInstaller << QStringList { "--help" } << FullDevice << full;
        QTest::newRow("command help, output closed")
            << OnlineInstaller << QStringList { "install", "--help" } << ClosedOutput << closed;
        // There is no cause to look for in this row, because the signal ends the program before it
        // could report one; unwritableOutput() returns before it uses the column.
        QTest::newRow("list into a closed pipe") << MaintenanceTool << QStringList { "list" } << ClosedPipe << QString();
    }

    void unwritableOutput()
    {
        QFETCH(Program, program);
        QFETCH(QStringList, arguments);
        QFETCH(Output, output);
        QFETCH(QString, cause);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const Result result = runInto(output, path(program), withInstallation(program, arguments), dir.path());
        if (output == ClosedPipe) {
            // runInto() reports an end by a signal as a negative number. A normal exit, whatever
            // its code, therefore can't pass here.
            QCOMPARE(result.exitCode, -SIGPIPE);
            return;
        }
        QVERIFY2(result.exitCode == 1, qPrintable(QString::number(result.exitCode) + "\n" + result.err));
        const QString line = "Cannot write the result to standard output: " + cause + "\n";
        QVERIFY2(result.err.contains(line), qPrintable(result.err));
        // Output may be written in several pieces, each of which can fail. The error is still to
        // be reported once.
        QCOMPARE(result.err.count("Cannot write"), 1);
    }

    // COMMAND --help: that command's usage, options and an example.
    void commandHelp_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("usage");
        QTest::addColumn<QString>("option");
        QTest::newRow("install") << "install" << "install [<pkg|alias> ...]" << "--root <directory>";
        QTest::newRow("short form of search") << "se" << "search [<regexp>]" << "--filter-packages";
        // The newline right after the word shows that the usage line ends there, as purge takes no
        // arguments.
        QTest::newRow("purge") << "purge" << "purge\n" << "--confirm-command";
    }

    void commandHelp()
    {
        QFETCH(QString, word);
        QFETCH(QString, usage);
        QFETCH(QString, option);
        // Run on an installer, where purge itself would be refused. Help has to work regardless of
        // whether this binary could carry out the command.
        const Result result = run(OnlineInstaller, { word, "--help" });
        QCOMPARE(result.exitCode, 0);
        QVERIFY2(result.out.startsWith("Usage: ") && result.out.contains(usage), qPrintable(result.out));
        QVERIFY(result.out.contains(option));
        QVERIFY(result.out.contains("\nExample:\n"));
        QVERIFY(result.out.contains("\nExit codes:\n"));
        // Not the global help with every command.
        QVERIFY(!result.out.contains("clear contents of the local metadata cache"));
        // Together with the phrase excluded above, the limit notices when the text grows back into
        // the help for all commands.
        QVERIFY(result.out.count('\n') < 60);
    }

    // search finds the aliases the installer defines.
    void searchAliases()
    {
        // "bun" matches a part of the name "bundle", so the alias search uses the same partial
        // matching as the search for packages.
        Result result = run(CasesInstaller, { "search", "--type", "alias", "bun" });
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        QVERIFY2(result.out.contains("Name: bundle\n"), qPrintable(result.out + result.err));
        QVERIFY(!result.err.contains("No matching package aliases found."));
        // Without a type an alias that matches is listed alone.
        result = run(CasesInstaller, { "search", "bundle" });
        QCOMPARE(result.exitCode, 0);
        QVERIFY2(result.out.contains("Name: bundle\n"), qPrintable(result.out));
        // A matching alias ends the search, so the XML listing of packages must not follow. The
        // test search() covers the other way, where no alias matches and the packages are listed.
        QVERIFY(!result.out.contains("<availablepackages"));
    }

    // Errors name their cause: a repository without packages for this
    // installation, and a maintenance tool copied without its data file.
    void errorsNameTheirCause()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The repository can be read and is well formed but offers no package. That is a different
        // error from an unreachable one, and the message has to say so and name the address.
        QVERIFY(writeFile(dir.filePath("repo/Updates.xml"),
                          "<Updates><ApplicationName>{AnyApplication}</ApplicationName>"
                          "<ApplicationVersion>1.0</ApplicationVersion></Updates>"));
        // --st takes a URL, so the local folder is converted to its file form. The same string is
        // expected back in the message.
        const QString url = QUrl::fromLocalFile(dir.filePath("repo")).toString();
        Result result = run(OnlineInstaller, { "install", "x", "--root", dir.filePath("t"), "--st", url,
                                               "--cache-path", dir.filePath("cache"), "--confirm-command" });
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.contains("Cannot retrieve remote tree: no package for this installation in \"" + url),
                 qPrintable(result.err));

        // The maintenance tool of an installation, copied out of its folder.
        result = runProcess(path(CasesInstaller), { "install", "plain", "--root", dir.filePath("target"),
                                                    "--confirm-command" },
                            dir.path());
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        const QString copy = dir.filePath("elsewhere/maintenancetool");
        // QFile::copy doesn't create folders, so the destination has to be made first. It copies
        // the permissions too, which keeps the tool executable.
        QVERIFY(QDir().mkpath(dir.filePath("elsewhere")));
        QVERIFY(QFile::copy(dir.filePath("target/maintenancetool"), copy));
        result = runProcess(copy, { "list" }, dir.path());
        QCOMPARE(result.exitCode, 1);
        // The error has to be the very first output, because without its data the tool can't go on
        // to do anything else. The second check wants both data files and the folder where they
        // are expected, so the user knows what to copy.
        QVERIFY2(result.err.startsWith("Cannot read the installer data of \"" + copy + "\": No marker found"),
                 qPrintable(result.err));
        QVERIFY(result.err.contains("\"installer.dat\" and \"maintenancetool.dat\" in its installation folder \""
                                    + dir.filePath("elsewhere") + "\""));
    }

    // Progress of long work: elsewhere a plain line per phase and component,
    // which the installation log keeps too; on a terminal one line rewritten
    // in place.
    void progress()
    {
        RunFolder folder;
        const QString error = folder.make(RunFolder::Content::Repositories);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QString target = folder.filePath("target");
        // --root is left out here and added for each of the two runs, so that both install from
        // the start into folders of their own, "target" and "terminal". A second installation into
        // the same folder would meet a non-empty one.
        const QStringList arguments { "install", "org.flows.extra", "--st", folder.repositories().v1,
                                      "--cache-path", folder.cachePath(), "--accept-licenses", "--confirm-command" };
        const Result result = runProcess(path(OnlineInstaller), arguments + QStringList { "--root", target },
                                         folder.path());
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        const QString log = QString::fromUtf8(readFile(target + "/InstallationLog.txt"));
        // Each line is searched with the bracket that closes the log prefix and with its newline,
        // so it has to stand on a line of its own. The three are the named component and the two
        // that come with it.
        for (const QString &line : { QString("] Fetching latest update information...\n"),
                                     QString("] Loading component scripts...\n"),
                                     QString("] 3 of 3 components installed.\n") }) {
            QVERIFY2(result.err.contains(line), qPrintable(line + "\n" + result.err));
            QVERIFY2(log.contains(line), qPrintable(line + "\n" + log));
        }
        // A line per component, but none per operation or per downloaded byte.
        QVERIFY(result.err.contains("] 1 of 3 components installed.\n"));
        // Three operations were carried out as well, but of their progress only the final count
        // appears, as the next check confirms; components are counted one by one.
        QVERIFY(result.err.contains("] 3 of 3 operations completed.\n"));
        QVERIFY(!result.err.contains("1 of 3 operations completed."));
        QVERIFY(!result.err.contains("Archive: "));
        // A carriage return would mean that the rewriting meant for a terminal has leaked into a
        // file or a pipe.
        QVERIFY(!result.err.contains("\r"));

        const Result onTerminal = runOn(Terminal, path(OnlineInstaller),
                                        arguments + QStringList { "--root", folder.filePath("terminal") },
                                        folder.path());
        const QString &terminal = onTerminal.out;
        QVERIFY2(onTerminal.exitCode == 0, qPrintable(terminal));
        // The text is followed by the sequence that clears the rest of the line and a carriage
        // return, which puts the cursor back to the start. The next message then overwrites this
        // one, and a shorter text leaves no remains of a longer one.
        QVERIFY2(terminal.contains("1 of 3 components installed.\x1b[K\r"), qPrintable(terminal));
        // Download progress appears on the terminal alone; the first run had to do without it. In
        // the expression the bracket of the escape sequence is escaped so that it isn't read as
        // the start of a character class.
        QVERIFY(terminal.contains(QRegularExpression("Archive: .* - Total: .*\x1b\\[K\r")));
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
        // The cache path keeps the run away from the real cache of the user. The folder isn't
        // created beforehand, so a cache that doesn't exist has to count as cleared and not as an
        // error.
        const Result result = run(program, { "clear-cache", "--cache-path", dir.filePath("cache") });
        QCOMPARE(result.exitCode, 0);
        QVERIFY2(result.err.contains("Cache cleared successfully!\n"), qPrintable(result.err));
    }
};

// The test process starts other programs and shows nothing itself, so a QCoreApplication is enough
// and the test runs on machines without a display. The moc file is included below because a class
// with Q_OBJECT that is defined in a source file needs its generated code in the same file.
QTEST_GUILESS_MAIN(tst_CommandLine)
#include "tst_commandline.moc"
