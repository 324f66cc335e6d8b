// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include <components/component.h>
#include <core/packagemanagercore.h>
#include <foundation/messageboxhandler.h>
#include <operations/init.h>
#include <operations/updateoperation.h>

#include <QtTest/QtTest>

class tst_Component : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void values();
    void operationsGetComponentAndSubstitution();
    void elevatedOperation();
    void unknownOperation();
    void phaseMask();
    void automaticOperations();
};

void tst_Component::initTestCase()
{
    qInstallMessageHandler(Ostra::initFramework());
}

void tst_Component::values()
{
    Ostra::PackageManagerCore core;
    core.setValue("Version", "2.0");
    Ostra::Component component(&core);
    QSignalSpy changed(&component, &Ostra::Component::valueChanged);
    component.setValue("Name", "org.demo");
    component.setValue("DisplayName", "Demo @Version@");
    component.setValue("DisplayName", "Demo @Version@");
    component.setValue("Absent", "");
    QCOMPARE(component.name(), QString("org.demo"));
    QCOMPARE(component.displayName(), QString("Demo 2.0"));
    QCOMPARE(changed.count(), 2);
    QCOMPARE(component.value("Absent", "default"), QString("default"));
    QVERIFY(component.removeValue("DisplayName"));
    QCOMPARE(component.displayName(), QString());
    component.setLocalMetadataPath("/tmp/meta");
    QCOMPARE(component.localMetadataPath(), QString("/tmp/meta"));
}

void tst_Component::operationsGetComponentAndSubstitution()
{
    Ostra::PackageManagerCore core;
    core.setValue("TargetDir", "/opt/demo");
    Ostra::Component component(&core);
    component.setValue("Name", "org.demo");
    QVERIFY(component.addOperation("Mkdir", { "@TargetDir@/bin" }));
    const Ostra::OperationList ops = component.operations(NyUpdater::UpdateOperation::PhaseInstall);
    QVERIFY(!ops.isEmpty());
    QCOMPARE(ops.first()->name(), QString("Mkdir"));
    QCOMPARE(ops.first()->arguments(), QStringList("/opt/demo/bin"));
    QCOMPARE(ops.first()->value("component").toString(), QString("org.demo"));
    QVERIFY(!ops.first()->hasValue("admin"));
}

void tst_Component::elevatedOperation()
{
    Ostra::PackageManagerCore core;
    Ostra::Component component(&core);
    QVERIFY(component.addElevatedOperation("Mkdir", { "/x" }));
    QCOMPARE(component.operations().first()->value("admin").toBool(), true);
}

void tst_Component::unknownOperation()
{
    Ostra::PackageManagerCore core;
    Ostra::Component component(&core);
    Ostra::MessageBoxHandler::instance()->setAnswerForIdentifier("OperationDoesNotExistError", QMessageBox::Ignore);
    QVERIFY(!component.addOperation("NoSuchOperation", { "x" }));
    QVERIFY(component.operationsCreatedOk());
    Ostra::MessageBoxHandler::instance()->setAnswerForIdentifier("OperationDoesNotExistError", QMessageBox::Abort);
    QVERIFY(!component.addOperation("NoSuchOperation", { "x" }));
    QVERIFY(!component.operationsCreatedOk());
}

void tst_Component::phaseMask()
{
    Ostra::PackageManagerCore core;
    Ostra::Component component(&core);
    QVERIFY(component.addOperation("Extract", { "/a.7z", "/t" }));
    QVERIFY(component.addOperation("Copy", { "/a", "/b" }));
    const Ostra::OperationList unpack = component.operations(NyUpdater::UpdateOperation::PhaseUnpack);
    QCOMPARE(unpack.size(), 1);
    QCOMPARE(unpack.first()->name(), QString("Extract"));
    const Ostra::OperationList install = component.operations(NyUpdater::UpdateOperation::PhaseInstall);
    QStringList names;
    for (auto *op : install)
        names << op->name();
    // Then the automatic "MinimumProgress", when that operation is registered.
    QCOMPARE(names.first(), QString("Copy"));
    QVERIFY(!names.contains("Extract"));
    QCOMPARE(install.first()->name(), QString("Copy"));
    QCOMPARE(names, QStringList({ "Copy", "MinimumProgress" }));
}

void tst_Component::automaticOperations()
{
    Ostra::PackageManagerCore core;
    Ostra::Component component(&core);
    component.setValue("Name", "org.demo");
    component.setLicenses({ { "GPL", QVariantMap { { "file", "gpl.txt" }, { "content", "GPL text" } } },
                            { "MIT", QVariantMap { { "file", "mit.txt" }, { "content", "MIT text" } } } });
    const Ostra::OperationList ops = component.operations();
    QCOMPARE(ops.size(), 2);
    QCOMPARE(ops.at(0)->name(), QString("MinimumProgress"));
    QCOMPARE(ops.at(0)->value("component").toString(), QString("org.demo"));
    QCOMPARE(ops.at(1)->name(), QString("License"));
    QCOMPARE(ops.at(1)->value("component").toString(), QString("org.demo"));
    QCOMPARE(ops.at(1)->value("licenses").toMap(),
             QVariantMap({ { "gpl.txt", "GPL text" }, { "mit.txt", "MIT text" } }));
    // They are added once only; a component without them gets none.
    QCOMPARE(component.operations().size(), 2);
    Ostra::Component manual(&core);
    manual.setAutoCreateOperations(false);
    manual.setLicenses(component.licenses());
    QVERIFY(manual.operations().isEmpty());
}

QTEST_MAIN(tst_Component)
#include "tst_component.moc"
