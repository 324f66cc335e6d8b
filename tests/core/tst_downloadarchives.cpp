// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include <components/component.h>
#include <components/componentmodel.h>
#include <core/packagemanagercore.h>
#include <core/progresscoordinator.h>
#include <foundation/errors.h>
#include <operations/init.h>

#include <QtCore/QCryptographicHash>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtTest/QtTest>

#include "../components/componenttree.h"
#include "../repositories/repositoryfixtures.h"
#include "../repositories/testservers.h"

using Ostra::Component;
using Ostra::PackageManagerCore;
using Ostra::ProgressCoordinator;

// Runs downloadArchives() against a local nginx server. The repository and the server are made
// once in initTestCase() and shared, while each test builds its own core with addComponents().
// Because the server's access log is shared too, requests of one test remain visible to the tests
// after it.
class tst_DownloadArchives : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test runs the slots in the order of declaration. This one compares the complete access
    // log, so it has to stay ahead of any test that sends requests, such as canceled().
    void downloadsInComponentOrder();
    void nothingToDownload();
    void canceled();

private:
    // Components A and B of the served repository, both selected.
    void addComponents(PackageManagerCore &core, bool withArchives);

    // Declared before the server so that it is destroyed after it; the server's files lie in this
    // directory.
    QTemporaryDir m_dir;
    std::unique_ptr<TestServers::Nginx> m_server;
    QString m_repository;
};

void tst_DownloadArchives::initTestCase()
{
    qInstallMessageHandler(Ostra::initFramework());
    QVERIFY(m_dir.isValid());
    const QString packages = m_dir.filePath("packages");
    QVERIFY(RepositoryFixtures::writePackage(packages, "A", "1.0", false));
    QVERIFY(RepositoryFixtures::writePackage(packages, "B", "1.0", true));
    m_server = std::make_unique<TestServers::Nginx>(m_dir.filePath("server"));
    // Lies below the server's root, so the same files are reachable as /repo over HTTP and can be
    // read directly for comparison.
    m_repository = m_server->wwwRoot() + "/repo";
    const QString error = RepositoryFixtures::makeRepository(packages, m_repository);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // A second archive of B, with its checksum.
    const QByteArray extra = TestServers::patternBytes(70000);
    // The file name is the component's version followed by the archive name: version 1.0 and
    // extra.7z give 1.0extra.7z. The content is a plain byte pattern, which is enough because
    // these tests compare bytes and do not unpack.
    QVERIFY(TestServers::writeFile(m_repository + "/B/1.0extra.7z", extra));
    QVERIFY(TestServers::writeFile(m_repository + "/B/1.0extra.7z.sha1",
                                   QCryptographicHash::hash(extra, QCryptographicHash::Sha1).toHex()));
    QVERIFY2(m_server->start(), qPrintable(m_server->errorText()));
}

void tst_DownloadArchives::addComponents(PackageManagerCore &core, bool withArchives)
{
    core.setInstaller();
    Component *a = makeComponent(core, "A", nullptr, { { "Version", "1.0" }, { "CompressedSize", "100" } });
    Component *b = makeComponent(core, "B", nullptr,
                                 { { "Version", "1.0" }, { "CompressedSize", "250" }, { "Dependencies", "A" } });
    for (Component *component : { a, b })
        component->setRepositoryUrl(m_server->url("/repo"));
    if (withArchives) {
        a->addDownloadableArchive("content.7z");
        b->addDownloadableArchive("content.7z");
        b->addDownloadableArchive("extra.7z");
    }
    core.defaultComponentModel()->reset(core.components(PackageManagerCore::Root));
    // B alone is checked. A joins through B's dependency when the components to install are
    // calculated, and it comes before B for the same reason.
    b->setCheckState(Qt::Checked);
    QVERIFY(core.calculateComponentsToInstall());
}

