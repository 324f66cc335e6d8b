#include <app/sdkapp.h>

#include <formats/binarycontent.h>
#include <formats/fileio.h>
#include <formats/resources.h>
#include <foundation/errors.h>
#include <foundation/messageboxhandler.h>

#include <QtCore/QFile>
#include <QtCore/QLibraryInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUuid>
#include <QtTest/QtTest>

#include <vector>

using App = SDKApp<QCoreApplication>;

namespace {

// The command line the application object is made with (the test runner's
// own arguments go to QTest).
const char *const applicationArguments[] = {
    "A=1", "install", "A=2", "B=x=y", "--script", "/nonexistent/control.qs"
};

App *app() { return static_cast<App *>(QCoreApplication::instance()); }

QStringList capturedMessages;
void captureMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    capturedMessages.append(message);
}

} // namespace

// The start-up helpers of the application base on a real application object:
// key=value parameters, the repository lists, the control script option, the
// data file of a maintenance tool, meta resources and translations.
class tst_SDKApp : public QObject
{
    Q_OBJECT

private:
    // A file of filler bytes ending in a marker trailer with the given marker.
    static bool writeBinary(const QString &path, qint64 marker)
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(QByteArray(100, 'x'));
        for (const qint64 value : { qint64(0), qint64(0), qint64(0), qint64(32), marker,
                                    Ostra::BinaryContent::InstallerCookie })
            Ostra::writeInt64(&file, value);
        return true;
    }

