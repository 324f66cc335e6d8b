#include <app/argumentparser.h>

#include <foundation/exitcodes.h>

#include <QtCore/QCommandLineOption>

#include <QtTest/QtTest>

// The option table as the parser holds it: flags, masking of logged
// arguments, the help listing and how the table's names parse.
class tst_ArgumentParser : public QObject
{
    Q_OBJECT

    static QStringList args(std::initializer_list<const char *> texts)
    {
        QStringList list;
        for (const char *text : texts)
            list.append(QString::fromLatin1(text));
        return list;
    }

private slots:
    void optionFlags_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("flags");

        const int cliOnly = ArgumentParser::CommandLineOnly;
        const int masked = ArgumentParser::Masked;
        QTest::newRow("root") << QStringLiteral("root") << cliOnly;
        QTest::newRow("t") << QStringLiteral("t") << cliOnly;
        QTest::newRow("accept-licenses") << QStringLiteral("accept-licenses") << cliOnly;
        QTest::newRow("file-query") << QStringLiteral("file-query") << cliOnly;
        QTest::newRow("rm is reject-messages") << QStringLiteral("rm") << cliOnly;
        QTest::newRow("hybrid, [CLI] text but no flag") << QStringLiteral("hybrid") << 0;
        QTest::newRow("type, [CLI] text but no flag") << QStringLiteral("type") << 0;
        QTest::newRow("platform") << QStringLiteral("platform") << 0;
        QTest::newRow("hidden checkupdates") << QStringLiteral("checkupdates") << 0;
        QTest::newRow("no such option") << QStringLiteral("no-such-option") << 0;
        QTest::newRow("start-server") << QStringLiteral("start-server") << masked;
        QTest::newRow("ss") << QStringLiteral("ss") << masked;
        QTest::newRow("start-client") << QStringLiteral("start-client") << masked;
        QTest::newRow("sc") << QStringLiteral("sc") << masked;
    }

    void optionFlags()
    {
        QFETCH(QString, name);
        QFETCH(int, flags);
        const ArgumentParser parser;
        QCOMPARE(parser.optionFlags(name), flags);
    }

    void secondRegistrationKeepsFlags()
    {
        ArgumentParser parser;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("root")));
        QVERIFY(!parser.addOption(QCommandLineOption(QStringLiteral("root")), ArgumentParser::Masked));
        QCOMPARE(parser.optionFlags(QStringLiteral("root")), int(ArgumentParser::CommandLineOnly));
    }

    void maskedArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("nothing masked")
            << args({ "prog", "install", "pkg", "--root", "/opt/x", "A=1" })
            << args({ "prog", "install", "pkg", "--root", "/opt/x", "A=1" });
        QTest::newRow("client name and key")
            << args({ "prog", "--start-client", "sock,key", "install" })
            << args({ "prog", "--start-client", "******", "install" });
        QTest::newRow("short server name")
            << args({ "prog", "--ss", "DEBUG,sock,key" }) << args({ "prog", "--ss", "******" });
        QTest::newRow("attached value")
            << args({ "prog", "--start-server=PRODUCTION,sock,key" })
            << args({ "prog", "--start-server=******" });
        QTest::newRow("next is an option")
            << args({ "prog", "--start-client", "--no-proxy" })
            << args({ "prog", "--start-client", "--no-proxy" });
        QTest::newRow("empty value")
            << args({ "prog", "--start-client", "", "x" })
            << args({ "prog", "--start-client", "", "x" });
        QTest::newRow("last argument")
            << args({ "prog", "install", "--start-client" })
            << args({ "prog", "install", "--start-client" });
        QTest::newRow("unmasked option with attached value")
            << args({ "prog", "--root=/opt/x" }) << args({ "prog", "--root=/opt/x" });
    }

    void maskedArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, expected);
        const ArgumentParser parser;
        QCOMPARE(parser.maskedArguments(arguments), expected);
    }

    void maskedProcessArguments()
    {
        // This test program is started without any masked option.
        const ArgumentParser parser;
        QCOMPARE(parser.maskedArguments(), QCoreApplication::arguments());
    }

    void helpListsOptionsInTableOrder()
    {
        const ArgumentParser parser;
        const QString help = parser.helpText();
        QStringList firstNames;
        const QStringList lines = help.split(QLatin1Char('\n'));
        for (const QString &line : lines) {
            static const QRegularExpression optionLine(QStringLiteral("^  --?([a-z-]+)"));
            const QRegularExpressionMatch match = optionLine.match(line);
            if (match.hasMatch())
                firstNames.append(match.captured(1));
        }
        const QStringList expected = args({
            "h", "help-all", "v", "d", "g", "ar", "at", "st", "sp", "np", "su", "sm", "sr", "t",
            "oi", "hb", "p", "nf", "nd", "ns", "sv", "i", "cl", "fp", "cp", "type", "am", "rm",
            "aa", "da", "al", "file-query", "c", "s", "ss", "sc", "q", "mco", "lang"
        });
        QCOMPARE(firstNames, expected);
        for (const char *hidden : { "cleanup-update", "updater", "checkupdates" })
            QVERIFY2(!help.contains(QLatin1String("--") + QLatin1String(hidden)), hidden);
        QVERIFY(help.contains(QLatin1String("[options] command <args> <key=value>")));
        QVERIFY(help.contains(QLatin1String("--type <package|alias>")));
        QVERIFY(help.contains(QLatin1String("--ss, --start-server <mode, socketname, key>")));
    }

    void commandsHelp()
    {
        const ArgumentParser parser;
        const QString expected = QStringLiteral(
            "\nOstrakit supports both GUI and headless mode. The installation operations can be "
            "invoked with the following commands and options. Note that the options marked with "
            "\"CLI\" are available in the headless mode only.\n"
            "\nCommands:\n"
            "  in, install - install default or selected packages and aliases - <pkg|alias ...>\n"
            "  ch, check-updates - show available updates information on maintenance tool\n"
            "  up, update - update all or selected packages - <pkg ...>\n"
            "  rm, remove - uninstall packages and their child components - <pkg ...>\n"
            "  li, list - list currently installed packages - <regexp for pkg>\n"
            "  se, search - search available aliases or packages - <regexp for pkg|alias>\n"
            "    Note: The --filter-packages option can be used to specify\n"
            "    additional filters for the search operation\n"
            "    Note: The --type option can be used to specify\n"
            "    the content type to search\n"
            "  co, create-offline - create offline installer from selected packages - <pkg ...>\n"
            "  cc, clear-cache - clear contents of the local metadata cache\n"
            "  pr, purge - uninstall all packages and remove entire program directory\n"
            "  COMMAND --help shows the usage, options and an example of one command.\n\n")
            + Ostra::exitCodesHelp().trimmed();
        QCOMPARE(parser.applicationDescription(), expected);
        // A second parser of the process shows the same text.
        QCOMPARE(ArgumentParser().applicationDescription(), expected);
    }

    void commandWordOrder()
    {
        const QStringList expected = args({ "in", "install", "ch", "check-updates", "up", "update", "rm",
                                     "remove", "li", "list", "se", "search", "co", "create-offline",
                                     "pr", "purge", "cc", "clear-cache" });
        QCOMPARE(commandWords(), expected);
    }

    // Every option form that a help shows parses to the option the line
    // names, with its value: the general help and each command's help.
    void helpFormsParse_data()
    {
        QTest::addColumn<QString>("help");
        QTest::newRow("general help") << ArgumentParser().helpText();
        for (const QString &word : commandWords())
            QTest::addRow("%s --help", qPrintable(word)) << commandHelpText(word, QStringLiteral("prog"));
    }

    void helpFormsParse()
    {
        QFETCH(QString, help);
        QVERIFY(!help.isEmpty());
        // "  -t, --root <directory>": the forms, then the value's name.
        static const QRegularExpression optionLine(QStringLiteral("^  (-[^ ,]+(?:, -[^ ,]+)*)( <[^>]*>)?(?:  .*)?$"));
        int lines = 0;
        for (const QString &line : help.split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch match = optionLine.match(line);
            if (!match.hasMatch())
                continue;
            ++lines;
            const QStringList forms = match.captured(1).split(QStringLiteral(", "));
            const bool takesValue = match.hasCaptured(2);
            QString longName = forms.constLast();
            while (longName.startsWith(QLatin1Char('-')))
                longName.remove(0, 1);
            for (const QString &form : forms) {
                ArgumentParser parser;
                QStringList arguments { QStringLiteral("prog"), form };
                if (takesValue)
                    arguments << QStringLiteral("some-value");
                parser.parse(arguments);
                QVERIFY2(parser.unknownOptionNames().isEmpty(),
                         qPrintable(form + QLatin1String(": unknown ") + parser.unknownOptionNames().join(u',')));
                QVERIFY2(parser.isSet(longName), qPrintable(form + QLatin1String(" does not set ") + longName));
                if (takesValue)
                    QCOMPARE(parser.value(longName), QStringLiteral("some-value"));
                QVERIFY2(parser.positionalArguments().isEmpty(), qPrintable(form));
            }
        }
        QVERIFY(lines > 2);
    }

    void parsing_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("setOption");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("unknown");

        QTest::newRow("single dash splits letters")
            << args({ "-ar" }) << QString() << QString() << args({ "a", "r" });
        QTest::newRow("double dash takes the name")
            << args({ "--ar", "file:///r" }) << QStringLiteral("add-repository") << QStringLiteral("file:///r") << QStringList();
        QTest::newRow("hidden option is known")
            << args({ "--checkupdates" }) << QStringLiteral("checkupdates") << QString() << QStringList();
        QTest::newRow("missing value counts as set")
            << args({ "install", "--root" }) << QStringLiteral("root") << QString() << QStringList();
        QTest::newRow("one letter after one dash")
            << args({ "-t", "/opt" }) << QStringLiteral("root") << QStringLiteral("/opt") << QStringList();
    }

    void parsing()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, setOption);
        QFETCH(QString, value);
        QFETCH(QStringList, unknown);
        ArgumentParser parser;
        parser.parse(QStringList(QStringLiteral("prog")) + arguments);
        QCOMPARE(parser.unknownOptionNames(), unknown);
        if (!setOption.isEmpty()) {
            QVERIFY(parser.isSet(setOption));
            QCOMPARE(parser.value(setOption), value);
        }
    }
};

QTEST_GUILESS_MAIN(tst_ArgumentParser)
#include "tst_argumentparser.moc"
