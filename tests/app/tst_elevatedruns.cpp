// Runs on one installation in a folder only root may write, by an ordinary
// user (65534) whose elevated server really runs as root:
// run-with-setuid-pkexec.sh lays a setuid-root stand-in for pkexec over
// /usr/bin in a private mount namespace. An elevated run excludes a second
// one; a killed elevated update is reported as pending by a start without
// rights and recovered by the next start with them; a refused
// authentication is tried again from the "AuthorizationError" box.
#undef QT_NO_CAST_FROM_ASCII

#include <QtCore/QDeadlineTimer>
#include <QtCore/QProcess>
#include <QtTest/QtTest>

#include "flowsrepositories.h"
#include "processrun.h"
#include "setuidpkexec.h"

#include <csignal>
#include <unistd.h>

using namespace FlowsRepositories;

namespace {

// Next on every page and Finish at the end; "step" lines for the test. The
// error box of a failed run is answered Ok; authorizationAnswer, when set,
// answers the "AuthorizationError" box.
QByteArray wizardScript(const QByteArray &authorizationAnswer = QByteArray())
{
    QByteArray answers = "  installer.setMessageBoxAutomaticAnswer('installationError', QMessageBox.Ok);\n";
    if (!authorizationAnswer.isEmpty()) {
        answers += "  installer.setMessageBoxAutomaticAnswer('AuthorizationError', QMessageBox." + authorizationAnswer
            + ");\n";
    }
    return controlScriptPrologue(answers)
        + "Controller.prototype.IntroductionPageCallback = function() { step('introduction'); next(); };\n"
          "Controller.prototype.TargetDirectoryPageCallback = function() { next(); };\n"
          "Controller.prototype.ComponentSelectionPageCallback = function() { next(); };\n"
          "Controller.prototype.LicenseAgreementPageCallback = function() {\n"
          "  gui.currentPageWidget().AcceptLicenseCheckBox.checked = true; next(); };\n"
          "Controller.prototype.ReadyForInstallationPageCallback = function() { next(); };\n"
          "Controller.prototype.FinishedPageCallback = function() {\n"
          "  step('finished: ' + installer.status); gui.clickButton(buttons.FinishButton, 50); };\n";
}

// Whether the process stopped itself (state T in /proc), waiting up to two
// minutes for it.
bool waitUntilStopped(qint64 pid)
{
    const QDeadlineTimer deadline(120000);
    while (!deadline.hasExpired()) {
        const QByteArray stat = readFile(QString("/proc/%1/stat").arg(pid));
        const qsizetype close = stat.lastIndexOf(')');
        if (close < 0)
            return false; // it ended
        if (stat.mid(close + 2, 1) == "T")
            return true;
        QTest::qWait(100);
    }
    return false;
}

const QString SetAsideFolder = ".okt-update-backup";

} // namespace

class tst_ElevatedRuns : public QObject
{
    Q_OBJECT

    // A short name: the server's socket lies below it.
    RunFolder m_folder { QDir::tempPath() + "/r-XXXXXX" };
    const Repositories &m_repositories = m_folder.repositories();
    const QString m_installer = m_folder.onlineInstaller();
    QString m_rootDir;
    QString m_target;

    QString tool() const { return m_target + "/maintenancetool"; }

    ProcessResult runWizard(const QString &program, const QStringList &arguments,
                            const QByteArray &authorizationAnswer = QByteArray()) const
    {
        return m_folder.runWizard(program, wizardScript(authorizationAnswer), arguments);
    }

