#pragma once

#include <formats/binarycontent.h>
#include <formats/fileio.h>
#include <formats/resources.h>

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>

#include "flowsrepositories.h"

// One run of the executable as a process: graphical runs get the offscreen
// platform, and the temporary folder (where the run-once lock lies) and the
// runtime folder are the given one.
// A control script for the graphical runs of these tests: it presses Cancel
// on the first page, which quits without a question, so the run ends with
// the exit code of a cancelled run, 3.
inline constexpr char cancellingControlScript[] =
    "function Controller() {}\n"
    "Controller.prototype.IntroductionPageCallback = function() {\n"
    "  gui.clickButton(buttons.CancelButton); };\n";

// The start of a control script that drives a whole graphical run: the
// controller runs the given lines, answers "cancelInstallation" Yes and
// presses Next once the run has finished (in verbose mode the perform page
// waits for that); step() logs a "step" line for the test to read, next()
// presses Next.
inline QByteArray controlScriptPrologue(const QByteArray &controllerLines = QByteArray())
{
    return "function Controller() {\n" + controllerLines
        + "  installer.setMessageBoxAutomaticAnswer('cancelInstallation', QMessageBox.Yes);\n"
          "  installer.installationFinished.connect(function() { gui.clickButton(buttons.NextButton, 50); });\n"
          "  installer.uninstallationFinished.connect(function() { gui.clickButton(buttons.NextButton, 50); });\n"
          "}\n"
          "function step(text) { console.log('step ' + text); }\n"
          "function next() { gui.clickButton(buttons.NextButton, 50); }\n";
}

struct ProcessResult
{
    int exitCode = -1; // -1 when the process did not end normally within a minute (it is killed then)
    QString out;
    QString err;
};

// The environment's proxies are left out (the runs talk to loopback only);
// the variables of extra are added.
inline ProcessResult runProcess(const QString &program, const QStringList &arguments, const QString &folder,
                                const QProcessEnvironment &extra = QProcessEnvironment())
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : { "http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "no_proxy", "NO_PROXY",
                              "all_proxy", "ALL_PROXY" }) {
        environment.remove(QLatin1String(name));
    }
    environment.insert(extra);
    environment.insert(QStringLiteral("TMPDIR"), folder);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder);
    // Desktop entries of the installed packages stay in the folder too.
    environment.insert(QStringLiteral("XDG_DATA_HOME"), folder);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    // Nobody types: standard input is at its end, as in a CI job.
    process.closeWriteChannel();
    ProcessResult result;
    const bool finished = process.waitForFinished(60000);
    if (!finished) {
        // What a hung run wrote so far tells where it stopped.
        process.kill();
        process.waitForFinished(5000);
    }
    if (finished && process.exitStatus() == QProcess::NormalExit)
        result.exitCode = process.exitCode();
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

// The folder of one process test: the runs' temporary and runtime folder,
// their download cache ("cache") and the place of what they install; on
// request the two repository versions are served from it and an online
// installer of the product lies in it, so that nothing of one test reaches
// another's.
class RunFolder
{
public:
    enum class Content { Empty, Repositories, RepositoriesAndOnlineInstaller };

    RunFolder() = default;
    // A folder named by the QTemporaryDir template (a short one, where
    // socket paths lie below it).
    explicit RunFolder(const QString &pathTemplate) : m_dir(pathTemplate) { }

    // Makes the content; empty, or why it could not be made.
    QString make(Content content)
    {
        if (!m_dir.isValid())
            return QLatin1String("cannot make the temporary folder: ") + m_dir.errorString();
        if (content == Content::Empty)
            return QString();
        const QString error = FlowsRepositories::startRepositories(m_repositories, path());
        if (!error.isEmpty() || content == Content::Repositories)
            return error;
        return FlowsRepositories::packOnlineInstaller(path(), onlineInstaller());
    }

    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    QString cachePath() const { return filePath(QStringLiteral("cache")); }
    const FlowsRepositories::Repositories &repositories() const { return m_repositories; }
    QString onlineInstaller() const { return filePath(QStringLiteral("online-installer")); }

    // A run of program in the folder, with its cache.
    ProcessResult run(const QString &program, QStringList arguments) const
    {
        arguments << QStringLiteral("--cache-path") << cachePath();
        return runProcess(program, arguments, path());
    }

    // A verbose graphical run of program, so that the console lines of the
    // control script are shown, driven by that script (written into the
    // folder, a file for each run).
    ProcessResult runWizard(const QString &program, const QByteArray &script, const QStringList &arguments) const
    {
        const QString scriptPath = filePath(QStringLiteral("control-%1.qs").arg(++m_scripts));
        if (!FlowsRepositories::writeFile(scriptPath, script))
            return ProcessResult();
        return run(program, QStringList { QStringLiteral("-d"), QStringLiteral("--script"), scriptPath } + arguments);
    }

private:
    QTemporaryDir m_dir;
    FlowsRepositories::Repositories m_repositories { m_dir.path() };
    mutable int m_scripts = 0;
};

// What the control script of a verbose graphical run logged after a tag:
// the text of each console line "[time] tag text", in order.
inline QStringList scriptLines(const QString &out, const QString &tag)
{
    const QString marker = QLatin1String("] ") + tag + QLatin1Char(' ');
    QStringList found;
    for (const QString &line : out.split(QLatin1Char('\n'))) {
        const qsizetype at = line.indexOf(marker);
        if (at >= 0)
            found.append(line.mid(at + marker.size()));
    }
    return found;
}

// A maintenance tool as an installation of the installer leaves it: a copy
// of the base binary with a marker trailer, and the installer's content in
// the data file beside it (tool + ".dat").
inline bool writeMaintenanceTool(const QString &installerPath, const QString &baseBinary, const QString &toolPath)
{
    if (!QFile::copy(baseBinary, toolPath))
        return false;
    QFile tool(toolPath);
    if (!tool.open(QIODevice::Append))
        return false;
    OstraTools::writeEmptyBinaryLayout(&tool);
    tool.close();

    QFile installer(installerPath);
    Ostra::openDeviceForReading(&installer);
    QList<Ostra::OperationRecord> operations;
    Ostra::ResourceCollectionManager collections;
    qint64 marker = 0;
    Ostra::BinaryContent::readContent(&installer, &operations, &collections, &marker,
                                      Ostra::BinaryContent::InstallerCookie);
    QFile data(toolPath + QLatin1String(".dat"));
    if (!data.open(QIODevice::WriteOnly))
        return false;
    Ostra::BinaryContent::writeContent(&data, operations, collections,
                                       Ostra::BinaryContent::MaintenanceToolMarker,
                                       Ostra::BinaryContent::DataFileCookie);
    return true;
}