private slots:
    void userArguments()
    {
        const QHash<QString, QString> parameters = app()->userArguments();
        QCOMPARE(parameters.size(), 2);
        QCOMPARE(parameters.value(QStringLiteral("A")), QStringLiteral("2"));
        QCOMPARE(parameters.value(QStringLiteral("B")), QStringLiteral("x=y"));
    }

    void controlScriptOption()
    {
        QTest::ignoreMessage(QtDebugMsg, "Script file does not exist.");
        QCOMPARE(app()->controlScript(), QStringLiteral("/nonexistent/control.qs"));
    }

    void repositories_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("logged");

        QTest::newRow("empty parts dropped")
            << QStringLiteral("file:///a,,file:///b")
            << QStringList { QStringLiteral("file:///a"), QStringLiteral("file:///b") }
            << QStringList { QStringLiteral("Adding custom repository: file:///a"),
                             QStringLiteral("Adding custom repository: file:///b") };
        QTest::newRow("credentials kept for the core, masked in the log")
            << QStringLiteral("https://user:secret@example.org/repo")
            << QStringList { QStringLiteral("https://user:secret@example.org/repo") }
            << QStringList { QStringLiteral("Adding custom repository: https://****@example.org/repo") };
        QTest::newRow("only commas") << QStringLiteral(",,") << QStringList() << QStringList();
    }

    void repositories()
    {
        QFETCH(QString, value);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, logged);
        for (const QString &line : std::as_const(logged))
            QTest::ignoreMessage(QtDebugMsg, qPrintable(line));
        QCOMPARE(App::repositories(value), expected);
    }

    void applyAutoAnswers_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<int>("answer");

        const auto entries = [](std::initializer_list<const char *> texts) {
            QStringList list;
            for (const char *text : texts)
                list.append(QString::fromLatin1(text));
            return list;
        };
        QTest::newRow("one answer") << entries({ "OverwriteTargetDirectory=Yes" }) << QString()
                                    << QStringLiteral("OverwriteTargetDirectory") << int(QMessageBox::Yes);
        QTest::newRow("text after a second = is not the button")
            << entries({ "a.id=Cancel=Ok" }) << QString() << QStringLiteral("a.id")
            << int(QMessageBox::Cancel);
        QTest::newRow("no standard button, earlier entry kept")
            << entries({ "first.id=Retry", "second.id=Maybe" })
            << QStringLiteral("Invalid button value QMessageBox::Maybe ") << QStringLiteral("first.id")
            << int(QMessageBox::Retry);
        QTest::newRow("entry without =") << entries({ "third.id=Ok", "lonely" })
                                         << QStringLiteral("Incorrect arguments for auto-answer")
                                         << QStringLiteral("third.id") << int(QMessageBox::Ok);
    }

    void applyAutoAnswers()
    {
        QFETCH(QStringList, entries);
        QFETCH(QString, error);
        QFETCH(QString, identifier);
        QFETCH(int, answer);
        QCOMPARE(app()->applyAutoAnswers(entries), error);
        // A stored answer is given without asking.
        const QMessageBox::StandardButton given = Ostra::MessageBoxHandler::showQuestion(
            nullptr, identifier, QStringLiteral("Title"), QStringLiteral("Text"),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Retry);
        QCOMPARE(int(given), answer);
    }

    void datFile_data()
    {
        QTest::addColumn<qint64>("marker");
        QTest::addColumn<QStringList>("dataFiles");
        QTest::addColumn<QString>("expected");

        const QString own = QCoreApplication::applicationName() + QLatin1String(".dat");
        QTest::newRow("installer") << Ostra::BinaryContent::InstallerMarker << QStringList { own }
                                   << QString();
        QTest::newRow("maintenance tool with its data file")
            << Ostra::BinaryContent::MaintenanceToolMarker
            << QStringList { QStringLiteral("other.dat"), own } << own;
        QTest::newRow("renamed maintenance tool, installer.dat never taken")
            << Ostra::BinaryContent::MaintenanceToolMarker
            << QStringList { QStringLiteral("installer.dat"), QStringLiteral("other.dat") }
            << QStringLiteral("other.dat");
        QTest::newRow("no data file at all: the expected name")
            << Ostra::BinaryContent::MaintenanceToolMarker << QStringList() << own;
    }

    void datFile()
    {
        QFETCH(qint64, marker);
        QFETCH(QStringList, dataFiles);
        QFETCH(QString, expected);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString binary = dir.filePath(QStringLiteral("tool"));
        QVERIFY(writeBinary(binary, marker));
        for (const QString &name : std::as_const(dataFiles)) {
            // Every data file carries the maintenance-tool marker.
            QVERIFY(writeBinary(dir.filePath(name), Ostra::BinaryContent::MaintenanceToolMarker));
        }
        QCOMPARE(App::datFile(binary), expected.isEmpty() ? QString() : dir.filePath(expected));
    }

    void datFileWithoutContentThrows()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString binary = dir.filePath(QStringLiteral("bare"));
        QFile file(binary);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
        file.close();
        QVERIFY_THROWS_EXCEPTION(Ostra::Error, App::datFile(binary));
    }

    void binaryFileIsTheExecutable()
    {
        QCOMPARE(App::binaryFile(), QCoreApplication::applicationFilePath());
    }

    void registerMetaResources()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile text(dir.filePath(QStringLiteral("hello.txt")));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("hello from the content");
        text.close();
        QFile qrc(dir.filePath(QStringLiteral("meta.qrc")));
        QVERIFY(qrc.open(QIODevice::WriteOnly));
        qrc.write("<RCC><qresource prefix=\"/installer-config\"><file>hello.txt</file></qresource></RCC>");
        qrc.close();
        const QString rcc = QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + QLatin1String("/rcc");
        QProcess process;
        process.setWorkingDirectory(dir.path());
        process.start(rcc, { QStringLiteral("--binary"), QStringLiteral("-o"), QStringLiteral("meta.rcc"),
                             QStringLiteral("meta.qrc") });
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 0);

        QFile empty(dir.filePath(QStringLiteral("empty.rcc")));
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();

        Ostra::ResourceBundle bundle;
        auto opened = QSharedPointer<Ostra::Resource>::create(dir.filePath(QStringLiteral("meta.rcc")));
        QVERIFY(opened->open());
        auto closed = QSharedPointer<Ostra::Resource>::create(dir.filePath(QStringLiteral("empty.rcc")));
        bundle.appendResource(closed);
        bundle.appendResource(opened);

        const QString registered = QStringLiteral(":/metadata/installer-config/hello.txt");
        QVERIFY(!QFile::exists(registered));
        app()->registerMetaResources(bundle);
        QFile result(registered);
        QVERIFY2(result.open(QIODevice::ReadOnly), qPrintable(result.errorString()));
        QCOMPARE(result.readAll(), QByteArray("hello from the content"));
        // Each resource is left open or closed as it was found.
        QVERIFY(opened->isOpen());
        QVERIFY(!closed->isOpen());
    }

    void loadTranslations_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<QString>("warning");
        QTest::newRow("English without translations") << QLocale(QLocale::English) << true << QString();
        QTest::newRow("German without a Qt translation")
            << QLocale(QLocale::German) << false
            << QStringLiteral("Could not load Qt translation for language German");
    }

    void loadTranslations()
    {
        QFETCH(QLocale, locale);
        QFETCH(bool, loaded);
        QFETCH(QString, warning);
        QLoggingCategory::setFilterRules(QStringLiteral("okt.developer.build.warning=true"));
        if (warning.isEmpty())
            QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
        else
            QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
        QCOMPARE(App::loadTranslations(locale), loaded);
        QLoggingCategory::setFilterRules(QString());
    }

    void dumpResourceTree()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("okt.developer.build.debug=true"));
        capturedMessages.clear();
        const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
        App::dumpResourceTree();
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());

        QVERIFY(capturedMessages.size() > 1);
        QCOMPARE(capturedMessages.constFirst(), QStringLiteral("Resource tree:"));
        for (const QString &line : capturedMessages.mid(1)) {
            QVERIFY2(line.startsWith(QLatin1String("    :/")), qPrintable(line));
            QVERIFY2(!line.startsWith(QLatin1String("    :/qt-project.org")), qPrintable(line));
        }
        QVERIFY(capturedMessages.contains(QStringLiteral("    :/installer.png")));
    }

    void serverAddress_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("socketName");
        QTest::addColumn<QString>("key");

        const QString defaultName = Ostra::Protocol::defaultSocketName();
        const QString defaultKey = Ostra::Protocol::defaultAuthorizationKey();
        QTest::newRow("empty value") << QStringList { QStringLiteral("--start-client") } << defaultName
                                     << defaultKey;
        QTest::newRow("socket name only")
            << QStringList { QStringLiteral("--sc"), QStringLiteral("mysock") } << QStringLiteral("mysock")
            << defaultKey;
        QTest::newRow("socket name and key")
            << QStringList { QStringLiteral("--sc"), QStringLiteral("/run/okt/sock,mykey") }
            << QStringLiteral("/run/okt/sock") << QStringLiteral("mykey");
        // The key runs from the last comma, as the server reads it.
        QTest::newRow("socket path with commas")
            << QStringList { QStringLiteral("--start-client=/tmp/a,b/okt,srv,mykey") }
            << QStringLiteral("/tmp/a,b/okt,srv") << QStringLiteral("mykey");
        QTest::newRow("socket path with commas, default key")
            << QStringList { QStringLiteral("--start-client=/tmp/a,b/okt,srv,") }
            << QStringLiteral("/tmp/a,b/okt,srv") << defaultKey;
        QTest::newRow("default socket, key") << QStringList { QStringLiteral("--start-client=,mykey") }
                                              << defaultName << QStringLiteral("mykey");
    }

    // "start-client" talks to a server started by hand, in debug mode.
    void serverAddress()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, socketName);
        QFETCH(QString, key);
        ArgumentParser parser;
        parser.parse(QStringList { QStringLiteral("app") } + arguments);
        const SDKAppHelpers::ServerAddress address = SDKAppHelpers::serverAddress(parser);
        QCOMPARE(address.socketName, socketName);
        QCOMPARE(address.key, key);
        QCOMPARE(address.mode, Ostra::Protocol::Debug);
    }

    // Without "start-client" the socket name and the key are fresh and unrelated.
    void serverAddressInProduction()
    {
        ArgumentParser parser;
        parser.parse(QStringList { QStringLiteral("app") });
        const SDKAppHelpers::ServerAddress first = SDKAppHelpers::serverAddress(parser);
        const SDKAppHelpers::ServerAddress second = SDKAppHelpers::serverAddress(parser);
        QCOMPARE(first.mode, Ostra::Protocol::Production);
        for (const QString &text : { first.socketName, first.key, second.socketName }) {
            QCOMPARE(text.size(), 38);
            QVERIFY(!QUuid::fromString(text).isNull());
        }
        QVERIFY(first.socketName != first.key);
        QVERIFY(first.socketName != second.socketName);
    }

    void loggingRules_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("commandLineMode");
        QTest::addColumn<int>("verboseLevel");
        QTest::addColumn<QString>("rules");

        const QString developer = QStringLiteral("\nokt.developer.build = true\n");
        const QString command = QStringLiteral("okt.* = false\nokt.installer.* = true\nokt.server = true\n"
                                               "okt.progress.indicator = true\n");
        const QString graphical = QStringLiteral("okt.* = true\nokt.developer.build = false\n");
        const QString all = QStringLiteral("okt.* = true\njs = true\n");
        QTest::newRow("command") << QStringList() << true << 1 << command;
        QTest::newRow("command at level 2") << QStringList() << true << 2 << command + developer;
        QTest::newRow("graphical") << QStringList() << false << 0 << graphical;
        QTest::newRow("graphical at level 2") << QStringList() << false << 2 << graphical + developer;
        QTest::newRow("two rules")
            << QStringList { QStringLiteral("--logging-rules"), QStringLiteral("a=true,,b=false") } << true << 1
            << QStringLiteral("okt.* = false\na=true\nb=false");
        QTest::newRow("empty value enables every category")
            << QStringList { QStringLiteral("--logging-rules=") } << false << 0 << all;
        QTest::newRow("only commas at level 2") << QStringList { QStringLiteral("-g"), QStringLiteral(",") }
                                                << true << 2 << all + developer;
    }

    void loggingRules()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, commandLineMode);
        QFETCH(int, verboseLevel);
        QFETCH(QString, rules);
        ArgumentParser parser;
        parser.parse(QStringList { QStringLiteral("app") } + arguments);
        QCOMPARE(SDKAppHelpers::startUpLoggingRules(parser, commandLineMode, verboseLevel), rules);
    }

    void exceptionInEventHandlerEndsProcess_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("framework error") << QStringLiteral("error")
                                         << QStringLiteral("Exception thrown: Cannot open file \"x\" for reading");
        QTest::newRow("standard exception") << QStringLiteral("std")
                                            << QStringLiteral("Exception thrown: plain failure");
        QTest::newRow("anything else") << QStringLiteral("other")
                                       << QStringLiteral("Unknown exception caught.");
    }

    void exceptionInEventHandlerEndsProcess()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QProcess process;
        process.setWorkingDirectory(dir.path());
        process.start(QStringLiteral(OKT_THROWING_HELPER), { kind });
        QVERIFY(process.waitForFinished(30000));
        // The fatal message aborts the process.
        QCOMPARE(process.exitStatus(), QProcess::CrashExit);
        const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
        QVERIFY2(errors.contains(message), qPrintable(errors));
    }
};

int main(int argc, char *argv[])
{
    std::vector<char *> appArgv { argv[0] };
    for (const char *argument : applicationArguments)
        appArgv.push_back(const_cast<char *>(argument));
    appArgv.push_back(nullptr);
    int appArgc = int(appArgv.size()) - 1;
    App application(appArgc, appArgv.data());
    tst_SDKApp test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sdkapp.moc"
