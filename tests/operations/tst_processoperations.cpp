// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include "operationtestutils.h"

#include <core/packagemanagercore.h>
#include <foundation/processrestarter.h>
#include <operations/consumeoutputoperation.h>
#include <operations/fakestopprocessforupdateoperation.h>
#include <operations/selfrestartoperation.h>
#include <operations/stopprocessforupdateoperation.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <memory>

using namespace OperationTest;

// Running programs of their own names: copies of sleep in the test's folder,
// so that looking processes up by path finds only these.
class Sleepers
{
public:
    explicit Sleepers(const QString &dir) : m_dir(dir) {}
    ~Sleepers()
    {
        // Killing before waiting keeps the wait short, and the wait collects each child before its
        // QProcess is destroyed. The tests declare the QTemporaryDir before the Sleepers, so this
        // runs before the folder is removed, also when a failed QVERIFY returns early.
        for (auto &process : m_processes) {
            process->kill();
            process->waitForFinished();
        }
    }

    QString path(const QString &name) const { return m_dir + '/' + name; }

    // Returns false if the copy or the launch fails, and then nothing is added to the list, so
    // indexes count successful starts only.
    bool start(const QString &name)
    {
        // QFile::copy() refuses to overwrite, so an existing copy is reused and the same name can
        // be started more than once.
        if (!QFileInfo::exists(path(name)) && !QFile::copy("/bin/sleep", path(name)))
            return false;
        QFile::setPermissions(path(name), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        auto process = std::make_unique<QProcess>();
        // Sixty seconds is well beyond the time limits in the tests, so a program that ends sooner
        // was stopped from outside.
        process->start(path(name), { "60" });
        if (!process->waitForStarted())
            return false;
        m_processes.push_back(std::move(process));
        return true;
    }

    // The pointer is borrowed; the list keeps ownership. Index 0 is the first program started, and
    // at() throws for an index that was never filled.
    QProcess *process(int index) const { return m_processes.at(index).get(); }

    // Whether the program has ended. The core waits for a stopped program on
    // a pool thread while this thread keeps processing events, so QProcess
    // may have collected the program and reported it finished already; then
    // waitForFinished() would answer false.
    bool hasEnded(int index, int msecs) const
    {
        QProcess *const p = process(index);
        return p->state() == QProcess::NotRunning || p->waitForFinished(msecs);
    }

private:
    QString m_dir;
    // QProcess can be neither copied nor moved, so the list holds pointers, which also stay valid
    // while the vector grows.
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

// Qt Test runs each private slot as a test, except those ending in _data, which supply the rows
// for the slot they are named after.
class tst_ProcessOperations : public QObject
{
    Q_OBJECT

private slots:
    void stopProcessTerminatesListedPrograms();
    void stopProcessFailures_data();
    void stopProcessFailures();
    void fakeStopProcess();
    void consumeOutput();
    void consumeOutputEmptyOutput();
    void consumeOutputFailures_data();
    void consumeOutputFailures();
    void selfRestart();
    void names();
};

void tst_ProcessOperations::stopProcessTerminatesListedPrograms()
{
    QTemporaryDir dir;
    Sleepers sleepers(dir.path());
    QVERIFY(sleepers.start("okt-stop-first"));
    QVERIFY(sleepers.start("okt-stop-second"));

    Ostra::PackageManagerCore core;
    Ostra::StopProcessForUpdateOperation op(&core);
    // The doubled comma leaves an empty entry between the two paths. The operation has to pass
    // over it and still stop both programs.
    op.setArguments({ sleepers.path("okt-stop-first") + ",," + sleepers.path("okt-stop-second") });
    QElapsedTimer timer;
    timer.start();
    QVERIFY2(op.performOperation(), qPrintable(op.errorString()));
    QVERIFY(sleepers.hasEnded(0, 6000));
    QVERIFY(sleepers.hasEnded(1, 6000));
    // Ended by the signal, not by running out their time.
    QCOMPARE(sleepers.process(0)->exitStatus(), QProcess::CrashExit);
    QCOMPARE(sleepers.process(1)->exitStatus(), QProcess::CrashExit);
    // Two waits of up to 6 seconds fit into this limit, which is still far below the 60 seconds
    // the programs would run if left alone.
    QVERIFY(timer.elapsed() < 15000);

    // Undo does the same; with nothing left to stop it succeeds.
    QVERIFY2(op.undoOperation(), qPrintable(op.errorString()));
}

void tst_ProcessOperations::stopProcessFailures_data()
{
    // QFETCH looks the columns up by name and type, and every row has to stream its values in this
    // order.
    QTest::addColumn<bool>("withCore");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("message");
    QTest::newRow("no argument") << true << QStringList() << 1
        << "Invalid arguments in StopProcessForUpdate: 0 arguments given, exactly 1 arguments expected "
           "in the form: <comma separated list of executable paths>.";
    // Several programs belong into one comma separated argument, so a second argument is an error
    // and not a second path.
    QTest::newRow("two arguments") << true << QStringList { "a", "b" } << 1
        << "Invalid arguments in StopProcessForUpdate: 2 arguments given, exactly 1 arguments expected "
           "in the form: <comma separated list of executable paths>.";
    // The argument is valid here, so the missing core is the only cause left. It gives 128, where
    // a wrong argument count gives 1.
    QTest::newRow("no core") << false << QStringList { "/bin/okt-none" } << 128
        << "Cannot get package manager core.";
}

void tst_ProcessOperations::stopProcessFailures()
{
    QFETCH(bool, withCore);
    QFETCH(QStringList, arguments);
    QFETCH(int, error);
    QFETCH(QString, message);
    Ostra::PackageManagerCore core;
    Ostra::StopProcessForUpdateOperation op(withCore ? &core : nullptr);
    op.setArguments(arguments);
    QVERIFY(!op.performOperation());
    QCOMPARE(op.error(), error);
    if (message.endsWith(QChar(0x2026))) // the rest is the system's text
        QVERIFY2(op.errorString().startsWith(message.chopped(1)), qPrintable(op.errorString()));
    else
        QCOMPARE(op.errorString(), message);
}

void tst_ProcessOperations::fakeStopProcess()
{
    QTemporaryDir dir;
    Sleepers sleepers(dir.path());
    const QString first = sleepers.path("okt-fake-first");
    const QString second = sleepers.path("okt-fake-second");
    const QString third = sleepers.path("okt-fake-third");
    Ostra::PackageManagerCore core;

    // Performing succeeds without looking at the programs' state in any way the test depends on;
    // the check for running programs is made by the undo.
    Ostra::FakeStopProcessForUpdateOperation op(&core);
    op.setArguments({ first + "," + second + "," + third });
    QVERIFY(op.performOperation());
    QVERIFY2(op.undoOperation(), qPrintable(op.errorString())); // none runs

    // With only the second of three listed programs running, the message has its singular form and
    // names that one alone.
    QVERIFY(sleepers.start("okt-fake-second"));
    QVERIFY(!op.undoOperation());
    QCOMPARE(op.error(), 128);
    QCOMPARE(op.errorString(), "This process should be stopped before continuing: " + second);

    // The second program still runs, since undo only reports and stops nothing. Two matches switch
    // the message to the plural form with one bullet per path.
    QVERIFY(sleepers.start("okt-fake-third"));
    QVERIFY(!op.undoOperation());
    QCOMPARE(op.errorString(), QString("These processes should be stopped before continuing: "
                                       "\n   \u2022 %1\n   \u2022 %2").arg(second, third));

    // A missing core does not matter until undo needs it to look for processes.
    Ostra::FakeStopProcessForUpdateOperation noCore;
    noCore.setArguments({ first });
    QVERIFY(noCore.performOperation());
    QVERIFY(!noCore.undoOperation());
    QCOMPARE(noCore.errorString(), QString("Cannot get package manager core."));

    // Undo checks the argument count itself, even if performOperation() was never called.
    Ostra::FakeStopProcessForUpdateOperation noArgument(&core);
    QVERIFY(!noArgument.undoOperation());
    QCOMPARE(noArgument.error(), 1);
    // className() gives the name of the base class if a subclass lacks Q_OBJECT, so this also
    // covers the macro.
    QCOMPARE(noArgument.metaObject()->className(), "Ostra::FakeStopProcessForUpdateOperation");
}

void tst_ProcessOperations::consumeOutput()
{
    Ostra::PackageManagerCore core;
    Ostra::ConsumeOutputOperation op(&core);
    // The first argument is the key, the second the program, the rest its arguments. The shell
    // prints two spaces, 6.4.2 and a newline; the stored value is 6.4.2, so surrounding whitespace
    // is trimmed.
    op.setArguments({ "ToolVersion", "/bin/sh", "-c", "printf '  6.4.2\\n'" });
    QVERIFY2(op.performOperation(), qPrintable(op.errorString()));
    QCOMPARE(core.value("ToolVersion"), QString("6.4.2"));
    // Undo reports success but leaves the stored value in place.
    QVERIFY(op.undoOperation());
    QCOMPARE(core.value("ToolVersion"), QString("6.4.2"));
}

void tst_ProcessOperations::consumeOutputEmptyOutput()
{
    Ostra::PackageManagerCore core;
    // A value set beforehand tells an empty result that was stored from a key that was never
    // written.
    core.setValue("Silent", "before");
    QTemporaryDir dir;
    const QString counter = dir.filePath("runs");
    Ostra::ConsumeOutputOperation op(&core);
    // After the -c script, sh takes the next word as $0 and the counter path as $1. The echo goes
    // to the file, so standard output stays empty, and appending leaves one line per run.
    op.setArguments({ "Silent", "/bin/sh", "-c", "echo run >> \"$1\"", "sh", counter });
    QVERIFY2(op.performOperation(), qPrintable(op.errorString()));
    QCOMPARE(core.value("Silent", "unset"), QString());
    QCOMPARE(readFile(counter), QByteArray("run\nrun\nrun\n")); // three attempts
}

void tst_ProcessOperations::consumeOutputFailures_data()
{
    QTest::addColumn<bool>("withCore");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("message");
    QTest::newRow("one argument") << true << QStringList { "Key" } << 1
        << "Invalid arguments in ConsumeOutput: 1 arguments given, at least 2 arguments expected in "
           "the form: <to be saved installer key name> <executable> [argument1] [argument2] [...].";
    QTest::newRow("no core") << false << QStringList { "Key", "/bin/true" } << 128
        << "Needed installer object in ConsumeOutput operation is empty.";
    // The program does not exist either, yet the key is what gets reported: the key is checked
    // before anything is run.
    QTest::newRow("empty key") << true << QStringList { "", "/nonexistent/tool" } << 128
        << "Cannot save the output of \"/nonexistent/tool\" to an empty installer key value.";
    // The closing ellipsis marks a prefix. The test drops it and compares only up to "exec",
    // because the text after that differs between systems.
    QTest::newRow("program does not start") << true << QStringList { "Key", "/nonexistent/tool" } << 128
        << "Failed to run command: \"/nonexistent/tool\": exec…";
    // Inside the script $$ is the shell's own process id, so the shell ends itself by a signal and
    // counts as crashed.
    QTest::newRow("program crashes") << true << QStringList { "Key", "/bin/sh", "-c", "kill -SEGV $$" }
        << 128 << "Failed to run command: \"/bin/sh\": Process crashed";
}

void tst_ProcessOperations::consumeOutputFailures()
{
    QFETCH(bool, withCore);
    QFETCH(QStringList, arguments);
    QFETCH(int, error);
    QFETCH(QString, message);
    Ostra::PackageManagerCore core;
    core.setValue("Key", "unchanged");
    Ostra::ConsumeOutputOperation op(withCore ? &core : nullptr);
    op.setArguments(arguments);
    QVERIFY(!op.performOperation());
    QCOMPARE(op.error(), error);
    if (message.endsWith(QChar(0x2026))) // the rest is the system's text
        QVERIFY2(op.errorString().startsWith(message.chopped(1)), qPrintable(op.errorString()));
    else
        QCOMPARE(op.errorString(), message);
    // Whatever the cause, a failed operation must not touch the value stored under the key.
    QCOMPARE(core.value("Key"), QString("unchanged"));
}

void tst_ProcessOperations::selfRestart()
{
    // One core serves all steps below and is switched from mode to mode, so their order matters.
    Ostra::PackageManagerCore core;
    {
        // Without a restarter nothing can be requested.
        core.setUpdater();
        Ostra::SelfRestartOperation op(&core);
        op.backup();
        QVERIFY(!op.performOperation());
        // This refusal sets no error code, unlike the failures below.
        QCOMPARE(op.error(), 0);
    }

    QTemporaryDir dir;
    const QString marker = dir.filePath("restarted");
    // The restarter gets raw pointers into these arrays, so they are named variables declared
    // outside its block and outlive it.
    QByteArray program("/bin/sh"), dashC("-c"), script("touch '" + marker.toLocal8Bit() + "'");
    char *argv[] = { program.data(), dashC.data(), script.data(), nullptr };
    {
        // The block limits the restarter's lifetime: the marker is awaited after the closing
        // brace, while the test process itself is still running.
        NyUpdater::ProcessRestarter restarter(3, argv);

        core.setInstaller();
        Ostra::SelfRestartOperation installer(&core);
        QVERIFY(!installer.performOperation());
        QCOMPARE(installer.error(), 128);
        QCOMPARE(installer.errorString(),
                 QString("Self Restart: Only valid within updater or package manager mode."));

        core.setPackageManager();
        Ostra::SelfRestartOperation withArgument(&core);
        withArgument.setArguments({ "now" });
        QVERIFY(!withArgument.performOperation());
        QCOMPARE(withArgument.error(), 1);
        QCOMPARE(withArgument.errorString(), QString("Self Restart: Invalid arguments"));

        Ostra::SelfRestartOperation noCore;
        QVERIFY(!noCore.performOperation());
        QCOMPARE(noCore.errorString(), QString("Installer object needed in operation SelfRestart is empty."));

        Ostra::SelfRestartOperation op(&core);
        op.backup();
        // backup() records whether a restart was already requested. None was, so the undo below
        // returns to that state and withdraws the request.
        QCOMPARE(op.value("PreviousSelfRestart").toBool(), false);
        QVERIFY2(op.performOperation(), qPrintable(op.errorString()));
        QVERIFY(NyUpdater::ProcessRestarter::isRestartRequested());
        QVERIFY(op.undoOperation());
        QVERIFY(!NyUpdater::ProcessRestarter::isRestartRequested());

        QVERIFY(op.performOperation()); // stays requested: the restart happens at exit
    }
    // The test has no handle on the restarted program, so it polls for the marker file every 20
    // ms, for at most 10 seconds.
    QElapsedTimer timer;
    timer.start();
    while (!QFileInfo::exists(marker) && timer.elapsed() < 10000)
        QTest::qWait(20);
    QVERIFY(QFileInfo::exists(marker));
}

void tst_ProcessOperations::names()
{
    QCOMPARE(Ostra::StopProcessForUpdateOperation().name(), QString("StopProcessForUpdate"));
    QCOMPARE(Ostra::FakeStopProcessForUpdateOperation().name(), QString("FakeStopProcessForUpdate"));
    QCOMPARE(Ostra::ConsumeOutputOperation().name(), QString("ConsumeOutput"));
    QCOMPARE(Ostra::SelfRestartOperation().name(), QString("SelfRestart"));
    Ostra::FakeStopProcessForUpdateOperation fake;
    // The cast goes through the meta-object system, so it holds only if the base class is known
    // there too.
    QVERIFY(qobject_cast<NyUpdater::UpdateOperation *>(&fake));
}

// Provides a main() with a QCoreApplication, which needs no display. The moc file is included
// below because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(tst_ProcessOperations)
#include "tst_processoperations.moc"
