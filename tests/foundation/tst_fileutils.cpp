/*
 * Runs the file and path helpers of the foundation library against real trees in temporary
 * directories. The tree tests build a source with makeFixtureTree() or writeFile(), call one
 * operation and compare describeTree() of the result with an expected list, so a lost entry, an
 * extra one or a followed link shows up as a text difference. Failures are checked by the text of
 * the thrown Error, by a false result or by the logged warning, whichever the helper uses. Tests
 * that depend on refused permissions begin with OKT_RUN_UNPRIVILEGED, because root is not bound by
 * permission bits.
 */
#include <foundation/errors.h>
#include <foundation/fileutils.h>

#include "rerun.h"
#include "testfiles.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtTest/QtTest>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using namespace Ostra;
using namespace Qt::Literals::StringLiterals;

namespace {

// The target text is stored as given and need not exist. A relative target is resolved from the
// directory of the link, not from the working directory. The call fails if something named link
// already exists or its directory is missing.
bool makeLink(const QString &target, const QString &link)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
}

// Gives the stored text of a link without following it, or a null string if path is missing or not
// a link. readlink() adds no terminating zero, so the length has to be passed on; a text longer
// than the buffer would be cut off silently.
QString linkText(const QString &path)
{
    char buffer[4096];
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    return length < 0 ? QString() : QString::fromLocal8Bit(buffer, length);
}

// Permission bits including setuid, setgid and sticky, to be compared with octal constants. A
// failed lstat() gives -1, which no masked mode can equal, so a missing file makes the comparison
// fail.
int mode(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Every entry below root, relative, with a suffix telling its kind:
// "/" directory, "@text" link with its target text, ":content" file.
QStringList describeTree(const QString &root)
{
    QStringList entries;
    // Without FollowSymlinks the iterator lists a link to a directory but does not enter it.
    // Hidden is needed for the dot entries and System for dangling links, which would otherwise be
    // left out.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString relative = QDir(root).relativeFilePath(path);
        // The link test has to come first, since isDir() follows links: link-to-dir would be
        // listed as a plain directory, and a dangling link would be read as a file.
        if (info.isSymLink())
            entries << relative + u'@' + linkText(path);
        else if (info.isDir())
            entries << relative + u'/';
        else
            entries << relative + u':' + QString::fromLatin1(readFile(path));
    }
    // The iterator promises no order, so the list is sorted to make it comparable with a fixed
    // one.
    entries.sort();
    return entries;
}

// The fixture tree of the copy, move and remove tests, below root/src:
// plain files, a hidden file and directory, a link to a file, a dangling
// link and a link to a directory outside the tree.
bool makeFixtureTree(const QString &root)
{
    const QString src = root + u"/src"_s;
    // The files come before the links because symlink() creates no directories: src and src/sub
    // must exist by then. The chain stops at the first failure, which the caller sees as false.
    return writeFile(src + u"/a.txt"_s, "a")
        && writeFile(src + u"/.hidden"_s, "h")
        && writeFile(src + u"/sub/b.txt"_s, "b")
        && writeFile(src + u"/sub/.hiddendir/c.txt"_s, "c")
        && writeFile(root + u"/outside/keep.txt"_s, "keep")
        && makeLink(u"a.txt"_s, src + u"/link-to-file"_s)
        && makeLink(u"nowhere"_s, src + u"/sub/dangling"_s)
        && makeLink(root + u"/outside"_s, src + u"/link-to-dir"_s);
}

// The list stands in the sorted order that describeTree() produces. The root is needed because
// link-to-dir holds an absolute path, which stays the same wherever the link itself is copied or
// moved.
QStringList fixtureDescription(const QString &root)
{
    return QStringList {
        u".hidden:h"_s, u"a.txt:a"_s, u"link-to-dir@"_s + root + u"/outside"_s,
        u"link-to-file@a.txt"_s, u"sub/"_s, u"sub/.hiddendir/"_s, u"sub/.hiddendir/c.txt:c"_s,
        u"sub/b.txt:b"_s, u"sub/dangling@nowhere"_s,
    };
}

} // namespace

