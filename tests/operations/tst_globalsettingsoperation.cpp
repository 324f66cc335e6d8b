// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include "operationtestutils.h"

#include <core/packagemanagercore.h>
#include <operations/globalsettingsoperation.h>

#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

using namespace OperationTest;

class tst_GlobalSettingsOperation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void storeByArgumentCount_data();
    void storeByArgumentCount();
    void undoRestoresOrRemoves();
    void undoLeavesForeignChange();
    void undoOperationMarker();
    void failures();

private:
    QTemporaryDir m_dir;
};

void tst_GlobalSettingsOperation::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The user and system stores of this process live in the test's folder.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.filePath("user"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, m_dir.filePath("system"));
}

void tst_GlobalSettingsOperation::storeByArgumentCount_data()
{
    QTest::addColumn<QStringList>("leading");
    QTest::addColumn<QString>("file");
    QTest::newRow("file name") << QStringList { "FILE" } << "direct.ini";
    QTest::newRow("organisation and application") << QStringList { "Org4", "App4" } << "user/Org4/App4.conf";
    QTest::newRow("system scope") << QStringList { "SystemScope", "Org5", "App5" } << "system/Org5/App5.conf";
    QTest::newRow("other scope word is the user store")
        << QStringList { "systemscope", "Org6", "App6" } << "user/Org6/App6.conf";
    QTest::newRow("user scope") << QStringList { "UserScope", "Org7", "App7" } << "user/Org7/App7.conf";
}

void tst_GlobalSettingsOperation::storeByArgumentCount()
{
    QFETCH(QStringList, leading);
    QFETCH(QString, file);
    const QString path = m_dir.filePath(file);
    if (leading.first() == "FILE")
        leading.first() = path;

    Ostra::GlobalSettingsOperation op;
    op.setArguments(leading + QStringList { "Group/Key", "the value" });
    QVERIFY2(op.performOperation(), qPrintable(op.errorString()));
    QVERIFY2(QFileInfo::exists(path), qPrintable(path));
    QCOMPARE(QSettings(path, QSettings::IniFormat).value("Group/Key").toString(), QString("the value"));
    QVERIFY(op.hasValue("oldvalue"));
    QVERIFY(op.value("oldvalue").isNull());

    QVERIFY(op.undoOperation());
    QVERIFY(!QSettings(path, QSettings::IniFormat).contains("Group/Key"));
}

void tst_GlobalSettingsOperation::undoRestoresOrRemoves()
{
    const QString path = m_dir.filePath("restore.ini");
    {
        QSettings settings(path, QSettings::IniFormat);
        settings.setValue("Existing", "before");
    }
    Ostra::GlobalSettingsOperation op;
    op.setArguments({ path, "Existing", "after" });
    QVERIFY(op.performOperation());
    QCOMPARE(QSettings(path, QSettings::IniFormat).value("Existing").toString(), QString("after"));

    // Also from the stored form, as a later maintenance run would.
    Ostra::GlobalSettingsOperation restored;
    QVERIFY(restored.fromXml(op.toXml().toString()));
    QVERIFY(restored.undoOperation());
    QCOMPARE(QSettings(path, QSettings::IniFormat).value("Existing").toString(), QString("before"));

    // A key that was not there is removed again, from the stored form too.
    Ostra::GlobalSettingsOperation added;
    added.setArguments({ path, "Added", "new" });
    QVERIFY(added.performOperation());
    Ostra::GlobalSettingsOperation restoredAdded;
    QVERIFY(restoredAdded.fromXml(added.toXml().toString()));
    QVERIFY(restoredAdded.undoOperation());
    QVERIFY(!QSettings(path, QSettings::IniFormat).contains("Added"));
    QCOMPARE(QSettings(path, QSettings::IniFormat).value("Existing").toString(), QString("before"));
}

void tst_GlobalSettingsOperation::undoLeavesForeignChange()
{
    const QString path = m_dir.filePath("foreign.ini");
    Ostra::GlobalSettingsOperation op;
    op.setArguments({ path, "Key", "ours" });
    QVERIFY(op.performOperation());
    QSettings(path, QSettings::IniFormat).setValue("Key", "theirs");
    QVERIFY(op.undoOperation());
    QCOMPARE(QSettings(path, QSettings::IniFormat).value("Key").toString(), QString("theirs"));
}

