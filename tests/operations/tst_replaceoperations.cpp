// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include "operationtestutils.h"

#include <core/packagemanagercore.h>
#include <operations/linereplaceoperation.h>
#include <operations/replaceoperation.h>

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <sys/stat.h>

using namespace OperationTest;

class tst_ReplaceOperations : public QObject
{
    Q_OBJECT

private slots:
    void replace_data();
    void replace();
    void replaceLeavesUnchangedFileAlone();
    void replaceRefusesOtherEncodings_data();
    void replaceRefusesOtherEncodings();
    void replaceKeepsPermissions();
    void replaceFailures_data();
    void replaceFailures();
    void lineReplace_data();
    void lineReplace();
    void lineReplaceFailures_data();
    void lineReplaceFailures();
    void undoDoesNothing();
    void linksInTargetStayInTarget();
};

void tst_ReplaceOperations::replace_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("three arguments are string mode")
        << QByteArray("a.b a.b") << QStringList { ".", "-" } << QByteArray("a-b a-b");
    QTest::newRow("empty mode is string mode")
        << QByteArray("a.b") << QStringList { ".", "-", "" } << QByteArray("a-b");
    QTest::newRow("string mode is case-sensitive")
        << QByteArray("Path path") << QStringList { "path", "dir", "string" } << QByteArray("Path dir");
    QTest::newRow("string mode without overlap")
        << QByteArray("aaa") << QStringList { "aa", "b", "string" } << QByteArray("ba");
    QTest::newRow("empty replacement deletes")
        << QByteArray("x--y--z") << QStringList { "--", "" } << QByteArray("xyz");
    QTest::newRow("literal backslash in string mode")
        << QByteArray("key=1") << QStringList { "1", "\\1", "string" } << QByteArray("key=\\1");
    QTest::newRow("regex groups swapped")
        << QByteArray("left:right, up:down")
        << QStringList { "(\\w+):(\\w+)", "\\2:\\1", "regex" } << QByteArray("right:left, down:up");
    QTest::newRow("regex anchors the whole text")
        << QByteArray("one\ntwo\n") << QStringList { "^two", "three", "regex" } << QByteArray("one\ntwo\n");
    QTest::newRow("non-ASCII text")
        << QByteArray("Gr\xc3\xbc\xc3\x9f" "e") << QStringList { "\u00fc\u00df", "ue" }
        << QByteArray("Gruee");
    QTest::newRow("UTF-8 mark is kept")
        << QByteArray("\xEF\xBB\xBFold") << QStringList { "old", "new" } << QByteArray("\xEF\xBB\xBFnew");
}

void tst_ReplaceOperations::replace()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, expected);
    QTemporaryDir dir;
    const QString file = dir.filePath("file.txt");
    QVERIFY(writeFile(file, content));

    Ostra::ReplaceOperation op;
    op.setArguments(QStringList { file } + arguments);
    QVERIFY2(op.performOperation(), qPrintable(op.errorString()));
    QCOMPARE(readFile(file), expected);
}

void tst_ReplaceOperations::replaceLeavesUnchangedFileAlone()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("file.txt");
    QVERIFY(writeFile(file, "no match\r\n"));
    const QDateTime before = QDateTime::currentDateTime().addSecs(-3600);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(before, QFileDevice::FileModificationTime));
    f.close();

    Ostra::ReplaceOperation op;
    op.setArguments({ file, "absent", "x" });
    QVERIFY(op.performOperation());
    QCOMPARE(readFile(file), QByteArray("no match\r\n"));
    QCOMPARE(QFileInfo(file).lastModified().toSecsSinceEpoch(), before.toSecsSinceEpoch());
}

void tst_ReplaceOperations::replaceRefusesOtherEncodings_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("Latin-1") << QByteArray("caf\xe9 old");
    QTest::newRow("UTF-16 with mark") << QByteArray("\xFF\xFEo\0l\0d\0", 8);
    QTest::newRow("binary bytes") << QByteArray("old\xC3\x28", 5);
}

void tst_ReplaceOperations::replaceRefusesOtherEncodings()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString file = dir.filePath("file.txt");
    QVERIFY(writeFile(file, content));
    Ostra::ReplaceOperation op;
    op.setArguments({ file, "old", "new" });
    QVERIFY(!op.performOperation());
    QCOMPARE(op.error(), 128);
    QCOMPARE(op.errorString(),
             "Cannot edit file \"" + file + "\": its content is not valid UTF-8 text.");
    QCOMPARE(readFile(file), content);

    Ostra::LineReplaceOperation line;
    line.setArguments({ file, "old", "new" });
    QVERIFY(!line.performOperation());
    QCOMPARE(line.error(), 128);
    QCOMPARE(readFile(file), content);
}

