// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include "operationtestutils.h"
#include "systemfoldertestutils.h"

#include <core/packagemanagercore.h>
#include <operations/installiconsoperation.h>
#include <operations/registerfiletypeoperation.h>

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <memory>

using namespace OperationTest;

class tst_InstallIconsOperation : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void installsAndUndoes_data();
    void installsAndUndoes();
    void replacedIconsComeBack();
    void storedFolderIsReused();
    void probeLeavesUsersFilesAlone();
    void emptyDataHomeCountsAsUnset();
    void failures();
    void undoAfterFailureInTheMiddle();
    void rootChoosesSystemFolder();
    void registerFileType();

private:
    QString makeIconTree() const;

    std::unique_ptr<SystemFolderTest::UserFolders> m_folders;
    QTemporaryDir *m_dir = nullptr;
};

void tst_InstallIconsOperation::init()
{
    m_folders = std::make_unique<SystemFolderTest::UserFolders>();
    m_dir = &m_folders->dir;
}

void tst_InstallIconsOperation::cleanup()
{
    m_dir = nullptr;
    m_folders.reset();
}

QString tst_InstallIconsOperation::makeIconTree() const
{
    const QString source = m_dir->filePath("source");
    writeFile(source + "/hicolor/48x48/apps/app.png", "png48");
    writeFile(source + "/hicolor/scalable/apps/app.svg", "<svg/>");
    return source;
}

void tst_InstallIconsOperation::installsAndUndoes_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("no vendor prefix") << QString() << "app.png";
    QTest::newRow("vendor prefix") << "okt" << "okt-app.png";
}

void tst_InstallIconsOperation::installsAndUndoes()
{
    QFETCH(QString, prefix);
    QFETCH(QString, fileName);
    const QString source = makeIconTree();
    QVERIFY(QDir().mkpath(m_dir->filePath("data/icons/hicolor"))); // exists already

    Ostra::PackageManagerCore core;
    Ostra::InstallIconsOperation op(isRoot() ? nullptr : &core);
    QStringList arguments { source };
    if (!prefix.isEmpty())
        arguments << prefix;
    op.setArguments(arguments);
    op.backup();
    QVERIFY2(op.performOperation(), qPrintable(op.errorString()));

    const QString icons = m_dir->filePath("data/icons");
    QCOMPARE(op.value("directory").toString(), icons);
    QCOMPARE(readFile(icons + "/hicolor/48x48/apps/" + fileName), QByteArray("png48"));
    QStringList files = op.value("files").toStringList();
    files.sort();
    QCOMPARE(files.size(), 2);
    QVERIFY(files.contains(icons + "/hicolor/48x48/apps/" + fileName));
    const QStringList created = op.value("createddirectories").toStringList();
    QVERIFY(!created.contains(icons + "/hicolor"));
    QVERIFY(created.contains(icons + "/hicolor/48x48/apps"));
    QVERIFY(op.value("backupfiles").toStringList().isEmpty());

    QVERIFY(op.undoOperation());
    QCOMPARE(treeOf(icons), QStringList { "hicolor/" });
}

void tst_InstallIconsOperation::replacedIconsComeBack()
{
    const QString source = makeIconTree();
    const QString existing = m_dir->filePath("data/icons/hicolor/48x48/apps/app.png");
    QVERIFY(writeFile(existing, "older icon"));

    Ostra::InstallIconsOperation op;
    op.setArguments({ source });
    QVERIFY2(op.performOperation(), qPrintable(op.errorString()));
    QCOMPARE(readFile(existing), QByteArray("png48"));
    const QStringList backups = op.value("backupfiles").toStringList();
    QCOMPARE(backups.size(), 2);
    QCOMPARE(backups.at(0), existing);
    QCOMPARE(readFile(backups.at(1)), QByteArray("older icon"));

    // Undone from the stored form.
    Ostra::InstallIconsOperation restored;
    QVERIFY(restored.fromXml(op.toXml().toString()));
    QVERIFY(restored.undoOperation());
    QCOMPARE(readFile(existing), QByteArray("older icon"));
    QVERIFY(!QFileInfo::exists(backups.at(1)));
    QVERIFY(!QFileInfo::exists(m_dir->filePath("data/icons/hicolor/scalable")));
}

void tst_InstallIconsOperation::storedFolderIsReused()
{
    const QString source = makeIconTree();
    const QString stored = m_dir->filePath("stored-icons");
    QVERIFY(QDir().mkpath(stored));
    Ostra::InstallIconsOperation op;
    op.setValue("directory", stored);
    op.setArguments({ source });
    QVERIFY(op.performOperation());
    QVERIFY(QFileInfo::exists(stored + "/hicolor/48x48/apps/app.png"));
    QVERIFY(!QFileInfo::exists(m_dir->filePath("data/icons")));
}

void tst_InstallIconsOperation::probeLeavesUsersFilesAlone()
{
    const QString source = makeIconTree();
    const QString users = m_dir->filePath("data/icons/tmpfile");
    QVERIFY(writeFile(users, "the user's own file"));
    Ostra::InstallIconsOperation op;
    op.setArguments({ source });
    QVERIFY(op.performOperation());
    QCOMPARE(readFile(users), QByteArray("the user's own file"));
    QVERIFY(op.undoOperation());
    QCOMPARE(treeOf(m_dir->filePath("data/icons")), QStringList { "tmpfile" });
}

