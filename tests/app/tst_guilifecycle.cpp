// The graphical installer and maintenance tool as processes on the offscreen
// platform, each run driven by a control script: an installation from a
// repository served by nginx, the maintenance wizard adding, updating and
// removing components, the uninstaller, and a cancel during the run.
#undef QT_NO_CAST_FROM_ASCII

#include <QtCore/QDirIterator>
#include <QtTest/QtTest>

#include "flowsrepositories.h"
#include "processrun.h"

using namespace FlowsRepositories;

namespace {

// The parts every control script of these tests shares: "step" lines for
// the test to read, Next on the pages nobody needs to look at, and Next once
// the run has finished (in verbose mode the perform page waits for it).
const QByteArray scriptPrologue = controlScriptPrologue()
    // Which of the three components an installation would add: + or -.
    + "function requested() {\n"
    "  var ids = ['org.flows.app', 'org.flows.lib', 'org.flows.extra'], marks = '';\n"
    "  for (var i = 0; i < ids.length; ++i) {\n"
    "    var component = installer.componentByName(ids[i]);\n"
    "    marks += component && component.installationRequested() ? '+' : '-';\n"
    "  }\n"
    "  return marks;\n"
    "}\n"
    "Controller.prototype.IntroductionPageCallback = function() { step('introduction'); next(); };\n"
    "Controller.prototype.TargetDirectoryPageCallback = function() {\n"
    "  step('target ' + gui.currentPageWidget().TargetDirectoryLineEdit.text); next(); };\n"
    "Controller.prototype.LicenseAgreementPageCallback = function() {\n"
    "  var page = gui.currentPageWidget();\n"
    "  step('licence next enabled ' + gui.isButtonEnabled(buttons.NextButton));\n"
    "  page.AcceptLicenseCheckBox.checked = true;\n"
    "  step('licence accepted, next enabled ' + gui.isButtonEnabled(buttons.NextButton));\n"
    "  next(); };\n"
    "Controller.prototype.ReadyForInstallationPageCallback = function() {\n"
    "  step('ready ' + gui.currentPageWidget().findChild('InstallMsgLabel').text\n"
    "       + (installer.requiredDiskSpace() > 0 ? ', space needed' : ', no space'));\n"
    "  next(); };\n"
    "Controller.prototype.PerformInstallationPageCallback = function() { step('perform'); };\n"
    "Controller.prototype.FinishedPageCallback = function() {\n"
    "  step('finished'); gui.clickButton(buttons.FinishButton, 50); };\n";

// Installs from an installer: the buttons All, None and Default of the
// selection page, then the optional extra component on top of the default.
const QByteArray installScript = scriptPrologue
    + "Controller.prototype.ComponentSelectionPageCallback = function() {\n"
      "  var page = gui.currentPageWidget();\n"
      "  step('selection ' + requested());\n"
      "  page.selectAll(); step('all ' + requested());\n"
      "  page.deselectAll(); step('none ' + requested());\n"
      "  page.selectDefault(); step('default ' + requested());\n"
      "  page.selectComponent('org.flows.extra'); step('extra ' + requested());\n"
      "  next(); };\n";

// The maintenance wizard's selection page: adds or removes the extra
// component, or takes the updates as offered.
QByteArray maintenanceScript(const QByteArray &selection)
{
    return scriptPrologue
        + "Controller.prototype.ComponentSelectionPageCallback = function() {\n"
          "  var page = gui.currentPageWidget();\n"
        + selection
        + "  step('selection done');\n"
          "  next(); };\n";
}

// Presses Cancel a moment after the run started, while its last operation
// waits; the question is answered Yes by the prologue.
// Right after the Yes the page tells what happens, and the finished page
// what happened.
const QByteArray cancelScript = scriptPrologue
    + "Controller.prototype.ComponentSelectionPageCallback = function() { next(); };\n"
      "Controller.prototype.PerformInstallationPageCallback = function() {\n"
      "  step('perform');\n"
      "  installer.installationInterrupted.connect(function() {\n"
      "    step('canceling: ' + gui.currentPageWidget().title + ', cancel enabled '\n"
      "         + gui.isButtonEnabled(buttons.CancelButton)); });\n"
      "  gui.clickButton(buttons.CancelButton, 700); };\n"
      "Controller.prototype.FinishedPageCallback = function() {\n"
      "  var page = gui.currentPageWidget();\n"
      "  step('finished: ' + page.title + ' ' + page.MessageLabel.text);\n"
      "  gui.clickButton(buttons.FinishButton, 50); };\n";

// Installs and does not press Finish: the signal the run sends itself at
// its first operation must end the wizard by itself.
const QByteArray signalledScript = scriptPrologue
    + "Controller.prototype.ComponentSelectionPageCallback = function() { next(); };\n"
      "Controller.prototype.FinishedPageCallback = function() { step('finished'); };\n";

// The end of a run's output, where a failed or hung run says why; the test
// log cuts long messages.
QByteArray ending(const ProcessResult &result)
{
    return QString(result.out + result.err).right(1500).toLocal8Bit();
}

QStringList steps(const QString &out)
{
    return scriptLines(out, "step");
}

// Every file and folder below dir, relative, without the installation log
// (its lines carry times).
QStringList tree(const QString &dir)
{
    QStringList entries;
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString entry = QDir(dir).relativeFilePath(it.next());
        if (entry != "InstallationLog.txt")
            entries.append(entry);
    }
    entries.sort();
    return entries;
}

} // namespace