void tst_ReplaceOperations::replaceKeepsPermissions()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("script.sh");
    QVERIFY(writeFile(file, "echo old\n"));
    QVERIFY(::chmod(QFile::encodeName(file).constData(), 0750) == 0);
    Ostra::ReplaceOperation op;
    op.setArguments({ file, "old", "new" });
    QVERIFY(op.performOperation());
    QCOMPARE(readFile(file), QByteArray("echo new\n"));
    struct stat st;
    QVERIFY(::stat(QFile::encodeName(file).constData(), &st) == 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0750));
}

void tst_ReplaceOperations::replaceFailures_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("message");
    QTest::newRow("two arguments") << QStringList { "FILE", "a" } << 1
        << "Invalid arguments in Replace: 2 arguments given, 3 or 4 arguments expected.";
    QTest::newRow("empty search wins over bad mode") << QStringList { "FILE", "", "b", "Regex" } << 1
        << "Current search argument calling \"Replace\" with empty search argument is not supported.";
    QTest::newRow("mode is case-sensitive") << QStringList { "FILE", "a", "b", "Regex" } << 1
        << "Current mode argument calling \"Replace\" with arguments \"FILE; a; b; Regex\" is not "
           "supported. Please use string or regex.";
    QTest::newRow("mode STRING") << QStringList { "FILE", "a", "b", "STRING" } << 1
        << "Current mode argument calling \"Replace\" with arguments \"FILE; a; b; STRING\" is not "
           "supported. Please use string or regex.";
    QTest::newRow("pattern does not compile") << QStringList { "FILE", "(unclosed", "b", "regex" } << 1
        << "Invalid regular expression \"(unclosed\" calling \"Replace\": missing closing parenthesis "
           "at offset 9.";
    QTest::newRow("missing file") << QStringList { "MISSING", "a", "b" } << 128
        << "Cannot open file \"MISSING\" for reading: No such file or directory";
}

void tst_ReplaceOperations::replaceFailures()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, error);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString file = dir.filePath("file.txt");
    const QString missing = dir.filePath("missing.txt");
    QVERIFY(writeFile(file, "a (unclosed a"));
    arguments.replaceInStrings("FILE", file);
    arguments.replaceInStrings("MISSING", missing);
    message.replace("FILE", file).replace("MISSING", missing);

    Ostra::ReplaceOperation op;
    op.setArguments(arguments);
    QVERIFY(!op.performOperation());
    QCOMPARE(op.error(), error);
    QCOMPARE(op.errorString(), message);
    QCOMPARE(readFile(file), QByteArray("a (unclosed a"));
    QVERIFY(!QFileInfo::exists(missing));
}

void tst_ReplaceOperations::lineReplace_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("indented lines replaced, others kept")
        << QByteArray("  Path=/old\nMyPath=/x\n\tPath=/other\n") << "Path=" << "Path=/new"
        << QByteArray("Path=/new\nMyPath=/x\nPath=/new\n");
    QTest::newRow("CRLF and no final line end, no match")
        << QByteArray("one\r\ntwo") << "three" << "x" << QByteArray("one\ntwo\n");
    QTest::newRow("replacement of several lines")
        << QByteArray("a\nkey=1\n") << "key" << "key=2\nextra=3" << QByteArray("a\nkey=2\nextra=3\n");
    QTest::newRow("blank lines never match")
        << QByteArray("\n   \nx\n") << "x" << "y" << QByteArray("\n   \ny\n");
}

void tst_ReplaceOperations::lineReplace()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, search);
    QFETCH(QString, replacement);
    QFETCH(QByteArray, expected);
    QTemporaryDir dir;
    const QString file = dir.filePath("file.conf");
    QVERIFY(writeFile(file, content));
    Ostra::LineReplaceOperation op;
    op.setArguments({ file, search, replacement });
    QVERIFY2(op.performOperation(), qPrintable(op.errorString()));
    QCOMPARE(readFile(file), expected);
}

