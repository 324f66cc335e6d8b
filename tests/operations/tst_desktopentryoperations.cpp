// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include "operationtestutils.h"
#include "systemfoldertestutils.h"

#include <core/packagemanagercore.h>
#include <operations/createdesktopentryoperation.h>
#include <operations/createshortcutoperation.h>

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <memory>

#include <sys/stat.h>

using namespace OperationTest;

namespace {
// The mask keeps the permission bits with setuid, setgid and sticky and drops the file type, so a
// regular file whose st_mode is 0100755 gives 0755. When stat fails the result is 0, so a missing
// file shows up as a failed comparison with 0755. stat follows symbolic links, so a caller that
// cares whether the path itself is a link has to check that separately.
mode_t modeOf(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}
} // namespace

// Tests of the desktop entry and shortcut operations against real files in a temporary folder
// tree. A test gives an operation its arguments, calls backup() where prior state matters, then
// performOperation() and undoOperation(), and compares return values, error texts and what lies on
// disk. Several tests pass the operation through toXml() and fromXml() into a fresh object,
// because an uninstall in a later run has nothing but that record. Qt Test runs init() and
// cleanup() around each data row, so rows share no files.
class tst_DesktopEntryOperations : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void entryInUserFolder_data();
    void entryInUserFolder();
    void unusableCandidateIsSkipped();
    void absolutePathAndStoredFolder();
    void existingEntryIsRestored();
    void missingBackupIsReported();
    void entryFailures();
    void failedEntryLeavesNoBackup_data();
    void failedEntryLeavesNoBackup();
    void linkInPlaceIsNotFollowed();
    void entryWithoutBackupIsKept();
    void readOnlyFolder();
    void rootChoosesSystemFolder();
    void sharedEntryName_data();
    void sharedEntryName();
    void changedEntryStays();
    void storedRecordOfEarlierVersion_data();
    void storedRecordOfEarlierVersion();
    void failedEntryMakesNoFolder();

    void shortcutCreatesAndRemovesFolders();
    void shortcutLeavesExistingFile();
    void shortcutFailures_data();
    void shortcutFailures();

private:
    // Owns the temporary tree for the length of one data row.
    std::unique_ptr<SystemFolderTest::UserFolders> m_folders;
    // Borrowed pointer to the dir member of m_folders, valid between init() and cleanup(). Qt Test
    // calls the _data functions outside that span, so they must not use it: their rows hold
    // relative names or placeholders, which the test function resolves.
    QTemporaryDir *m_dir = nullptr;
};

void tst_DesktopEntryOperations::init()
{
    m_folders = std::make_unique<SystemFolderTest::UserFolders>();
    m_dir = &m_folders->dir;
}

void tst_DesktopEntryOperations::cleanup()
{
    // Cleared before its owner goes, so no pointer to the destroyed folder is left between two
    // rows.
    m_dir = nullptr;
    m_folders.reset();
}

void tst_DesktopEntryOperations::entryInUserFolder_data()
{
    // Both columns are relative to the temporary folder, which does not exist yet when the rows
    // are built.
    QTest::addColumn<QByteArray>("dataHome");
    QTest::addColumn<QString>("expectedFolder");
    QTest::newRow("XDG_DATA_HOME") << QByteArray("data") << "data/applications";
    // With the variable set but empty, the choice falls back to .local/share below the home
    // folder, as if it were not set.
    QTest::newRow("empty XDG_DATA_HOME counts as unset") << QByteArray("") << "home/.local/share/applications";
}