void tst_InstallIconsOperation::emptyDataHomeCountsAsUnset()
{
    qputenv("XDG_DATA_HOME", QByteArray());
    const QString source = makeIconTree();
    Ostra::InstallIconsOperation op;
    op.setArguments({ source });
    QVERIFY(op.performOperation());
    QCOMPARE(op.value("directory").toString(), m_dir->filePath("home/.local/share/icons"));
}

void tst_InstallIconsOperation::failures()
{
    Ostra::InstallIconsOperation count;
    QVERIFY(!count.performOperation());
    QCOMPARE(count.error(), 1);
    QCOMPARE(count.errorString(), QString("Invalid arguments in InstallIcons: 0 arguments given, 1 or 2 "
                                          "arguments expected in the form: <source path> [vendor prefix]."));

    Ostra::InstallIconsOperation empty;
    empty.setArguments({ "" });
    QVERIFY(!empty.performOperation());
    QCOMPARE(empty.errorString(), QString("Invalid Argument: source directory must not be empty."));
    QVERIFY(!QFileInfo::exists(m_dir->filePath("data/icons")));
    QVERIFY(!empty.hasValue("directory"));

    // The vendor prefix is part of a file name: it cannot lead elsewhere.
    const QString source = makeIconTree();
    Ostra::InstallIconsOperation escaping;
    escaping.setArguments({ source, "../../../../escaped" });
    QVERIFY(!escaping.performOperation());
    QCOMPARE(escaping.error(), 1);
    QCOMPARE(escaping.errorString(), QString("Invalid Argument: vendor prefix \"../../../../escaped\" "
                                             "must not contain \"/\"."));
    QVERIFY(!QFileInfo::exists(m_dir->filePath("escaped-app.png")));
    QVERIFY(!QFileInfo::exists(m_dir->filePath("data/icons")));
}

void tst_InstallIconsOperation::undoAfterFailureInTheMiddle()
{
    const QString source = makeIconTree();
    writeFile(source + "/hicolor/16x16/apps/app.png", "png16");
    // A file where a folder should go: that folder cannot be made.
    const QString icons = m_dir->filePath("data/icons");
    QVERIFY(writeFile(icons + "/hicolor/scalable", "in the way"));
    const QStringList before = treeOf(icons);

    Ostra::InstallIconsOperation op;
    op.setArguments({ source });
    QVERIFY(!op.performOperation());
    QCOMPARE(op.error(), 128);
    QCOMPARE(op.errorString(), "Cannot create directory \"" + icons + "/hicolor/scalable\"");
    QVERIFY(op.undoOperation());
    QCOMPARE(treeOf(icons), before);
}

void tst_InstallIconsOperation::rootChoosesSystemFolder()
{
    const QString source = makeIconTree();
    if (!isRoot()) {
        Ostra::PackageManagerCore core;
        QVERIFY(!core.hasAdminRights());
        Ostra::InstallIconsOperation op(&core);
        op.setArguments({ source });
        QVERIFY(op.performOperation());
        QCOMPARE(op.value("directory").toString(), m_dir->filePath("data/icons"));

        // A user's icons folder that cannot be written falls back to home.
        QVERIFY(op.undoOperation());
        QVERIFY(QFile::setPermissions(m_dir->filePath("data/icons"), QFile::ReadOwner | QFile::ExeOwner));
        Ostra::InstallIconsOperation fallback(&core);
        fallback.setArguments({ source });
        const bool performed = fallback.performOperation();
        QFile::setPermissions(m_dir->filePath("data/icons"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(!performed);
        QCOMPARE(fallback.error(), 128);
        QCOMPARE(fallback.errorString(), QString("Cannot create directory: No writable folder for icons found."));
        return;
    }
    if (!SystemFolderTest::insideNamespace()) {
        QString output;
        const SystemFolderTest::Result result = SystemFolderTest::runInNamespace("rootChoosesSystemFolder", &output);
        if (result == SystemFolderTest::Result::Unavailable)
            QSKIP("No private mount namespace here; /usr/local/share is not written outside of one.");
        QVERIFY2(result == SystemFolderTest::Result::Passed, qPrintable(output));
        return;
    }

    Ostra::PackageManagerCore core;
    Ostra::InstallIconsOperation op(&core);
    op.setArguments({ source, "okt" });
    QVERIFY2(op.performOperation(), qPrintable(op.errorString()));
    QCOMPARE(op.value("directory").toString(), QString("/usr/local/share/icons"));
    QVERIFY(QFileInfo::exists("/usr/local/share/icons/hicolor/48x48/apps/okt-app.png"));
    QVERIFY(!QFileInfo::exists(m_dir->filePath("data/icons")));
    QVERIFY(op.undoOperation());
    QCOMPARE(treeOf("/usr/local/share/icons"), QStringList());
}

void tst_InstallIconsOperation::registerFileType()
{
    Ostra::RegisterFileTypeOperation op;
    QCOMPARE(op.name(), QString("RegisterFileType"));
    op.setArguments({ "okt", "/opt/app/bin/app '%1'" });
    QVERIFY(!op.performOperation());
    QCOMPARE(op.error(), 128);
    QCOMPARE(op.errorString(), QString("Registering file types is only supported on Windows."));
    Ostra::RegisterFileTypeOperation undo;
    QVERIFY(!undo.undoOperation());
    QCOMPARE(undo.errorString(), QString("Registering file types is only supported on Windows."));
    QVERIFY(undo.checkOperation());
}

QTEST_GUILESS_MAIN(tst_InstallIconsOperation)
#include "tst_installiconsoperation.moc"