void tst_DownloadArchives::downloadsInComponentOrder()
{
    PackageManagerCore core;
    addComponents(core, true);
    QSignalSpy finished(&core, &PackageManagerCore::downloadArchivesFinished);
    QSignalSpy details(ProgressCoordinator::instance(), &ProgressCoordinator::detailTextChanged);

    // Three archives, one of A and two of B. The checksum files are fetched as well but not
    // counted, so the log below holds six requests.
    QCOMPARE(core.downloadArchives(0.5), 3);
    QCOMPARE(finished.size(), 1);
    // The detail text can change several times during a download, so the message may be in any of
    // the recorded signals.
    QVERIFY(std::any_of(details.cbegin(), details.cend(), [](const QList<QVariant> &arguments) {
        return arguments.constFirst().toString().contains("Downloading packages...");
    }));

    // Each archive after its checksum: A's, then B's in their order.
    const QStringList requests = m_server->accessLog().split('\n', Qt::SkipEmptyParts);
    QStringList paths;
    // Captures the path up to a blank or a question mark, which drops a query string from the
    // comparison.
    const QRegularExpression request("\"GET ([^ ?]+)");
    for (const QString &line : requests) {
        const QRegularExpressionMatch match = request.match(line);
        if (match.hasMatch())
            paths.append(match.captured(1));
    }
    QCOMPARE(paths, QStringList({ "/repo/A/1.0content.7z.sha1", "/repo/A/1.0content.7z",
                                  "/repo/B/1.0content.7z.sha1", "/repo/B/1.0content.7z",
                                  "/repo/B/1.0extra.7z.sha1", "/repo/B/1.0extra.7z" }));

    // Registered under their installer:// paths.
    for (const char *archive : { "A/1.0content.7z", "B/1.0content.7z", "B/1.0extra.7z" }) {
        QFile registered(QStringLiteral("installer://") + archive);
        QVERIFY2(registered.open(QIODevice::ReadOnly), archive);
        // The registered file has to match the served one byte for byte.
        QCOMPARE(registered.readAll(), TestServers::readFile(m_repository + '/' + archive));
    }
}

void tst_DownloadArchives::nothingToDownload()
{
    PackageManagerCore core;
    // Both components are still to be installed, but neither has an archive. The call then returns
    // 0 without the finished signal or a detail text.
    addComponents(core, false);
    QSignalSpy finished(&core, &PackageManagerCore::downloadArchivesFinished);
    QSignalSpy details(ProgressCoordinator::instance(), &ProgressCoordinator::detailTextChanged);
    QCOMPARE(core.downloadArchives(0.5), 0);
    QCOMPARE(finished.size(), 0);
    QCOMPARE(details.size(), 0);
}

// The zero timer leaves interrupt() to the event loop that runs during the download, instead of
// calling it in the middle of the signal's emission.
void tst_DownloadArchives::canceled()
{
    PackageManagerCore core;
    addComponents(core, true);
    QSignalSpy finished(&core, &PackageManagerCore::downloadArchivesFinished);
    // Interrupted as soon as the download runs.
    QMetaObject::Connection connection = connect(
        ProgressCoordinator::instance(), &ProgressCoordinator::detailTextChanged, &core,
        [&core] { QTimer::singleShot(0, &core, &PackageManagerCore::interrupt); });
    // The coordinator is a shared instance that outlives this test. The guard drops the connection
    // on every way out, including a failed check.
    const auto disconnect = qScopeGuard([&connection] { QObject::disconnect(connection); });

    QString message;
    // Not a possible number of archives, so a value still at -1 afterwards shows that the call
    // ended with the exception and returned nothing.
    int count = -1;
    try {
        count = core.downloadArchives(0.5);
    } catch (const Ostra::Error &error) {
        message = error.message();
    }
    QCOMPARE(count, -1);
    QCOMPARE(message, QString("Installation canceled by user."));
    QCOMPARE(core.status(), int(PackageManagerCore::Canceled));
    // A canceled download sets the status and throws, but does not report itself as finished.
    QCOMPARE(finished.size(), 0);
}

QTEST_MAIN(tst_DownloadArchives)
#include "tst_downloadarchives.moc"
