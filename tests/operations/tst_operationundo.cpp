// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include "operationtestutils.h"
#include "undoharness.h"
#include "../formats/archivetestutils.h"

#include <operations/init.h>

#include <QtCore/QProcess>
#include <QtCore/QSettings>
#include <QtCore/QThread>
#include <QtCore/QUrl>
#include <QtTest/QtTest>

#include <sys/stat.h>

using namespace OperationTest;
using ArchiveTest::Entry;
using UndoHarness::Case;
using UndoHarness::Mode;
using UndoHarness::Paths;

namespace {

// Each case in every undo mode, as rows "<case>, <mode>".
void addRows(const QList<QPair<const char *, Case>> &cases)
{
    // QFETCH finds a column by the name of the variable it declares, so these two names must match
    // the variables in runRow().
    QTest::addColumn<Case>("testCase");
    QTest::addColumn<Mode>("mode");
    for (const auto &c : cases) {
        // An empty list of modes stands for all modes. A case that sets modes to AtOnce alone gets
        // a single row, named for example "Delete, a file, <mode>".
        for (Mode mode : c.second.modes.isEmpty() ? UndoHarness::allModes() : c.second.modes)
            QTest::addRow("%s, %s", c.first, UndoHarness::modeName(mode)) << c.second << mode;
    }
}

// Shared body of the slots whose rows come from addRows(). The harness returns its finding as
// text, and an empty text means that the row passed; otherwise the text becomes the failure
// message.
void runRow()
{
    QFETCH(Case, testCase);
    QFETCH(Mode, mode);
    const QString problem = UndoHarness::run(testCase, mode, QStringLiteral(OKT_OPERATION_HELPER));
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

// The folder of path must exist already, and mkfifo() fails if anything has that name. The umask
// can take bits away from 0644.
bool makeFifo(const QString &path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0;
}

// Unlike the mode given to mkfifo(), the mode given to chmod() is not cut by the umask, so the
// file has exactly these bits. chmod() follows a link, so path should name a real file or folder.
bool setMode(const QString &path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// A tar of the folder's contents, made by bsdtar from real files (FIFOs too).
bool tarOf(const QString &archive, const QString &folder)
{
    // bsdtar does not create the folder of the archive it writes.
    QDir().mkpath(QFileInfo(archive).absolutePath());
    // With -C and "." the names in the archive are relative to the folder, such as ./sub/pipe.
    // execute() gives a negative value when bsdtar cannot be started, so that counts as false too.
    return QProcess::execute(QStringLiteral("bsdtar"), { "-czf", archive, "-C", folder, "." }) == 0;
}

// Extract of an archive in <root>/pkgs/<name> into <target>/<into>.
Case extractCase(const QList<Entry> &entries, const std::function<void(const Paths &)> &prepare,
                 const QString &into = QString(), const QString &archiveName = "data.tar.gz")
{
    Case c;
    c.operation = "Extract";
    // What the archive replaced is kept until the run ends only.
    c.goneAfterRun = QStringList { "target/a.txt", "target/d" };
    // The lambda is kept in the case and runs long after this function has returned, hence the
    // copies of all it uses. Files are created through real, but the operation is told the paths
    // through given, which may spell the same place differently. Mixing the two up would defeat
    // the modes that work through links.
    c.setup = [=](const Paths &real, const Paths &given) {
        QDir().mkpath(real.root + "/pkgs");
        ArchiveTest::writeArchive(real.root + "/pkgs/" + archiveName, entries);
        if (prepare)
            prepare(real);
        return QStringList { given.root + "/pkgs/" + archiveName,
                             into.isEmpty() ? given.target : given.target + '/' + into };
    };
    return c;
}

} // namespace

// Holds tables of starting states for the file operations. A _data slot builds a Case for each
// state: its setup prepares the files and returns the arguments, and expect says how perform has
// to end. addRows() crosses the cases with the undo modes, and the slot of the same name hands
// each row to the harness through runRow(). The slots with bodies of their own cover what does not
// fit a table: the stored XML form, the record that Extract writes, and a perform on another
// thread.
class tst_OperationUndo : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void extract_data();
    void extract() { runRow(); }
    void extractRecordStaysInResources();
    void createLink_data();
    void createLink() { runRow(); }
    void textFiles_data();
    void textFiles() { runRow(); }
    void copyDirectory_data();
    void copyDirectory() { runRow(); }
    void deleteAndDesktopEntry_data();
    void deleteAndDesktopEntry() { runRow(); }
    void deleteOfFileReportsLaterUndo();
    void settings_data();
    void settings() { runRow(); }
    void moveRmdirMkdir_data();
    void moveRmdirMkdir() { runRow(); }
    void copyAndSimpleMove_data();
    void copyAndSimpleMove() { runRow(); }
    void license_data();
    void license() { runRow(); }
    void extractOnPoolThreadLogsNoThreadWarning();
    void storedFormKeepsEveryText_data();
    void storedFormKeepsEveryText();
    void storedFormKeepsValueTypes();
    void extractRecordsOfArchivesDifferingInSuffix();
};

// QtTest calls this slot once before the others. The factory knows operations such as Extract and
// CopyDirectory only after this start-up, so the rows below would find no operation without it.
void tst_OperationUndo::initTestCase()
{
    // Keep the test framework's message handler.
    qInstallMessageHandler(Ostra::initFramework());
}

void tst_OperationUndo::extract_data()
{
    // Here d has an entry of its own ahead of the file in it. The second list names only d/x.txt,
    // so the folder has to be made without the archive ever mentioning it.
    const QList<Entry> plain { Entry::dir("d"), Entry::file("d/x.txt", "new x"), Entry::file("a.txt", "new a") };
    const QList<Entry> impliedDir { Entry::file("d/x.txt", "new x") };

    QList<QPair<const char *, Case>> cases;
    cases.append({ "into an empty target", extractCase(plain, nullptr) });
    cases.append({ "over a user's file", extractCase(plain, [](const Paths &p) {
                       writeFile(p.target + "/a.txt", "mine");
                       setMode(p.target + "/a.txt", 0640);
                   }) });
    // An ordinary user cannot read this file, so a backup that copies its bytes would fail.
    // Renaming it needs rights on the folder only.
    cases.append({ "over a file of mode 000", extractCase(plain, [](const Paths &p) {
                       writeFile(p.target + "/a.txt", "mine");
                       setMode(p.target + "/a.txt", 0);
                   }) });
    cases.append({ "over a file of mode 0444", extractCase(plain, [](const Paths &p) {
                       writeFile(p.target + "/a.txt", "mine");
                       setMode(p.target + "/a.txt", 0444);
                   }) });
    // The link is relative to the folder it lies in: from target, ../outside/o.txt leads to the
    // folder beside it. It thus stays valid when both move together, and text written through it
    // would show up in o.txt.
    cases.append({ "over a link", extractCase(plain, [](const Paths &p) {
                       writeFile(p.outside + "/o.txt", "outside");
                       QFile::link("../outside/o.txt", p.target + "/a.txt");
                   }) });
    cases.append({ "over a dangling link", extractCase(plain, [](const Paths &p) {
                       QFile::link("../outside/missing.txt", p.target + "/a.txt");
                   }) });
    cases.append({ "over a FIFO", extractCase(plain, [](const Paths &p) { makeFifo(p.target + "/a.txt"); }) });
    // mkpath() makes a.txt itself a directory, and one that is not empty, so neither unlink() nor
    // rmdir() could clear the way for the file.
    cases.append({ "a directory where a file goes", extractCase(plain, [](const Paths &p) {
                       QDir().mkpath(p.target + "/a.txt/inner");
                   }) });
    // The archive has no entry for d, so the conflict with the user's file comes up only when the
    // parent folder of x.txt is needed.
    cases.append({ "a file where an unlisted directory goes", extractCase(impliedDir, [](const Paths &p) {
                       writeFile(p.target + "/d", "mine");
                   }) });
    cases.append({ "a file where a listed directory goes", extractCase(plain, [](const Paths &p) {
                       writeFile(p.target + "/d", "mine");
                   }) });
    // If the link were taken for the folder d, x.txt would land in outside/dir, beyond the target.
    cases.append({ "a link to a directory outside where a directory goes", extractCase(plain, [](const Paths &p) {
                       QDir().mkpath(p.outside + "/dir");
                       QFile::link("../outside/dir", p.target + "/d");
                   }) });
    // Under the usual umask 022 a newly made folder has mode 0755. With 0700, a folder that undo
    // removed and made again can be told from the one the user had.
    cases.append({ "into a folder that existed", extractCase(plain, [](const Paths &p) {
                       QDir().mkpath(p.target + "/unpack");
                       setMode(p.target + "/unpack", 0700);
                   }, "unpack") });
    cases.append({ "into new folders", extractCase(plain, nullptr, "a/b") });
    // The entry for d arrives when its file has already brought the folder into being, and e
    // arrives twice. Making a folder that is there must not fail, and an undo that took each entry
    // for a new folder would try to remove e two times.
    cases.append({ "a directory listed after its file and twice", extractCase(
                       { Entry::file("d/x.txt", "x"), Entry::dir("d"), Entry::dir("e"), Entry::dir("e") }, nullptr) });
    cases.append({ "into a linked folder inside", extractCase(plain, [](const Paths &p) {
                       QDir().mkpath(p.target + "/real");
                       QFile::link("real", p.target + "/linked");
                   }, "linked") });
    {
        Case dotDot = extractCase(plain, [](const Paths &p) { QDir().mkpath(p.root + "/pkgs/sub"); });
        // The setup from extractCase() is copied first, because the new lambda replaces it and
        // calls it. The archive is still written to pkgs/data.tar.gz; only the argument now names
        // it as pkgs/sub/../data.tar.gz. The system can resolve that path because the prepare step
        // has made sub.
        const auto setup = dotDot.setup;
        dotDot.setup = [setup](const Paths &real, const Paths &given) {
            QStringList args = setup(real, given);
            args[0] = given.root + "/pkgs/sub/../data.tar.gz";
            return args;
        };
        cases.append({ "an archive path through sub/..", dotDot });
    }
    // Extract keeps its record of files below target/installerResources, as
    // extractRecordStaysInResources() checks. A file of that name stops the folder from being
    // made.
    cases.append({ "with installerResources taken by a file", extractCase(plain, [](const Paths &p) {
                       writeFile(p.target + "/installerResources", "mine");
                   }) });
    {
        // This archive is packed by bsdtar from a real FIFO on disk, so the case is filled in by
        // hand and does not use extractCase(). The folder sub is made first because mkfifo() needs
        // it.
        Case fifo;
        fifo.operation = "Extract";
        fifo.expect = Case::Succeeds;
        fifo.setup = [](const Paths &real, const Paths &given) {
            const QString source = real.root + "/../source";
            QDir().mkpath(source + "/sub");
            makeFifo(source + "/sub/pipe");
            writeFile(source + "/sub/f.txt", "f");
            tarOf(real.root + "/pkgs/data.tar.gz", source);
            return QStringList { given.root + "/pkgs/data.tar.gz", given.target };
        };
        // Success of perform alone would not show that the pipe was created, so the entry is
        // looked up by name while the extracted files are in place. As in the harness, an empty
        // text means no problem.
        fifo.checkPerformed = [](const Paths &real) {
            return QFileInfo(real.target + "/sub/pipe").exists() ? QString() : QString("no FIFO extracted");
        };
        cases.append({ "an archive with a FIFO", fifo });
    }
    addRows(cases);
}

// An operation with arguments built from the given paths after prepare ran on
// the real ones.
Case simpleCase(const QString &operation, const std::function<void(const Paths &)> &prepare,
                const std::function<QStringList(const Paths &)> &arguments, Case::Expect expect = Case::Either)
{
    Case c;
    c.operation = operation;
    // Either suits states whose outcome hangs on who runs the tests: root can write a file of mode
    // 0444, an ordinary user cannot.
    c.expect = expect;
    c.setup = [=](const Paths &real, const Paths &given) {
        if (prepare)
            prepare(real);
        return arguments(given);
    };
    return c;
}

void tst_OperationUndo::createLink_data()
{
    const auto real = [](const Paths &p) { writeFile(p.target + "/real.txt", "real"); };
    QList<QPair<const char *, Case>> cases;
    // The first argument is the link to create, the second what it points to. Neither bin nor
    // bin/sub exists, so the operation has to make both, and undo has more to remove than the
    // link.
    cases.append({ "a link in new folders", simpleCase("CreateLink", real, [](const Paths &p) {
        return QStringList { p.target + "/bin/sub/tool", p.target + "/real.txt" }; }, Case::Succeeds) });
    cases.append({ "a target with //", simpleCase("CreateLink", real, [](const Paths &p) {
        return QStringList { p.target + "/tool", p.target + "//real.txt" }; }, Case::Succeeds) });
    // There is no folder x, so the system cannot follow x/.. as written. Cleaned up, the path is
    // <target>/tool.
    cases.append({ "a link path with // and ..", simpleCase("CreateLink", real, [](const Paths &p) {
        return QStringList { p.target + "//x/../tool", p.target + "/real.txt" }; }, Case::Succeeds) });
    cases.append({ "a dangling target", simpleCase("CreateLink", nullptr, [](const Paths &p) {
        return QStringList { p.target + "/tool", p.target + "/missing" }; }, Case::Succeeds) });
    // A relative link target counts from the folder of the link, whatever the working directory
    // is. Both names lie in target, so "real.txt" leads to the file made by the prepare step.
    cases.append({ "a relative target", simpleCase("CreateLink", real, [](const Paths &p) {
        return QStringList { p.target + "/tool", "real.txt" }; }, Case::Succeeds) });
    cases.append({ "a target outside", simpleCase("CreateLink", nullptr, [](const Paths &p) {
        return QStringList { p.target + "/tool", "/usr/bin/env" }; }, Case::Succeeds) });
    // real.txt is missing here, but the dangling row above shows that this alone does not make
    // perform fail. The failure therefore comes from what the user has at the link path.
    cases.append({ "a user's file at the link path", simpleCase("CreateLink", [](const Paths &p) {
        writeFile(p.target + "/tool", "mine"); }, [](const Paths &p) {
        return QStringList { p.target + "/tool", p.target + "/real.txt" }; }, Case::Fails) });
    cases.append({ "a user's link at the link path", simpleCase("CreateLink", [](const Paths &p) {
        QFile::link("elsewhere", p.target + "/tool"); }, [](const Paths &p) {
        return QStringList { p.target + "/tool", p.target + "/real.txt" }; }, Case::Fails) });
    // The user's link says "real.txt" and the argument is absolute, yet both lead to the same
    // file, and that counts as success. The link was there before the run, so it is not the
    // operation's own.
    cases.append({ "a link naming the target already", simpleCase("CreateLink", [](const Paths &p) {
        writeFile(p.target + "/real.txt", "real");
        QFile::link("real.txt", p.target + "/tool"); }, [](const Paths &p) {
        return QStringList { p.target + "/tool", p.target + "/real.txt" }; }, Case::Succeeds) });
    addRows(cases);
}

void tst_OperationUndo::textFiles_data()
{
    // Mode 0640 is not what a new file gets under the usual umask 022 (0644), so a file written
    // anew without its old mode can be noticed.
    const auto file = [](const Paths &p) {
        writeFile(p.target + "/file.txt", "line\n");
        setMode(p.target + "/file.txt", 0640);
    };
    const auto toFile = [](const QString &text) {
        return [text](const Paths &p) { return QStringList { p.target + "/file.txt", text }; };
    };
    QList<QPair<const char *, Case>> cases;
    for (const char *op : { "AppendFile", "PrependFile" }) {
        const QByteArray name(op);
        const auto row = [&](const char *what, const Case &c) {
            // The list holds bare char pointers, and addRows() reads them after the temporary
            // QByteArray is gone. The heap copy made by qstrdup() keeps the name valid until then.
            cases.append({ qstrdup(QByteArray(name + ", " + what).constData()), c });
        };
        row("a file", simpleCase(op, file, toFile(" added"), Case::Succeeds));
        // An undo from the stored form needs to know the exact text that was added. Two blanks
        // lost in the XML would leave it nothing to look for; storedFormKeepsEveryText() tests the
        // same point without files.
        row("a text of blanks only", simpleCase(op, file, toFile("  "), Case::Succeeds));
        row("a new file", simpleCase(op, nullptr, toFile("new")));
        row("a file of mode 0444", simpleCase(op, [](const Paths &p) {
            writeFile(p.target + "/file.txt", "line\n");
            setMode(p.target + "/file.txt", 0444); }, toFile("x")));
        row("a file of mode 000", simpleCase(op, [](const Paths &p) {
            writeFile(p.target + "/file.txt", "line\n");
            setMode(p.target + "/file.txt", 0); }, toFile("x")));
        // A link is allowed as long as it ends inside the target. The next row differs only in
        // where the link leads, and there perform has to fail.
        row("a link to a file inside", simpleCase(op, [](const Paths &p) {
            writeFile(p.target + "/real.txt", "real\n");
            QFile::link("real.txt", p.target + "/file.txt"); }, toFile("x"), Case::Succeeds));
        row("a link to a file outside", simpleCase(op, [](const Paths &p) {
            writeFile(p.outside + "/o.txt", "outside\n");
            QFile::link("../outside/o.txt", p.target + "/file.txt"); }, toFile("x"), Case::Fails));
        // The link leads to a file that does not exist. Opening it for writing would create
        // missing.txt outside the target, so a mere test for an existing file is not enough.
        row("a dangling link", simpleCase(op, [](const Paths &p) {
            QFile::link("../outside/missing.txt", p.target + "/file.txt"); }, toFile("x"), Case::Fails));
        // new.txt is no link itself; the folder above it is. Checking only the last part of the
        // path would let this write leave the target.
        row("a new file in a linked folder outside", simpleCase(op, [](const Paths &p) {
            QFile::link("../outside", p.target + "/out"); }, [](const Paths &p) {
            return QStringList { p.target + "/out/new.txt", "x" }; }, Case::Fails));
    }
    // The byte E9 before a newline is not valid UTF-8. Decoding the file to a QString and encoding
    // it again would put a replacement character there, so the old content has to be carried over
    // as bytes.
    Case latin1 = simpleCase("PrependFile", [](const Paths &p) {
        writeFile(p.target + "/file.txt", "caf\xe9\n"); }, toFile("top "), Case::Succeeds);
    latin1.checkPerformed = [](const Paths &p) {
        const QByteArray content = readFile(p.target + "/file.txt");
        // A mismatch is reported in hex, since the bytes in question would not print clearly.
        return content == QByteArray("top caf\xe9\n") ? QString() : QString::fromLatin1(content.toHex());
    };
    cases.append({ "PrependFile, Latin-1 bytes", latin1 });
    addRows(cases);
}

void tst_OperationUndo::copyDirectory_data()
{
    // The source lives beside the work folder: <root>/../source/pkg.
    const auto source = [](const Paths &p) {
        // The tree has a file, a file in a subfolder, an empty folder and a relative link. No file
        // path implies the empty folder, so it arrives only if folders are copied in their own
        // right.
        const QString dir = p.root + "/../source/pkg";
        writeFile(dir + "/a.txt", "a");
        writeFile(dir + "/sub/b.txt", "b");
        QDir().mkpath(dir + "/empty");
        QFile::link("a.txt", dir + "/link");
    };
    // Runs the common source step before the extra one, so a row only has to state what is already
    // at the destination.
    const auto sourceAnd = [source](const std::function<void(const Paths &)> &more) {
        return [source, more](const Paths &p) { source(p); more(p); };
    };
    const auto args = [](const QString &extra) {
        return [extra](const Paths &p) {
            // The tree arrives below the destination under its own name, as <target>/pkg, which is
            // why the rows put their obstacles there. The third argument is left out altogether
            // when extra is empty.
            QStringList a { QDir::cleanPath(p.root + "/../source/pkg"), p.target + "/" };
            if (!extra.isEmpty())
                a << extra;
            return a;
        };
    };
    QList<QPair<const char *, Case>> cases;
    cases.append({ "a tree", simpleCase("CopyDirectory", source, args(QString()), Case::Succeeds) });
    // The user's pkg/sub is there before the copy and has mode 0700. The copy goes into it, so
    // undo may remove b.txt from it but not the folder.
    cases.append({ "a tree into a folder that exists", simpleCase("CopyDirectory", sourceAnd([](const Paths &p) {
        QDir().mkpath(p.target + "/pkg/sub");
        setMode(p.target + "/pkg/sub", 0700); }), args(QString()), Case::Succeeds) });
    cases.append({ "a link to a folder outside in the way", simpleCase("CopyDirectory", sourceAnd([](const Paths &p) {
        QDir().mkpath(p.outside + "/dir");
        QFile::link("../outside/dir", p.target + "/pkg"); }), args(QString()), Case::Fails) });
    // The link sub leads to pkg/real, still inside the target, so b.txt may go through it. The
    // next row sends the same link outside, and there perform has to fail even with
    // forceOverwrite.
    cases.append({ "a linked folder inside on the way", simpleCase("CopyDirectory", sourceAnd([](const Paths &p) {
        QDir().mkpath(p.target + "/pkg/real");
        QFile::link("real", p.target + "/pkg/sub"); }), args(QString()), Case::Succeeds) });
    cases.append({ "a linked folder outside on the way", simpleCase("CopyDirectory", sourceAnd([](const Paths &p) {
        QDir().mkpath(p.outside + "/sub");
        QDir().mkpath(p.target + "/pkg");
        QFile::link("../../outside/sub", p.target + "/pkg/sub"); }), args("forceOverwrite"), Case::Fails) });
    // QFile::exists() is false for a dangling link, so a check for an existing file would see
    // nothing in the way, and writing a.txt would then create missing.txt outside.
    cases.append({ "a dangling link where a file goes", simpleCase("CopyDirectory", sourceAnd([](const Paths &p) {
        QDir().mkpath(p.target + "/pkg");
        QFile::link("../../outside/missing.txt", p.target + "/pkg/a.txt"); }), args(QString()), Case::Fails) });
    // Two things are replaced here: a plain file with mode 0600, and a link whose text climbs
    // three levels, from target/pkg/sub to the folder that holds outside. o.txt must not receive
    // the text meant for b.txt.
    Case overwrite = simpleCase("CopyDirectory", sourceAnd([](const Paths &p) {
        writeFile(p.target + "/pkg/a.txt", "mine");
        setMode(p.target + "/pkg/a.txt", 0600);
        writeFile(p.outside + "/o.txt", "outside");
        QDir().mkpath(p.target + "/pkg/sub");
        QFile::link("../../../outside/o.txt", p.target + "/pkg/sub/b.txt"); }), args("forceOverwrite"),
        Case::Succeeds);
    // The entries are relative to the folder above target. They name the places where the user's
    // own file and link stood before the copy replaced them.
    overwrite.goneAfterRun = QStringList { "target/pkg/a.txt", "target/pkg/sub/b.txt" };
    cases.append({ "overwriting a file and a link to a file outside", overwrite });
    // forceOverwrite does not help when the source entry is a link too: the user's link stays and
    // perform fails. In the row above, a link gives way to a plain file.
    cases.append({ "a user's link where a link goes", simpleCase("CopyDirectory", sourceAnd([](const Paths &p) {
        QDir().mkpath(p.target + "/pkg");
        QFile::link("elsewhere", p.target + "/pkg/link"); }), args("forceOverwrite"), Case::Fails) });
    cases.append({ "a user's file in the way", simpleCase("CopyDirectory", sourceAnd([](const Paths &p) {
        writeFile(p.target + "/pkg/a.txt", "mine"); }), args(QString()), Case::Fails) });
    addRows(cases);
}

void tst_OperationUndo::deleteAndDesktopEntry_data()
{
    const auto fileArg = [](const QString &name) {
        return [name](const Paths &p) { return QStringList { p.target + '/' + name }; };
    };
    QList<QPair<const char *, Case>> cases;
    Case file = simpleCase("Delete", [](const Paths &p) {
        writeFile(p.target + "/file.txt", "mine");
        setMode(p.target + "/file.txt", 0640); }, fileArg("file.txt"), Case::Succeeds);
    // The stored form holds no file contents, so only an undo right after perform can bring the
    // file back. The cases for mode 000 and the FIFO are limited in the same way.
    file.modes = { Mode::AtOnce };
    cases.append({ "Delete, a file", file });
    Case mode000 = simpleCase("Delete", [](const Paths &p) {
        writeFile(p.target + "/file.txt", "mine");
        setMode(p.target + "/file.txt", 0); }, fileArg("file.txt"), Case::Succeeds);
    mode000.modes = { Mode::AtOnce };
    cases.append({ "Delete, a file of mode 000", mode000 });
    // Opening a FIFO for reading normally blocks until something writes to it, so an operation
    // that saved its contents by reading could hang here.
    Case fifo = simpleCase("Delete", [](const Paths &p) { makeFifo(p.target + "/pipe"); }, fileArg("pipe"),
                           Case::Succeeds);
    fifo.modes = { Mode::AtOnce };
    cases.append({ "Delete, a FIFO", fifo });
    // This case keeps all modes: what a link consists of is only the path it names, which can be
    // restored without any file contents.
    cases.append({ "Delete, a link", simpleCase("Delete", [](const Paths &p) {
        writeFile(p.outside + "/o.txt", "outside");
        QFile::link("../outside/o.txt", p.target + "/link"); }, fileArg("link"), Case::Succeeds) });
    cases.append({ "Delete, a dangling link", simpleCase("Delete", [](const Paths &p) {
        QFile::link("../outside/missing", p.target + "/link"); }, fileArg("link"), Case::Succeeds) });
    // Nothing to delete counts as success. Undo must then not create a file that never was there.
    cases.append({ "Delete, a missing file", simpleCase("Delete", nullptr, fileArg("missing"), Case::Succeeds) });
    cases.append({ "Delete, a directory", simpleCase("Delete", [](const Paths &p) {
        writeFile(p.target + "/dir/inner.txt", "inner"); }, fileArg("dir"), Case::Fails) });

    const auto entry = [](const Paths &p) { return QStringList { p.target + "/apps/app.desktop", "Name=App" }; };
    cases.append({ "CreateDesktopEntry, a new entry", simpleCase("CreateDesktopEntry", [](const Paths &p) {
        QDir().mkpath(p.target + "/apps"); }, entry, Case::Succeeds) });
    cases.append({ "CreateDesktopEntry, over a user's entry", simpleCase("CreateDesktopEntry", [](const Paths &p) {
        writeFile(p.target + "/apps/app.desktop", "[Desktop Entry]\nName=Mine\n");
        setMode(p.target + "/apps/app.desktop", 0600); }, entry, Case::Succeeds) });
    // The link climbs from target/apps to the folder beside target. An entry written through it
    // would overwrite the user's mine.desktop there.
    cases.append({ "CreateDesktopEntry, over a user's link", simpleCase("CreateDesktopEntry", [](const Paths &p) {
        QDir().mkpath(p.target + "/apps");
        writeFile(p.outside + "/mine.desktop", "[Desktop Entry]\nName=Mine\n");
        QFile::link("../../outside/mine.desktop", p.target + "/apps/app.desktop"); }, entry, Case::Succeeds) });
    // Without root, nothing can be written in the folder: perform fails, and
    // its rollback must leave the user's entry.
    cases.append({ "CreateDesktopEntry, a user's entry in a read-only folder",
                   simpleCase("CreateDesktopEntry", [](const Paths &p) {
        writeFile(p.target + "/apps/app.desktop", "[Desktop Entry]\nName=Mine\n");
        // The mode is set last, since the entry could not be created in a folder that is already
        // read-only.
        setMode(p.target + "/apps", 0555); }, entry) });
    addRows(cases);
}

void tst_OperationUndo::deleteOfFileReportsLaterUndo()
{
    // The stored form holds no file contents: a later undo of a deleted file
    // says that it cannot bring it back.
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("file.txt"), "mine"));
    std::unique_ptr<NyUpdater::UpdateOperation> op(
        NyUpdater::UpdateOperationFactory::instance().create("Delete", nullptr));
    op->setArguments({ dir.filePath("file.txt") });
    op->backup();
    QVERIFY2(op->performOperation(), qPrintable(op->errorString()));
    const QString xml = op->toXml().toString();
    // With the first object gone, only the XML is left for the later undo. The empty tree checked
    // next shows that no backup copy stays behind in the folder either.
    op.reset();
    QCOMPARE(treeOf(dir.path()), QStringList());
    std::unique_ptr<NyUpdater::UpdateOperation> later(
        NyUpdater::UpdateOperationFactory::instance().create("Delete", nullptr));
    QVERIFY(later->fromXml(xml));
    QVERIFY(!later->undoOperation());
    QCOMPARE(later->error(), int(NyUpdater::UpdateOperation::ErrorFailed));
    // The message has to name the file, so that the user learns which one is lost.
    QVERIFY2(later->errorString().contains(dir.filePath("file.txt")), qPrintable(later->errorString()));
}

