// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include <core/packagemanagercore.h>
#include <core/packagemanagercore_p.h>
#include <foundation/errors.h>
#include <operations/init.h>

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <unistd.h>

using Ostra::PackageManagerCore;
using Ostra::PackageManagerCorePrivate;

class tst_PackageManagerCore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void status();
    void values();
    void runModes();
    void adminRights();
    void processes();
    void performOperation();
};

void tst_PackageManagerCore::initTestCase()
{
    // Keep the test framework's message handler.
    qInstallMessageHandler(Ostra::initFramework());
}

void tst_PackageManagerCore::status()
{
    PackageManagerCore core;
    QCOMPARE(core.status(), int(PackageManagerCore::Unfinished));
    QSignalSpy spy(&core, &PackageManagerCore::statusChanged);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("x"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("x"));
    PackageManagerCorePrivate::get(&core)->setStatus(PackageManagerCore::Failure, "x");
    PackageManagerCorePrivate::get(&core)->setStatus(PackageManagerCore::Failure, "x");
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().first().value<PackageManagerCore::Status>(), PackageManagerCore::Failure);
    QCOMPARE(core.lastErrorText(), QString("x"));

    PackageManagerCorePrivate::get(&core)->setStatus(PackageManagerCore::Success, "");
    QCOMPARE(core.lastErrorText(), QString());

    core.reset();
    QCOMPARE(core.status(), int(PackageManagerCore::Unfinished));
    QCOMPARE(spy.count(), 2);

    QSignalSpy interrupted(&core, &PackageManagerCore::installationInterrupted);
    core.interrupt();
    QCOMPARE(core.status(), int(PackageManagerCore::Canceled));
    QCOMPARE(interrupted.count(), 1);
}

void tst_PackageManagerCore::values()
{
    PackageManagerCore core;
    QSignalSpy changed(&core, &PackageManagerCore::valueChanged);
    core.setValue("Home", "/home/u@Nothing@");
    core.setValue("Dir", "@Home@/x");
    QCOMPARE(core.value("Dir"), QString("/home/u/x"));
    QCOMPARE(changed.count(), 2);
    core.setValue("Dir", "@Home@/x");
    QCOMPARE(changed.count(), 2);
    QCOMPARE(core.values("Dir"), QStringList("/home/u/x"));
    QVERIFY(core.containsValue("Dir"));
    QVERIFY(!core.containsValue("Missing"));
    QCOMPARE(core.value("Missing", "fallback"), QString("fallback"));
    QCOMPARE(core.key("/home/u/x"), QString("Dir"));
    QCOMPARE(core.substituteVariablesInList({ "@Dir@", "plain" }), QStringList({ "/home/u/x", "plain" }));

    core.addFilesForDelayedDeletion({ "/tmp/a" });
    core.addFilesForDelayedDeletion({ "/tmp/b" });
    QCOMPARE(core.filesForDelayedDeletion(), QStringList({ "/tmp/a", "/tmp/b" }));
}

void tst_PackageManagerCore::runModes()
{
    PackageManagerCore core;
    QSignalSpy marker(&core, &PackageManagerCore::installerBinaryMarkerChanged);
    core.setInstaller();
    QVERIFY(core.isInstaller() && !core.isMaintenanceMode());
    core.setPackageManager();
    QVERIFY(core.isPackageManager() && core.isMaintenanceMode());
    core.setUpdater();
    QVERIFY(core.isUpdater() && core.isMaintenanceMode());
    core.setUninstaller();
    QVERIFY(core.isUninstaller() && !core.isMaintenanceMode());
    QVERIFY(!core.isOfflineOnly());
    QCOMPARE(marker.count(), 4);
    QCOMPARE(marker.last().first().toLongLong(), 0x12023234);
}

