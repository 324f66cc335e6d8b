// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include <app/argumentparser.h>

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include "processrun.h"

// Runs a real installer (the executable with content written by okt-pack) with
// command lines that its entry point answers itself (help, version, refusals)
// or hands on to one of its roles, and checks the exit code and both output
// streams.
class tst_Entry : public QObject
{
    Q_OBJECT

public:
    // What a table row expects from the run. The first four values describe standard output;
    // BannerOutput is looked for on standard error, with standard output empty. entry() chooses
    // its checks by this value.
    enum Output {
        NoOutput, // neither help nor version lines
        HelpOutput,
        HelpAllOutput,
        VersionOutput,
        BannerOutput // the first three version lines, shown by verbose graphical runs
    };
    // Makes the enum known to Qt's meta-type system, so that it can be the type of a test data
    // column.
    Q_ENUM(Output)

private:
    using Result = ProcessResult;

    // The path of the packed installer, shared by the static helpers. It is empty until
    // initTestCase() assigns through the returned reference; Qt Test runs that before the data
    // functions, which put the path into expected messages.
    static QString &program()
    {
        static QString installer;
        return installer;
    }

    static QStringList args(std::initializer_list<const char *> texts)
    {
        QStringList list;
        for (const char *text : texts)
            list.append(QString::fromLatin1(text));
        return list;
    }

    static Result run(const QStringList &arguments, const QString &workingDirectory)
    {
        return runProcess(program(), arguments, workingDirectory);
    }

    // The help text as the executable prints it: the parser's help with the
    // executable in the usage line, and a line end.
    static QString expectedHelp()
    {
        // A parser built in the test process supplies the reference text, so a changed option
        // description needs no change here.
        const ArgumentParser parser;
        const QString help = parser.helpText();
        const qsizetype lineEnd = help.indexOf(QLatin1Char('\n'));
        // Only the first line is rewritten, from this test's own path to the installer's, so the
        // same text further down would stay as it is.
        const QString usage =
            help.left(lineEnd).replace(QCoreApplication::arguments().constFirst(), program());
        // mid(lineEnd) still starts with the line break, so none is added between the usage line
        // and the rest.
        return usage + help.mid(lineEnd) + QLatin1Char('\n');
    }