void tst_OperationUndo::settings_data()
{
    // The QSettings object is destroyed when the lambda ends, and that writes the file. A caller
    // may therefore change the file's mode right after the call.
    const auto ini = [](const QString &path, const QVariantMap &values) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QSettings settings(path, QSettings::IniFormat);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            settings.setValue(it.key(), it.value());
    };
    const auto args = [](const QString &method, const QString &value, const QString &file = "conf/app.ini") {
        return [=](const Paths &p) {
            // In the INI file the key "group/k" is the entry k in the section [group]. An empty
            // value leaves the "value=" argument out, which is the form used to remove a key.
            QStringList a { "path=" + p.target + '/' + file, "method=" + method, "key=group/k" };
            if (!value.isEmpty())
                a << "value=" + value;
            return a;
        };
    };
    const auto withKeys = [ini](const QVariantMap &values) {
        return [ini, values](const Paths &p) { ini(p.target + "/conf/app.ini", values); };
    };
    QList<QPair<const char *, Case>> cases;
    // The settings file is named inside a "path=" argument, which the stored
    // form does not relocate: the moved mode does not apply.
    const auto add = [&cases](const char *name, Case c) {
        c.modes = { Mode::AtOnce, Mode::Later, Mode::Linked, Mode::LinkedArguments };
        cases.append({ name, c });
    };
    add("set over an old value", simpleCase("Settings",
        withKeys({ { "group/k", "old" }, { "other", "1" } }), args("set", "new"), Case::Succeeds));
    add("set over the only key", simpleCase("Settings",
        withKeys({ { "group/k", "old" } }), args("set", "new"), Case::Succeeds));
    add("set a new key", simpleCase("Settings",
        withKeys({ { "other", "1" } }), args("set", "new"), Case::Succeeds));
    // Neither a, a/b nor the file exists, so undo has two folders to take back as well as the new
    // key.
    add("set in a new file in new folders", simpleCase("Settings", nullptr,
        args("set", "new", "a/b/app.ini"), Case::Succeeds));
    add("remove a key", simpleCase("Settings",
        withKeys({ { "group/k", "old" }, { "other", "1" } }), args("remove", QString()), Case::Succeeds));
    add("add an array value", simpleCase("Settings",
        withKeys({ { "group/k", QStringList { "a", "b" } } }), args("add_array_value", "c"), Case::Succeeds));
    // The first of two values is removed on purpose: an undo that only appended it again would
    // give b, a where the user had a, b.
    add("remove an array value", simpleCase("Settings",
        withKeys({ { "group/k", QStringList { "a", "b" } } }), args("remove_array_value", "a"), Case::Succeeds));
    add("set in a file of mode 0444", simpleCase("Settings", [ini](const Paths &p) {
        ini(p.target + "/conf/app.ini", { { "group/k", "old" } });
        setMode(p.target + "/conf/app.ini", 0444); }, args("set", "new")));
    // Named through the core's variable, the file is found after a move too.
    cases.append({ "set over an old value, through @TargetDir@", simpleCase("Settings",
        withKeys({ { "group/k", "old" }, { "other", "1" } }), [](const Paths &) {
            return QStringList { "path=@TargetDir@/conf/app.ini", "method=set", "key=group/k", "value=new" }; },
        Case::Succeeds) });
    add("set in a new file in a folder of mode 0555", simpleCase("Settings", [](const Paths &p) {
        QDir().mkpath(p.target + "/conf");
        setMode(p.target + "/conf", 0555); }, args("set", "new")));
    addRows(cases);
}

