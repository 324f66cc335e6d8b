/*
 * Compares a wrapped archive with a directly opened local one, then drives it through extraction,
 * creation, cancelling and refusal of an escaping entry. The tests build their input in a
 * temporary folder, open the archive and judge the outcome by return value, error text, emitted
 * signals and files on disk. Some get the wrapper from the factory as an AbstractArchive, others
 * construct it directly. The expectations rest on the remote client being inactive, which is
 * checked before the first test.
 */
#include "archivetestutils.h"

#include <formats/archivefactory.h>
#include <formats/libarchivearchive.h>
#include <formats/libarchivewrapper.h>

#include <remote/remoteclient.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <memory>

using namespace Ostra;
using ArchiveTest::Entry;

// Without an active remote client the wrapper is the local archive.
class tst_LibArchiveWrapper : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void sameAsLocalArchive_data();
    void sameAsLocalArchive();
    void emptyArchive();
    void createAndReadBack();
    void cancel();
    void refusesEscape();
};

void tst_LibArchiveWrapper::initTestCase()
{
    // A failure here makes Qt Test skip the test functions, since their expectations hold just for
    // local operation.
    QVERIFY(!RemoteClient::instance().isActive());
}

void tst_LibArchiveWrapper::sameAsLocalArchive_data()
{
    QTest::addColumn<QString>("suffix");
    for (const QString &suffix : ArchiveTest::allSuffixes())
        QTest::newRow(qPrintable(suffix)) << suffix;
}

void tst_LibArchiveWrapper::sameAsLocalArchive()
{
    QFETCH(QString, suffix);
    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("a.") + suffix);
    const QList<Entry> entries { Entry::dir(QStringLiteral("d")),
                                 Entry::file(QStringLiteral("d/f.txt"), "wrapped\n", 0640),
                                 Entry::symlink(QStringLiteral("d/l"), QStringLiteral("f.txt")) };
    // writeArchive() returns an error text, so comparing with an empty string both checks success
    // and prints the reason on failure.
    QCOMPARE(ArchiveTest::writeArchive(file, entries), QString());

    std::unique_ptr<AbstractArchive> wrapper(ArchiveFactory::instance().create(file));
    QVERIFY(wrapper);
    LibArchiveArchive local(file);
    QVERIFY(wrapper->open(QIODevice::ReadOnly));
    QVERIFY(local.open(QIODevice::ReadOnly));
    QVERIFY(wrapper->isSupported());
    QCOMPARE(wrapper->list(), local.list());
    QCOMPARE(wrapper->list().size(), 3);

    // The spies are attached after open() and list(), so they count the signals of the extraction
    // alone.
    QSignalSpy entriesSpy(wrapper.get(), &AbstractArchive::currentEntryChanged);
    QSignalSpy progress(wrapper.get(), &AbstractArchive::completedChanged);
    const QString target = QDir::cleanPath(tmp.filePath(QStringLiteral("out")));
    // The count comes from the archive itself.
    QVERIFY2(wrapper->extract(target), qPrintable(wrapper->errorString()));
    // The target folder is announced first, then the three entries: d, d/f.txt and d/l give 1 + 3
    // = 4 signals.
    QCOMPARE(entriesSpy.size(), 1 + 3);
    QCOMPARE(entriesSpy.at(0).at(0).toString(), target);
    // Progress comes once per entry and not for the target folder, so it ends at 3 of 3.
    QCOMPARE(progress.size(), 3);
    QCOMPARE(progress.last().at(0).toULongLong(), quint64(3));
    QCOMPARE(progress.last().at(1).toULongLong(), quint64(3));
    QFile f(target + QStringLiteral("/d/f.txt"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("wrapped\n"));
    wrapper->close();

    // Not opened: the same error as the local archive.
    wrapper->setFilename(tmp.filePath(QStringLiteral("missing.zip")));
    QVERIFY(!wrapper->open(QIODevice::ReadOnly));
    QVERIFY(!wrapper->errorString().isEmpty());
}

void tst_LibArchiveWrapper::emptyArchive()
{
    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("empty.zip"));
    QCOMPARE(ArchiveTest::writeArchive(file, {}), QString());
    LibArchiveWrapper wrapper(file);
    QVERIFY(wrapper.open(QIODevice::ReadOnly));
    // An archive without entries opens normally, but its count of zero makes extract() fail
    // instead of succeeding with nothing done.
    QVERIFY(!wrapper.extract(tmp.filePath(QStringLiteral("out"))));
    QCOMPARE(wrapper.errorString(), QStringLiteral("The file count for current archive is null!"));
}

