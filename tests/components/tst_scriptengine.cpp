/*
 * Tests the script engine by running small programs and temporary script files in it and comparing
 * the results as text. The early tests check evaluation and the global objects that scripts see,
 * with and without a core or wizard. The later ones load a script object from a file, call its
 * functions by name and check the error texts, the guard against re-entering a running function
 * and the wrapping of QObject trees. Tests build their own engine, so script globals do not carry
 * over; the message box handler is shared by the whole process.
 */
#include <components/guiproxy.h>
#include <components/scriptengine.h>
#include <core/packagemanagercore.h>
#include <foundation/errors.h>
#include <foundation/messageboxhandler.h>
#include <foundation/settings.h>

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QSysInfo>
#include <QtCore/QTemporaryDir>
#include <QtQml/QJSEngine>
#include <QtQml/QJSValue>
#include <QtTest/QtTest>

using Ostra::ScriptEngine;

namespace {

// Lets a script function make the engine call a function of a script object
// again, as a wizard signal or a core request would while it runs.
class Host : public QObject
{
    Q_OBJECT

public:
    // The object name doubles as the name of the script global: exposeGlobalObject() publishes
    // this object as "host", which the test script calls.
    Host(ScriptEngine *engine) : m_engine(engine) { setObjectName(QStringLiteral("host")); }

    // Must be set before a script reaches call(), which looks the function up on this object.
    QJSValue scriptObject;
    QStringList answers;

    // Invokable so that script code can call it; it runs while the outer invokeScriptFunction() is
    // still on the C++ stack.
    Q_INVOKABLE void call(const QString &function)
    {
        const QJSValue result = m_engine->invokeScriptFunction(scriptObject, function);
        // The text keeps two outcomes apart: "undefined" for a call the engine did not carry out,
        // "null" for a function that ran and returned nothing.
        answers.append(result.isUndefined() ? QStringLiteral("undefined") : result.toString());
    }

private:
    // Not owned; the engine has to outlive this object, so tests declare the engine first.
    ScriptEngine *m_engine;
};

// Stands in for the wizard: the five signals the gui object relays.
class FakeWizard : public QObject
{
    Q_OBJECT

Q_SIGNALS:
    void interrupted();
    void languageChanged();
    void finishButtonClicked();
    void gotRestarted();
    void settingsButtonClicked();
};

// Runs the call and returns the message of the Ostra::Error it throws. A normal return yields a
// marker text, so it cannot be mistaken for an error with an empty message. Exceptions of other
// types pass through.
QString errorOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const Ostra::Error &error) {
        return error.message();
    }
    return QStringLiteral("<no error>");
}

} // namespace

class tst_ScriptEngine : public QObject
{
    Q_OBJECT

    QString writeScript(const QTemporaryDir &dir, const QByteArray &text)
    {
        // The name is fixed, so a second script written to the same directory replaces the first.
        const QString path = dir.filePath(QStringLiteral("script.qs"));
        QFile file(path);
        // The caller gets an empty path when the file cannot be opened.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QString();
        file.write(text);
        // The file object is destroyed on return, which flushes and closes it before the engine
        // reads the path.
        return path;
    }