void tst_OperationUndo::moveRmdirMkdir_data()
{
    QList<QPair<const char *, Case>> cases;
    cases.append({ "Move, a file", simpleCase("Move", [](const Paths &p) {
        writeFile(p.target + "/a.txt", "a");
        setMode(p.target + "/a.txt", 0600); }, [](const Paths &p) {
        return QStringList { p.target + "/a.txt", p.target + "/b.txt" }; }, Case::Succeeds) });
    // o.txt is never created, so the link dangles. Moving it has to mean moving the link itself;
    // opening it to copy the contents would fail.
    cases.append({ "Move, a link", simpleCase("Move", [](const Paths &p) {
        QFile::link("../outside/o.txt", p.target + "/a.txt"); }, [](const Paths &p) {
        return QStringList { p.target + "/a.txt", p.target + "/b.txt" }; }, Case::Succeeds) });
    Case over = simpleCase("Move", [](const Paths &p) {
        writeFile(p.target + "/a.txt", "a");
        writeFile(p.target + "/b.txt", "mine"); }, [](const Paths &p) {
        return QStringList { p.target + "/a.txt", p.target + "/b.txt" }; }, Case::Succeeds);
    // The user's text in b.txt is replaced by the move, and its return is asked for only from an
    // undo that follows at once.
    over.modes = { Mode::AtOnce };
    cases.append({ "Move, over a file", over });
    // Taking a file out of a folder needs write access to that folder. Without it, a move done as
    // copy and delete could leave b.txt behind, which a failed perform must clean up. Root is not
    // stopped, so the outcome is left open.
    cases.append({ "Move, out of a read-only folder", simpleCase("Move", [](const Paths &p) {
        writeFile(p.target + "/ro/a.txt", "a");
        setMode(p.target + "/ro", 0555); }, [](const Paths &p) {
        return QStringList { p.target + "/ro/a.txt", p.target + "/b.txt" }; }) });
    cases.append({ "Move, a missing file", simpleCase("Move", nullptr, [](const Paths &p) {
        return QStringList { p.target + "/missing", p.target + "/b.txt" }; }, Case::Fails) });
    // With the slash at the end, QFileInfo::fileName() would be empty for this path, so code that
    // splits it into parent and name has to clean it first. Undo has to bring the folder back with
    // mode 0700.
    cases.append({ "Rmdir, with a trailing slash", simpleCase("Rmdir", [](const Paths &p) {
        QDir().mkpath(p.target + "/dir");
        setMode(p.target + "/dir", 0700); }, [](const Paths &p) {
        return QStringList { p.target + "/dir/" }; }, Case::Succeeds) });
    cases.append({ "Rmdir, a folder that is not empty", simpleCase("Rmdir", [](const Paths &p) {
        writeFile(p.target + "/dir/a.txt", "a"); }, [](const Paths &p) {
        return QStringList { p.target + "/dir" }; }, Case::Fails) });
    // Cleaned, the path is a/new2, and new1 does not exist for the system to step through. The
    // next row cleans to a/b in the same way.
    cases.append({ "Mkdir, through ..", simpleCase("Mkdir", nullptr, [](const Paths &p) {
        return QStringList { p.target + "/a/new1/../new2" }; }, Case::Succeeds) });
    cases.append({ "Mkdir, with // and a trailing slash", simpleCase("Mkdir", nullptr, [](const Paths &p) {
        return QStringList { p.target + "//a//b/" }; }, Case::Succeeds) });
    // Only b and c are new. Undo has to stop below a, although a is empty again by then.
    cases.append({ "Mkdir, below a folder that exists", simpleCase("Mkdir", [](const Paths &p) {
        QDir().mkpath(p.target + "/a"); }, [](const Paths &p) {
        return QStringList { p.target + "/a/b/c" }; }, Case::Succeeds) });
    // A relative path would depend on the working directory, and a later undo may run in another
    // one, so it is refused.
    cases.append({ "Mkdir, a relative path", simpleCase("Mkdir", nullptr, [](const Paths &) {
        return QStringList { "relative/dir" }; }, Case::Fails) });
    cases.append({ "Mkdir, a file in the way", simpleCase("Mkdir", [](const Paths &p) {
        writeFile(p.target + "/a", "mine"); }, [](const Paths &p) {
        return QStringList { p.target + "/a/b" }; }, Case::Fails) });
    addRows(cases);
}