    // Asks the installer itself with a further process run, so version checks compare two runs
    // with each other and hold no fixed version text. Empty lines are dropped, and callers must
    // split their own output the same way.
    static QStringList versionLines(const QString &directory)
    {
        return run(args({ "--version" }), directory).out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Holds the configuration, the control script and the packed installer, and is the working
    // directory of the runs. The folder is removed with the test object.
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                        | QFileDevice::ExeOwner));
        QFile config(m_dir.filePath(QStringLiteral("config.xml")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write("<?xml version=\"1.0\"?>\n<Installer><Name>Entry</Name><Version>1.0</Version>"
                     "<TargetDir>@HomeDir@/Entry</TargetDir><ControlScript>cancel.qs</ControlScript>"
                     "</Installer>\n");
        // Closing writes out buffered data; okt-pack reads the file from another process and could
        // otherwise find it incomplete.
        config.close();
        // The name must match ControlScript in the configuration, which gives it without a folder.
        QFile script(m_dir.filePath(QStringLiteral("cancel.qs")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(cancellingControlScript);
        script.close();
        program() = m_dir.filePath(QStringLiteral("installer"));
        QProcess pack;
        pack.start(QStringLiteral(OKT_PACK_EXECUTABLE),
                   { QStringLiteral("installer"), QStringLiteral("--config"), config.fileName(),
                     QStringLiteral("--template"), QStringLiteral(OKT_BASE_EXECUTABLE),
                     QStringLiteral("--online-only"), program() });
        // Waits up to two minutes. The result is also false if the packer could not be started, so
        // the exit code is read only after a finished run.
        QVERIFY(pack.waitForFinished(120000));
        QVERIFY2(pack.exitCode() == 0, pack.readAllStandardError().constData());
    }

    void entry_data()
    {
        // Each row below must stream its values in the order and with the exact types of these
        // four columns.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<Output>("output");
        // For exit code 2 a non-empty text must be the whole of standard error; otherwise it is a
        // required beginning. An empty text therefore leaves standard error unchecked.
        QTest::addColumn<QString>("errors");

        // Graphical runs show the wizard, which the control script cancels.
        const QString graphical;
        // The exit code of a wizard run that the control script cancelled. It shows that the
        // command line was accepted and reached the graphical role.
        const int cancelled = 3;
        // Wrong usage: the refusal, a pointer to the help and the usage code.
        const int usage = 2;
        // Follows a refusal when no help is printed. Rows that expect help on standard output
        // leave it out, as the refusal then stands alone.
        const QString hint = QStringLiteral("Run \"%1 --help\" for the commands and options.\n").arg(program());
        // The names are given in the order of the message, which need not be that of the command
        // line.
        const auto exclusive = [](const char *names) {
            return QStringLiteral("The following options are mutually exclusive: %1.\n")
                .arg(QLatin1String(names));
        };
        const QString twoCommands =
            QStringLiteral("2 commands provided, only one can be used at a time.\n");

        QTest::newRow("help") << args({ "--help" }) << 0 << HelpOutput << QString();
        QTest::newRow("h") << args({ "-h" }) << 0 << HelpOutput << QString();
        QTest::newRow("help-all") << args({ "--help-all" }) << 0 << HelpAllOutput << QString();
        // A request for help does not hide a refusal: the help goes to standard output, the
        // refusal to standard error, and the exit code is still 2.
        QTest::newRow("help with a refusal") << args({ "--help", "--system-proxy", "--no-proxy" })
                                             << usage << HelpOutput << exclusive("system-proxy, no-proxy");
        QTest::newRow("help-all with a refusal") << args({ "--help-all", "in", "li" }) << usage
                                                 << HelpAllOutput << twoCommands;
        QTest::newRow("help of an unknown command") << args({ "frob", "--help" }) << usage << HelpOutput
                                                    << QStringLiteral("Unknown command \"frob\".\n");
        QTest::newRow("proxy group") << args({ "--system-proxy", "--no-proxy" }) << usage << NoOutput
                                     << exclusive("system-proxy, no-proxy") + hint;
        // Two groups conflict here, and the message names just the first one.
        QTest::newRow("first group only")
            << args({ "--start-updater", "--start-uninstaller", "--system-proxy", "--no-proxy" }) << usage
            << NoOutput << exclusive("start-updater, start-uninstaller") + hint;
        // The short --sm is reported by its long name, while --updater keeps its own name instead
        // of becoming start-updater.
        QTest::newRow("updater synonym, short names") << args({ "--sm", "--updater" }) << usage
                                                      << NoOutput
                                                      << exclusive("start-package-manager, updater") + hint;
        // Three members of one group at once: --am is reported as accept-messages, and
        // default-answer comes last although it was given first.
        QTest::newRow("message group")
            << args({ "--default-answer", "--am", "--reject-messages", "install" }) << usage << NoOutput
            << exclusive("accept-messages, reject-messages, default-answer") + hint;
        QTest::newRow("server and client") << args({ "--start-server", "DEBUG", "--start-client", "x" })
                                           << usage << NoOutput << exclusive("start-server, start-client") + hint;
        // The version request is answered before the help and before the conflicting proxy
        // options, so the exit code is 0.
        QTest::newRow("version wins") << args({ "--version", "--help", "--system-proxy", "--no-proxy" })
                                      << 0 << VersionOutput << QString();
        QTest::newRow("v") << args({ "-v" }) << 0 << VersionOutput << QString();
        // The short and the long word count as two commands, even though they stand for the same
        // one.
        QTest::newRow("short and long command") << args({ "in", "install" }) << usage << NoOutput
                                                << twoCommands + hint;
        // "pkg" is not a command word and is not counted, which leaves li, search and purge.
        QTest::newRow("three commands") << args({ "li", "pkg", "search", "purge" }) << usage << NoOutput
                                        << QStringLiteral("3 commands provided, only one can be used "
                                                          "at a time.\n") + hint;
        // A single command word in second place gets a message of its own, which quotes the word
        // found in first place.
        QTest::newRow("command not first")
            << args({ "pkg", "install" }) << usage << NoOutput
            << QStringLiteral("Found command but it is not given as the first positional argument. "
                              "\"pkg\" given.\n") + hint;
        QTest::newRow("group message before command message")
            << args({ "--accept-messages", "--reject-messages", "in", "install" }) << usage << NoOutput
            << exclusive("accept-messages, reject-messages") + hint;
        // With no expected text, this row fixes the exit code and the empty standard output and
        // leaves the message open.
        QTest::newRow("repeated command word") << args({ "list", "list" }) << usage << NoOutput
                                               << QString();
        QTest::newRow("no arguments") << QStringList() << cancelled << NoOutput << graphical;
        QTest::newRow("upper-case word is no command") << args({ "INSTALL", "pkg" }) << usage << NoOutput
                                                       << QStringLiteral("Unknown command \"INSTALL\".\n") + hint;
        QTest::newRow("unknown option")
            << args({ "list", "pkg", "--bogus" }) << usage << NoOutput
            << QStringLiteral("Unknown option: bogus\n") + hint;
        // Letters after a single dash are read as separate options, so "-ar" is reported as "a,
        // r".
        QTest::newRow("single dash letters") << args({ "-ar", "x" }) << usage << NoOutput
                                             << QStringLiteral("Unknown option: a, r\n") + hint;
        // An option that Qt handles is not refused as unknown; the run goes on to the wizard.
        QTest::newRow("Qt's own option") << args({ "--reverse" }) << cancelled << NoOutput << graphical;
        QTest::newRow("missing value") << args({ "--root" }) << usage << NoOutput
                                       << QStringLiteral("Missing value after \"--root\".\n") + hint;
        QTest::newRow("checkupdates option") << args({ "--checkupdates" }) << usage << NoOutput << QString();
        QTest::newRow("help-all is known") << args({ "in", "--help-all" }) << 0 << HelpAllOutput
                                           << QString();
        QTest::newRow("verbose graphical banner") << args({ "-d" }) << cancelled << BannerOutput << graphical;
        QTest::newRow("verbose command, no banner") << args({ "-d", "list", "-d" }) << usage << NoOutput
                                                    << QString();
        // Words with an equals sign are not taken for unknown commands, also when the value
        // contains another one, as in "B=x=y".
        QTest::newRow("key=value stays positional") << args({ "A=1", "B=x=y" }) << cancelled << NoOutput
                                                    << graphical;
    }

    void entry()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(Output, output);
        QFETCH(QString, errors);

        const Result result = run(arguments, m_dir.path());
        // A refusal is all of standard error; a run logs there after it.
        if (exitCode == 2 && !errors.isEmpty())
            QCOMPARE(result.err, errors);
        else
            QVERIFY2(result.err.startsWith(errors), qPrintable(result.err));
        QCOMPARE(result.exitCode, exitCode);
        switch (output) {
        case NoOutput:
            // Log lines, refusals and the banner go to standard error.
            QCOMPARE(result.out, QString());
            break;
        case HelpOutput:
            QCOMPARE(result.out, expectedHelp());
            break;
        case HelpAllOutput: {
            // The program's help first, then Qt's generic options of a GUI application.
            const QString help = expectedHelp();
            // The generic options are inserted before the "Arguments:" section, so the plain help
            // is cut there and its two halves are checked at the start and the end of the output.
            const qsizetype argumentsStart = help.indexOf(QLatin1String("\nArguments:"));
            // Without the heading the index would be -1, and left() and mid() would not split the
            // text.
            QVERIFY(argumentsStart > 0);
            QVERIFY2(result.out.startsWith(help.left(argumentsStart)), qPrintable(result.out));
            QVERIFY2(result.out.contains(QLatin1String("-qwindowgeometry")), qPrintable(result.out));
            QVERIFY(result.out.endsWith(help.mid(argumentsStart)));
            // The option must be listed exactly once, although both the program's help and Qt's
            // generic options could contribute it.
            QCOMPARE(result.out.count(QLatin1String("--platform <plugin>")), 1);
            break;
        }
        case VersionOutput:
            QCOMPARE(result.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts), versionLines(m_dir.path()));
            // The comparison above would also hold for two equally wrong outputs, so the beginning
            // is fixed here.
            QVERIFY(result.out.startsWith(QLatin1String("OKT Version: ")));
            break;
        // Four non-empty lines are compared: the first three of --version, then the logged
        // arguments, with the program first and ", " between them.
        case BannerOutput:
            // The banner comes before start-up logs anything, on standard
            // error with the log lines.
            QCOMPARE(result.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(0, 4),
                     versionLines(m_dir.path()).mid(0, 3) << QStringLiteral("[0] Arguments: ")
                         + program() + QStringLiteral(", -d"));
            QCOMPARE(result.out, QString());
            break;
        }
    }

    // Each command word, short or long, reaches its command, which says so
    // on an online installer in its own words.
    void commandReachesItsCommand_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("exitCode"); // -1: not checked

        const QString target = m_dir.filePath(QStringLiteral("target"));
        // The rows fill in %1 at once with what the command cannot do. The purge row keeps its %1
        // until the loop below, where the command word replaces it.
        const QString warning = QStringLiteral("Warning: Cannot %1 with installer.\n");
        // One command by its long word; the loop turns each entry into two test rows. The extra
        // arguments come after "pkg".
        struct Row
        {
            const char *word;
            QStringList extra;
            QString line;
            int exitCode;
        };
        const Row rows[] = {
            { "check-updates", {}, warning.arg(QLatin1String("check updates")), 2 },
            { "list", {}, warning.arg(QLatin1String("list installed packages")), 2 },
            { "search", {}, QStringLiteral("Searching aliases with regular expression: \"pkg\"\n"), -1 },
            { "update", {}, warning.arg(QLatin1String("update packages")), 2 },
            { "install", { QStringLiteral("--root"), target },
              QStringLiteral("No components available with the current selection.\n"), 1 },
            { "remove", {}, warning.arg(QLatin1String("uninstall packages")), 2 },
            { "purge", {}, QStringLiteral("The command \"%1\" takes no arguments; \"pkg\" given.\n"), 2 },
            { "create-offline", { QStringLiteral("--root"), target },
              QStringLiteral("No filename specified for the generated installer, using default name:"), -1 },
            { "clear-cache", {}, QStringLiteral("] Arguments: "), -1 },
        };
        // The loop relies on the order of this list: the other word for a command stands directly
        // before its long one.
        const QStringList words = commandWords();
        for (const Row &row : rows) {
            const qsizetype index = words.indexOf(QLatin1String(row.word));
            // -1 means the word is missing, and 0 would leave no entry before it for index - 1.
            QVERIFY(index > 0);
            for (const QString &word : { words.at(index - 1), words.at(index) }) {
                // Commands without arguments get none, except purge, which
                // refuses "pkg" before it runs.
                const bool takesArguments = qstrcmp(row.word, "check-updates") != 0
                    && qstrcmp(row.word, "clear-cache") != 0;
                // For install this gives "install pkg --root <target>". replace() leaves a line
                // without %1 unchanged, whereas arg() would print a warning for it.
                QTest::addRow("command %s", qPrintable(word))
                    << QStringList { word } + (takesArguments ? QStringList { QStringLiteral("pkg") } : QStringList())
                        + row.extra
                    << QString(row.line).replace(QLatin1String("%1"), word) << row.exitCode;
            }
        }
    }

    void commandReachesItsCommand()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, line);
        QFETCH(int, exitCode);
        const Result result = run(arguments, m_dir.path());
        QCOMPARE(result.out, QString());
        // A part of standard error is enough, because log lines may stand around the message.
        QVERIFY2(result.err.contains(line), qPrintable(result.err));
        if (exitCode >= 0)
            QCOMPARE(result.exitCode, exitCode);
        // None of these runs may create the folder, not even those that name it with --root.
        QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("target"))));
    }

    // The elevated server's role gets every start-server value; these values
    // are refused (the detached production form is not among them).
    void invalidServerValues_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("unknown mode") << args({ "--start-server", "FOO,a,b" });
        // Unlike --root without a value, which is refused as wrong usage with 2, this reaches the
        // server role and ends with 1.
        QTest::newRow("no value") << args({ "--start-server" });
        QTest::newRow("short name") << args({ "--ss", "x" });
    }

    void invalidServerValues()
    {
        QFETCH(QStringList, arguments);
        const Result result = run(arguments, m_dir.path());
        // 1 tells the role's own refusal from the usage code 2 of the entry point.
        QCOMPARE(result.exitCode, 1);
        QVERIFY(!result.err.isEmpty());
        QVERIFY(!result.out.startsWith(QLatin1String("OKT Version")));
    }
};

// The test needs no GUI application of its own, since any wizard runs in the child process. It
// does create a QCoreApplication, whose arguments expectedHelp() reads.
QTEST_GUILESS_MAIN(tst_Entry)
#include "tst_entry.moc"
