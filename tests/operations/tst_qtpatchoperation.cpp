// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include "operationtestutils.h"
#include "../formats/archivetestutils.h"

#include <components/component.h>
#include <core/packagemanagercore.h>
#include <operations/extractarchiveoperation.h>
#include <operations/init.h>
#include <operations/qtpatchoperation.h>

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

using namespace OperationTest;
using ArchiveTest::Entry;

namespace {
const QByteArray oldDir = "/build/qt-5.15";

// A path field as a tool-chain library holds it: name, "=", the path, and
// zero bytes up to a fixed size.
QByteArray field(const QByteArray &name, const QByteArray &path, int size = 268)
{
    QByteArray bytes = name + '=' + path;
    bytes.append(QByteArray(size - bytes.size(), '\0'));
    return bytes;
}

QByteArray queryScript(const QByteArray &prefix, const QString &marker)
{
    QByteArray script = "#!/bin/sh\n";
    if (!marker.isEmpty())
        script += "touch '" + marker.toUtf8() + "'\n";
    script += "[ \"$1\" = -query ] || exit 2\n";
    if (!prefix.isEmpty())
        script += "echo QT_INSTALL_PREFIX:" + prefix + "\n";
    script += "echo QT_INSTALL_LIBS:" + prefix + "/lib\necho QT_INSTALL_DOCS:**Unknown**\n";
    return script;
}
} // namespace

// An unpacked fake tool-chain: the owning component's Extract operation has
// recorded what it installed; one more file lies there that it did not.
class Fixture
{
public:
    Fixture(const QByteArray &prefixInQuery = oldDir, const QString &marker = QString())
    {
        target = dir.filePath("target");
        newDir = target + "/qt";
        core.setValue("TargetDir", target);

        library = ::field("qt_prfxpath", oldDir) + "code" + ::field("qt_libspath", oldDir + "/lib")
            + "more code" + "qt_prfxpath=" + oldDir + "TAIL-NOT-PADDING";
        const QList<Entry> entries = {
            Entry::file("qt/bin/qmake", queryScript(prefixInQuery, marker), 0755),
            Entry::file("qt/lib/libQt5Core.so", library, 0755),
            Entry::file("qt/lib/pkgconfig/Qt5Core.pc", "prefix=" + oldDir + "\nlibdir=" + oldDir + "/lib\n"),
            Entry::file("qt/lib/libQt5Core.prl", "QMAKE_PRL_LIBS = -L" + oldDir + "/lib\n"),
            Entry::file("qt/mkspecs/default-host/qmake.conf", "QT_DIR = " + oldDir + "\n"),
        };
        archive = dir.filePath("qt.tar.gz");
        writeError = ArchiveTest::writeArchive(archive, entries);

        component = new Ostra::Component(&core);
        component->setValue("Name", "qt.tools");
        extract = new Ostra::ExtractArchiveOperation(&core);
        extract->setArguments({ archive, target });
        component->addOperation(extract);
        core.appendRootComponent(component);
    }

    bool unpack()
    {
        if (!writeError.isEmpty())
            return false;
        extract->backup();
        if (!extract->performOperation())
            return false;
        // Lies in the installation, but no Extract operation recorded it.
        return writeFile(newDir + "/lib/pkgconfig/Foreign.pc", "prefix=" + oldDir + "\n");
    }

    QString path(const QString &relative) const { return newDir + '/' + relative; }

    QByteArray snapshot() const
    {
        QByteArray all;
        for (const char *file : { "lib/libQt5Core.so", "lib/pkgconfig/Qt5Core.pc", "lib/libQt5Core.prl",
                                     "mkspecs/default-host/qmake.conf", "lib/pkgconfig/Foreign.pc" })
            all += readFile(path(file)) + '\n';
        return all;
    }

    QTemporaryDir dir;
    Ostra::PackageManagerCore core;
    Ostra::Component *component = nullptr;
    Ostra::ExtractArchiveOperation *extract = nullptr;
    QString target;
    QString newDir;
    QString archive;
    QString writeError;
    QByteArray library;
};

class tst_QtPatchOperation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void relocatesToolChain_data();
    void relocatesToolChain();
    void textOnlyVariant();
    void storedQueryOutputRunsNothing();
    void oldPathArgument();
    void ownPatchList();
    void linksOutOfTheTreeAreNotPatched();
    void failsBeforeTouchingFiles_data();
    void failsBeforeTouchingFiles();
    void filteredContent();
};

void tst_QtPatchOperation::initTestCase()
{
    Ostra::initFramework(); // the built-in patch lists
    QVERIFY(QFile::exists(":/files-to-patch-linux-qt5"));
}