void tst_OperationUndo::copyAndSimpleMove_data()
{
    const auto source = [](const Paths &p) {
        writeFile(p.target + "/a.txt", "a");
        setMode(p.target + "/a.txt", 0640);
    };
    const auto sourceAnd = [source](const std::function<void(const Paths &)> &more) {
        return [source, more](const Paths &p) { source(p); more(p); };
    };
    // The rows of both operations share these arguments: a.txt is the source and b.txt the
    // destination, where userFile or userLink may have put something first.
    const auto toB = [](const Paths &p) { return QStringList { p.target + "/a.txt", p.target + "/b.txt" }; };
    const auto userFile = [](const Paths &p) {
        writeFile(p.target + "/b.txt", "mine");
        setMode(p.target + "/b.txt", 0600);
    };
    const auto userLink = [](const Paths &p) {
        writeFile(p.outside + "/o.txt", "outside");
        QFile::link("../outside/o.txt", p.target + "/b.txt");
    };
    QList<QPair<const char *, Case>> cases;
    for (const char *op : { "Copy", "SimpleMoveFile" }) {
        const QByteArray name(op);
        // The case is taken by value because goneAfterRun is changed for Copy. SimpleMoveFile runs
        // the same states without that allowance.
        const auto row = [&](const char *what, Case c) {
            // Copy keeps what it replaced for the run only.
            if (name == "Copy")
                c.goneAfterRun = QStringList("target/b.txt");
            cases.append({ qstrdup(QByteArray(name + ", " + what).constData()), c });
        };
        row("to a new name", simpleCase(op, source, toB, Case::Succeeds));
        row("over a user's file", simpleCase(op, sourceAnd(userFile), toB, Case::Succeeds));
        row("over a link to a file outside", simpleCase(op, sourceAnd(userLink), toB, Case::Succeeds));
        // Only the user's b.txt is there. An operation that cleared the destination before it
        // looked at the source would lose that file for nothing.
        row("a missing source", simpleCase(op, userFile, toB, Case::Fails));
    }
    cases.append({ "SimpleMoveFile, a link", simpleCase("SimpleMoveFile", [](const Paths &p) {
        QFile::link("../outside/o.txt", p.target + "/a.txt"); }, toB, Case::Succeeds) });
    addRows(cases);
}

