// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include <components/component.h>
#include <core/packagemanagercore.h>
#include <core/packagemanagercore_p.h>
#include <foundation/errors.h>
#include <foundation/messageboxhandler.h>
#include <foundation/settings.h>
#include <foundation/sysinfo.h>
#include <foundation/utils.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include "../foundation/rerun.h"
#include "configfixture.h"

#include <memory>

#include <unistd.h>

using Ostra::Component;
using Ostra::MessageBoxHandler;
using Ostra::PackageManagerCore;

namespace {
// Base name for the files that mark a directory as holding an installation.
// directoryInUseRefusedEvenWithYes() creates both this file and the one with ".dat" appended to
// it.
const QString ToolName = QStringLiteral("maintenancetool");


// Creates an empty file, or empties one that is already there; the QFile closes it on return.
// False means it could not be opened, for example because the parent folder is missing.
bool touch(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

// A component of the change, to be installed or removed.
Component *addComponent(PackageManagerCore &core, const QString &name,
                        Component::InstallAction action, quint64 uncompressed, quint64 compressed,
                        bool online)
{
    auto *component = new Component(&core);
    component->setValue(QStringLiteral("Name"), name);
    component->setValue(QStringLiteral("UncompressedSize"), QString::number(uncompressed));
    component->setValue(QStringLiteral("CompressedSize"), QString::number(compressed));
    // The repository URL is what makes a component count as a download: with it, the compressed
    // size of a component to be installed enters requiredTemporaryDiskSpace(); without it, that
    // size is left out.
    if (online)
        component->setRepositoryUrl(QUrl(QStringLiteral("http://127.0.0.1:1/repository")));
    // The calculators decide the install action from the selection and
    // the installed state.
    if (action != Component::Install)
        component->setInstalled();
    // Together with setInstalled() this gives the three cases: not installed and checked is
    // Install, installed and checked is KeepInstalled, installed and unchecked is Uninstall. The
    // action itself is not stored here, so calculate() has to run before the sizes mean anything.
    component->setCheckState(action == Component::Uninstall ? Qt::Unchecked : Qt::Checked);
    core.appendRootComponent(component);
    return component;
}

// The change as the calculators see it, before any size is asked for.
void calculate(PackageManagerCore &core)
{
    // Call this after the last addComponent(). A failing QVERIFY returns from this helper alone:
    // the test is marked as failed, but the caller still goes on to its own checks.
    QVERIFY(core.calculateComponentsToInstall());
    QVERIFY(core.calculateComponentsToUninstall());
}

QString usage(qint64 bytes)
{
    // The text goes through the core's translation context and the size through formatByteSize(),
    // so the expected sentence follows a loaded translation and the rounding of the size instead
    // of repeating them as literals.
    return PackageManagerCore::tr("Installation will use %1 of disk space.")
        .arg(Ostra::formatByteSize(bytes, 2));
}
} // namespace

// QtTest runs the slots in the order of their declaration, with init() before each test function
// and each data row. Every test makes its own PackageManagerCore, but the forbidden-character rule
// and the MessageBoxHandler instance outlive it. Moving a slot can therefore change what a later
// one sees.
class tst_TargetDirectoryChecks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    // Runs first: the forbidden-character rule is fixed at the first check.
    void targetDirectoryError_data();
    void targetDirectoryError();
    void spaceRuleFixedAtFirstCheck();
    void homeAndRootRefused();
    void confirmTargetDirectory_data();
    void confirmTargetDirectory();
    void directoryInUseRefusedEvenWithYes();
    void directoryWritable();
    void requiredSizes();
    void maintenanceToolSizeFallback();
    void freeSpaceRefusals_data();
    void freeSpaceRefusals();
    void lowSpaceWarning();
    void uncheckedAndUnknownVolumes();
    void smallMountedTarget();

private:
    void prepare(PackageManagerCore &core);
    // Owns the folder on disk. The folder is deleted when init() puts a new one here, and the last
    // one goes with the test object. m_dir is just a path to it and keeps nothing alive.
    std::unique_ptr<QTemporaryDir> m_temporary;
    QDir m_dir;
};

