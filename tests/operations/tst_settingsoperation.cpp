// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include "operationtestutils.h"

#include <core/packagemanagercore.h>
#include <operations/settingsoperation.h>

#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

using namespace OperationTest;

// Drives SettingsOperation on INI files and judges the outcome by what is left on disk: keys are
// read back through separate QSettings objects, files and folders through QFileInfo. A test
// usually configures an operation with run(), checks the effect, calls undoOperation() and checks
// that just the operation's own changes are gone. Slots ending in _data fill the rows for the slot
// of the same name, which Qt Test then calls once per row.
class tst_SettingsOperation : public QObject
{
    Q_OBJECT

private slots:
    void setCreatesFolderAndUndoRemovesIt();
    void twoSettingsInOneFile();
    void removeIsUndone();
    void changedKeyStays_data();
    void changedKeyStays();
    void arrayValues();
    void removeArrayValueOfOnlyElement();
    void invalidArguments_data();
    void invalidArguments();
    void variablesInPathAndValue();
    void folderCannotBeCreated();

private:
    // Keeps the order of setArguments(), backup() and performOperation() in one place. Only the
    // result of performOperation() is returned, so a caller that wants the reason for a failure
    // reads error() and errorString() from the operation it passed in.
    static bool run(Ostra::SettingsOperation &op, const QStringList &arguments)
    {
        op.setArguments(arguments);
        op.backup();
        return op.performOperation();
    }
};

void tst_SettingsOperation::setCreatesFolderAndUndoRemovesIt()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("new/folder/app.ini");
    Ostra::SettingsOperation op;
    QVERIFY2(run(op, { "path=" + file, "method=set", "key=General/Name", "value=some text" }),
             qPrintable(op.errorString()));
    // The unnamed QSettings lives until the end of the statement, so the check reads through a new
    // object and leaves none open on the file before the undo.
    QCOMPARE(QSettings(file, QSettings::IniFormat).value("General/Name").toString(), QString("some text"));
    // The topmost folder that had to be created is recorded, not the deepest: for
    // new/folder/app.ini below an existing temporary folder that is "new". Recording new/folder
    // would leave "new" behind after the undo.
    QCOMPARE(op.value("createddir").toString(), dir.filePath("new"));

    QVERIFY(op.undoOperation());
    QVERIFY(!QFileInfo::exists(file));
    QVERIFY(!QFileInfo::exists(dir.filePath("new")));
    // The temporary folder existed before perform, so undo must stop at the recorded folder and
    // not climb further.
    QVERIFY(QFileInfo::exists(dir.path()));
}

void tst_SettingsOperation::twoSettingsInOneFile()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("conf/app.ini");
    Ostra::SettingsOperation first;
    Ostra::SettingsOperation second;
    QVERIFY(run(first, { "path=" + file, "method=set", "key=A", "value=1" }));
    // The folder and the file already exist here because the first operation made them, so the two
    // operations share both.
    QVERIFY(run(second, { "path=" + file, "method=set", "key=B", "value=2" }));

    // The operation that created the file and its folder is undone first, while key B of the other
    // one is still in use. Only A may go; removing the file or the folder would lose B.
    QVERIFY(first.undoOperation());
    QVERIFY(QFileInfo::exists(file));
    QSettings settings(file, QSettings::IniFormat);
    QCOMPARE(settings.allKeys(), QStringList { "B" });
}

void tst_SettingsOperation::removeIsUndone()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("app.ini");
    // The temporary object is destroyed at the end of this statement, which writes the key to the
    // file before the operation looks at it.
    QSettings(file, QSettings::IniFormat).setValue("Gone", "x");
    Ostra::SettingsOperation op;
    QVERIFY2(run(op, { "path=" + file, "method=remove", "key=Gone" }), qPrintable(op.errorString()));
    QVERIFY(!QSettings(file, QSettings::IniFormat).contains("Gone"));
    QVERIFY(op.undoOperation());
    // The removed value comes back.
    QCOMPARE(QSettings(file, QSettings::IniFormat).value("Gone"), QVariant(QString("x")));
}