void tst_OperationUndo::license_data()
{
    const auto licenseCase = [](const std::function<void(const Paths &)> &prepare, const QVariantMap &licenses,
                                Case::Expect expect) {
        // License takes no arguments from the case. The texts go in through values, under the same
        // key that the operation reads in its own test.
        Case c = simpleCase("License", prepare, [](const Paths &) { return QStringList(); }, expect);
        c.values.insert("licenses", licenses);
        c.goneAfterRun = QStringList("target/Licenses/a.txt");
        return c;
    };
    const QVariantMap two { { "a.txt", "licence a" }, { "b.txt", "licence b" } };
    QList<QPair<const char *, Case>> cases;
    cases.append({ "into a new folder", licenseCase(nullptr, two, Case::Succeeds) });
    cases.append({ "into a folder that exists", licenseCase([](const Paths &p) {
        QDir().mkpath(p.target + "/Licenses");
        setMode(p.target + "/Licenses", 0700); }, two, Case::Succeeds) });
    cases.append({ "over a user's file", licenseCase([](const Paths &p) {
        writeFile(p.target + "/Licenses/a.txt", "mine"); }, two, Case::Succeeds) });
    // In key order "a.txt" comes before "z/../x", so the user's a.txt may already be replaced when
    // the bad name is refused, and the rollback has to bring "mine" back. The bad name would clean
    // to a plain "x", so it must be judged as written.
    cases.append({ "with a name that is no plain file name", licenseCase([](const Paths &p) {
        writeFile(p.target + "/Licenses/a.txt", "mine"); }, { { "a.txt", "licence a" }, { "z/../x", "bad" } },
        Case::Fails) });
    addRows(cases);
}