void tst_TargetDirectoryChecks::init()
{
    m_temporary = std::make_unique<QTemporaryDir>();
    QVERIFY(m_temporary->isValid());
    m_dir.setPath(m_temporary->path());
    // Questions that a test has not answered by identifier are rejected instead of waiting for a
    // user. Tests that expect a question set the answer for its identifier afterwards.
    MessageBoxHandler::instance()->setAutomaticAnswerMode(MessageBoxHandler::RejectAnswer);
}

// Gives the core a configuration and puts both the local cache and the target on the volume of the
// temporary folder. The free space checks depend on this: with both on one volume, temporary files
// and installation are refused with a common message. The "target" folder is named but not
// created.
void tst_TargetDirectoryChecks::prepare(PackageManagerCore &core)
{
    QVERIFY(loadConfiguration(core, m_dir.path()));
    core.installerSettings().setLocalCachePath(m_dir.path());
    core.setValue(QStringLiteral("TargetDir"), m_dir.filePath(QStringLiteral("target")));
}

void tst_TargetDirectoryChecks::targetDirectoryError_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("error");

    // Stands for the temporary folder of the row. The data function runs before init() has made
    // that folder, so the path is filled in by targetDirectoryError().
    const QString base = QStringLiteral("%1");
    QTest::newRow("absolute, not existing") << base + "/not/yet/there" << QString();
    QTest::newRow("absolute, existing") << base << QString();
    // An empty expected error means the path is accepted. A null path holds no placeholder, so it
    // reaches the check still empty.
    QTest::newRow("empty")
        << QString() << "The installation path cannot be empty, please specify a valid directory.";
    QTest::newRow("bare name")
        << "target" << "The installation path cannot be relative, please specify an absolute path.";
    QTest::newRow("non-ASCII")
        << base + "/caf\u00e9"
        << "The path or installation directory contains non ASCII characters. This is currently "
           "not supported! Please choose a different path or installation directory.";
    QTest::newRow("space") << base + "/my app"
                           << "The installation path must not contain \" \", please specify a valid directory.";
    // Both ";" and "|" stand in the path, but the message names just one character. The row fixes
    // which one: the first that is met, here ";".
    QTest::newRow("first forbidden character wins")
        << base + "/a;b|c" << "The installation path must not contain \";\", please specify a valid directory.";
    QTest::newRow("backslash")
        << base + "/a\\b" << "The installation path must not contain \"\\\", please specify a valid directory.";
    QTest::newRow("at sign")
        << base + "/@x" << "The installation path must not contain \"@\", please specify a valid directory.";
    const QString tooLong = "The installation path contains a folder name longer than 255 bytes, please "
                            "specify a shorter name.";
    // The limit applies to each folder name, not to the whole path: 255 ASCII letters take 255
    // bytes and pass, one more is refused. The 256-byte name is tried in the middle and at the
    // end, so that the last part of the path is not overlooked.
    QTest::newRow("folder name of 255 bytes") << base + "/" + QString(255, 'a') + "/b" << QString();
    QTest::newRow("folder name of 256 bytes") << base + "/" + QString(256, 'a') + "/b" << tooLong;
    QTest::newRow("last name of 256 bytes") << base + "/" + QString(256, 'a') << tooLong;
}

void tst_TargetDirectoryChecks::targetDirectoryError()
{
    QFETCH(QString, path);
    QFETCH(QString, error);
    PackageManagerCore core;
    // This is the first configuration whose target directory is checked in this program, so its
    // "false" decides the rule on spaces for all later cores too.
    QVERIFY(loadConfiguration(core, m_dir.path(), "<AllowSpaceInPath>false</AllowSpaceInPath>"));
    QCOMPARE(core.targetDirectoryError(path.replace(QStringLiteral("%1"), m_dir.path())), error);
}

