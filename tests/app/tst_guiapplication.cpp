// The graphical application as a process on the offscreen platform: an
// installer written by okt-pack shows its wizard without arguments, and its
// control script (from the configuration or from "script") ends the run.
#undef QT_NO_CAST_FROM_ASCII

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include "processrun.h"

namespace {

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Records the page it was called on and the wizard it ran in, then presses
// Cancel; the introduction page quits without a question.
const QByteArray quitScript =
    "function Controller() {}\n"
    "Controller.prototype.IntroductionPageCallback = function() {\n"
    "  console.log('entered ' + gui.currentPageWidget().objectName\n"
    "              + (gui.pageById(0x8001) ? ' with restart page' : ''));\n"
    "  gui.clickButton(buttons.CancelButton, 10);\n"
    "};\n";

// Goes Next through every page and logs each one; in verbose mode the
// perform page waits for Next once the installation has finished.
const QByteArray nextThroughEveryPage =
    "function Controller() {\n"
    "  installer.installationFinished.connect(function() { gui.clickButton(buttons.NextButton, 50); });\n"
    "}\n"
    "function entered(page) { console.log('page ' + page); }\n"
    "function next(page) { entered(page); gui.clickButton(buttons.NextButton, 50); }\n"
    "Controller.prototype.IntroductionPageCallback = function() { next('IntroductionPage'); };\n"
    "Controller.prototype.TargetDirectoryPageCallback = function() { next('TargetDirectoryPage'); };\n"
    "Controller.prototype.ComponentSelectionPageCallback = function() { next('ComponentSelectionPage'); };\n"
    "Controller.prototype.LicenseAgreementPageCallback = function() {\n"
    "  gui.currentPageWidget().AcceptLicenseCheckBox.checked = true; next('LicenseAgreementPage'); };\n"
    "Controller.prototype.ReadyForInstallationPageCallback = function() { next('ReadyForInstallationPage'); };\n"
    "Controller.prototype.PerformInstallationPageCallback = function() { entered('PerformInstallationPage'); };\n"
    "Controller.prototype.FinishedPageCallback = function() {\n"
    "  entered('FinishedPage'); gui.clickButton(buttons.FinishButton, 50); };\n";

// Goes on from the introduction page and cancels on the next one.
const QByteArray cancelOnTargetDirectoryPage =
    "function Controller() {\n"
    "  installer.setMessageBoxAutomaticAnswer('cancelInstallation', QMessageBox.Yes);\n"
    "}\n"
    "Controller.prototype.IntroductionPageCallback = function() { gui.clickButton(buttons.NextButton, 10); };\n"
    "Controller.prototype.TargetDirectoryPageCallback = function() {\n"
    "  console.log('cancel on ' + gui.currentPageWidget().objectName);\n"
    "  gui.clickButton(buttons.CancelButton, 10);\n"
    "};\n";

} // namespace