void tst_OperationUndo::extractOnPoolThreadLogsNoThreadWarning()
{
    // Has to be set before the operation runs, since it acts only on warnings logged afterwards.
    QTest::failOnWarning(QRegularExpression("Cannot send posted events"));
    QTemporaryDir dir;
    QVERIFY(QDir().mkpath(dir.filePath("pkgs")));
    // writeArchive() reports a problem as text, so the empty QString stands for success.
    QCOMPARE(ArchiveTest::writeArchive(dir.filePath("pkgs/data.tar.gz"), { Entry::file("a.txt", "a") }), QString());
    std::unique_ptr<NyUpdater::UpdateOperation> op(
        NyUpdater::UpdateOperationFactory::instance().create("Extract", nullptr));
    op->setArguments({ dir.filePath("pkgs/data.tar.gz"), dir.filePath("target") });
    // The core runs perform steps on pool threads; the operation lives here.
    QThread *thread = QThread::create([&op] {
        op->backup();
        op->performOperation();
    });
    thread->start();
    // The lambda uses op by reference, so the thread must have ended before the result is read
    // here or op goes out of scope.
    QVERIFY(thread->wait(60000));
    delete thread;
    QVERIFY2(op->error() == 0, qPrintable(op->errorString()));
    QCOMPARE(readFile(dir.filePath("target/a.txt")), QByteArray("a"));
}

