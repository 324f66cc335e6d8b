// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include <core/packagemanagercore.h>
#include <core/packagemanagercore_p.h>
#include <operations/updateoperation.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

using namespace NyUpdater;

namespace {
// A minimal concrete operation for testing the base class. The virtual steps do nothing and report
// success, so results come from UpdateOperation itself, and the using lines make the listed base
// members callable from the tests.
class TestOperation : public UpdateOperation
{
public:
    // The name is a parameter because it appears in error messages, as in "Invalid arguments in
    // Test", and because the relocation tests run under names such as Copy, Execute and Replace.
    explicit TestOperation(Ostra::PackageManagerCore *core = nullptr, const QString &name = QStringLiteral("Test"))
        : UpdateOperation(core)
    {
        setName(name);
    }
    void backup() override {}
    bool performOperation() override { return true; }
    bool undoOperation() override { return true; }
    bool checkOperation() override { return true; }

    using UpdateOperation::argumentKeyValue;
    using UpdateOperation::checkArgumentCount;
    using UpdateOperation::deleteFileOrScheduleDeletion;
    using UpdateOperation::replaceOldValue;
    using UpdateOperation::skipUndoOperation;
};

// The folder of the running test program. Operations read from XML without a core are expected to
// put it in place of @RELOCATABLE_PATH@.
QString appDir()
{
    return QCoreApplication::applicationDirPath();
}
} // namespace

// Tests what UpdateOperation offers to its subclasses: argument checks, the UNDOOPERATION marker,
// key=value lookup, file deletion, and storing an operation as XML. In the relocation tests one
// object with a core and a TargetDir writes, and one without a core reads, so the stored form has
// to carry everything that is needed.
class tst_UpdateOperation : public QObject
{
    Q_OBJECT

private slots:
    void argumentCount_data();
    void argumentCount();
    void undoOperationMarker();
    void keyValueArguments();
    void replaceOldValue();
    void deleteFileOrScheduleDeletion();
    void relocationOnWrite_data();
    void relocationOnWrite();
    void relocationOnRead();
    void argumentRoundTrip_data();
    void argumentRoundTrip();
    void valueTypesRoundTrip();
    void onlyInstallerValue();
    void invalidXmlKeepsState();
};

void tst_UpdateOperation::argumentCount_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("minArgs");
    QTest::addColumn<int>("maxArgs");
    QTest::addColumn<QString>("form");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("message");

    // The largest int means "no upper limit" and selects the "at least" wording.
    const int unbounded = std::numeric_limits<int>::max();
    // Four arguments are set, but the marker and what follows it are not counted, which leaves two
    // and fits the limit of exactly 2.
    QTest::newRow("two files and UNDOOPERATION count as two")
        << QStringList { "a", "b", "UNDOOPERATION", "" } << 2 << 2 << QString() << true << QString();
    // Limits further than one apart are worded as a range, "2 to 4".
    QTest::newRow("range 2 to 4, one given, with form")
        << QStringList { "a" } << 2 << 4 << QStringLiteral("<x> <y>") << false
        << QStringLiteral("Invalid arguments in Test: 1 arguments given, 2 to 4 arguments expected in the form: <x> <y>.");
    // Neighbouring limits read "1 or 2" instead of a range.
    QTest::newRow("1 or 2")
        << QStringList { "a", "b", "c" } << 1 << 2 << QStringLiteral("<x>") << false
        << QStringLiteral("Invalid arguments in Test: 3 arguments given, 1 or 2 arguments expected in the form: <x>.");
    // With a minimum of 0 only the upper limit is mentioned.
    QTest::newRow("not more than")
        << QStringList { "a", "b" } << 0 << 1 << QStringLiteral("<x>") << false
        << QStringLiteral("Invalid arguments in Test: 2 arguments given, not more than 1 arguments expected in the form: <x>.");
    QTest::newRow("at least")
        << QStringList() << 1 << unbounded << QStringLiteral("<x>") << false
        << QStringLiteral("Invalid arguments in Test: 0 arguments given, at least 1 arguments expected in the form: <x>.");
    // Equal limits give "exactly", and an empty form leaves out the "in the form" part.
    QTest::newRow("exactly, no form")
        << QStringList { "a" } << 2 << 2 << QString() << false
        << QStringLiteral("Invalid arguments in Test: 1 arguments given, exactly 2 arguments expected.");
}

