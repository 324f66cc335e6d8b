// The operations a component makes by default from its archives in the
// binary content, and the lists it keeps for the runs.

// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include <components/component.h>
#include <core/packagemanagercore.h>
#include <formats/installerfileengine.h>
#include <operations/init.h>
#include <operations/updateoperation.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include "../formats/archivetestutils.h"
#include "componenttree.h"

using Ostra::Component;
using Ostra::PackageManagerCore;

using Metadata = QList<QPair<QString, QVariant>>;

namespace {

bool writeFile(const QString &path, const QByteArray &data)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Name and arguments of each operation of the mask.
QStringList describe(Component &component, int mask = NyUpdater::UpdateOperation::AllPhases)
{
    QStringList result;
    const Ostra::OperationList operations = component.operations(mask);
    for (const Ostra::Operation *operation : operations)
        result.append((QStringList(operation->name()) + operation->arguments()).join(' '));
    return result;
}

} // namespace

class tst_ComponentOperations : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qInstallMessageHandler(Ostra::initFramework());
        QVERIFY(m_dir.isValid());
        // Component A's content: two archives, a checksum beside the first,
        // a plain file, and an archive of another version.
        const QString archive = m_dir.filePath("data.7z");
        QCOMPARE(ArchiveTest::writeArchive(archive, { ArchiveTest::Entry::file("a.txt", "A") }), QString());
        QVERIFY(writeFile(m_dir.filePath("data.7z.sha1"), "da39a3ee5e6b4b0d3255bfef95601890afd80709"));
        QVERIFY(writeFile(m_dir.filePath("readme.txt"), "plain"));
        auto *handler = Ostra::BinaryFormatEngineHandler::instance();
        handler->registerResource("installer://A/1.0data.7z", archive);
        handler->registerResource("installer://A/1.0data.7z.sha1", m_dir.filePath("data.7z.sha1"));
        handler->registerResource("installer://A/1.0other.7z", archive);
        handler->registerResource("installer://A/1.0readme.txt", m_dir.filePath("readme.txt"));
        handler->registerResource("installer://A/0.9data.7z", archive);
        // A checksum without its archive is a plain file.
        handler->registerResource("installer://A/1.0lonely.7z.sha1", m_dir.filePath("data.7z.sha1"));
    }

    void defaultOperations_data()
    {
        QTest::addColumn<Metadata>("metadata");
        QTest::addColumn<QStringList>("fromArchives"); // in the order of the content's listing
        QTest::addColumn<QStringList>("fromMetadata");

        const QStringList copies { "Copy installer://A/1.0readme.txt /target/1.0readme.txt",
                                   "Copy installer://A/1.0lonely.7z.sha1 /target/1.0lonely.7z.sha1" };
        QTest::newRow("every archive to the target directory")
            << Metadata()
            << QStringList({ "Extract installer://A/1.0data.7z /target", "Extract installer://A/1.0other.7z /target" })
                   + copies
            << QStringList();
        QTest::newRow("Extract entries of the package record choose the directories")
            << Metadata({ { "Extract", QStringList({ "/d", "data.7z" }) }, { "Extract", QStringList("/e") },
                          { "Mkdir", QStringList("@TargetDir@/meta") },
                          { "Extract", QStringList({ "1", "2", "3" }) } })
            << QStringList({ "Extract installer://A/1.0data.7z /d", "Extract installer://A/1.0other.7z /e" })
                   + copies
            << QStringList("Mkdir /target/meta");
    }

    void defaultOperations()
    {
        QFETCH(Metadata, metadata);
        QFETCH(QStringList, fromArchives);
        QFETCH(QStringList, fromMetadata);

        PackageManagerCore core;
        core.setValue("TargetDir", "/target");
        Component *component = makeComponent(core, "A", nullptr, { { "Version", "1.0" } });
        component->metadataOperations = metadata;

        QStringList operations = describe(*component);
        // The archives come in the order of the content's listing; then the
        // package record's other operations and the progress placeholder.
        QCOMPARE(operations.takeLast(), QString("MinimumProgress"));
        QStringList archives = operations.mid(0, fromArchives.size());
        archives.sort();
        fromArchives.sort();
        QCOMPARE(archives, fromArchives);
        QCOMPARE(operations.mid(fromArchives.size()), fromMetadata);

        // Only the Extract operations belong to the unpack phase.
        for (const QString &operation : describe(*component, NyUpdater::UpdateOperation::PhaseUnpack))
            QVERIFY2(operation.startsWith("Extract "), qPrintable(operation));
        for (const QString &operation : describe(*component, NyUpdater::UpdateOperation::PhaseInstall))
            QVERIFY2(!operation.startsWith("Extract "), qPrintable(operation));
        QCOMPARE(component->operations(NyUpdater::UpdateOperation::AllPhases).constFirst()->value("component").toString(),
                 QString("A"));
    }

    void operationsForPath()
    {
        // The target drops as many characters as "installer://" and the
        // component's name: a component whose name is as long as the
        // folder's prefix lets a real folder stand for one in the content.
        QTemporaryDir folder;
        const QString prefix = folder.path();
        const QString name(prefix.size() - 12, 'N');
        QVERIFY(writeFile(prefix + "/dir/sub/f", "f"));

        PackageManagerCore core;
        core.setValue("TargetDir", "/target");
        Component *component = makeComponent(core, name);
        component->setAutoCreateOperations(false);
        component->createOperationsForPath(prefix + "/dir");
        QCOMPARE(describe(*component), QStringList({ "Mkdir /target/dir", "Mkdir /target/dir/sub",
                                                     "Copy " + prefix + "/dir/sub/f /target/dir/sub/f" }));
    }

    void downloadableArchives()
    {
        PackageManagerCore core;
        Component *component = makeComponent(core, "A", nullptr, { { "Version", "2.0" } });
        component->setDownloadableArchivesValue("data.7z, more.7z,,");
        const QStringList expected { "2.0data.7z", "2.0more.7z" };
        QCOMPARE(component->downloadableArchives(), expected);
        // A second call adds nothing.
        QCOMPARE(component->downloadableArchives(), expected);

        component->addDownloadableArchive("extra.7z");
        QCOMPARE(component->downloadableArchives(), expected + QStringList("2.0extra.7z"));
        // Entries carry the version: the bare name removes nothing.
        component->removeDownloadableArchive("data.7z");
        QCOMPARE(component->downloadableArchives().size(), 3);
        component->removeDownloadableArchive("2.0data.7z");
        QCOMPARE(component->downloadableArchives(), QStringList({ "2.0more.7z", "2.0extra.7z" }));
    }

    void stopProcessRequests()
    {
        PackageManagerCore core;
        Component *component = makeComponent(core, "A");
        component->addStopProcessForUpdateRequest("/opt//app/./bin/../bin/tool/");
        component->addStopProcessForUpdateRequest("/opt/other");
        component->setStopProcessForUpdateRequest("/opt/other", true);
        QCOMPARE(component->stopProcessForUpdateRequests(),
                 QStringList({ "/opt/app/bin/tool", "/opt/other", "/opt/other" }));
        component->setStopProcessForUpdateRequest("/opt/other", false);
        QCOMPARE(component->stopProcessForUpdateRequests(), QStringList("/opt/app/bin/tool"));
    }

private:
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(tst_ComponentOperations)
#include "tst_componentoperations.moc"
