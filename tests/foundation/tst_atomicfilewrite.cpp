/*
 * Exercises Ostra::writeFileAtomically on real files in temporary folders, through successful
 * replacements, a link, several failures, the in-place fallback and a writer killed midway. The
 * tests compare the bytes of the file and mostly the folder listing as well, so a leftover new
 * file shows up as an extra entry. Failures come from a process-wide size limit, the
 * OKT_FAULT_INJECTION variable, permissions or an unusable path. The kill takes place in a Helper
 * child, since it would end the test process itself. Limit and variable are taken back right after
 * the call under test, because later rows run in the same process.
 */
#include <foundation/atomicfilewrite.h>

#include "lockhelperprocess.h"
#include "testfiles.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

QStringList entries(const QString &path)
{
    // Hidden and System bring in dot files and dangling links, so a leftover is listed whatever
    // its name. Sorting by name lets callers compare whole lists and rely on positions.
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                QDir::Name);
}

// Limits the size of files this process writes, so that a write beyond it
// fails with EFBIG instead of ending the process.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        // The signal is ignored before the limit drops, so there is no moment at which a write
        // could meet the low limit with the default action in force.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        // Only the soft limit is lowered. The hard limit keeps its old value, which lets an
        // unprivileged process raise the soft limit again in the destructor.
        limit.rlim_cur = bytes;
        m_set = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    // Undoes the constructor in reverse: the limit goes up first, and only then does the signal
    // get its old handler back.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    // Has to be checked before the write: had setrlimit failed, the write would not meet the limit
    // and the test would prove nothing.
    bool isSet() const { return m_set; }

private:
    rlimit m_old {};
    void (*m_oldHandler)(int) = nullptr;
    bool m_set = false;
};

} // namespace

// A file is replaced in one step: whatever happens to the write, its path
// holds the old content whole or the new one, and no new file stays beside it.
class tst_AtomicFileWrite : public QObject
{
    Q_OBJECT

private slots:
    void replacesTheFile_data()
    {
        QTest::addColumn<QByteArray>("old"); // empty: no file there before
        QTest::addColumn<int>("permissions");
        QTest::addColumn<QByteArray>("data");

        // The 0 is not used as a mode: without an old file the test expects permissions derived
        // from the umask.
        QTest::newRow("new file") << QByteArray() << 0 << QByteArray("new\n");
        QTest::newRow("existing file") << QByteArray("old\n") << 0644 << QByteArray("new\n");
        QTest::newRow("existing file, owner only, keeps its permissions")
            << QByteArray("old secret\n") << 0600 << QByteArray("new secret\n");
        QTest::newRow("existing file, emptied") << QByteArray("old\n") << 0640 << QByteArray();
        // That is 3145745 bytes, an odd number, so whatever even piece size is used, the last
        // piece is a short one.
        QTest::newRow("3 MiB, written in pieces") << QByteArray("old\n") << 0644
                                                 << QByteArray(3 * 1024 * 1024 + 17, 'x');
    }