void tst_QtPatchOperation::relocatesToolChain_data()
{
    QTest::addColumn<QString>("type");
    QTest::newRow("linux") << "linux";
    QTest::newRow("type in other case picks the same list") << "Linux";
}

void tst_QtPatchOperation::relocatesToolChain()
{
    QFETCH(QString, type);
    Fixture f;
    QVERIFY2(f.unpack(), qPrintable(f.writeError + f.extract->errorString()));
    const QByteArray newDir = f.newDir.toUtf8();
    QVERIFY(newDir.size() > oldDir.size()); // the new path is the longer one

    Ostra::QtPatchOperation op(&f.core);
    op.setValue("component", "qt.tools");
    op.setArguments({ type, f.newDir, "qt5" });
    QVERIFY2(op.performOperation(), qPrintable(op.errorString()));

    const QByteArray library = readFile(f.path("lib/libQt5Core.so"));
    QCOMPARE(library.size(), f.library.size());
    const QByteArray patched = ::field("qt_prfxpath", newDir) + "code" + ::field("qt_libspath", newDir + "/lib")
        + "more code";
    QVERIFY(library.startsWith(patched));
    // An entry without room behind it is not overwritten.
    QVERIFY(library.endsWith(QByteArray("qt_prfxpath=" + oldDir + "TAIL-NOT-PADDING")));

    QCOMPARE(readFile(f.path("lib/pkgconfig/Qt5Core.pc")), "prefix=" + newDir + "\nlibdir=" + newDir + "/lib\n");
    QCOMPARE(readFile(f.path("lib/libQt5Core.prl")), "QMAKE_PRL_LIBS = -L" + newDir + "/lib\n");
    QCOMPARE(readFile(f.path("mkspecs/default-host/qmake.conf")), "QT_DIR = " + newDir + "\n");
    QCOMPARE(readFile(f.path("lib/pkgconfig/Foreign.pc")), "prefix=" + oldDir + "\n"); // not installed by it
    QVERIFY(op.undoOperation());
}

void tst_QtPatchOperation::textOnlyVariant()
{
    Fixture f;
    QVERIFY(f.unpack());
    Ostra::QtPatchOperation op(&f.core);
    op.setValue("component", "qt.tools");
    op.setArguments({ "linux", f.newDir, "qt5-no-bin-patch" });
    QVERIFY2(op.performOperation(), qPrintable(op.errorString()));
    QCOMPARE(readFile(f.path("lib/libQt5Core.so")), f.library);
    QVERIFY(readFile(f.path("lib/pkgconfig/Qt5Core.pc")).startsWith(QByteArray("prefix=" + f.newDir.toUtf8())));
    // Only "*.la" and "*.pc" in this list.
    QCOMPARE(readFile(f.path("lib/libQt5Core.prl")), "QMAKE_PRL_LIBS = -L" + oldDir + "/lib\n");
}

void tst_QtPatchOperation::storedQueryOutputRunsNothing()
{
    QTemporaryDir markers;
    const QString marker = markers.filePath("qmake-ran");
    Fixture f(oldDir, marker);
    QVERIFY(f.unpack());
    f.core.setValue("QmakeOutput", "QT_INSTALL_PREFIX:" + QString::fromUtf8(oldDir) + "\n");

    Ostra::QtPatchOperation op(&f.core);
    op.setValue("component", "qt.tools");
    op.setArguments({ "qmakeoutputinstallerkey=QmakeOutput", "linux", f.newDir, "qt5" });
    QVERIFY2(op.performOperation(), qPrintable(op.errorString()));
    QVERIFY(!QFileInfo::exists(marker));
    QVERIFY(readFile(f.path("lib/libQt5Core.so")).startsWith(QByteArray(::field("qt_prfxpath", f.newDir.toUtf8()))));

    Ostra::QtPatchOperation missing(&f.core);
    missing.setValue("component", "qt.tools");
    missing.setArguments({ "linux", f.newDir, "QmakeOutputInstallerKey=NotThere" });
    QVERIFY(!missing.performOperation());
    QCOMPARE(missing.error(), 128);
    QCOMPARE(missing.errorString(), QString("Could not find the required QmakeOutputInstallerKey(NotThere) "
                                            "value on the installer object. The ConsumeOutput operation on "
                                            "the valid qmake needs to be called first."));
}