void tst_DesktopEntryOperations::entryInUserFolder()
{
    QFETCH(QByteArray, dataHome);
    QFETCH(QString, expectedFolder);
    // An empty value is passed on as it is: filePath("") would name the temporary folder itself,
    // and the row would then test a set variable.
    qputenv("XDG_DATA_HOME", dataHome.isEmpty() ? QByteArray() : m_dir->filePath(dataHome).toLocal8Bit());

    // Without administrator rights (no core here, or an unprivileged user)
    // the system folder is never a candidate.
    Ostra::PackageManagerCore core;
    // A core in a root run has administrator rights and would lead to the system folder. Root
    // therefore passes no core, while an unprivileged run also covers the path with one.
    const bool withCore = !OperationTest::isRoot();
    Ostra::CreateDesktopEntryOperation op(withCore ? &core : nullptr);
    op.setArguments({ "okt-app.desktop", "Type=Application\nName=App \u00e9\nExec=/opt/app/bin/app" });
    op.backup();
    QVERIFY2(op.performOperation(), qPrintable(op.errorString()));

    const QString folder = m_dir->filePath(expectedFolder);
    QCOMPARE(op.value("directory").toString(), folder);
    const QString file = folder + "/okt-app.desktop";
    // The operation adds the "[Desktop Entry]" line and the final newline, neither of which is in
    // the arguments. The text is written as UTF-8, so the one character U+00E9 becomes the two
    // bytes C3 A9.
    QCOMPARE(readFile(file), QByteArray("[Desktop Entry]\nType=Application\nName=App \xc3\xa9\n"
                                        "Exec=/opt/app/bin/app\n"));
    QCOMPARE(modeOf(file), mode_t(0755));
    // Nothing stood in the entry's place, so there is no copy to name, and undo has just the entry
    // to remove.
    QVERIFY(!op.hasValue("backupOfExistingDesktopEntry"));

    QVERIFY(op.undoOperation());
    QVERIFY(!QFileInfo::exists(file));
    // The folders it made for the entry go with it.
    QVERIFY(!QFileInfo::exists(folder));
    // The parent is checked too: "data" in the first row, "home/.local/share" in the second. Undo
    // has to remove the folders from the innermost outwards, since a folder can go only when it is
    // empty.
    QVERIFY(!QFileInfo::exists(QFileInfo(folder).absolutePath()));
}

void tst_DesktopEntryOperations::unusableCandidateIsSkipped()
{
    // A plain file as data home makes "plainfile/applications" impossible to create. The operation
    // must move on to the next candidate below the home folder and not fail.
    QVERIFY(writeFile(m_dir->filePath("plainfile"), "x"));
    qputenv("XDG_DATA_HOME", m_dir->filePath("plainfile").toLocal8Bit());
    Ostra::CreateDesktopEntryOperation op;
    op.setArguments({ "okt-app.desktop", "Name=App" });
    QVERIFY2(op.performOperation(), qPrintable(op.errorString()));
    QCOMPARE(op.value("directory").toString(), m_dir->filePath("home/.local/share/applications"));
}

void tst_DesktopEntryOperations::absolutePathAndStoredFolder()
{
    const QString absolute = m_dir->filePath("elsewhere/app.desktop");
    // The folder is made beforehand because the operation does not create the folder of an
    // absolute path; entryFailures() shows the error that follows without it.
    QVERIFY(QDir().mkpath(m_dir->filePath("elsewhere")));
    Ostra::CreateDesktopEntryOperation op;
    op.setArguments({ absolute, "Name=A" });
    QVERIFY(op.performOperation());
    QVERIFY(QFileInfo::exists(absolute));
    // "directory" records a folder the operation chose. An absolute path involves no choice, so
    // nothing is stored.
    QVERIFY(!op.hasValue("directory"));

    // A stored folder (from the maintenance data) is used as it is.
    const QString stored = m_dir->filePath("stored");
    QVERIFY(QDir().mkpath(stored));
    Ostra::CreateDesktopEntryOperation again;
    // The value must be set before performOperation(), which would otherwise pick a folder from
    // the environment, here data/applications. The last check shows that this folder was not even
    // created.
    again.setValue("directory", stored);
    again.setArguments({ "b.desktop", "Name=B" });
    QVERIFY(again.performOperation());
    QVERIFY(QFileInfo::exists(stored + "/b.desktop"));
    QVERIFY(!QFileInfo::exists(m_dir->filePath("data/applications")));
}

