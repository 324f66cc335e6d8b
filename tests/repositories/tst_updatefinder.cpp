/*
 * Runs searches against small index files in a temporary folder or behind a local web server, and
 * checks which package version and source win and which errors are signalled. Most tests build
 * their sources with source(), take an application from hub() and pass both to search(), which
 * runs a finder to its end and returns copied results. The application name in an index has to
 * match the one in the hub before its packages count. The last two tests drive a finder directly,
 * because they need its pause, resume and stop slots.
 */
#include "metadatafixtures.h"
#include "testservers.h"

#include <repositories/localpackagehub.h>
#include <repositories/updatefinder.h>

#include <QtCore/QTemporaryDir>
#include <QtNetwork/QTcpServer>
#include <QtTest/QtTest>

using namespace NyUpdater;
using MetadataFixtures::packageXml;
using MetadataFixtures::writeFile;

namespace {

// Both arguments go in unescaped, so they have to be ready XML. The application name may be a
// comma-separated list, as in applicationNames_data().
QByteArray index(const QByteArray &applicationName, const QByteArray &packages)
{
    return "<Updates><ApplicationName>" + applicationName + "</ApplicationName>"
           "<ApplicationVersion>1.0</ApplicationVersion>" + packages + "</Updates>";
}

// Holds strings and URLs instead of Update pointers, so a result stays usable after the finder
// inside search() is gone.
struct Search
{
    QList<QPair<int, QString>> errors;
    bool finished = false;
    // Inserting a name twice replaces the earlier entry, so the size counts distinct package
    // names.
    QHash<QString, QPair<QString, QUrl>> updates; // name -> version, source
};

} // namespace

class tst_UpdateFinder : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // The name doubles as the folder name, so two calls with the same name in one test run use the
    // same file. The entry holds the URL of the folder, not of the file: the finder appends
    // Updates.xml itself.
    UpdateSourceEntry source(const QString &name, const QByteArray &content, int priority = 0)
    {
        const QString folder = m_dir.filePath(name);
        writeFile(folder + QLatin1String("/Updates.xml"), content);
        return UpdateSourceEntry { QUrl::fromLocalFile(folder), priority, false };
    }

    // Calls run() directly on the test's thread, so the signals have been recorded by the time the
    // updates are read.
    static Search search(const QSet<UpdateSourceEntry> &sources, const QSharedPointer<LocalPackageHub> &hub)
    {
        Search result;
        UpdateFinder finder;
        // The finder is a stack object, so it must not be deleted by anything else.
        finder.setAutoDelete(false);
        finder.setPackageSources(sources);
        // The finder gets a weak reference and does not keep the hub alive; the caller's shared
        // pointer has to outlast run(). A null hub becomes a null weak reference, which
        // refusedSearches() uses.
        finder.setLocalPackageHub(hub.toWeakRef());
        // The lambdas write into result by reference. It is declared before the finder and so
        // outlives these connections.
        QObject::connect(&finder, qOverload<int, const QString &>(&Task::error), [&](int code, const QString &text) { result.errors.append({ code, text }); });
        QObject::connect(&finder, &Task::finished, [&] { result.finished = true; });
        finder.run();
        const QList<Update *> updates = finder.updates();
        for (const Update *update : updates) {
            result.updates.insert(update->data(QStringLiteral("Name")).toString(),
                                  { update->data(QStringLiteral("Version")).toString(), update->source().url });
        }
        return result;
    }

    // The caller must hold the returned pointer while the finder runs. A temporary in the call to
    // search() is enough, since it lives until the whole expression ends.
    static QSharedPointer<LocalPackageHub> hub(const QString &applicationName = QStringLiteral("App"))
    {
        auto result = QSharedPointer<LocalPackageHub>::create();
        result->setApplicationName(applicationName);
        return result;
    }

