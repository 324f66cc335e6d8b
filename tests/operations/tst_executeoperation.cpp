// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include "operationtestutils.h"

#include <core/packagemanagercore.h>
#include <operations/elevatedexecuteoperation.h>
#include <operations/processenvironment.h>

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QElapsedTimer>
#include <QtCore/QLoggingCategory>
#include <QtCore/QMutex>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

using namespace OperationTest;

namespace {
QMutex logMutex;
QStringList logLines;
QtMessageHandler previousHandler = nullptr;

void collectMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        QMutexLocker locker(&logMutex);
        logLines.append(message);
    }
    if (previousHandler && type != QtDebugMsg)
        previousHandler(type, context, message);
}

QString collectedLog()
{
    QMutexLocker locker(&logMutex);
    return logLines.join(QLatin1Char('\n'));
}

bool waitForFile(const QString &path, int msecs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!QFileInfo::exists(path) && timer.elapsed() < msecs)
        QTest::qWait(20);
    return QFileInfo::exists(path);
}
} // namespace

class tst_ExecuteOperation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void exitCodes_data();
    void exitCodes();
    void workingDirectoryArgumentsAndStandardError_data();
    void workingDirectoryArgumentsAndStandardError();
    void failures_data();
    void failures();
    void customErrorMessage();
    void detachedStart();
    void undoCommand();
    void undoRetriesWithCurrentValueOfOldVariable();
    void variablesNeverBecomeKeywords();
    void secretsStayOutOfLogAndErrors();
    void processEnvironment();
    void runsOnPoolThread();
    void cancel_data();
    void cancel();
    void basics();
};

void tst_ExecuteOperation::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("okt.*=true"));
    previousHandler = qInstallMessageHandler(collectMessages);
}

void tst_ExecuteOperation::init()
{
    QMutexLocker locker(&logMutex);
    logLines.clear();
}

void tst_ExecuteOperation::exitCodes_data()
{
    QTest::addColumn<QString>("codes");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("success");
    QTest::newRow("default accepts 0") << QString() << 0 << true;
    QTest::newRow("default refuses 1") << QString() << 1 << false;
    QTest::newRow("list 0,1 accepts 1") << "{0,1}" << 1 << true;
    QTest::newRow("list 0,1 refuses 2") << "{0,1}" << 2 << false;
    QTest::newRow("list -1,3 accepts 3") << "{-1,3}" << 3 << true;
    QTest::newRow("list -1,3 refuses 0") << "{-1,3}" << 0 << false;
    QTest::newRow("single code 7") << "{7}" << 7 << true;
}

void tst_ExecuteOperation::exitCodes()
{
    QFETCH(QString, codes);
    QFETCH(int, exitCode);
    QFETCH(bool, success);

    Ostra::ElevatedExecuteOperation op;
    QStringList args;
    if (!codes.isEmpty())
        args << codes;
    args << "/bin/sh" << "-c" << QString("exit %1").arg(exitCode);
    op.setArguments(args);
    QCOMPARE(op.performOperation(), success);
    QCOMPARE(op.value("ExitCode").toInt(), exitCode);
    if (success) {
        QCOMPARE(op.error(), 0);
    } else {
        QCOMPARE(op.error(), int(NyUpdater::UpdateOperation::ErrorFailed));
        QCOMPARE(op.errorString(),
                 QString("Execution failed (Unexpected exit code: %1): \"/bin/sh -c exit %1\"")
                     .arg(exitCode));
    }
}

void tst_ExecuteOperation::workingDirectoryArgumentsAndStandardError_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::newRow("lower case") << "workingdirectory=";
    QTest::newRow("mixed case") << "WorkingDirectory=";
}