// A key the user changed after the installation keeps the user's value; a
// key that perform removed and the user set again stays too.
void tst_SettingsOperation::changedKeyStays_data()
{
    QTest::addColumn<QString>("before"); // the key's value before perform; empty: no such key
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("user");   // the user's value after perform

    // Perform creates the key with "ours". Simply removing the key on undo would lose "mine", so
    // undo has to notice that the value is no longer the one it wrote.
    QTest::newRow("set a new key") << "" << "set" << "mine";
    // Here a previous value is known as well, and neither "old" nor "ours" may replace "mine".
    QTest::newRow("set a key that was there") << "old" << "set" << "mine";
    // Perform leaves no key, so the user's value is a new entry that restoring "old" would
    // overwrite.
    QTest::newRow("remove a key") << "old" << "remove" << "mine";
}

void tst_SettingsOperation::changedKeyStays()
{
    QFETCH(QString, before);
    QFETCH(QString, method);
    QFETCH(QString, user);
    QTemporaryDir dir;
    const QString file = dir.filePath("app.ini");
    // An unrelated key makes sure the file exists before perform, also in the row where the tested
    // key does not.
    QSettings(file, QSettings::IniFormat).setValue("Other", "stays");
    if (!before.isEmpty())
        QSettings(file, QSettings::IniFormat).setValue("Key", before);
    // The XML outlives the operation that wrote it. The undo below therefore works from the stored
    // form alone, with nothing kept in memory from perform.
    QString xml;
    {
        Ostra::SettingsOperation op;
        // The value argument is passed for "remove" too, which has to accept it.
        QVERIFY2(run(op, { "path=" + file, "method=" + method, "key=Key", "value=ours" }),
                 qPrintable(op.errorString()));
        xml = op.toXml().toString();
    }
    QSettings(file, QSettings::IniFormat).setValue("Key", user);

    Ostra::SettingsOperation undo;
    // Arguments and stored values come from the XML, so run() must not be called on this object;
    // it would perform the change again.
    QVERIFY(undo.fromXml(xml));
    QVERIFY2(undo.undoOperation(), qPrintable(undo.errorString()));
    QCOMPARE(QSettings(file, QSettings::IniFormat).value("Key").toString(), user);
}

void tst_SettingsOperation::arrayValues()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("app.ini");
    QSettings(file, QSettings::IniFormat).setValue("Other", "stays");
    Ostra::SettingsOperation first;
    Ostra::SettingsOperation second;
    QVERIFY(run(first, { "path=" + file, "method=add_array_value", "key=List", "value=a" }));
    // A list of one element reads back from the INI file as a plain string, hence the comparison
    // with a QString. Further down, toStringList() turns such a string into a list of one.
    QCOMPARE(QSettings(file, QSettings::IniFormat).value("List"), QVariant(QString("a")));
    QVERIFY(run(second, { "path=" + file, "method=add_array_value", "key=List", "value=b" }));
    QCOMPARE(QSettings(file, QSettings::IniFormat).value("List").toStringList(), QStringList({ "a", "b" }));

    // Undone in reverse order: the list goes from a, b to a, and then the key itself disappears,
    // since the first operation had created it.
    QVERIFY(second.undoOperation());
    QCOMPARE(QSettings(file, QSettings::IniFormat).value("List").toStringList(), QStringList { "a" });
    QVERIFY(first.undoOperation());
    QVERIFY(!QSettings(file, QSettings::IniFormat).contains("List"));
    QCOMPARE(QSettings(file, QSettings::IniFormat).value("Other").toString(), QString("stays"));

    // The key removed by someone else meanwhile: undo adds nothing back.
    QVERIFY(run(first, { "path=" + file, "method=add_array_value", "key=List", "value=a" }));
    // Stands for another program that deletes the key between perform and undo. Undo still has to
    // report success.
    QSettings(file, QSettings::IniFormat).remove("List");
    QVERIFY(first.undoOperation());
    QVERIFY(!QSettings(file, QSettings::IniFormat).contains("List"));
}

void tst_SettingsOperation::removeArrayValueOfOnlyElement()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("app.ini");
    QSettings(file, QSettings::IniFormat).setValue("List", QStringList { "only" });
    Ostra::SettingsOperation op;
    QVERIFY(run(op, { "path=" + file, "method=remove_array_value", "key=List", "value=only" }));
    QSettings settings(file, QSettings::IniFormat);
    // Taking out the last element leaves the key with an empty list. Only undoing an add that
    // created the key removes the key as well.
    QVERIFY(settings.contains("List"));
    QVERIFY(settings.value("List").toStringList().isEmpty());
    QVERIFY(op.undoOperation());
    QVERIFY(QSettings(file, QSettings::IniFormat).contains("List"));
}

