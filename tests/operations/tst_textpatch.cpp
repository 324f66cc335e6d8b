// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include "operationtestutils.h"

#include <operations/textpatch.h>

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

using namespace OperationTest;

namespace {
// Puts a shell line before the body and makes the file executable for its owner, so that a test
// can use it in place of qmake. Returns false if writing or setting the permissions fails.
bool writeScript(const QString &path, const QByteArray &body)
{
    if (!writeFile(path, "#!/bin/sh\n" + body))
        return false;
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
} // namespace

// Covers the three steps of patching an installation: asking a qmake-like tool for its paths,
// parsing the answer and replacing byte strings in a file. Small shell scripts play the tool, and
// a file they append to on each start shows how many attempts were made.
class tst_TextPatch : public QObject
{
    Q_OBJECT

private slots:
    void patchTextFile();
    void patchTextFileFailures();
    void parseQueryOutput_data();
    void parseQueryOutput();
    void queryInstallationPaths();
    void queryFailures();
    void querySilentTool();
    void queryHangingTool();
};

void tst_TextPatch::patchTextFile()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("Qt5Core.pc");
    // Raw bytes, whatever the encoding: a Latin-1 byte stays as it is.
    QVERIFY(writeFile(file, "prefix=/old/qt\nlibdir=/old/qt/lib\n# caf\xe9\r\nC:\\old\\qt\n"));
    // Keys are replaced wherever they occur, also inside a longer path: /old/qt/lib becomes
    // /new/place/lib. The line endings around them stay, including the single \r\n.
    const QHash<QByteArray, QByteArray> pairs = { { "/old/qt", "/new/place" },
                                                  { "C:\\old\\qt", "/new/place" } };
    QVERIFY(Ostra::patchTextFile(file, pairs));
    QCOMPARE(readFile(file),
             QByteArray("prefix=/new/place\nlibdir=/new/place/lib\n# caf\xe9\r\n/new/place\n"));

    // Nothing to replace: the file is left alone.
    const QDateTime before = QFileInfo(file).lastModified();
    // Leaves time for the clock to move on, so that a needless rewrite would show as a different
    // modification time.
    QTest::qWait(20);
    QVERIFY(Ostra::patchTextFile(file, pairs));
    QCOMPARE(QFileInfo(file).lastModified(), before);
}

void tst_TextPatch::patchTextFileFailures()
{
    QTemporaryDir dir;
    const QString missing = dir.filePath("missing.pc");
    // The expected warning has to be announced before the call. The test also fails if it never
    // arrives.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Cannot open file \".*missing.pc\" for patching:"));
    QVERIFY(!Ostra::patchTextFile(missing, { { "a", "b" } }));
    // A failed attempt must not leave a new empty file behind.
    QVERIFY(!QFileInfo::exists(missing));

    if (isRoot())
        QSKIP("Root writes into read-only files; the unprivileged run covers it.");
    const QString readOnly = dir.filePath("readonly.pc");
    QVERIFY(writeFile(readOnly, "a"));
    QVERIFY(QFile::setPermissions(readOnly, QFile::ReadOwner));
    // The folder is made read-only too, so the file can neither be written in place nor be
    // replaced by a new one under the same name.
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^File \".*readonly.pc\" not writable"));
    // Checked only after the folder is writable again. Otherwise a failing check would return
    // early and QTemporaryDir could not delete the file.
    const bool patched = Ostra::patchTextFile(readOnly, { { "a", "b" } });
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(!patched);
    QCOMPARE(readFile(readOnly), QByteArray("a"));
}

void tst_TextPatch::parseQueryOutput_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QByteArray>("prefix");
    // The expected keys are in sorted order because the test sorts what it finds.
    QTest::newRow("plain") << QByteArray("QT_INSTALL_PREFIX:/opt/qt\nQT_INSTALL_DOCS:/opt/qt/doc\n")
                           << QStringList { "QT_INSTALL_DOCS", "QT_INSTALL_PREFIX" } << QByteArray("/opt/qt");
    // A value of **Unknown** drops the whole entry instead of storing that text as a path.
    QTest::newRow("unknown values left out")
        << QByteArray("QT_INSTALL_PREFIX:/opt/qt\nQT_INSTALL_DOCS:**Unknown**\n")
        << QStringList { "QT_INSTALL_PREFIX" } << QByteArray("/opt/qt");
    // Only the first colon separates key and value, so the drive letter survives:
    // QT_INSTALL_PREFIX:C:/qt gives C:/qt. The carriage return is dropped as well.
    QTest::newRow("two colons keep the rest") << QByteArray("QT_INSTALL_PREFIX:C:/qt\r\n")
                                              << QStringList { "QT_INSTALL_PREFIX" } << QByteArray("C:/qt");
    // The last line has no newline and still counts, which is why /b wins over /a.
    QTest::newRow("later key wins and lines without colon ignored")
        << QByteArray("garbage\nQT_INSTALL_PREFIX:/a\nQT_INSTALL_PREFIX:/b")
        << QStringList { "QT_INSTALL_PREFIX" } << QByteArray("/b");
    // Values stay bytes; the two bytes of the UTF-8 character come out unchanged.
    QTest::newRow("UTF-8 values") << QByteArray("QT_INSTALL_PREFIX:/opt/q\xc3\xbc")
                                  << QStringList { "QT_INSTALL_PREFIX" } << QByteArray("/opt/q\xc3\xbc");
}