    // Pairs "name=value" of an object's own enumerable properties, in order.
    static QString propertyList(ScriptEngine &engine, const QString &expression)
    {
        // The expression is pasted in as the argument of a function, so it must be a single
        // expression. For an object { a: 1, b: 2 } the result is "a=1,b=2". An array's length is
        // not enumerable and does not show up.
        return engine
            .evaluate(QStringLiteral("(function(o) { return Object.keys(o).map(function(k) "
                                     "{ return k + '=' + o[k]; }).join(','); })(")
                      + expression + QLatin1Char(')'))
            .toString();
    }

private slots:
    void evaluate_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("threw");
        // The text of the result's lineNumber property; a value without one, such as a number,
        // reads as "undefined".
        QTest::addColumn<QString>("lineNumber");
        QTest::newRow("value") << QStringLiteral("1 + 2") << QStringLiteral("3") << false << QStringLiteral("undefined");
        QTest::newRow("syntax error") << QStringLiteral("\n\nvar = ;") << QString() << true << QStringLiteral("13");
        // One line break before the call: 11 + 1 = 12.
        QTest::newRow("run-time error") << QStringLiteral("\nnoSuchFunction()") << QString() << true << QStringLiteral("12");
        // A thrown string is no error object and has no line number, so the flag is the one sign
        // that it was thrown and not returned.
        QTest::newRow("thrown string") << QStringLiteral("throw \"plain\"") << QStringLiteral("plain") << true
                                       << QStringLiteral("undefined");
        // Ten names are probed: the first eight are objects, while qsTr and console.log are
        // functions.
        QTest::newRow("globals of a core-less engine")
            << QStringLiteral("[typeof installer, typeof gui, typeof buttons, typeof QMessageBox, "
                              "typeof QDesktopServices, typeof QFileDialog, typeof systemInfo, "
                              "typeof Ostra, typeof qsTr, typeof console.log].join()")
            << QStringLiteral("object,object,object,object,object,object,object,object,function,function")
            << false << QStringLiteral("undefined");
        // The object exists but lacks both members, so the two typeof texts are joined into
        // "undefinedundefined".
        QTest::newRow("empty installer without a core")
            << QStringLiteral("typeof installer.value + typeof installer.Success")
            << QStringLiteral("undefinedundefined") << false << QStringLiteral("undefined");
    }

    void evaluate()
    {
        QFETCH(QString, program);
        QFETCH(QString, text);
        QFETCH(bool, threw);
        QFETCH(QString, lineNumber);
        // A null core is allowed; the rows about a core-less engine depend on it.
        ScriptEngine engine(nullptr);
        const QJSValue result = engine.evaluate(program, QStringLiteral("test.qs"), 11);
        if (!text.isEmpty())
            QCOMPARE(result.toString(), text);
        // A result that is an error does not tell whether it was thrown, so the engine's flag is
        // checked separately.
        QCOMPARE(engine.lastEvaluationThrew(), threw);
        QCOMPARE(result.property(QStringLiteral("lineNumber")).toString(), lineNumber);
    }

    void numberObjects_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("expected");
        // Object.keys lists names in the order they were added, so the text fixes the order as
        // well as the numbers: LicenseCheck=16384 stands before TargetDirectory=8192.
        QTest::newRow("Ostra")
            << QStringLiteral("Ostra")
            << QStringLiteral("Introduction=4096,LicenseCheck=16384,TargetDirectory=8192,"
                              "ComponentSelection=12288,StartMenuSelection=20480,"
                              "ReadyForInstallation=24576,PerformInstallation=28672,"
                              "InstallationFinished=32768,End=65535,Success=0,Failure=1,Running=2,"
                              "Canceled=3,Unfinished=4,ForceUpdate=5");
        QTest::newRow("buttons")
            << QStringLiteral("buttons")
            << QStringLiteral("BackButton=0,NextButton=1,CommitButton=2,FinishButton=3,"
                              "CancelButton=4,HelpButton=5,CustomButton1=6,CustomButton2=7,"
                              "CustomButton3=8");
        // These numbers are not own properties of the global but sit one step up on its prototype,
        // so the prototype is what gets listed.
        QTest::newRow("QMessageBox buttons")
            << QStringLiteral("Object.getPrototypeOf(QMessageBox)")
            << QStringLiteral("NoButton=0,Ok=1024,Save=2048,SaveAll=4096,Open=8192,Yes=16384,"
                              "YesToAll=32768,No=65536,NoToAll=131072,Abort=262144,Retry=524288,"
                              "Ignore=1048576,Close=2097152,Cancel=4194304,Discard=8388608,"
                              "Help=16777216,Apply=33554432,Reset=67108864,"
                              "RestoreDefaults=134217728");
        // Also read from the prototype. The order is not numeric: GenericCacheLocation=15 comes
        // between 10 and 11.
        QTest::newRow("QDesktopServices locations")
            << QStringLiteral("Object.getPrototypeOf(QDesktopServices)")
            << QStringLiteral("DesktopLocation=0,DocumentsLocation=1,FontsLocation=2,"
                              "ApplicationsLocation=3,MusicLocation=4,MoviesLocation=5,"
                              "PicturesLocation=6,TempLocation=7,HomeLocation=8,"
                              "AppLocalDataLocation=9,CacheLocation=10,GenericCacheLocation=15,"
                              "GenericDataLocation=11,RuntimeLocation=12,ConfigLocation=13,"
                              "DownloadLocation=14,GenericConfigLocation=16,AppDataLocation=17,"
                              "AppConfigLocation=18,PublicShareLocation=19,TemplatesLocation=20");
    }

    void numberObjects()
    {
        QFETCH(QString, expression);
        QFETCH(QString, expected);
        ScriptEngine engine;
        QCOMPARE(propertyList(engine, expression), expected);
    }

    void globalsUseTheirNumbers()
    {
        // Yes | No is 16384 + 65536 = 81920. Named properties do not count towards an array's
        // length, hence the two zeros, and the three names at the end are ones that scripts must
        // not find.
        ScriptEngine engine;
        // The numbers are reached through the objects, and the arrays stay
        // empty arrays.
        QCOMPARE(engine.evaluate(QStringLiteral(
                     "[QMessageBox.Yes | QMessageBox.No, QDesktopServices.TempLocation, "
                     "Ostra.End, buttons.CustomButton3, Ostra.length, buttons.length, "
                     "typeof Ostra.EssentialUpdated, typeof QMessageBox.YesAll, "
                     "typeof QMessageBox.FlagMask].join()")).toString(),
                 QStringLiteral("81920,7,65535,8,0,0,undefined,undefined,undefined"));
        QCOMPARE(engine.evaluate(QStringLiteral("Array.isArray(Ostra) && Array.isArray(buttons)")).toBool(),
                 true);
    }

    void messageBoxesFromScripts()
    {
        // The process-wide handler answers; scripts leave out the trailing
        // arguments and get the defaults (Ok, Yes plus No).
        Ostra::MessageBoxHandler *handler = Ostra::MessageBoxHandler::instance();
        // Answers are stored by identifier, the first argument of the script call, and stay in the
        // handler after this test.
        handler->setAnswerForIdentifier(QStringLiteral("scriptQuestion"), QMessageBox::No);
        handler->setAnswerForIdentifier(QStringLiteral("scriptWarning"), QMessageBox::Ok);
        handler->setAnswerForIdentifier(QStringLiteral("scriptCancel"), QMessageBox::Cancel);
        // Two engines, to show that the answers belong to the handler and not to the engine that
        // asks.
        ScriptEngine first;
        ScriptEngine second;
        // The last two calls share an identifier whose answer is Cancel. critical() offers Ok and
        // Cancel and gets it; information() falls back to its default button Ok, where Cancel is
        // not on offer, so the comparison is false.
        QCOMPARE(first.evaluate(QStringLiteral(
                     "[QMessageBox.question('scriptQuestion', 'Title', 'Text') == QMessageBox.No,"
                     " QMessageBox.warning('scriptWarning', 'Title', 'Text') == QMessageBox.Ok,"
                     " QMessageBox.critical('scriptCancel', 'Title', 'Text',"
                     "     QMessageBox.Ok | QMessageBox.Cancel, QMessageBox.Ok) == QMessageBox.Cancel,"
                     " QMessageBox.information('scriptCancel', 'Title', 'Text') == QMessageBox.Cancel"
                     "].join()")).toString(),
                 QStringLiteral("true,true,true,false"));
        // One handler, its numbers in every engine.
        QCOMPARE(second.evaluate(QStringLiteral("QMessageBox.question('scriptQuestion', 'T', 'x') + QMessageBox.Yes"))
                     .toInt(),
                 0x10000 + 0x4000);
    }

    void installerCarriesCoreNames()
    {
        // Declared before the engine, because the engine becomes its child: the engine is
        // destroyed first and detaches itself. The other way round, the core would delete an
        // object that lives on the stack.
        Ostra::PackageManagerCore core;
        ScriptEngine engine(&core);
        QCOMPARE(engine.parent(), &core);
        // 6 and 7 are EssentialUpdated and NoPackagesFound, which the installer object carries;
        // the Ostra array has no EssentialUpdated. The page numbers follow the order in which the
        // script lists them.
        const QString expected = QStringLiteral(
            "0,1,2,3,4,5,6,7,4096,8192,12288,16384,20480,24576,28672,32768,65535");
        QCOMPARE(engine.evaluate(QStringLiteral(
                     "[installer.Success, installer.Failure, installer.Running, installer.Canceled, "
                     "installer.Unfinished, installer.ForceUpdate, installer.EssentialUpdated, "
                     "installer.NoPackagesFound, installer.Introduction, installer.TargetDirectory, "
                     "installer.ComponentSelection, installer.LicenseCheck, "
                     "installer.StartMenuSelection, installer.ReadyForInstallation, "
                     "installer.PerformInstallation, installer.InstallationFinished, "
                     "installer.End].join()")).toString(),
                 expected);
        // The core itself, with its members and the status property.
        core.setValue(QStringLiteral("Answer"), QStringLiteral("42"));
        // The value was set after the engine was built, so the script must be reading the live
        // core and not a copy made at the start.
        QCOMPARE(engine.evaluate(QStringLiteral("installer.value('Answer') + ':' + installer.status"))
                     .toString(),
                 QStringLiteral("42:%1").arg(core.status()));
    }

    void systemInfoAnswersQSysInfo()
    {
        ScriptEngine engine;
        // Both sides list the seven fields in the same order; a swapped pair would show up in the
        // joined text.
        QCOMPARE(engine.evaluate(QStringLiteral(
                     "[systemInfo.currentCpuArchitecture, systemInfo.buildCpuArchitecture, "
                     "systemInfo.kernelType, systemInfo.kernelVersion, systemInfo.productType, "
                     "systemInfo.productVersion, systemInfo.prettyProductName].join('|')")).toString(),
                 QStringList({ QSysInfo::currentCpuArchitecture(), QSysInfo::buildCpuArchitecture(),
                               QSysInfo::kernelType(), QSysInfo::kernelVersion(),
                               QSysInfo::productType(), QSysInfo::productVersion(),
                               QSysInfo::prettyProductName() })
                     .join(u'|'));
        // Constant: a script cannot change them.
        QCOMPARE(engine.evaluate(QStringLiteral(
                     "try { systemInfo.kernelType = 'x'; } catch (e) {} systemInfo.kernelType"))
                     .toString(),
                 QSysInfo::kernelType());
        // Fixes the platform: this line passes only where Qt reports a Linux kernel.
        QCOMPARE(engine.evaluate(QStringLiteral("systemInfo.kernelType")).toString(), QStringLiteral("linux"));
    }

    void guiAnswersWithoutWizard()
    {
        ScriptEngine engine;
        // One program makes all the calls, so the first one to throw would end it before the array
        // is built. The array then collects what the queries answer when there is no wizard.
        const QJSValue result = engine.evaluate(QStringLiteral(
            "gui.clickButton(buttons.NextButton); gui.clickButton('NextButton', 10);"
            "gui.cancelButtonClicked(); gui.reject(); gui.rejectWithoutPrompt();"
            "gui.showFinishedPage(); gui.setModified(true); gui.setSilent(true);"
            "gui.showSettingsButton(true); gui.setSettingsButtonEnabled(false);"
            "gui.setWizardPageButtonText(Ostra.Introduction, buttons.NextButton, 'Go');"
            "gui.setTextItems(gui, ['a', 'b']);"
            "[typeof gui.pageById(Ostra.Introduction), typeof gui.pageByObjectName('IntroductionPage'),"
            " typeof gui.currentPageWidget(), typeof gui.pageWidgetByObjectName('X'),"
            " gui.isButtonEnabled(buttons.NextButton), '[' + gui.defaultButtonText(buttons.NextButton) + ']',"
            " gui.findChild(null, 'x'), gui.findChildren(null, 'x').length].join()"));
        // Checked before the value, so that a failure prints the script's own error text.
        QVERIFY2(!engine.lastEvaluationThrew(), qPrintable(result.toString()));
        // join() writes null as an empty text, so the gap between the two last commas is
        // findChild()'s null and the 0 is the length of an empty list. The brackets make the empty
        // button text visible.
        QCOMPARE(result.toString(), QStringLiteral("undefined,undefined,undefined,undefined,false,[],,0"));
    }

    void guiFollowsOnlyTheWizard()
    {
        ScriptEngine engine;
        // The engine hands out its own proxy; the wizard behind it can be exchanged while the
        // proxy stays the same.
        Ostra::GuiProxy *gui = engine.guiProxy();
        QObject notAWizard;
        // Called by name through the meta-object system; QVERIFY shows that the slot was found and
        // accepts the argument, not that it took the object.
        QVERIFY(QMetaObject::invokeMethod(&engine, "setGuiQObject", Q_ARG(QObject *, &notAWizard)));
        // A plain QObject is ignored, so the proxy still has no wizard.
        QCOMPARE(gui->packageManagerGui(), nullptr);

        // The relays move with the wizard: a script connected once hears
        // whichever wizard is current.
        FakeWizard first;
        FakeWizard second;
        // The script connects before there is any wizard, so its handlers hang on the proxy and
        // survive the later changes.
        engine.evaluate(QStringLiteral(
            "var heard = []; gui.finishButtonClicked.connect(function() { heard.push('finish'); });"
            "gui.interrupted.connect(function() { heard.push('interrupted'); });"));
        // The spies listen to the proxy too; the signals reach them by way of the relays.
        QSignalSpy restarted(gui, &Ostra::GuiProxy::gotRestarted);
        QSignalSpy languages(gui, &Ostra::GuiProxy::languageChanged);
        QSignalSpy settings(gui, &Ostra::GuiProxy::settingsButtonClicked);
        gui->setPackageManagerGui(&first);
        emit first.finishButtonClicked();
        emit first.gotRestarted();
        emit first.languageChanged();
        emit first.settingsButtonClicked();
        // From here on the first wizard must be cut off: its next two signals may not be heard.
        gui->setPackageManagerGui(&second);
        emit first.finishButtonClicked();
        emit first.interrupted();
        emit second.interrupted();
        emit second.finishButtonClicked();
        // One "finish" from the first wizard, then "interrupted" and "finish" from the second. Had
        // the old relays stayed connected, there would be five entries.
        QCOMPARE(engine.evaluate(QStringLiteral("heard.join()")).toString(),
                 QStringLiteral("finish,interrupted,finish"));
        // A count of 1 also shows that a signal is relayed once, not doubled.
        QCOMPARE(restarted.count(), 1);
        QCOMPARE(languages.count(), 1);
        QCOMPARE(settings.count(), 1);
        // Null detaches the proxy without a replacement, so the next click leaves the list at 3.
        gui->setPackageManagerGui(nullptr);
        emit second.finishButtonClicked();
        QCOMPARE(engine.evaluate(QStringLiteral("heard.length")).toInt(), 3);
    }

    void loadScriptObject_data()
    {
        // Raw bytes, not a QString, so that the test decides the exact encoding of the file.
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("injection");
        QTest::addColumn<QString>("message"); // %1: the absolute path; empty: loads
        QTest::newRow("constructor")
            << QByteArray("function Component() { this.made = true; }") << QString() << QString();
        // The constructor reads a variable that the file never defines; it loads only if the
        // injected text has run before the constructor does.
        QTest::newRow("injection before the text")
            << QByteArray("function Component() { this.made = injected; }")
            << QStringLiteral("var injected = true;") << QString();
        // The file holds the two bytes c3 a4, the UTF-8 form of U+00E4. Any other decoding gives a
        // different string and leaves "made" false.
        QTest::newRow("UTF-8 text")
            << QByteArray("function Component() { this.made = ('\xc3\xa4' == '\\u00e4'); }")
            << QString() << QString();
        QTest::newRow("syntax error with its line")
            << QByteArray("function Component() {\n  var = 1;\n}") << QString()
            << QStringLiteral("Exception while loading the component script \"%1\": "
                              "SyntaxError: Expected token `identifier' on line number: 2");
        // The file itself evaluates without trouble; the error arises when the constructor is
        // called, and must be reported in the same form.
        QTest::newRow("error thrown by the constructor")
            << QByteArray("function Component() {\n\n  throw new Error('no way');\n}") << QString()
            << QStringLiteral("Exception while loading the component script \"%1\": "
                              "Error: no way on line number: 3");
        // Valid script text, but no function with the requested name.
        QTest::newRow("missing constructor")
            << QByteArray("function Other() {}") << QString()
            << QStringLiteral("Exception while loading the component script \"%1\": "
                              "Missing Component constructor. Please check your script.");
        // An empty thrown text says nothing and has no line, so a fixed text takes its place and
        // the line part is left out.
        QTest::newRow("thrown empty text")
            << QByteArray("function Component() { throw ''; }") << QString()
            << QStringLiteral("Exception while loading the component script \"%1\": Unknown error.");
    }

    void loadScriptObject()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, injection);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = writeScript(dir, script);
        ScriptEngine engine;
        if (message.isEmpty()) {
            // Declared outside the try block because the checks below it need the object.
            QJSValue object;
            try {
                object = engine.loadScriptObject(QStringLiteral("Component"), path, injection);
            } catch (const Ostra::Error &error) {
                // QFAIL returns from the test function, so the checks below do not run on an
                // object that was never loaded.
                QFAIL(qPrintable(error.message()));
            }
            // "made" is set inside the constructor, so it proves that the constructor was called
            // and not merely found.
            QCOMPARE(object.property(QStringLiteral("made")).toBool(), true);
            // The engine adds the Uuid itself: lower-case hexadecimal groups of 8, 4, 4, 4 and 12
            // digits in braces.
            QVERIFY(QRegularExpression(QStringLiteral(
                        "^\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}$"))
                        .match(object.property(QStringLiteral("Uuid")).toString())
                        .hasMatch());
        } else {
            // The path comes from the temporary directory, so it is put into the expected text at
            // run time.
            QCOMPARE(errorOf([&] { engine.loadScriptObject(QStringLiteral("Component"), path, injection); }),
                     message.arg(path));
        }
        // The engine stays usable after a failure.
        QCOMPARE(engine.evaluate(QStringLiteral("6 * 7")).toInt(), 42);
    }

    void loadScriptObjectErrors()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        ScriptEngine engine;
        // A file that cannot be opened has its own message, which repeats the path as the caller
        // gave it and ends with the system's reason.
        QCOMPARE(errorOf([&] { engine.loadScriptObject(QStringLiteral("Controller"), QStringLiteral("missing.qs")); }),
                 QStringLiteral("Cannot open script file at missing.qs: No such file or directory"));

        // Each object gets its own identity; the constructor name is the
        // caller's.
        const QString path = writeScript(dir, "function Controller() {}");
        // The same file is loaded twice on purpose: identity belongs to the object, not to the
        // file.
        const QJSValue a = engine.loadScriptObject(QStringLiteral("Controller"), path);
        const QJSValue b = engine.loadScriptObject(QStringLiteral("Controller"), path);
        QVERIFY(a.property(QStringLiteral("Uuid")).toString() != b.property(QStringLiteral("Uuid")).toString());
        // The file defines Controller, yet the message names Component: it reports the constructor
        // that was asked for.
        QCOMPARE(errorOf([&] { engine.loadScriptObject(QStringLiteral("Component"), path); }),
                 QStringLiteral("Exception while loading the component script \"%1\": Missing "
                                "Component constructor. Please check your script.").arg(path));
    }

    void invokeScriptFunction_data()
    {
        QTest::addColumn<QString>("function");
        // An undefined and a null result mean different things here, so they are told apart by
        // text.
        QTest::addColumn<QString>("result"); // "undefined", "null" or the value's text
        QTest::addColumn<QString>("error");  // %1: the script's path
        QTest::newRow("value") << QStringLiteral("answer") << QStringLiteral("42") << QString();
        // The arguments give "a-b-". The "true" says that "this" inside the function is the global
        // object, not the loaded one, so script functions cannot reach their siblings through
        // "this".
        QTest::newRow("arguments and this")
            << QStringLiteral("describe") << QStringLiteral("a-b-true") << QString();
        // A function that ran without returning a value yields null, which keeps undefined free
        // for "there was nothing to call".
        QTest::newRow("returns nothing") << QStringLiteral("nothing") << QStringLiteral("null") << QString();
        QTest::newRow("missing") << QStringLiteral("missing") << QStringLiteral("undefined") << QString();
        // The property exists but is the number 5; it is treated like a missing function and
        // raises no error.
        QTest::newRow("not callable") << QStringLiteral("notAFunction") << QStringLiteral("undefined") << QString();
        // An error names the script file and, for an error object, its line.
        QTest::newRow("throws an error")
            << QStringLiteral("fails") << QString()
            << QStringLiteral("Error in function fails of \"%1\", line 7: Error: broken");
        // Returning an error object counts as failing, just like throwing one; the line is where
        // the object was created.
        QTest::newRow("returns an error")
            << QStringLiteral("returnsError") << QString()
            << QStringLiteral("Error in function returnsError of \"%1\", line 8: TypeError: bad");
        // A thrown text has no line, so the message goes straight from the path to the text.
        QTest::newRow("throws a text")
            << QStringLiteral("throwsText") << QString()
            << QStringLiteral("Error in function throwsText of \"%1\": stop here");
        QTest::newRow("throws empty text")
            << QStringLiteral("throwsEmpty") << QString()
            << QStringLiteral("Error in function throwsEmpty of \"%1\": Unknown error.");
    }

    void invokeScriptFunction()
    {
        QFETCH(QString, function);
        QFETCH(QString, result);
        QFETCH(QString, error);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The expected line numbers count these strings: "fails" is the 7th and "returnsError" the
        // 8th, so a line added above them shifts both.
        const QString path = writeScript(dir,
            "var self = this;\n"
            "function Component() {\n"
            "  this.answer = function() { return 42; };\n"
            "  this.describe = function(a, b) { return a + '-' + b + '-' + (this === self); };\n"
            "  this.nothing = function() {};\n"
            "  this.notAFunction = 5;\n"
            "  this.fails = function() { throw new Error('broken'); };\n"
            "  this.returnsError = function() { return new TypeError('bad'); };\n"
            "  this.throwsText = function() { throw 'stop here'; };\n"
            "  this.throwsEmpty = function() { throw ''; };\n"
            "}\n");
        // "self" is the global object: the file is the body of a function
        // called without a receiver.
        Ostra::PackageManagerCore core;
        ScriptEngine engine(&core);
        const QJSValue object = engine.loadScriptObject(QStringLiteral("Component"), path);
        // All rows pass the same two arguments; functions that declare none ignore them.
        const QJSValueList arguments { QJSValue(QStringLiteral("a")), QJSValue(QStringLiteral("b")) };
        if (error.isEmpty()) {
            const QJSValue value = engine.invokeScriptFunction(object, function, arguments);
            QCOMPARE(value.isUndefined() ? QStringLiteral("undefined")
                         : value.isNull()  ? QStringLiteral("null")
                                           : value.toString(),
                     result);
        } else {
            // The message carries the absolute path, whichever way the script was named when
            // loading.
            QCOMPARE(errorOf([&] { engine.invokeScriptFunction(object, function, arguments); }),
                     error.arg(QFileInfo(path).absoluteFilePath()));
        }
        // Whatever the way out, the call is off the stack: the same function
        // can be called again.
        QCOMPARE(engine.invokeScriptFunction(object, QStringLiteral("answer")).toInt(), 42);
        // Rows that ended without a value are run a second time. If a failed call had stayed on
        // the stack, the repeat would be blocked and come back quietly, giving "<no error>" in
        // place of the error text.
        if (result == QLatin1String("undefined") || !error.isEmpty()) {
            QCOMPARE(errorOf([&] { engine.invokeScriptFunction(object, function, arguments); }),
                     error.isEmpty() ? QStringLiteral("<no error>")
                                     : error.arg(QFileInfo(path).absoluteFilePath()));
        }
    }

    void callStackGuard_data()
    {
        QTest::addColumn<QString>("outer");
        QTest::addColumn<QString>("inner");
        // What Host::call() noted down: "undefined" if the inner call was blocked, "null" if it
        // ran.
        QTest::addColumn<QStringList>("answers");
        // The functions that really ran, in order, as the script recorded them.
        QTest::addColumn<QString>("ran");
        // The function asks for itself while it runs: the inner call answers undefined and the
        // name is recorded once.
        QTest::newRow("same function is not re-entered")
            << QStringLiteral("createOperations") << QStringLiteral("createOperations")
            << QStringList { QStringLiteral("undefined") } << QStringLiteral("createOperations");
        // "createOperationsForArchive" begins with "createOperations", so while the long name
        // runs, the short one is refused.
        QTest::newRow("a prefix of the running name is blocked")
            << QStringLiteral("createOperationsForArchive") << QStringLiteral("createOperations")
            << QStringList { QStringLiteral("undefined") } << QStringLiteral("createOperationsForArchive");
        // The reverse is allowed: the running "createOperations" does not begin with the longer
        // name, so both run.
        QTest::newRow("a longer name is not blocked")
            << QStringLiteral("createOperations") << QStringLiteral("createOperationsForArchive")
            << QStringList { QStringLiteral("null") }
            << QStringLiteral("createOperations,createOperationsForArchive");
        QTest::newRow("another function runs")
            << QStringLiteral("isDefault") << QStringLiteral("beginInstallation")
            << QStringList { QStringLiteral("null") } << QStringLiteral("isDefault,beginInstallation");
    }

    void callStackGuard()
    {
        QFETCH(QString, outer);
        QFETCH(QString, inner);
        QFETCH(QStringList, answers);
        QFETCH(QString, ran);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // "ran" is assigned without var on purpose: the file is run as a function body, so a var
        // would be local to it and out of reach for the later evaluate() calls.
        const QString path = writeScript(dir,
            "ran = [];\n"
            "function Component() {\n"
            "  var names = ['createOperations', 'createOperationsForArchive', 'isDefault', "
            "'beginInstallation'];\n"
            "  var self = this;\n"
            "  names.forEach(function(name) {\n"
            "    self[name] = function(next) { ran.push(name); if (next) host.call(next); };\n"
            "  });\n"
            "}\n");
        ScriptEngine engine;
        Host host(&engine);
        // The script functions look up "host" when they are called, so it has to be published
        // before the first invocation.
        engine.exposeGlobalObject(&host);
        // Stored in the host as well, since the inner call has to go to the same object as the
        // outer one for the guard to matter.
        host.scriptObject = engine.loadScriptObject(QStringLiteral("Component"), path);
        // The inner name travels as the argument "next". The host calls that function without
        // arguments, so the chain ends after one step.
        engine.invokeScriptFunction(host.scriptObject, outer, { QJSValue(inner) });
        QCOMPARE(host.answers, answers);
        QCOMPARE(engine.evaluate(QStringLiteral("ran.join()")).toString(), ran);

        // Both calls have left the stack.
        engine.invokeScriptFunction(host.scriptObject, inner);
        // In the prefix row a leftover entry would block this call, and the last name would still
        // be "createOperationsForArchive".
        QCOMPARE(engine.evaluate(QStringLiteral("ran[ran.length - 1]")).toString(), inner);
    }

    void guardClearedAfterFailedCalls()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // "count" is a global, again without var, so that evaluate() can read it after the calls.
        const QString path = writeScript(dir,
            "count = 0;\n"
            "function Component() {\n"
            "  this.createOperations = function() { count++; };\n"
            "  this.createOperationsForArchive = function() { throw new Error('x'); };\n"
            "}\n");
        ScriptEngine engine;
        const QJSValue object = engine.loadScriptObject(QStringLiteral("Component"), path);
        // First way out: the function throws while its name is on the stack.
        QVERIFY(errorOf([&] { engine.invokeScriptFunction(object, QStringLiteral("createOperationsForArchive")); })
                    .startsWith(QLatin1String("Error in function createOperationsForArchive of ")));
        // Second way out: there is no such function, so the call ends without running anything.
        QVERIFY(engine.invokeScriptFunction(object, QStringLiteral("createOperationsForArchiveX")).isUndefined());
        // "createOperations" is a prefix of both names used above. Had either stayed on the stack,
        // this call would be blocked and give undefined instead of null.
        QVERIFY(engine.invokeScriptFunction(object, QStringLiteral("createOperations")).isNull());
        QCOMPARE(engine.evaluate(QStringLiteral("count")).toInt(), 1);

        // Objects without an identity share the key "undefined"; a call on
        // one of them does not block the others once it has finished.
        const QJSValue plain = engine.evaluate(QStringLiteral("({ f: function() { return 1; } })"));
        // An object made by evaluate() was not loaded from a file and has no Uuid. The second,
        // identical call shows that the first one cleared the shared key.
        QCOMPARE(engine.invokeScriptFunction(plain, QStringLiteral("f")).toInt(), 1);
        QCOMPARE(engine.invokeScriptFunction(plain, QStringLiteral("f")).toInt(), 1);
    }

    void wrapObject()
    {
        ScriptEngine engine;
        // A null pointer becomes a script null, not an error and not undefined.
        QVERIFY(engine.wrapObject(nullptr).isNull());

        // Two branches: Root holds "page" with an "edit" below it, and an unnamed object holding
        // "hidden" and a second "edit". Root lives on the stack and deletes the others as their
        // parent.
        QObject root;
        root.setObjectName(QStringLiteral("Root"));
        auto *page = new QObject(&root);
        page->setObjectName(QStringLiteral("page"));
        auto *edit = new QObject(page);
        edit->setObjectName(QStringLiteral("edit"));
        // Left without a name: it cannot become a property, so the objects below it can be reached
        // by searching alone.
        auto *anonymous = new QObject(&root);
        auto *hidden = new QObject(anonymous);
        hidden->setObjectName(QStringLiteral("hidden"));
        auto *second = new QObject(anonymous);
        second->setObjectName(QStringLiteral("edit"));

        engine.exposeGlobalObject(&root);
        // Named children are properties of their parent's wrapper, so Root.page.edit works while
        // Root.hidden is undefined. The searches go through all levels, find "hidden" and count
        // both "edit" objects. The missing child is null, which join() writes as an empty text.
        QCOMPARE(engine.evaluate(QStringLiteral(
                     "[Root.page.edit.objectName, typeof Root.hidden, typeof Root.page.findChild,"
                     " Root.findChild('hidden').objectName, Root.page.findChild('edit').objectName,"
                     " Root.findChildren('edit').length, Root.findChild('nothing'),"
                     " Root.page.edit.findChildren('x').length].join()")).toString(),
                 QStringLiteral("edit,undefined,function,hidden,edit,2,,0"));
        // One script value per object: the wrapper found by a search is the
        // one with the named children.
        QCOMPARE(engine.evaluate(QStringLiteral("Root.findChild('page') === Root.page")).toBool(), true);

        // Ownership stays with the program: the objects outlive a collection.
        engine.jsEngine()->collectGarbage();
        QCOMPARE(engine.evaluate(QStringLiteral("Root.page.edit.objectName")).toString(), QStringLiteral("edit"));

        // Publishing again replaces the global; removing deletes it.
        root.setObjectName(QStringLiteral("page"));
        // The root now has the same name as its child, so "page" is the root and "page.page" the
        // child below it.
        engine.exposeGlobalObject(&root);
        QCOMPARE(engine.evaluate(QStringLiteral("page.page.objectName")).toString(), QStringLiteral("page"));
        // The object still has the name it was last published under, and that global is gone
        // afterwards.
        engine.removeGlobalObject(&root);
        QCOMPARE(engine.evaluate(QStringLiteral("typeof page")).toString(), QStringLiteral("undefined"));

        // An object without a name is not published.
        QObject nameless;
        // Neither this call nor the one with null may create a global or fail.
        engine.exposeGlobalObject(&nameless);
        engine.exposeGlobalObject(nullptr);
        // At the top level "this" is the global object; -1 means that no property with an empty
        // name was added to it.
        QCOMPARE(engine.evaluate(QStringLiteral("Object.keys(this).indexOf('')")).toInt(), -1);
    }

    void isJavaScriptIdentifier_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("identifier");
        QTest::newRow("plain") << QStringLiteral("MyPage") << true;
        QTest::newRow("underscore and dollar") << QStringLiteral("_my$Page2") << true;
        QTest::newRow("non-ASCII letters") << QStringLiteral("Seite\u00e4\u00df") << true;
        // U+10400 takes two UTF-16 units in a QString. Looked at one by one, neither unit is a
        // letter, so the check has to join them.
        QTest::newRow("letter outside the BMP") << QString::fromUcs4(U"x\U00010400") << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("leading digit") << QStringLiteral("1page") << false;
        QTest::newRow("blank") << QStringLiteral("my page") << false;
        QTest::newRow("quote") << QStringLiteral("a\"b") << false;
        QTest::newRow("program text") << QStringLiteral("x);installer.execute('rm'") << false;
        // The text is a backslash followed by "u0061". The language would accept such an escape
        // inside a name; this check does not.
        QTest::newRow("escape") << QStringLiteral("\\u0061") << false;
        QTest::newRow("dot") << QStringLiteral("a.b") << false;
        QTest::newRow("reserved word") << QStringLiteral("function") << false;
        QTest::newRow("literal") << QStringLiteral("null") << false;
        // "let" is reserved in strict mode only, but it is refused in general, so a name does not
        // depend on the mode of the script using it.
        QTest::newRow("strict-mode word") << QStringLiteral("let") << false;
    }

    void isJavaScriptIdentifier()
    {
        QFETCH(QString, name);
        QFETCH(bool, identifier);
        QCOMPARE(Ostra::isJavaScriptIdentifier(name), identifier);
        // Rejected names are not tried out, because the check is stricter than the engine: a name
        // with an escape, for example, could still run there.
        if (!identifier)
            return;
        // What the check accepts is a variable name to the engine.
        ScriptEngine engine;
        // arg() fills in both places: "MyPage" gives "var MyPage = 7; MyPage + 1". A name the
        // engine cannot parse would raise a syntax error.
        engine.evaluate(QStringLiteral("var %1 = 7; %1 + 1").arg(name));
        QVERIFY(!engine.lastEvaluationThrew());
    }
};

// Runs with a QCoreApplication and no GUI, so a real message box could not be shown; the message
// box test depends on the stored answers.
QTEST_GUILESS_MAIN(tst_ScriptEngine)
#include "tst_scriptengine.moc"
