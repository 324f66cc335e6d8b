// The core's utilities as scripts see them on "installer", in a headless
// script engine.

#include <components/scriptengine.h>
#include <components/guiproxy.h>
#include <core/packagemanagercore.h>
#include <foundation/messageboxhandler.h>
#include <operations/init.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtQml/QJSValue>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

using Ostra::PackageManagerCore;
using Ostra::ScriptEngine;

namespace {

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The script's value as text, or "threw: " and the thrown value.
QString run(ScriptEngine &engine, const QString &program)
{
    const QJSValue value = engine.evaluate(program);
    return engine.lastEvaluationThrew() ? QLatin1String("threw: ") + value.toString()
                                        : value.toString();
}

} // namespace

class tst_ScriptUtilities : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qInstallMessageHandler(Ostra::initFramework());
    }

    void installerSurface()
    {
        PackageManagerCore core;
        ScriptEngine engine(&core);
        const QString nameText = QStringLiteral(
            "virtualComponentsVisible,noForceInstallation,noDefaultInstallation,setDependsOnLocalInstallerBinary,localInstallerBinaryUsed,execute,executeDetached,environmentVariable,operationExists,performOperation,versionMatches,findLibrary,findPath,setInstallerBaseBinary,containsValue,setValue,value,values,key,setAllowCompressedRepositoryInstall,autoAcceptMessageBoxes,autoRejectMessageBoxes,setMessageBoxAutomaticAnswer,acceptMessageBoxDefaultButton,setAutoAcceptLicenses,setFileDialogAutomaticAnswer,removeFileDialogAutomaticAnswer,containsFileDialogAutomaticAnswer,isFileExtensionRegistered,fileExists,readFile,readConsoleLine,toNativeSeparators,fromNativeSeparators,componentByName,components,setInstaller,isInstaller,isOfflineOnly,setUninstaller,isUninstaller,setUpdater,isUpdater,setPackageManager,isPackageManager,isOfflineGenerator,isPackageViewer,isUserSetBinaryMarker,isCommandLineInstance,isCommandLineDefaultInstall,gainAdminRights,dropAdminRights,hasAdminRights,isProcessRunning,killProcess,setAllowedRunningProcesses,allowedRunningProcesses,addWizardPage,removeWizardPage,addWizardPageItem,removeWizardPageItem,setDefaultPageVisible,setValidatorForCustomPage,selectComponent,deselectComponent,runInstaller,runUninstaller,runPackageUpdater,runOfflineGenerator,interrupt,setCanceled,languageChanged,setCompleteUninstallation,cancelMetaInfoJob,componentsToInstallNeedsRecalculation,clearComponentsToInstallCalculated,statusChanged,installationFinished,guiObjectChanged,wizardPageInsertionRequested,availableSpaceChanged");
        const QStringList names = nameText.split(QLatin1Char(','));
        QStringList missing;
        for (const QString &name : names) {
            if (run(engine, QStringLiteral("typeof installer.%1").arg(name)) != QLatin1String("function"))
                missing.append(name);
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1String(", "))));
        QCOMPARE(run(engine, QStringLiteral("[installer.Success, installer.Canceled, "
                                            "installer.ReadyForInstallation, installer.End].join()")),
                 QStringLiteral("0,3,24576,65535"));
        QCOMPARE(run(engine, QStringLiteral("typeof installer.status")), QStringLiteral("number"));
    }

    void statusChangedReachesScript()
    {
        PackageManagerCore core;
        ScriptEngine engine(&core);
        run(engine, QStringLiteral("var seen = []; installer.statusChanged.connect("
                                   "function(s) { seen.push(s); });"));
        core.setCanceled();
        core.setCanceled();
        QCOMPARE(run(engine, QStringLiteral("seen.join() + '|' + installer.status")),
                 QStringLiteral("3|3"));
    }

    void execute_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("result");
        QTest::newRow("program alone") << QStringLiteral("installer.execute('/bin/true')")
                                       << QStringLiteral("2:,0");
        QTest::newRow("output and exit code")
            << QStringLiteral("installer.execute('/bin/sh', ['-c', 'printf out; printf err >&2; exit 3'])")
            << QStringLiteral("2:out,3");
        QTest::newRow("variables substituted")
            << QStringLiteral("(installer.setValue('Word', 'lucky'),"
                              " installer.execute('/bin/echo', ['@Word@']))")
            << QStringLiteral("2:lucky\n,0");
        QTest::newRow("standard input")
            << QStringLiteral("installer.execute('/bin/cat', [], 'gr\\u00fc\\u00dfe', 'UTF-8', 'ISO-8859-1')")
            << QStringLiteral("2:grÃ¼Ã\u009fe,0");
        QTest::newRow("empty standard input")
            << QStringLiteral("installer.execute('/bin/cat', [], '')") << QStringLiteral("2:,0");
        QTest::newRow("missing program")
            << QStringLiteral("installer.execute('/nonexistent/program')") << QStringLiteral("0:");
        QTest::newRow("unknown input codec")
            << QStringLiteral("installer.execute('/bin/cat', [], 'x', 'no-such-codec')")
            << QStringLiteral("0:");
        QTest::newRow("unknown output codec")
            << QStringLiteral("installer.execute('/bin/true', [], undefined, 'latin1', 'no-such-codec')")
            << QStringLiteral("0:");
    }

    void execute()
    {
        QFETCH(QString, call);
        QFETCH(QString, result);
        PackageManagerCore core;
        ScriptEngine engine(&core);
        QCOMPARE(run(engine, QStringLiteral("var r = (function() { return %1; })();"
                                            " r.length + ':' + r.join()").arg(call)),
                 result);
    }

    void executeDetached()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        PackageManagerCore core;
        core.setValue(QStringLiteral("Here"), dir.path());
        ScriptEngine engine(&core);
        QCOMPARE(run(engine, QStringLiteral("installer.executeDetached('/bin/sh', "
                                            "['-c', 'pwd > out.txt'], '@Here@')")),
                 QStringLiteral("true"));
        const QString out = dir.filePath(QStringLiteral("out.txt"));
        QTRY_VERIFY(QFileInfo(out).size() > 0);
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()).trimmed(), QDir(dir.path()).canonicalPath());
        QCOMPARE(run(engine, QStringLiteral("installer.executeDetached('/nonexistent/program')")),
                 QStringLiteral("false"));
    }

    void performOperation()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        PackageManagerCore core;
        core.setValue(QStringLiteral("Base"), dir.path());
        ScriptEngine engine(&core);
        QCOMPARE(run(engine, QStringLiteral("installer.performOperation('Mkdir', ['@Base@/made'])")),
                 QStringLiteral("true"));
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("made"))).isDir());
        QCOMPARE(run(engine, QStringLiteral("installer.performOperation('NoSuchOperation', ['x'])")),
                 QStringLiteral("false"));
        // A failed Copy is undone and reported.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Operation \"?Copy\"? failed")));
        QCOMPARE(run(engine, QStringLiteral("installer.performOperation('Copy', "
                                            "['@Base@/missing', '@Base@/copy'])")),
                 QStringLiteral("false"));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("copy"))));
    }

    void findPathAndLibrary()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString first = dir.filePath(QStringLiteral("first"));
        const QString second = dir.filePath(QStringLiteral("second"));
        QVERIFY(QDir().mkpath(first) && QDir().mkpath(second));
        QVERIFY(writeFile(first + QLatin1String("/libokt.a"), "a"));
        QVERIFY(writeFile(second + QLatin1String("/libokt.so.1"), "so"));
        QVERIFY(writeFile(second + QLatin1String("/.hidden.conf"), "h"));
        PackageManagerCore core;
        ScriptEngine engine(&core);
        const QString folders = QStringLiteral("['%1/none', '%2', '%3']").arg(dir.path(), first, second);
        QCOMPARE(run(engine, QStringLiteral("installer.findPath('*.conf', %1)").arg(folders)),
                 second + QLatin1String("/.hidden.conf"));
        QCOMPARE(run(engine, QStringLiteral("installer.findPath('nothing*', %1)").arg(folders)),
                 QString());
        // A shared library wins over a static one, also in a later folder.
        QCOMPARE(run(engine, QStringLiteral("installer.findLibrary('okt', %1)").arg(folders)),
                 second + QLatin1String("/libokt.so.1"));
        QCOMPARE(run(engine, QStringLiteral("installer.findLibrary('okt', ['%1'])").arg(first)),
                 first + QLatin1String("/libokt.a"));
        // The C library lives in the multiarch folders only.
        const QString libc = run(engine, QStringLiteral("installer.findLibrary('c')"));
        QVERIFY2(libc.contains(QLatin1String("x86_64-linux-gnu/libc.so")), qPrintable(libc));
        const QString listed = run(engine, QStringLiteral("installer.findLibrary('c', ['%1'])").arg(first));
        QVERIFY2(listed.contains(QLatin1String("x86_64-linux-gnu/libc.so")), qPrintable(listed));
    }

    void readFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("codec");
        QTest::addColumn<QString>("text");
        QTest::newRow("latin1 bytes") << QByteArray("caf\xe9\r\nna\xefve") << QStringLiteral("ISO-8859-1")
                                      << QStringLiteral("café\nnaïve");
        QTest::newRow("UTF-8 bytes") << QByteArray("caf\xc3\xa9") << QStringLiteral("UTF-8")
                                     << QStringLiteral("café");
        QTest::newRow("UTF-8 bytes read as latin1") << QByteArray("caf\xc3\xa9")
                                                    << QStringLiteral("latin1")
                                                    << QStringLiteral("cafÃ©");
        QTest::newRow("UTF-16") << QByteArray("\xff\xfe" "a\0b\0", 6) << QStringLiteral("UTF-16")
                                << QStringLiteral("ab");
        QTest::newRow("unknown codec") << QByteArray("x") << QStringLiteral("no-such-codec")
                                       << QString();
    }

    void readFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, codec);
        QFETCH(QString, text);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("text.txt"));
        QVERIFY(writeFile(path, bytes));
        PackageManagerCore core;
        ScriptEngine engine(&core);
        QCOMPARE(run(engine, QStringLiteral("installer.readFile('%1', '%2')").arg(path, codec)), text);
        QCOMPARE(run(engine, QStringLiteral("installer.readFile('%1/missing', 'UTF-8')").arg(dir.path())),
                 QString());
    }

    void filesAndEnvironment()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        PackageManagerCore core;
        ScriptEngine engine(&core);
        qputenv("OKT_SCRIPT_TEST_VALUE", "gr\xc3\xbc\xc3\x9f");
        QCOMPARE(run(engine, QStringLiteral("installer.environmentVariable('OKT_SCRIPT_TEST_VALUE')")),
                 QStringLiteral("grüß"));
        QCOMPARE(run(engine, QStringLiteral("installer.environmentVariable('OKT_UNSET_VALUE') + '|'"
                                            " + installer.environmentVariable('')")),
                 QStringLiteral("|"));
        QCOMPARE(run(engine, QStringLiteral("[installer.fileExists('%1'), installer.fileExists('%1/no'),"
                                            " installer.fileExists('')].join()").arg(dir.path())),
                 QStringLiteral("true,false,false"));
        QCOMPARE(run(engine, QStringLiteral("installer.fromNativeSeparators('a/b') + "
                                            "installer.toNativeSeparators('/c')")),
                 QStringLiteral("a/b/c"));
        QCOMPARE(run(engine, QStringLiteral("installer.isFileExtensionRegistered('okt-none')")),
                 QStringLiteral("false"));
        // Outside the command line nothing is read.
        QCOMPARE(run(engine, QStringLiteral("installer.readConsoleLine('Name?')")), QString());
    }

    void messageBoxAnswers()
    {
        PackageManagerCore core;
        core.setCommandLineInstance(true);
        ScriptEngine engine(&core);
        Ostra::MessageBoxHandler *handler = Ostra::MessageBoxHandler::instance();
        run(engine, QStringLiteral("installer.setMessageBoxAutomaticAnswer('okt.question', "
                                   "QMessageBox.No)"));
        QCOMPARE(run(engine, QStringLiteral("QMessageBox.question('okt.question', 'T', 'Go?',"
                                            " QMessageBox.Yes | QMessageBox.No) == QMessageBox.No")),
                 QStringLiteral("true"));
        run(engine, QStringLiteral("installer.autoAcceptMessageBoxes()"));
        QCOMPARE(int(handler->automaticAnswerMode()), 1);
        run(engine, QStringLiteral("installer.autoRejectMessageBoxes()"));
        QCOMPARE(int(handler->automaticAnswerMode()), 2);
        run(engine, QStringLiteral("installer.acceptMessageBoxDefaultButton()"));
        QCOMPARE(int(handler->automaticAnswerMode()), 3);
        handler->setAutomaticAnswerMode(0);
    }

    void fileDialogAnswers()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        PackageManagerCore core;
        core.setCommandLineInstance(true);
        ScriptEngine engine(&core);
        run(engine, QStringLiteral("installer.setFileDialogAutomaticAnswer('GetExistingDirectory', '/');"
                                   "installer.setFileDialogAutomaticAnswer('GetExistingDirectory', '%1');"
                                   "installer.setFileDialogAutomaticAnswer('Other', '%1')")
                        .arg(dir.path()));
        QCOMPARE(core.fileDialogAutomaticAnswers().size(), 2);
        QCOMPARE(run(engine, QStringLiteral("QFileDialog.getExistingDirectory('Pick', '/')")), dir.path());
        QCOMPARE(run(engine, QStringLiteral("installer.removeFileDialogAutomaticAnswer('Other');"
                                            "installer.removeFileDialogAutomaticAnswer('Unknown');"
                                            "[installer.containsFileDialogAutomaticAnswer('Other'),"
                                            " installer.containsFileDialogAutomaticAnswer("
                                            "'GetExistingDirectory')].join()")),
                 QStringLiteral("false,true"));
    }

    void wizardRequests()
    {
        PackageManagerCore core;
        ScriptEngine engine(&core);
        QSignalSpy visibility(&core, &PackageManagerCore::wizardPageVisibilityChangeRequested);
        QSignalSpy validator(&core, &PackageManagerCore::setValidatorForCustomPageRequested);
        QSignalSpy inserted(&core, &PackageManagerCore::wizardPageInsertionRequested);
        QCOMPARE(run(engine, QStringLiteral("installer.setDefaultPageVisible(installer.LicenseCheck, false)")),
                 QStringLiteral("true"));
        QCOMPARE(visibility.size(), 1);
        QCOMPARE(visibility.at(0).at(0).toBool(), false);
        QCOMPARE(visibility.at(0).at(1).toInt(), int(PackageManagerCore::LicenseCheck));
        run(engine, QStringLiteral("installer.setValidatorForCustomPage(null, 'Page', 'validate')"));
        QCOMPARE(validator.size(), 1);
        QCOMPARE(validator.at(0).at(2).toString(), QStringLiteral("validate"));
        // Without a component or form, nothing is asked of the wizard.
        QCOMPARE(run(engine, QStringLiteral("installer.addWizardPage(null, 'Page', installer.TargetDirectory)")),
                 QStringLiteral("false"));
        QCOMPARE(inserted.size(), 0);
        core.setCommandLineInstance(true);
        QTest::ignoreMessage(QtDebugMsg, "Headless installation: skip wizard page addition: Page");
        QCOMPARE(run(engine, QStringLiteral("installer.addWizardPage(null, 'Page', installer.TargetDirectory)")),
                 QStringLiteral("false"));
    }

    void guiObjectFollowed()
    {
        PackageManagerCore core;
        ScriptEngine engine(&core);
        // An object that is no wizard is not taken for one.
        QObject notAWizard;
        core.setGuiObject(&notAWizard);
        QCOMPARE(engine.guiProxy()->packageManagerGui(), static_cast<QObject *>(nullptr));
        core.setGuiObject(nullptr);
        QCOMPARE(run(engine, QStringLiteral("gui.currentPageWidget()")), QStringLiteral("undefined"));
    }
};

QTEST_MAIN(tst_ScriptUtilities)

#include "tst_scriptutilities.moc"
