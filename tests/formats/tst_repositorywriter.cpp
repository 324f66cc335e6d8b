/*
 * Runs repository building and updating on small package trees and compares the resulting
 * Updates.xml, archives and error texts with exact expectations. Package folders are read into a
 * PackageInfoVector, archiveComponentData packs the data and records the archives in it, and
 * copyMetaData turns those records into an index inside a separate meta directory. Later tests
 * pack that metadata per component or into one unified archive, read repositories back, and run
 * gatherPackages and generateRepository as one sequence. The test class has no fields, and tests
 * that touch the disk build their state in temporary directories, so no test relies on what
 * another one left behind.
 */
#include "packagefixture.h"

#include <formats/tools/binaryformat.h>
#include <formats/tools/dataarchives.h>
#include <formats/tools/metaarchives.h>
#include <formats/tools/metadatawriter.h>
#include <formats/tools/packageinfo.h>
#include <formats/tools/repositoryformat.h>
#include <formats/tools/repositorygen.h>
#include <formats/tools/repositorypackages.h>
#include <foundation/errors.h>

#include <QtCore/QDateTime>
#include <QtCore/QDirIterator>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>
#include <QtCore/QStorageInfo>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <QtXml/QDomDocument>

using namespace OstraTools;
using namespace Fixture;

namespace {

// Turns a thrown Ostra::Error into a plain string, so that a test can compare the text. A normal
// return gives a null QString, which is why callers read an empty result as success. Exceptions of
// other types pass through and are not mistaken for the expected error.
template <typename F>
QString errorOf(F &&function)
{
    try {
        function();
    } catch (const Ostra::Error &error) {
        return error.message();
    }
    return QString();
}

// The list is empty, so ExcludeListed has nothing to leave out and the packages in the directory
// are read unfiltered.
PackageInfoVector readPackages(const QString &directory)
{
    QStringList filter;
    return readPackageDirectories({ directory }, filter, ExcludeListed, {});
}

} // namespace

// Qt Test calls the private slots by itself, and a slot with a twin ending in _data runs once for
// each row that twin adds. QVERIFY and QCOMPARE leave only the function they stand in, so the
// lambdas here hand back a value or a message and the checks stay in the slot itself, where a
// failure really ends the test.
class tst_RepositoryWriter : public QObject
{
    Q_OBJECT

private slots:
    // Builds an index where the repository has none yet. A carries nearly every kind of child
    // element together with the files they point to, B carries just a version and a date, so the
    // two entries show what is copied, what is reordered and what is filled in.
    void newIndex()
    {
        QTemporaryDir dir;
        const QString packages = dir.filePath(QStringLiteral("packages"));
        // The order matters here: Name stands after the display names and the description, and
        // Default stands last, so the sequence checked further down can't come from copying the
        // elements as they stand. The XML comment must leave no trace in the index.
        QVERIFY(writePackage(packages, QStringLiteral("A"),
            "<DisplayName>Alpha</DisplayName>\n"
            "<DisplayName xml:lang=\"de\">Alpha de</DisplayName>\n"
            "<Description>Nested <b>bold</b> text</Description>\n"
            "<!-- a comment -->\n"
            "<Name>A</Name>\n"
            "<Version inheritVersionFrom=\"B\">1.0</Version>\n"
            "<ReleaseDate>2024-05-17</ReleaseDate>\n"
            "<Script postLoad=\"true\">installscript.qs</Script>\n"
            "<UserInterfaces><UserInterface>*.ui</UserInterface></UserInterfaces>\n"
            "<Translations><Translation>de.qm</Translation><Translation>fr.qm</Translation></Translations>\n"
            "<Licenses><License name=\"Terms\" file=\"license.txt\" priority=\"1\"/></Licenses>\n"
            "<Operations><Operation name=\"Mkdir\"><Argument>@TargetDir@/x</Argument></Operation></Operations>\n"
            "<Default>true</Default>"));
        const QString meta = packages + QStringLiteral("/A/meta/");
        QVERIFY(writeFile(meta + QStringLiteral("installscript.qs"), "function Component() {}"));
        QVERIFY(writeFile(meta + QStringLiteral("page.ui"), "<ui/>"));
        QVERIFY(writeFile(meta + QStringLiteral("de.qm"), "de"));
        QVERIFY(writeFile(meta + QStringLiteral("fr.qm"), "fr"));
        QVERIFY(writeFile(meta + QStringLiteral("license.txt"), "terms"));
        QVERIFY(writeFile(meta + QStringLiteral("license_de.txt"), "terms de"));
        // One file lies loose in the data folder and one two levels deep. Loose files end up
        // together in content.7z, while the top folder sub becomes an archive of its own, sub.7z.
        // Their lengths, 5 and 7 bytes, return in the size check below.
        QVERIFY(writeFile(packages + QStringLiteral("/A/data/readme.txt"), "12345"));
        QVERIFY(writeFile(packages + QStringLiteral("/A/data/sub/deeper/f.bin"), "1234567"));
        QVERIFY(writePackage(packages, QStringLiteral("B"),
                             "<Version>2.0</Version><ReleaseDate>2024-01-01</ReleaseDate>"));

        PackageInfoVector infos = readPackages(packages);
        const QString repository = dir.filePath(QStringLiteral("repository"));
        // Has to run before copyMetaData: it fills dataFiles in infos, and the archive names and
        // sizes in the index are checked against those records.
        archiveComponentData({ packages }, repository, infos, QStringLiteral("7z"), Normal);
        // An expected message must be announced before the call that prints it. The test also
        // fails if the message does not come, so this line checks the fallback for B's missing
        // DisplayName and does more than keep the log quiet. The text has to match to the last
        // blank.
        QTest::ignoreMessage(QtWarningMsg,
                             "No DisplayName tag found at B , using component Name instead.");
        const QString metaDir = dir.filePath(QStringLiteral("meta"));
        copyMetaData(metaDir, repository, infos, QStringLiteral("App"), QStringLiteral("3.1"));

        const QDomDocument document = parseXml(metaDir + QStringLiteral("/Updates.xml"));
        const QDomElement root = document.documentElement();
        // The comparison covers the order as well as the names: the three header elements first,
        // then one PackageUpdate for each package.
        QCOMPARE(childTags(root), QStringList({ QStringLiteral("ApplicationName"),
                                                QStringLiteral("ApplicationVersion"),
                                                QStringLiteral("Checksum"),
                                                QStringLiteral("PackageUpdate"),
                                                QStringLiteral("PackageUpdate") }));
        QCOMPARE(root.firstChildElement(QStringLiteral("ApplicationName")).text(), QStringLiteral("App"));
        QCOMPARE(root.firstChildElement(QStringLiteral("Checksum")).text(), QStringLiteral("true"));

        const QDomElement a = packageUpdate(document, QStringLiteral("A"));
        // Name moves to the front and the plain elements follow in their package.xml order, so
        // Default comes right after Script although it was written last. Next come the two
        // computed elements, UpdateFile and DownloadableArchives, and the elements with children
        // close the entry.
        QCOMPARE(childTags(a), QStringList({
            QStringLiteral("Name"), QStringLiteral("DisplayName"), QStringLiteral("DisplayName"),
            QStringLiteral("Description"), QStringLiteral("Version"), QStringLiteral("ReleaseDate"),
            QStringLiteral("Script"), QStringLiteral("Default"), QStringLiteral("UpdateFile"),
            QStringLiteral("DownloadableArchives"), QStringLiteral("UserInterfaces"),
            QStringLiteral("Translations"), QStringLiteral("Licenses"), QStringLiteral("Operations") }));
        QCOMPARE(a.firstChildElement(QStringLiteral("Description")).text(), QStringLiteral("Nested bold text"));
        // text() also gathers the text of nested elements, so the comparison above would pass even
        // with the b element still in place. This check proves that the markup itself is gone.
        QVERIFY(a.firstChildElement(QStringLiteral("Description")).firstChildElement().isNull());
        QCOMPARE(a.firstChildElement(QStringLiteral("Version")).attribute(QStringLiteral("inheritVersionFrom")),
                 QStringLiteral("B"));
        QCOMPARE(a.firstChildElement(QStringLiteral("Script")).attribute(QStringLiteral("postLoad")),
                 QStringLiteral("true"));
        // Archives are listed by bare file name, without the version prefix they have on disk, and
        // the folder's archive comes before the one with the loose files.
        QCOMPARE(a.firstChildElement(QStringLiteral("DownloadableArchives")).text(),
                 QStringLiteral("sub.7z,content.7z"));
        // The pattern *.ui from package.xml is replaced by the names of the files it matched, so
        // the index names concrete files.
        QCOMPARE(a.firstChildElement(QStringLiteral("UserInterfaces")).text(), QStringLiteral("page.ui"));
        QCOMPARE(a.firstChildElement(QStringLiteral("Translations")).text(), QStringLiteral("de.qm,fr.qm"));
        const QDomElement license = a.firstChildElement(QStringLiteral("Licenses")).firstChildElement();
        QCOMPARE(license.attribute(QStringLiteral("priority")), QStringLiteral("1"));
        QCOMPARE(a.firstChildElement(QStringLiteral("Operations")).firstChildElement()
                     .firstChildElement(QStringLiteral("Argument")).text(),
                 QStringLiteral("@TargetDir@/x"));

        // Sizes: the data folder is gone from the repository, so the archives
        // count as download size and their members as installed size.
        const QDomElement updateFile = a.firstChildElement(QStringLiteral("UpdateFile"));
        QCOMPARE(updateFile.attribute(QStringLiteral("OS")), QStringLiteral("Any"));
        // The two data files give 5 + 7 bytes. Each of the two archives also has a .sha1 file next
        // to it, holding a SHA-1 digest in hex, which is 40 characters long: 5 + 7 + 40 + 40 = 92.
        QCOMPARE(updateFile.attribute(QStringLiteral("UncompressedSize")).toULongLong(),
                 quint64(5 + 7 + 40 + 40));
        quint64 archives = 0;
        // dataFiles lists the .sha1 files along with the archives, so the download size expected
        // here includes both.
        for (const QString &file : std::as_const(infos.at(0).dataFiles))
            archives += QFileInfo(file).size();
        QCOMPARE(updateFile.attribute(QStringLiteral("CompressedSize")).toULongLong(), archives);

        // license_de.txt is not named in package.xml, yet it is copied along with license.txt. The
        // exact list also shows that package.xml itself stays behind.
        QCOMPARE(QDir(metaDir + QStringLiteral("/A")).entryList(QDir::Files, QDir::Name),
                 QStringList({ QStringLiteral("de.qm"), QStringLiteral("fr.qm"),
                               QStringLiteral("installscript.qs"), QStringLiteral("license.txt"),
                               QStringLiteral("license_de.txt"), QStringLiteral("page.ui") }));

        const QDomElement b = packageUpdate(document, QStringLiteral("B"));
        // The DisplayName made up for B is added behind the elements it brought along, just before
        // UpdateFile. B has no data folder, hence there is no DownloadableArchives element.
        QCOMPARE(childTags(b), QStringList({ QStringLiteral("Name"), QStringLiteral("Version"),
                                             QStringLiteral("ReleaseDate"),
                                             QStringLiteral("DisplayName"),
                                             QStringLiteral("UpdateFile") }));
        QCOMPARE(b.firstChildElement(QStringLiteral("DisplayName")).text(), QStringLiteral("B"));

        // Written without declaration, one blank per level.
        const QByteArray text = readFile(metaDir + QStringLiteral("/Updates.xml"));
        // Checked on the raw bytes, because a parsed document shows neither the indentation nor
        // whether there was a declaration.
        QVERIFY(text.startsWith("<Updates>\n <ApplicationName>App</ApplicationName>\n"));
    }