void tst_TargetDirectoryChecks::spaceRuleFixedAtFirstCheck()
{
    // This core allows spaces, yet a space is still refused, because targetDirectoryError() has
    // already fixed the rule with a configuration that forbids them. The test therefore relies on
    // running after that one and cannot stand alone.
    PackageManagerCore core;
    QVERIFY(loadConfiguration(core, m_dir.path(), "<AllowSpaceInPath>true</AllowSpaceInPath>"
                                                  "<AllowNonAsciiCharacters>true</AllowNonAsciiCharacters>"));
    QCOMPARE(core.targetDirectoryError(m_dir.filePath("my app")),
             QString("The installation path must not contain \" \", please specify a valid directory."));

    // The rule for non-ASCII characters is not fixed in that way: it follows the configuration of
    // this core, so the path that was refused in the earlier test passes here.
    QCOMPARE(core.targetDirectoryError(m_dir.filePath("caf\u00e9")), QString());
}

// Both directories are refused because the install directory is deleted as a whole later. No
// configuration is loaded, so the refusal does not depend on one.
void tst_TargetDirectoryChecks::homeAndRootRefused()
{
    PackageManagerCore core;
    const QString home = QDir::homePath();
    const QString forbidden = "As the install directory is completely deleted, installing in %1 is forbidden.";
    QCOMPARE(core.targetDirectoryError(QDir::rootPath()), QString(forbidden).arg("/"));
    // The message names the canonical path, so the expected text is built from
    // canonicalFilePath(). On a system where the home directory is itself reached through a link,
    // the plain path would not match.
    QCOMPARE(core.targetDirectoryError(home),
             QString(forbidden).arg(QFileInfo(home).canonicalFilePath()));

    // A link with a harmless name must not hide the home directory. The message has to show where
    // the link leads, not the link.
    const QString link = m_dir.filePath("home-link");
    QVERIFY(QFile::link(home, link));
    QCOMPARE(core.targetDirectoryError(link),
             QString(forbidden).arg(QFileInfo(home).canonicalFilePath()));
    // Below the home directory is fine, existing or not.
    QCOMPARE(core.targetDirectoryError(home + "/okt-not-there-" + QString::number(::getpid())), QString());
}

void tst_TargetDirectoryChecks::confirmTargetDirectory_data()
{
    QTest::addColumn<QString>("entry");      // what the target holds; "" = nothing
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("answer");         // answer to "OverwriteTargetDirectory"
    QTest::addColumn<bool>("confirmed");

    // Rows that expect true with the answer No show that no question is asked: had it been asked,
    // No would have refused the directory.
    QTest::newRow("nothing there") << QString() << "none" << int(QMessageBox::No) << true;
    QTest::newRow("dangling link") << QString() << "dangling" << int(QMessageBox::No) << true;
    QTest::newRow("empty directory") << QString() << "dir" << int(QMessageBox::No) << true;
    // A directory holding only hidden files is not empty: it is wiped with
    // the rest on uninstallation, so the user is asked.
    QTest::newRow("only hidden file, No") << ".config" << "dir" << int(QMessageBox::No) << false;
    QTest::newRow("only hidden file, Yes") << ".config" << "dir" << int(QMessageBox::Yes) << true;
    QTest::newRow("visible file, No") << "data.txt" << "dir" << int(QMessageBox::No) << false;
    QTest::newRow("visible file, Yes") << "data.txt" << "dir" << int(QMessageBox::Yes) << true;
    // Here the answer is Yes and the result still false: consent to overwrite applies to
    // directories and cannot turn a file, or a link to one, into a target.
    QTest::newRow("regular file") << QString() << "file" << int(QMessageBox::Yes) << false;
    QTest::newRow("link to a file") << QString() << "filelink" << int(QMessageBox::Yes) << false;
    QTest::newRow("link to a non-empty directory, Yes") << "data.txt" << "dirlink"
                                                        << int(QMessageBox::Yes) << true;
    QTest::newRow("device") << QString() << "device" << int(QMessageBox::No) << true;
}