void tst_QtPatchOperation::oldPathArgument()
{
    // The query knows no prefix; the argument gives it.
    Fixture f { QByteArray() };
    QVERIFY(f.unpack());
    Ostra::QtPatchOperation op(&f.core);
    op.setValue("component", "qt.tools");
    op.setArguments({ "linux", f.newDir, "OLDQTPATH=" + QString::fromUtf8(oldDir), "qt5" });
    QVERIFY2(op.performOperation(), qPrintable(op.errorString()));
    QCOMPARE(readFile(f.path("lib/pkgconfig/Qt5Core.pc")),
             "prefix=" + f.newDir.toUtf8() + "\nlibdir=" + f.newDir.toUtf8() + "/lib\n");
}

void tst_QtPatchOperation::ownPatchList()
{
    Fixture f;
    QVERIFY(f.unpack());
    const QString list = f.dir.filePath("my-list");
    QVERIFY(writeFile(list, "%%\nlib/libQt5Core.prl\n"));
    Ostra::QtPatchOperation op(&f.core);
    op.setValue("component", "qt.tools");
    op.setArguments({ "linux", f.newDir, "filename=" + list });
    QVERIFY2(op.performOperation(), qPrintable(op.errorString()));
    QCOMPARE(readFile(f.path("lib/libQt5Core.so")), f.library);
    QCOMPARE(readFile(f.path("lib/pkgconfig/Qt5Core.pc")).left(7 + oldDir.size()), "prefix=" + oldDir);
    QCOMPARE(readFile(f.path("lib/libQt5Core.prl")), "QMAKE_PRL_LIBS = -L" + f.newDir.toUtf8() + "/lib\n");
}

// Installed files that are symbolic links: one into the tree is followed
// (as a library's versioned name is), one to elsewhere is not written.
void tst_QtPatchOperation::linksOutOfTheTreeAreNotPatched()
{
    Fixture f;
    QVERIFY(f.unpack());
    QTemporaryDir elsewhere;
    const QString outsideLibrary = elsewhere.filePath("libsystem.so");
    const QString outsideText = elsewhere.filePath("system.pc");
    QVERIFY(writeFile(outsideLibrary, f.library));
    QVERIFY(writeFile(outsideText, "prefix=" + oldDir + "\n"));
    QVERIFY(QFile::remove(f.path("lib/libQt5Core.so")));
    QVERIFY(QFile::link(outsideLibrary, f.path("lib/libQt5Core.so")));
    QVERIFY(QFile::remove(f.path("lib/pkgconfig/Qt5Core.pc")));
    QVERIFY(QFile::link(outsideText, f.path("lib/pkgconfig/Qt5Core.pc")));
    const QString inTree = f.path("lib/libQt5Core.prl.real");
    QVERIFY(QFile::rename(f.path("lib/libQt5Core.prl"), inTree));
    QVERIFY(QFile::link(inTree, f.path("lib/libQt5Core.prl")));

    Ostra::QtPatchOperation op(&f.core);
    op.setValue("component", "qt.tools");
    op.setArguments({ "linux", f.newDir, "qt5" });
    // (Each skipped link is named in a warning; the framework's log handler,
    // installed by initFramework, takes those messages here.)
    QVERIFY2(op.performOperation(), qPrintable(op.errorString()));
    QCOMPARE(readFile(outsideLibrary), f.library);
    QCOMPARE(readFile(outsideText), "prefix=" + oldDir + "\n");
    QCOMPARE(readFile(inTree), "QMAKE_PRL_LIBS = -L" + f.newDir.toUtf8() + "/lib\n");
    QVERIFY(QFileInfo(f.path("lib/libQt5Core.prl")).isSymLink());
}