void tst_DesktopEntryOperations::existingEntryIsRestored()
{
    const QString file = m_dir->filePath("data/applications/okt-app.desktop");
    // writeFile makes the missing folders on the way, so data/applications exists from here on.
    QVERIFY(writeFile(file, "[Desktop Entry]\nName=Original\n"));
    Ostra::CreateDesktopEntryOperation op;
    op.setArguments({ "okt-app.desktop", "Name=New" });
    // backup() has to run while the old entry is still in place. It copies the entry aside and
    // records the path of the copy, which is the source undo restores from.
    op.backup();
    const QString backup = op.value("backupOfExistingDesktopEntry").toString();
    QVERIFY(!backup.isEmpty());
    QCOMPARE(readFile(backup), QByteArray("[Desktop Entry]\nName=Original\n"));
    QVERIFY(op.performOperation());
    QCOMPARE(readFile(file), QByteArray("[Desktop Entry]\nName=New\n"));

    // Undone from the stored form, as the maintenance tool would.
    Ostra::CreateDesktopEntryOperation restored;
    // The fresh object knows nothing but the XML, so the chosen folder and the path of the copy
    // both have to survive in the record.
    QVERIFY(restored.fromXml(op.toXml().toString()));
    QVERIFY(restored.undoOperation());
    QCOMPARE(readFile(file), QByteArray("[Desktop Entry]\nName=Original\n"));
    // A restored backup is used up: leaving it would litter the applications folder.
    QVERIFY(!QFileInfo::exists(backup));
}

void tst_DesktopEntryOperations::missingBackupIsReported()
{
    const QString file = m_dir->filePath("data/applications/okt-app.desktop");
    QVERIFY(writeFile(file, "old"));
    Ostra::CreateDesktopEntryOperation op;
    op.setArguments({ "okt-app.desktop", "Name=New" });
    op.backup();
    QVERIFY(op.performOperation());
    // Takes the copy away behind the operation's back, so that undo finds a recorded path with no
    // file.
    QVERIFY(QFile::remove(op.value("backupOfExistingDesktopEntry").toString()));
    // ignoreMessage also expects the message: the test fails if undo does not print this warning.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Cannot restore original desktop entry at .* "
                                                          "does not exist anymore\\.$"));
    // Undo still succeeds and removes the new entry, so a lost copy costs the old entry but does
    // not stop an uninstall.
    QVERIFY(op.undoOperation());
    QVERIFY(!QFileInfo::exists(file));
}

void tst_DesktopEntryOperations::entryFailures()
{
    // In these tests error 1 goes with arguments that are refused before anything is written, and
    // 128 with a file that cannot be written or backed up.
    Ostra::CreateDesktopEntryOperation count;
    count.setArguments({ "only-name.desktop" });
    QVERIFY(!count.performOperation());
    QCOMPARE(count.error(), 1);
    QCOMPARE(count.errorString(), QString("Invalid arguments in CreateDesktopEntry: 1 arguments given, "
                                          "exactly 2 arguments expected."));

    // The folder "missing" is left out on purpose: with an absolute path the operation reports the
    // failed write and does not create the folder.
    const QString missingFolder = m_dir->filePath("missing/app.desktop");
    Ostra::CreateDesktopEntryOperation cannotWrite;
    cannotWrite.setArguments({ missingFolder, "Name=A" });
    QVERIFY(!cannotWrite.performOperation());
    QCOMPARE(cannotWrite.error(), 128);
    QCOMPARE(cannotWrite.errorString(), "Cannot write desktop entry to \"" + missingFolder + "\".");

    // A relative name stays in the applications folder.
    for (const QString name : { QString("../../escaped.desktop"), QString("sub/../../escaped.desktop") }) {
        // Seen from data/applications, the first name resolves to escaped.desktop in the temporary
        // folder and the second to data/escaped.desktop, the two places checked after the loop.
        // The second does not start with "..", so looking at the start of the name would not be
        // enough; the resolved path has to be judged.
        Ostra::CreateDesktopEntryOperation escaping;
        escaping.setArguments({ name, "Name=A" });
        escaping.backup();
        QVERIFY(!escaping.performOperation());
        QCOMPARE(escaping.error(), 1);
        QCOMPARE(escaping.errorString(), "Invalid desktop entry name \"" + name
                                              + "\": it leads out of the applications folder.");
        // Undo after a refused perform succeeds without doing anything, so a rollback can call it
        // regardless.
        QVERIFY(escaping.undoOperation());
    }
    QVERIFY(!QFileInfo::exists(m_dir->filePath("escaped.desktop")));
    QVERIFY(!QFileInfo::exists(m_dir->filePath("data/escaped.desktop")));
}

