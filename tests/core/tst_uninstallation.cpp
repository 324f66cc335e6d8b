// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include <core/packagemanagercore.h>
#include <core/packagemanagercore_p.h>
#include <formats/binarycontent.h>
#include <foundation/errors.h>
#include <operations/init.h>
#include <repositories/localpackagehub.h>

#include <QtCore/QDataStream>
#include <QtCore/QProcess>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include "runfixtures.h"

#include <memory>

#include <unistd.h>

// The uninstallation run of a maintenance tool's core: the core is made from
// binary content with recorded operations, as the maintenance tool's start-up
// makes it. Where the run depends on the program's own folder (the settings
// file beside the tool, the tool itself), this program is linked into the
// target directory and started from there as "--maintenance-host", so that it
// runs exactly where a maintenance tool runs.

using Ostra::OperationRecord;
using Ostra::PackageManagerCore;
using Ostra::PackageManagerCorePrivate;

namespace {
// Looked for beside the running program. Whether it lies there decides if a directory counts as
// the one the tool was installed to, which is what the in-process and the hosted tests differ in.
const QString SettingsFileName = QStringLiteral("runs-maintenance.ini");
// Carries the recorded operations from the test to the program it starts. runFromToolDirectory()
// writes it and runHost() reads it, so the two must agree on its layout.
const QString RecordsFileName = QStringLiteral("records.bin");

// Takes ownership: the operation is deleted on return and just its name and XML remain. The caller
// must not use the pointer afterwards.
OperationRecord recordOf(NyUpdater::UpdateOperation *operation)
{
    std::unique_ptr<NyUpdater::UpdateOperation> owned(operation);
    return { operation->name(), operation->toXml().toString() };
}

// Used by the tests in this process and by runHost() alike, so both get a core built with the same
// arguments and differ just in the folder the program runs from.
std::unique_ptr<PackageManagerCore> maintenanceCore(const QList<OperationRecord> &records,
                                                    const QHash<QString, QString> &parameters,
                                                    const QString &dataFile)
{
    return std::make_unique<PackageManagerCore>(Ostra::BinaryContent::MaintenanceToolMarker, records,
                                                dataFile, "socket-uninstallation", "key",
                                                Ostra::Protocol::Production, parameters, true);
}

// The maintenance tool's start: records from the file beside the program,
// parameters from the arguments; prints what the parent checks.
int runHost(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    Ostra::initFramework();
    // Skips the program name and "--maintenance-host"; the rest is what the test passed on.
    const QStringList arguments = application.arguments().mid(2);
    const QDir here(QCoreApplication::applicationDirPath());

    QList<OperationRecord> records;
    QFile file(here.absoluteFilePath(RecordsFileName));
    // Without the file the core starts with no recorded operations. Otherwise a count is followed
    // by that many pairs of name and XML, in the order in which they were recorded.
    if (file.open(QIODevice::ReadOnly)) {
        QDataStream stream(&file);
        stream.setVersion(QDataStream::Qt_6_4);
        qint32 count = 0;
        stream >> count;
        for (qint32 i = 0; i < count; ++i) {
            OperationRecord record;
            stream >> record.name >> record.xml;
            records.append(record);
        }
    }
    QHash<QString, QString> parameters;
    QString command;
    for (const QString &argument : arguments) {
        // Splits at the first "=", so a value may contain more of them: "RemoveTargetDir=true"
        // becomes the key "RemoveTargetDir" with the value "true". An argument without "=" is the
        // command.
        const qsizetype equals = argument.indexOf('=');
        if (equals > 0)
            parameters.insert(argument.left(equals), argument.mid(equals + 1));
        else
            command = argument;
    }

    try {
        auto core = maintenanceCore(records, parameters, here.absoluteFilePath("maintenancetool.dat"));
        QTextStream out(stdout);
        // Printed after the core is made and before any uninstallation, so it shows what the start
        // itself left on the list. An empty list gives "delayed:" and a line end.
        out << "delayed:" << core->filesForDelayedDeletion().join('|') << '\n';
        if (command == "uninstall") {
            // The exit code tells the parent how it went: 0 for success, 1 for a run that failed
            // and 2 for an Ostra::Error. Any other command ends with 0 once the core has been
            // made.
            const bool ok = core->runUninstaller();
            out << "status:" << core->status() << '\n';
            out.flush();
            return ok ? 0 : 1;
        }
        return 0;
    } catch (const Ostra::Error &error) {
        fprintf(stderr, "%s\n", qPrintable(error.message()));
        return 2;
    }
}
} // namespace