    // Several packages' archives are written side by side: each archive is
    // byte for byte the one written alone, and the packages record their
    // archives and checksums in the order one package after another gives.
    void archivesSideBySideAsOneAtATime()
    {
        QTemporaryDir dir;
        const QString packages = dir.filePath(QStringLiteral("packages"));
        const QString scratch = dir.filePath(QStringLiteral("scratch"));
        // The fixed seed gives the same file contents in each run, so a failure can be repeated.
        // The lambda captures the generator by reference and moves it on with each call, which
        // makes the files differ from one another.
        QRandomGenerator generator(5);
        const auto bytes = [&generator](qsizetype size) {
            // The buffer may start uninitialized because the loop writes each byte. bounded(16)
            // gives 0 to 15, so the letters run from a to p.
            QByteArray data(size, Qt::Uninitialized);
            for (char &c : data)
                c = char(generator.bounded(16) + 'a'); // compressible, so the coder has work
            return data;
        };
        const QStringList names { QStringLiteral("P0"), QStringLiteral("P1"), QStringLiteral("P2"), QStringLiteral("P3") };
        for (const QString &name : names) {
            QVERIFY(writePackage(packages, name, basicPackage(name.toUtf8(), "1.0")));
            const QString data = packages + QLatin1Char('/') + name + QStringLiteral("/data/");
            // Each package gets the four cases that are treated differently: a folder with a
            // subfolder, a folder with a capital initial, a loose file and a file that is an
            // archive already.
            QVERIFY(writeFile(data + QStringLiteral("alpha/a.bin"), bytes(300000)));
            QVERIFY(writeFile(data + QStringLiteral("alpha/sub/b.bin"), bytes(2000)));
            QVERIFY(writeFile(data + QStringLiteral("Beta/c.bin"), bytes(100000)));
            QVERIFY(writeFile(data + QStringLiteral("loose.txt"), bytes(5000)));
            // The source of the ready archive is kept outside the packages tree, otherwise it
            // would be packed as package data too.
            QVERIFY(writeFile(scratch + QLatin1Char('/') + name + QStringLiteral("/r.txt"), bytes(1000)));
            QVERIFY(makeArchive(data + QStringLiteral("ready.tar.gz"), { scratch + QLatin1Char('/') + name + QStringLiteral("/r.txt") }));
        }

        // An archive keeps its files' and folders' access times, which the
        // first read of a new file moves on (relatime): all is read once
        // before either writer.
        QDirIterator files(packages, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext())
            readFile(files.next());

        PackageInfoVector infos = readPackages(packages);
        QCOMPARE(infos.size(), names.size());
        // Has to be set before archiving, since the digests are gathered while the archives are
        // written and contentSha1 is compared below. The loop takes references in order to change
        // the records themselves and not copies.
        for (PackageInfo &info : infos)
            info.writeContentSha1 = true;
        const QString repository = dir.filePath(QStringLiteral("repository"));
        archiveComponentData({ packages }, repository, infos, QStringLiteral("7z"), Normal);

        // The same archives, one after another.
        const QString alone = dir.filePath(QStringLiteral("alone"));
        for (qsizetype i = 0; i < infos.size(); ++i) {
            const PackageInfo &info = infos.at(i);
            const QString data = packages + QLatin1Char('/') + info.name + QStringLiteral("/data/");
            // The path ends in a version, not in a folder: appending alpha.7z to it gives
            // repository/P0/1.0alpha.7z. That is why only the folder named after the package is
            // created for the second set.
            const QString written = repository + QLatin1Char('/') + info.name + QStringLiteral("/1.0");
            const QString single = alone + QLatin1Char('/') + info.name + QStringLiteral("/1.0");
            QVERIFY(QDir().mkpath(alone + QLatin1Char('/') + info.name));
            createArchive(single + QStringLiteral("alpha.7z"), { data + QStringLiteral("alpha") }, Normal);
            createArchive(single + QStringLiteral("Beta.7z"), { data + QStringLiteral("Beta") }, Normal);
            createArchive(single + QStringLiteral("content.7z"), { data + QStringLiteral("loose.txt") }, Normal);
            // A file that is already an archive is taken over unchanged and gets only the version
            // prefix, so a plain copy is the right counterpart.
            QVERIFY(QFile::copy(data + QStringLiteral("ready.tar.gz"), single + QStringLiteral("ready.tar.gz")));

            // Folders and ready archives come first, sorted without regard to case, as alpha
            // before Beta shows; a comparison by character code would put the capital first.
            // content.7z with the loose files closes the list, although it would sort between Beta
            // and ready.
            const QStringList order { QStringLiteral("alpha.7z"), QStringLiteral("Beta.7z"),
                                      QStringLiteral("ready.tar.gz"), QStringLiteral("content.7z") };
            QStringList expectedFiles;
            QString expectedSha1; // the digests one after another
            for (const QString &archive : order) {
                // dataFiles holds each archive followed directly by its .sha1 file, so four
                // archives make eight entries. contentSha1 joins the digests of the archives
                // alone, four times 40 characters with no separator. Both depend on the order, so
                // a package whose archives were recorded as they happened to finish would fail
                // here.
                expectedFiles << written + archive << written + archive + QStringLiteral(".sha1");
                expectedSha1 += QString::fromLatin1(sha1Hex(single + archive));
                // Compared by hand and not with QCOMPARE, so that a failure names the archive
                // instead of printing binary data.
                QVERIFY2(readFile(written + archive) == readFile(single + archive), qPrintable(written + archive));
                QCOMPARE(readFile(written + archive + QStringLiteral(".sha1")), sha1Hex(single + archive));
            }
            QCOMPARE(info.name, names.at(i));
            QCOMPARE(info.dataFiles, expectedFiles);
            QCOMPARE(info.contentSha1, expectedSha1);
        }
    }