// Builds the target described by the row, sets the answers and asks the core. "real" is what
// exists on disk; "target" is the path handed over, which is either the same directory, a link to
// it, or something of its own.
void tst_TargetDirectoryChecks::confirmTargetDirectory()
{
    QFETCH(QString, entry);
    QFETCH(QString, kind);
    QFETCH(int, answer);
    QFETCH(bool, confirmed);

    const QString real = m_dir.filePath(QStringLiteral("real"));
    QString target = m_dir.filePath(QStringLiteral("target"));
    if (kind == "dir" || kind == "dirlink") {
        QVERIFY(QDir().mkpath(real));
        // For "dirlink" the entry is created in the real directory, so the check has to look
        // through the link to find that the target is not empty.
        if (!entry.isEmpty())
            QVERIFY(touch(real + '/' + entry));
        if (kind == "dir")
            target = real;
        else
            QVERIFY(QFile::link(real, target));
    } else if (kind == "file") {
        QVERIFY(touch(target));
    } else if (kind == "filelink") {
        QVERIFY(touch(real));
        QVERIFY(QFile::link(real, target));
    } else if (kind == "dangling") {
        QVERIFY(QFile::link(m_dir.filePath("missing"), target));
    } else if (kind == "device") {
        target = QStringLiteral("/dev/null");
    }

    // Both answers are set for every row, because the handler is shared by the whole program and
    // would otherwise still hold the answer of the row before.
    MessageBoxHandler::instance()->setAnswerForIdentifier(QStringLiteral("OverwriteTargetDirectory"),
                                                          QMessageBox::StandardButton(answer));
    MessageBoxHandler::instance()->setAnswerForIdentifier(QStringLiteral("WrongTargetDirectory"),
                                                          QMessageBox::Ok);
    PackageManagerCore core;
    prepare(core);
    QCOMPARE(core.confirmTargetDirectory(target), confirmed);
}

void tst_TargetDirectoryChecks::directoryInUseRefusedEvenWithYes()
{
    const QString target = m_dir.filePath(QStringLiteral("installed"));
    QVERIFY(QDir().mkpath(target));
    // Both files are needed to describe a directory in use: the tool and its data file. Empty
    // files are enough, so the check goes by what is present and not by what the files contain.
    QVERIFY(touch(target + '/' + ToolName));
    QVERIFY(touch(target + '/' + ToolName + QStringLiteral(".dat")));
    // With Yes prepared for the overwrite question, a refusal can come only from the directory
    // being in use. The Ok below merely closes that message.
    MessageBoxHandler::instance()->setAnswerForIdentifier(QStringLiteral("OverwriteTargetDirectory"),
                                                          QMessageBox::Yes);
    MessageBoxHandler::instance()->setAnswerForIdentifier(QStringLiteral("TargetDirectoryInUse"),
                                                          QMessageBox::Ok);
    PackageManagerCore core;
    prepare(core);
    QVERIFY(!core.confirmTargetDirectory(target));
}