// Tests that need no settings file beside the tool make the core in this process.
// fromToolDirectory() and delayedDeletionAtStart() start a second process through
// runFromToolDirectory() and judge it by its output, its exit code and the files left on disk.
class tst_Uninstallation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void commandLineTargetIsKept();
    void fromToolDirectory_data();
    void fromToolDirectory();
    void removalRefusals();
    void delayedDeletionAtStart();
    void undeletableFileStaysScheduled();
    void unwritableTarget();

private:
    // What an installation left in the target directory: an application
    // folder and a file of component A, the maintenance files and a file of
    // the user's. Returns the recorded operations.
    QList<OperationRecord> installInto(const QString &target);
    // Links (or copies) this program into the directory, writes the settings
    // file and the records beside it and starts it there.
    bool runFromToolDirectory(const QString &directory, const QList<OperationRecord> &records,
                              const QStringList &arguments, const QStringList &environment,
                              QByteArray *output, int *exitCode);

    // Replaced by init() before each test and data row, which deletes the previous folder. A test
    // that takes away write permission has to give it back before then.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_Uninstallation::initTestCase()
{
    // QTest::ignoreMessage() sees just those messages that reach QtTest's own handler. The handler
    // installed here after initFramework() must lead there, or the expected warnings in the tests
    // below would never be matched.
    qInstallMessageHandler(Ostra::initFramework());
}

void tst_Uninstallation::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

static bool writeFile(const QString &path, const QByteArray &data = "x")
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(data);
    return true;
}

// The two operations are really carried out, so the folder and the file exist and their records
// hold what is needed to undo them. They are recorded in the order performed: the folder first,
// then the file inside it.
QList<OperationRecord> tst_Uninstallation::installInto(const QString &target)
{
    QDir().mkpath(target);
    const QString source = m_dir->filePath("source.txt");
    writeFile(source, "payload");
    QList<OperationRecord> records;
    records.append(recordOf(performedOperation(nullptr, "Mkdir", { target + "/app" }, "A")));
    records.append(recordOf(performedOperation(nullptr, "Copy", { source, target + "/app/file.txt" }, "A")));
    for (const char *name : { "maintenancetool.dat", "installer.dat", "network.xml", "InstallationLog.txt",
                              "user.txt" }) {
        writeFile(target + '/' + QString::fromLatin1(name));
    }
    // Just a placeholder, enough to check that the file gets removed. A test that starts the tool
    // from this directory writes the recorded TargetDir into it.
    writeFile(target + '/' + SettingsFileName);

    NyUpdater::LocalPackageHub hub;
    hub.setFileName(target + "/components.xml");
    hub.setApplicationName("Runs Demo");
    hub.setApplicationVersion("1.0.0");
    // Registers the component as installed, so that the run has a package to take out of
    // components.xml as well as files to delete.
    addInstalledPackage(hub, "A");
    hub.save();
    return records;
}

