#pragma once

#include <formats/binarycontent.h>
#include <formats/fileio.h>
#include <formats/resources.h>

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStringList>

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

struct ProcessResult
{
    int exitCode = -1; // -1 when the process did not end normally within a minute (it is killed then)
    QString out;
    QString err;
};

inline ProcessResult runProcess(const QString &program, const QStringList &arguments, const QString &folder)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), folder);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder);
    // Desktop entries of the installed packages stay in the folder too.
    environment.insert(QStringLiteral("XDG_DATA_HOME"), folder);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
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