class tst_GuiLifecycle : public QObject
{
    Q_OBJECT

    RunFolder m_folder;
    const Repositories &m_repositories = m_folder.repositories();
    const QString m_installer = m_folder.onlineInstaller();

private slots:
    void initTestCase()
    {
        const QString error = m_folder.make(RunFolder::Content::RepositoriesAndOnlineInstaller);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    // The wizard of an online installer against the repository: its pages
    // in order, the selection buttons, the licence that holds Next back,
    // and a target directory like the command line's installation of the
    // same components leaves.
    void installsLikeTheCommandLine()
    {
        const QString target = m_folder.filePath("wizard-target");
        const ProcessResult result = m_folder.runWizard(m_installer, installScript,
                                                        { "--st", m_repositories.v1, "TargetDir=" + target });
        QVERIFY2(result.exitCode == 0, ending(result).constData());
        QCOMPARE(steps(result.err), (QStringList {
                     "introduction", "target " + target, "selection ++-", "all +++", "none ---",
                     "default ++-", "extra +++", "licence next enabled false",
                     "licence accepted, next enabled true", "ready You are installing, space needed", "perform",
                     "finished" }));

        const QString commandTarget = m_folder.filePath("command-target");
        const ProcessResult command = m_folder.run(m_installer, { "install", "org.flows.extra", "--st",
                                                                  m_repositories.v1, "--root", commandTarget,
                                                                  "--accept-licenses", "--confirm-command" });
        QVERIFY2(command.exitCode == 0, ending(command).constData());
        const QStringList files = tree(target);
        QCOMPARE(files, tree(commandTarget));
        for (const char *file : { "app.txt", "lib.txt", "extra.txt", "scripted", "maintenancetool",
                                  "maintenancetool.dat", "components.xml" })
            QVERIFY2(files.contains(file), file);
        QCOMPARE(readFile(target + "/app.txt"), QByteArray("org.flows.app 1.0\n"));
    }

    // The maintenance tool the wizard's installation left: its package
    // manager adds a component, its updater brings the newer version, the
    // package manager removes the component again and the uninstaller
    // removes the rest with the tool itself.
    void maintenanceWizardAddsUpdatesAndRemoves()
    {
        const QString target = m_folder.filePath("maintained");
        ProcessResult result = m_folder.run(m_installer, { "install", "--st", m_repositories.v1, "--root", target,
                                                           "--accept-licenses", "--confirm-command" });
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        const QString tool = target + "/maintenancetool";
        QVERIFY(QFileInfo::exists(tool));
        QVERIFY(!QFileInfo::exists(target + "/extra.txt"));

        result = m_folder.runWizard(tool, maintenanceScript("  step('installed ' + requested());\n"
                                                            "  page.selectComponent('org.flows.extra');\n"),
                                    { "--start-package-manager", "--st", m_repositories.v1 });
        QVERIFY2(result.exitCode == 0, ending(result).constData());
        QCOMPARE(steps(result.err), (QStringList { "introduction", "installed ---", "selection done",
                                                   "ready You are installing, space needed", "perform",
                                                   "finished" }));
        QVERIFY(QFileInfo::exists(target + "/extra.txt"));
        QVERIFY(QFileInfo::exists(target + "/scripted"));

        result = m_folder.runWizard(tool,
                                    maintenanceScript("  step('update offered ' "
                                                      "+ installer.componentByName('org.flows.app').updateRequested());\n"),
                                    { "--start-updater", "--st", m_repositories.v2 });
        QVERIFY2(result.exitCode == 0, ending(result).constData());
        QVERIFY2(steps(result.err).contains("update offered true"), qPrintable(result.err));
        QCOMPARE(readFile(target + "/app.txt"), QByteArray("org.flows.app 1.1\n"));
        QVERIFY(QFileInfo::exists(target + "/extra.txt"));

        result = m_folder.runWizard(tool, maintenanceScript("  page.deselectComponent('org.flows.extra');\n"),
                                    { "--start-package-manager", "--st", m_repositories.v2 });
        QVERIFY2(result.exitCode == 0, ending(result).constData());
        QVERIFY(!QFileInfo::exists(target + "/extra.txt"));
        QVERIFY(!QFileInfo::exists(target + "/scripted"));
        QCOMPARE(readFile(target + "/app.txt"), QByteArray("org.flows.app 1.1\n"));
        QVERIFY(QFileInfo::exists(target + "/lib.txt"));

        result = m_folder.run(tool, { "list" });
        QCOMPARE(listed(result.out, "localpackages", "package"),
                 (QStringList { "org.flows.app 1.1", "org.flows.lib 1.0" }));

        result = m_folder.runWizard(tool, scriptPrologue, { "--start-uninstaller" });
        QVERIFY2(result.exitCode == 0, ending(result).constData());
        QVERIFY2(steps(result.err).contains("perform"), qPrintable(result.err));
        QVERIFY2(!QFileInfo::exists(target), qPrintable(tree(target).join(' ')));
    }

    // Cancel while the run works asks "cancelInstallation"; answered Yes,
    // what was done is undone, and the installer ends with 3.
    void cancelDuringTheRunRollsBack()
    {
        // A component whose last operation takes a while, after its files.
        const QString packages = m_folder.filePath("slow-packages");
        QVERIFY(writeFile(packages + "/org.slow/meta/package.xml",
                          "<Package><DisplayName>Slow</DisplayName><Version>1.0</Version><Default>true</Default>"
                          "<ReleaseDate>2026-12-01</ReleaseDate><Script>slow.qs</Script></Package>"));
        QVERIFY(writeFile(packages + "/org.slow/data/first.txt", "first\n"));
        QVERIFY(writeFile(packages + "/org.slow/meta/slow.qs",
                          "function Component() {}\n"
                          "Component.prototype.createOperations = function() {\n"
                          "    component.createOperations();\n"
                          "    component.addOperation('Mkdir', '@TargetDir@/made');\n"
                          "    component.addOperation('Execute', 'sleep', '3');\n"
                          "};\n"));
        const QString installer = m_folder.filePath("slow-installer");
        const QString packed = pack({ "installer", "--config", m_folder.filePath("config.xml"), "--template",
                                      OKT_BASE_EXECUTABLE, "--offline-only", "--packages", packages, installer });
        QVERIFY2(packed.isEmpty(), qPrintable(packed));

        const QString target = m_folder.filePath("cancelled");
        const auto logs = [this] { return QDir(m_folder.path()).entryList({ "InstallationLog-*.txt" }, QDir::Files); };
        const QStringList logsBefore = logs();
        const ProcessResult result = m_folder.runWizard(installer, cancelScript, { "TargetDir=" + target });
        QVERIFY2(result.exitCode == 3, ending(result).constData());
        QVERIFY2(result.err.contains("Automatic answer for \"cancelInstallation\": \"Yes\""), qPrintable(result.err));
        // At once the title says so and Cancel is off; the finished page
        // tells the run was cancelled and undone.
        const QStringList lines = steps(result.err);
        QVERIFY2(lines.contains("canceling: <font color=\"\">Canceling the Installer</font>, cancel enabled false"),
                 qPrintable(lines.join('\n')));
        QVERIFY2(lines.contains("finished: <font color=\"\">Flows installation was canceled.</font> The installation "
                                "of Flows was canceled, and what it had changed was undone."),
                 qPrintable(lines.join('\n')));
        QVERIFY2(result.err.contains("Installation aborted!"), qPrintable(result.err));
        // The new folder goes; the log of the cancelled run is in the
        // temporary folder.
        QVERIFY2(!QFileInfo::exists(target), qPrintable(tree(target).join(' ')));
        QStringList newLogs = logs();
        for (const QString &old : logsBefore)
            newLogs.removeAll(old);
        QCOMPARE(newLogs.size(), 1);
        QVERIFY(readFile(m_folder.filePath(newLogs.first())).contains("Installation aborted!"));

        // A signal during the run rolls it back too, and the wizard ends
        // with the cancel's exit code, without waiting for Finish.
        const QString signalled = m_folder.filePath("signalled");
        qputenv("OKT_FAULT_INJECTION", "term:install-operation");
        const ProcessResult byTerm = m_folder.runWizard(installer, signalledScript, { "TargetDir=" + signalled });
        qunsetenv("OKT_FAULT_INJECTION");
        QVERIFY2(byTerm.exitCode == 3, ending(byTerm).constData());
        QVERIFY2(byTerm.err.contains("Received signal 15 (Terminated): canceling."), ending(byTerm).constData());
        QVERIFY2(!QFileInfo::exists(signalled), qPrintable(tree(signalled).join(' ')));
    }
};

QTEST_GUILESS_MAIN(tst_GuiLifecycle)
#include "tst_guilifecycle.moc"