void tst_UpdateOperation::argumentCount()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, minArgs);
    QFETCH(int, maxArgs);
    QFETCH(QString, form);
    QFETCH(bool, ok);
    QFETCH(QString, message);

    TestOperation op;
    op.setArguments(arguments);
    QCOMPARE(op.checkArgumentCount(minArgs, maxArgs, form), ok);
    // A row that passes must also leave no error code behind, and its expected message is empty.
    QCOMPARE(op.error(), ok ? int(UpdateOperation::ErrorNone) : int(UpdateOperation::ErrorInvalidArguments));
    QCOMPARE(op.errorString(), message);
}

void tst_UpdateOperation::undoOperationMarker()
{
    Ostra::PackageManagerCore core;
    TestOperation op(&core);
    op.setArguments({ "a", "b", "UNDOOPERATION", "" });
    // Arguments meant for perform end before the marker; the empty string after it is dropped too.
    QCOMPARE(op.performArguments(), QStringList({ "a", "b" }));
    QVERIFY(op.skipUndoOperation());

    // A failed or cancelled run undoes everything it did.
    Ostra::PackageManagerCorePrivate::get(&core)->setStatus(Ostra::PackageManagerCore::Failure);
    QVERIFY(!op.skipUndoOperation());
    // Success brings the skipping back. That way the cancel below is the only thing left that can
    // turn it off.
    Ostra::PackageManagerCorePrivate::get(&core)->setStatus(Ostra::PackageManagerCore::Success);
    QVERIFY(op.skipUndoOperation());
    core.setCanceled();
    QVERIFY(!op.skipUndoOperation());

    // With no core and the word in lower case, the undo is not skipped.
    TestOperation noCore;
    noCore.setArguments({ "a", "undooperation" });
    QVERIFY(!noCore.skipUndoOperation());
}

void tst_UpdateOperation::keyValueArguments()
{
    TestOperation op;
    op.setArguments({ "path=/a", "key=first", "key=second" });
    // The warning belongs to the lookup of "key", which occurs twice. The lookups of "missing" and
    // "path" need no such line.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("There are multiple keys in the arguments calling Test\\. "
                                                          "Only the first found key is used: .*"));
    QCOMPARE(op.argumentKeyValue("key"), QStringLiteral("first"));
    QCOMPARE(op.argumentKeyValue("missing", "fallback"), QStringLiteral("fallback"));
    QCOMPARE(op.argumentKeyValue("path"), QStringLiteral("/a"));
}

void tst_UpdateOperation::replaceOldValue()
{
    Ostra::PackageManagerCore core;
    // The two values form a pair: a path equal to Dir_OLD is to be replaced by the value of Dir.
    core.setValue("Dir_OLD", "/opt/old");
    core.setValue("Dir", "/opt/new");
    TestOperation op(&core);
    // The doubled and the trailing slash do not prevent a match: /opt//old/ is treated as /opt/old
    // and becomes /opt/new. The string is changed in place.
    QString value = QStringLiteral("/opt//old/");
    QVERIFY(op.replaceOldValue(value));
    QCOMPARE(value, QStringLiteral("/opt/new"));

    // The new path is not an old value, so the call returns false and leaves the string alone.
    QString other = QStringLiteral("/opt/new");
    QVERIFY(!op.replaceOldValue(other));
    QCOMPARE(other, QStringLiteral("/opt/new"));
}