// A run backs an operation up, performs it and, when perform fails, never
// undoes it: the user's entry stays as it was and no copy of it is left in
// the applications folder.
void tst_DesktopEntryOperations::failedEntryLeavesNoBackup_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("error");
    // The rows sit on either side of the required two arguments. Both name an entry that exists,
    // so backup() has something it could copy.
    QTest::newRow("one argument") << QStringList { "okt-app.desktop" } << 1;
    QTest::newRow("three arguments") << QStringList { "okt-app.desktop", "Name=New", "Exec=extra" } << 1;
}

void tst_DesktopEntryOperations::failedEntryLeavesNoBackup()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, error);
    const QString folder = m_dir->filePath("data/applications");
    const QString file = folder + "/okt-app.desktop";
    QVERIFY(writeFile(file, "[Desktop Entry]\nName=Original\n"));

    Ostra::CreateDesktopEntryOperation op;
    op.setArguments(arguments);
    // Called although the arguments are invalid, in the order a run uses. Whatever this step does
    // must leave nothing behind once performOperation() has failed.
    op.backup();
    QVERIFY(!op.performOperation());
    QCOMPARE(op.error(), error);
    // Hidden and System widen the listing to dot files and to broken links, so a leftover copy
    // under such a name would be found as well.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList { "okt-app.desktop" });
    QVERIFY(!op.hasValue("backupOfExistingDesktopEntry"));
    QCOMPARE(readFile(file), QByteArray("[Desktop Entry]\nName=Original\n"));

    // A rollback that undoes it anyway, from the stored form, keeps the entry.
    Ostra::CreateDesktopEntryOperation restored;
    // The record of a failed operation must not claim the file as its own, or undo would delete an
    // entry that belongs to the user.
    QVERIFY(restored.fromXml(op.toXml().toString()));
    QVERIFY(restored.undoOperation());
    QCOMPARE(readFile(file), QByteArray("[Desktop Entry]\nName=Original\n"));
}

// An entry's place may hold a symbolic link (a dangling one, too): it is
// replaced by the entry, and what it points to is never written.
void tst_DesktopEntryOperations::linkInPlaceIsNotFollowed()
{
    const QString folder = m_dir->filePath("data/applications");
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + "/okt-app.desktop";
    const QString pointedAt = m_dir->filePath("elsewhere.conf");
    // The target does not exist, so the link dangles. QFileInfo::exists() reports false for such a
    // path although a link is there, and opening the path for writing would create elsewhere.conf
    // through it. The operation has to deal with the link itself.
    QVERIFY(QFile::link(pointedAt, file));

    Ostra::CreateDesktopEntryOperation op;
    op.setArguments({ "okt-app.desktop", "Name=App" });
    op.backup();
    QVERIFY2(op.performOperation(), qPrintable(op.errorString()));
    QVERIFY(!QFileInfo::exists(pointedAt));
    // Checked separately because readFile and modeOf look through a link and could not tell it
    // from a regular file.
    QVERIFY(!QFileInfo(file).isSymLink());
    QCOMPARE(readFile(file), QByteArray("[Desktop Entry]\nName=App\n"));
    QCOMPARE(modeOf(file), mode_t(0755));
}

