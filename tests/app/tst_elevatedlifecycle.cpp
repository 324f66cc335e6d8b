// The graphical installer and its maintenance tool, run by an ordinary user
// (65534) into a folder only root may write, with the elevated server really
// running as root: run-with-setuid-pkexec.sh lays a setuid-root stand-in for
// pkexec over /usr/bin in a private mount namespace; like pkexec it closes
// every descriptor above 2, so the server's descriptors are numbered afresh.
// An installation from a repository served by nginx, an update from a newer
// one, the uninstallation, installations one after another, a desktop entry,
// a server killed in the middle of a run, and refused authentications that
// end in time with a failure and leave nothing behind. After every run
// nothing in the user's home, temporary or runtime folder is root's.
#undef QT_NO_CAST_FROM_ASCII

#include <QtCore/QDirIterator>
#include <QtCore/QElapsedTimer>
#include <QtTest/QtTest>

#include "flowsrepositories.h"
#include "processrun.h"
#include "setuidpkexec.h"

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

using namespace FlowsRepositories;

namespace {

// "step" lines for the test to read, Next on every page, Finish at the end.
// A failed run's error box is answered Ok (and logged), a failed
// authentication's box Abort. With goBack set, the
// finished page of a failed run is left with the wizard's Back button, and
// the second visit of the target directory page, where that leads, with
// Cancel.
const QByteArray controlScript = "var targetVisits = 0;\n"
    + controlScriptPrologue("  installer.setMessageBoxAutomaticAnswer('installationError', QMessageBox.Ok);\n"
                            "  installer.setMessageBoxAutomaticAnswer('AuthorizationError', QMessageBox.Abort);\n")
    + "Controller.prototype.IntroductionPageCallback = function() { step('introduction'); next(); };\n"
    "Controller.prototype.TargetDirectoryPageCallback = function() {\n"
    "  if (++targetVisits > 1) { step('target again'); gui.clickButton(buttons.CancelButton, 50); return; }\n"
    "  step('target ' + gui.currentPageWidget().TargetDirectoryLineEdit.text); next(); };\n"
    "Controller.prototype.ComponentSelectionPageCallback = function() {\n"
    "  step('selection'); next(); };\n"
    "Controller.prototype.LicenseAgreementPageCallback = function() {\n"
    "  gui.currentPageWidget().AcceptLicenseCheckBox.checked = true; next(); };\n"
    "Controller.prototype.ReadyForInstallationPageCallback = function() { step('ready'); next(); };\n"
    "Controller.prototype.PerformInstallationPageCallback = function() { step('perform'); };\n"
    "Controller.prototype.FinishedPageCallback = function() {\n"
    "  step('finished: ' + gui.currentPageWidget().title);\n"
    "  if (goBack && installer.status == Ostra.Failure) {\n"
    "    gui.clickButton(buttons.CustomButton2, 50); return; }\n"
    "  gui.clickButton(buttons.FinishButton, 50); };\n";

uint modeOf(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : uint(-1);
}

// Every path below dir, relative and sorted.
QStringList tree(const QString &dir)
{
    QStringList entries;
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries.append(QDir(dir).relativeFilePath(it.next()));
    entries.sort();
    return entries;
}

// The paths below the user's home, temporary and runtime folders (the
// folders themselves included) that root owns.
QStringList rootOwnedInUserFolders()
{
    QStringList owned;
    for (const QString &folder : { qEnvironmentVariable("HOME"), QDir::tempPath(),
                                   qEnvironmentVariable("XDG_RUNTIME_DIR") }) {
        if (folder.isEmpty())
            continue;
        if (ownerOf(folder) == 0)
            owned.append(folder);
        QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (ownerOf(path) == 0)
                owned.append(path);
        }
    }
    return owned;
}

} // namespace

class tst_ElevatedLifecycle : public QObject
{
    Q_OBJECT