void tst_UpdateOperation::deleteFileOrScheduleDeletion()
{
    QTemporaryDir dir;
    TestOperation op;
    // An empty name and a file that does not exist both count as success, since there is nothing
    // left to delete.
    QVERIFY(op.deleteFileOrScheduleDeletion(QString()));
    QVERIFY(op.deleteFileOrScheduleDeletion(dir.filePath("missing")));

    QFile file(dir.filePath("file"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Closed before the deletion, because Windows may refuse to delete an open file.
    file.close();
    QVERIFY(op.deleteFileOrScheduleDeletion(file.fileName()));
    QVERIFY(!file.exists());
    // The file could be deleted at once, so nothing may be queued for later.
    QVERIFY(op.filesForDelayedDeletion().isEmpty());
}

void tst_UpdateOperation::relocationOnWrite_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("written");

    QTest::newRow("inside") << "Copy" << "/opt/app/bin/tool" << "@RELOCATABLE_PATH@/bin/tool";
    QTest::newRow("the target itself") << "Copy" << "/opt/app" << "@RELOCATABLE_PATH@";
    // /opt/app2/x begins with the text /opt/app but lies outside that folder. A match needs the
    // end of the text or a slash right after the prefix.
    QTest::newRow("sibling with the same prefix stays") << "Copy" << "/opt/app2/x" << "/opt/app2/x";
    // Only the prefix is exchanged. The dot segment and the trailing slash stay, so the path is
    // not normalised on the way.
    QTest::newRow("kept as written") << "Copy" << "/opt/app/./lib/" << "@RELOCATABLE_PATH@/./lib/";
    QTest::newRow("Execute keeps the path") << "Execute" << "/opt/app/./lib/" << "@RELOCATABLE_PATH@/./lib/";
    // The argument is a whole command line. Cleaning it like a path would merge the double slash
    // of the URL and resolve its a/../b part, and the command would receive something else.
    QTest::newRow("command line with a URL")
        << "Execute" << "/opt/app/bin/cleanup --url=http://example.com/a/../b"
        << "@RELOCATABLE_PATH@/bin/cleanup --url=http://example.com/a/../b";
    QTest::newRow("outside") << "Copy" << "/usr/bin/x" << "/usr/bin/x";
    QTest::newRow("not a path") << "Copy" << "hello" << "hello";
}

void tst_UpdateOperation::relocationOnWrite()
{
    QFETCH(QString, operation);
    QFETCH(QString, argument);
    QFETCH(QString, written);

    Ostra::PackageManagerCore core;
    core.setValue("TargetDir", "/opt/app");
    TestOperation op(&core, operation);
    op.setArguments({ argument });
    const QDomDocument doc = op.toXml();
    // Goes straight to the first argument element, as each row sets just one argument.
    const QDomElement arg = doc.documentElement().firstChildElement("arguments").firstChildElement("argument");
    QCOMPARE(arg.text(), written);

    // Without a core nothing is relocated.
    TestOperation plain(nullptr, operation);
    plain.setArguments({ argument });
    QCOMPARE(plain.toXml().documentElement().firstChildElement("arguments").firstChildElement("argument").text(),
             argument);
}

void tst_UpdateOperation::relocationOnRead()
{
    const QString xml = QStringLiteral(
        "<operation><arguments><argument>@RELOCATABLE_PATH@/bin/tool</argument>"
        "<argument>/usr/bin/x</argument></arguments>"
        "<values><value name=\"dir\" type=\"QString\">@RELOCATABLE_PATH@/sub</value></values></operation>");
    // There is no core and so no TargetDir; the marker resolves to the folder of the program
    // instead.
    TestOperation op;
    QVERIFY(op.fromXml(xml));
    QCOMPARE(op.arguments(), QStringList({ appDir() + "/bin/tool", "/usr/bin/x" }));
    // Stored values are relocated as well, not only arguments.
    QCOMPARE(op.value("dir").toString(), appDir() + "/sub");

    // Execute keeps a backslash path after the marker as written.
    TestOperation exec(nullptr, QStringLiteral("Execute"));
    QVERIFY(exec.fromXml(QStringLiteral("<operation><arguments><argument>@RELOCATABLE_PATH@\\bin\\x</argument>"
                                        "</arguments></operation>")));
    // With backslashes after the marker the two parts are simply joined, and no separator is
    // converted.
    QCOMPARE(exec.arguments(), QStringList(appDir() + "\\bin\\x"));
}

// An argument that only begins with the target directory is no path: it
// comes back from the stored form as it was, in the directory the tool runs
// from.
void tst_UpdateOperation::argumentRoundTrip_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("rest");

    // Each rest is appended to the target directory for writing and to appDir() for the expected
    // result, so it has to pass through both directions unchanged.
    QTest::newRow("undo command line of Execute") << "Execute" << "/bin/cleanup --url=http://example.com/a/../b";
    QTest::newRow("Execute with a dot segment") << "Execute" << "/bin/../lib/./x";
    QTest::newRow("text of Replace") << "Replace" << "/share/a.txt http://example.com//x/./y";
    QTest::newRow("plain path") << "Copy" << "/bin/tool";
}