// An existing entry that cannot be copied aside is not replaced: undo could
// not bring it back.
void tst_DesktopEntryOperations::entryWithoutBackupIsKept()
{
    if (isRoot())
        QSKIP("Root reads every file, so the backup copy cannot fail; the unprivileged run covers this.");
    const QString file = m_dir->filePath("data/applications/okt-app.desktop");
    QVERIFY(writeFile(file, "[Desktop Entry]\nName=Original\n"));
    // Write permission without read permission: the entry could be overwritten, but its content
    // cannot be copied first.
    QVERIFY(QFile::setPermissions(file, QFile::WriteOwner));
    Ostra::CreateDesktopEntryOperation op;
    op.setArguments({ "okt-app.desktop", "Name=New" });
    op.backup();
    // The failure is already set by backup(), before performOperation() is called.
    QCOMPARE(op.error(), 128);
    QVERIFY2(op.errorString().startsWith("Cannot backup file \"" + file + "\": "), qPrintable(op.errorString()));
    // performOperation() must not go ahead after the failed backup, and the message that explains
    // the reason has to survive the call.
    QVERIFY(!op.performOperation());
    QVERIFY2(op.errorString().startsWith("Cannot backup file"), qPrintable(op.errorString()));
    // Reading is allowed again so that the content can be compared.
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
    QCOMPARE(readFile(file), QByteArray("[Desktop Entry]\nName=Original\n"));
}