void tst_LibArchiveWrapper::createAndReadBack()
{
    QTemporaryDir tmp;
    const QString src = tmp.filePath(QStringLiteral("payload"));
    QVERIFY(QDir().mkpath(src + QStringLiteral("/inner")));
    QFile f(src + QStringLiteral("/inner/x.txt"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x\n");
    f.close();

    const QString file = tmp.filePath(QStringLiteral("made.tar.bz2"));
    std::unique_ptr<AbstractArchive> wrapper(ArchiveFactory::instance().create(file));
    wrapper->setCompressionLevel(AbstractArchive::Fastest);
    QVERIFY(wrapper->open(QIODevice::WriteOnly));
    QVERIFY2(wrapper->create({ src }), qPrintable(wrapper->errorString()));
    wrapper->close();

    QVERIFY(wrapper->open(QIODevice::ReadOnly));
    QStringList paths;
    // A folder may be listed with a trailing slash, so "payload/" and "payload" are brought to the
    // same form before the comparison.
    for (const ArchiveItemInfo &item : wrapper->list())
        paths << (item.path.endsWith(QLatin1Char('/')) ? item.path.chopped(1) : item.path);
    paths.sort();
    QCOMPARE(paths, QStringList({ QStringLiteral("payload"), QStringLiteral("payload/inner"),
                                  QStringLiteral("payload/inner/x.txt") }));

    // The wildcard stands in the folder part of the path, not in its last part, and create() must
    // refuse it.
    QVERIFY(!wrapper->create({ tmp.filePath(QStringLiteral("a*/b")) }));
    QVERIFY(wrapper->errorString().startsWith(QLatin1String("Invalid argument")));
}

void tst_LibArchiveWrapper::cancel()
{
    QTemporaryDir tmp;
    QList<Entry> entries;
    for (int i = 0; i < 10; ++i)
        entries << Entry::file(QStringLiteral("f%1").arg(i), "c");
    const QString file = tmp.filePath(QStringLiteral("c.7z"));
    QCOMPARE(ArchiveTest::writeArchive(file, entries), QString());
    LibArchiveWrapper wrapper(file);
    QVERIFY(wrapper.open(QIODevice::ReadOnly));
    // Progress of extract(dirPath) may wait for the parallel count; the entry
    // announcements come as each entry starts.
    int started = 0;
    // The target's own announcement ends in "/out" and is not counted. The first real entry posts
    // the cancel once; being queued, it runs when extract() lets events through, not inside this
    // signal.
    connect(&wrapper, &AbstractArchive::currentEntryChanged, &wrapper, [&](const QString &path) {
        if (!path.endsWith(QLatin1String("/out")) && ++started == 1)
            QMetaObject::invokeMethod(&wrapper, "cancel", Qt::QueuedConnection);
    });
    // The file already extracted keeps the target folder from being deleted, hence the warning. It
    // must be announced before extract() runs, and the test fails if it does not appear.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Cannot delete directory")));
    QVERIFY(!wrapper.extract(tmp.filePath(QStringLiteral("out"))));
    QCOMPARE(wrapper.errorString(), QStringLiteral("Extract canceled."));
    // Of the ten files one is on disk: the entry under way was finished and the next was not
    // written.
    QCOMPARE(QDir(tmp.filePath(QStringLiteral("out"))).entryList(QDir::Files).size(), 1);
}

void tst_LibArchiveWrapper::refusesEscape()
{
    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("slip.zip"));
    QCOMPARE(ArchiveTest::writeArchive(file, { Entry::file(QStringLiteral("../slipped"), "x") }), QString());
    LibArchiveWrapper wrapper(file);
    QVERIFY(wrapper.open(QIODevice::ReadOnly));
    QVERIFY(!wrapper.extract(tmp.filePath(QStringLiteral("out"))));
    // Seen from "out", the entry "../slipped" would land beside the target folder, which is where
    // the next check looks for it.
    QVERIFY2(wrapper.errorString().startsWith(QLatin1String("Cannot write entry \"")),
             qPrintable(wrapper.errorString()));
    QVERIFY(!QFile::exists(tmp.filePath(QStringLiteral("slipped"))));
    // The target the extraction made is removed again.
    QVERIFY(!QFile::exists(tmp.filePath(QStringLiteral("out"))));
}

QTEST_GUILESS_MAIN(tst_LibArchiveWrapper)
#include "tst_libarchivewrapper.moc"