void tst_QtPatchOperation::failsBeforeTouchingFiles_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("message");
    QTest::newRow("one argument") << "one argument" << 1
        << "Invalid arguments in QtPatch: 1 arguments given, 2 to 6 expected.";
    QTest::newRow("seven arguments") << "seven arguments" << 1
        << "Invalid arguments in QtPatch: 7 arguments given, 2 to 6 expected.";
    QTest::newRow("no core") << "no core" << 128 << "Needed installer object in \"QtPatch\" operation is empty.";
    QTest::newRow("no component") << "no component" << 128 << "Qt patch error: Component name cannot be empty.";
    QTest::newRow("unknown type") << "unknown type" << 1
        << "First argument should be 'linux', 'mac' or 'windows'. No other type is supported at this time.";
    QTest::newRow("no query tool") << "no query tool" << 128
        << "QMake from the current Qt version \n(NEWDIR/bin/qmake) doesn't exist. Please file a bugreport "
           "with this dialog at https://bugreports.example.org.";
    QTest::newRow("query tool fails") << "query tool fails" << 128
        << "The output of \nNEWDIR/bin/qmake -query\nis not parseable. Please file a bugreport with this "
           "dialog at URL https://bugreports.example.org.\noutput: \"NEWDIR/bin/qmake -query returned with "
           "exit code: \"2\".\nStandard output: \"\".\nError output: \"\".\"";
    QTest::newRow("old directory unknown") << "old directory unknown" << 128
        << "The installer was not able to get the unpatched path from \nNEWDIR/bin/qmake. Maybe it is broken "
           "or removed.\nIt tried to patch the Qt binaries, but all other files in Qt are unpatched.\nThis "
           "could result in a broken Qt version.\nSometimes it helps to restart the installer with a "
           "switched off antivirus software.";
    QTest::newRow("new directory too long") << "new directory too long" << 128
        << "Qt patch error: new Qt dir(LONGDIR)\nneeds to be less than 255 characters.";
    QTest::newRow("list cannot be opened") << "list cannot be opened" << 128
        << "Qt patch error: Can not open :/files-to-patch-linux-nosuchvariant.(No such file or directory)";
}

void tst_QtPatchOperation::failsBeforeTouchingFiles()
{
    QFETCH(QString, scenario);
    QFETCH(int, error);
    QFETCH(QString, message);

    Fixture f(scenario == "old directory unknown" ? QByteArray() : oldDir);
    QVERIFY(f.unpack());
    const QByteArray before = f.snapshot();
    const QString longDir = f.target + '/' + QString(255 - f.target.size(), 'x'); // 256 bytes

    f.core.setValue("QmakeOutput", "QT_INSTALL_PREFIX:/build/qt-5.15");

    Ostra::QtPatchOperation op(scenario == "no core" ? nullptr : &f.core);
    if (scenario != "no component")
        op.setValue("component", "qt.tools");
    QStringList arguments { "linux", f.newDir, "qt5" };
    if (scenario == "one argument")
        arguments = { "linux" };
    else if (scenario == "seven arguments")
        arguments << "a" << "b" << "c" << "d";
    else if (scenario == "unknown type")
        arguments[0] = "solaris";
    else if (scenario == "no query tool")
        QVERIFY(QFile::remove(f.path("bin/qmake")));
    else if (scenario == "query tool fails")
        QVERIFY(writeFile(f.path("bin/qmake"), "#!/bin/sh\nexit 2\n"));
    else if (scenario == "new directory too long")
        arguments = { "linux", longDir, "QmakeOutputInstallerKey=QmakeOutput" };
    else if (scenario == "list cannot be opened")
        arguments[2] = "NoSuchVariant";
    op.setArguments(arguments);

    QVERIFY(!op.performOperation());
    QCOMPARE(op.error(), error);
    QCOMPARE(op.errorString(), QString(message).replace("NEWDIR", f.newDir).replace("LONGDIR", longDir));
    QCOMPARE(f.snapshot(), before);
}

void tst_QtPatchOperation::filteredContent()
{
    const QStringList paths = { "/t/lib/a.pc", "/t/lib/pkgconfig/b.pc", "/t/lib/c.prl", "/t/x.PC" };
    QCOMPARE(Ostra::QtPatchOperation::getFilteredContent(paths, { "*.pc" }),
             QStringList({ "/t/lib/a.pc", "/t/lib/pkgconfig/b.pc" }));
    QCOMPARE(Ostra::QtPatchOperation::getFilteredContent(paths, { "*.pc", "*/b.*" }),
             QStringList({ "/t/lib/a.pc", "/t/lib/pkgconfig/b.pc", "/t/lib/pkgconfig/b.pc" }));
    QCOMPARE(Ostra::QtPatchOperation::getFilteredContent(paths, { "*/?.pr[lx]" }), QStringList { "/t/lib/c.prl" });

    // Exactly 255 bytes pass the length check.
    Fixture f;
    QVERIFY(f.unpack());
    const QString dir255 = f.target + '/' + QString(254 - f.target.size(), 'y');
    QCOMPARE(dir255.toUtf8().size(), 255);
    Ostra::QtPatchOperation op(&f.core);
    op.setValue("component", "qt.tools");
    f.core.setValue("QmakeOutput", "QT_INSTALL_PREFIX:/build/qt-5.15");
    op.setArguments({ "linux", dir255, "QmakeOutputInstallerKey=QmakeOutput", "qt5" });
    QVERIFY2(op.performOperation(), qPrintable(op.errorString()));
}

QTEST_GUILESS_MAIN(tst_QtPatchOperation)
#include "tst_qtpatchoperation.moc"