void tst_DesktopEntryOperations::readOnlyFolder()
{
    if (isRoot())
        QSKIP("Root can write into read-only folders; the unprivileged run covers this.");
    const QString folder = m_dir->filePath("readonly");
    QVERIFY(writeFile(folder + "/app.desktop", "old"));
    // Read and execute let the folder be listed and entered, but no file can be created in it.
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    Ostra::CreateDesktopEntryOperation op;
    op.setArguments({ folder + "/app.desktop", "Name=New" });
    // backup() is not called here, so the backup error below comes from performOperation() itself.
    // The result is kept in a variable because a failing QVERIFY returns at once, and the folder
    // must be writable again before that so that the temporary tree can be removed.
    const bool performed = op.performOperation();
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(!performed);
    // No copy of the old entry can be made beside it, so it is not replaced.
    QVERIFY2(op.errorString().startsWith("Cannot backup file \"" + folder + "/app.desktop\": "),
             qPrintable(op.errorString()));
    QCOMPARE(readFile(folder + "/app.desktop"), QByteArray("old"));

    // An applications folder that cannot be written is skipped.
    QVERIFY(QDir().mkpath(m_dir->filePath("data/applications")));
    // This folder exists but takes no new file, so existence alone does not make a candidate
    // usable. The choice goes on to the folder below home.
    QVERIFY(QFile::setPermissions(m_dir->filePath("data/applications"), QFile::ReadOwner | QFile::ExeOwner));
    Ostra::PackageManagerCore core;
    Ostra::CreateDesktopEntryOperation user(&core);
    user.setArguments({ "app.desktop", "Name=A" });
    const bool userPerformed = user.performOperation();
    QFile::setPermissions(m_dir->filePath("data/applications"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY2(userPerformed, qPrintable(user.errorString()));
    QCOMPARE(user.value("directory").toString(), m_dir->filePath("home/.local/share/applications"));
}

void tst_DesktopEntryOperations::rootChoosesSystemFolder()
{
    // This test takes one of three paths. An unprivileged run checks that a core without
    // administrator rights leads to the user's folder. A root run outside the private mount
    // namespace starts this function again inside one and passes on its result. The run inside the
    // namespace does the checks on the system folder.
    if (!isRoot()) {
        Ostra::PackageManagerCore core;
        QVERIFY(!core.hasAdminRights());
        Ostra::CreateDesktopEntryOperation op(&core);
        op.setArguments({ "okt-app.desktop", "Name=A" });
        QVERIFY(op.performOperation());
        QCOMPARE(op.value("directory").toString(), m_dir->filePath("data/applications"));
        return;
    }
    if (!SystemFolderTest::insideNamespace()) {
        QString output;
        // The string has to match the name of this function, since it selects what runs in the
        // namespace.
        const SystemFolderTest::Result result = SystemFolderTest::runInNamespace("rootChoosesSystemFolder", &output);
        // A machine that offers no namespace skips the test, while a run that started and did not
        // pass is a failure and shows its output.
        if (result == SystemFolderTest::Result::Unavailable)
            QSKIP("No private mount namespace here; /usr/local/share is not written outside of one.");
        QVERIFY2(result == SystemFolderTest::Result::Passed, qPrintable(output));
        return;
    }

    // Inside the namespace: /usr/local/share is an empty tmpfs.
    Ostra::PackageManagerCore core;
    QVERIFY(core.hasAdminRights());
    Ostra::CreateDesktopEntryOperation op(&core);
    op.setArguments({ "okt-app.desktop", "Name=A" });
    op.backup();
    QVERIFY2(op.performOperation(), qPrintable(op.errorString()));
    QCOMPARE(op.value("directory").toString(), QString("/usr/local/share/applications"));
    QCOMPARE(modeOf("/usr/local/share/applications/okt-app.desktop"), mode_t(0755));
    // The user's data home is available too, so this shows that root's entry went to the system
    // folder instead and not to both.
    QVERIFY(!QFileInfo::exists(m_dir->filePath("data/applications/okt-app.desktop")));
    QVERIFY(op.undoOperation());
    QVERIFY(!QFileInfo::exists("/usr/local/share/applications/okt-app.desktop"));
}

// Two installations write an entry of the same name (as root both into the
// system folder): removing one leaves the other's entry, in either order,
// and once both are gone nothing of them is left in the folder.
void tst_DesktopEntryOperations::sharedEntryName_data()
{
    QTest::addColumn<bool>("firstGoesFirst");
    QTest::newRow("first installation removed first") << true;
    QTest::newRow("second installation removed first") << false;
}

void tst_DesktopEntryOperations::sharedEntryName()
{
    QFETCH(bool, firstGoesFirst);
    const QString folder = m_dir->filePath("data/applications");
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + "/okt-app.desktop";
    // The stored form of each installation. The operations themselves are gone when the undo part
    // begins, as they would be in two separate maintenance runs.
    QString records[2];
    const QByteArray contents[2] = { "[Desktop Entry]\nExec=/opt/first/app\n", "[Desktop Entry]\nExec=/opt/second/app\n" };
    for (int i = 0; i < 2; ++i) {
        Ostra::CreateDesktopEntryOperation op;
        // "[Desktop Entry]\n" is 16 characters long, so mid(16) drops the header and chopped(1)
        // the final newline. For the first installation this leaves "Exec=/opt/first/app", and the
        // operation adds both parts again.
        op.setArguments({ "okt-app.desktop", QString::fromLatin1(contents[i].mid(16).chopped(1)) });
        // In the second pass the first installation's entry is in place, so the second record
        // names a copy of it.
        op.backup();
        QVERIFY2(op.performOperation(), qPrintable(op.errorString()));
        QCOMPARE(readFile(file), contents[i]);
        records[i] = op.toXml().toString();
    }
    const int gone = firstGoesFirst ? 0 : 1;
    const int stays = 1 - gone;
    Ostra::CreateDesktopEntryOperation first;
    QVERIFY(first.fromXml(records[gone]));
    QVERIFY(first.undoOperation());
    // If the first goes first, the file no longer holds what it wrote and is left alone. If the
    // second goes first, its undo removes its own entry and puts the copy of the first back.
    // Either way the remaining installation keeps its entry.
    QCOMPARE(readFile(file), contents[stays]);

    Ostra::CreateDesktopEntryOperation second;
    QVERIFY(second.fromXml(records[stays]));
    if (firstGoesFirst) {
        // The second's copy of the first entry went with the first.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Cannot restore original desktop entry at .* "
                                                              "does not exist anymore\\.$"));
    }
    QVERIFY(second.undoOperation());
    // The listing includes hidden files, so neither the entry nor a copy made by either
    // installation may remain.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
}