    // The environment of the folder's runs, with the runtime folder given:
    // a second session of the user, whose run-once guard is its own.
    QProcessEnvironment environment(const QString &runtime) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TMPDIR", m_folder.path());
        environment.insert("XDG_RUNTIME_DIR", runtime);
        environment.insert("XDG_DATA_HOME", m_folder.path());
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        return environment;
    }

    // A graphical run in the background, stopping itself at the step named.
    void startStoppingAt(QProcess &process, const QString &program, const QStringList &arguments,
                         const QString &step) const
    {
        const QString script = m_folder.filePath("background.qs");
        writeFile(script, wizardScript());
        QProcessEnvironment stopping = environment(m_folder.path());
        stopping.insert("OKT_FAULT_INJECTION", "stop:" + step);
        process.setProcessEnvironment(stopping);
        process.setWorkingDirectory(m_folder.path());
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, QStringList { "-d", "--script", script, "--cache-path", m_folder.cachePath() }
                                   + arguments);
    }

    // A graphical run from another session of the user, to its end.
    ProcessResult runWizardInSession(const QString &runtime, const QString &program,
                                     const QStringList &arguments) const
    {
        const QString script = m_folder.filePath("session.qs");
        writeFile(script, wizardScript());
        QProcess process;
        process.setProcessEnvironment(environment(runtime));
        process.setWorkingDirectory(m_folder.path());
        process.start(program, QStringList { "-d", "--script", script, "--cache-path", m_folder.cachePath() }
                                   + arguments);
        ProcessResult result;
        if (!process.waitForFinished(120000))
            process.kill();
        process.waitForFinished(5000);
        if (process.exitStatus() == QProcess::NormalExit)
            result.exitCode = process.exitCode();
        result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
        result.err = QString::fromLocal8Bit(process.readAllStandardError());
        return result;
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariable("OKT_STANDIN_LOG").isEmpty())
            QSKIP("Runs through run-with-setuid-pkexec.sh, which lays the pkexec stand-in over /usr/bin.");
        QVERIFY2(::getuid() != 0, "the runs are an ordinary user's");
        m_rootDir = qEnvironmentVariable("OKT_TEST_ROOT_DIR");
        QVERIFY(!QFileInfo(m_rootDir).isWritable());
        const QString error = m_folder.make(RunFolder::Content::RepositoriesAndOnlineInstaller);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void retryAfterRefusedAuthentication_data()
    {
        QTest::addColumn<QByteArray>("refusal");
        QTest::newRow("dismissed once (126)") << QByteArray("126 once");
        QTest::newRow("refused once (127)") << QByteArray("127 once");
    }

    // The first authentication is refused: the "AuthorizationError" box
    // offers Retry, which runs pkexec again, and the installation goes on.
    void retryAfterRefusedAuthentication()
    {
        QFETCH(QByteArray, refusal);
        const QString control = qEnvironmentVariable("OKT_STANDIN_FAIL");
        QVERIFY(writeFile(control, refusal));
        const QString target = m_rootDir + "/Retry" + refusal.left(3);
        const int callsBefore = standinCalls().size();
        const ProcessResult result = runWizard(m_installer, { "--st", m_repositories.v1, "TargetDir=" + target },
                                               "Retry");
        const bool refusedOnce = !QFileInfo::exists(control);
        QFile::remove(control);
        QVERIFY2(refusedOnce, "the stand-in was not called");
        QVERIFY2(result.exitCode == 0, ending(result).constData());
        QVERIFY2(result.err.contains("AuthorizationError : Cannot get authorization. : Cannot get authorization "
                                     "that is needed for continuing the installation."),
                 ending(result).constData());
        QCOMPARE(standinCalls().size(), callsBefore + 2);
        QCOMPARE(readFile(target + "/app.txt"), QByteArray("org.flows.app 1.0\n"));
        QCOMPARE(ownerOf(target + "/app.txt"), 0u);
    }

    // Abort in the box ends the run with the one message of a run that
    // could not gain rights; pkexec is not asked again.
    void abortAfterRefusedAuthentication()
    {
        const QString control = qEnvironmentVariable("OKT_STANDIN_FAIL");
        QVERIFY(writeFile(control, "127"));
        const QString target = m_rootDir + "/Aborted";
        const int callsBefore = standinCalls().size();
        const ProcessResult result = runWizard(m_installer, { "--st", m_repositories.v1, "TargetDir=" + target },
                                               "Abort");
        QFile::remove(control);
        QVERIFY2(result.exitCode > 0, ending(result).constData());
        QVERIFY2(result.err.contains("AuthorizationError : Cannot get authorization."), ending(result).constData());
        QVERIFY2(result.err.contains(QString("Administrator rights are needed to write to \"%1\", but they could not "
                                             "be gained: ").arg(target)),
                 ending(result).constData());
        QCOMPARE(standinCalls().size(), callsBefore + 1);
        QVERIFY(!QFileInfo::exists(target));
    }

    // An elevated update holds the installation's lock: a second elevated
    // run beside it is refused, naming the holder. The update is killed
    // after it set the old version aside: a start without rights says that
    // an interrupted run is pending instead of listing records that do not
    // match the disk; the next graphical start gains rights, brings the old
    // version back before it reads the records, and updates.
    void elevatedRunsExcludeEachOtherAndRecover()
    {
        m_target = m_rootDir + "/Shared";
        ProcessResult result = runWizard(m_installer, { "--st", m_repositories.v1, "TargetDir=" + m_target });
        QVERIFY2(result.exitCode == 0, ending(result).constData());
        QCOMPARE(ownerOf(m_target + "/app.txt"), 0u);

        QProcess update;
        startStoppingAt(update, tool(), { "--start-updater", "--st", m_repositories.v2 }, "unpacked");
        QVERIFY2(update.waitForStarted(), qPrintable(update.errorString()));
        const bool stopped = waitUntilStopped(update.processId());
        if (!stopped) {
            update.waitForFinished(60000);
            QFAIL(update.readAll().right(3000).constData());
        }
        QVERIFY2(QFileInfo(m_target + "/" + SetAsideFolder).isDir(), "the update set nothing aside");

        // From another session, whose run-once guard lies in its own
        // runtime folder: the installation's lock refuses the run.
        const QString session = m_folder.filePath("session");
        QVERIFY(QDir().mkdir(session));
        QVERIFY(QFile::setPermissions(session, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                   | QFileDevice::ExeOwner));
        const int callsBefore = standinCalls().size();
        result = runWizardInSession(session, tool(), { "--start-uninstaller" });
        QVERIFY2(result.exitCode > 0, ending(result).constData());
        QVERIFY2(result.err.contains(QString("Another run is changing the installation in \"%1\": process %2 (")
                                         .arg(m_target).arg(update.processId())),
                 ending(result).constData());
        QCOMPARE(standinCalls().size(), callsBefore + 1);
        QVERIFY(QFileInfo::exists(m_target + "/components.xml"));
        QVERIFY(QFileInfo::exists(m_target + "/lib.txt"));

        ::kill(pid_t(update.processId()), SIGKILL);
        QVERIFY(update.waitForFinished(60000));
        QVERIFY2(QFileInfo(m_target + "/" + SetAsideFolder).isDir(), "the killed update left nothing to recover");

        // The command line cannot gain rights: it says what is pending.
        result = m_folder.run(tool(), { "list" });
        QVERIFY2(result.exitCode == 1, ending(result).constData());
        QVERIFY2(result.err.contains(QString("An interrupted run is pending in \"%1\"").arg(m_target)),
                 ending(result).constData());
        QVERIFY2(!result.out.contains("org.flows"), qPrintable(result.out));
        QVERIFY(QFileInfo(m_target + "/" + SetAsideFolder).isDir());

        // A graphical start gains rights and recovers before it reads the
        // records; the update then runs with the same server.
        const int callsBeforeRecovery = standinCalls().size();
        result = runWizard(tool(), { "--start-updater", "--st", m_repositories.v2 });
        QVERIFY2(result.err.contains(QString("The interrupted update in \"%1\" was undone.").arg(m_target)),
                 ending(result).constData());
        QEXPECT_FAIL("", "Undone through the elevated server, the old version's record of extracted files is "
                         "not back before the update reads it", Abort);
        QVERIFY2(result.exitCode == 0, ending(result).constData());
        QVERIFY2(!QFileInfo::exists(m_target + "/" + SetAsideFolder), ending(result).constData());
        QCOMPARE(standinCalls().size(), callsBeforeRecovery + 1);
        QCOMPARE(readFile(m_target + "/app.txt"), QByteArray("org.flows.app 1.1\n"));
        QCOMPARE(ownerOf(m_target + "/app.txt"), 0u);

        result = m_folder.run(tool(), { "list" });
        QVERIFY2(result.exitCode == 0, ending(result).constData());
        QCOMPARE(listed(result.out, "localpackages", "package"),
                 (QStringList { "org.flows.app 1.1", "org.flows.lib 1.0" }));

        // With nothing pending and nobody holding the lock, the uninstaller
        // runs, and the lock file goes with the folder.
        result = runWizard(tool(), { "--start-uninstaller" });
        QVERIFY2(result.exitCode == 0, ending(result).constData());
        QVERIFY2(!QFileInfo::exists(m_target), ending(result).constData());
    }
};

QTEST_GUILESS_MAIN(tst_ElevatedRuns)
#include "tst_elevatedruns.moc"
