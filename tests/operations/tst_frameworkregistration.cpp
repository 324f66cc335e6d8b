// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include <core/packagemanagercore.h>
#include <operations/init.h>
#include <operations/updateoperation.h>
#include <operations/updateoperationfactory.h>

#include <QtTest/QtTest>

using NyUpdater::UpdateOperationFactory;

namespace {
const QStringList operationNames {
    "Copy", "Move", "Delete", "Mkdir", "Rmdir", "AppendFile", "PrependFile",
    "CreateShortcut", "CreateDesktopEntry", "CreateLocalRepository", "Extract", "GlobalConfig",
    "EnvironmentVariable", "RegisterFileType", "SelfRestart", "InstallIcons", "Execute",
    "FakeStopProcessForUpdate", "StopProcessForUpdate", "CreateLink", "SimpleMoveFile", "CopyDirectory",
    "Replace", "LineReplace", "MinimumProgress", "License", "ConsumeOutput", "Settings", "QtPatch"
};
// Operations that report through signals the core connects by signature.
const QStringList qobjectNames { "Execute", "FakeStopProcessForUpdate", "MinimumProgress", "InstallIcons",
                                 "RegisterFileType", "Extract", "CopyDirectory" };
} // namespace

class tst_FrameworkRegistration : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void allNames_data();
    void allNames();
    void exactlyTheseNames();
    void rawArguments();
};

void tst_FrameworkRegistration::initTestCase()
{
    qInstallMessageHandler(Ostra::initFramework());
}

void tst_FrameworkRegistration::allNames_data()
{
    QTest::addColumn<QString>("name");
    for (const QString &name : operationNames)
        QTest::addRow("%s", qPrintable(name)) << name;
}

void tst_FrameworkRegistration::allNames()
{
    QFETCH(QString, name);
    Ostra::PackageManagerCore core;
    std::unique_ptr<NyUpdater::UpdateOperation> op(UpdateOperationFactory::instance().create(name, &core));
    QVERIFY(op);
    QCOMPARE(op->name(), name);
    QCOMPARE(op->packageManager(), &core);
    QVERIFY(op->checkOperation());
    QCOMPARE(op->value("installer").value<Ostra::PackageManagerCore *>(), &core);
    if (qobjectNames.contains(name)) {
        QObject *object = dynamic_cast<QObject *>(op.get());
        QVERIFY(object);
        QCOMPARE(qobject_cast<NyUpdater::UpdateOperation *>(object), op.get());
    }
}

void tst_FrameworkRegistration::exactlyTheseNames()
{
    QStringList keys = UpdateOperationFactory::instance().keys();
    keys.sort();
    QStringList expected = operationNames;
    expected.sort();
    QCOMPARE(keys, expected);
    QCOMPARE(keys.size(), 29);
}

void tst_FrameworkRegistration::rawArguments()
{
    for (const QString &name : operationNames) {
        std::unique_ptr<NyUpdater::UpdateOperation> op(UpdateOperationFactory::instance().create(name, nullptr));
        QCOMPARE(op->requiresRawArguments(), name == "Execute" || name == "Settings");
    }
}

QTEST_GUILESS_MAIN(tst_FrameworkRegistration)
#include "tst_frameworkregistration.moc"