// An entry the user changed after the installation stays, and so does
// nothing of the operation's (no copy of the entry it replaced).
void tst_DesktopEntryOperations::changedEntryStays()
{
    const QString folder = m_dir->filePath("data/applications");
    const QString file = folder + "/okt-app.desktop";
    QVERIFY(writeFile(file, "[Desktop Entry]\nName=Original\n"));
    QString record;
    {
        // The block ends the operation before the user's edit, so the undo below relies on the
        // record alone.
        Ostra::CreateDesktopEntryOperation op;
        op.setArguments({ "okt-app.desktop", "Name=New" });
        op.backup();
        QVERIFY(op.performOperation());
        record = op.toXml().toString();
    }
    // One added line is enough: the file no longer equals what the operation wrote, so undo may
    // neither delete it nor put the old entry over it.
    QVERIFY(writeFile(file, "[Desktop Entry]\nName=New\nNoDisplay=true\n"));
    Ostra::CreateDesktopEntryOperation undo;
    QVERIFY(undo.fromXml(record));
    QVERIFY(undo.undoOperation());
    QCOMPARE(readFile(file), QByteArray("[Desktop Entry]\nName=New\nNoDisplay=true\n"));
    // The copy of the original entry is dropped although it was not restored, which leaves the
    // user's file alone in the folder.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList { "okt-app.desktop" });
}

// A record stored by the previous version names no digest: what perform
// wrote is known from its arguments, and the same comparison holds.
void tst_DesktopEntryOperations::storedRecordOfEarlierVersion_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("removed");
    // This content is the header, the second argument of the record and a newline, which is
    // exactly what performOperation() writes for those arguments.
    QTest::newRow("unchanged entry") << QByteArray("[Desktop Entry]\nName=Tool\nExec=/opt/tool\n") << true;
    QTest::newRow("entry changed since") << QByteArray("[Desktop Entry]\nName=Mine\n") << false;
}

void tst_DesktopEntryOperations::storedRecordOfEarlierVersion()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, removed);
    const QString folder = m_dir->filePath("data/applications");
    const QString file = folder + "/okt-app.desktop";
    QVERIFY(writeFile(file, content));
    // Written by hand because the current operation would store more. "written" says that perform
    // succeeded, and "directory" gives the folder for the relative name.
    const QString xml = QString(
        "<operation><arguments><argument>okt-app.desktop</argument><argument>Name=Tool\nExec=/opt/tool</argument>"
        "</arguments><values><value name=\"directory\" type=\"QString\">%1</value>"
        "<value name=\"written\" type=\"bool\">true</value></values></operation>").arg(folder);
    Ostra::CreateDesktopEntryOperation op;
    QVERIFY(op.fromXml(xml));
    QVERIFY(op.undoOperation());
    // Undo succeeds in both rows; the rows differ in whether the file is recognised as the
    // operation's own.
    QCOMPARE(QFileInfo::exists(file), !removed);
}