void tst_TargetDirectoryChecks::directoryWritable()
{
    PackageManagerCore core;
    const QString open = m_dir.filePath(QStringLiteral("open"));
    const QString closed = m_dir.filePath(QStringLiteral("closed"));
    QVERIFY(QDir().mkpath(open));
    QVERIFY(QDir().mkpath(closed));
    // Read and execute without write: the folder can be listed and entered, but no file can be
    // created in it.
    QVERIFY(QFile::setPermissions(closed, QFileDevice::ReadOwner | QFileDevice::ExeOwner));

    QVERIFY(core.directoryWritable(open));
    // A missing directory counts as not writable, even though its parent is writable.
    QVERIFY(!core.directoryWritable(m_dir.filePath(QStringLiteral("missing"))));
    // The probe leaves nothing behind.
    QVERIFY(QDir(open).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    // Root writes into a read-only folder; everyone else cannot.
    QCOMPARE(core.directoryWritable(closed), ::geteuid() == 0);
    // Write permission is given back because deleting entries from a folder needs it, and the
    // temporary folder is cleaned up with everything in it.
    QVERIFY(QFile::setPermissions(closed, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                              | QFileDevice::ExeOwner));
}

// Four components, one for each way a size can count. The sizes differ so much that a component
// counted by mistake shows in the sum: "kept" alone would add 50000.
void tst_TargetDirectoryChecks::requiredSizes()
{
    PackageManagerCore core;
    prepare(core);
    addComponent(core, "a", Component::Install, 1000, 100, true);
    addComponent(core, "b", Component::Install, 2000, 200, false);
    addComponent(core, "kept", Component::KeepInstalled, 50000, 5000, true);
    addComponent(core, "gone", Component::Uninstall, 700, 70, true);
    calculate(core);

    // Installed sizes minus what the removal frees; downloads only of
    // components from an online repository.
    QCOMPARE(core.requiredDiskSpace(), qint64(1000 + 2000 - 700));
    // Of the compressed sizes just the 100 of "a" remain: "b" has no repository, "kept" is already
    // there and "gone" is not downloaded.
    QCOMPARE(core.requiredTemporaryDiskSpace(), quint64(100));
    QCOMPARE(core.componentSize(core.componentByName("kept"), "UncompressedSize"), quint64(0));
    QCOMPARE(core.componentSize(core.componentByName("a"), "UncompressedSize"), quint64(1000));
    // Sizes are stored as text. One that is not a number counts as 0 instead of failing the
    // calculation.
    core.componentByName("a")->setValue("UncompressedSize", "lots");
    QCOMPARE(core.componentSize(core.componentByName("a"), "UncompressedSize"), quint64(0));

    // The script interface, as the GUI calls it.
    qlonglong viaMetaObject = 0;
    // The call goes by method name, so the compiler does not check it. It fails at run time if the
    // method is not invokable or its return type is no longer qlonglong.
    QVERIFY(QMetaObject::invokeMethod(&core, "requiredDiskSpace", Qt::DirectConnection,
                                      Q_RETURN_ARG(qlonglong, viaMetaObject)));
    QCOMPARE(viaMetaObject, core.requiredDiskSpace());
}

void tst_TargetDirectoryChecks::maintenanceToolSizeFallback()
{
    // This test program carries no installer content: the size of the
    // maintenance tool is guessed, with a warning, and kept.
    PackageManagerCore core;
    prepare(core);
    core.setInstaller();
    // Has to be set before the first call, and the test fails if the warning does not come. The
    // second call must give the same number, which shows that the guess is kept.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^Could not add maintenance tool size to required disk space\\. .+"));
    QCOMPARE(core.requiredDiskSpace(), qint64(58720256));
    QCOMPARE(core.requiredDiskSpace(), qint64(58720256));

    // With a base binary of its own, or with writing the tool disabled,
    // nothing is added.
    PackageManagerCore withBase;
    prepare(withBase);
    withBase.setInstaller();
    // The file does not exist; naming a base binary is enough to leave the tool's size out.
    // Separate cores are used because the first one has already stored its guess.
    withBase.setInstallerBaseBinary(m_dir.filePath("base"));
    QCOMPARE(withBase.requiredDiskSpace(), qint64(0));
    PackageManagerCore disabled;
    prepare(disabled);
    disabled.setInstaller();
    disabled.setMaintenanceToolWritingDisabled(true);
    QCOMPARE(disabled.requiredDiskSpace(), qint64(0));
}

void tst_TargetDirectoryChecks::freeSpaceRefusals_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("pattern");
    QTest::newRow("installation and temporary files")
        << 0 << "Not enough disk space to store temporary files and the installation. %1 are "
                "available, while the minimum required is %2.";
    QTest::newRow("temporary files")
        << 1 << "Not enough disk space to store temporary files! %1 are available, while the minimum "
                "required is %2. You may select another location for the temporary files by "
                "modifying the local cache path from the installer settings.";
    QTest::newRow("freed space skips the installation refusals")
        << 2 << "Not enough disk space to store temporary files! %1 are available, while the minimum "
                "required is %2. You may select another location for the temporary files by "
                "modifying the local cache path from the installer settings.";
}