void tst_TextPatch::parseQueryOutput()
{
    QFETCH(QByteArray, output);
    QFETCH(QStringList, keys);
    QFETCH(QByteArray, prefix);
    const QHash<QString, QByteArray> values = Ostra::parseQueryOutput(output);
    // QHash returns its keys in no fixed order, so they are sorted before the comparison.
    QStringList found = values.keys();
    found.sort();
    QCOMPARE(found, keys);
    QCOMPARE(values.value("QT_INSTALL_PREFIX"), prefix);
}

void tst_TextPatch::queryInstallationPaths()
{
    QTemporaryDir dir;
    const QString tool = dir.filePath("bin/qmake");
    // The script gives up with code 3 unless its first argument is -query, so calling the tool in
    // another way would make the checks below fail.
    QVERIFY(writeScript(tool, "[ \"$1\" = -query ] || exit 3\n"
                              "echo QT_INSTALL_PREFIX:/build/qt\necho QT_INSTALL_LIBS:/build/qt/lib\n"));
    QByteArray output;
    const QHash<QString, QByteArray> values = Ostra::queryInstallationPaths(tool, output);
    QCOMPARE(values.value("QT_INSTALL_PREFIX"), QByteArray("/build/qt"));
    QCOMPARE(values.value("QT_INSTALL_LIBS"), QByteArray("/build/qt/lib"));
    // On success the second parameter receives the tool's raw output, next to the parsed hash.
    QCOMPARE(output, QByteArray("QT_INSTALL_PREFIX:/build/qt\nQT_INSTALL_LIBS:/build/qt/lib\n"));
}

void tst_TextPatch::queryFailures()
{
    QTemporaryDir dir;
    QByteArray output;
    const QString missing = dir.filePath("missing/qmake");
    // An empty hash signals failure, and the output parameter then carries the error text instead
    // of tool output.
    QVERIFY(Ostra::queryInstallationPaths(missing, output).isEmpty());
    QCOMPARE(output, (missing + " is not existing").toUtf8());

    // Emptied between the cases, so that no text from the previous one can satisfy or spoil the
    // next comparison.
    output.clear();
    const QString plain = dir.filePath("plain");
    QVERIFY(writeFile(plain, "x"));
    QVERIFY(QFile::setPermissions(plain, QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(Ostra::queryInstallationPaths(plain, output).isEmpty());
    QCOMPARE(output, (plain + " is not executable").toUtf8());

    output.clear();
    const QString failing = dir.filePath("failing");
    const QString counter = dir.filePath("runs");
    // Each start adds one line to the counter file. The script then writes to both streams before
    // failing, so the message can be checked for both.
    QVERIFY(writeScript(failing, "echo run >> '" + counter.toUtf8()
                                     + "'\necho partial\necho broken >&2\nexit 1\n"));
    QVERIFY(Ostra::queryInstallationPaths(failing, output).isEmpty());
    QCOMPARE(readFile(counter), QByteArray("run\n")); // no further attempts
    // The newline that echo adds stays inside the quotes of each stream's text.
    QCOMPARE(QString::fromUtf8(output),
             failing + " -query returned with exit code: \"1\".\nStandard output: \"partial\n\".\n"
                       "Error output: \"broken\n\".");
}

void tst_TextPatch::querySilentTool()
{
    QTemporaryDir dir;
    const QString silent = dir.filePath("silent");
    const QString counter = dir.filePath("runs");
    // The tool ends normally but prints nothing. Unlike a non-zero exit code, which stops after
    // one run, this is tried three times.
    QVERIFY(writeScript(silent, "echo run >> '" + counter.toUtf8() + "'\n"));
    QByteArray output;
    QTest::ignoreMessage(QtWarningMsg, "Cannot get any query output from qmake.");
    QVERIFY(Ostra::queryInstallationPaths(silent, output).isEmpty());
    QCOMPARE(readFile(counter), QByteArray("run\nrun\nrun\n"));
}

void tst_TextPatch::queryHangingTool()
{
    QTemporaryDir dir;
    const QString hanging = dir.filePath("hanging");
    const QString counter = dir.filePath("runs");
    // exec turns the shell into sleep under the same process id, so $$ names the very process that
    // gets killed. Without it, killing the shell could leave sleep running.
    QVERIFY(writeScript(hanging, "echo $$ >> '" + counter.toUtf8() + "'\nexec sleep 60\n"));
    QByteArray output;
    // One ignoreMessage() call covers one message, so three attempts need three of them.
    QTest::ignoreMessage(QtWarningMsg, "qmake process is still running, need to kill it.");
    QTest::ignoreMessage(QtWarningMsg, "qmake process is still running, need to kill it.");
    QTest::ignoreMessage(QtWarningMsg, "qmake process is still running, need to kill it.");
    QTest::ignoreMessage(QtWarningMsg, "Cannot get any query output from qmake.");
    QElapsedTimer timer;
    timer.start();
    QVERIFY(Ostra::queryInstallationPaths(hanging, output).isEmpty());
    // Three attempts together must wait at least 30 seconds, 10 on average, which makes this test
    // slow by design. The script's 60 seconds of sleep are longer than that whole wait.
    QVERIFY(timer.elapsed() >= 30000);
    const QList<QByteArray> pids = readFile(counter).trimmed().split('\n');
    QCOMPARE(pids.size(), 3);
    // On Linux a process has a folder in /proc until it has ended and been collected by its
    // parent, so this also catches a killed child nobody waited for.
    for (const QByteArray &pid : pids) // every attempt was killed
        QVERIFY2(!QFileInfo::exists("/proc/" + QString::fromLatin1(pid)), pid.constData());
}

QTEST_GUILESS_MAIN(tst_TextPatch)
#include "tst_textpatch.moc"