void tst_GlobalSettingsOperation::undoOperationMarker()
{
    const QString path = m_dir.filePath("marker.ini");
    Ostra::PackageManagerCore core;
    Ostra::GlobalSettingsOperation op(&core);
    op.setArguments({ path, "Key", "kept", "UNDOOPERATION", "" });
    QVERIFY(op.performOperation());
    QVERIFY(op.undoOperation());
    QCOMPARE(QSettings(path, QSettings::IniFormat).value("Key").toString(), QString("kept"));

    // A failed run rolls back everything, marker or not.
    core.setCanceled();
    QCOMPARE(core.status(), int(Ostra::PackageManagerCore::Canceled));
    QVERIFY(op.undoOperation());
    QVERIFY(!QSettings(path, QSettings::IniFormat).contains("Key"));
}

void tst_GlobalSettingsOperation::failures()
{
    Ostra::GlobalSettingsOperation op;
    op.setArguments({ "a", "b" });
    QVERIFY(!op.performOperation());
    QCOMPARE(op.error(), 1);
    QCOMPARE(op.errorString(),
             QString("Invalid arguments in GlobalConfig: 2 arguments given, 3 to 5 arguments expected."));
    QVERIFY(!op.undoOperation());
    QVERIFY(!op.hasValue("oldvalue"));

    // A file in a folder that cannot be created is not writable.
    QVERIFY(writeFile(m_dir.filePath("plainfile"), "x"));
    Ostra::GlobalSettingsOperation blocked;
    blocked.setArguments({ m_dir.filePath("plainfile/sub/settings.ini"), "Key", "value" });
    QVERIFY(!blocked.performOperation());
    QCOMPARE(blocked.error(), 128);
    const QString blockedFile = m_dir.filePath("plainfile/sub/settings.ini");
    QVERIFY2(blocked.errorString() == "Settings are not writable: \"" + blockedFile + "\"."
                 || blocked.errorString() == "Failed to write settings: \"" + blockedFile + "\".",
             qPrintable(blocked.errorString()));
    QVERIFY(!blocked.hasValue("oldvalue"));

    // Organisation and application are names, not paths out of the
    // settings folder.
    const QList<QPair<QStringList, QString>> escaping = {
        { { "../../escaped", "App", "Key", "v" }, "../../escaped" },
        { { "SystemScope", "Org", "../../../escaped", "Key", "v" }, "../../../escaped" }
    };
    for (const auto &[arguments, name] : escaping) {
        Ostra::GlobalSettingsOperation outside;
        outside.setArguments(arguments);
        QVERIFY(!outside.performOperation());
        QCOMPARE(outside.error(), 1);
        QCOMPARE(outside.errorString(), "Invalid organization or application name \"" + name
                                            + "\": it leads out of the settings folder.");
        QVERIFY(!outside.undoOperation());
    }
    QVERIFY(!QFileInfo::exists(m_dir.filePath("escaped")));
    QVERIFY(!QFileInfo::exists(m_dir.filePath("escaped.conf")));

    if (isRoot())
        QSKIP("Root writes into a read-only folder; the unprivileged run covers it.");
    const QString readOnly = m_dir.filePath("readonly");
    QVERIFY(QDir().mkpath(readOnly));
    QVERIFY(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ExeOwner));
    Ostra::GlobalSettingsOperation denied;
    denied.setArguments({ readOnly + "/settings.ini", "Key", "value" });
    QVERIFY(!denied.performOperation());
    QCOMPARE(denied.error(), 128);
    const QString deniedFile = readOnly + "/settings.ini";
    QVERIFY2(denied.errorString() == "Settings are not writable: \"" + deniedFile + "\"."
                 || denied.errorString() == "Failed to write settings: \"" + deniedFile + "\".",
             qPrintable(denied.errorString()));
    QVERIFY(!QFileInfo::exists(readOnly + "/settings.ini"));
    QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QTEST_GUILESS_MAIN(tst_GlobalSettingsOperation)
#include "tst_globalsettingsoperation.moc"