    // A short name: the server's socket lies below it, and socket paths are
    // limited to 107 bytes.
    RunFolder m_folder { QDir::tempPath() + "/e-XXXXXX" };
    const Repositories &m_repositories = m_folder.repositories();
    // v2, whose app edits files of the installation with text operations.
    QString m_editingRepository;
    const QString m_installer = m_folder.onlineInstaller();
    QString m_rootDir;

    ProcessResult runWizard(const QString &program, const QStringList &arguments, bool goBack = false) const
    {
        return m_folder.runWizard(program, QByteArray("var goBack = ") + (goBack ? "true" : "false") + ";\n"
                                               + controlScript,
                                  arguments);
    }

    // The packages of one version whose app, once its default operations
    // are done, adds those of the script lines; served as "/NAME", whose
    // URL goes to url. The error, or empty.
    QString writeScriptedRepository(const QString &name, const QByteArray &version,
                                    const QByteArray &operations, QString *url)
    {
        const QString packages = m_folder.filePath("packages-" + name);
        const QString app = packages + "/org.flows.app/meta/";
        if (!writePackages(packages, version)
            || !writeFile(app + "package.xml",
                          "<Package><DisplayName>org.flows.app</DisplayName><Version>" + version + "</Version>"
                          "<Default>true</Default><Dependencies>org.flows.lib</Dependencies>"
                          "<Licenses><License name=\"Flows Licence\" file=\"license.txt\"/></Licenses>"
                          "<Script>ops.qs</Script><ReleaseDate>2026-12-01</ReleaseDate></Package>")
            || !writeFile(app + "ops.qs",
                          "function Component() {}\n"
                          "Component.prototype.createOperations = function() {\n"
                          "    component.createOperations();\n" + operations + "};\n")) {
            return "cannot write the packages of " + name;
        }
        const QString error = pack({ "repository", "-p", packages, m_repositories.nginx.wwwRoot() + "/" + name });
        *url = m_repositories.nginx.url("/" + name).toString();
        return error;
    }

    // v2 whose app, once installed, edits the library's file and its own
    // with the two text-editing operations.
    QString writeEditingRepository()
    {
        return writeScriptedRepository(
            "v2-editing", "1.1",
            "    component.addOperation('Replace', '@TargetDir@/lib.txt', 'org.flows.lib',\n"
            "                           'org.flows.lib, edited');\n"
            "    component.addOperation('LineReplace', '@TargetDir@/app.txt', 'org.flows.app',\n"
            "                           'org.flows.app 1.1, edited');\n",
            &m_editingRepository);
    }

    // A wizard installation of v1 into target that must finish.
    bool installs(const QString &repository, const QString &target)
    {
        const ProcessResult result = runWizard(m_installer, { "--st", repository, "TargetDir=" + target });
        const QStringList steps = scriptLines(result.err, "step");
        const bool finished = result.exitCode == 0 && !steps.isEmpty() && steps.last().startsWith("finished: ")
            && !steps.last().contains("unsuccessful");
        if (!finished)
            qWarning().noquote() << "The installation into" << target << "did not finish:" << ending(result);
        return finished;
    }