void tst_UpdateOperation::argumentRoundTrip()
{
    QFETCH(QString, operation);
    QFETCH(QString, rest);

    Ostra::PackageManagerCore core;
    core.setValue("TargetDir", "/opt/app");
    TestOperation written(&core, operation);
    // The same text stands before and after UNDOEXECUTE, so that the undo part of the arguments is
    // checked too. For /bin/tool the path goes from /opt/app/bin/tool to
    // @RELOCATABLE_PATH@/bin/tool and ends as appDir() + "/bin/tool".
    written.setArguments({ "/opt/app" + rest, "UNDOEXECUTE", "/opt/app" + rest });
    TestOperation read(nullptr, operation);
    // Written with an indent of 1, so the line breaks and spaces between the elements must not end
    // up in the arguments.
    QVERIFY(read.fromXml(written.toXml().toString(1)));
    QCOMPARE(read.arguments(), QStringList({ appDir() + rest, "UNDOEXECUTE", appDir() + rest }));
}

void tst_UpdateOperation::valueTypesRoundTrip()
{
    Ostra::PackageManagerCore core;
    core.setValue("TargetDir", "/opt/app");
    TestOperation op(&core);
    op.setValue("flag", true);
    // One path inside the target directory and one outside it show that list elements are
    // relocated one by one.
    op.setValue("list", QStringList { "/opt/app/a", "/elsewhere" });
    op.setValue("number", 42);
    op.setValue("bytes", QByteArray("\x01\x02", 2));
    op.setValue("map", QVariantMap { { "k", "v" } });

    const QDomDocument doc = op.toXml();
    const QDomElement values = doc.documentElement().firstChildElement("values");
    QStringList names;
    for (QDomElement v = values.firstChildElement("value"); !v.isNull(); v = v.nextSiblingElement("value"))
        names << v.attribute("name") + ':' + v.attribute("type");
    // The values are written in order of their names, not in the order they were set. The
    // "installer" value that comes with the core is left out.
    QCOMPARE(names, QStringList({ "bytes:QByteArray", "flag:bool", "list:QStringList", "map:QVariantMap",
                                  "number:int" }));

    TestOperation back;
    QVERIFY(back.fromXml(doc.toString(1)));
    // Simple types do not come back as they were: the bool returns as the string "true" and the
    // int as "42". Code that reads stored values has to convert them, as toBool() does in this
    // test.
    QCOMPARE(back.value("flag").metaType().id(), int(QMetaType::QString));
    QCOMPARE(back.value("flag").toString(), QStringLiteral("true"));
    QVERIFY(back.value("flag").toBool());
    QCOMPARE(back.value("list").toStringList(), QStringList({ appDir() + "/a", "/elsewhere" }));
    QCOMPARE(back.value("number").toString(), QStringLiteral("42"));
    // A map does come back with its entries, although its type cannot be written as simple text.
    QCOMPARE(back.value("map").toMap(), QVariantMap({ { "k", "v" } }));
    QVERIFY(!back.value("installer").isValid());
}

void tst_UpdateOperation::onlyInstallerValue()
{
    Ostra::PackageManagerCore core;
    TestOperation op(&core);
    // The core passed to the constructor is kept as an ordinary value holding a pointer. It has
    // meaning only in the running process, so it must not be written.
    QVERIFY(op.hasValue("installer"));
    QCOMPARE(op.value("installer").value<Ostra::PackageManagerCore *>(), &core);
    const QDomDocument doc = op.toXml();
    const QDomElement values = doc.documentElement().firstChildElement("values");
    // The values element is present even when there is nothing to put into it.
    QVERIFY(!values.isNull());
    QVERIFY(values.firstChildElement().isNull());

    QVERIFY(op.fromXml(doc));
    // Reading replaces the whole set of values, so the pointer to the core is gone afterwards,
    // although this object was constructed with one.
    QVERIFY(!op.value("installer").isValid());
}

void tst_UpdateOperation::invalidXmlKeepsState()
{
    TestOperation op;
    op.setArguments({ "keep" });
    op.setValue("v", 1);
    // The warning must contain the parser's error, line and column in this order.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Error parsing xml error=.*line=.*column=.*"));
    QVERIFY(!op.fromXml(QStringLiteral("this is <not xml")));
    // The text is rejected before anything is taken over, so arguments and values are still those
    // set above.
    QCOMPARE(op.arguments(), QStringList("keep"));
    QCOMPARE(op.value("v").toInt(), 1);
}

QTEST_GUILESS_MAIN(tst_UpdateOperation)
#include "tst_updateoperation.moc"