void tst_PackageManagerCore::adminRights()
{
    PackageManagerCore core;
    if (::geteuid() == 0) {
        QVERIFY(core.gainAdminRights());
        QVERIFY(core.hasAdminRights());
        core.setCommandLineInstance(true);
        QVERIFY(core.gainAdminRights());
        return;
    }
    // Unprivileged (the second ctest entry runs this as nobody).
    QVERIFY(!core.hasAdminRights());
    core.setCommandLineInstance(true);
    try {
        core.gainAdminRights();
        QFAIL("no exception");
    } catch (const Ostra::Error &error) {
        QCOMPARE(error.message(), QString("Cannot elevate access rights while running from command line. "
                                          "Please restart the application as administrator."));
    }
    core.setCommandLineInstance(false);
    try {
        core.gainAdminRights();
        QFAIL("no exception");
    } catch (const Ostra::Error &error) {
        QCOMPARE(error.message(), QString("Error while elevating access rights."));
    }
    core.dropAdminRights();
    QVERIFY(!core.hasAdminRights());
}

void tst_PackageManagerCore::processes()
{
    QProcess sleeper;
    sleeper.start("/bin/sleep", { "30" });
    QVERIFY(sleeper.waitForStarted());
    const QString path = QFileInfo("/bin/sleep").canonicalFilePath();
    PackageManagerCore core;
    QTRY_VERIFY(core.isProcessRunning(path));
    QVERIFY(core.isProcessRunning(QFileInfo(path).fileName()));
    QVERIFY(!core.isProcessRunning("no-such-program-here"));
    QVERIFY(core.killProcess("/no/such/program"));
    sleeper.kill();
    sleeper.waitForFinished();

    // A program of our own, stopped by its path.
    QTemporaryDir dir;
    const QString program = dir.filePath("okt-sleeper");
    QVERIFY(QFile::copy(path, program));
    QProcess own;
    own.start(program, { "30" });
    QVERIFY(own.waitForStarted());
    QTRY_VERIFY(core.isProcessRunning(program));
    QElapsedTimer timer;
    timer.start();
    QVERIFY(core.killProcess(program, 5000));
    QVERIFY(timer.elapsed() < 5000);
    QTRY_COMPARE(own.state(), QProcess::NotRunning);
    QCOMPARE(own.exitStatus(), QProcess::CrashExit);

    // Every process of that program stops, also one that ignores the request
    // to terminate and is killed once the timeout has passed.
    const QString shell = dir.filePath("okt-stubborn");
    QVERIFY(QFile::copy(QFileInfo("/bin/sh").canonicalFilePath(), shell));
    QProcess polite;
    polite.start(shell, { "-c", "while :; do sleep 0.1; done" });
    QProcess stubborn;
    stubborn.start(shell, { "-c", "trap '' TERM; while :; do sleep 0.1; done" });
    QVERIFY(polite.waitForStarted());
    QVERIFY(stubborn.waitForStarted());
    QTRY_VERIFY(core.isProcessRunning(shell));
    QVERIFY(core.killProcess(shell, 300));
    QTRY_COMPARE(polite.state(), QProcess::NotRunning);
    QTRY_COMPARE(stubborn.state(), QProcess::NotRunning);
    QVERIFY(!core.isProcessRunning(shell));
}

void tst_PackageManagerCore::performOperation()
{
    QTemporaryDir dir;
    PackageManagerCore core;
    core.setValue("Base", dir.path());
    QVERIFY(core.operationExists("Mkdir"));
    QVERIFY(core.performOperation("Mkdir", { "@Base@/made" }));
    QVERIFY(QFileInfo(dir.filePath("made")).isDir());
    QVERIFY(!core.performOperation("NoSuchOperation", {}));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Operation.*Copy.*failed.*"));
    QVERIFY(!core.performOperation("Copy", { dir.filePath("missing"), dir.filePath("x") }));
}

QTEST_GUILESS_MAIN(tst_PackageManagerCore)
#include "tst_packagemanagercore.moc"