    // Nothing of a server's socket folder is left in the temporary folder.
    QStringList socketFolders() const
    {
        return QDir(m_folder.path()).entryList({ "okt-*" }, QDir::Dirs | QDir::NoDotAndDotDot);
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariable("OKT_STANDIN_LOG").isEmpty())
            QSKIP("Runs through run-with-setuid-pkexec.sh, which lays the pkexec stand-in over /usr/bin.");
        QVERIFY2(::getuid() != 0, "the installer runs as an ordinary user");
        m_rootDir = qEnvironmentVariable("OKT_TEST_ROOT_DIR");
        QVERIFY(!QFileInfo(m_rootDir).isWritable());
        const QString error = m_folder.make(RunFolder::Content::RepositoriesAndOnlineInstaller);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QString error2 = writeEditingRepository();
        QVERIFY2(error2.isEmpty(), qPrintable(error2));
    }

    // Installs into a root-owned folder, updates a component from the newer
    // repository with the maintenance tool, and uninstalls everything; each
    // run elevates through pkexec once.
    void installUpdateAndUninstallAsRoot()
    {
        const QString target = m_rootDir + "/Flows";
        const int callsBefore = standinCalls().size();
        ProcessResult result = runWizard(m_installer, { "--st", m_repositories.v1, "TargetDir=" + target });
        QVERIFY2(result.exitCode == 0, ending(result).constData());
        const QStringList steps = scriptLines(result.err, "step");
        QCOMPARE(steps.mid(0, 5), (QStringList { "introduction", "target " + target, "selection", "ready",
                                                 "perform" }));
        QCOMPARE(steps.size(), 6);
        QVERIFY2(steps.last().startsWith("finished: ") && !steps.last().contains("unsuccessful"),
                 qPrintable(steps.last()));
        const QStringList calls = standinCalls().mid(callsBefore);
        QCOMPARE(calls.size(), 1);
        QVERIFY2(calls.at(0).startsWith(QString("uid %1 %2 --start-server PRODUCTION,")
                                            .arg(::getuid()).arg(m_installer)),
                 qPrintable(calls.at(0)));
        for (const char *file : { "app.txt", "lib.txt", "maintenancetool", "maintenancetool.dat",
                                  "components.xml" }) {
            QVERIFY2(QFileInfo::exists(target + "/" + file), file);
            QCOMPARE(ownerOf(target + "/" + file), 0u);
        }
        QCOMPARE(ownerOf(target), 0u);
        QCOMPARE(readFile(target + "/app.txt"), QByteArray("org.flows.app 1.0\n"));
        QCOMPARE(socketFolders(), QStringList());
        QCOMPARE(rootOwnedInUserFolders(), QStringList());

        // The update edits lib.txt, which it does not unpack again, and
        // writes components.xml. Both are replaced in one step through the
        // server: a reader that had the old file open still reads it whole.
        const QStringList installed = tree(target);
        QFile oldLibrary(target + "/lib.txt");
        QFile oldComponents(target + "/components.xml");
        QVERIFY(oldLibrary.open(QIODevice::ReadOnly));
        QVERIFY(oldComponents.open(QIODevice::ReadOnly));
        const QByteArray componentsBefore = readFile(target + "/components.xml");
        const QString tool = target + "/maintenancetool";
        result = runWizard(tool, { "--start-updater", "--st", m_editingRepository });
        QVERIFY2(result.exitCode == 0, ending(result).constData());
        QCOMPARE(readFile(target + "/app.txt"), QByteArray("org.flows.app 1.1, edited\n"));
        QCOMPARE(readFile(target + "/lib.txt"), QByteArray("org.flows.lib, edited\n"));
        QCOMPARE(oldLibrary.readAll(), QByteArray("org.flows.lib\n"));
        QCOMPARE(oldComponents.readAll(), componentsBefore);
        QVERIFY2(readFile(target + "/components.xml").contains("<Version>1.1</Version>"),
                 readFile(target + "/components.xml").constData());
        for (const char *file : { "app.txt", "lib.txt", "components.xml" }) {
            QCOMPARE(ownerOf(target + "/" + file), 0u);
            QCOMPARE(modeOf(target + "/" + file), 0644u);
        }
        // No new file stays beside the written ones, and the update's backups
        // went with the run: the tree is the installed one, with the app's
        // new version.
        QStringList updated = installed;
        updated.replaceInStrings("org.flows.app/1.0content", "org.flows.app/1.1content");
        QCOMPARE(tree(target).join(" "), updated.join(" "));
        QCOMPARE(standinCalls().size(), callsBefore + 2);
        QCOMPARE(rootOwnedInUserFolders(), QStringList());

        result = runWizard(tool, { "--start-uninstaller" });
        QVERIFY2(result.exitCode == 0, ending(result).constData());
        QVERIFY2(!QFileInfo::exists(target), qPrintable(tree(target).join(' ')));
        QCOMPARE(standinCalls().size(), callsBefore + 3);
        QCOMPARE(socketFolders(), QStringList());
        QCOMPARE(rootOwnedInUserFolders(), QStringList());
    }

    // Installations one after another, each through a server of its own
    // (a fresh stand-in start), all finish, with their files written and
    // synced in the server; then each is uninstalled.
    void threeInstallationsInARow()
    {
        const int callsBefore = standinCalls().size();
        for (int run = 1; run <= 3; ++run) {
            const QString target = m_rootDir + QString("/Row%1").arg(run);
            QVERIFY2(installs(m_repositories.v1, target), qPrintable(target));
            QCOMPARE(standinCalls().size(), callsBefore + run);
            for (const char *file : { "maintenancetool", "maintenancetool.dat", "components.xml" })
                QVERIFY2(QFileInfo::exists(target + "/" + file), file);
            QCOMPARE(rootOwnedInUserFolders(), QStringList());
            QCOMPARE(socketFolders(), QStringList());
        }
        for (int run = 1; run <= 3; ++run) {
            const QString target = m_rootDir + QString("/Row%1").arg(run);
            const ProcessResult result = runWizard(target + "/maintenancetool", { "--start-uninstaller" });
            QVERIFY2(result.exitCode == 0, ending(result).constData());
            QVERIFY2(!QFileInfo::exists(target), qPrintable(tree(target).join(' ')));
        }
        QCOMPARE(rootOwnedInUserFolders(), QStringList());
    }

    // A desktop entry made by a run with rights leaves nothing of root's in
    // the user's folders (the runs put XDG_DATA_HOME in the temporary
    // folder), neither after the installation nor after the uninstallation.
    void desktopEntryOfAnElevatedRun()
    {
        QString repository;
        const QString error = writeScriptedRepository(
            "v1-desktop", "1.0",
            "    component.addOperation('CreateDesktopEntry', 'org.flows.app.desktop',\n"
            "                           'Type=Application\\nName=Flows\\nExec=@TargetDir@/app.txt');\n",
            &repository);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QString target = m_rootDir + "/Desktop";
        QVERIFY(installs(repository, target));
        const QString entries = m_folder.filePath("applications");
        QCOMPARE(rootOwnedInUserFolders(), QStringList());

        const ProcessResult result = runWizard(target + "/maintenancetool", { "--start-uninstaller" });
        QVERIFY2(result.exitCode == 0, ending(result).constData());
        QVERIFY(!QFileInfo::exists(target));
        QVERIFY(!QFileInfo::exists(entries + "/org.flows.app.desktop"));
        QCOMPARE(rootOwnedInUserFolders(), QStringList());
    }

    // The elevated server is killed while it runs a program of the
    // installation: the run stops at once with one error that names the
    // lost helper, rolls back through a new server (pkexec is asked again),
    // and ends with a failure code, not an abort; nothing of root's stays
    // in the user's folders, the socket's folder included.
    void killedServerEndsTheRun()
    {
        // The program asks the test's script (as root) to kill the server,
        // and waits until that is done.
        const QString request = qEnvironmentVariable("OKT_KILL_REQUEST");
        QVERIFY(!request.isEmpty());
        QString repository;
        const QString error = writeScriptedRepository(
            "v1-killing", "1.0",
            "    component.addOperation('Execute', '/bin/sh', '-c',\n"
            "        'touch \"$0\"; while [ -e \"$0\" ]; do sleep 0.1; done', '" + request.toUtf8() + "');\n",
            &repository);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QString target = m_rootDir + "/Killed";
        const int callsBefore = standinCalls().size();
        const ProcessResult result = runWizard(m_installer, { "--st", repository, "TargetDir=" + target });
        QVERIFY2(result.exitCode == 1, ending(result).constData());
        QVERIFY2(!QFileInfo::exists(request), "the server was never asked to be killed");
        const QString lost = "installationError : Error : The elevated helper that holds administrator rights "
                             "has stopped: ";
        QVERIFY2(result.err.count(lost) == 1, ending(result).constData());
        // Nothing went on without the rights (the installation lock, which
        // the user cannot make in the folder, is another matter).
        const QStringList denied = result.err.split('\n').filter("Permission denied");
        QVERIFY2(denied.filter(".installation.lock").size() == denied.size(), qPrintable(denied.join('\n')));
        QCOMPARE(standinCalls().size(), callsBefore + 2);
        QVERIFY2(!QFileInfo::exists(target), qPrintable(tree(target).join(' ')));
        QCOMPARE(socketFolders(), QStringList());
        QCOMPARE(rootOwnedInUserFolders(), QStringList());
    }

    // The command line never asks for a password: into a root-owned folder
    // it stops with a failure code and its reason, before anything is
    // written.
    void commandLineFailsWithoutAsking()
    {
        const QStringList before = tree(m_rootDir);
        const int callsBefore = standinCalls().size();
        const QString target = m_rootDir + "/CommandLine";
        const ProcessResult result = m_folder.run(
            m_installer,
            { "install", "--st", m_repositories.v1, "--root", target, "--accept-licenses", "--confirm-command" });
        QVERIFY2(result.exitCode == 1, ending(result).constData());
        // The reason is no result: it goes to standard error only.
        const QString reason = "Cannot elevate access rights while running from command line.";
        QVERIFY2(result.err.contains(reason), ending(result).constData());
        QVERIFY2(!result.out.contains("elevate") && !result.out.contains("administrator"), qPrintable(result.out));
        QCOMPARE(tree(m_rootDir), before);
        QCOMPARE(standinCalls().size(), callsBefore);
        QCOMPARE(socketFolders(), QStringList());
    }

    void refusedAuthenticationEndsTheRun_data()
    {
        QTest::addColumn<QByteArray>("exitCode");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("goBack");
        QTest::newRow("dismissed (126), finished") << QByteArray("126") << "the authentication was cancelled."
                                                   << false;
        QTest::newRow("refused or no agent (127), back to the target directory")
            << QByteArray("127") << "pkexec refused: the authentication failed or no authentication agent is running."
            << true;
    }

    // The stand-in refuses: the run fails in time with one message naming
    // the folder and the reason, the installer ends with a failure code,
    // and the root-owned folder is as it was.
    void refusedAuthenticationEndsTheRun()
    {
        QFETCH(QByteArray, exitCode);
        QFETCH(QString, reason);
        QFETCH(bool, goBack);
        const QString control = qEnvironmentVariable("OKT_STANDIN_FAIL");
        QVERIFY(writeFile(control, exitCode));
        const QStringList before = tree(m_rootDir);
        const QString target = m_rootDir + "/Refused";
        const int callsBefore = standinCalls().size();

        QElapsedTimer timer;
        timer.start();
        const ProcessResult result = runWizard(m_installer, { "--st", m_repositories.v1, "TargetDir=" + target },
                                               goBack);
        QFile::remove(control);
        if (goBack) {
            // The failed run leads back to the target directory page, where
            // another folder could be chosen.
            QVERIFY2(scriptLines(result.err, "step").contains("target again"), ending(result).constData());
        } else {
            QVERIFY2(result.exitCode == 1, ending(result).constData());
        }
        QVERIFY2(result.exitCode > 0, ending(result).constData());
        QVERIFY2(timer.elapsed() < 45000, ending(result).constData());
        const QString message = QString("Administrator rights are needed to write to \"%1\", but they could not "
                                        "be gained: %2").arg(target, reason);
        QVERIFY2(result.err.contains(message), ending(result).constData());
        // The failed authentication's box, answered Abort, then the run's
        // error. No box shows pkexec's output or a command.
        QCOMPARE(result.err.count("AuthorizationError : Cannot get authorization."), 1);
        QVERIFY2(!result.err.contains("Error acquiring admin rights"), ending(result).constData());
        QCOMPARE(tree(m_rootDir), before);
        QCOMPARE(socketFolders(), QStringList());
        QVERIFY2(rootOwnedInUserFolders().isEmpty(), qPrintable(rootOwnedInUserFolders().join(' ')));
        // Asked once: nothing after the refusal (the log, say) asks again.
        QCOMPARE(standinCalls().size(), callsBefore + 1);
    }
};

QTEST_GUILESS_MAIN(tst_ElevatedLifecycle)
#include "tst_elevatedlifecycle.moc"