private slots:
    void refusedSearches()
    {
        // Without sources the search reports one error with code 5 and does not signal finished.
        const Search noSources = search({}, hub());
        QCOMPARE(noSources.errors, (QList<QPair<int, QString>> { { 5, QStringLiteral("No package sources set for this application.") } }));
        QVERIFY(!noSources.finished);

        const Search noHub = search({ source(QStringLiteral("s"), index("App", packageXml("A"))) }, {});
        QCOMPARE(noHub.errors.value(0).second, QStringLiteral("Cannot access the package information of this application."));

        // The root element is not closed, so the hub cannot parse this file. The finder is
        // expected to pass on the hub's own error text with code 5.
        const QString broken = m_dir.filePath(QStringLiteral("components.xml"));
        QVERIFY(writeFile(broken, "<Packages>"));
        auto invalid = QSharedPointer<LocalPackageHub>::create();
        invalid->setFileName(broken);
        const Search invalidHub = search({ source(QStringLiteral("s"), index("App", packageXml("A"))) }, invalid);
        QCOMPARE(invalidHub.errors.value(0), qMakePair(5, invalid->errorString()));
    }

    void higherVersionWins()
    {
        // The newer version gets the lower priority on purpose: 1.1 at -3 must beat 1.0 at 0, so
        // priority does not outweigh the version.
        const UpdateSourceEntry older = source(QStringLiteral("older"), index("App", packageXml("A", "", "1.0")));
        const UpdateSourceEntry newer = source(QStringLiteral("newer"), index("App", packageXml("A", "", "1.1")), -3);
        const Search result = search({ older, newer }, hub());
        QVERIFY(result.finished);
        QVERIFY(result.errors.isEmpty());
        QCOMPARE(result.updates.value(QStringLiteral("A")), qMakePair(QStringLiteral("1.1"), newer.url));
    }

    void equalVersionHigherPriorityWins()
    {
        // Neither package names a version, so both get the fixture's default and the priority
        // decides, 5 over 0. The source URL shows which one was taken.
        const UpdateSourceEntry low = source(QStringLiteral("low"), index("App", packageXml("A", "<Title>low</Title>")), 0);
        const UpdateSourceEntry high = source(QStringLiteral("high"), index("App", packageXml("A", "<Title>high</Title>")), 5);
        const Search result = search({ low, high }, hub());
        QCOMPARE(result.updates.value(QStringLiteral("A")).second, high.url);
    }

    // The hub is called "B" in each row. The first row matches by its third list entry, the last
    // one differs from "B" in case alone.
    void applicationNames_data()
    {
        QTest::addColumn<QByteArray>("names");
        QTest::addColumn<bool>("applies");
        QTest::newRow("list with blanks") << QByteArray("other, A ,B") << true;
        QTest::newRow("any application") << QByteArray("{AnyApplication}") << true;
        QTest::newRow("another application") << QByteArray("Other") << false;
        QTest::newRow("case matters") << QByteArray("b") << false;
    }

    void applicationNames()
    {
        QFETCH(QByteArray, names);
        QFETCH(bool, applies);
        const Search result = search({ source(QStringLiteral("s"), index(names, packageXml("P"))) }, hub(QStringLiteral("B")));
        // An index for another application does not stop the search: it finishes, just without
        // that package.
        QVERIFY(result.finished);
        QCOMPARE(result.updates.contains(QStringLiteral("P")), applies);
    }

    // Mixes two usable sources with three that fail in different ways. The failures are reported,
    // yet the search finishes with the updates of the other two.
    void unusableSources()
    {
        TestServers::Nginx nginx(m_dir.filePath(QStringLiteral("nginx")));
        QVERIFY2(nginx.start(), qPrintable(nginx.errorText()));
        QVERIFY(writeFile(nginx.wwwRoot() + QLatin1String("/repo/Updates.xml"), index("App", packageXml("Web", "", "2.0"))));
        const UpdateSourceEntry web { nginx.url(QStringLiteral("/repo")), 0, false };
        const UpdateSourceEntry missing { nginx.url(QStringLiteral("/missing")), 0, false };
        const UpdateSourceEntry unknownScheme { QUrl(QStringLiteral("gopher://127.0.0.1/repo")), 0, false };
        const UpdateSourceEntry local = source(QStringLiteral("local"), index("App", packageXml("Local")));
        // The first 60 bytes end inside the ApplicationVersion start tag, after "<ApplicationV",
        // so the XML is cut before a package begins.
        const UpdateSourceEntry damaged = source(QStringLiteral("damaged"), index("App", packageXml("Cut")).left(60));

        const Search result = search({ web, missing, unknownScheme, local, damaged }, hub());
        QVERIFY(result.finished);
        QCOMPARE(result.updates.keys().size(), 2);
        QCOMPARE(result.updates.value(QStringLiteral("Web")).first, QStringLiteral("2.0"));
        QVERIFY(result.updates.contains(QStringLiteral("Local")));
        // The sources are in a QSet, which has no fixed order, so the texts are collected first
        // and then searched by pattern instead of by position.
        QStringList texts;
        for (const auto &error : result.errors) {
            QCOMPARE(error.first, 5);
            texts << error.second;
        }
        QVERIFY2(texts.filter(QRegularExpression(QStringLiteral("unsupported URL scheme \"gopher\""))).size() == 1, qPrintable(texts.join(QLatin1Char('|'))));
        QVERIFY2(texts.filter(QRegularExpression(QStringLiteral("^Cannot download package source .*/missing/Updates.xml"))).size() == 1,
                 qPrintable(texts.join(QLatin1Char('|'))));
        QVERIFY2(texts.filter(QRegularExpression(QStringLiteral("^Updates.xml contains invalid content: "))).size() == 1,
                 qPrintable(texts.join(QLatin1Char('|'))));
        // A null and an empty QString compare equal, so this finds an entry without text, which
        // none of the three patterns above can match.
        QVERIFY2(texts.contains(QString()), "a never parsed index is reported with an empty text");
    }

    void onlySourceFails()
    {
        // The folder is not created. With no other source to fall back on, the failure ends the
        // search without a finished signal, unlike in unusableSources().
        const UpdateSourceEntry missing { QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("nowhere"))), 0, false };
        const Search result = search({ missing }, hub());
        QVERIFY(!result.finished);
        QVERIFY(result.updates.isEmpty());
        QCOMPARE(result.errors.size(), 1);
        QVERIFY(result.errors.first().second.startsWith(QLatin1String("Cannot read ")));
    }

    void taskSlots()
    {
        UpdateFinder finder;
        finder.setAutoDelete(false);
        QSignalSpy errors(&finder, qOverload<int, const QString &>(&Task::error));
        finder.pause();
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.first().at(0).toInt(), 2);
        QCOMPARE(errors.first().at(1).toString(), QStringLiteral("UpdateFinder cannot be paused"));
        // The expected message has to be announced before the call that prints it; the test also
        // fails if the message does not come.
        QTest::ignoreMessage(QtDebugMsg, "Trying to stop an unstarted task");
        finder.stop();
        QTest::ignoreMessage(QtDebugMsg, "Trying to resume an unpaused task");
        finder.resume();
    }

    void stopDuringTheWait()
    {
        // A server that never answers keeps the download open until stop().
        QTcpServer server;
        // Port 0 lets the system pick a free port, which serverPort() then returns for the URL.
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        UpdateFinder finder;
        finder.setAutoDelete(false);
        finder.setPackageSources({ UpdateSourceEntry { QUrl(QStringLiteral("http://127.0.0.1:%1/repo").arg(server.serverPort())), 0, false } });
        // Kept in a variable because the finder has only a weak reference; a temporary hub would
        // be gone before run().
        const auto localHub = hub();
        finder.setLocalPackageHub(localHub.toWeakRef());
        QSignalSpy stopped(&finder, &Task::stopped);
        QSignalSpy finished(&finder, &Task::finished);
        // The timer fires on this same thread, so stop() can arrive only if run() processes events
        // while it waits for the download.
        QTimer::singleShot(300, &finder, &Task::stop);
        QElapsedTimer timer;
        timer.start();
        finder.run();
        // The bound is far above the 300 ms of the timer, so it fails a run that ignores stop()
        // and waits much longer.
        QVERIFY(timer.elapsed() < 10000);
        QCOMPARE(stopped.count(), 1);
        QCOMPARE(finished.count(), 0);
        QVERIFY(finder.updates().isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_UpdateFinder)
#include "tst_updatefinder.moc"