// Qt Test runs the private slots one after another. A slot whose name ends in _data fills a table,
// and the slot of the same name without the suffix then runs once for each row.
class tst_FileUtils : public QObject
{
    Q_OBJECT

private slots:
    void errnoToString()
    {
        // The namespace has to be written out: inside the class the plain name finds the test
        // slot, which takes no arguments.
        QCOMPARE(Ostra::errnoToString(ENOENT), u"No such file or directory"_s);
        QCOMPARE(Ostra::errnoToString(EACCES), u"Permission denied"_s);
    }

    void mkdirAndMkpath()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString one = dir.filePath(u"one"_s);
        Ostra::mkdir(one);
        QVERIFY(QFileInfo(one).isDir());
        try {
            // An existing directory is an error for mkdir(), while mkpath() further down accepts
            // it.
            Ostra::mkdir(one);
            QFAIL("mkdir of an existing directory did not throw");
        } catch (const Error &error) {
            QCOMPARE(error.message(), u"Cannot create directory \"%1\": File exists"_s.arg(one));
        }
        // The parent x is missing, and mkdir() creates one level only.
        const QString deep = dir.filePath(u"x/y"_s);
        try {
            Ostra::mkdir(deep);
            QFAIL("mkdir without a parent did not throw");
        } catch (const Error &error) {
            QCOMPARE(error.message(),
                     u"Cannot create directory \"%1\": No such file or directory"_s.arg(deep));
        }

        const QString nested = dir.filePath(u"p/q/r"_s);
        Ostra::mkpath(nested);
        QVERIFY(QFileInfo(nested).isDir());
        Ostra::mkpath(nested); // existing: success