bool tst_Uninstallation::runFromToolDirectory(const QString &directory, const QList<OperationRecord> &records,
                                              const QStringList &arguments, const QStringList &environment,
                                              QByteArray *output, int *exitCode)
{
    const QString program = directory + "/maintenancetool";
    // Neither link() nor QFile::copy() replaces an existing file, so a program left there has to
    // go first.
    QFile::remove(program);
    // A hard link is used because a symbolic one would not do: applicationDirPath() would follow
    // it back to the build folder. Hard links cannot cross file systems, hence the copy as the
    // second choice.
    if (::link(QFile::encodeName(QCoreApplication::applicationFilePath()).constData(),
               QFile::encodeName(program).constData()) != 0
        && !QFile::copy(QCoreApplication::applicationFilePath(), program)) {
        qWarning("Cannot place the program in %s", qPrintable(directory));
        return false;
    }

    QFile file(directory + '/' + RecordsFileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QDataStream stream(&file);
    stream.setVersion(QDataStream::Qt_6_4);
    stream << qint32(records.size());
    for (const OperationRecord &record : records)
        stream << record.name << record.xml;
    // Written data may still be in the buffer. Closing the file puts all of it on disk before the
    // new process reads it.
    file.close();

    QProcess process;
    QProcessEnvironment processEnvironment = QProcessEnvironment::systemEnvironment();
    // The name is the part before the first "=" and the value everything after it, including
    // further "=" signs.
    for (const QString &entry : environment)
        processEnvironment.insert(entry.section('=', 0, 0), entry.section('=', 1));
    process.setProcessEnvironment(processEnvironment);
    // Warnings go to the error channel. Merging the channels lets a test find them in the same
    // output as the printed status.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, QStringList("--maintenance-host") + arguments);
    // Waits at most two minutes. After a timeout the QProcess destructor ends the program, and
    // output and exitCode keep the values the caller gave them.
    if (!process.waitForFinished(120000))
        return false;
    *output = process.readAll();
    *exitCode = process.exitCode();
    // True means that the program ended by itself, not that it succeeded: a crash gives false,
    // while a nonzero exit code is left to the caller.
    return process.exitStatus() == QProcess::NormalExit;
}

void tst_Uninstallation::commandLineTargetIsKept()
{
    // No settings file lies beside this program: the directory named on the
    // command line is not the one the maintenance tool was installed to, so
    // it is not removed, and this program is not taken for the tool.
    const QString target = m_dir->filePath("target");
    const QList<OperationRecord> records = installInto(target);
    // RemoveTargetDir is "true" on purpose: the directory must stay although its removal is asked
    // for.
    const auto core = maintenanceCore(records, { { "TargetDir", target }, { "RemoveTargetDir", "true" } },
                                      target + "/maintenancetool.dat");
    QCOMPARE(core->recordedOperations().size(), 2);

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Not removing the target directory .*not recorded"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Keeping .*not inside the target directory"));
    QSignalSpy started(core.get(), &PackageManagerCore::uninstallationStarted);
    QSignalSpy finished(core.get(), &PackageManagerCore::uninstallationFinished);
    QVERIFY(core->runUninstaller());
    QCOMPARE(core->status(), int(PackageManagerCore::Success));
    QCOMPARE(started.count(), 1);
    QCOMPARE(finished.count(), 1);

    QVERIFY(!QFileInfo::exists(target + "/app"));
    // The maintenance files are deleted one by one even though their directory stays. The user's
    // file beside them is not touched.
    for (const char *name : { "maintenancetool.dat", "installer.dat", "network.xml", "InstallationLog.txt" })
        QVERIFY2(!QFileInfo::exists(target + '/' + QString::fromLatin1(name)), name);
    QVERIFY(!QFileInfo::exists(target + '/' + SettingsFileName));
    QVERIFY(QFileInfo::exists(target + "/user.txt"));
    // The running program here is the test itself. Were it taken for the maintenance tool, the run
    // would delete it.
    QVERIFY(QFileInfo::exists(QCoreApplication::applicationFilePath()));
    // The recorded operations stay in memory; the package is gone.
    QCOMPARE(core->recordedOperations().size(), 2);
    // A second hub reads from disk, so the check covers what the run left there and not what a
    // core holds in memory.
    NyUpdater::LocalPackageHub reread;
    reread.setFileName(target + "/components.xml");
    QCOMPARE(reread.packageNames(), QStringList());
}

void tst_Uninstallation::fromToolDirectory_data()
{
    QTest::addColumn<QString>("removeTargetDir");
    QTest::addColumn<bool>("targetIsHome");
    QTest::addColumn<bool>("targetRemains");

    QTest::newRow("RemoveTargetDir true") << "true" << false << false;
    QTest::newRow("RemoveTargetDir false") << "false" << false << true;
    // Here removal is asked for and still refused, because HOME is pointed at the target for the
    // started program.
    QTest::newRow("target is the home directory") << "true" << true << true;
}

