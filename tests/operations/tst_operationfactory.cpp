// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include <core/packagemanagercore.h>
#include <operations/init.h>
#include <operations/updateoperation.h>
#include <operations/updateoperationfactory.h>

#include <QtCore/QFile>
#include <QtTest/QtTest>

using NyUpdater::UpdateOperationFactory;

// Checks which operation names the factory knows before and after Ostra::initFramework(). The
// slots share one factory for the whole process and QtTest runs them in the order declared, so
// basicOperationsBeforeInit() has to stay first: it ends with the call that the checks on
// framework operations and resources depend on.
class tst_OperationFactory : public QObject
{
    Q_OBJECT

private slots:
    void basicOperationsBeforeInit();
    void frameworkOperationsAfterInit_data();
    void frameworkOperationsAfterInit();
    void namesAreExact_data();
    void namesAreExact();
    void coreOperationExists();
};

static const QStringList basicNames { "Copy", "Move", "Delete", "Mkdir", "Rmdir", "AppendFile", "PrependFile" };
static const QStringList frameworkNames { "CreateLocalRepository", "Extract", "SimpleMoveFile", "CopyDirectory" };

void tst_OperationFactory::basicOperationsBeforeInit()
{
    for (const QString &name : basicNames)
        QVERIFY2(UpdateOperationFactory::instance().containsProduct(name), qPrintable(name));
    std::unique_ptr<NyUpdater::UpdateOperation> mkdir(UpdateOperationFactory::instance().create("Mkdir", nullptr));
    QVERIFY(mkdir);
    // "Extract" belongs to the framework names, so the factory must answer with null until the
    // call below has run.
    QVERIFY(!UpdateOperationFactory::instance().create("Extract", nullptr));
    qInstallMessageHandler(Ostra::initFramework());
}

void tst_OperationFactory::frameworkOperationsAfterInit_data()
{
    QTest::addColumn<QString>("name");
    // The basic names are run again, 7 + 4 = 11 rows, because the start-up must add to the factory
    // without losing what was there.
    for (const QString &name : basicNames + frameworkNames)
        QTest::addRow("%s", qPrintable(name)) << name;
}

void tst_OperationFactory::frameworkOperationsAfterInit()
{
    QFETCH(QString, name);
    Ostra::PackageManagerCore core;
    std::unique_ptr<NyUpdater::UpdateOperation> op(UpdateOperationFactory::instance().create(name, &core));
    QVERIFY(op);
    QCOMPARE(op->name(), name);
    QCOMPARE(op->packageManager(), &core);
    QVERIFY(op->checkOperation());
}

void tst_OperationFactory::namesAreExact_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("lower case") << "copy";
    // Names are compared as they stand: no trimming here, no change of case in the row above.
    QTest::newRow("trailing blank") << "Copy ";
    QTest::newRow("unknown") << "NoSuchOperation";
    QTest::newRow("empty") << "";
}

void tst_OperationFactory::namesAreExact()
{
    QFETCH(QString, name);
    // create() and containsProduct() have to agree, so a caller may ask either one whether a name
    // is known.
    QVERIFY(!UpdateOperationFactory::instance().create(name, nullptr));
    QVERIFY(!UpdateOperationFactory::instance().containsProduct(name));
}

void tst_OperationFactory::coreOperationExists()
{
    Ostra::PackageManagerCore core;
    QVERIFY(core.operationExists("Extract"));
    QVERIFY(!core.operationExists("extract"));
    // The built-in resources come with the start-up.
    QVERIFY(QFile::exists(":/files-to-patch-linux-qt5"));
}

QTEST_GUILESS_MAIN(tst_OperationFactory)
#include "tst_operationfactory.moc"