        QVERIFY(writeFile(dir.filePath(u"file"_s), "x"));
        // A regular file stands where a directory is needed. The message names the whole requested
        // path, not the component file/s at which creation has to stop.
        const QString underFile = dir.filePath(u"file/s/t"_s);
        try {
            Ostra::mkpath(underFile);
            QFAIL("mkpath below a file did not throw");
        } catch (const Error &error) {
            QCOMPARE(error.message(),
                     u"Cannot create directory \"%1\": Not a directory"_s.arg(underFile));
        }
    }

    void mkpathUnwritable()
    {
        OKT_RUN_UNPRIVILEGED();
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Read and execute permission still allow entering and listing the directory, but no entry
        // can be created in it.
        QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        const QString path = dir.filePath(u"a/b"_s);
        try {
            Ostra::mkpath(path);
            QFAIL("mkpath in a read-only directory did not throw");
        } catch (const Error &error) {
            QCOMPARE(error.message(), u"Cannot create directory \"%1\": Permission denied"_s.arg(path));
        }
        // Same obstacle, but this function reports it by its result instead of throwing.
        QVERIFY(!Ostra::createDirectoryWithParents(path));
        QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                      | QFileDevice::ExeOwner));
    }

    void createDirectoryWithParents()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // An empty path is a failure, whereas the root and a directory that already exists count
        // as success.
        QVERIFY(!Ostra::createDirectoryWithParents(QString()));
        QVERIFY(Ostra::createDirectoryWithParents(u"/"_s));
        QVERIFY(Ostra::createDirectoryWithParents(dir.path()));

        QVERIFY(QDir().mkpath(dir.filePath(u"t/a"_s)));
        // Two levels, b and c, are missing below the existing t/a.
        const QString deep = dir.filePath(u"t/a/b/c"_s);
        QVERIFY(Ostra::createDirectoryWithParents(deep));
        QVERIFY(QFileInfo(deep).isDir());

        QVERIFY(writeFile(dir.filePath(u"file"_s), "x"));
        QVERIFY(!Ostra::createDirectoryWithParents(dir.filePath(u"file/below"_s)));
    }

    void copyTreeContentsCopiesEverythingLinksAsLinks()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(makeFixtureTree(dir.path()));
        // The parent "new" does not exist either, so the copy has to create the whole target path.
        // The contents of src land directly in target, without a src level in between.
        const QString target = dir.filePath(u"new/target"_s);
        copyTreeContents(dir.filePath(u"src"_s), target);
        QCOMPARE(describeTree(target), fixtureDescription(dir.path()));
        // The source is untouched and the outside directory was not entered.
        QCOMPARE(describeTree(dir.filePath(u"src"_s)), fixtureDescription(dir.path()));
        QCOMPARE(describeTree(dir.filePath(u"outside"_s)), QStringList(u"keep.txt:keep"_s));
    }

    void copyTreeContentsNeverOverwrites()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString src = dir.filePath(u"src"_s);
        const QString target = dir.filePath(u"target"_s);
        // The numbers fix the order in which the entries are expected to be handled: 1-first is
        // copied, 2-second meets the existing file and throws, and 3-third is never reached. What
        // was copied before the failure stays.
        QVERIFY(writeFile(src + u"/1-first"_s, "new"));
        QVERIFY(writeFile(src + u"/2-second"_s, "new"));
        QVERIFY(writeFile(src + u"/3-third"_s, "new"));
        QVERIFY(writeFile(target + u"/2-second"_s, "old"));
        try {
            copyTreeContents(src, target);
            QFAIL("copy onto an existing file did not throw");
        } catch (const Error &error) {
            // Only the beginning is compared, as the cause after the colon is not part of what is
            // tested here; on a mismatch the whole message is printed.
            QVERIFY2(error.message().startsWith(u"Cannot copy file from \"%1\" to \"%2\": "_s.arg(
                         src + u"/2-second"_s, target + u"/2-second"_s)),
                     qPrintable(error.message()));
        }
        QCOMPARE(readFile(target + u"/1-first"_s), QByteArray("new"));
        QCOMPARE(readFile(target + u"/2-second"_s), QByteArray("old"));
        QVERIFY(!QFile::exists(target + u"/3-third"_s));

        // An existing link of the same name is not replaced either.
        QVERIFY(QFile::remove(target + u"/2-second"_s));
        // The 0 sorts the link before 1-first, which is in the target since the first run and
        // would throw by itself. The link text compared afterwards is therefore what shows that
        // the link was kept.
        QVERIFY(makeLink(u"x"_s, src + u"/0-link"_s));
        QVERIFY(makeLink(u"y"_s, target + u"/0-link"_s));
        QVERIFY_THROWS_EXCEPTION(Error, copyTreeContents(src, target));
        QCOMPARE(linkText(target + u"/0-link"_s), u"y"_s);
    }

    void copyTreeContentsTargetNotCreatable()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(writeFile(dir.filePath(u"file"_s), "x"));
        const QString target = dir.filePath(u"file/target"_s);
        try {
            copyTreeContents(dir.path(), target);
            QFAIL("copy into a path below a file did not throw");
        } catch (const Error &error) {
            // Unlike mkpath(), the copy gives no system error text here; the message ends after
            // the path.
            QCOMPARE(error.message(), u"Cannot create directory \"%1\"."_s.arg(target));
        }
    }

    void moveTreeContentsMovesEverythingLinksAsLinks_data()
    {
        // A rename cannot cross file systems, so the second row makes the move take another way,
        // copying and then deleting, with the same result expected.
        QTest::addColumn<bool>("otherFileSystem");
        QTest::newRow("same file system") << false;
        QTest::newRow("to another file system") << true;
    }

    void moveTreeContentsMovesEverythingLinksAsLinks()
    {
        QFETCH(bool, otherFileSystem);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(makeFixtureTree(dir.path()));
        QString target = dir.filePath(u"moved"_s);
        // Declared in the slot's scope because the directory is deleted together with this object,
        // and the target inside it is still read at the end.
        QScopedPointer<QTemporaryDir> other;
        if (otherFileSystem) {
            other.reset(new QTemporaryDir(u"/dev/shm/okt-test-XXXXXX"_s));
            struct stat a, b;
            // The order matters: the device numbers may be compared only after both stat() calls
            // have filled their structures. Equal numbers mean a single file system, on which this
            // row would just repeat the first one.
            if (!other->isValid() || ::stat("/dev/shm", &a) != 0
                || ::stat(QFile::encodeName(dir.path()).constData(), &b) != 0 || a.st_dev == b.st_dev) {
                QSKIP("Needs /dev/shm on a file system of its own.");
            }
            target = other->filePath(u"moved"_s);
        }
        const QString src = dir.filePath(u"src"_s);
        moveTreeContents(src, target);
        // The links must arrive with their text unchanged, the dangling one included, even where
        // the files had to be copied.
        QCOMPARE(describeTree(target), fixtureDescription(dir.path()));
        // The source directories stay, emptied; the outside was not entered.
        QCOMPARE(describeTree(src), QStringList({ u"sub/"_s, u"sub/.hiddendir/"_s }));
        QCOMPARE(describeTree(dir.filePath(u"outside"_s)), QStringList(u"keep.txt:keep"_s));
    }

    void treeContentsIntoOwnSubdirectory_data()
    {
        QTest::addColumn<bool>("move");
        QTest::newRow("copy") << false;
        QTest::newRow("move") << true;
    }

    void treeContentsIntoOwnSubdirectory()
    {
        // The target lies two levels inside the source: it is skipped at
        // every level and never copied or moved into itself (a copy would
        // otherwise go on until the path got too long).
        QFETCH(bool, move);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString src = dir.filePath(u"src"_s);
        QVERIFY(writeFile(src + u"/top.txt"_s, "t"));
        QVERIFY(writeFile(src + u"/a/mid.txt"_s, "m"));
        QVERIFY(writeFile(src + u"/a/b/low.txt"_s, "l"));
        // With src/a/t as target, src/a/b/low.txt has to end up as src/a/t/a/b/low.txt. The
        // expected list below has no a/t entry, which shows that the target was left out of its
        // own contents.
        const QString target = src + u"/a/t"_s;
        if (move)
            moveTreeContents(src, target);
        else
            copyTreeContents(src, target);
        QCOMPARE(describeTree(target), QStringList({ u"a/"_s, u"a/b/"_s, u"a/b/low.txt:l"_s,
                                                     u"a/mid.txt:m"_s, u"top.txt:t"_s }));
        // After a copy the sources must still exist, after a move they must be gone, hence the
        // comparison with the negated flag.
        QCOMPARE(QFile::exists(src + u"/top.txt"_s), !move);
        QCOMPARE(QFile::exists(src + u"/a/b/low.txt"_s), !move);
    }

    void moveTreeContentsNeverOverwrites()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString src = dir.filePath(u"src"_s);
        const QString target = dir.filePath(u"target"_s);
        QVERIFY(writeFile(src + u"/file"_s, "new"));
        QVERIFY(writeFile(target + u"/file"_s, "old"));
        try {
            moveTreeContents(src, target);
            QFAIL("move onto an existing file did not throw");
        } catch (const Error &error) {
            QVERIFY2(error.message().startsWith(u"Cannot move file from \"%1\" to \"%2\": "_s.arg(
                         src + u"/file"_s, target + u"/file"_s)),
                     qPrintable(error.message()));
        }
        // A refused move must leave both sides as they were; the source may not be deleted before
        // its content has arrived.
        QCOMPARE(readFile(src + u"/file"_s), QByteArray("new"));
        QCOMPARE(readFile(target + u"/file"_s), QByteArray("old"));

        QVERIFY(QFile::remove(src + u"/file"_s));
        QVERIFY(makeLink(u"x"_s, src + u"/link"_s));
        // A bare rename() would silently replace this link, so the move has to notice an existing
        // name itself. The different texts x and y tell which link is in which place afterwards.
        QVERIFY(makeLink(u"y"_s, target + u"/link"_s));
        QVERIFY_THROWS_EXCEPTION(Error, moveTreeContents(src, target));
        QCOMPARE(linkText(src + u"/link"_s), u"x"_s);
        QCOMPARE(linkText(target + u"/link"_s), u"y"_s);
    }

    void removeFilesRemovesFilesAndLinksOnly()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(makeFixtureTree(dir.path()));
        const QString src = dir.filePath(u"src"_s);
        // Deleting a file needs write permission on its directory, not on the file, so a read-only
        // file must not stop the removal.
        QVERIFY(QFile::setPermissions(src + u"/a.txt"_s, QFileDevice::ReadOwner));
        removeFiles(src, false);
        // The files and links directly in src are gone, including the hidden file and the link to
        // a directory. Nothing below sub was touched, since removeFiles() does not descend.
        QCOMPARE(describeTree(src), QStringList({ u"sub/"_s, u"sub/.hiddendir/"_s,
                                                  u"sub/.hiddendir/c.txt:c"_s, u"sub/b.txt:b"_s,
                                                  u"sub/dangling@nowhere"_s }));
        QCOMPARE(describeTree(dir.filePath(u"outside"_s)), QStringList(u"keep.txt:keep"_s));
    }

    void removeTreeRemovesEverything()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(makeFixtureTree(dir.path()));
        const QString src = dir.filePath(u"src"_s);
        removeTree(src, false);
        QVERIFY(!lexists(src));
        // The directory behind the link was not entered.
        QCOMPARE(describeTree(dir.filePath(u"outside"_s)), QStringList(u"keep.txt:keep"_s));

        removeTree(dir.filePath(u"missing"_s), false); // nothing to do, no error
        removeTree(QString(), false);
    }

    void removeTreeOfLinkRemovesLinkOnly()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(writeFile(dir.filePath(u"real/file"_s), "x"));
        const QString link = dir.filePath(u"link"_s);
        QVERIFY(makeLink(dir.filePath(u"real"_s), link));
        // The path is a link to a directory. Treating it as a directory would empty "real", so the
        // link itself has to be deleted and its target left alone.
        removeTree(link, false);
        QVERIFY(!lexists(link));
        QCOMPARE(readFile(dir.filePath(u"real/file"_s)), QByteArray("x"));
    }

    void removeInUnwritableDirectory()
    {
        OKT_RUN_UNPRIVILEGED();
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString locked = dir.filePath(u"tree/locked"_s);
        QVERIFY(writeFile(locked + u"/one"_s, "1"));
        QVERIFY(writeFile(locked + u"/two"_s, "2"));
        QVERIFY(writeFile(dir.filePath(u"tree/free"_s), "f"));
        // Without write permission on the directory its files can be read but not deleted.
        const auto rx = QFileDevice::ReadOwner | QFileDevice::ExeOwner;
        QVERIFY(QFile::setPermissions(locked, rx));

        // Without ignoreErrors the first failure is thrown.
        try {
            removeFiles(locked, false);
            QFAIL("removeFiles in a read-only directory did not throw");
        } catch (const Error &error) {
            QVERIFY2(error.message().contains(u": Permission denied"_s), qPrintable(error.message()));
            // Either file may be tried first, so the check stops at the slash after the directory.
            QVERIFY(error.message().startsWith(u"Cannot remove file \""_s + locked + u'/'));
        }

        // With it, one warning per file and one for each directory that stays.
        const QString tree = dir.filePath(u"tree"_s);
        // Each ignoreMessage() call accounts for one message, and a message that does not come
        // fails the test. The loop therefore only counts to two; the pattern accepts either name
        // because the order of removal is open. The path is escaped as it may contain characters
        // special to regular expressions.
        for (const char *name : { "one", "two" }) {
            Q_UNUSED(name)
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(u"^Cannot remove file \"%1/(one|two)\": Permission denied$"_s
                                                        .arg(QRegularExpression::escape(locked))));
        }
        // The two files that could not be deleted keep "locked" in place, and "locked" in turn
        // keeps "tree", which gives the second warning.
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable(u"Cannot remove directory \"%1\": Directory not empty"_s.arg(locked)));
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable(u"Cannot remove directory \"%1\": Directory not empty"_s.arg(tree)));
        removeTree(tree, true);
        // With errors ignored, the removal goes on past the locked directory and still deletes
        // what it can.
        QVERIFY(!QFile::exists(dir.filePath(u"tree/free"_s)));
        QVERIFY(QFile::exists(locked + u"/one"_s));

        // Write permission is needed again so that the temporary directory can delete the two
        // remaining files when it goes out of scope.
        QVERIFY(QFile::setPermissions(locked, rx | QFileDevice::WriteOwner));
    }

    void setDefaultFilePermissions()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(u"file"_s);
        QVERIFY(writeFile(path, "x"));
        // Starting from read-only for the owner makes both of the following changes visible in the
        // mode.
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner));

        QVERIFY(setDefaultFilePermissionsForPath(path, ExecutableFile));
        QCOMPARE(mode(path), 0755);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // This variant works on a file object, here one opened for reading only. Changing the mode
        // depends on who owns the file, not on how it was opened.
        QVERIFY(Ostra::setDefaultFilePermissions(&file, PlainFile));
        QCOMPARE(mode(path), 0644);
        QVERIFY(Ostra::setDefaultFilePermissions(&file, PlainFile)); // already so
        QCOMPARE(mode(path), 0644);
        // The permission bits as the operations pass them.
        QVERIFY(setDefaultFilePermissionsForPath(path, QFileDevice::Permissions(0x7755)));
        // Qt uses one hexadecimal digit each for owner, user, group and others, so 0x7755 has the
        // group and others digits 5 and 5 and comes out as mode 0755.
        QCOMPARE(mode(path), 0755);

        const QString missing = dir.filePath(u"missing"_s);
        // A missing target is reported by a warning and a false result, not by an exception. The
        // text must match what is logged word for word.
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable(u"Target \"%1\" does not exists."_s.arg(missing)));
        QVERIFY(!setDefaultFilePermissionsForPath(missing, PlainFile));
    }

    void setDefaultFilePermissionsOfOthersFile()
    {
        OKT_RUN_UNPRIVILEGED();
        // /etc/passwd belongs to root: the unprivileged user cannot change it.
        const QString path = u"/etc/passwd"_s;
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(u"^Cannot set default permissions for target \"/etc/passwd\" : "_s));
        // ExecutableFile asks for 0755, which differs from the 0644 expected below, so a change
        // really has to be attempted and refused.
        QVERIFY(!setDefaultFilePermissionsForPath(path, ExecutableFile));
        QCOMPARE(mode(path), 0644);
    }

    void fileSize()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(writeFile(dir.filePath(u"abc"_s), "0123456789"));
        QVERIFY(makeLink(u"abc"_s, dir.filePath(u"link"_s)));
        QVERIFY(makeLink(u"nowhere/at/all"_s, dir.filePath(u"dangling"_s)));
        QCOMPARE(Ostra::fileSize(QFileInfo(dir.filePath(u"abc"_s))), qint64(10));
        // A link counts with the length of its stored text and not with the size of its target:
        // "abc" gives 3 although the file has 10 bytes, and "nowhere/at/all" gives 14 although it
        // leads nowhere. A missing path counts as 0.
        QCOMPARE(Ostra::fileSize(QFileInfo(dir.filePath(u"link"_s))), qint64(3));
        QCOMPARE(Ostra::fileSize(QFileInfo(dir.filePath(u"dangling"_s))), qint64(14));
        QCOMPARE(Ostra::fileSize(QFileInfo(dir.filePath(u"missing"_s))), qint64(0));
    }

    void replacePath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("cleanPath");
        QTest::addColumn<QString>("expected");

        // The slash at the end of "before" belongs to the match, yet the result still needs one
        // between /new and bin.
        QTest::newRow("trailing slash in before, uncleaned") << u"/opt/app/bin"_s << u"/opt/app/"_s
                                                             << u"/new"_s << false << u"/new/bin"_s;
        QTest::newRow("trailing slash in before, cleaned") << u"/opt/app/bin"_s << u"/opt/app/"_s
                                                           << u"/new"_s << true << u"/new/bin"_s;
        // "/opt/app" is a textual prefix of "/opt/apple/x", but the match ends in the middle of a
        // component, so the path has to come back unchanged.
        QTest::newRow("no component boundary") << u"/opt/apple/x"_s << u"/opt/app"_s << u"/new"_s
                                               << false << u"/opt/apple/x"_s;
        QTest::newRow("no component boundary, cleaned") << u"/opt/apple/x"_s << u"/opt/app"_s
                                                        << u"/new"_s << true << u"/opt/apple/x"_s;
        QTest::newRow("whole path") << u"/opt/app"_s << u"/opt/app"_s << u"/new"_s << false << u"/new"_s;
        QTest::newRow("to the placeholder") << u"/opt/app/lib/x.so"_s << u"/opt/app"_s
                                            << u"@RELOCATABLE_PATH@"_s << false
                                            << u"@RELOCATABLE_PATH@/lib/x.so"_s;
        // Here "after" ends in a slash and the rest begins with one; the result must contain just
        // one of them.
        QTest::newRow("from the placeholder") << u"@RELOCATABLE_PATH@/lib/x.so"_s
                                              << u"@RELOCATABLE_PATH@"_s << u"/opt/app/"_s << false
                                              << u"/opt/app/lib/x.so"_s;
        // With cleanPath false the part behind the match is taken over literally, with its double
        // slash and its trailing slash. The next row has the same kind of input with cleaning on,
        // which removes both.
        QTest::newRow("uncleaned path keeps its rest") << u"/opt/app/a//b/"_s << u"/opt/app"_s
                                                       << u"/new"_s << false << u"/new/a//b/"_s;
        QTest::newRow("cleaned path") << u"/opt/app/a//b/./c/"_s << u"/opt/app"_s << u"/new/"_s
                                      << true << u"/new/a/b/c"_s;
        // The flag governs the result, not the comparison: "/opt/./app/x" is recognised as lying
        // below "/opt/app" even with cleanPath false.
        QTest::newRow("path matches only when cleaned") << u"/opt/./app/x"_s << u"/opt/app"_s
                                                        << u"/new"_s << false << u"/new/x"_s;
        QTest::newRow("case matters") << u"/Opt/app/x"_s << u"/opt/app"_s << u"/new"_s << false
                                      << u"/Opt/app/x"_s;
        // The root ends in a slash even when cleaned, so the component boundary lies inside
        // "before" and not behind it.
        QTest::newRow("root as before") << u"/x/y"_s << u"/"_s << u"/new"_s << true << u"/new/x/y"_s;
        // An empty "before" would match at the start of any path; it has to leave the path alone
        // instead.
        QTest::newRow("empty before") << u"/x"_s << QString() << u"/new"_s << false << u"/x"_s;
        QTest::newRow("empty path") << QString() << u"/x"_s << u"/new"_s << false << QString();
        QTest::newRow("relative") << u"a/b/c"_s << u"a/b"_s << u"z"_s << false << u"z/c"_s;
    }

    void replacePath()
    {
        QFETCH(QString, path);
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(bool, cleanPath);
        QFETCH(QString, expected);
        QCOMPARE(Ostra::replacePath(path, before, after, cleanPath), expected);
    }

    void urls_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<bool>("local");
        QTest::addColumn<QString>("path");
        QTest::newRow("file") << QUrl(u"file:///tmp/a"_s) << true << u"/tmp/a"_s;
        // QUrl turns the scheme into lower case, and the encoded %20 must come back as a space in
        // the file path.
        QTest::newRow("FILE upper case") << QUrl(u"FILE:///tmp/a%20b"_s) << true << u"/tmp/a b"_s;
        QTest::newRow("no scheme") << QUrl(u"/tmp/b"_s) << true << u"/tmp/b"_s;
        // Becomes a Qt resource path with a leading colon. Such a URL is not local, although QFile
        // can open the resulting path.
        QTest::newRow("resource") << QUrl(u"resource:/metadata/Updates.xml"_s) << false
                                  << u":/metadata/Updates.xml"_s;
        // For other schemes the "path" is the complete URL text.
        QTest::newRow("http") << QUrl(u"http://example.org/repo"_s) << false
                              << u"http://example.org/repo"_s;
    }

    void urls()
    {
        QFETCH(QUrl, url);
        QFETCH(bool, local);
        QFETCH(QString, path);
        QCOMPARE(isLocalUrl(url), local);
        QCOMPARE(pathFromUrl(url), path);
    }

    void platformHooks()
    {
        QCOMPARE(preparePathForRemoval(u"/opt/app"_s), u"/opt/app"_s);
        // The path looks like the inside of a bundle, but on this platform the answer is still no.
        QVERIFY(!isInsideAppBundle(u"/opt/app/App.app/Contents"_s));
        QVERIFY(adminMarkingNotNeeded());
        // The qualification is needed because this file imports the Ostra namespace only. The
        // double slash, a network share elsewhere, is expected to count as local here.
        QVERIFY(NyUpdater::pathIsOnLocalDrive(u"//server/share"_s));
    }
};

QTEST_GUILESS_MAIN(tst_FileUtils)
#include "tst_fileutils.moc"
