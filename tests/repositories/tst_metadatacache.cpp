/*
 * Checks a metadata item on disk and the cache that stores such items, mostly by building real
 * files in a temporary folder and comparing results, files left behind and logged warnings. A slot
 * ending in _data fills a table, and Qt Test runs the slot of the same name without that ending
 * once per row. An expected warning has to be announced with ignoreMessage() before the call that
 * logs it, and an announced warning that does not come fails the test. The item tests run first,
 * then the cache tests, which often put the cache in an inner scope because its end writes the
 * manifest and gives up the lock.
 */
#include "metadatafixtures.h"

#include <repositories/metadatacache.h>

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtTest/QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace MetadataFixtures;
using Ostra::Metadata;
using Ostra::MetadataCache;

// Holds no data members, so nothing passes from one test to the next and a slot can be run alone.
class tst_MetadataCache : public QObject
{
    Q_OBJECT

    static QJsonObject manifest(const QString &cacheDir)
    {
        QFile file(cacheDir + QLatin1String("/manifest.json"));
        // Without a file the result is an empty object, and its "items" read as an empty array as
        // well. That is why emptyCache() also compares type and version: they prove that a
        // manifest was written.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

private slots:
    // The cached metadata item on its own.
    void itemChecksumAndValidity()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("item"));
        // The folder does not exist yet. Asking for the checksum then gives an empty value without
        // a warning, while the two calls below each log one, so each needs its own
        // ignoreMessage().
        Metadata missing(folder);
        QVERIFY(missing.checksum().isEmpty());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Cannot open .* for reading:")));
        QVERIFY(!missing.isValid());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Cannot open .* for reading:")));
        QVERIFY(!missing.containsRepositoryUpdates());

        // makeItem() returns the checksum the item must report. A new object is used so that
        // nothing the first one may have kept from its failed calls plays a part.
        const QByteArray checksum = makeItem(folder);
        Metadata item(folder);
        QCOMPARE(item.checksum(), checksum);
        QVERIFY(item.isValid());
        // Being valid does not make an item active; itemRepositoryPathAndObsoletes() shows it
        // becoming active through setRepository().
        QVERIFY(!item.isActive());

