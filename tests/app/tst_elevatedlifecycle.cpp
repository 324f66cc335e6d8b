// The graphical installer and its maintenance tool, run by an ordinary user
// (65534) into a folder only root may write, with the elevated server really
// running as root: run-with-setuid-pkexec.sh lays a setuid-root stand-in for
// pkexec over /usr/bin in a private mount namespace. An installation from a
// repository served by nginx, an update from a newer one, the uninstallation,
// and refused authentications that end in time with a failure and leave
// nothing behind.
#undef QT_NO_CAST_FROM_ASCII

#include <QtCore/QDirIterator>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include "flowsrepositories.h"
#include "processrun.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace FlowsRepositories;

namespace {

// "step" lines for the test to read, Next on every page, Finish at the end.
// A failed run's error box is answered Ok (and logged). With goBack set, the
// finished page of a failed run is left with the wizard's Back button, and
// the second visit of the target directory page, where that leads, with
// Cancel.
const QByteArray controlScript =
    "var targetVisits = 0;\n"
    "function Controller() {\n"
    "  installer.setMessageBoxAutomaticAnswer('installationError', QMessageBox.Ok);\n"
    "  installer.setMessageBoxAutomaticAnswer('cancelInstallation', QMessageBox.Yes);\n"
    "  installer.installationFinished.connect(function() { gui.clickButton(buttons.NextButton, 50); });\n"
    "  installer.uninstallationFinished.connect(function() { gui.clickButton(buttons.NextButton, 50); });\n"
    "}\n"
    "function step(text) { console.log('step ' + text); }\n"
    "function next() { gui.clickButton(buttons.NextButton, 50); }\n"
    "Controller.prototype.IntroductionPageCallback = function() { step('introduction'); next(); };\n"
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

// The end of a run's output, where a failed run says why. The test log cuts
// long messages, so the whole end goes to the log as well.
QByteArray ending(const ProcessResult &result)
{
    const QString text = QString(result.out + result.err).right(8000);
    qInfo().noquote() << "--- end of the run's output ---\n" << text;
    return text.right(600).toLocal8Bit();
}

uint ownerOf(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_uid : uint(-1);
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

// The stand-in's calls, one line each: "uid N PROGRAM ARGUMENTS...".
QStringList standinCalls()
{
    return QString::fromUtf8(readFile(qEnvironmentVariable("OKT_STANDIN_LOG")))
        .split('\n', Qt::SkipEmptyParts);
}

} // namespace

class tst_ElevatedLifecycle : public QObject
{
    Q_OBJECT

    // A short name: the server's socket lies below it, and socket paths are
    // limited to 107 bytes.
    QTemporaryDir m_dir { QDir::tempPath() + "/e-XXXXXX" };
    Repositories m_repositories { m_dir.path() };
    QString m_installer;
    QString m_rootDir;

    ProcessResult runWizard(const QString &program, const QStringList &arguments, bool goBack = false) const
    {
        const QString scriptPath = m_dir.filePath("control.qs");
        if (!writeFile(scriptPath, QByteArray("var goBack = ") + (goBack ? "true" : "false") + ";\n"
                                       + controlScript))
            return ProcessResult();
        return runProcess(program,
                          QStringList { "-d", "--script", scriptPath, "--cache-path", m_dir.filePath("cache") }
                              + arguments,
                          m_dir.path());
    }

    // Nothing of a server's socket folder is left in the temporary folder.
    QStringList socketFolders() const
    {
        return QDir(m_dir.path()).entryList({ "okt-*" }, QDir::Dirs | QDir::NoDotAndDotDot);
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariable("OKT_STANDIN_LOG").isEmpty())
            QSKIP("Runs through run-with-setuid-pkexec.sh, which lays the pkexec stand-in over /usr/bin.");
        QVERIFY2(::getuid() != 0, "the installer runs as an ordinary user");
        m_rootDir = qEnvironmentVariable("OKT_TEST_ROOT_DIR");
        QVERIFY(!QFileInfo(m_rootDir).isWritable());
        QVERIFY(m_dir.isValid());
        const QString error = startRepositories(m_repositories, m_dir.path());
        QVERIFY2(error.isEmpty(), qPrintable(error));
        m_installer = m_dir.filePath("online-installer");
        const QString packed = packOnlineInstaller(m_dir.path(), m_installer);
        QVERIFY2(packed.isEmpty(), qPrintable(packed));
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

        const QString tool = target + "/maintenancetool";
        result = runWizard(tool, { "--start-updater", "--st", m_repositories.v2 });
        QVERIFY2(result.exitCode == 0, ending(result).constData());
        QCOMPARE(readFile(target + "/app.txt"), QByteArray("org.flows.app 1.1\n"));
        QCOMPARE(ownerOf(target + "/app.txt"), 0u);
        // The update's backups went with the run.
        QCOMPARE(tree(target).filter(".tmpUpdate"), QStringList());
        QCOMPARE(standinCalls().size(), callsBefore + 2);

        result = runWizard(tool, { "--start-uninstaller" });
        QVERIFY2(result.exitCode == 0, ending(result).constData());
        QVERIFY2(!QFileInfo::exists(target), qPrintable(tree(target).join(' ')));
        QCOMPARE(standinCalls().size(), callsBefore + 3);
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
        // One box: the run's error. No box shows pkexec's output or a command.
        QVERIFY2(!result.err.contains("AuthorizationError"), ending(result).constData());
        QVERIFY2(!result.err.contains("Error acquiring admin rights"), ending(result).constData());
        QCOMPARE(tree(m_rootDir), before);
        QCOMPARE(socketFolders(), QStringList());
        // Asked once: nothing after the refusal (the log, say) asks again.
        QCOMPARE(standinCalls().size(), callsBefore + 1);
    }
};

QTEST_GUILESS_MAIN(tst_ElevatedLifecycle)
#include "tst_elevatedlifecycle.moc"