class tst_GuiApplication : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_installer;
    QString m_maintenanceTool;

    static ProcessResult run(const QString &program, const QStringList &arguments, const QString &folder)
    {
        return runProcess(program, arguments, folder);
    }

    // An offline installer of the example packages with the control script.
    static bool packOfflineInstaller(const QTemporaryDir &temp, const QByteArray &script, const QString &installer)
    {
        const QString config = temp.filePath("config/config.xml");
        if (!QDir().mkpath(temp.filePath("config"))
            || !writeFile(config, "<?xml version=\"1.0\"?>\n<Installer><Name>Example</Name><Version>1.0</Version>"
                                  "<Title>Example</Title><ControlScript>control.qs</ControlScript>"
                                  "<TargetDir>@HomeDir@/Example</TargetDir></Installer>\n")
            || !writeFile(temp.filePath("config/control.qs"), script))
            return false;
        QProcess pack;
        pack.start(OKT_PACK_EXECUTABLE, { "installer", "--config", config, "--template", OKT_BASE_EXECUTABLE,
                                          "--packages", OKT_TEST_SOURCE_DIR "/../../examples/packages",
                                          "--offline-only", installer });
        if (!pack.waitForFinished(120000) || pack.exitCode() != 0) {
            qWarning() << pack.readAllStandardError();
            return false;
        }
        return true;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QString config = m_dir.filePath("config/config.xml");
        QVERIFY(QDir().mkpath(m_dir.filePath("config")));
        QVERIFY(writeFile(config, "<?xml version=\"1.0\"?>\n<Installer><Name>Gui</Name><Version>1.0</Version>"
                                  "<Title>Gui Demo</Title><ControlScript>quit.qs</ControlScript>"
                                  "<TargetDir>@HomeDir@/GuiDemo</TargetDir></Installer>\n"));
        QVERIFY(writeFile(m_dir.filePath("config/quit.qs"), quitScript));
        m_installer = m_dir.filePath("installer");
        QProcess pack;
        pack.start(OKT_PACK_EXECUTABLE, { "installer", "--config", config, "--template", OKT_BASE_EXECUTABLE,
                                          "--online-only", m_installer });
        QVERIFY(pack.waitForFinished(120000));
        QVERIFY2(pack.exitCode() == 0, pack.readAllStandardError().constData());
    }

    // Without arguments the wizard shows its first page; the configured
    // control script cancels there, and a cancelled run exits with 3.
    void withoutArguments()
    {
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        // Verbose, so that the script's console lines are shown.
        const ProcessResult result = run(m_installer, { "-d" }, temp.path());
        QCOMPARE(result.exitCode, 3);
        QVERIFY2(result.err.contains("entered IntroductionPage\n"), qPrintable(result.err));
        QVERIFY(!result.err.contains("with restart page"));
    }

    // A maintenance tool runs the maintenance wizard, which has the restart
    // page while the tool is no uninstaller.
    void maintenanceTool()
    {
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        const QString tool = temp.filePath("maintenancetool");
        QVERIFY(writeMaintenanceTool(m_installer, OKT_BASE_EXECUTABLE, tool));
        const ProcessResult result = run(tool, { "-d", "--start-package-manager" }, temp.path());
        QCOMPARE(result.exitCode, 3);
        QVERIFY2(result.err.contains("entered IntroductionPage with restart page\n"), qPrintable(result.err));
    }

    // The "script" option replaces the configured control script.
    void scriptOption()
    {
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        const QString script = temp.filePath("other.qs");
        QVERIFY(writeFile(script, QByteArray(quitScript).replace("entered ", "other ")));
        const ProcessResult result = run(m_installer, { "-d", "--script", script }, temp.path());
        QCOMPARE(result.exitCode, 3);
        QVERIFY2(result.err.contains("other IntroductionPage\n"), qPrintable(result.err));
        QVERIFY(!result.err.contains("entered "));
    }

    // The whole graphical installation of an offline installer, driven by
    // a control script that goes Next through every page: the default
    // component lands in the target directory and the run exits with 0.
    void installsThroughTheWizard()
    {
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        const QString installer = temp.filePath("offline-installer");
        QVERIFY(packOfflineInstaller(temp, nextThroughEveryPage, installer));

        const QString target = temp.filePath("target");
        // The desktop entry has a name of this run's own: as root it goes
        // into the system's folder, beside other installations' entries.
        const ProcessResult result = run(installer, { "-d", "TargetDir=" + target,
                                                      QStringLiteral("ExampleDesktopEntry=org.example.tool-gui-%1.desktop")
                                                          .arg(QCoreApplication::applicationPid()) },
                                         temp.path());
        QVERIFY2(result.exitCode == 0, qPrintable(result.out + result.err));
        QCOMPARE(scriptLines(result.err, "page"), (QStringList { "IntroductionPage", "TargetDirectoryPage", "ComponentSelectionPage",
                                       "LicenseAgreementPage", "ReadyForInstallationPage",
                                       "PerformInstallationPage", "FinishedPage" }));
        QVERIFY(QFile::exists(target + "/README.txt"));
        QVERIFY(QFile::exists(target + "/bin/example-tool"));
        QVERIFY(!QFile::exists(target + "/doc/manual.txt"));

        // The example's core package wrote a desktop entry (as root into the
        // system's folder): the purge takes it away again.
        const ProcessResult purge = run(target + "/maintenancetool", { "--confirm-command", "purge" }, temp.path());
        QVERIFY2(purge.exitCode == 0, qPrintable(purge.out + purge.err));
        QVERIFY(!QFile::exists(target));
    }

    // Cancel on the second page asks "cancelInstallation"; answered Yes,
    // the installer ends with 3 and leaves nothing behind.
    void cancelOnSecondPage()
    {
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        const QString installer = temp.filePath("offline-installer");
        QVERIFY(packOfflineInstaller(temp, cancelOnTargetDirectoryPage, installer));
        const QString target = temp.filePath("target");
        const ProcessResult result = run(installer, { "-d", "TargetDir=" + target }, temp.path());
        QCOMPARE(result.exitCode, 3);
        QVERIFY2(result.err.contains("cancel on TargetDirectoryPage\n"), qPrintable(result.err));
        QVERIFY2(result.err.contains("Automatic answer for \"cancelInstallation\": \"Yes\""), qPrintable(result.err));
        QVERIFY(!QFile::exists(target));
    }

    void squishPort_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << "0" << "Invalid Squish port: 0";
        QTest::newRow("too large") << "65536" << "Invalid Squish port: 65536";
        QTest::newRow("not a number") << "port" << "Invalid Squish port: 0";
        QTest::newRow("lowest") << "1" << "Attach to squish port 1 succeeded:  false";
        QTest::newRow("highest") << "65535" << "Attach to squish port 65535 succeeded:  false";
    }

    // The port is checked and the attach is tried; this build has no hook,
    // so it fails and the run goes on.
    void squishPort()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        // The second verbose level shows the developer lines.
        const ProcessResult result = run(m_installer, { "-d", "-d", "--squish-port", value }, temp.path());
        QCOMPARE(result.exitCode, 3);
        QVERIFY2(result.err.contains(expected), qPrintable(result.err));
        QVERIFY(result.err.contains("entered IntroductionPage\n"));
    }
};

QTEST_GUILESS_MAIN(tst_GuiApplication)
#include "tst_guiapplication.moc"
