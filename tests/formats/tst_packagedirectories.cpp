/*
 * Tests reading package folders, turning their data into repository archives, and copying their
 * meta files and scripts. Most tests build a small package tree in a fresh QTemporaryDir, call the
 * library and compare the returned PackageInfo entries, the files on disk or the exact error text.
 * Where archives are tested from a package tree, readPackageDirectories runs first and its vector
 * is passed to archiveComponentData, which fills in dataFiles and contentSha1 in place. Failures
 * arrive as Ostra::Error, so error tests catch that type and check its message. The tests share no
 * fixture members, so each one sets up what it needs.
 */
#include "packagefixture.h"

#include <formats/tools/dataarchives.h>
#include <formats/tools/metafiles.h>
#include <formats/tools/packageinfo.h>
#include <foundation/errors.h>

#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <QtXml/QDomDocument>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace OstraTools;
using namespace Fixture;

// Qt Test runs the private slots as tests. A slot whose name ends in _data runs first and supplies
// the rows, and the slot of the same name without the suffix then runs once per row.
class tst_PackageDirectories : public QObject
{
    Q_OBJECT

private:
    // Reads one packages directory with an exclude list that takes all.
    static QString readError(const QString &directory)
    {
        // The empty filter together with ExcludeListed leaves nothing out, so a broken package in
        // the directory cannot be skipped by accident.
        try {
            QStringList filter;
            readPackageDirectories({ directory }, filter, ExcludeListed, {});
        } catch (const Ostra::Error &error) {
            // Only Ostra::Error is turned into text. An exception of another type leaves the
            // helper and fails the test.
            return error.message();
        }
        // An empty string means the read succeeded. A caller that expects a non-empty message
        // therefore fails when no error was raised.
        return QString();
    }

private slots:
    void brokenPackages_data()
    {
        // The rows give the start of the message, not necessarily all of it, because
        // brokenPackages() compares with startsWith.
        QTest::addColumn<QByteArray>("packageXml"); // empty: no package.xml at all
        QTest::addColumn<QString>("expected");      // %1 = absolute path of package.xml

        // The null byte array makes brokenPackages() skip writing the file, so folder A exists
        // with only its data folder.
        QTest::newRow("package.xml missing")
            << QByteArray() << QStringLiteral("Component \"A\" does not contain a package "
                                              "description (meta/package.xml is missing).");
        QTest::newRow("not well-formed")
            << QByteArray("<Package><Version>1.0</Version>")
            << QStringLiteral("Component package description in \"%1\" is invalid. Error at "
                              "line: 1, column: 31 -> Premature end of document.");
        // This date has the right shape but names no real day, so checking the digit pattern alone
        // would let it through.
        QTest::newRow("release date month 13")
            << QByteArray("<Package><Version>1.0</Version><ReleaseDate>2024-13-01</ReleaseDate></Package>")
            << QStringLiteral("Release date for \"%1\" is invalid! <ReleaseDate>2024-13-01"
                              "</ReleaseDate>. Supported format: YYYY-MM-DD");
        // Here the day is real but written in another order. Both date rows expect the same
        // message with the text quoted as it stands in the file.
        QTest::newRow("release date not ISO")
            << QByteArray("<Package><Version>1.0</Version><ReleaseDate>17.05.2024</ReleaseDate></Package>")
            << QStringLiteral("Release date for \"%1\" is invalid! <ReleaseDate>17.05.2024"
                              "</ReleaseDate>. Supported format: YYYY-MM-DD");
        // A valid date shared by the version rows, so that the version is the only thing wrong in
        // them.
        const QByteArray date("<ReleaseDate>2024-05-17</ReleaseDate>");
        // Covers an empty version, a space at either end and a leading comparison sign. "<" is
        // escaped to keep the XML well-formed, but the expected message shows the decoded text:
        // "&lt;2" in the file is reported as "<2".
        for (const char *version : { "", " 1.0", "1.0 ", ">=1.0", "=1.0", "<2" }) {
            // The two-argument arg() fills both markers in one pass. It puts the literal text "%1"
            // back in the first place, so that brokenPackages() can still insert the file path
            // there later.
            QTest::addRow("version \"%s\"", version)
                << QByteArray("<Package><Version>" + QByteArray(version).replace("<", "&lt;")
                              + "</Version>" + date + "</Package>")
                << QStringLiteral("Component version for \"%1\" is invalid! <Version>%2</Version>")
                       .arg(QStringLiteral("%1"), QString::fromLatin1(version));
        }
        // Well-formed XML is not enough: the root element's name is checked too, and the message
        // quotes the one found.
        QTest::newRow("no Package element")
            << QByteArray("<Other/>")
            << QStringLiteral("The root element of \"%1\" is <Other>: a package description's root element is <Package>.");
        // The version becomes the front of archive file names, as in "1.0app.7z" in
        // componentData(), so one with slashes and ".." would point to another folder.
        QTest::newRow("version leaving the folder")
            << QByteArray("<Package><Version>1.0/../../x</Version>" + date + "</Package>")
            << QStringLiteral("Invalid Version \"1.0/../../x\" in \"%1\"");
    }