// Asks for more than the volume can hold and checks the refusal. Kind 0 lacks room for the
// installation, kind 1 for the download. Kind 2 also frees as much as it downloads, so the
// required disk space is negative and just the temporary files are left to refuse.
void tst_TargetDirectoryChecks::freeSpaceRefusals()
{
    QFETCH(int, kind);
    QFETCH(QString, pattern);
    const NyUpdater::VolumeInfo volume = NyUpdater::volumeInfoFromPath(m_dir.path());
    QVERIFY(volume.availableSize() > 0);
    // More than four times the whole volume, so the result does not depend on how full it is: a
    // volume of 100 GiB gives 400 GiB and 4096 bytes.
    const quint64 huge = volume.size() * 4 + 4096;

    PackageManagerCore core;
    prepare(core);
    if (kind == 0)
        addComponent(core, "big", Component::Install, huge, 0, false);
    if (kind >= 1)
        addComponent(core, "download", Component::Install, 0, huge, true);
    if (kind == 2)
        addComponent(core, "gone", Component::Uninstall, huge, 0, false);
    calculate(core);

    // The spy must exist before the check, as the signal is sent during verifyFreeDiskSpace(). One
    // call sends it once.
    QSignalSpy spy(&core, &PackageManagerCore::availableSpaceChanged);
    QVERIFY(!core.verifyFreeDiskSpace());
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().first().value<PackageManagerCore::SpaceInfo>(), PackageManagerCore::NotEnoughSpace);
    // The free size moves while other programs write; compare the sentence
    // around it.
    const QString message = core.diskSpaceMessage();
    const QString required = Ostra::formatByteSize(qint64(huge), 2);
    const QStringList parts = pattern.split("%1");
    QVERIFY2(message.startsWith(parts.first()), qPrintable(message));
    // Splitting at "%1" leaves "%2" as the lowest marker in the last part, so a single arg() fills
    // in the required size there.
    QVERIFY2(message.endsWith(QString(parts.last()).arg(required)), qPrintable(message));
}

void tst_TargetDirectoryChecks::lowSpaceWarning()
{
    const NyUpdater::VolumeInfo volume = NyUpdater::volumeInfoFromPath(m_dir.path());
    // Leave about half a percent of the volume.
    const quint64 left = volume.size() / 200;
    // Also keeps the subtraction below from wrapping, since the sizes are unsigned; the component
    // gets more than 64 MiB.
    if (volume.availableSize() <= left + 64 * 1024 * 1024)
        QSKIP("The test volume is too full to leave a margin.");
    const quint64 required = volume.availableSize() - left;

    PackageManagerCore core;
    prepare(core);
    addComponent(core, "most", Component::Install, required, 0, false);
    calculate(core);
    QSignalSpy spy(&core, &PackageManagerCore::availableSpaceChanged);
    // The warning is advice and no refusal: the check succeeds and reports EnoughSpace, and the
    // warning follows the usual sentence.
    QVERIFY(core.verifyFreeDiskSpace());
    QCOMPARE(spy.first().first().value<PackageManagerCore::SpaceInfo>(), PackageManagerCore::EnoughSpace);
    QCOMPARE(core.diskSpaceMessage(),
             usage(qint64(required)) + " The volume you selected for installation seems to have "
             "sufficient space for installation, but there will be less than 1% of the volume's "
             "space available afterwards.");
}