void tst_ExecuteOperation::workingDirectoryArgumentsAndStandardError()
{
    QFETCH(QString, keyword);
    QTemporaryDir dir;
    const QString work = QFileInfo(dir.path()).canonicalFilePath();

    Ostra::ElevatedExecuteOperation op;
    op.setArguments({ "{0,1}", "/bin/sh", "-c", "pwd; printf 'arg=%s\\n' \"$1\"; echo oops >&2; exit 1",
                      "sh", keyword + work, "one", "showStandardError" });
    QSignalSpy output(&op, &Ostra::ElevatedExecuteOperation::outputTextChanged);
    QVERIFY2(op.performOperation(), qPrintable(op.errorString()));
    QCOMPARE(op.value("ExitCode").toInt(), 1);

    QString text;
    for (const QList<QVariant> &call : std::as_const(output))
        text += call.at(0).toString();
    QVERIFY2(text.contains(work + "\n"), qPrintable(text));
    QVERIFY2(text.contains("arg=one\n"), qPrintable(text)); // the keyword is not an argument
    QVERIFY2(text.contains("oops"), qPrintable(text)); // merged standard error
    QVERIFY(collectedLog().contains("ElevatedExecuteOperation setWorkingDirectory:"));
}

void tst_ExecuteOperation::failures_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("message");

    QTest::newRow("no argument") << QStringList() << 1
        << "Invalid arguments in Execute: 0 arguments given, at least 1 arguments expected.";
    QTest::newRow("missing program")
        << QStringList { "/nonexistent/program", "x" } << 128
        << "Cannot start: \"/nonexistent/program x\": exec…";
    QTest::newRow("brace list with a blank is the program")
        << QStringList { "{0, 1}", "/bin/true" } << 128
        << "Cannot start: \"{0, 1} /bin/true\": exec…";
    QTest::newRow("a lone & is the program")
        << QStringList { "&" } << 128 << "Cannot start: \"&\": exec…";
    QTest::newRow("crash")
        << QStringList { "/bin/sh", "-c", "kill -SEGV $$" } << 128
        << "Program crashed: \"/bin/sh -c kill -SEGV $$\"";
    QTest::newRow("detached start of a missing program")
        << QStringList { "/nonexistent/program", "&" } << 128
        << "Cannot start detached: \"/nonexistent/program &\"";
    QTest::newRow("only keywords")
        << QStringList { "workingdirectory=/tmp" } << 128
        << "Cannot start: \"\": No program given.";
}

void tst_ExecuteOperation::failures()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, error);
    QFETCH(QString, message);

    Ostra::ElevatedExecuteOperation op;
    op.setArguments(arguments);
    QVERIFY(!op.performOperation());
    QCOMPARE(op.error(), error);
    if (message.endsWith(QChar(0x2026))) // the rest is the system's text
        QVERIFY2(op.errorString().startsWith(message.chopped(1)), qPrintable(op.errorString()));
    else
        QCOMPARE(op.errorString(), message);
}

void tst_ExecuteOperation::customErrorMessage()
{
    const QStringList cases[] = {
        { "/bin/sh", "-c", "exit 4", "errormessage=Tool setup failed." },
        { "ErrorMessage=Tool setup failed.", "/nonexistent/program" },
        { "/bin/sh", "-c", "kill -SEGV $$", "errormessage=Tool setup failed." },
        { "errormessage=Tool setup failed.", "/nonexistent/program", "&" },
    };
    for (const QStringList &arguments : cases) {
        Ostra::ElevatedExecuteOperation op;
        op.setArguments(arguments);
        QVERIFY(!op.performOperation());
        QCOMPARE(op.error(), 128);
        QCOMPARE(op.errorString(), QString("Tool setup failed."));
    }

    // The message stays with the object: an undo on the same object uses it.
    Ostra::ElevatedExecuteOperation op;
    op.setArguments({ "/bin/true", "errormessage=Kept.", "UNDOEXECUTE", "/bin/false" });
    QVERIFY(op.performOperation());
    QVERIFY(!op.undoOperation());
    QCOMPARE(op.errorString(), QString("Kept."));
}