void tst_OperationUndo::storedFormKeepsEveryText_data()
{
    QTest::addColumn<QString>("text");
    // plainForm tells whether XML can hold the text as it is (true) or the stored form has to mark
    // it with an "encoding=" attribute (false).
    QTest::addColumn<bool>("plainForm");
    QTest::addRow("plain") << "plain text" << true;
    QTest::addRow("blanks around") << "  text  " << true;
    QTest::addRow("empty") << "" << true;
    QTest::addRow("tab and newline inside") << "a\tb\nc" << true;
    QTest::addRow("markup characters") << "<a href=\"x\">&amp;</a>" << true;
    // XML readers commonly drop a text node made of white space alone, so these blanks would come
    // back as an empty text. Blanks around a word, as in the row further up, are kept.
    QTest::addRow("blanks only") << "   " << false;
    QTest::addRow("a newline only") << "\n" << false;
    // An XML parser turns a carriage return and line feed into a single line feed, so "a\r\nb"
    // would come back one character shorter.
    QTest::addRow("carriage return") << "a\r\nb" << false;
    QTest::addRow("control character") << "a\x01b" << false;
    // The length 3 is needed because fromUtf16() would otherwise stop at the NUL and the row would
    // test only "a".
    QTest::addRow("NUL") << QString::fromUtf16(u"a\0b", 3) << false;
    QTest::addRow("unpaired surrogate") << QString(QChar(0xD800)) << false;
    // The pair D83D DE00 stands for one valid character, U+1F600, so it needs no encoding. Half of
    // such a pair, as in the row above, is no character that XML allows.
    QTest::addRow("a pair of surrogates") << QString::fromUtf16(u"\U0001F600") << true;
}