void tst_TargetDirectoryChecks::uncheckedAndUnknownVolumes()
{
    const NyUpdater::VolumeInfo volume = NyUpdater::volumeInfoFromPath(m_dir.path());
    const quint64 huge = volume.size() * 4 + 4096;
    {
        PackageManagerCore core;
        prepare(core);
        // Neither the installation nor the download would fit. With the check switched off the run
        // may go on, and the message names the installed size alone.
        addComponent(core, "big", Component::Install, huge, huge, true);
        calculate(core);
        core.setCheckAvailableSpace(false);
        QVERIFY(core.verifyFreeDiskSpace());
        QCOMPARE(core.diskSpaceMessage(), usage(qint64(huge)));
    }
    {
        // No target directory yet: no volume, so neither size nor free space.
        PackageManagerCore core;
        prepare(core);
        // prepare() has set a target, so it is cleared afterwards. Without a volume to compare
        // with, the check passes with an empty message, however large the component is.
        core.setValue(QStringLiteral("TargetDir"), QString());
        addComponent(core, "big", Component::Install, huge, 0, false);
        calculate(core);
        QSignalSpy spy(&core, &PackageManagerCore::availableSpaceChanged);
        QVERIFY(core.verifyFreeDiskSpace());
        QCOMPARE(core.diskSpaceMessage(), QString());
        QCOMPARE(spy.first().first().value<PackageManagerCore::SpaceInfo>(), PackageManagerCore::EnoughSpace);
    }
    {
        // A change that frees space with nothing to download.
        PackageManagerCore core;
        prepare(core);
        // The required disk space is minus huge here. The message gives the amount as a positive
        // number, so a negative size never reaches the user.
        addComponent(core, "gone", Component::Uninstall, huge, 0, false);
        calculate(core);
        QVERIFY(core.verifyFreeDiskSpace());
        // Said as what it is: room given back.
        QCOMPARE(core.diskSpaceMessage(), PackageManagerCore::tr("Removing the components will free %1 of disk space.")
                                              .arg(Ostra::formatByteSize(qint64(huge), 2)));
    }
}

// A target directory on a small tmpfs outside the temporary folder is
// checked against that tmpfs, before anything is unpacked, not against the
// volume the tmpfs is mounted on.
void tst_TargetDirectoryChecks::smallMountedTarget()
{
    OKT_RUN_IN_PRIVATE_MOUNT_NAMESPACE();
    // The mount point lies beside the test program, since the temporary folder holds the local
    // cache and must stay on another volume.
    QTemporaryDir mountPoint(QCoreApplication::applicationDirPath() + QStringLiteral("/tmpfs-XXXXXX"));
    QVERIFY(mountPoint.isValid());
    QString error;
    QVERIFY2(mountSmallTmpfs(mountPoint.path(), 16, &error), qPrintable(error));
    // Declared after mountPoint and thus run before its destructor: the folder cannot be removed
    // while something is mounted on it. The guard also works when a check below returns early.
    const auto unmount = qScopeGuard([&mountPoint] { QProcess::execute("umount", { mountPoint.path() }); });

    PackageManagerCore core;
    prepare(core);
    // The folder does not exist yet, so the volume has to be found from the mounted folder above
    // it.
    core.setValue(QStringLiteral("TargetDir"), mountPoint.filePath(QStringLiteral("target")));
    const quint64 required = 64 * 1024 * 1024;
    addComponent(core, "big", Component::Install, required, 0, false);
    calculate(core);
    QVERIFY(!core.verifyFreeDiskSpace());
    const QString message = core.diskSpaceMessage();
    // The cache is on another volume than the target, so the message speaks of the selected
    // components alone and not of temporary files. The free size in the middle is not compared.
    QVERIFY2(message.startsWith("Not enough disk space to store all selected components!"), qPrintable(message));
    QVERIFY2(message.endsWith(QString("while the minimum required is %1.").arg(Ostra::formatByteSize(qint64(required), 2))),
             qPrintable(message));
}

// Provides main() with the application object that applicationDirPath() above needs.
QTEST_MAIN(tst_TargetDirectoryChecks)

#include "tst_targetdirectorychecks.moc"
