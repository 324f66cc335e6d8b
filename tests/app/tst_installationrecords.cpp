// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include "flowsrepositories.h"
#include "processrun.h"

using namespace FlowsRepositories;

// What an installation records about itself and what its maintenance tool
// reads back: offline installers written by okt-pack install into a new
// folder, and the tool they leave lists, removes and purges.
class tst_InstallationRecords : public QObject
{
    Q_OBJECT

    // base; core, essential, on base; extra on base; remover, whose
    // operations remove the target directory.
    static bool writeRecordPackages(const QString &dir)
    {
        // The values argument is spliced unescaped between Version and ReleaseDate, so it must be
        // complete XML elements or empty. For org.rec.base this writes
        // org.rec.base/meta/package.xml and org.rec.base/data/base.txt, the latter holding the
        // package's own name and a newline.
        const auto package = [&dir](const char *name, const QByteArray &values, const char *file) {
            return writeFile(dir + "/" + name + "/meta/package.xml",
                             "<Package><DisplayName>" + QByteArray(name) + "</DisplayName><Version>1.0</Version>"
                                 + values + "<ReleaseDate>2026-12-01</ReleaseDate></Package>")
                && writeFile(dir + "/" + name + "/data/" + file, QByteArray(name) + "\n");
        };
        // The chain stops at the first write that fails, and the false then fails initTestCase,
        // after which Qt Test runs none of the test functions.
        return package("org.rec.base", QByteArray(), "base.txt")
            && package("org.rec.core", "<Essential>true</Essential><Dependencies>org.rec.base</Dependencies>",
                       "core.txt")
            && package("org.rec.extra", "<Dependencies>org.rec.base</Dependencies>", "extra.txt")
            // Someone removes the target directory while the component's
            // operations run; the next operation would make it again.
            && package("org.rec.remover", "<Script>install.qs</Script>", "remover.txt")
            && writeFile(dir + "/org.rec.remover/meta/install.qs",
                         "function Component() {}\n"
                         "Component.prototype.createOperations = function() {\n"
                         "    component.createOperations();\n"
                         "    component.addOperation('Execute', 'rm', '-rf', '@TargetDir@');\n"
                         "    component.addOperation('Mkdir', '@TargetDir@/after');\n"
                         "};\n");
    }

    // An empty error means that the installer was packed and run and left its tool. When writing
    // the configuration or packing fails, target and tool stay empty, so check error before using
    // them.
    struct Installation
    {
        QString target;
        QString tool;
        QString error;
    };

    // An offline installer with these elements in its configuration installs
    // the components into dir/target.
    Installation install(const RunFolder &dir, const QByteArray &elements, const QStringList &components,
                         const QString &toolName = "maintenancetool") const
    {
        Installation installation;
        // The elements go in as raw XML next to the fixed ones, so a caller can add a setting but
        // should not repeat Name, Version or TargetDir. The folder really used is the one given
        // with --root below.
        if (!writeFile(dir.filePath("config.xml"),
                       "<?xml version=\"1.0\"?>\n<Installer><Name>Records</Name><Version>1.0</Version>"
                       "<TargetDir>@HomeDir@/Records</TargetDir>" + elements + "</Installer>\n")) {
            installation.error = "cannot write the configuration";
            return installation;
        }
        const QString installer = dir.filePath("installer");
        // pack hands back an error text that is empty on success, and it becomes the result's
        // error as it is.
        installation.error = pack({ "installer", "--config", dir.filePath("config.xml"), "--template",
                                    OKT_BASE_EXECUTABLE, "--offline-only", "--packages", m_packages.path(),
                                    installer });
        if (!installation.error.isEmpty())
            return installation;
        // Both paths are set before the installer runs, so they can be used after a failed run
        // too: removedTargetFailsTheRun checks them for what must not exist.
        installation.target = dir.filePath("target");
        installation.tool = installation.target + "/" + toolName;
        // For org.rec.extra the arguments become: install org.rec.extra --root <target>
        // --confirm-command. Dependencies are not named here; the tests expect the installer to
        // add them.
        const ProcessResult result = dir.run(installer, QStringList { "install" } + components
                                                            + QStringList { "--root", installation.target,
                                                                            "--confirm-command" });
        // An exit code of 0 without the tool counts as a failure as well. So toolName must agree
        // with the MaintenanceToolName in elements, or a good installation is reported as failed.
        // Both output streams go into error because tests search it for messages.
        if (result.exitCode != 0 || !QFileInfo::exists(installation.tool))
            installation.error = "installation failed: " + result.out + result.err;
        return installation;
    }