// A failed entry makes no folder, neither in the data home nor in the home.
void tst_DesktopEntryOperations::failedEntryMakesNoFolder()
{
    Ostra::PackageManagerCore core;
    Ostra::CreateDesktopEntryOperation op(&core);
    // The missing second argument makes performOperation() fail, and neither backup() nor the
    // choice of a folder may have created anything by then.
    op.setArguments({ "okt-app.desktop" });
    op.backup();
    QVERIFY(!op.performOperation());
    QVERIFY(op.undoOperation());
    // The whole temporary folder has to be empty, so this also catches a half-made path such as
    // "data" or "home".
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

void tst_DesktopEntryOperations::shortcutCreatesAndRemovesFolders()
{
    const QString link = m_dir->filePath("menu/Vendor/App/App.lnk");
    // "menu" exists before the operation, which is why it is not in the recorded list and outlives
    // the undo.
    QVERIFY(QDir().mkpath(m_dir->filePath("menu")));
    Ostra::CreateShortcutOperation op;
    op.setArguments({ "/opt/app/bin/app", link, "--flag", "workingDirectory=/opt/app", "iconPath=/x.png",
                      "iconId=2", "description=An app" });
    op.backup();
    // The list is worked out by backup(), before the folders exist; after performOperation() new
    // and old folders could no longer be told apart. It runs from the outermost to the innermost,
    // so undo has to work through it backwards.
    QCOMPARE(op.value("createddirs").toStringList(),
             QStringList({ m_dir->filePath("menu/Vendor"), m_dir->filePath("menu/Vendor/App") }));
    QVERIFY2(op.performOperation(), qPrintable(op.errorString()));
    QVERIFY(QFileInfo(m_dir->filePath("menu/Vendor/App")).isDir());
    QVERIFY(!QFileInfo::exists(link)); // no shortcut files on this platform

    QVERIFY(op.undoOperation());
    QVERIFY(!QFileInfo::exists(m_dir->filePath("menu/Vendor")));
    QVERIFY(QFileInfo::exists(m_dir->filePath("menu")));
}

void tst_DesktopEntryOperations::shortcutLeavesExistingFile()
{
    const QString link = m_dir->filePath("menu/App.lnk");
    // A user's file already stands where the shortcut would go. It must come through both perform
    // and undo unchanged.
    QVERIFY(writeFile(link, "user data"));
    Ostra::CreateShortcutOperation op;
    op.setArguments({ "/opt/app/bin/app", link });
    op.backup();
    QVERIFY(op.value("createddirs").toStringList().isEmpty());
    QVERIFY(op.performOperation());
    QVERIFY(op.undoOperation());
    QCOMPARE(readFile(link), QByteArray("user data"));

    // A created folder that is no longer empty stays, and so do its parents.
    Ostra::CreateShortcutOperation nested;
    nested.setArguments({ "/opt/app/bin/app", m_dir->filePath("new/a/App.lnk") });
    nested.backup();
    QVERIFY(nested.performOperation());
    // With a foreign file in new/a, neither that folder nor "new" above it can be removed. Undo
    // still counts as a success, unlike that of a directory made by MkdirOperation.
    QVERIFY(writeFile(m_dir->filePath("new/a/other"), "o"));
    QVERIFY(nested.undoOperation());
    QVERIFY(QFileInfo::exists(m_dir->filePath("new/a/other")));
}

void tst_DesktopEntryOperations::shortcutFailures_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("message");
    const QString form = "<target> <link location> [target arguments] [\"workingDirectory=...\"] "
                         "[\"iconPath=...\"] [\"iconId=...\"] [\"description=...\"]";
    // Two arguments are passed, but the one that starts with "iconPath=" is an option and is left
    // out of the count, so the message speaks of one.
    QTest::newRow("keywords do not count") << QStringList { "/opt/app", "iconPath=/x.png" } << 1
        << "Invalid arguments in CreateShortcut: 1 arguments given, 2 or 3 arguments expected in the form: "
           + form + ".";
    QTest::newRow("four plain arguments") << QStringList { "a", "b", "c", "d" } << 1
        << "Invalid arguments in CreateShortcut: 4 arguments given, 2 or 3 arguments expected in the form: "
           + form + ".";
    // PLAINFILE stands for the path of a regular file, which is not known until the test runs. The
    // ellipsis at the end of the message stands for a reason that comes from the system and is not
    // compared word for word.
    QTest::newRow("folder under a file") << QStringList { "/opt/app", "PLAINFILE/sub/App.lnk" } << 128
        << "Cannot create directory \"PLAINFILE/sub\": \u2026";
}

void tst_DesktopEntryOperations::shortcutFailures()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, error);
    QFETCH(QString, message);
    const QString plain = m_dir->filePath("plainfile");
    QVERIFY(writeFile(plain, "x"));
    arguments.replaceInStrings("PLAINFILE", plain);
    message.replace("PLAINFILE", plain);
    Ostra::CreateShortcutOperation op;
    op.setArguments(arguments);
    op.backup();
    QVERIFY(!op.performOperation());
    QCOMPARE(op.error(), error);
    // chopped(1) removes the ellipsis, and the rest has to be the start of the error text. That
    // start is one character shorter than the message, so the size check asks for at least two
    // characters of reason after it.
    if (message.endsWith(QChar(0x2026))) {
        QVERIFY2(op.errorString().startsWith(message.chopped(1)), qPrintable(op.errorString()));
        QVERIFY(op.errorString().size() > message.size());
    } else {
        QCOMPARE(op.errorString(), message);
    }
    // Options are left out of the count but not taken out of the stored arguments, which must stay
    // as they were given.
    QCOMPARE(op.arguments(), arguments);
}

// The guiless main creates a QCoreApplication, so the tests need no display. The moc file is
// included below because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(tst_DesktopEntryOperations)
#include "tst_desktopentryoperations.moc"