void tst_OperationUndo::storedFormKeepsEveryText()
{
    QFETCH(QString, text);
    QFETCH(bool, plainForm);
    std::unique_ptr<NyUpdater::UpdateOperation> op(
        NyUpdater::UpdateOperationFactory::instance().create("AppendFile", nullptr));
    op->setArguments({ "/some/file", text });
    // The same text is stored as an argument and as a value, so both ways of writing it into the
    // XML are covered.
    op->setValue("text", text);
    // Written with an indent of 1, so the line breaks and blanks that this adds between the
    // elements must not end up in the text.
    const QString xml = op->toXml().toString(1);
    std::unique_ptr<NyUpdater::UpdateOperation> back(
        NyUpdater::UpdateOperationFactory::instance().create("AppendFile", nullptr));
    QVERIFY(back->fromXml(xml));
    QCOMPARE(back->arguments(), QStringList({ "/some/file", text }));
    QCOMPARE(back->value("text").toString(), text);
    QCOMPARE(back->value("text").metaType().id(), int(QMetaType::QString));
    // What XML can hold keeps the plain form that earlier data files have.
    QCOMPARE(!xml.contains("encoding="), plainForm);
}

// Sends values that are not plain strings through the XML and back. QVariant converts freely:
// toList() also accepts a string list and toUrl() a string. The type ids are therefore compared
// along with the contents.
void tst_OperationUndo::storedFormKeepsValueTypes()
{
    std::unique_ptr<NyUpdater::UpdateOperation> op(
        NyUpdater::UpdateOperationFactory::instance().create("AppendFile", nullptr));
    // The elements differ in type on purpose, with a list inside the list, so each one has to keep
    // its own type.
    const QVariantList list { 1, QString("two"), QStringList { "three" } };
    op->setValue("list", list);
    op->setValue("char", QChar('x'));
    op->setValue("url", QUrl("https://example.org/a b?q=1"));
    op->setValue("map", QVariantMap { { "k", QChar('y') } });
    const QString xml = op->toXml().toString(1);
    std::unique_ptr<NyUpdater::UpdateOperation> back(
        NyUpdater::UpdateOperationFactory::instance().create("AppendFile", nullptr));
    QVERIFY(back->fromXml(xml));
    QCOMPARE(back->value("list").metaType().id(), int(QMetaType::QVariantList));
    QCOMPARE(back->value("list").toList(), list);
    QCOMPARE(back->value("char").metaType().id(), int(QMetaType::QChar));
    QCOMPARE(back->value("char").toChar(), QChar('x'));
    QCOMPARE(back->value("url").metaType().id(), int(QMetaType::QUrl));
    QCOMPARE(back->value("url").toUrl(), QUrl("https://example.org/a b?q=1"));
    QCOMPARE(back->value("map").toMap(), QVariantMap({ { "k", QChar('y') } }));
    // A URL is text XML holds: it keeps its plain form.
    QVERIFY(xml.contains("https://example.org/a b?q=1"));
}

void tst_OperationUndo::extractRecordStaysInResources()
{
    // The archive's folder is "sub/.." in the written path: the record still
    // goes below installerResources, never over an extracted file.
    QTemporaryDir dir;
    const QString target = dir.filePath("target");
    QVERIFY(QDir().mkpath(dir.filePath("pkgs/sub")));
    // The archive brings files under both names that a record called after data.tar.gz could take,
    // in the target itself and in installerResources. A record written over either would replace
    // the word "payload" checked below.
    QCOMPARE(ArchiveTest::writeArchive(dir.filePath("pkgs/data.tar.gz"),
                                       { Entry::file("installerResources/data.tar.txt", "payload"),
                                         Entry::file("data.tar.txt", "payload") }),
             QString());
    Ostra::PackageManagerCore core;
    core.setValue("TargetDir", target);
    std::unique_ptr<NyUpdater::UpdateOperation> op(
        NyUpdater::UpdateOperationFactory::instance().create("Extract", &core));
    op->setArguments({ dir.filePath("pkgs/sub/../data.tar.gz"), target });
    op->backup();
    QVERIFY2(op->performOperation(), qPrintable(op->errorString()));
    const QString record = op->value("files").toString();
    QVERIFY2(Ostra::isPathInside(record, target + "/installerResources"), qPrintable(record));
    QCOMPARE(readFile(target + "/installerResources/data.tar.txt"), QByteArray("payload"));
    QCOMPARE(readFile(target + "/data.tar.txt"), QByteArray("payload"));
    // The record lists the extracted files with the target as a placeholder. Finding such a line
    // also shows that the record is a file apart from the two payloads.
    QVERIFY(readRecord(record).contains("@RELOCATABLE_PATH@/data.tar.txt"));
}

// Without their last suffix both archives are called data.tar. With one record name for both, the
// second would overwrite the first, and undoing gz would go by the list of xz.
void tst_OperationUndo::extractRecordsOfArchivesDifferingInSuffix()
{
    QTemporaryDir dir;
    const QString target = dir.filePath("target");
    QVERIFY(QDir().mkpath(dir.filePath("pkgs")));
    QCOMPARE(ArchiveTest::writeArchive(dir.filePath("pkgs/data.tar.gz"), { Entry::file("gz.txt", "gz") }), QString());
    QCOMPARE(ArchiveTest::writeArchive(dir.filePath("pkgs/data.tar.xz"), { Entry::file("xz.txt", "xz") }), QString());
    Ostra::PackageManagerCore core;
    core.setValue("TargetDir", target);
    // QVERIFY returns without a value and so cannot be used in a lambda that returns the
    // operation. A failure is logged here, and the checks below then find it.
    auto extract = [&](const QString &archive) {
        std::unique_ptr<NyUpdater::UpdateOperation> op(
            NyUpdater::UpdateOperationFactory::instance().create("Extract", &core));
        op->setArguments({ dir.filePath("pkgs/" + archive), target });
        op->backup();
        if (!op->performOperation())
            qWarning() << op->errorString();
        return op;
    };
    auto gz = extract("data.tar.gz");
    auto xz = extract("data.tar.xz");
    QVERIFY(gz->value("files").toString() != xz->value("files").toString());
    // The first archive is undone while the second is still installed, so only gz.txt may go.
    QVERIFY(gz->undoOperation());
    QVERIFY(!QFileInfo::exists(target + "/gz.txt"));
    QCOMPARE(readFile(target + "/xz.txt"), QByteArray("xz"));
    QVERIFY(xz->undoOperation());
    // After both undos nothing may be left in the target, neither a record nor the folder made for
    // it.
    QCOMPARE(treeOf(target), QStringList());
}

QTEST_GUILESS_MAIN(tst_OperationUndo)
#include "tst_operationundo.moc"