    void replacesTheFile()
    {
        QFETCH(QByteArray, old);
        QFETCH(int, permissions);
        QFETCH(QByteArray, data);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"components.xml"_s);
        // Declared outside the block so that it stays open across the replacement.
        QFile reader(path);
        if (!old.isEmpty()) {
            QVERIFY(writeFile(path, old));
            QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(permissions)) == 0);
            // A reader that has the old file open goes on reading it whole.
            QVERIFY(reader.open(QIODevice::ReadOnly));
        }

        Ostra::FileWriteError error;
        QVERIFY2(Ostra::writeFileAtomically(path, data, &error), qPrintable(error.message()));
        // readFile also returns nothing for a missing file, so in the emptied row it is the
        // listing and the stat below that prove the file is still there.
        QCOMPARE(readFile(path), data);
        QCOMPARE(entries(dir.path()), QStringList { u"components.xml"_s });
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
        if (!old.isEmpty()) {
            QCOMPARE(int(info.st_mode & 07777), permissions);
            // The open descriptor still refers to the old file, which a rename leaves untouched. A
            // write in place would show up here as new or missing bytes.
            QCOMPARE(reader.readAll(), old);
        } else {
            // The umask can only be read by setting it, so it is put back at once. With a mask of
            // 022, 0666 & ~022 gives 0644, the mode of an ordinarily created file.
            const mode_t mask = ::umask(0);
            ::umask(mask);
            QCOMPARE(int(info.st_mode & 07777), int(0666 & ~mask));
        }
    }

    // A link is followed: the file it names is replaced, the link stays.
    void followsALink()
    {
        QTemporaryDir dir;
        const QString real = dir.filePath(u"real.txt"_s);
        const QString link = dir.filePath(u"link.txt"_s);
        QVERIFY(writeFile(real, "old"));
        QVERIFY(QFile::link(real, link));
        Ostra::FileWriteError error;
        QVERIFY2(Ostra::writeFileAtomically(link, "new", &error), qPrintable(error.message()));
        // Had the rename landed on the link's own path, the link would now be a regular file and
        // real.txt would still hold the old text.
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(readFile(real), QByteArray("new"));
        QCOMPARE(entries(dir.path()), (QStringList { u"link.txt"_s, u"real.txt"_s }));
    }

    void failureKeepsTheOldFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("cause");

        QTest::newRow("write fails (file size limit)") << u"list.xml"_s << u"limit"_s << u"File too large"_s;
        QTest::newRow("failure before the rename") << u"list.xml"_s << u"inject"_s
                                                   << u"Injected failure before the rename."_s;
        QTest::newRow("folder missing") << u"missing/list.xml"_s << u"none"_s << u"No such file or directory"_s;
        QTest::newRow("a folder in the way") << u"list.xml"_s << u"folder"_s << u"It is a directory."_s;
        // Without root only: root may write either.
        QTest::newRow("read-only file") << u"list.xml"_s << u"read-only file"_s
                                        << u"The file is not writable."_s;
        QTest::newRow("read-only folder") << u"closed/list.xml"_s << u"read-only folder"_s
                                          << u"Permission denied"_s;
    }

    // The column "how" picks both the state of the disk beforehand and the means of failure. Every
    // row then has to report the expected cause and leave the folder listing as it was.
    void failureKeepsTheOldFile()
    {
        QFETCH(QString, name);
        QFETCH(QString, how);
        QFETCH(QString, cause);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        const QByteArray old = "<Packages>old, whole</Packages>\n";
        // "folder" puts a directory at the path itself and "none" leaves even the parent missing.
        // The other rows get an old file, and writeFile makes the "closed" folder on the way.
        if (how == u"folder")
            QVERIFY(QDir().mkpath(path));
        else if (how != u"none")
            QVERIFY(writeFile(path, old));
        if (how.startsWith(u"read-only")) {
            if (::geteuid() == 0)
                QSKIP("Root may write a read-only file and into a read-only folder.");
            // One row closes the file, the other its parent folder. Read and execute stay allowed,
            // so entries() can still list the folder while creating a file in it is refused.
            const QString closed = how == u"read-only file" ? path : QFileInfo(path).absolutePath();
            QVERIFY(QFile::setPermissions(closed, QFile::ReadOwner | QFile::ExeOwner));
        }
        // Taken after the whole setup, so that any difference later comes from the failed write.
        // For the missing folder the list is empty and has to stay so.
        const QStringList before = entries(QFileInfo(path).absolutePath());

        Ostra::FileWriteError error;
        bool written = false;
        if (how == u"limit") {
            // 64 KiB against a limit of 4096 bytes makes the write fail partway. The limit holds
            // for all files of this process, hence the narrow scope that ends before the outcome
            // is checked.
            const FileSizeLimit limit(4096);
            QVERIFY(limit.isSet());
            written = Ostra::writeFileAtomically(path, QByteArray(64 * 1024, 'n'), &error);
        } else if (how == u"inject") {
            qputenv("OKT_FAULT_INJECTION", "fail:atomic-write");
            written = Ostra::writeFileAtomically(path, "new", &error);
            qunsetenv("OKT_FAULT_INJECTION");
        } else {
            written = Ostra::writeFileAtomically(path, "new", &error);
        }
        QVERIFY(!written);
        // Only the beginning is fixed: the error may name the target or a file beside it whose
        // name starts with the target's.
        QVERIFY2(error.fileName.startsWith(path), qPrintable(error.fileName));
        QCOMPARE(error.cause, cause);
        QCOMPARE(error.message(), u"Cannot write file \"%1\": %2"_s.arg(error.fileName, cause));
        QCOMPARE(entries(QFileInfo(path).absolutePath()), before);
        // These two rows have no old content to compare: one has a directory at the path, the
        // other nothing.
        if (how != u"folder" && how != u"none") {
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
            QCOMPARE(readFile(path), old);
        }
        // Without write permission on the folder, QTemporaryDir could not remove what is in it.
        QFile::setPermissions(QFileInfo(path).absolutePath(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // In a folder that holds no room for a new file, an existing writable
    // file is written in place when the caller allows it.
    void directWriteFallback()
    {
        // Root could create the new file despite the permissions, so the fallback would not be
        // reached.
        if (::geteuid() == 0)
            QSKIP("Root may write into a read-only folder.");
        QTemporaryDir dir;
        const QString folder = dir.filePath(u"closed"_s);
        const QString path = folder + u"/settings.pc"_s;
        QVERIFY(writeFile(path, "prefix=/old\n"));
        // The folder is closed only after the file has been made in it. Without write permission
        // no entry can be added or renamed, yet the existing file can still be opened for writing.
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        Ostra::FileWriteError error;
        QVERIFY2(Ostra::writeFileAtomically(path, "prefix=/new/place\n", &error,
                                            Ostra::AtomicWrite::DirectWriteFallback),
                 qPrintable(error.message()));
        QCOMPARE(readFile(path), QByteArray("prefix=/new/place\n"));
        QCOMPARE(entries(folder), QStringList { u"settings.pc"_s });
        // A file that is not there yet cannot be made there at all.
        QVERIFY(!Ostra::writeFileAtomically(folder + u"/new.pc"_s, "x", &error,
                                            Ostra::AtomicWrite::DirectWriteFallback));
        QCOMPARE(error.cause, u"Permission denied"_s);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // A writer killed after writing, before the rename, leaves the old file
    // whole; only its unfinished new file stays beside it.
    void killedWriteKeepsTheOldFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"list.xml"_s);
        QVERIFY(writeFile(path, "old, whole"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"OKT_FAULT_INJECTION"_s, u"kill:atomic-write"_s);
        Helper killed(environment);
        QVERIFY(killed.start({ u"atomic"_s, path, u"1048576"_s }));
        // A false result is the expected one here: the injected kill ends the helper before it can
        // finish normally.
        QVERIFY(!killed.finish());
        QCOMPARE(readFile(path), QByteArray("old, whole"));
        const QStringList left = entries(dir.path());
        QCOMPARE(left.size(), 2);
        // The list is sorted and "list.xml" is a prefix of the other name, so the target is at 0
        // and the unfinished file at 1.
        QVERIFY2(left.at(1).startsWith(u"list.xml."_s), qPrintable(left.join(u' ')));

        // A second writer without the injected kill has to succeed although the leftover is still
        // in the folder. It writes 1048576 bytes, which is the 1 << 20 compared below.
        Helper written;
        QVERIFY(written.start({ u"atomic"_s, path, u"1048576"_s }));
        QCOMPARE(written.readLine(), u"written"_s);
        QVERIFY(written.finish());
        QCOMPARE(readFile(path), QByteArray(1 << 20, 'a'));
    }
};

QTEST_GUILESS_MAIN(tst_AtomicFileWrite)
#include "tst_atomicfilewrite.moc"