void tst_ReplaceOperations::lineReplaceFailures_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("message");
    QTest::newRow("four arguments") << QStringList { "FILE", "a", "b", "c" } << 1
        << "Invalid arguments in LineReplace: 4 arguments given, exactly 3 arguments expected.";
    QTest::newRow("empty search") << QStringList { "FILE", "", "b" } << 1
        << "Invalid argument in LineReplace: Empty search argument is not supported.";
    QTest::newRow("missing file") << QStringList { "MISSING", "a", "b" } << 128
        << "Cannot open file \"MISSING\" for reading: No such file or directory";
}

void tst_ReplaceOperations::lineReplaceFailures()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, error);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString file = dir.filePath("file.txt");
    const QString missing = dir.filePath("missing.txt");
    QVERIFY(writeFile(file, "a\n"));
    arguments.replaceInStrings("FILE", file);
    arguments.replaceInStrings("MISSING", missing);
    message.replace("MISSING", missing);

    Ostra::LineReplaceOperation op;
    op.setArguments(arguments);
    QVERIFY(!op.performOperation());
    QCOMPARE(op.error(), error);
    QCOMPARE(op.errorString(), message);
    QVERIFY(!QFileInfo::exists(missing));
}

void tst_ReplaceOperations::undoDoesNothing()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("file.txt");
    QVERIFY(writeFile(file, "old\n"));
    Ostra::ReplaceOperation replace;
    replace.setArguments({ file, "old", "new" });
    QVERIFY(replace.performOperation());
    QVERIFY(replace.undoOperation());
    Ostra::LineReplaceOperation line;
    line.setArguments({ file, "new", "newer" });
    QVERIFY(line.performOperation());
    QVERIFY(line.undoOperation());
    QCOMPARE(readFile(file), QByteArray("newer\n"));
    QCOMPARE(replace.name(), QString("Replace"));
    QCOMPARE(line.name(), QString("LineReplace"));
}

QTEST_GUILESS_MAIN(tst_ReplaceOperations)
// An installed symbolic link must not carry an edit out of the target
// directory; a link to a file inside it edits that file and stays a link.
void tst_ReplaceOperations::linksInTargetStayInTarget()
{
    QTemporaryDir target;
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath("system.conf");
    QVERIFY(writeFile(outside, "old\n"));
    const QString escaping = target.filePath("escaping.conf");
    QVERIFY(QFile::link(outside, escaping));
    const QString inside = target.filePath("real.conf");
    QVERIFY(writeFile(inside, "old\n"));
    const QString staying = target.filePath("staying.conf");
    QVERIFY(QFile::link(inside, staying));

    Ostra::PackageManagerCore core;
    core.setValue("TargetDir", target.path());
    const QString refused = "Cannot edit file \"" + escaping + "\": it leads to \""
        + QFileInfo(outside).canonicalFilePath() + "\", outside the target directory \"" + target.path()
        + "\".";

    Ostra::ReplaceOperation replace(&core);
    replace.setArguments({ escaping, "old", "new" });
    QVERIFY(!replace.performOperation());
    QCOMPARE(replace.error(), 128);
    QCOMPARE(replace.errorString(), refused);
    Ostra::LineReplaceOperation lineReplace(&core);
    lineReplace.setArguments({ escaping, "old", "new" });
    QVERIFY(!lineReplace.performOperation());
    QCOMPARE(lineReplace.errorString(), refused);
    QCOMPARE(readFile(outside), QByteArray("old\n"));

    Ostra::ReplaceOperation within(&core);
    within.setArguments({ staying, "old", "new" });
    QVERIFY2(within.performOperation(), qPrintable(within.errorString()));
    QCOMPARE(readFile(inside), QByteArray("new\n"));
    QVERIFY(QFileInfo(staying).isSymLink());
    Ostra::LineReplaceOperation withinLines(&core);
    withinLines.setArguments({ staying, "new", "newer" });
    QVERIFY2(withinLines.performOperation(), qPrintable(withinLines.errorString()));
    QCOMPARE(readFile(inside), QByteArray("newer\n"));
    QVERIFY(QFileInfo(staying).isSymLink());

    // A file named outside the target directory is the script's own choice.
    Ostra::ReplaceOperation direct(&core);
    direct.setArguments({ outside, "old", "new" });
    QVERIFY2(direct.performOperation(), qPrintable(direct.errorString()));
    QCOMPARE(readFile(outside), QByteArray("new\n"));
}

#include "tst_replaceoperations.moc"