        // Editing a meta file after unpacking breaks its marker.
        QVERIFY(writeFile(folder + QLatin1String("/A/license.txt"), "edited"));
        // A marker is a file beside the meta file, named after the SHA-1 of its content with
        // ".sha1" added. The hash of "edited" has no such file. The same object is asked again, so
        // an earlier pass must not be kept as the final answer.
        QTest::ignoreMessage(QtWarningMsg, "Unexpected checksum for file \"license.txt\"");
        QVERIFY(!item.isValid());
    }

    // A passed check is recorded beside Updates.xml, so that the next check
    // reads no meta file while nothing changed; whatever changes a meta
    // file, a marker or the index afterwards still fails the item.
    void recordedCheckStillSeesChanges_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("settle"); // the licence is older than a clock tick when first checked
        // Five changes at two ages give ten rows, with names such as "settled, marker removed".
        for (const bool settle : { true, false }) {
            const char *age = settle ? "settled" : "fresh";
            QTest::addRow("%s, licence edited to the same size", age) << "edit" << settle;
            QTest::addRow("%s, marker removed", age) << "marker" << settle;
            QTest::addRow("%s, licence replaced by a link", age) << "link" << settle;
            QTest::addRow("%s, script removed", age) << "remove" << settle;
            QTest::addRow("%s, index lists one more file", age) << "index" << settle;
        }
    }

    // The first check passes and writes the record, the second passes with the record in place,
    // and then one change is made that the third check has to notice. All three use the same
    // object, so neither the record nor anything held in memory may hide the change.
    void recordedCheckStillSeesChanges()
    {
        QFETCH(QString, change);
        QFETCH(bool, settle);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("item"));
        makeItem(folder);
        // As long as the licence made by makeItem(): "License text one" and "License text two"
        // both have 16 bytes, so the size cannot give the difference away.
        QVERIFY(writeFile(dir.filePath(QStringLiteral("other.txt")), "License text two"));
        // Lets the time stamps of the new files grow older than a clock tick. A file written
        // within the current tick could be changed again without getting a different time stamp.
        QThread::msleep(100);
        // Written again right before the check: too new to be recorded.
        if (!settle)
            QVERIFY(writeFile(folder + QLatin1String("/A/license.txt"), "License text one"));
        Metadata item(folder);
        QVERIFY(item.isValid());
        const QByteArray record = readFile(folder + QLatin1String("/metafiles.verified"));
        // The space before the path and the line end after it make sure that the whole path is
        // matched at the end of a record line.
        QVERIFY2(record.contains(" A/license.txt\n"), record.constData());
        // A dash before the path marks a file that was too new to be recorded. It must appear for
        // the licence in the fresh rows and be absent in the settled ones.
        QCOMPARE(record.contains(" - A/license.txt\n"), !settle);
        QVERIFY2(item.isValid(), "an unchanged item stays valid");

        const QString licence = folder + QLatin1String("/A/license.txt");
        if (change == QLatin1String("edit")) {
            // Same size, other content: the marker named after the old content is still there, but
            // none fits the new one.
            QVERIFY(writeFile(licence, "License text two"));
        } else if (change == QLatin1String("marker")) {
            // The licence itself stays untouched here, so a check that looked only at the meta
            // files would miss this change.
            QVERIFY(QFile::remove(folder + QLatin1String("/A/") + QString::fromLatin1(sha1Hex("License text one"))
                                  + QLatin1String(".sha1")));
        } else if (change == QLatin1String("link")) {
            // The path still leads to a readable file of the same size, but through a link and
            // with other content.
            QVERIFY(QFile::remove(licence));
            QVERIFY(QFile::link(dir.filePath(QStringLiteral("other.txt")), licence));
        } else if (change == QLatin1String("remove")) {
            QVERIFY(QFile::remove(folder + QLatin1String("/A/install.js")));
        } else {
            // The meta files and markers on disk stay as they were; the item fails because the new
            // index asks for more.js, which it does not have.
            QVERIFY(writeFile(folder + QLatin1String("/Updates.xml"),
                              updatesXml(packageXml("A", "<Script>install.js</Script><Script>more.js</Script>"))));
        }
        // The changes fail in different ways: a file that is there but has no fitting marker gives
        // the first warning, a file that is gone gives the second.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^(Unexpected checksum|Cannot open)")));
        QVERIFY(!item.isValid());
    }

    // The record of one item proves nothing for another, even a copy.
    void recordOfAnotherItemIsNotTrusted()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("item"));
        makeItem(folder);
        // Without this pause the licence could be too new to be recorded, and the copied record
        // would then have nothing to say about it.
        QThread::msleep(100);
        // Checked only for its side effect, the metafiles.verified file that is copied below.
        QVERIFY(Metadata(folder).isValid());
        const QString copy = dir.filePath(QStringLiteral("copy"));
        // Both items have the same files and the same relative paths, so the record would fit the
        // copy line by line. Only the missing marker sets the copy apart, and the check must still
        // find that out.
        makeItem(copy);
        QVERIFY(QFile::remove(copy + QLatin1String("/A/") + QString::fromLatin1(sha1Hex("License text one"))
                              + QLatin1String(".sha1")));
        QVERIFY(QFile::copy(folder + QLatin1String("/metafiles.verified"), copy + QLatin1String("/metafiles.verified")));
        QTest::ignoreMessage(QtWarningMsg, "Unexpected checksum for file \"license.txt\"");
        QVERIFY(!Metadata(copy).isValid());
    }

    // The list of meta files read ahead of the check is taken only for the
    // index it was read from and the item at the place it was read at;
    // the files themselves are always checked.
    void preparedListHoldsOnlyForItsIndexAndPlace_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("valid");
        // The control row takes none of the branches below, so the list and the item still belong
        // together and the check has to pass.
        QTest::newRow("nothing changed") << QString() << true;
        QTest::newRow("marker removed since") << QStringLiteral("marker") << false;
        QTest::newRow("index lists one more file since") << QStringLiteral("index") << false;
        QTest::newRow("list of another item") << QStringLiteral("copy") << false;
    }

    // The order matters: the list is prepared first, then the item or its index changes, and only
    // then is the list handed to the item that is checked. This stands for a change that falls
    // between reading ahead and checking.
    void preparedListHoldsOnlyForItsIndexAndPlace()
    {
        QFETCH(QString, change);
        QFETCH(bool, valid);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("item"));
        makeItem(folder);
        const auto prepared = Metadata::prepareCheck(folder);
        QVERIFY(prepared);
        QString checked = folder;
        if (change == QLatin1String("marker")) {
            // The index is unchanged, so the list still names the right files. The failure has to
            // come from looking for the marker at the time of the check.
            QVERIFY(QFile::remove(folder + QLatin1String("/A/") + QString::fromLatin1(sha1Hex("License text one"))
                                  + QLatin1String(".sha1")));
            QTest::ignoreMessage(QtWarningMsg, "Unexpected checksum for file \"license.txt\"");
        } else if (change == QLatin1String("index")) {
            // The old list does not name de.qm. The expected warning about that file can only come
            // from the new index, which shows that the list was dropped.
            QVERIFY(writeFile(folder + QLatin1String("/Updates.xml"),
                              updatesXml(packageXml("A", "<Script>install.js</Script>"
                                                         "<Licenses><License name=\"L\" file=\"license.txt\"/></Licenses>"
                                                         "<Translations><Translation>de.qm</Translation></Translations>"),
                                         "<!-- one -->")));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Cannot open .*de\\.qm")));
        } else if (change == QLatin1String("copy")) {
            // The copy has the same index as the original, so comparing indexes is not enough to
            // tell the two apart. Only its licence differs; a check that followed the list back to
            // the original folder would find everything in order and pass.
            checked = dir.filePath(QStringLiteral("copy"));
            makeItem(checked);
            QVERIFY(writeFile(checked + QLatin1String("/A/license.txt"), "changed"));
            QTest::ignoreMessage(QtWarningMsg, "Unexpected checksum for file \"license.txt\"");
        }
        Metadata item(checked);
        // Has to come before isValid(), which is the call that makes use of the list.
        item.setPreparedCheck(prepared);
        QCOMPARE(item.isValid(), valid);
    }

    void itemMetaFileRules_data()
    {
        // The XML put inside the package element of the index; the files it may refer to are the
        // same for all rows.
        QTest::addColumn<QByteArray>("meta");
        QTest::addColumn<bool>("valid");
        QTest::newRow("no meta elements need no files") << QByteArray() << true;
        QTest::newRow("licence with empty file is skipped")
            << QByteArray("<Licenses><License name=\"x\" file=\"\"/></Licenses>") << true;
        // The file de.qm does exist in the package folder, but it was written without a marker,
        // and that alone makes the item invalid.
        QTest::newRow("translation without marker")
            << QByteArray("<Translations><Translation>de.qm</Translation></Translations>") << false;
        QTest::newRow("licence file leaving the package folder")
            << QByteArray("<Licenses><License name=\"x\" file=\"../../secret\"/></Licenses>") << false;
        QTest::newRow("user interface file missing")
            << QByteArray("<UserInterfaces><UserInterface>page.ui</UserInterface></UserInterfaces>") << false;
        // Script and licence may name the same file; one marker then serves both.
        QTest::newRow("script and licence with markers")
            << QByteArray("<Script>ok.txt</Script><Licenses><License name=\"x\" file=\"ok.txt\"/></Licenses>") << true;
        // The first script is in order, so this row fails only if the check goes on to the next
        // Script element.
        QTest::newRow("second script without marker")
            << QByteArray("<Script>ok.txt</Script><Script>missing.js</Script>") << false;
        // Unlike scripts, licence lists are not added up: missing.txt does not exist, yet the item
        // is valid because the second Licenses element is left out.
        QTest::newRow("only the first licence list counts")
            << QByteArray("<Licenses><License name=\"x\" file=\"ok.txt\"/></Licenses>"
                          "<Licenses><License name=\"y\" file=\"missing.txt\"/></Licenses>") << true;
    }

    // Builds an item with the single package P. writeMetaFile() stores a file together with its
    // marker while writeFile() stores the file alone, and the rows depend on that difference.
    void itemMetaFileRules()
    {
        QFETCH(QByteArray, meta);
        QFETCH(bool, valid);
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath(QStringLiteral("Updates.xml")), updatesXml(packageXml("P", meta))));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("P/de.qm")), "qm"));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("secret")), "x"));
        QVERIFY(writeMetaFile(dir.path(), QStringLiteral("secret"), "x"));
        QVERIFY(writeMetaFile(dir.filePath(QStringLiteral("P")), QStringLiteral("ok.txt"), "ok"));
        Metadata item(dir.path());
        // The rows fail with different warnings, so any text will do here. Valid rows must not
        // announce one, since a warning that does not come would fail them.
        if (!valid)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(".")));
        QCOMPARE(item.isValid(), valid);
    }

    void itemWithDamagedIndexIsInvalid_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("warning");
        // Cut off after the first package: the files it lists are in place,
        // but a damaged index never makes a valid item.
        const QByteArray xml = updatesXml(packageXml("P", "<Script>ok.txt</Script>") + packageXml("Q", QByteArray()));
        // The last "<PackageUpdate>" belongs to package Q. Keeping 10 characters of it ends the
        // text at "<PackageUp", after the complete package P.
        QTest::newRow("cut off") << xml.left(xml.lastIndexOf("<PackageUpdate>") + 10)
                                 << "^Cannot set document content:";
        // Read recursively, this overflows the stack of a pool thread.
        QTest::newRow("package name nested 100,000 levels deep")
            << updatesXml(packageXml(nestedElements(100000), "<Script>ok.txt</Script>"))
            << "^Cannot set document content: .*/Updates.xml: Elements are nested deeper than 256 levels at line 1, ";
    }

    // The file for package P and its marker are in place, so the index itself is the only reason
    // left for the item to fail.
    void itemWithDamagedIndexIsInvalid()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, warning);
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath(QStringLiteral("Updates.xml")), xml));
        QVERIFY(writeMetaFile(dir.filePath(QStringLiteral("P")), QStringLiteral("ok.txt"), "ok"));
        Metadata item(dir.path());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
        QVERIFY(!item.isValid());
        // Announced a second time because updatesDocument() reports the damage again after
        // isValid() did, and it returns a null document instead of the part that could be read.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
        QVERIFY(item.updatesDocument().isNull());
    }

    void itemPackageNameMustStayInside()
    {
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath(QStringLiteral("Updates.xml")),
                          updatesXml(packageXml("..", "<Script>s.js</Script>"))));
        QVERIFY(writeMetaFile(dir.path() + QLatin1String("/.."), QStringLiteral("s.js"), "x"));
        // The object can be made before its folder exists; the next two steps take the folder from
        // path() and fill it.
        Metadata item(dir.path() + QLatin1String("/sub"));
        QVERIFY(QDir().mkpath(item.path()));
        QVERIFY(QFile::copy(dir.filePath(QStringLiteral("Updates.xml")), item.path() + QLatin1String("/Updates.xml")));
        // The warning is about the name, not about a file that cannot be opened. From the folder
        // "sub", a package called ".." would lead to the folder above the item.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Unexpected package name")));
        QVERIFY(!item.isValid());
    }

    // First shows how the repository URL is stored and read back, then uses two items from the
    // same URL to show when one replaces the other.
    void itemRepositoryPathAndObsoletes()
    {
        QTemporaryDir dir;
        const QString oldFolder = dir.filePath(QStringLiteral("old"));
        const QString newFolder = dir.filePath(QStringLiteral("new"));
        makeItem(oldFolder, "old");
        makeItem(newFolder, "new");
        const QUrl url(QStringLiteral("http://127.0.0.1/repo with space"));

        Metadata oldItem(oldFolder);
        oldItem.setPersistentRepositoryPath(url);
        // The file holds the encoded form of the URL, in which each space is written as %20.
        QCOMPARE(readFile(oldFolder + QLatin1String("/repository.txt")), url.toEncoded());
        // The same URL again writes nothing.
        QVERIFY(QFile::remove(oldFolder + QLatin1String("/repository.txt")));
        oldItem.setPersistentRepositoryPath(url);
        QVERIFY(!QFile::exists(oldFolder + QLatin1String("/repository.txt")));
        // Switching to another URL and back makes the item write again. This is needed because the
        // file was removed above, and the next object has to find the first URL in it.
        oldItem.setPersistentRepositoryPath(QUrl(QStringLiteral("http://127.0.0.1/other")));
        oldItem.setPersistentRepositoryPath(url);

        Metadata reread(oldFolder);
        QCOMPARE(reread.persistentRepositoryPath(), QString::fromUtf8(url.toEncoded()));

        // An item obsoletes another when it is active, the other is not, and both belong to the
        // same repository URL. At first neither is active, so the answer is no both ways; after
        // setRepository() it is yes in one direction only. Two active items leave each other
        // alone.
        Metadata newItem(newFolder);
        QVERIFY(!newItem.obsoletes(&reread));
        QVERIFY(!reread.obsoletes(&newItem));
        newItem.setRepository(Ostra::Repository(url, false));
        QVERIFY(newItem.isActive());
        QVERIFY(newItem.obsoletes(&reread));
        QVERIFY(!reread.obsoletes(&newItem));
        Metadata otherActive(oldFolder);
        otherActive.setRepository(Ostra::Repository(url, false));
        QVERIFY(!newItem.obsoletes(&otherActive));
    }

    // The tag is found wherever it lies in a large index, also across the
    // pieces the index is read in (256 KiB).
    void itemRepositoryUpdates_data()
    {
        // The byte offset at which the tag starts. Zero means no filler, so the tag follows at the
        // first possible place, and a negative value means an index without the tag.
        QTest::addColumn<qsizetype>("padding");
        QTest::addColumn<bool>("contained");
        QTest::newRow("small index") << qsizetype(0) << true;
        // The tag "<RepositoryUpdate>" has 18 bytes, and a piece ends at 262144. With offset 1
        // just "<" lies in the first piece, with 9 half of the tag does, and with 17 all but the
        // closing ">".
        for (const qsizetype offset : { 1, 9, 17 }) {
            QTest::addRow("tag across the first piece end, %d bytes before it", int(offset))
                << qsizetype(256 * 1024 - offset) << true;
        }
        // 600 KiB is 614400, which lies between 524288 and 786432, the bounds of the third piece.
        QTest::newRow("tag in the third piece") << qsizetype(600 * 1024) << true;
        QTest::newRow("large index without the tag") << qsizetype(-1) << false;
    }

    // Puts the filler into an XML comment, so that the index stays well-formed at any size and can
    // still be parsed at the end.
    void itemRepositoryUpdates()
    {
        QFETCH(qsizetype, padding);
        QFETCH(bool, contained);
        QTemporaryDir dir;
        const QByteArray start("<Updates>\n<!--");
        QByteArray xml = start;
        // The opening text takes 14 bytes and the end of the comment 3, so the filler is 17 bytes
        // shorter than the wanted offset. For 262143 that is 262126, and 14 + 262126 + 3 gives
        // 262143 again. The lower bound of zero covers the small index, where the tag starts at
        // byte 17.
        xml += QByteArray(padding < 0 ? 700 * 1024 : std::max<qsizetype>(0, padding - start.size() - 3), 'x');
        xml += "-->";
        if (padding >= 0)
            xml += "<RepositoryUpdate>\n<Repository action=\"add\" url=\"x\"/>\n</RepositoryUpdate>";
        xml += "\n</Updates>";
        // Checks the test's own arithmetic: if the tag moved away from the piece border, the rows
        // would pass without testing it.
        if (padding > 0)
            QCOMPARE(xml.indexOf("<RepositoryUpdate>"), std::max<qsizetype>(padding, start.size() + 3));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("Updates.xml")), xml));
        Metadata item(dir.path());
        QCOMPARE(item.containsRepositoryUpdates(), contained);
        QCOMPARE(item.updatesDocument().documentElement().tagName(), QStringLiteral("Updates"));
    }

    // The cache.
    void emptyCache()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("cache"));
        {
            // The inner scope keeps the cache alive while its lock file is looked at; leaving the
            // scope removes the lock and writes the manifest read below.
            MetadataCache cache(path);
            QVERIFY2(cache.isValid(), qPrintable(cache.errorString()));
            QVERIFY(cache.items().isEmpty());
            QVERIFY(cache.errorString().isEmpty());
            const QString lock = path + QLatin1String("/cache.lock");
            QVERIFY(QFile::exists(lock));
            struct stat status;
            QCOMPARE(::stat(QFile::encodeName(lock).constData(), &status), 0);
            // The mask drops the file type bits that stat() returns along with the permissions.
            // What remains must let only the owner read and write.
            QCOMPARE(status.st_mode & 0777, mode_t(0600));
            // The lock file names its holder by process id, written as a decimal number.
            QCOMPARE(readFile(lock).trimmed(), QByteArray::number(qint64(::getpid())));
        }
        QVERIFY(!QFile::exists(path + QLatin1String("/cache.lock")));
        const QJsonObject written = manifest(path);
        QCOMPARE(written.value(QLatin1String("type")).toString(), QStringLiteral("Metadata"));
        QCOMPARE(written.value(QLatin1String("version")).toString(), QStringLiteral("1.2.0"));
        QVERIFY(written.value(QLatin1String("items")).toArray().isEmpty());
    }

    void invalidatedCacheRefuses()
    {
        // Made without a path, the cache has not been initialized, so it is invalid from the
        // start.
        MetadataCache cache;
        QVERIFY(!cache.isValid());
        // Each lambda returns true if the call got through, so a refusal is false in all six
        // cases. This is why the calls that return items are turned into a comparison. Passing a
        // null item to registerItem() also shows that the state of the cache is tested before the
        // item.
        const struct { std::function<bool()> call; const char *message; } cases[] = {
            { [&] { return cache.clear(); }, "Cannot clear invalidated cache." },
            { [&] { return cache.sync(); }, "Cannot synchronize invalidated cache." },
            { [&] { return !cache.items().isEmpty(); }, "Cannot retrieve items from invalidated cache." },
            { [&] { return cache.itemByChecksum("x") != nullptr; }, "Cannot retrieve item from invalidated cache." },
            { [&] { return cache.registerItem(nullptr); }, "Cannot register item to invalidated cache." },
            { [&] { return cache.removeItem("x"); }, "Cannot remove item from invalidated cache." },
        };
        for (const auto &c : cases) {
            QTest::ignoreMessage(QtWarningMsg, c.message);
            QVERIFY(!c.call());
            QCOMPARE(cache.errorString(), QString::fromLatin1(c.message));
        }
        QTest::ignoreMessage(QtWarningMsg, "Cannot initialize cache with empty path.");
        QVERIFY(!cache.initialize());
    }

    void registerReplaceAndReload()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("cache"));
        QByteArray checksum;
        {
            MetadataCache cache(path);
            // Made with new because a registered item passes to the cache; the test does not
            // delete it.
            auto *item = new Metadata(dir.filePath(QStringLiteral("fresh")));
            checksum = makeItem(item->path());
            QVERIFY2(cache.registerItem(item, false, MetadataCache::Move), qPrintable(cache.errorString()));
            // The cache names the folder after the item's checksum and updates the path in the
            // item, so the pointer can still be used after the move.
            QCOMPARE(item->path(), path + QLatin1Char('/') + QString::fromLatin1(checksum));
            QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("fresh"))));
            QCOMPARE(cache.itemByChecksum(checksum), item);
            QCOMPARE(cache.itemByPath(item->path()), item);

            // The same checksum again: refused without replace, accepted with it.
            auto *copy = new Metadata(dir.filePath(QStringLiteral("again")));
            makeItem(copy->path());
            // An extra file in the cached folder shows whether replacing exchanges the whole
            // folder or merely writes over the files in it.
            QVERIFY(writeFile(item->path() + QLatin1String("/stale-marker"), "x"));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("An item with the same checksum already exists")));
            QVERIFY(!cache.registerItem(copy, false, MetadataCache::Copy));
            // The refused item still belongs to the test and is simply registered again. It then
            // takes the place of the first one, so only copy is used from here on.
            QVERIFY(cache.registerItem(copy, true, MetadataCache::Copy));
            QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("again"))));
            QVERIFY(!QFileInfo::exists(copy->path() + QLatin1String("/stale-marker")));
            QCOMPARE(cache.items().size(), 1);

            // An invalid item is refused and stays with its creator.
            Metadata broken(dir.filePath(QStringLiteral("broken")));
            // Two warnings are expected: the item reports the file it cannot open, then the cache
            // reports that it refuses the item.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Cannot open")));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Cannot register invalid item")));
            QVERIFY(!cache.registerItem(&broken));
        }
        QCOMPARE(manifest(path).value(QLatin1String("items")).toArray(),
                 QJsonArray({ QString::fromLatin1(checksum) }));
        // Possible only after the first cache has gone out of scope, because its lock would keep
        // this one out. The item is found again through the manifest alone.
        MetadataCache reopened(path);
        QVERIFY(reopened.isValid());
        QCOMPARE(reopened.items().size(), 1);
        QVERIFY(reopened.itemByChecksum(checksum)->isValid());
    }

    // A manifest that would list the same items is not written again: a run
    // that takes everything from the cache writes nothing.
    // A manifest that cannot be made is reported as the cache always did:
    // nothing of it could be opened.
    void manifestThatCannotBeWritten()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("cache"));
        MetadataCache cache(path);
        auto *item = new Metadata(dir.filePath(QStringLiteral("fresh")));
        makeItem(item->path());
        QVERIFY2(cache.registerItem(item, false, MetadataCache::Move), qPrintable(cache.errorString()));
        // A folder with the manifest's name blocks the file whatever rights the test runs with.
        // mkpath() would fail on an existing file, so this step also relies on registerItem()
        // leaving the manifest to sync().
        QVERIFY(QDir().mkpath(path + QLatin1String("/manifest.json")));
        QVERIFY(!cache.sync());
        QCOMPARE(cache.errorString(), QStringLiteral("Cannot open manifest file: It is a directory."));
    }

    void unchangedManifestIsNotRewritten()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("cache"));
        // A changed inode is the sign of a rewrite, which works because the cache puts a new file
        // in place of the old one. The value -1 stands for no manifest.
        const auto inode = [&path] {
            struct stat st;
            return ::stat(QFile::encodeName(path + QLatin1String("/manifest.json")).constData(), &st) == 0
                ? qint64(st.st_ino) : qint64(-1);
        };
        qint64 written = -1;
        {
            MetadataCache cache(path);
            auto *item = new Metadata(dir.filePath(QStringLiteral("fresh")));
            makeItem(item->path());
            QVERIFY2(cache.registerItem(item, false, MetadataCache::Move), qPrintable(cache.errorString()));
            QVERIFY(cache.sync());
            written = inode();
            // Without this, a manifest that was not written at all would compare equal as -1 both
            // times.
            QVERIFY(written >= 0);
            QVERIFY(cache.sync());
            QCOMPARE(inode(), written);
        }
        // Closing the cache must not replace the file either when the list is the same.
        QCOMPARE(inode(), written);
        {
            MetadataCache reopened(path);
            QCOMPARE(reopened.items().size(), 1);
            QVERIFY(reopened.sync());
            QCOMPARE(inode(), written);

            auto *second = new Metadata(dir.filePath(QStringLiteral("second")));
            // Another tag gives another checksum, so the list grows to two items and the manifest
            // has to be replaced.
            makeItem(second->path(), "two");
            QVERIFY(reopened.registerItem(second, false, MetadataCache::Move));
            QVERIFY(reopened.sync());
            QVERIFY(inode() != written);
            QCOMPARE(manifest(path).value(QLatin1String("items")).toArray().size(), 2);
        }
        // A manifest removed behind the cache's back is written again.
        {
            MetadataCache reopened(path);
            QVERIFY(reopened.sync());
            QCOMPARE(manifest(path).value(QLatin1String("items")).toArray().size(), 2);
        }
    }

    void itemInvalidAfterMoveIsNotTaken()
    {
        QTemporaryDir dir;
        MetadataCache cache(dir.filePath(QStringLiteral("cache")));
        // Valid where it is (its marker sits outside the package folder
        // reached through a link), invalid once moved.
        const QString folder = dir.filePath(QStringLiteral("item"));
        makeItem(folder);
        QVERIFY(QFile::rename(folder + QLatin1String("/A"), dir.filePath(QStringLiteral("A-real"))));
        // A relative link is resolved from the folder it lies in. In "item" it leads to A-real
        // beside it; once the item lies inside the cache folder, the same link leads to an A-real
        // there, which does not exist.
        QVERIFY(QFile::link(QStringLiteral("../A-real"), folder + QLatin1String("/A")));
        // Lives on the stack, which is possible only because a refused item stays with its
        // creator.
        Metadata item(folder);
        QVERIFY(item.isValid());
        cache.setType(QStringLiteral("Metadata"));
        const QString errorBefore = cache.errorString();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Cannot open")));
        QVERIFY(!cache.registerItem(&item, false, MetadataCache::Move));
        // The refusal shows in the return value and in the item's own warning; the error text of
        // the cache remains what it was before the call.
        QCOMPARE(cache.errorString(), errorBefore);
        QVERIFY(cache.items().isEmpty());
    }

    void discardedManifests_data()
    {
        QTest::addColumn<QByteArray>("content");
        // The %1 is replaced by the checksum of an item that is really there, so only the type or
        // the version can be the reason for dropping the list.
        QTest::newRow("other type") << QByteArray("{\"type\":\"Other\",\"version\":\"1.2.0\",\"items\":[\"%1\"]}");
        QTest::newRow("version 1.2 is not 1.2.0") << QByteArray("{\"type\":\"Metadata\",\"version\":\"1.2\",\"items\":[\"%1\"]}");
    }

    void discardedManifests()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QByteArray checksum = makeItem(dir.filePath(QStringLiteral("tmp")));
        // The folder can get its final name only now, since the checksum is known once the item
        // has been made.
        QVERIFY(QDir().rename(dir.filePath(QStringLiteral("tmp")), dir.filePath(QString::fromLatin1(checksum))));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("manifest.json")), content.replace("%1", checksum)));
        {
            MetadataCache cache(dir.path());
            QVERIFY(cache.isValid());
            QVERIFY(cache.items().isEmpty());
        }
        // Dropping a manifest does not delete the folders it named. They stay on disk, but the
        // manifest left after closing no longer lists them.
        QVERIFY(QFileInfo::exists(dir.filePath(QString::fromLatin1(checksum))));
        QVERIFY(manifest(dir.path()).value(QLatin1String("items")).toArray().isEmpty());
    }

    void manifestItemsMustBeChecksums()
    {
        QTemporaryDir dir;
        const QByteArray checksum = makeItem(dir.filePath(QStringLiteral("cache/tmp")));
        QVERIFY(QDir().rename(dir.filePath(QStringLiteral("cache/tmp")),
                              dir.filePath(QStringLiteral("cache/") + QString::fromLatin1(checksum))));
        // A complete item outside the cache, so that it can be refused only for the way it is
        // named and not for its content.
        makeItem(dir.filePath(QStringLiteral("victim")));
        // Of the three entries, the first leads out of the cache folder and the second has the
        // right checksum in capital letters. Only the third, in the lower case used for the folder
        // name, may be taken.
        QVERIFY(writeFile(dir.filePath(QStringLiteral("cache/manifest.json")),
                          "{\"type\":\"Metadata\",\"version\":\"1.2.0\",\"items\":[\"../victim\",\""
                              + checksum.toUpper() + "\",\"" + checksum + "\"]}"));
        MetadataCache cache(dir.filePath(QStringLiteral("cache")));
        QVERIFY(cache.isValid());
        QCOMPARE(cache.items().size(), 1);
        QVERIFY(cache.itemByChecksum(checksum));
        // clear() deletes the folders of its items, so accepting "../victim" would delete a folder
        // beside the cache.
        QVERIFY(cache.clear());
        QVERIFY2(QFileInfo::exists(dir.filePath(QStringLiteral("victim/Updates.xml"))), "clear left the cache");
    }

    void clearRemovesEverything()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("cache"));
        MetadataCache cache(path);
        for (const char *tag : { "one", "two" }) {
            auto *item = new Metadata(dir.filePath(QString::fromLatin1(tag)));
            makeItem(item->path(), tag);
            QVERIFY(cache.registerItem(item, false, MetadataCache::Move));
        }
        // Writes a manifest first, so that clear() has this file to remove as well as the two item
        // folders.
        QVERIFY(cache.sync());
        QVERIFY(cache.clear());
        // After clear() the object no longer counts as a valid cache, just like one that was made
        // without a path.
        QVERIFY(!cache.isValid());
        QVERIFY2(!QFileInfo::exists(path), "the empty cache folder is removed");
    }

    void obsoleteItems()
    {
        QTemporaryDir dir;
        MetadataCache cache(dir.filePath(QStringLiteral("cache")));
        const QUrl url(QStringLiteral("http://127.0.0.1/repo"));
        auto *old = new Metadata(dir.filePath(QStringLiteral("old")));
        makeItem(old->path(), "old");
        auto *unrelated = new Metadata(dir.filePath(QStringLiteral("unrelated")));
        makeItem(unrelated->path(), "unrelated");
        auto *fresh = new Metadata(dir.filePath(QStringLiteral("fresh")));
        makeItem(fresh->path(), "fresh");
        QVERIFY(cache.registerItem(old, false, MetadataCache::Move));
        QVERIFY(cache.registerItem(unrelated, false, MetadataCache::Move));
        QVERIFY(cache.registerItem(fresh, false, MetadataCache::Move));
        // Set after registering, so the URL is stored with the item at its place in the cache. The
        // active item has the same URL as old and a different one from unrelated, which leaves old
        // as the only obsolete item.
        old->setPersistentRepositoryPath(url);
        unrelated->setPersistentRepositoryPath(QUrl(QStringLiteral("http://127.0.0.1/other")));
        fresh->setRepository(Ostra::Repository(url, false));
        QCOMPARE(cache.obsoleteItems(), QList<Metadata *>({ old }));
    }

    void secondProcessIsLockedOut()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("cache"));
        QProcess holder;
        // A separate program holds the cache, so that the lock is tested between two processes
        // rather than two objects in one.
        holder.start(QStringLiteral(OKT_CACHE_LOCK_HOLDER), { path });
        QVERIFY(holder.waitForStarted());
        // The helper prints its line once it has the cache. Going on before that would turn the
        // test into a race for the lock.
        QVERIFY(holder.waitForReadyRead(10000));
        QCOMPARE(holder.readLine().trimmed(), QByteArray("LOCKED"));

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Cannot initialize cache: ")));
        // The constructor already tries to take the lock. When that fails, the object stays
        // usable, and initialize() can try again with the same path later.
        MetadataCache cache(path);
        QVERIFY(!cache.isValid());
        QVERIFY2(cache.errorString().startsWith(QStringLiteral("Cannot initialize cache: Cannot obtain the lock for file \"%1/cache.lock\"").arg(path)),
                 qPrintable(cache.errorString()));

        // The end of its input tells the helper to stop. Waiting for its exit ensures that the
        // lock is free before the next attempt.
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(10000));
        QCOMPARE(holder.exitCode(), 0);
        QVERIFY2(cache.initialize(), qPrintable(cache.errorString()));

        // And the other way round: this process holds it, the helper fails.
        QProcess second;
        second.start(QStringLiteral(OKT_CACHE_LOCK_HOLDER), { path });
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitCode(), 1);
        // The helper reports the same error as the cache did here, with its own word in front.
        QVERIFY(second.readAll().startsWith("FAILED Cannot initialize cache: Cannot obtain the lock"));
    }

private:
    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        // A file that cannot be opened gives the same empty result as an empty file, so a test
        // that expects content fails at its comparison.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

// Runs the tests with a core application only, which is enough for the processes started here and
// needs no display.
QTEST_GUILESS_MAIN(tst_MetadataCache)
#include "tst_metadatacache.moc"