    void releaseDateForReaders()
    {
        // Readers drop an index whose PackageUpdate has no ReleaseDate: a
        // package.xml without one (or with an empty one) gets today's date,
        // as the package reader announces.
        QTemporaryDir dir;
        // The records are filled in by hand with name, version and directory only, so the date in
        // the index can't have come from a field of PackageInfo set here.
        PackageInfoVector infos;
        for (const char *children : { "<DisplayName>C</DisplayName><Version>1.0</Version>",
                                      "<DisplayName>D</DisplayName><Version>1.0</Version>"
                                      "<ReleaseDate></ReleaseDate>" }) {
            PackageInfo info;
            // The vector is empty in the first pass, which therefore makes C, the package without
            // the element. The second pass finds one entry and makes D, the package with the empty
            // element. This works only because the record is appended at the end of the loop.
            info.name = infos.isEmpty() ? QStringLiteral("C") : QStringLiteral("D");
            info.version = QStringLiteral("1.0");
            info.directory = dir.filePath(info.name);
            QVERIFY(writePackage(dir.path(), info.name, children));
            infos.append(info);
        }
        const QString metaDir = dir.filePath(QStringLiteral("meta"));
        copyMetaData(metaDir, dir.filePath(QStringLiteral("repo")), infos, QStringLiteral("App"),
                     QStringLiteral("1"));
        const QDomDocument document = parseXml(metaDir + QStringLiteral("/Updates.xml"));
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        for (const QString &name : { QStringLiteral("C"), QStringLiteral("D") }) {
            const QDomElement update = packageUpdate(document, name);
            // Exactly one element is allowed, so D's empty ReleaseDate has to be filled or
            // replaced; a second one added next to it would fail.
            QCOMPARE(update.elementsByTagName(QStringLiteral("ReleaseDate")).size(), 1);
            QCOMPARE(update.firstChildElement(QStringLiteral("ReleaseDate")).text(), today);
        }
    }

    // Each row takes a complete package description and adds one fault, so the expected error
    // can't stem from anything else. The messages are compared in full, so their spacing and
    // punctuation count. Besides %1 they may contain <meta>, which the test replaces with the
    // package's meta folder.
    void brokenDescriptions_data()
    {
        QTest::addColumn<QByteArray>("children");
        QTest::addColumn<QString>("error"); // %1 = package.xml, native separators

        const QByteArray base = basicPackage("A", "1.0");
        QTest::newRow("Default and Virtual")
            << QByteArray(base + "<Default>false</Default><Virtual>true</Virtual>")
            << QStringLiteral("Error: <Default> and <Virtual> elements are mutually exclusive in "
                              "file \"%1\".");
        QTest::newRow("Default and Checkable")
            << QByteArray(base + "<Checkable>true</Checkable><Default>true</Default>")
            << QStringLiteral("Error: <Default> and <Checkable>elements are mutually exclusive in "
                              "file \"%1\".");
        QTest::newRow("licence pattern matches nothing")
            << QByteArray(base + "<Licenses><License name=\"L\" file=\"gone.txt\"/></Licenses>")
            << QStringLiteral("Cannot find any license matching \"gone.txt\" while copying license of \"A\" "
                              "(<License> in \"<meta>/package.xml\").");
        QTest::newRow("form pattern matches nothing")
            << QByteArray(base + "<UserInterfaces><UserInterface>x.ui</UserInterface></UserInterfaces>")
            << QStringLiteral("Cannot find any user interface matching \"x.ui\" while copying user "
                              "interface of \"A\" (<UserInterface> in \"<meta>/package.xml\").");
        QTest::newRow("translation missing")
            << QByteArray(base + "<Translations><Translation>de.qm</Translation></Translations>")
            << QStringLiteral("Cannot find any translation matching \"de.qm\" while copying "
                              "translation of \"A\" (<Translation> in \"<meta>/package.xml\").");
        QTest::newRow("script missing")
            << QByteArray(base + "<Script>none.qs</Script>")
            << QStringLiteral("Cannot open component script at \"<meta>/none.qs\".");
    }

    // readPackages runs outside errorOf on purpose: reading these packages has to succeed, and the
    // error must come from copyMetaData.
    void brokenDescriptions()
    {
        QFETCH(QByteArray, children);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString packages = dir.filePath(QStringLiteral("packages"));
        QVERIFY(writePackage(packages, QStringLiteral("A"), children));
        const QString packageXml = packages + QStringLiteral("/A/meta/package.xml");
        PackageInfoVector infos = readPackages(packages);
        const QString message = errorOf([&] {
            copyMetaData(dir.filePath(QStringLiteral("meta")), dir.filePath(QStringLiteral("repo")),
                         infos, QStringLiteral("App"), QStringLiteral("1"));
        });
        // replace() changes the string it is called on, hence the copy of error. The two
        // placeholders differ in form: <meta> becomes a path with forward slashes, while %1 gets
        // the separators of the platform.
        QCOMPARE(message, QString(error).replace(QStringLiteral("<meta>"), packages + QStringLiteral("/A/meta"))
                              .replace(QStringLiteral("%1"), QDir::toNativeSeparators(packageXml)));
        // A failed run must not leave an index behind that looks like a finished one.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("meta/Updates.xml"))));
    }