void tst_ExecuteOperation::detachedStart()
{
    QTemporaryDir dir;
    QTemporaryDir other;
    const QString marker = dir.filePath("marker");
    Ostra::processEnvironment().setTemporaryValue("OKT_DETACHED_VALUE", "from table");

    Ostra::ElevatedExecuteOperation op;
    op.setArguments({ "/bin/sh", "-c", "pwd > \"$1\".tmp; printf %s \"$OKT_DETACHED_VALUE\" >> \"$1\".tmp; "
                                       "mv \"$1\".tmp \"$1\"",
                      "sh", marker, "workingdirectory=" + other.path(), "&" });
    QVERIFY2(op.performOperation(), qPrintable(op.errorString()));
    QVERIFY(!op.hasValue("ExitCode"));
    QVERIFY(waitForFile(marker));
    // Started in this process's directory, without the table's values.
    QCOMPARE(readFile(marker), QDir::currentPath().toUtf8() + "\n");
}

void tst_ExecuteOperation::undoCommand()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("undone");

    {
        Ostra::ElevatedExecuteOperation op;
        op.setArguments({ "/bin/true" });
        QVERIFY(op.undoOperation());
        op.setArguments({ "/bin/true", "UNDOEXECUTE" });
        QVERIFY(op.undoOperation());
        QVERIFY(!op.hasValue("ExitCode"));
    }
    {
        // The perform part stops at the marker; the undo part runs on undo,
        // with keywords of its own.
        Ostra::ElevatedExecuteOperation op;
        op.setArguments({ "/bin/sh", "-c", "exit 0", "UNDOEXECUTE", "{3}", "/bin/sh", "-c",
                          "touch undone; exit 3", "workingdirectory=" + dir.path() });
        QVERIFY2(op.performOperation(), qPrintable(op.errorString()));
        QVERIFY(!QFileInfo::exists(file));
        QVERIFY2(op.undoOperation(), qPrintable(op.errorString()));
        QVERIFY(QFileInfo::exists(file));
        QCOMPARE(op.value("ExitCode").toInt(), 3);
    }
    {
        // "UNDOOPERATION" has no meaning for Execute.
        Ostra::ElevatedExecuteOperation op;
        op.setArguments({ "/bin/true", "UNDOOPERATION", "UNDOEXECUTE", "/bin/false" });
        QVERIFY(!op.undoOperation());
    }
}

void tst_ExecuteOperation::undoRetriesWithCurrentValueOfOldVariable()
{
    Ostra::PackageManagerCore core;
    core.setValue("TargetDir_OLD", "/opt/old-place");
    core.setValue("TargetDir", "/opt/new-place");

    Ostra::ElevatedExecuteOperation op(&core);
    op.setValue("component", "A");
    op.setArguments({ "/bin/true", "UNDOEXECUTE", "/bin/sh", "-c", "test \"$1\" = /opt/new-place", "sh",
                      "@TargetDir_OLD@" });
    QVERIFY2(op.undoOperation(), qPrintable(op.errorString()));
    QCOMPARE(op.error(), 0);
    QCOMPARE(op.errorString(), QString());
    QVERIFY2(collectedLog().contains(
                 "Failed to run undo operation \"Execute\" for component A. Trying again with arguments "
                 "/bin/sh, -c, test \"$1\" = /opt/new-place, sh, @TargetDir@"),
             qPrintable(collectedLog()));

    // Perform never retries.
    Ostra::ElevatedExecuteOperation perform(&core);
    perform.setArguments({ "/bin/sh", "-c", "test \"$1\" = /opt/new-place", "sh", "@TargetDir_OLD@" });
    QVERIFY(!perform.performOperation());
}