    static QStringList listedPackages(const RunFolder &dir, const QString &tool)
    {
        // The exit code is dropped here: a list command that fails shows up only as an unexpected
        // package list. Entries have the form "name version", such as "org.rec.base 1.0".
        return listed(dir.run(tool, { "list" }).out, "localpackages", "package");
    }

    // One set of packages serves all tests. It is written once, the tests use it only as input for
    // pack, and the folder is deleted together with the test object.
    QTemporaryDir m_packages;

private slots:
    void initTestCase() { QVERIFY(writeRecordPackages(m_packages.path())); }

    // Removing what an essential component depends on is refused, also when
    // the tool knows the installed components only from its list.
    void essentialDependencyStays()
    {
        RunFolder dir;
        // Core and extra both depend on base, which is not requested but gets installed. Removing
        // base would therefore take the essential core away, while removing extra touches nothing
        // else.
        const Installation installation = install(dir, QByteArray(), { "org.rec.core", "org.rec.extra" });
        QVERIFY2(installation.error.isEmpty(), qPrintable(installation.error));
        // The flag must have reached the list on disk, as the refusal below is meant to rest on
        // it.
        QVERIFY(readFile(installation.target + "/components.xml").contains("<Essential>true</Essential>"));

        // A refused calculation is a failure, and nothing went.
        const ProcessResult result = dir.run(installation.tool, { "remove", "org.rec.base", "--confirm-command" });
        // The code is 1, the one for a failure; the network tests expect 3 for a run that was
        // cancelled.
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.contains("Critical: Impossible dependency resolution detected"), qPrintable(result.err));
        QVERIFY2(QString(result.out + result.err).contains("Impossible dependency resolution detected"),
                 qPrintable(result.out + result.err));
        // The files on disk and the recorded list are checked separately, since either could
        // change without the other.
        for (const char *file : { "base.txt", "core.txt", "extra.txt" })
            QVERIFY2(QFileInfo::exists(installation.target + "/" + file), file);
        // The comparison covers the order of the entries too. The extra parentheses are needed
        // because the macro would otherwise split its arguments at the commas inside the braces.
        QCOMPARE(listedPackages(dir, installation.tool),
                 (QStringList { "org.rec.base 1.0", "org.rec.core 1.0", "org.rec.extra 1.0" }));