    // The kind tells the test what to damage. The expected text may be just the beginning of the
    // message, as some messages go on with a reason from the operating system or the archive
    // handler.
    void recordErrors_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error"); // %1 = the file in question
        // The column follows from the text the test writes: <Package> and <Version> have 9
        // characters each and the digit 1 adds one more, so the input ends at 9 + 9 + 1 = 19.
        QTest::newRow("package.xml not well-formed") << QStringLiteral("xml")
            << QStringLiteral("Cannot parse \"%1\": line: 1, column: 19: Premature end of document. (A)");
        QTest::newRow("package.xml missing") << QStringLiteral("missing")
            << QStringLiteral("Cannot open file \"%1\" for reading: ");
        QTest::newRow("saved element not well-formed") << QStringLiteral("saved")
            << QStringLiteral("Cannot restore \"PackageUpdate\" description for node A");
        QTest::newRow("meta archive unreadable") << QStringLiteral("archive")
            << QStringLiteral("Could not extract archive \"%1\": ");
        QTest::newRow("package folder cannot be made") << QStringLiteral("folder")
            << QStringLiteral("Cannot create directory \"A\".");
        QTest::newRow("index cannot be written") << QStringLiteral("index")
            << QStringLiteral("Cannot open file \"%1\" for writing: ");
        QTest::newRow("index write fails on a full disk") << QStringLiteral("full")
            << QStringLiteral("Cannot write file \"%1\": ");
        // The message quotes the full signature of copyMetaData, so a change to its parameters has
        // to be repeated in this row.
        QTest::newRow("meta archive of unknown type") << QStringLiteral("type")
            << QStringLiteral("Could not create handler object for archive \"%1\": \"void "
                              "OstraTools::copyMetaData(const QString&, const QString&, const "
                              "PackageInfoVector&, const QString&, const QString&, const QStringList&)\".");
    }

    // Prepares one damaged input for each kind, calls copyMetaData and compares the start of the
    // message. The variable file holds the path the message should name; it starts as the
    // package.xml path and is moved by the branches where another file is at fault. The kind named
    // missing has no branch, because leaving package.xml unwritten is all it needs.
    void recordErrors()
    {
        QFETCH(QString, kind);
        QFETCH(QString, error);
        QTemporaryDir dir;
        PackageInfo info;
        info.name = QStringLiteral("A");
        info.version = QStringLiteral("1.0");
        info.directory = dir.filePath(QStringLiteral("A"));
        QString file = info.directory + QStringLiteral("/meta/package.xml");
        if (kind == QLatin1String("xml")) {
            QVERIFY(writeFile(file, "<Package><Version>1"));
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(writePackage(dir.path(), QStringLiteral("A"), basicPackage("A", "1.0")));
            // A plain file takes the place where the folder for A should be created, so creating
            // that folder fails whatever the permissions are.
            QVERIFY(writeFile(dir.filePath(QStringLiteral("meta/A")), "a file in the way"));
        } else if (kind == QLatin1String("index")) {
            QVERIFY(writePackage(dir.path(), QStringLiteral("A"), basicPackage("A", "1.0")));
            file = dir.filePath(QStringLiteral("meta/Updates.xml"));
            // A directory with the name of the index makes opening it for writing fail, even for a
            // user whom file permissions don't stop.
            QVERIFY(QDir().mkpath(file));
        } else if (kind == QLatin1String("full")) {
            // The index is small enough to sit in the file's buffer: the
            // write fails only when it reaches the device.
            if (!QFileInfo::exists(QStringLiteral("/dev/full")))
                QSKIP("needs /dev/full");
            QVERIFY(writePackage(dir.path(), QStringLiteral("A"), basicPackage("A", "1.0")));
            file = dir.filePath(QStringLiteral("meta/Updates.xml"));
            QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("meta"))));
            // Through the link the index can be opened without error, but on Linux writes to this
            // device fail as if the disk were full. The folder has to exist first, as the link is
            // created inside it.
            QVERIFY(QFile::link(QStringLiteral("/dev/full"), file));
        } else if (kind == QLatin1String("saved")) {
            // The closing tag is left out. An element saved in the record is used in place of
            // package.xml, so no package.xml is written for this kind.
            info.packageUpdateXml = QStringLiteral("<PackageUpdate><Name>A</Name>");
        } else if (kind == QLatin1String("archive") || kind == QLatin1String("type")) {
            // Both kinds write the same useless contents and differ in the extension only. For 7z
            // a handler exists and fails while reading; for rar there is no handler, so the error
            // comes earlier and reads differently.
            file = dir.filePath(kind == QLatin1String("archive") ? QStringLiteral("1.0meta.7z")
                                                                 : QStringLiteral("1.0meta.rar"));
            QVERIFY(writeFile(file, "garbage"));
            info.metaArchive = file;
        }
        const QString message = errorOf([&] {
            copyMetaData(dir.filePath(QStringLiteral("meta")), dir.filePath(QStringLiteral("repo")),
                         { info }, QStringLiteral("App"), QStringLiteral("1"));
        });
        // Only the beginning is compared, because the reason that may follow differs between
        // systems. For the rows without %1 the text stays as it is.
        QVERIFY2(message.startsWith(error.arg(QDir::toNativeSeparators(file))), qPrintable(message));
    }

    // An index already in the repository is the starting point for the new one, which is written
    // to the meta directory. The application name and version stay, and so do foreign elements and
    // the entries of packages that are not being written.
    void existingIndexIsKept()
    {
        QTemporaryDir dir;
        const QString repository = dir.filePath(QStringLiteral("repo"));
        QVERIFY(writeFile(repository + QStringLiteral("/Updates.xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Updates><ApplicationName>Old</ApplicationName>"
            "<ApplicationVersion>0.9</ApplicationVersion>"
            "<RepositoryUpdate><Repository action=\"add\" url=\"http://127.0.0.1/x\"/></RepositoryUpdate>"
            "<PackageUpdate><Name>A</Name><Version>0.1</Version></PackageUpdate>"
            "<PackageUpdate><Name>Keep</Name><Version>1</Version></PackageUpdate>"
            "<PackageUpdate><Name>A</Name><Version>0.2</Version></PackageUpdate></Updates>"));
        const QString packages = dir.filePath(QStringLiteral("packages"));
        QVERIFY(writePackage(packages, QStringLiteral("A"), basicPackage("A", "1.0")));
        const PackageInfoVector infos = readPackages(packages);
        copyMetaData(dir.filePath(QStringLiteral("meta")), repository, infos, QStringLiteral("New"),
                     QStringLiteral("2"));
        const QByteArray text = readFile(dir.filePath(QStringLiteral("meta/Updates.xml")));
        // The declaration of the old index is kept, here with the single quotes Qt writes, whereas
        // a new index has none.
        QVERIFY2(text.startsWith("<?xml version='1.0' encoding='UTF-8'?>\n<Updates>"), text.constData());
        const QDomDocument document = parseXml(dir.filePath(QStringLiteral("meta/Updates.xml")));
        // Three PackageUpdate elements go in and two come out: both old entries of A are removed,
        // Keep stays, and one entry for A 1.0 is added. No Checksum element appears, since the old
        // index had none.
        QCOMPARE(childTags(document.documentElement()),
                 QStringList({ QStringLiteral("ApplicationName"), QStringLiteral("ApplicationVersion"),
                               QStringLiteral("RepositoryUpdate"), QStringLiteral("PackageUpdate"),
                               QStringLiteral("PackageUpdate") }));
        QCOMPARE(document.documentElement().firstChildElement().text(), QStringLiteral("Old"));
        QCOMPARE(packageUpdate(document, QStringLiteral("A")).firstChildElement(QStringLiteral("Version")).text(),
                 QStringLiteral("1.0"));

        // A malformed index is replaced by a new one.
        QVERIFY(writeFile(repository + QStringLiteral("/Updates.xml"), "<Updates><oops></Updates>"));
        // A different output directory is used, so the index from the first call can't be mistaken
        // for the result of this one. The name New shows that nothing was taken from the
        // unreadable index.
        copyMetaData(dir.filePath(QStringLiteral("meta2")), repository, infos, QStringLiteral("New"),
                     QStringLiteral("2"));
        const QDomDocument fresh = parseXml(dir.filePath(QStringLiteral("meta2/Updates.xml")));
        QCOMPARE(fresh.documentElement().firstChildElement().text(), QStringLiteral("New"));
    }

    // Follows one document through three calls. With a name, only the matching entry is touched:
    // B's old digest becomes 00ff and A still has none, so the count is 1. The same digest again
    // just prints a message. Without a name A is reached as well, and the count of 2 shows that B
    // did not get a second element.
    void sha1Elements()
    {
        QDomDocument document;
        QVERIFY(document.setContent(QStringLiteral(
            "<Updates><PackageUpdate><Name>A</Name></PackageUpdate>"
            "<PackageUpdate><Name>B</Name><SHA1>old</SHA1></PackageUpdate></Updates>")));
        const QDomNodeList nodes = document.elementsByTagName(QStringLiteral("PackageUpdate"));
        const QByteArray digest = QByteArray::fromHex("00ff");
        setSha1Elements(document, nodes, digest, QStringLiteral("B"));
        QCOMPARE(packageUpdate(document, QStringLiteral("B")).firstChildElement(QStringLiteral("SHA1")).text(),
                 QStringLiteral("00ff"));
        QCOMPARE(document.elementsByTagName(QStringLiteral("SHA1")).count(), 1);
        // Applies to the repeated call below, which finds the digest it was about to write. Were
        // the message printed by the first call, where the value still differs, it would not be
        // covered here.
        QTest::ignoreMessage(QtDebugMsg, "- keeping the existing sha1sum 00ff");
        setSha1Elements(document, nodes, digest, QStringLiteral("B"));
        setSha1Elements(document, nodes, QByteArray::fromHex("abcd"), QString());
        QCOMPARE(document.elementsByTagName(QStringLiteral("SHA1")).count(), 2);
        QCOMPARE(packageUpdate(document, QStringLiteral("A")).firstChildElement(QStringLiteral("SHA1")).text(),
                 QStringLiteral("abcd"));
    }

    // A unified archive has to describe the whole repository, also the components that are not
    // written this time. A is found only in the old archive, C only in the new directory and B in
    // both, which covers the three ways a component can get in.
    void unifyTakesOverOldComponents()
    {
        QTemporaryDir dir;
        // The earlier unified archive holds A and B.
        const QString old = dir.filePath(QStringLiteral("old"));
        QVERIFY(writeFile(old + QStringLiteral("/A/a.qs"), "old a"));
        QVERIFY(writeFile(old + QStringLiteral("/B/b.qs"), "old b"));
        const QString oldArchive = dir.filePath(QStringLiteral("2000-01-01-0000_meta.7z"));
        QVERIFY(makeArchive(oldArchive, { old + QStringLiteral("/A"), old + QStringLiteral("/B") }));
        // The new meta directory holds B and C.
        const QString meta = dir.filePath(QStringLiteral("meta"));
        QVERIFY(writeFile(meta + QStringLiteral("/B/b.qs"), "new b"));
        QVERIFY(writeFile(meta + QStringLiteral("/C/c.qs"), "new c"));
        QVERIFY(writeFile(meta + QStringLiteral("/Updates.xml"), "<Updates><Checksum>true</Checksum></Updates>"));

        QDomDocument document = parseXml(meta + QStringLiteral("/Updates.xml"));
        // Records the name and digest of the new archive in the document passed in. The checks
        // below read them from this object, not from the file on disk. The three folders returned
        // stand for A, B and C, so a component taken over from the old archive counts too.
        const QStringList folders = unifyMetadata(meta, oldArchive, document);
        QCOMPARE(folders.size(), 3);
        const QString name = document.documentElement().firstChildElement(QStringLiteral("MetadataName")).text();
        QCOMPARE(name, RepositoryFormat::unifiedMetaArchiveName(QDateTime::currentDateTime()));
        const QString archive = meta + QLatin1Char('/') + name;
        QCOMPARE(document.documentElement().firstChildElement(QStringLiteral("SHA1")).text().toLatin1(),
                 sha1Hex(archive));
        QCOMPARE(archiveMembers(archive),
                 QStringList({ QStringLiteral("A/"), QStringLiteral("A/a.qs"), QStringLiteral("B/"),
                               QStringLiteral("B/b.qs"), QStringLiteral("C/"), QStringLiteral("C/c.qs") }));
        QTemporaryDir out;
        // The factory returns a plain pointer, and the unique_ptr takes ownership of it.
        std::unique_ptr<Ostra::AbstractArchive> reader(Ostra::ArchiveFactory::instance().create(archive));
        QVERIFY(reader->open(QIODevice::ReadOnly));
        QVERIFY(reader->extract(out.path()));
        // The member list can't tell the two versions of b.qs apart, so the archive has to be
        // unpacked. For a component found in both places the new files win.
        QCOMPARE(readFile(out.filePath(QStringLiteral("B/b.qs"))), QByteArray("new b"));
        QCOMPARE(readFile(out.filePath(QStringLiteral("A/a.qs"))), QByteArray("old a"));
    }

    // Packs each component folder into an archive of its own. A has a known version and an index
    // entry, Z has neither, so the test shows both the named and the plain form of the archive.
    void componentArchives()
    {
        QTemporaryDir dir;
        const QString meta = dir.filePath(QStringLiteral("meta"));
        QVERIFY(writeFile(meta + QStringLiteral("/A/a.qs"), "a"));
        QVERIFY(writeFile(meta + QStringLiteral("/Z/z.qs"), "z"));
        QVERIFY(writeFile(meta + QStringLiteral("/Updates.xml"),
                          "<Updates><PackageUpdate><Name>A</Name><Version>1.0</Version></PackageUpdate>"
                          "</Updates>"));
        finalizeRepositoryMetadata(meta, QString(), { { QStringLiteral("A"), QStringLiteral("1.0") } },
                                   true, false);
        // The archive is the only file left: a.qs is removed once it has been packed. Inside the
        // archive the files keep the component folder as prefix, A/a.qs.
        QCOMPARE(QDir(meta + QStringLiteral("/A")).entryList(QDir::Files),
                 QStringList(QStringLiteral("1.0meta.7z")));
        QCOMPARE(archiveMembers(meta + QStringLiteral("/A/1.0meta.7z")),
                 QStringList({ QStringLiteral("A/"), QStringLiteral("A/a.qs") }));
        // No version known: the archive is plain "meta.7z".
        QCOMPARE(QDir(meta + QStringLiteral("/Z")).entryList(QDir::Files), QStringList(QStringLiteral("meta.7z")));
        const QDomDocument document = parseXml(meta + QStringLiteral("/Updates.xml"));
        QCOMPARE(packageUpdate(document, QStringLiteral("A")).firstChildElement(QStringLiteral("SHA1")).text().toLatin1(),
                 sha1Hex(meta + QStringLiteral("/A/1.0meta.7z")));

        // No index: nothing is packed and no empty index is written.
        const QString empty = dir.filePath(QStringLiteral("empty"));
        QVERIFY(writeFile(empty + QStringLiteral("/B/b.qs"), "b"));
        QTest::ignoreMessage(QtDebugMsg, "Cannot find Updates.xml");
        // Any error will do here, the text is not checked. What counts is the state afterwards:
        // the component's files are still in place, so the call has to look for the index before
        // it packs and removes anything.
        QVERIFY(!errorOf([&] { finalizeRepositoryMetadata(empty, QString(), {}, true, true); }).isEmpty());
        QVERIFY(!QFile::exists(empty + QStringLiteral("/Updates.xml")));
        QVERIFY(QFile::exists(empty + QStringLiteral("/B/b.qs")));
    }

    void componentArchivesInRelativeMetaDirectory()
    {
        // A component whose name begins with the text of a relative meta
        // directory keeps its name: its archive carries its version and its
        // index entry gets the digest.
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath(QStringLiteral("meta/metatool/m.qs")), "m"));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("meta/Updates.xml")),
                          "<Updates><PackageUpdate><Name>metatool</Name><Version>2.0</Version>"
                          "</PackageUpdate></Updates>"));
        {
            // The inner block limits the change of the working directory to this call, which alone
            // needs the relative path. The checks afterwards use full paths. The name is chosen
            // with care: taking the text meta out of meta/metatool everywhere would leave /tool,
            // no version would be found for it, and the archive would be called plain meta.7z.
            const WorkingDirectoryChange change(dir.path());
            finalizeRepositoryMetadata(QStringLiteral("meta"), QString(),
                                       { { QStringLiteral("metatool"), QStringLiteral("2.0") } },
                                       true, false);
        }
        const QString archive = dir.filePath(QStringLiteral("meta/metatool/2.0meta.7z"));
        QCOMPARE(QDir(dir.filePath(QStringLiteral("meta/metatool"))).entryList(QDir::Files),
                 QStringList(QStringLiteral("2.0meta.7z")));
        const QDomDocument document = parseXml(dir.filePath(QStringLiteral("meta/Updates.xml")));
        QCOMPARE(packageUpdate(document, QStringLiteral("metatool"))
                     .firstChildElement(QStringLiteral("SHA1")).text().toLatin1(),
                 sha1Hex(archive));
    }

    // Goes through the states of a repository folder in turn. Without an index the result is empty
    // and no error; an index naming an absent archive is an error; once the file exists, its bare
    // name is returned without the folder.
    void findUnified()
    {
        QTemporaryDir dir;
        QCOMPARE(findUnifiedMetaArchive(dir.path()), QString());
        QVERIFY(writeFile(dir.filePath(QStringLiteral("Updates.xml")),
                          "<Updates><SHA1>x</SHA1><MetadataName>2024-01-01-0101_meta.7z</MetadataName></Updates>"));
        QCOMPARE(errorOf([&] { findUnifiedMetaArchive(dir.path()); }),
                 QStringLiteral("Unite meta7z \"%1\" does not exist in repository \"%2\"")
                     .arg(dir.filePath(QStringLiteral("2024-01-01-0101_meta.7z")), dir.path()));
        // The contents are no archive, yet the name is returned: the lookup checks that the file
        // exists and does not open it.
        QVERIFY(writeFile(dir.filePath(QStringLiteral("2024-01-01-0101_meta.7z")), "x"));
        QCOMPARE(findUnifiedMetaArchive(dir.path()), QStringLiteral("2024-01-01-0101_meta.7z"));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("Updates.xml")),
                          "<Updates><MetadataName>../../etc/passwd</MetadataName></Updates>"));
        // The value is joined to the repository path, so a name that leads out of the folder is
        // refused as invalid and not merely reported as absent.
        QVERIFY(errorOf([&] { findUnifiedMetaArchive(dir.path()); }).startsWith(
            QStringLiteral("Invalid MetadataName \"../../etc/passwd\"")));
    }

    // The rules behind the rows: the layout is unified only if the root has both SHA1 and
    // MetadataName. Checksums are on if either of them is there, or if Checksum says true in upper
    // or lower case. An empty Checksum element counts as false.
    void layoutRules_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<bool>("unified");
        QTest::addColumn<bool>("checksums");
        QTest::newRow("both") << QStringLiteral("<Updates><SHA1>a</SHA1><MetadataName>m</MetadataName></Updates>") << true << true;
        QTest::newRow("SHA1 only") << QStringLiteral("<Updates><SHA1>a</SHA1></Updates>") << false << true;
        QTest::newRow("MetadataName only") << QStringLiteral("<Updates><MetadataName>m</MetadataName></Updates>") << false << true;
        QTest::newRow("Checksum TRUE") << QStringLiteral("<Updates><Checksum>TRUE</Checksum></Updates>") << false << true;
        QTest::newRow("Checksum false") << QStringLiteral("<Updates><Checksum>false</Checksum></Updates>") << false << false;
        QTest::newRow("Checksum empty") << QStringLiteral("<Updates><Checksum/></Updates>") << false << false;
    }

    void layoutRules()
    {
        QFETCH(QString, xml);
        QFETCH(bool, unified);
        QFETCH(bool, checksums);
        QDomDocument document;
        // The parse is checked first, because a broken row would otherwise be compared through a
        // null root element and could pass by chance.
        QVERIFY(document.setContent(xml));
        QCOMPARE(RepositoryFormat::isUnifiedLayout(document.documentElement()), unified);
        QCOMPARE(RepositoryFormat::checksumsEnabled(document.documentElement()), checksums);
    }

    // Merges the packages of several repositories into one list with one entry per name. The two
    // indexes share A in different versions and B in the same version, and one entry without a
    // Version must be left out.
    void readRepositories()
    {
        QTemporaryDir dir;
        const QString first = dir.filePath(QStringLiteral("first"));
        const QString second = dir.filePath(QStringLiteral("second"));
        QVERIFY(writeFile(first + QStringLiteral("/Updates.xml"),
            "<Updates><PackageUpdate><Name>A</Name><Version>1.0</Version>"
            "<Dependencies>x, y</Dependencies><DownloadableArchives>data.7z, extra.7z</DownloadableArchives>"
            "</PackageUpdate><PackageUpdate><Name>NoVersion</Name></PackageUpdate>"
            "<PackageUpdate><Name>B</Name><Version>1</Version><SHA1>s</SHA1><Script>s.qs</Script></PackageUpdate>"
            "</Updates>"));
        // The file name is version plus meta.7z, so B in version 1 has 1meta.7z. B's entry has a
        // SHA1 and a script, so this archive is looked up and its path recorded.
        QVERIFY(writeFile(first + QStringLiteral("/B/1meta.7z"), "m"));
        QVERIFY(writeFile(second + QStringLiteral("/Updates.xml"),
            "<Updates><PackageUpdate><Name>A</Name><Version>1.1</Version></PackageUpdate>"
            "<PackageUpdate><Name>B</Name><Version>1</Version></PackageUpdate></Updates>"));

        // The first repository yields A 1.0 and B 1. Then A 1.1 from the second is newer, so the
        // older record is removed and the new one goes to the end, which puts B in front. B in the
        // second repository has the same version and is skipped.
        PackageInfoVector infos = readRepositoryPackages({ first, second }, {}, ExcludeListed);
        QCOMPARE(infos.size(), 2);
        QCOMPARE(infos.at(0).name, QStringLiteral("B"));
        QCOMPARE(infos.at(0).metaArchive, first + QStringLiteral("/B/1meta.7z"));
        QCOMPARE(infos.at(1).name + infos.at(1).version, QStringLiteral("A1.1"));
        QCOMPARE(infos.at(1).directory, second + QStringLiteral("/A"));

        // With the repositories swapped, A 1.1 and B come first and nothing in the other one is
        // newer, so the order stays A, B.
        infos = readRepositoryPackages({ second, first }, {}, ExcludeListed);
        QCOMPARE(infos.at(0).version, QStringLiteral("1.1"));
        QCOMPARE(infos.at(1).directory, second + QStringLiteral("/B")); // equal versions: first stays

        // IncludeListed turns the list around, so that only the named packages are read. NoVersion
        // is listed and still missing from the result, since an entry without a version is dropped
        // in either mode.
        infos = readRepositoryPackages({ first }, { QStringLiteral("A"), QStringLiteral("NoVersion") },
                                       IncludeListed);
        QCOMPARE(infos.size(), 1);
        QCOMPARE(infos.at(0).dependencies, QStringList({ QStringLiteral("x"), QStringLiteral("y") }));
        const QString a = first + QStringLiteral("/A/1.0");
        // The names come from the index and not from the disk, where these files were never
        // created. Blanks around the comma are removed, each name gets the folder and version in
        // front, and each archive is followed by its .sha1 file.
        QCOMPARE(infos.at(0).dataFiles, QStringList({ a + QStringLiteral("data.7z"), a + QStringLiteral("data.7z.sha1"),
                                                      a + QStringLiteral("extra.7z"), a + QStringLiteral("extra.7z.sha1") }));
        QDomDocument saved;
        // The saved text has to be a complete document by itself, because copyMetaData parses it
        // again when it writes the package into another index.
        QVERIFY(saved.setContent(infos.at(0).packageUpdateXml));
        QCOMPARE(saved.documentElement().tagName(), QStringLiteral("PackageUpdate"));
    }

    void brokenRepositories_data()
    {
        QTest::addColumn<QByteArray>("index"); // empty: no Updates.xml
        QTest::addColumn<QString>("error");    // empty: skipped without error; %1 = repository
        // This message names just the last folder of the path, unlike the rows below, which put
        // the full path in place of %1.
        QTest::newRow("no index") << QByteArray()
            << QStringLiteral("Repository \"repo\" does not contain a update description (Updates.xml is missing).");
        // An index that can't be parsed is skipped without error, while one that is well-formed
        // but has the wrong root element is refused.
        QTest::newRow("not well-formed") << QByteArray("<Updates>") << QString();
        QTest::newRow("wrong root") << QByteArray("<Other/>")
            << QStringLiteral("Invalid content in \"%1/Updates.xml\".");
        // This row and the next two use nearly the same entry and mark out when an absent metadata
        // archive is an error: the entry must have a SHA1 and the index must not be unified.
        // Without the digest there is nothing to look for, and in the unified layout the metadata
        // is kept in the common archive.
        QTest::newRow("meta archive missing")
            << QByteArray("<Updates><PackageUpdate><Name>A</Name><Version>1.0</Version><SHA1>x</SHA1>"
                          "<Script>s.qs</Script></PackageUpdate></Updates>")
            << QStringLiteral("Could not find metadata archive for component A 1.0 in repository %1.");
        QTest::newRow("meta archive missing, no SHA1")
            << QByteArray("<Updates><PackageUpdate><Name>A</Name><Version>1.0</Version>"
                          "<Script>s.qs</Script></PackageUpdate></Updates>") << QString();
        QTest::newRow("unified layout")
            << QByteArray("<Updates><SHA1>x</SHA1><MetadataName>m_meta.7z</MetadataName><PackageUpdate>"
                          "<Name>A</Name><Version>1.0</Version><SHA1>x</SHA1><Script>s.qs</Script>"
                          "</PackageUpdate></Updates>") << QString();
        // Name, Version and the archive names become parts of file paths, so values that would
        // lead to another folder are refused when the index is read.
        QTest::newRow("name leaving the folder")
            << QByteArray("<Updates><PackageUpdate><Name>../evil</Name><Version>1</Version></PackageUpdate></Updates>")
            << QStringLiteral("Invalid Name \"../evil\" in \"%1/Updates.xml\"");
        QTest::newRow("version with a slash")
            << QByteArray("<Updates><PackageUpdate><Name>A</Name><Version>1/2</Version></PackageUpdate></Updates>")
            << QStringLiteral("Invalid Version \"1/2\" in \"%1/Updates.xml\"");
        // The first name in the list is acceptable and the second is not, so each name has to be
        // checked, and the message quotes just the one that fails.
        QTest::newRow("archive name leaving the folder")
            << QByteArray("<Updates><PackageUpdate><Name>A</Name><Version>1</Version>"
                          "<DownloadableArchives>ok.7z,../../x.7z</DownloadableArchives></PackageUpdate></Updates>")
            << QStringLiteral("Invalid DownloadableArchives \"../../x.7z\" in \"%1/Updates.xml\"");
    }

    void brokenRepositories()
    {
        QFETCH(QByteArray, index);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString repository = dir.filePath(QStringLiteral("repo"));
        // The folder is created separately, so that the row without an index tests an existing
        // repository that lacks Updates.xml and not a path that doesn't exist.
        QVERIFY(QDir().mkpath(repository));
        if (!index.isEmpty())
            QVERIFY(writeFile(repository + QStringLiteral("/Updates.xml"), index));
        const QString message = errorOf([&] { readRepositoryPackages({ repository }, {}, ExcludeListed); });
        if (error.isEmpty())
            QVERIFY2(message.isEmpty(), qPrintable(message));
        else
            QVERIFY2(message.startsWith(error.arg(repository)), qPrintable(message));
    }

    // Keeps those packages that would bring something new to the repository. A 1.1 is newer than
    // 1.0 and stays, C is not in the index and stays, B has the same version and goes, and W with
    // 1.x does not count as newer than 1.5 and goes too.
    void dropNotNewer()
    {
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath(QStringLiteral("Updates.xml")),
            "<Updates><PackageUpdate><Name>A</Name><Version>1.0</Version></PackageUpdate>"
            "<PackageUpdate><Name>B</Name><Version>2.0</Version></PackageUpdate>"
            "<PackageUpdate><Name>W</Name><Version>1.5</Version></PackageUpdate></Updates>"));
        PackageInfoVector infos;
        // The first pair spells out its type because the type of the list is deduced from it; the
        // bare braces after it could not supply one.
        for (const auto &[name, version] : { std::pair{ "A", "1.1" }, { "B", "2.0" }, { "C", "1.0" },
                                             { "W", "1.x" } }) {
            PackageInfo info;
            info.name = QLatin1String(name);
            info.version = QLatin1String(version);
            infos.append(info);
        }
        // Both messages have to appear, but not in this order: Qt Test looks through the announced
        // messages for a match. None is announced for B and W, as they are dropped.
        QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("Update component C in %1 .").arg(dir.path())));
        QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("Update component A in %1 .").arg(dir.path())));
        dropPackagesNotNewer(dir.path(), infos);
        QCOMPARE(infos.size(), 2);
        QCOMPARE(infos.at(0).name + infos.at(1).name, QStringLiteral("AC"));

        QVERIFY(writeFile(dir.filePath(QStringLiteral("Updates.xml")), "<Updates"));
        // With an unreadable index there is nothing to compare against, so the list stays as it
        // was. A readable file with the wrong root, tested next, is an error instead.
        dropPackagesNotNewer(dir.path(), infos);
        QCOMPARE(infos.size(), 2);
        QVERIFY(writeFile(dir.filePath(QStringLiteral("Updates.xml")), "<Other/>"));
        QCOMPARE(errorOf([&] { dropPackagesNotNewer(dir.path(), infos); }),
                 QStringLiteral("Invalid content in \"%1\".").arg(dir.filePath(QStringLiteral("Updates.xml"))));
    }

    void generate_data()
    {
        QTest::addColumn<bool>("componentArchives");
        QTest::addColumn<bool>("unifiedArchive");
        QTest::newRow("component layout") << true << false;
        QTest::newRow("unified layout") << false << true;
        QTest::newRow("both layouts") << true << true;
    }

    // Runs the whole sequence twice on the same output folder, first to create the repository and
    // then to update it with a newer A, and checks after each run that the repository is
    // consistent in the chosen layout.
    void generate()
    {
        QFETCH(bool, componentArchives);
        QFETCH(bool, unifiedArchive);
        QTemporaryDir dir;
        const QString packages = dir.filePath(QStringLiteral("packages"));
        QVERIFY(writePackage(packages, QStringLiteral("A"),
                             basicPackage("A", "1.0", "<Script>a.qs</Script>")));
        QVERIFY(writeFile(packages + QStringLiteral("/A/meta/a.qs"), "function Component() {}"));
        QVERIFY(writeFile(packages + QStringLiteral("/A/data/a.txt"), "a"));
        QVERIFY(writePackage(packages, QStringLiteral("B"),
                             basicPackage("B", "2.0", "<Dependencies>A</Dependencies>")));
        QVERIFY(writeFile(packages + QStringLiteral("/B/data/docs/b.txt"), "b"));
        const QString output = dir.filePath(QStringLiteral("repository"));
        QVERIFY(QDir().mkpath(output));

        // One pass of the tool: gather the packages, then generate. The meta directory is new for
        // each pass, so no working files are carried over, and it must live until
        // generateRepository returns. The returned number counts the packages really written,
        // which shows in an update how many were left out.
        auto run = [&](const QStringList &dirs, bool update) {
            RepositorySources sources{ dirs, {}, output };
            QStringList filter;
            PackageInfoVector infos = gatherPackages(sources, filter, ExcludeListed, update, {});
            QTemporaryDir meta;
            generateRepository(sources, infos, meta.path(), componentArchives, unifiedArchive,
                               QStringLiteral("7z"), Normal);
            return infos.size();
        };
        QCOMPARE(run({ packages }, false), 2);

        // The lambda passes no application name or version, so the index has to show the default
        // values.
        const QDomDocument document = parseXml(output + QStringLiteral("/Updates.xml"));
        QCOMPARE(document.documentElement().firstChildElement(QStringLiteral("ApplicationName")).text(),
                 QStringLiteral("{AnyApplication}"));
        QCOMPARE(document.documentElement().firstChildElement(QStringLiteral("ApplicationVersion")).text(),
                 QStringLiteral("1.0.0"));
        QString problem;
        QVERIFY2(verifyRepository(output, unifiedArchive, &problem), qPrintable(problem));
        // Comparing with the flag covers both directions: the archive must exist if component
        // archives are wanted and must be absent if they are not.
        QCOMPARE(QFileInfo::exists(output + QStringLiteral("/A/1.0meta.7z")), componentArchives);
        // Sorted by name, the data archive comes before its .sha1 file and before 2.0meta.7z if
        // there is one, so the first entry is the same in each layout.
        QCOMPARE(QDir(output + QStringLiteral("/B")).entryList(QDir::Files, QDir::Name).first(),
                 QStringLiteral("2.0docs.7z"));
        if (!componentArchives)
            QVERIFY(!QFile::exists(output + QStringLiteral("/A/a.qs")));

        // An update with a newer A only: B stays as it was, A is replaced.
        QTemporaryDir newer;
        QVERIFY(writePackage(newer.path(), QStringLiteral("A"),
                             basicPackage("A", "1.1", "<Script>a.qs</Script>")));
        QVERIFY(writeFile(newer.filePath(QStringLiteral("A/meta/a.qs")), "var Component = 1;"));
        QVERIFY(writeFile(newer.filePath(QStringLiteral("A/data/a.txt")), "a1"));
        // B is offered again in the version the repository already has. The update drops it, hence
        // the count of 1 below, and yet its old entry must survive.
        QVERIFY(writePackage(newer.path(), QStringLiteral("B"), basicPackage("B", "2.0")));
        QCOMPARE(run({ newer.path() }, true), 1);

        const QDomDocument updated = parseXml(output + QStringLiteral("/Updates.xml"));
        QCOMPARE(packageUpdate(updated, QStringLiteral("A")).firstChildElement(QStringLiteral("Version")).text(),
                 QStringLiteral("1.1"));
        QVERIFY(!packageUpdate(updated, QStringLiteral("B")).isNull());
        QVERIFY2(verifyRepository(output, unifiedArchive, &problem), qPrintable(problem));
        // Replacing A also removes the data archive of the old version; otherwise files that no
        // index names would pile up in the folder.
        QVERIFY(!QFileInfo::exists(output + QStringLiteral("/A/1.0content.7z")));
        QVERIFY(QFileInfo::exists(output + QStringLiteral("/A/1.1content.7z")));
        // The new unified archive takes the place of the old one, so there is exactly one.
        // Component archives such as 1.1meta.7z have no underscore and lie in subfolders, so they
        // can't be counted by mistake.
        QCOMPARE(QDir(output).entryList({ QStringLiteral("*_meta.7z") }, QDir::Files).size(),
                 unifiedArchive ? 1 : 0);
        QCOMPARE(QDir(output).entryList({ QStringLiteral("Updates*.xml") }, QDir::Files),
                 QStringList(QStringLiteral("Updates.xml")));
        if (unifiedArchive) {
            const QString name = updated.documentElement().firstChildElement(QStringLiteral("MetadataName")).text();
            // B was not part of the second run, so its folder comes from the earlier unified
            // archive. The folder is empty because B has no script or other metadata files.
            QCOMPARE(archiveMembers(output + QLatin1Char('/') + name),
                     QStringList({ QStringLiteral("A/"), QStringLiteral("A/a.qs"), QStringLiteral("B/") }));
        }
    }

    void leavingUnifiedLayout()
    {
        // A unified repository updated without a unified archive: the old
        // archive goes, so the index must stop naming it, and B (not written
        // again) gets a component archive from the old unified one.
        QTemporaryDir dir;
        const QString packages = dir.filePath(QStringLiteral("packages"));
        QVERIFY(writePackage(packages, QStringLiteral("A"), basicPackage("A", "1.0")));
        QVERIFY(writePackage(packages, QStringLiteral("B"),
                             basicPackage("B", "2.0", "<Script>b.qs</Script>")));
        QVERIFY(writeFile(packages + QStringLiteral("/B/meta/b.qs"), "function Component() {}"));
        const QString output = dir.filePath(QStringLiteral("repository"));
        QVERIFY(QDir().mkpath(output));
        // The two layout flags are always opposite here, so a single argument switches from one
        // layout to the other. The first run creates a unified repository, and the second updates
        // it with component archives only.
        auto run = [&](const QString &from, bool update, bool unified) {
            RepositorySources sources{ { from }, {}, output };
            QStringList filter;
            PackageInfoVector infos = gatherPackages(sources, filter, ExcludeListed, update, {});
            QTemporaryDir meta;
            generateRepository(sources, infos, meta.path(), !unified, unified,
                               QStringLiteral("7z"), Normal);
        };
        run(packages, false, true);
        QString problem;
        QVERIFY2(verifyRepository(output, true, &problem), qPrintable(problem));

        QTemporaryDir newer;
        QVERIFY(writePackage(newer.path(), QStringLiteral("A"), basicPackage("A", "1.1")));
        run(newer.path(), true, false);
        const QDomElement root = parseXml(output + QStringLiteral("/Updates.xml")).documentElement();
        // firstChildElement looks at direct children only, so the SHA1 elements inside the package
        // entries, which the component layout needs, do not disturb the check on the root.
        QVERIFY(root.firstChildElement(QStringLiteral("MetadataName")).isNull());
        QVERIFY(root.firstChildElement(QStringLiteral("SHA1")).isNull());
        QCOMPARE(QDir(output).entryList({ QStringLiteral("*_meta.7z") }, QDir::Files), QStringList());
        QVERIFY2(verifyRepository(output, false, &problem), qPrintable(problem));
        // b.qs is no longer in any source folder given to the second run, so finding it here
        // proves that it was unpacked from the old unified archive before that archive was
        // removed.
        QCOMPARE(archiveMembers(output + QStringLiteral("/B/2.0meta.7z")),
                 QStringList({ QStringLiteral("B/"), QStringLiteral("B/b.qs") }));
        QCOMPARE(findUnifiedMetaArchive(output), QString());
    }

    void metaDirectoryOnAnotherFileSystem()
    {
        // The working meta directory may live on another file system than
        // the repository (a memory file system for temporary files): the
        // index still moves in, by copy.
        if (!QFileInfo(QStringLiteral("/dev/shm")).isDir())
            QSKIP("needs /dev/shm");
        QTemporaryDir meta(QStringLiteral("/dev/shm/tst_repositorywriter-XXXXXX"));
        QTemporaryDir dir;
        QVERIFY(meta.isValid());
        // On the same file system a plain rename would do and the copy would never be tried, so
        // the test skips itself instead of passing without having tested anything.
        if (QStorageInfo(meta.path()).device() == QStorageInfo(dir.path()).device())
            QSKIP("/dev/shm is on the same file system as the temporary folder");
        const QString packages = dir.filePath(QStringLiteral("packages"));
        QVERIFY(writePackage(packages, QStringLiteral("A"), basicPackage("A", "1.0")));
        QVERIFY(writeFile(packages + QStringLiteral("/A/data/a.txt"), "a"));
        const QString output = dir.filePath(QStringLiteral("repository"));
        // An index is already in place, so the move has to replace an existing file and not just
        // create one.
        QVERIFY(writeFile(output + QStringLiteral("/Updates.xml"), "<Updates/>"));

        RepositorySources sources{ { packages }, {}, output };
        QStringList filter;
        PackageInfoVector infos = gatherPackages(sources, filter, ExcludeListed, false, {});
        const QString message = errorOf([&] {
            generateRepository(sources, infos, meta.path(), true, false, QStringLiteral("7z"),
                               Normal);
        });
        QVERIFY2(message.isEmpty(), qPrintable(message));
        QString problem;
        QVERIFY2(verifyRepository(output, false, &problem), qPrintable(problem));
        QVERIFY(!packageUpdate(parseXml(output + QStringLiteral("/Updates.xml")),
                               QStringLiteral("A")).isNull());
        // Hidden files are included in the listing. The index has to be moved and not merely
        // copied, so no file may remain at the top of the meta directory.
        QCOMPARE(QDir(meta.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
};

// The guiless variant creates a QCoreApplication, so the tests run without a display. The class
// with Q_OBJECT is defined in this source file, so its generated moc code has to be included
// below, after the class is complete.
QTEST_GUILESS_MAIN(tst_RepositoryWriter)
#include "tst_repositorywriter.moc"
