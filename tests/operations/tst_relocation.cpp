// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include "operationtestutils.h"
#include "../formats/archivetestutils.h"

#include <core/packagemanagercore.h>
#include <operations/init.h>
#include <operations/updateoperation.h>
#include <operations/updateoperationfactory.h>

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

using namespace OperationTest;

// An operation performed by the installing process, stored, the installation
// moved, and the operation undone by a fresh process running from the new
// place: the undo must find everything at the new place.
class tst_Relocation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void undoInLaterProcess_data();
    void undoInLaterProcess();

private:
    bool runHelper(const QString &targetDir, const QString &name, const QString &xml, QString *errors);
};

void tst_Relocation::initTestCase()
{
    // Keep the test framework's message handler.
    qInstallMessageHandler(Ostra::initFramework());
}

bool tst_Relocation::runHelper(const QString &targetDir, const QString &name, const QString &xml,
                               QString *errors)
{
    const QString helper = targetDir + "/maintenancetool";
    if (!QFile::exists(helper) && !QFile::copy(OKT_OPERATION_HELPER, helper))
        return false;
    QFile::setPermissions(helper, QFile::permissions(helper) | QFile::ExeOwner);
    const QString xmlFile = targetDir + "/../operation.xml";
    if (!writeFile(xmlFile, xml.toUtf8()))
        return false;
    QProcess process;
    process.start(helper, { name, xmlFile });
    if (!process.waitForFinished(60000))
        return false;
    *errors = QString::fromLocal8Bit(process.readAllStandardError());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void tst_Relocation::undoInLaterProcess_data()
{
    QTest::addColumn<QString>("name");
    QTest::addRow("Mkdir") << "Mkdir";
    QTest::addRow("Copy") << "Copy";
    QTest::addRow("AppendFile") << "AppendFile";
    QTest::addRow("CopyDirectory") << "CopyDirectory";
    QTest::addRow("Extract") << "Extract";
}

void tst_Relocation::undoInLaterProcess()
{
    QFETCH(QString, name);

    QTemporaryDir dir;
    const QString oldTarget = dir.filePath("old");
    const QString newTarget = dir.filePath("moved/new");
    QVERIFY(QDir().mkpath(oldTarget));
    QVERIFY(QDir().mkpath(dir.filePath("moved")));
    QVERIFY(writeFile(oldTarget + "/existing.txt", "before"));
    QVERIFY(writeFile(dir.filePath("source/file.txt"), "payload"));
    QVERIFY(writeFile(dir.filePath("pkg/sub/inner.txt"), "inner"));
    const QString archive = dir.filePath("pkgs/data.tar.gz");
    QDir().mkpath(dir.filePath("pkgs"));
    QCOMPARE(ArchiveTest::writeArchive(archive, { ArchiveTest::Entry::dir("data"),
                                                  ArchiveTest::Entry::file("data/a.txt", "a"),
                                                  ArchiveTest::Entry::file("data/deep/b.txt", "b") }),
             QString());

    QStringList arguments;
    QStringList expectedAfterUndo;
    if (name == "Mkdir") {
        arguments = { oldTarget + "/a/b" };
        expectedAfterUndo = { "existing.txt" };
    } else if (name == "Copy") {
        QVERIFY(QDir().mkpath(oldTarget + "/bin"));
        arguments = { dir.filePath("source/file.txt"), oldTarget + "/bin/tool" };
        expectedAfterUndo = { "bin/", "existing.txt" };
    } else if (name == "AppendFile") {
        arguments = { oldTarget + "/existing.txt", " appended" };
        expectedAfterUndo = { "existing.txt" };
    } else if (name == "CopyDirectory") {
        arguments = { dir.filePath("pkg/"), oldTarget + "/" };
        expectedAfterUndo = { "existing.txt" };
    } else if (name == "Extract") {
        arguments = { archive, oldTarget + "/unpacked" };
        expectedAfterUndo = { "existing.txt" };
    }

    QString xml;
    QStringList treeAfterPerform;
    {
        Ostra::PackageManagerCore core;
        core.setValue("TargetDir", oldTarget);
        std::unique_ptr<NyUpdater::UpdateOperation> op(NyUpdater::UpdateOperationFactory::instance().create(name, &core));
        QVERIFY(op);
        op->setArguments(arguments);
        op->backup();
        QVERIFY2(op->performOperation(), qPrintable(op->errorString()));
        xml = op->toXml().toString(1);
        treeAfterPerform = treeOf(oldTarget);
    }
    QVERIFY(!xml.contains(oldTarget));
    // AppendFile changes the file's content only; every other one the tree.
    if (name == "AppendFile")
        QCOMPARE(readFile(oldTarget + "/existing.txt"), QByteArray("before appended"));
    else
        QVERIFY(treeAfterPerform != expectedAfterUndo);

    QVERIFY(QDir().rename(oldTarget, newTarget));
    QString errors;
    QVERIFY2(runHelper(newTarget, name, xml, &errors), qPrintable(errors));
    QFile::remove(newTarget + "/maintenancetool");
    QCOMPARE(treeOf(newTarget).join(", "), expectedAfterUndo.join(", "));
    QCOMPARE(readFile(newTarget + "/existing.txt"), QByteArray("before"));
}

QTEST_GUILESS_MAIN(tst_Relocation)
#include "tst_relocation.moc"