        // What does not take the essential component away still goes.
        const ProcessResult removed = dir.run(installation.tool, { "remove", "org.rec.extra", "--confirm-command" });
        QVERIFY2(removed.exitCode == 0, qPrintable(removed.out + removed.err));
        QVERIFY(!QFileInfo::exists(installation.target + "/extra.txt"));
        QCOMPARE(listedPackages(dir, installation.tool), (QStringList { "org.rec.base 1.0", "org.rec.core 1.0" }));
    }

    // The tool reads the list under the name the configuration gives it.
    void configuredListName()
    {
        RunFolder dir;
        const Installation installation = install(
            dir, "<TargetConfigurationFile>installed.xml</TargetConfigurationFile>", { "org.rec.extra" });
        QVERIFY2(installation.error.isEmpty(), qPrintable(installation.error));
        QVERIFY(QFileInfo::exists(installation.target + "/installed.xml"));
        // components.xml is the name used without the setting, so its absence shows that the list
        // was not written under both names.
        QVERIFY(!QFileInfo::exists(installation.target + "/components.xml"));

        // The command is run directly instead of through listedPackages because its exit code and
        // messages are checked as well.
        const ProcessResult list = dir.run(installation.tool, { "list" });
        QCOMPARE(list.exitCode, 0);
        QVERIFY2(!QString(list.out + list.err).contains("Your installation seems to be corrupted"), qPrintable(list.out + list.err));
        QCOMPARE(listed(list.out, "localpackages", "package"), (QStringList { "org.rec.base 1.0", "org.rec.extra 1.0" }));

        const ProcessResult removed = dir.run(installation.tool, { "remove", "org.rec.extra", "--confirm-command" });
        QVERIFY2(removed.exitCode == 0, qPrintable(removed.out + removed.err));
        QVERIFY(!QFileInfo::exists(installation.target + "/extra.txt"));
        // Base was installed only as a dependency of extra, yet it stays when extra is removed.
        QCOMPARE(listedPackages(dir, installation.tool), QStringList { "org.rec.base 1.0" });
        // Removing a component changes the list, so this checks again that the tool writes it back
        // under the configured name and not under the usual one.
        QVERIFY(!QFileInfo::exists(installation.target + "/components.xml"));
    }

    // A target directory removed during the run is not made again: the run
    // fails, naming it, and no success is reported.
    void removedTargetFailsTheRun()
    {
        RunFolder dir;
        const Installation installation = install(dir, QByteArray(), { "org.rec.remover" });
        // This alone would also pass if writing the configuration or packing had failed; the
        // message compared next ties the error to the removed directory.
        QVERIFY(!installation.error.isEmpty());
        QVERIFY2(installation.error.contains(QString("The target directory \"%1\" was removed during the installation.")
                                                 .arg(installation.target)),
                 qPrintable(installation.error));
        QVERIFY2(!installation.error.contains("Components installed successfully"), qPrintable(installation.error));
        // The Mkdir operation follows the rm in the component's script. Had it still run, it would
        // have brought the target directory back with this folder in it.
        QVERIFY(!QFileInfo::exists(installation.target + "/after"));
        QVERIFY(!QFileInfo::exists(installation.tool));
    }

    // Offline generations killed at any point leave nothing that stays: the
    // next run removes their folders from the temporary folder, and beside
    // the output only complete installers ever appear.
    void killedOfflineGenerationsLeaveNothing()
    {
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("config.xml"),
                          "<?xml version=\"1.0\"?>\n<Installer><Name>Records</Name><Version>1.0</Version>"
                          "<TargetDir>@HomeDir@/Records</TargetDir></Installer>\n"));
        // The file name matters: the outputs are expected to be called online_offline- and a time,
        // so renaming the installer means adapting the pattern at the end of this test.
        const QString installer = dir.filePath("online");
        QString error = pack({ "installer", "--config", dir.filePath("config.xml"), "--template",
                               OKT_BASE_EXECUTABLE, "--online-only", installer });
        QVERIFY2(error.isEmpty(), qPrintable(error));
        error = pack({ "repository", "-p", m_packages.path(), dir.filePath("repository") });
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QString temp = dir.filePath("temp");
        QVERIFY(QDir().mkpath(temp));
        // Each run writes into a folder of its own.
        const auto arguments = [&dir](int run) {
            // The number only selects the output folder, so arguments(100) writes to output-100.
            // The cache folder is the same for all runs, which means the last run also has to cope
            // with a cache that killed runs left behind.
            return QStringList { "create-offline", "org.rec.extra", "--root", dir.filePath("output-%1").arg(run),
                                 "--st", QUrl::fromLocalFile(dir.filePath("repository")).toString(),
                                 "--confirm-command", "--cache-path", dir.filePath("cache") };
        };
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Both variables point to the one folder that is searched afterwards; temporary files put
        // elsewhere would escape the checks.
        environment.insert("TMPDIR", temp);
        environment.insert("XDG_RUNTIME_DIR", temp);

        // The delays are spread so that the kills hit different stages of the generation. Each
        // also serves as the run number, so they must differ from one another and from 0, which
        // the final run uses.
        for (const int milliseconds : { 100, 250, 400, 550, 700, 850, 1000 }) {
            QProcess run;
            run.setProcessEnvironment(environment);
            run.setWorkingDirectory(dir.path());
            run.setProcessChannelMode(QProcess::MergedChannels);
            run.start(installer, arguments(milliseconds));
            QVERIFY(run.waitForStarted(10000));
            // A run that ends before its delay is left alone and its exit code is not checked.
            // Otherwise kill sends SIGKILL, which the process cannot catch, so it gets no chance
            // to clean up after itself.
            if (!run.waitForFinished(milliseconds)) {
                run.kill();
                // The killed process must be gone before the next one starts, so that two runs
                // never work in the shared folders at once.
                QVERIFY(run.waitForFinished(10000));
            }
        }

        // This run has the same temporary folder and is not interrupted. It has to succeed and
        // also clear away what the killed runs left.
        const ProcessResult completed = runProcess(installer, arguments(0), temp);
        QVERIFY2(completed.exitCode == 0, qPrintable(completed.out + completed.err));
        const QStringList left = QDir(temp).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QVERIFY2(left.filter(QRegularExpression("^okt-")).isEmpty(), qPrintable(left.join(", ")));
        // Entries without the okt- prefix may stay, but no file at any depth may reach 1048576
        // bytes, which would show large data left under another name.
        QDirIterator it(temp, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            QVERIFY2(it.fileInfo().size() < 1024 * 1024, qPrintable(it.filePath()));
        }
        // Without this check the loop below could pass with nothing to look at. Killed runs may
        // not have got as far as making their folder, so only the existing ones are visited.
        QVERIFY(QFileInfo::exists(dir.filePath("output-0")));
        const QStringList outputs = QDir(dir.path()).entryList({ "output-*" }, QDir::Dirs);
        for (const QString &output : outputs) {
            const QStringList written = QDir(dir.filePath(output)).entryList(QDir::AllEntries | QDir::Hidden
                                                                            | QDir::NoDotAndDotDot);
            for (const QString &name : written) {
                // The pattern is anchored at both ends, and after the T it allows just digits and
                // colons, so a partial file with an added suffix such as .part fails. A killed run
                // may have left only the log, or nothing.
                QVERIFY2(name == "InstallationLog.txt"
                             || QRegularExpression("^online_offline-[0-9-]+T[0-9:]+$").match(name).hasMatch(),
                         qPrintable(output + ": " + written.join(", ")));
            }
        }
    }

    // A dotted tool name: the data file is named after the whole name, the
    // tool finds it, and purge leaves nothing behind.
    void dottedToolName()
    {
        RunFolder dir;
        // The name is given twice, for the configuration and for the path that install checks; the
        // two must be the same.
        const Installation installation = install(dir, "<MaintenanceToolName>Example.Tool</MaintenanceToolName>",
                                                  { "org.rec.extra" }, "Example.Tool");
        QVERIFY2(installation.error.isEmpty(), qPrintable(installation.error));
        QVERIFY(QFileInfo::exists(installation.target + "/Example.Tool.dat"));
        // Example.dat is the name that would result if the part after the dot were taken for a
        // file extension and cut off.
        QVERIFY(!QFileInfo::exists(installation.target + "/Example.dat"));
        QCOMPARE(listedPackages(dir, installation.tool), (QStringList { "org.rec.base 1.0", "org.rec.extra 1.0" }));

        const ProcessResult purged = dir.run(installation.tool, { "purge", "--confirm-command" });
        QVERIFY2(purged.exitCode == 0, qPrintable(purged.out + purged.err));
        // The tool has to remove the folder it was started from, itself included. On failure the
        // message lists the visible entries that remain.
        QVERIFY2(!QFileInfo::exists(installation.target),
                 qPrintable(QDir(installation.target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(", ")));
    }
};

// The macro supplies a main without a GUI application, so no display is needed. The moc include
// after it is required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(tst_InstallationRecords)
#include "tst_installationrecords.moc"