void tst_ExecuteOperation::variablesNeverBecomeKeywords()
{
    QTemporaryDir dir;
    Ostra::PackageManagerCore core;
    core.setValue("Dir", "workingdirectory=/");
    core.setValue("Amp", "&");
    core.setValue("Codes", "{0,5}");
    core.setValue("Show", "showStandardError");
    const QString out = dir.filePath("out");

    Ostra::ElevatedExecuteOperation op(&core);
    op.setArguments({ "/bin/sh", "-c", "printf '%s|' \"$@\" > " + out + "; exit 5", "sh", "@Dir@",
                      "@Codes@", "@Show@", "@Amp@" });
    QVERIFY(!op.performOperation()); // the code list is data, 5 is not accepted
    QCOMPARE(op.value("ExitCode").toInt(), 5); // not detached: the exit code was waited for
    QCOMPARE(readFile(out), QByteArray("workingdirectory=/|{0,5}|showStandardError|&|"));

    // A list held in a variable is not a list either: it would be the program.
    Ostra::ElevatedExecuteOperation first(&core);
    first.setArguments({ "@Codes@", "/bin/true" });
    QVERIFY(!first.performOperation());
    QVERIFY2(first.errorString().startsWith("Cannot start: \"@Codes@ /bin/true\""),
             qPrintable(first.errorString()));
}

void tst_ExecuteOperation::secretsStayOutOfLogAndErrors()
{
    QTemporaryDir dir;
    Ostra::PackageManagerCore core;
    core.setValue("ApiToken", "s3cr3t-t0ken");
    Ostra::ElevatedExecuteOperation op(&core);
    op.setArguments({ "/bin/sh", "-c", "printf %s \"$1\" > \"$2\"; exit 9", "sh", "@ApiToken@",
                      dir.filePath("seen") });
    QVERIFY(!op.performOperation());
    QCOMPARE(op.value("ExitCode").toInt(), 9);
    QCOMPARE(readFile(dir.filePath("seen")), QByteArray("s3cr3t-t0ken")); // the program got the value
    QVERIFY(op.errorString().contains("@ApiToken@"));
    QVERIFY(!op.errorString().contains("s3cr3t-t0ken"));
    const QString log = collectedLog();
    QVERIFY2(log.contains("started, arguments:"), qPrintable(log));
    QVERIFY2(log.contains("@ApiToken@"), qPrintable(log));
    QVERIFY2(!log.contains("s3cr3t-t0ken"), qPrintable(log));

    // The working directory is logged as written as well.
    QVERIFY(QDir(dir.path()).mkdir("s3cr3t-t0ken"));
    Ostra::ElevatedExecuteOperation inDirectory(&core);
    inDirectory.setArguments({ "workingdirectory=" + dir.path() + "/@ApiToken@", "/bin/sh", "-c",
                               "pwd > ../where" });
    QVERIFY2(inDirectory.performOperation(), qPrintable(inDirectory.errorString()));
    QCOMPARE(readFile(dir.filePath("where")).trimmed(),
             QFile::encodeName(dir.filePath("s3cr3t-t0ken")));
    const QString directoryLog = collectedLog();
    QVERIFY2(directoryLog.contains("setWorkingDirectory:"), qPrintable(directoryLog));
    QVERIFY2(!directoryLog.contains("s3cr3t-t0ken"), qPrintable(directoryLog));
}