void tst_SettingsOperation::invalidArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    // Missing names are joined with "; " inside one pair of quotes, path before key.
    QTest::newRow("path and key missing") << QStringList { "method=set", "value=v" }
        << "Missing argument(s) \"path; key\" calling Settings with arguments \"method=set; value=v\".";
    // The value is required because the method is set; the changed-key test shows remove as a
    // method that also takes one.
    QTest::newRow("value missing for set") << QStringList { "path=/x.ini", "method=set", "key=k" }
        << "Missing argument(s) \"value\" calling Settings with arguments \"path=/x.ini; method=set; key=k\".";
    // All four arguments are present, so only the capital S in "Set" can cause the failure: method
    // names are compared with case.
    QTest::newRow("method in other case") << QStringList { "path=/x.ini", "method=Set", "key=k", "value=v" }
        << "Current method argument calling \"Settings\" with arguments \"path=/x.ini; method=Set; key=k; "
           "value=v\" is not supported. Please use set, remove, add_array_value, or remove_array_value.";
}

void tst_SettingsOperation::invalidArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    Ostra::SettingsOperation op;
    QVERIFY(!run(op, arguments));
    QCOMPARE(op.error(), 1);
    QCOMPARE(op.errorString(), message);
    // Undo must fail as well, since the arguments it would work from are still the invalid ones.
    QVERIFY(!op.undoOperation());
}

void tst_SettingsOperation::variablesInPathAndValue()
{
    QTemporaryDir dir;
    Ostra::PackageManagerCore core;
    core.setValue("TargetDir", dir.path());
    core.setValue("Version", "1.2");
    Ostra::SettingsOperation op(&core);
    // The operation asks for its arguments unreplaced and fills in variables itself. That is how
    // it can treat them differently: @TargetDir@ in the path and @Version@ in the value are
    // replaced, giving v1.2, while the key keeps its text.
    QVERIFY(op.requiresRawArguments());
    const QStringList arguments = { "path=@TargetDir@/etc/app.ini", "method=set", "key=@Version@",
                                    "value=v@Version@" };
    QVERIFY2(run(op, arguments), qPrintable(op.errorString()));
    // The replacement must not reach the stored arguments, which still hold the variables after
    // perform.
    QCOMPARE(op.arguments(), arguments);
    const QString file = dir.filePath("etc/app.ini");
    QSettings settings(file, QSettings::IniFormat);
    QCOMPARE(settings.value("@Version@").toString(), QString("v1.2")); // the key is taken as written

    QVERIFY(op.undoOperation());
    QVERIFY(!QFileInfo::exists(file));
    QVERIFY(!QFileInfo::exists(dir.filePath("etc")));
}

void tst_SettingsOperation::folderCannotBeCreated()
{
    QTemporaryDir dir;
    // A regular file stands where the path needs a folder, so plain/sub cannot be created, not
    // even by root.
    QVERIFY(writeFile(dir.filePath("plain"), "x"));
    Ostra::SettingsOperation op;
    QVERIFY(!run(op, { "path=" + dir.filePath("plain/sub/app.ini"), "method=set", "key=k", "value=v" }));
    QCOMPARE(op.error(), 128);
    QVERIFY(!op.errorString().isEmpty());
    // Nothing was created, so no folder may be recorded for a later undo to remove.
    QVERIFY(!op.hasValue("createddir"));

    // QSKIP leaves the function, so root runs only the checks above. Permission bits do not stop
    // root from creating folders.
    if (isRoot())
        QSKIP("Root creates folders in read-only folders; the unprivileged run covers this.");
    const QString readOnly = dir.filePath("readonly");
    QVERIFY(QDir().mkpath(readOnly));
    // The owner may list and enter the folder but not create entries in it.
    QVERIFY(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ExeOwner));
    Ostra::SettingsOperation denied;
    // The result is kept and checked only after the permissions are restored, because a failing
    // QVERIFY returns at once and would leave the folder read-only.
    const bool performed = run(denied, { "path=" + readOnly + "/sub/app.ini", "method=set", "key=k", "value=v" });
    QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(!performed);
    QCOMPARE(denied.error(), 128);
    // The message has to name the folder that could not be created.
    QVERIFY2(denied.errorString().contains(readOnly + "/sub"), qPrintable(denied.errorString()));
    QVERIFY(!QFileInfo::exists(readOnly + "/sub"));
}

// Supplies a main() with a QCoreApplication and no GUI. The moc file is included after it because
// the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(tst_SettingsOperation)
#include "tst_settingsoperation.moc"
