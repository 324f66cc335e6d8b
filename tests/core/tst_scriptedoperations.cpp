// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include <components/component.h>
#include <core/packagemanagercore.h>
#include <core/packagemanagercore_p.h>
#include <formats/binarycontent.h>
#include <foundation/messageboxhandler.h>
#include <foundation/repository.h>
#include <foundation/settings.h>
#include <operations/init.h>
#include <operations/updateoperation.h>

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include "../repositories/repositoryfixtures.h"
#include "../repositories/testservers.h"

#include <memory>

// Operations that a component script adds in createOperations, fetched from
// a served repository with the package, are performed by a headless
// installation run and recorded like every other operation.

using Ostra::PackageManagerCore;
using Ostra::PackageManagerCorePrivate;
using RepositoryFixtures::writeFile;

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The script adds its operations after the default ones (the extraction of
// the package's data), with the two forms of addOperation: a list of
// texts and a single array.
const QByteArray Script = R"(
function Component() {}
Component.prototype.createOperations = function() {
    component.createOperations();
    component.addOperation("Mkdir", "@TargetDir@/made-by-script");
    component.addOperation("Copy", ["@TargetDir@/s.txt", "@TargetDir@/made-by-script/copy.txt"]);
    component.addOperation("AppendFile", "@TargetDir@/s.txt", " and more");
}
)";

} // namespace

class tst_ScriptedOperations : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qInstallMessageHandler(Ostra::initFramework());
        Ostra::MessageBoxHandler::instance()->setAutomaticAnswerMode(Ostra::MessageBoxHandler::RejectAnswer);
    }

    void performedByInstallation()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        TestServers::Nginx nginx(dir.filePath("nginx"));
        QVERIFY2(nginx.start(), qPrintable(nginx.errorText()));
        const QString packages = dir.filePath("packages");
        QVERIFY(writeFile(packages + "/S/meta/package.xml",
                          "<?xml version=\"1.0\"?>\n<Package><DisplayName>S</DisplayName><Version>1.0</Version>"
                          "<ReleaseDate>2024-05-17</ReleaseDate><Script>install.qs</Script></Package>\n"));
        QVERIFY(writeFile(packages + "/S/meta/install.qs", Script));
        QVERIFY(writeFile(packages + "/S/data/s.txt", "S"));
        const QString error = RepositoryFixtures::makeRepository(packages, nginx.wwwRoot() + "/repo");
        QVERIFY2(error.isEmpty(), qPrintable(error));

        const QString target = dir.filePath("target");
        {
            PackageManagerCore installer(Ostra::BinaryContent::InstallerMarker, {}, QString(), "okt-scripted-socket",
                                         "key", Ostra::Protocol::Production, { { "TargetDir", target } }, true);
            installer.setMaintenanceToolWritingDisabled(true);
            Ostra::Settings &settings = installer.installerSettings();
            settings.setLocalCachePath(dir.filePath("cache"));
            settings.setDefaultRepositories({ Ostra::Repository(nginx.url("/repo"), true) });
            QVERIFY2(installer.loadRemoteComponentTree({ "S" }), qPrintable(installer.lastErrorText()));
            installer.componentByName("S")->setCheckState(Qt::Checked);
            QVERIFY2(installer.calculateComponentsToInstall(), qPrintable(installer.lastErrorText()));
            QVERIFY2(installer.runInstaller(), qPrintable(installer.lastErrorText()));
            QCOMPARE(installer.status(), int(PackageManagerCore::Success));

            QCOMPARE(readFile(target + "/made-by-script/copy.txt"), QByteArray("S"));
            QCOMPARE(readFile(target + "/s.txt"), QByteArray("S and more"));

            // Recorded with their component, variables resolved.
            QStringList scripted;
            for (NyUpdater::UpdateOperation *operation :
                 PackageManagerCorePrivate::get(&installer)->m_performedOperationsCurrentRun) {
                if (operation->value("component").toString() == "S"
                    && QStringList({ "Mkdir", "Copy", "AppendFile" }).contains(operation->name())) {
                    scripted.append(operation->name() + ' ' + operation->arguments().join(' '));
                }
            }
            QCOMPARE(scripted, QStringList({ "Mkdir " + target + "/made-by-script",
                                             "Copy " + target + "/s.txt " + target + "/made-by-script/copy.txt",
                                             "AppendFile " + target + "/s.txt  and more" }));
        }
    }
};

QTEST_MAIN(tst_ScriptedOperations)

#include "tst_scriptedoperations.moc"