void tst_Uninstallation::fromToolDirectory()
{
    QFETCH(QString, removeTargetDir);
    QFETCH(bool, targetIsHome);
    QFETCH(bool, targetRemains);

    const QString target = m_dir->filePath("target");
    const QList<OperationRecord> records = installInto(target);
    {
        // The inner block matters: QSettings writes the file at the latest in its destructor,
        // which has to happen before the tool is started. The recorded path is a placeholder that
        // must lead to the folder the tool runs from.
        QSettings settings(target + '/' + SettingsFileName, QSettings::IniFormat);
        settings.setValue("Variables", QVariantMap({ { "TargetDir", "@RELOCATABLE_PATH@" } }));
    }
    // A TargetDir on the command line never picks the directory to remove.
    const QString elsewhere = m_dir->filePath("elsewhere");
    QVERIFY(QDir().mkpath(elsewhere));

    QByteArray output;
    int exitCode = -1;
    QStringList environment;
    if (targetIsHome)
        environment.append("HOME=" + target);
    // The command line names "elsewhere" as TargetDir while the settings file names the tool's
    // folder. The folder that disappears shows which of them counts, so "elsewhere" must still
    // exist afterwards.
    QVERIFY(runFromToolDirectory(target, records,
                                 { "uninstall", "RemoveTargetDir=" + removeTargetDir, "TargetDir=" + elsewhere },
                                 environment, &output, &exitCode));
    QVERIFY2(exitCode == 0, output.constData());
    QVERIFY2(output.contains("status:0"), output.constData());
    QVERIFY(QFileInfo::exists(elsewhere));

    // When the directory is gone, so is all that was in it, the running tool included; nothing is
    // left to check.
    QCOMPARE(QFileInfo::exists(target), targetRemains);
    if (!targetRemains)
        return;
    if (targetIsHome)
        QVERIFY2(output.contains("The target directory is the home directory."), output.constData());
    QVERIFY(!QFileInfo::exists(target + "/app"));
    // Unlike in commandLineTargetIsKept(), the tool itself is on this list: it runs from inside
    // the target directory and is deleted along with its files.
    for (const char *name : { "maintenancetool", "maintenancetool.dat", "installer.dat", "network.xml",
                              "InstallationLog.txt", "components.xml" }) {
        QVERIFY2(!QFileInfo::exists(target + '/' + QString::fromLatin1(name)), name);
    }
    QVERIFY(!QFileInfo::exists(target + '/' + SettingsFileName));
    QVERIFY(QFileInfo::exists(target + "/user.txt"));
}

void tst_Uninstallation::removalRefusals()
{
    PackageManagerCore core;
    const PackageManagerCorePrivate *d = PackageManagerCorePrivate::get(&core);
    // The answer is the reason for a refusal; an empty string means that the directory may be
    // removed. The paths are resolved before they are compared, so "/usr/..", a trailing slash and
    // a link do not get around the refusal.
    QCOMPARE(d->targetDirectoryRemovalError("/"), QString("The target directory is the root directory."));
    QCOMPARE(d->targetDirectoryRemovalError("/usr/.."), QString("The target directory is the root directory."));
    QCOMPARE(d->targetDirectoryRemovalError(QDir::homePath() + "/"),
             QString("The target directory is the home directory."));
    const QString link = m_dir->filePath("home-link");
    QVERIFY(QFile::link(QDir::homePath(), link));
    QCOMPARE(d->targetDirectoryRemovalError(link), QString("The target directory is the home directory."));
    QCOMPARE(d->targetDirectoryRemovalError(QString()),
             QString("The directory the maintenance tool was installed to is not recorded."));
    // Just the refusal of a relative path is checked, not its wording.
    QVERIFY(!d->targetDirectoryRemovalError("relative/dir").isEmpty());
    QCOMPARE(d->targetDirectoryRemovalError(m_dir->path()), QString());
}