    void brokenPackages()
    {
        QFETCH(QByteArray, packageXml);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Creating A/data makes A a package folder in every row, including the one that gets no
        // package.xml.
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("A/data"))));
        // The path is built even when the file is not written, because the expected message may
        // need it.
        const QString packageFile = dir.filePath(QStringLiteral("A/meta/package.xml"));
        if (!packageXml.isEmpty())
            QVERIFY(writeFile(packageFile, packageXml));

        const QString message = readError(dir.path());
        // The message is also the failure text, so a mismatch shows what was really reported.
        QVERIFY2(message.startsWith(expected.arg(QFileInfo(packageFile).absoluteFilePath())),
                 qPrintable(message));
    }

    // Reads two directories with a missing one between them and checks order, warnings and parsed
    // fields, then checks that a repeated package name is refused.
    void readsPackages()
    {
        QTemporaryDir first;
        QTemporaryDir second;
        // The uneven spacing around the commas is deliberate; the check on dependencies below
        // depends on it.
        QVERIFY(writePackage(first.path(), QStringLiteral("b"),
                             basicPackage("b", "1.0", "<Dependencies>a, c,d ,e</Dependencies>")));
        // The version "x" shows that a version need not start with a digit.
        QVERIFY(writePackage(first.path(), QStringLiteral("A"), basicPackage("A", "x")));
        // A folder whose name starts with a dot is not taken as a package, even with a package.xml
        // inside. It must not show up in the names below.
        QVERIFY(writePackage(first.path(), QStringLiteral(".hidden"), basicPackage("h", "1")));
        // The extra <Name> differs from the folder name Z. The folder name wins and a warning is
        // given.
        QVERIFY(writePackage(second.path(), QStringLiteral("Z"),
                             "<Name>Other</Name>" + basicPackage("Z", "1.0-beta")));
        // An empty release date, unlike a malformed one, is accepted with a warning.
        QVERIFY(writePackage(second.path(), QStringLiteral("c-d"),
                             "<Version>2</Version><ReleaseDate></ReleaseDate>"));

        const QString secondXml = QFileInfo(second.filePath(QStringLiteral("Z/meta/package.xml")))
                                      .absoluteFilePath();
        // Must be set before the read. Qt Test also fails the test if an announced message never
        // comes, so this line proves that the warning is given.
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable(QStringLiteral("The <Name> tag in the file %1 is ignored - "
                                                       "the installer uses the path element right "
                                                       "before the 'meta' (Z)").arg(secondXml)));
        // A pattern is used here because the path of the temporary directory changes from run to
        // run.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                               "^Release date for \".*c-d/meta/package.xml\" is "
                                               "empty! Using the current date instead.$")));
        QStringList filter;
        // The directory that does not exist adds no packages and raises no error, and the one
        // after it is still read.
        const PackageInfoVector packages = readPackageDirectories(
            { first.path(), QStringLiteral("/nonexistent/dir"), second.path() }, filter,
            ExcludeListed, {});

        QStringList names;
        for (const PackageInfo &info : packages)
            names.append(info.name + QLatin1Char(' ') + info.version);
        // Directories keep the order given, and within each the names are sorted without regard to
        // case. A case-sensitive sort would put "Z" before "c-d". The indexes used below rely on
        // this order: 1 is b and 3 is Z.
        QCOMPARE(names, QStringList({ QStringLiteral("A x"), QStringLiteral("b 1.0"),
                                      QStringLiteral("c-d 2"), QStringLiteral("Z 1.0-beta") }));
        // The list is split at commas and spaces after a comma are dropped, but a space before one
        // stays: "a, c,d ,e" gives "d " with its trailing space.
        QCOMPARE(packages.at(1).dependencies,
                 QStringList({ QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("d "),
                               QStringLiteral("e") }));
        QCOMPARE(packages.at(3).directory, second.path() + QStringLiteral("/Z"));
        // Reading only describes packages. dataFiles is filled later by archiveComponentData.
        QVERIFY(packages.at(0).dataFiles.isEmpty());
        // The flag is set only for names in the last argument, which was empty in this call.
        QVERIFY(!packages.at(0).writeContentSha1);
        QCOMPARE(versionsByName(packages).value(QStringLiteral("Z")), QStringLiteral("1.0-beta"));

        // One name in two package directories, or one directory given twice,
        // would give an index with two entries for it: refused, naming both.
        QVERIFY(writePackage(second.path(), QStringLiteral("A"), basicPackage("A", "2.0")));
        // The first round has A in two different directories, the second reads the same directory
        // twice. In the second round b is repeated as well, but A sorts first and is the one
        // named.
        for (const QString &again : { second.path(), first.path() }) {
            try {
                readPackageDirectories({ first.path(), again }, filter, ExcludeListed, {});
                QFAIL("no error");
            } catch (const Ostra::Error &error) {
                // The second place in the message depends on the round: with first.path()
                // repeated, both places are the same folder.
                const QString place = again == first.path() ? first.filePath(QStringLiteral("A"))
                                                            : second.filePath(QStringLiteral("A"));
                QCOMPARE(error.message(), QStringLiteral("The package \"A\" is given twice: in \"%1\" and in \"%2\".")
                                              .arg(first.filePath(QStringLiteral("A")), place));
            }
        }
    }

    // The filter list is both input and output: names that matched are removed from it, and what
    // remains was not found.
    void filters()
    {
        QTemporaryDir dir;
        for (const char *name : { "A", "B", "C" })
            QVERIFY(writePackage(dir.path(), QLatin1String(name), basicPackage(name, "1.0")));

        // A is listed twice and exists, Q does not exist. One package must come out, and both
        // entries for A must go.
        QStringList include{ QStringLiteral("A"), QStringLiteral("Q"), QStringLiteral("A") };
        // The warning prints what is left of the list, so "Q" alone must be in it.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                               "could not be found\n in package directory: "
                                               "QList\\(\"Q\"\\)")));
        PackageInfoVector packages = readPackageDirectories({ dir.path() }, include,
                                                            IncludeListed, {});
        QCOMPARE(packages.size(), 1);
        QCOMPARE(packages.at(0).name, QStringLiteral("A"));
        // Only the name not found is left; the second "A" went with the first.
        QCOMPARE(include, QStringList(QStringLiteral("Q")));

        // With B excluded, A and C remain at positions 0 and 1.
        QStringList exclude{ QStringLiteral("B") };
        // C is also asked to carry content checksums. That sets its flag and must leave the flag
        // of A alone.
        packages = readPackageDirectories({ dir.path() }, exclude, ExcludeListed,
                                          { QStringLiteral("C") });
        QCOMPARE(packages.size(), 2);
        QCOMPARE(packages.at(1).name, QStringLiteral("C"));
        QVERIFY(packages.at(1).writeContentSha1);
        QVERIFY(!packages.at(0).writeContentSha1);
        // A matched exclusion is used up in the same way as a matched inclusion.
        QVERIFY(exclude.isEmpty());

        // The online-only name takes nothing and warns about nothing.
        QStringList fake{ QLatin1String(FakeOnlineOnlyComponentName) };
        // From here on, any warning fails this test function. It has to come after the calls
        // above, one of which warns on purpose.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        // An include list that matches no folder gives an empty result, although three packages
        // lie there.
        QVERIFY(readPackageDirectories({ dir.path() }, fake, IncludeListed, {}).isEmpty());
    }

    // A name in the checksum list that matches no package is an error, not a warning as it is for
    // the filter.
    void contentSha1NamesNotFound()
    {
        QTemporaryDir dir;
        QVERIFY(writePackage(dir.path(), QStringLiteral("A"), basicPackage("A", "1.0")));
        QStringList filter;
        try {
            // A is found once and uses up one entry. The second "A" stays in the list and is
            // reported next to the unknown "Z", unlike in filters(), where both entries go.
            readPackageDirectories({ dir.path() }, filter, ExcludeListed,
                                   { QStringLiteral("A"), QStringLiteral("A"), QStringLiteral("Z") });
            QFAIL("no error");
        } catch (const Ostra::Error &error) {
            // The two spaces after the colon belong to the message, since the comparison is exact.
            QCOMPARE(error.message(), QStringLiteral("The following packages could not be found "
                                                     "in package directory:  A, Z"));
        }
    }

    void absolutePaths()
    {
        // An empty path stands for the current directory.
        QCOMPARE(toAbsolutePath(QString()), QDir::currentPath());
        // Paths are made absolute but not tidied: ".." stays, both in a path that was absolute
        // already and in one joined to the current directory.
        QCOMPARE(toAbsolutePath(QStringLiteral("/a/../b")), QStringLiteral("/a/../b"));
        QCOMPARE(toAbsolutePath(QStringLiteral("x/../y")),
                 QDir::currentPath() + QStringLiteral("/x/../y"));
    }

    // Follows one data folder with every kind of entry into the repository: a real archive is
    // copied, a folder gets an archive of its own, and loose files share one content archive.
    void componentData()
    {
        QTemporaryDir dir;
        const QString packages = dir.filePath(QStringLiteral("packages"));
        const QString data = packages + QStringLiteral("/A/data");
        QVERIFY(writePackage(packages, QStringLiteral("A"), basicPackage("A", "1.0")));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("src/inner.txt")), "inner"));
        QVERIFY(QDir().mkpath(data));
        // A real archive, so it is expected in the repository as it is, under the name
        // "1.0app.7z".
        QVERIFY(makeArchive(data + QStringLiteral("/app.7z"),
                            { dir.filePath(QStringLiteral("src/inner.txt")) }));
        QVERIFY(writeFile(data + QStringLiteral("/bin/tool"), "#!/bin/sh\n"));
        QVERIFY(writeFile(data + QStringLiteral("/readme.txt"), "read me"));
        // The name ends in .zip but the bytes are no archive, so it has to be treated as a loose
        // file and land in the content archive.
        QVERIFY(writeFile(data + QStringLiteral("/fake.zip"), "not a zip at all"));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("elsewhere.txt")), "linked"));
        // QFile::link makes a symbolic link here. The link must appear in the content archive
        // under its own name.
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("elsewhere.txt")),
                            data + QStringLiteral("/link.txt")));
        // A second packages directory adds its loose files to the same archive.
        const QString more = dir.filePath(QStringLiteral("more"));
        // This A has no package.xml. That works because the folder is given only to
        // archiveComponentData, not to readPackageDirectories.
        QVERIFY(writeFile(more + QStringLiteral("/A/data/extra.txt"), "extra"));
        // An empty data folder makes no archive, but the folder exists.
        QVERIFY(writePackage(packages, QStringLiteral("B"), basicPackage("B", "2.0")));
        QVERIFY(QDir().mkpath(packages + QStringLiteral("/B/data")));

        QStringList filter;
        // Listing A makes archiving fill its contentSha1, which is checked near the end.
        PackageInfoVector infos = readPackageDirectories({ packages }, filter, ExcludeListed,
                                                         { QStringLiteral("A") });
        const QString repository = dir.filePath(QStringLiteral("repo"));
        // infos is changed in place, so the checks below look at the same vector that was read.
        archiveComponentData({ packages, more }, repository, infos, QStringLiteral("7z"), Normal);

        const QString t = repository + QStringLiteral("/A/");
        // Each archive is followed directly by its checksum file, and the archives are in name
        // order. The names are version plus entry name: "1.0" and the folder "bin" give
        // "1.0bin.7z".
        const QStringList expected{ t + QStringLiteral("1.0app.7z"), t + QStringLiteral("1.0app.7z.sha1"),
                                    t + QStringLiteral("1.0bin.7z"), t + QStringLiteral("1.0bin.7z.sha1"),
                                    t + QStringLiteral("1.0content.7z"),
                                    t + QStringLiteral("1.0content.7z.sha1") };
        QCOMPARE(infos.at(0).dataFiles, expected);
        // The bytes are compared to show that a ready-made archive is copied, not packed again.
        QCOMPARE(readFile(t + QStringLiteral("1.0app.7z")), readFile(data + QStringLiteral("/app.7z")));
        // The folder itself is a member, so unpacking gives bin/tool and not a bare tool.
        QCOMPARE(archiveMembers(t + QStringLiteral("1.0bin.7z")),
                 QStringList({ QStringLiteral("bin/"), QStringLiteral("bin/tool") }));
        // Loose files from both packages directories meet here, along with the false zip and the
        // link. app.7z and bin are absent because they have their own archives.
        QCOMPARE(archiveMembers(t + QStringLiteral("1.0content.7z")),
                 QStringList({ QStringLiteral("extra.txt"), QStringLiteral("fake.zip"),
                               QStringLiteral("link.txt"), QStringLiteral("readme.txt") }));
        QString digests;
        // Steps by two because the list alternates: index 0 is an archive and index 1 its checksum
        // file, then 2 and 3, then 4 and 5.
        for (int i = 0; i < expected.size(); i += 2) {
            const QByteArray stored = readFile(expected.at(i + 1));
            QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{40}$"))
                        .match(QString::fromLatin1(stored)).hasMatch());
            QCOMPARE(stored, sha1Hex(expected.at(i)));
            digests += QString::fromLatin1(stored);
        }
        // contentSha1 is the digests joined in list order with no separator: three archives of 40
        // digits each give 120 characters.
        QCOMPARE(infos.at(0).contentSha1, digests);
        QCOMPARE(infos.at(0).contentSha1.size(), 120);

        QVERIFY(infos.at(1).dataFiles.isEmpty());
        QVERIFY(QFileInfo(repository + QStringLiteral("/B")).isDir());
        QCOMPARE(QDir(repository + QStringLiteral("/B")).entryList(QDir::Files), QStringList());
    }

    // What lies in a package's data folder reaches its archives whole, or
    // the run fails naming what is wrong.
    void dataFolderNames_data()
    {
        // A trailing "=archive" asks for a real archive at that path; other entries become small
        // text files.
        QTest::addColumn<QStringList>("files");   // below the packages folder; \xff is a raw byte
        QTest::addColumn<QString>("error");       // a pattern, %1 the packages folder

        // The loose readme.txt needs an archive called content.7z, and the ready-made file already
        // claims that name.
        QTest::newRow("content.7z next to loose files")
            << QStringList{ QStringLiteral("A/data/content.7z=archive"), QStringLiteral("A/data/readme.txt") }
            << QStringLiteral("^The data of component \"A\" gives the archive \"1\\.0content\\.7z\" twice: "
                              "from \"%1/A/data/content\\.7z\" and from \"%1/A/data\"\\.$");
        // The same clash, caused by a folder: "content" would be packed as 1.0content.7z.
        QTest::newRow("folder content next to loose files")
            << QStringList{ QStringLiteral("A/data/content/inner.txt"), QStringLiteral("A/data/readme.txt") }
            << QStringLiteral("^The data of component \"A\" gives the archive \"1\\.0content\\.7z\" twice: "
                              "from \"%1/A/data/content\" and from \"%1/A/data\"\\.$");
        // The pattern ends before the two sources, so this row does not fix the order in which
        // they are named.
        QTest::newRow("folder bin next to bin.7z")
            << QStringList{ QStringLiteral("A/data/bin/tool"), QStringLiteral("A/data/bin.7z=archive") }
            << QStringLiteral("^The data of component \"A\" gives the archive \"1\\.0bin\\.7z\" twice: ");
        // The doubled backslash keeps "\xff" as four plain characters until dataFolderNames()
        // turns them into one byte. The message shows the replacement character U+FFFD in its
        // place.
        QTest::newRow("file name not UTF-8 at the top of data")
            << QStringList{ QStringLiteral("A/data/ok.txt"), QStringLiteral("A/data/bad\\xff.txt") }
            << QStringLiteral("^The name of \"%1/A/data/bad\uFFFD\\.txt\" is not valid UTF-8; rename it\\.$");
        QTest::newRow("folder name not UTF-8 at the top of data")
            << QStringList{ QStringLiteral("A/data/bad\\xff/inner.txt") }
            << QStringLiteral("^The name of \"%1/A/data/bad\uFFFD\" is not valid UTF-8; rename it\\.$");
        // A bad name deeper down is reported by the archiving step, so its message is wrapped in
        // "Could not create archive".
        QTest::newRow("file name not UTF-8 inside a data folder")
            << QStringList{ QStringLiteral("A/data/bin/bad\\xff") }
            << QStringLiteral("^Could not create archive \".*/A/1\\.0bin\\.7z\": Cannot archive \".*/bin/bad\uFFFD\": "
                              "its name is not valid UTF-8\\.$");
        // This folder has no package.xml either, yet the complaint must be about its name.
        QTest::newRow("package folder name not UTF-8")
            << QStringList{ QStringLiteral("B\\xff/data/b.txt") }
            << QStringLiteral("^The name of \"%1/B\uFFFD\" is not valid UTF-8; rename it\\.$");
        // Files beside the package folders are no packages, whatever their name.
        QTest::newRow("file beside the package folders with a name not UTF-8")
            << QStringList{ QStringLiteral("notes\\xff.txt"), QStringLiteral("A/data/a.txt") } << QString();
    }

    void dataFolderNames()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, error);
        QTemporaryDir dir;
        // QTemporaryDir cannot see names that are not UTF-8 to remove them.
        const auto removeAll = qScopeGuard([&dir] {
            // The guard is declared after dir and so is destroyed before it, which means rm runs
            // while the path is still known. It also runs when a failed check returns early.
            QProcess::execute(QStringLiteral("rm"), { QStringLiteral("-rf"), dir.path() });
        });
        const QString packages = dir.filePath(QStringLiteral("packages"));
        QVERIFY(writePackage(packages, QStringLiteral("A"), basicPackage("A", "1.0")));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("src/inner.txt")), "inner"));
        for (const QString &file : std::as_const(files)) {
            // Everything before the first "=" is the path, so a file name in a row cannot contain
            // that character.
            const QStringList parts = file.split(QLatin1Char('='));
            QByteArray path = QFile::encodeName(packages + QLatin1Char('/') + parts.at(0));
            // Replaces the four characters with the single byte 0xFF. The loop below then creates
            // each parent folder, starting at index 1 to pass over the leading slash. Results of
            // mkdir are not checked because most of these folders exist already; a missing one
            // shows up when the file is opened.
            path.replace("\\xff", "\xff");
            // Raw bytes: these names have no QString form to write them by.
            for (qsizetype slash = path.indexOf('/', 1); slash > 0; slash = path.indexOf('/', slash + 1))
                ::mkdir(path.left(slash).constData(), 0755);
            if (parts.size() > 1) {
                // The path goes back to a QString here, so an "=archive" entry must have a name
                // that is valid UTF-8.
                QVERIFY(makeArchive(QFile::decodeName(path), { dir.filePath(QStringLiteral("src/inner.txt")) }));
                continue;
            }
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            QVERIFY2(fd >= 0, path.constData());
            QCOMPARE(::write(fd, "data\n", 5), ssize_t(5));
            ::close(fd);
        }

        QString message;
        // Both calls share one try block, because the rows do not say whether reading or archiving
        // finds the fault.
        try {
            QStringList filter;
            PackageInfoVector infos = readPackageDirectories({ packages }, filter, ExcludeListed, {});
            archiveComponentData({ packages }, dir.filePath(QStringLiteral("repo")), infos,
                                 QStringLiteral("7z"), Normal);
        } catch (const Ostra::Error &e) {
            message = e.message();
        }
        // A row with an empty pattern expects the whole run to succeed.
        if (error.isEmpty()) {
            QCOMPARE(message, QString());
            return;
        }
        // The packages path is escaped so that its characters match literally. Patterns without
        // "%1" are used as they are, because arg() would have nothing to replace.
        const QRegularExpression expected(error.contains(QLatin1String("%1"))
                                              ? error.arg(QRegularExpression::escape(packages)) : error);
        QVERIFY2(expected.match(message).hasMatch(), qPrintable(message));
    }

    // Names with "*" and "?" are names, not patterns.
    void dataNamesAreLiteral()
    {
        QTemporaryDir dir;
        const QString packages = dir.filePath(QStringLiteral("packages"));
        const QString data = packages + QStringLiteral("/A/data");
        QVERIFY(writePackage(packages, QStringLiteral("A"), basicPackage("A", "1.0")));
        // Each special name has a partner it would match as a pattern: "a*b.txt" and "aXb.txt",
        // "q?.txt" and "qq.txt", "set*" and "setA".
        for (const char *name : { "a*b.txt", "aXb.txt", "q?.txt", "qq.txt", "set*/x.txt", "setA/y.txt" })
            QVERIFY(writeFile(data + QLatin1Char('/') + QLatin1String(name), name));
        QStringList filter;
        PackageInfoVector infos = readPackageDirectories({ packages }, filter, ExcludeListed, {});
        const QString repository = dir.filePath(QStringLiteral("repo"));
        archiveComponentData({ packages }, repository, infos, QStringLiteral("7z"), Normal);
        // Every loose file appears once. Expanding "a*b.txt" as a pattern would bring in aXb.txt a
        // second time.
        QCOMPARE(archiveMembers(repository + QStringLiteral("/A/1.0content.7z")),
                 QStringList({ QStringLiteral("a*b.txt"), QStringLiteral("aXb.txt"), QStringLiteral("q?.txt"),
                               QStringLiteral("qq.txt") }));
        // Only its own file may be inside; setA/y.txt here would mean the folder name had been
        // expanded.
        QCOMPARE(archiveMembers(repository + QStringLiteral("/A/1.0set*.7z")),
                 QStringList({ QStringLiteral("set*/"), QStringLiteral("set*/x.txt") }));
        QCOMPARE(archiveMembers(repository + QStringLiteral("/A/1.0setA.7z")),
                 QStringList({ QStringLiteral("setA/"), QStringLiteral("setA/y.txt") }));
    }

    // A package that arrives with dataFiles already set has its files copied, so no packages
    // directory is needed and the list is empty.
    void repositoryPackageDataIsCopied()
    {
        QTemporaryDir dir;
        // Neither file has real contents, which is enough because they are only copied.
        QVERIFY(writeFile(dir.filePath(QStringLiteral("old/A/1.0data.7z")), "archive"));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("old/A/1.0data.7z.sha1")), "digits"));
        PackageInfo info;
        info.name = QStringLiteral("A");
        info.version = QStringLiteral("1.0");
        info.dataFiles = QStringList{ dir.filePath(QStringLiteral("old/A/1.0data.7z")),
                                      dir.filePath(QStringLiteral("old/A/1.0data.7z.sha1")) };
        PackageInfoVector infos{ info };
        archiveComponentData({}, dir.filePath(QStringLiteral("repo")), infos, QStringLiteral("7z"),
                             Normal);
        // dataFiles still points to the old location after the copy.
        QCOMPARE(infos.at(0).dataFiles, info.dataFiles);
        // The checksum file is copied as it is. Computing it anew would replace "digits" with a
        // real digest.
        QCOMPARE(readFile(dir.filePath(QStringLiteral("repo/A/1.0data.7z.sha1"))), QByteArray("digits"));

        // Copies never overwrite.
        try {
            // The same call again finds its targets in place and must stop at the first file.
            archiveComponentData({}, dir.filePath(QStringLiteral("repo")), infos,
                                 QStringLiteral("7z"), Normal);
            QFAIL("no error");
        } catch (const Ostra::Error &error) {
            QVERIFY2(error.message().startsWith(QStringLiteral("Cannot copy file \"%1\" to \"")
                                                    .arg(info.dataFiles.at(0))),
                     qPrintable(error.message()));
        }
    }

    void createArchiveErrors()
    {
        QTemporaryDir dir;
        // The suffix decides which archive handler is used, and there is none for .rar.
        const QString path = dir.filePath(QStringLiteral("x.rar"));
        try {
            createArchive(path, {}, Normal);
            QFAIL("no error");
        } catch (const Ostra::Error &error) {
            // The message quotes the full signature of createArchive, including its parameter
            // types, and is compared exactly.
            QCOMPARE(error.message(),
                     QStringLiteral("Could not create handler object for archive \"%1\": \"void "
                                    "OstraTools::createArchive(const QString&, const QStringList&, "
                                    "OstraTools::Compression)\".").arg(path));
        }
        try {
            // The suffix is fine this time, so the failure comes from the source that does not
            // exist. Only the start of the message is fixed.
            createArchive(dir.filePath(QStringLiteral("y.7z")),
                          { dir.filePath(QStringLiteral("missing")) }, Normal);
            QFAIL("no error");
        } catch (const Ostra::Error &error) {
            QVERIFY2(error.message().startsWith(QStringLiteral("Could not create archive \"%1\": ")
                                                    .arg(dir.filePath(QStringLiteral("y.7z")))),
                     qPrintable(error.message()));
        }
    }

    // Only the name is looked at: none of these paths is created, and folders in front of the name
    // do not matter.
    void archiveOrChecksumFile_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("expected");
        QTest::newRow("sha1") << QStringLiteral("/r/A/1.0content.7z.sha1") << true;
        QTest::newRow("tar.gz") << QStringLiteral("a.tar.gz") << true;
        QTest::newRow("7z") << QStringLiteral("1.0meta.7z") << true;
        QTest::newRow("txt") << QStringLiteral("license.txt") << false;
        // The suffix comparison is case-sensitive, so "7Z" does not count as an archive.
        QTest::newRow("upper-case suffix") << QStringLiteral("A.7Z") << false;
        QTest::newRow("script") << QStringLiteral("installscript.qs") << false;
    }

    void archiveOrChecksumFile()
    {
        QFETCH(QString, path);
        QFETCH(bool, expected);
        QCOMPARE(isArchiveOrChecksumFile(path), expected);
    }

    void copyFile()
    {
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath(QStringLiteral("src")), "x"));
        // Neither deep nor deep/er exists yet; copyFileOrThrow has to create both.
        const QString target = dir.filePath(QStringLiteral("deep/er/target"));
        // The last argument is the word the error message uses for the kind of file, as in "Cannot
        // copy the license file".
        copyFileOrThrow(dir.filePath(QStringLiteral("src")), target, QStringLiteral("license"));
        QCOMPARE(readFile(target), QByteArray("x"));
        try {
            // An existing target is refused even though its contents are identical.
            copyFileOrThrow(dir.filePath(QStringLiteral("src")), target, QStringLiteral("license"));
            QFAIL("no error");
        } catch (const Ostra::Error &error) {
            QCOMPARE(error.message(), QStringLiteral("Cannot copy the license file from \"%1\" to "
                                                     "\"%2\": Target already exist.")
                                          .arg(dir.filePath(QStringLiteral("src")), target));
        }
    }

    void namedMetaFiles()
    {
        QTemporaryDir dir;
        QVERIFY(writePackage(dir.path(), QStringLiteral("A"), basicPackage("A", "1.0")));
        // Two files fit the pattern "license*.txt", one of them only if case is ignored. other.txt
        // and the file with the leading dot must stay behind.
        for (const char *file : { "License-1.txt", "license-2.txt", "other.txt", ".license-h.txt" })
            QVERIFY(writeFile(dir.filePath(QStringLiteral("A/meta/")) + QLatin1String(file), file));
        QDomDocument document;
        // The XML comment and the <Other> element sit among the children to show that only
        // elements with the requested tag are used.
        QVERIFY(document.setContent(QStringLiteral(
            "<Package><Licenses><License name=\"L\" file=\"license*.txt\"/><!-- c -->"
            "<Other file=\"other.txt\"/></Licenses></Package>")));
        PackageInfo info;
        info.name = QStringLiteral("A");
        info.directory = dir.filePath(QStringLiteral("A"));
        const QString target = dir.filePath(QStringLiteral("meta"));

        const QStringList copied = copyNamedMetaFiles(
            QStringLiteral("Licenses"), QStringLiteral("License"), QStringLiteral("file"),
            QStringLiteral("license"), document.documentElement(), info, target);
        // "License-1.txt" is matched by the lower-case pattern, and both names are returned with
        // their case unchanged.
        QCOMPARE(copied, QStringList({ QStringLiteral("License-1.txt"), QStringLiteral("license-2.txt") }));
        // Hidden files are listed too, so a wrongly copied ".license-h.txt" would be noticed.
        QCOMPARE(QDir(target + QStringLiteral("/A")).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                 copied);

        // setContent replaces the earlier document, so only the pattern without a match is left.
        QVERIFY(document.setContent(QStringLiteral(
            "<Package><Licenses><License file=\"nothing*.txt\"/></Licenses></Package>")));
        try {
            // A pattern that matches nothing is an error instead of an empty list.
            copyNamedMetaFiles(QStringLiteral("Licenses"), QStringLiteral("License"),
                               QStringLiteral("file"), QStringLiteral("license"),
                               document.documentElement(), info, target);
            QFAIL("no error");
        } catch (const Ostra::Error &error) {
            QVERIFY2(error.message().startsWith(QStringLiteral("Cannot find any license matching "
                                                               "\"nothing*.txt\" while copying license of \"A\" "
                                                               "(<License> in \"")),
                     qPrintable(error.message()));
        }
    }

    void componentScripts_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("error"); // empty: accepted; %1 = script path
        // The value expected in the changes output of copyComponentScripts. It is false in every
        // row that ends in an error.
        QTest::addColumn<bool>("flag");

        QTest::newRow("valid") << QByteArray("function Component() {}\n") << QString() << false;
        QTest::newRow("valid, var form")
            << QByteArray("var Component = function() { this.x = 1; };") << QString() << false;
        // The name is found even inside a comment, so the flag comes from looking at the text and
        // not from running the call.
        QTest::newRow("mentions removeDownloadableArchive in a comment")
            << QByteArray("// component.removeDownloadableArchive(\"a.7z\")\nfunction Component() {}")
            << QString() << true;
        // The call sits in the constructor body, and the script is accepted although no component
        // object is set up here.
        QTest::newRow("calls addDownloadableArchive")
            << QByteArray("function Component() { component.addDownloadableArchive(\"a.7z\"); }")
            << QString() << true;
        QTest::newRow("syntax error")
            << QByteArray("function Component() {\n\n  var = 3;\n}")
            << QStringLiteral("Exception while loading component script at \"%1\": SyntaxError: "
                              "Expected token `identifier' on line number: 3")
            << false;
        // The script itself runs without fault, so there is no line to report and the message says
        // "undefined".
        QTest::newRow("no Component")
            << QByteArray("function Something() {}")
            << QStringLiteral("Exception while loading component script at \"%1\": Missing "
                              "Component constructor. Please check your script. on line number: "
                              "undefined")
            << false;
        // Code at the top level is executed during the check, so a fault there is found before the
        // script is copied.
        QTest::newRow("run-time error")
            << QByteArray("undefinedFunction();\nfunction Component() {}")
            << QStringLiteral("Exception while loading component script at \"%1\": ReferenceError: "
                              "undefinedFunction is not defined on line number: 1")
            << false;
        // The check gives scripts no installer object, so using it at the top level fails. Inside
        // a function that is not called it would not be reached.
        QTest::newRow("no installer objects")
            << QByteArray("installer.setValue(\"a\", \"b\");\nfunction Component() {}")
            << QStringLiteral("Exception while loading component script at \"%1\": ReferenceError: "
                              "installer is not defined on line number: 1")
            << false;
    }

    void componentScripts()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, error);
        QFETCH(bool, flag);
        QTemporaryDir dir;
        const QString scriptPath = dir.filePath(QStringLiteral("A/meta/installscript.qs"));
        QVERIFY(writeFile(scriptPath, script));
        QDomDocument document;
        // The empty <Script> comes first to show that it is passed over without an error.
        QVERIFY(document.setContent(QStringLiteral(
            "<Package><Script></Script><Script>installscript.qs</Script></Package>")));
        QList<QDomNode> nodes;
        for (QDomNode n = document.documentElement().firstChild(); !n.isNull(); n = n.nextSibling())
            nodes.append(n);
        PackageInfo info;
        info.name = QStringLiteral("A");
        info.directory = dir.filePath(QStringLiteral("A"));
        const QString target = dir.filePath(QStringLiteral("meta"));

        // Starts as false so that a true value afterwards can only come from copyComponentScripts.
        bool changes = false;
        try {
            copyComponentScripts(nodes, info, &changes, target);
            // Reaching this line means the script was accepted, which is wrong for a row that
            // expects an error.
            QVERIFY2(error.isEmpty(), "the check passed");
            QCOMPARE(readFile(target + QStringLiteral("/A/installscript.qs")), script);
        } catch (const Ostra::Error &e) {
            // A row that expects success has an empty error text, so an exception there fails this
            // comparison.
            QCOMPARE(e.message(), error.arg(scriptPath));
            // A rejected script must not reach the target folder.
            QVERIFY(!QFile::exists(target + QStringLiteral("/A/installscript.qs")));
        }
        // Stands after the try block so that the flag is checked for accepted and rejected scripts
        // alike.
        QCOMPARE(changes, flag);
    }

    void scriptChecksAreIndependent()
    {
        // A script that sets Component without declaring it writes the
        // engine's global object; the next script, which defines nothing,
        // must still fail its own check.
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath(QStringLiteral("A/meta/a.qs")),
                          "Component = function() {};"));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("B/meta/b.qs")), "var unrelated = 1;"));
        const QString target = dir.filePath(QStringLiteral("meta"));
        // Returns the error text, or an empty string on success. The lambda returns a QString, so
        // the checks are made outside it: the Qt Test macros leave with a plain return.
        auto check = [&](const QString &name, const QString &script) {
            QDomDocument document;
            document.setContent(QStringLiteral("<Package><Script>%1</Script></Package>").arg(script));
            PackageInfo info;
            info.name = name;
            info.directory = dir.filePath(name);
            bool changes = false;
            try {
                copyComponentScripts({ document.documentElement().firstChild() }, info, &changes,
                                     target);
            } catch (const Ostra::Error &error) {
                return error.message();
            }
            return QString();
        };
        // A has to be checked first, since it is the one that could leave a Component behind for
        // B.
        QCOMPARE(check(QStringLiteral("A"), QStringLiteral("a.qs")), QString());
        QCOMPARE(check(QStringLiteral("B"), QStringLiteral("b.qs")),
                 QStringLiteral("Exception while loading component script at \"%1\": Missing "
                                "Component constructor. Please check your script. on line number: "
                                "undefined").arg(dir.filePath(QStringLiteral("B/meta/b.qs"))));
        // B was rejected, so nothing of it may be in the target folder.
        QVERIFY(!QFile::exists(target + QStringLiteral("/B/b.qs")));
    }

    void scriptNameMustStayInMetaFolder()
    {
        QTemporaryDir dir;
        // The contents are a valid script, so they give no reason for a refusal.
        QVERIFY(writeFile(dir.filePath(QStringLiteral("secret.qs")), "function Component() {}"));
        QDomDocument document;
        QVERIFY(document.setContent(QStringLiteral("<Package><Script>../../secret.qs</Script></Package>")));
        PackageInfo info;
        info.name = QStringLiteral("A");
        info.directory = dir.filePath(QStringLiteral("pkg/A"));
        bool changes = false;
        try {
            copyComponentScripts({ document.documentElement().firstChild() }, info, &changes,
                                 dir.filePath(QStringLiteral("meta")));
            QFAIL("no error");
        } catch (const Ostra::Error &error) {
            // The message quotes the name as written in the XML, which shows that the name itself
            // was refused.
            QVERIFY2(error.message().startsWith(QStringLiteral("Invalid Script \"../../secret.qs\"")),
                     qPrintable(error.message()));
        }
        // The refusal comes before any output: not even the target folder is created.
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("meta"))));
    }
};

// Supplies main() with a QCoreApplication and no GUI. The .moc include after it is needed because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(tst_PackageDirectories)
#include "tst_packagedirectories.moc"