void tst_ExecuteOperation::processEnvironment()
{
    Ostra::ProcessEnvironment &environment = Ostra::processEnvironment();
    QVERIFY(qEnvironmentVariableIsSet("PATH"));
    QCOMPARE(environment.value("PATH"), qEnvironmentVariable("PATH"));
    QCOMPARE(environment.value("OKT_NEVER_SET", "fallback"), QString("fallback"));

    environment.setTemporaryValue("OKT_EXEC_EMPTY", QString());
    QCOMPARE(environment.value("OKT_EXEC_EMPTY", "fallback"), QString());
    QVERIFY(environment.contains("OKT_EXEC_EMPTY"));
    environment.setTemporaryValue("OKT_EXEC_VALUE", "first");
    environment.setTemporaryValue("OKT_EXEC_VALUE", "second");

    qputenv("OKT_EXEC_HIDDEN", "system");
    environment.unsetTemporaryValue("OKT_EXEC_HIDDEN");
    QVERIFY(!environment.contains("OKT_EXEC_HIDDEN"));
    QCOMPARE(environment.value("OKT_EXEC_HIDDEN", "fallback"), QString("fallback"));

    const QProcessEnvironment applied = environment.applyTo(QProcessEnvironment::systemEnvironment());
    QCOMPARE(applied.value("OKT_EXEC_VALUE"), QString("second"));
    QVERIFY(!applied.contains("OKT_EXEC_HIDDEN"));
    QCOMPARE(applied.value("PATH"), qEnvironmentVariable("PATH"));

    Ostra::ElevatedExecuteOperation op;
    op.setArguments({ "/bin/sh", "-c",
                      "printf '%s/%s/%s' \"$OKT_EXEC_VALUE\" \"${OKT_EXEC_EMPTY-unset}\" "
                      "\"${OKT_EXEC_HIDDEN-unset}\"" });
    QSignalSpy output(&op, &Ostra::ElevatedExecuteOperation::outputTextChanged);
    QVERIFY2(op.performOperation(), qPrintable(op.errorString()));
    QCOMPARE(output.count(), 1);
    QCOMPARE(output.at(0).at(0).toString(), QString("second//unset"));

    QProcess process;
    environment.applyTo(&process);
    QCOMPARE(process.processEnvironment().value("OKT_EXEC_VALUE"), QString("second"));
    QVERIFY(process.processEnvironment().contains("PATH"));
    qunsetenv("OKT_EXEC_HIDDEN");
}

void tst_ExecuteOperation::runsOnPoolThread()
{
    Ostra::ElevatedExecuteOperation op;
    op.setArguments({ "{2}", "/bin/sh", "-c", "echo pooled; exit 2" });
    QString text;
    connect(&op, &Ostra::ElevatedExecuteOperation::outputTextChanged, &op,
            [&text](const QString &t) { text += t; }, Qt::DirectConnection);
    QFuture<bool> future = QtConcurrent::run([&op] { return op.performOperation(); });
    QVERIFY2(future.result(), qPrintable(op.errorString()));
    QCOMPARE(text, QString("pooled\n"));
    QCOMPARE(op.value("ExitCode").toInt(), 2);
}

void tst_ExecuteOperation::cancel_data()
{
    QTest::addColumn<bool>("onPool");
    QTest::newRow("main thread") << false;
    QTest::newRow("pool thread") << true;
}

void tst_ExecuteOperation::cancel()
{
    QFETCH(bool, onPool);
    Ostra::ElevatedExecuteOperation op;
    op.setArguments({ "/bin/sleep", "60" });
    QElapsedTimer timer;
    timer.start();
    bool result = true;
    if (onPool) {
        QFuture<bool> future = QtConcurrent::run([&op] { return op.performOperation(); });
        QTest::qWait(300);
        op.cancelOperation();
        result = future.result();
    } else {
        QTimer::singleShot(300, &op, &Ostra::ElevatedExecuteOperation::cancelOperation);
        result = op.performOperation();
    }
    QVERIFY(!result);
    QVERIFY2(timer.elapsed() < 15000, "the program was not stopped");
    QCOMPARE(op.error(), 128);
}

void tst_ExecuteOperation::basics()
{
    Ostra::ElevatedExecuteOperation op;
    QCOMPARE(op.name(), QString("Execute"));
    QVERIFY(op.requiresRawArguments());
    QVERIFY(op.checkOperation());
    QVERIFY(qobject_cast<NyUpdater::UpdateOperation *>(&op) != nullptr);
    QCOMPARE(op.metaObject()->className(), "Ostra::ElevatedExecuteOperation");
    QVERIFY(op.metaObject()->indexOfSignal("outputTextChanged(QString)") >= 0);
    QVERIFY(op.metaObject()->indexOfSlot("cancelOperation()") >= 0);
}

QTEST_GUILESS_MAIN(tst_ExecuteOperation)
#include "tst_executeoperation.moc"