void tst_Uninstallation::delayedDeletionAtStart()
{
    // Files an operation could not delete are taken out at the next start;
    // one that no longer exists leaves the list.
    const QString tool = m_dir->filePath("tool");
    QVERIFY(QDir().mkpath(tool));
    const QString leftOver = m_dir->filePath("left-over.bin");
    QVERIFY(writeFile(leftOver));
    {
        QSettings settings(tool + '/' + SettingsFileName, QSettings::IniFormat);
        settings.setValue("Variables", QVariantMap({ { "TargetDir", "@RELOCATABLE_PATH@" } }));
        // One file exists and one does not, and both must leave the list: the first because it is
        // deleted, the second because nothing is left to delete.
        settings.setValue("FilesForDelayedDeletion", QStringList({ leftOver, m_dir->filePath("gone.bin") }));
    }
    QByteArray output;
    int exitCode = -1;
    // "start" is no command that runHost() acts on, so just the making of the core takes place.
    // That alone has to delete the file.
    QVERIFY(runFromToolDirectory(tool, {}, { "start" }, {}, &output, &exitCode));
    QVERIFY2(exitCode == 0, output.constData());
    QVERIFY2(output.contains("delayed:\n"), output.constData());
    QVERIFY(!QFileInfo::exists(leftOver));
}

void tst_Uninstallation::undeletableFileStaysScheduled()
{
    if (::geteuid() == 0)
        QSKIP("Root deletes a file in a read-only folder; the unprivileged run checks this.");
    const QString folder = m_dir->filePath("locked");
    QVERIFY(QDir().mkpath(folder));
    const QString stuck = folder + "/stuck.bin";
    QVERIFY(writeFile(stuck));
    // Deleting a file needs write permission on its folder, not on the file. The file is therefore
    // created first and the folder locked afterwards.
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));

    PackageManagerCore core;
    PackageManagerCorePrivate *d = PackageManagerCorePrivate::get(&core);
    // The list is set directly in the private object, so no settings file is needed. One call then
    // shows both outcomes: the stuck file gives a warning and stays, the missing one is dropped
    // without one.
    d->m_filesForDelayedDeletion = { stuck, m_dir->filePath("gone.bin") };
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Cannot delete file .*stuck.bin: "));
    d->deleteFilesScheduledForDeletion();
    QCOMPARE(core.filesForDelayedDeletion(), QStringList({ stuck }));
    QVERIFY(QFileInfo::exists(stuck));
    // Without write permission the temporary folder could not be cleaned up, as the stuck file is
    // still inside.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void tst_Uninstallation::unwritableTarget()
{
    // A target directory this user cannot write needs administrator rights,
    // which a command-line run cannot gain: the run fails and says why. Root
    // writes it and succeeds.
    const QString target = m_dir->filePath("target");
    const QList<OperationRecord> records = installInto(target);
    QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::ExeOwner));
    const auto core = maintenanceCore(records, { { "TargetDir", target } }, target + "/maintenancetool.dat");

    const bool root = ::geteuid() == 0;
    // Only root gets as far as the maintenance tool's own file. For other users the warning must
    // not be expected, because a message that never comes fails the test.
    if (root)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Keeping .*not inside the target directory"));
    const bool ok = core->runUninstaller();
    // Done before the comparisons: a failing QCOMPARE returns at once and would leave the
    // directory locked for the cleanup.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(ok, root);
    QCOMPARE(core->status(), int(root ? PackageManagerCore::Success : PackageManagerCore::Failure));
    QCOMPARE(QFileInfo::exists(target + "/network.xml"), !root);
    // Nothing was undone without the rights.
    QCOMPARE(QFileInfo::exists(target + "/app/file.txt"), !root);
}

int main(int argc, char **argv)
{
    // Decided before an application object is made, since there may be just one and runHost()
    // makes its own. It also keeps the option away from QtTest, which does not know it.
    if (argc > 1 && qstrcmp(argv[1], "--maintenance-host") == 0)
        return runHost(argc, argv);
    QCoreApplication application(argc, argv);
    tst_Uninstallation test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_uninstallation.moc"
