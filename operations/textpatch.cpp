#include <operations/textpatch.h>

#include <foundation/atomicfilewrite.h>
#include <foundation/loggingcategories.h>
#include <foundation/utils.h>

#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTextStream>

namespace Ostra {

bool patchTextFile(const QString &path, const QHash<QByteArray, QByteArray> &replacements)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcInstallerInstallLog) << "Cannot open file" << path << "for patching:"
                                         << file.errorString();
        return false;
    }
    const QByteArray original = file.readAll();
    file.close();

    QByteArray content = original;
    for (auto it = replacements.constBegin(); it != replacements.constEnd(); ++it) {
        if (!it.key().isEmpty())
            content.replace(it.key(), it.value());
    }
    if (content == original)
        return true;

    // Replaced in one step (also through the elevated server), so that a
    // failed or killed write leaves the old text; in a folder that holds no
    // room for a new file beside it, written in place.
    FileWriteError error;
    if (!writeFileAtomically(path, content, &error, AtomicWrite::DirectWriteFallback)) {
        qCWarning(lcInstallerInstallLog) << "File" << path << "not writable:" << error.message();
        return false;
    }
    return true;
}

QHash<QString, QByteArray> parseQueryOutput(const QByteArray &output)
{
    QHash<QString, QByteArray> values;
    QTextStream stream(output);
    QString line;
    while (stream.readLineInto(&line)) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        const QString value = line.mid(colon + 1);
        if (value == QLatin1String("**Unknown**"))
            continue;
        values.insert(line.left(colon), value.toUtf8());
    }
    return values;
}

QHash<QString, QByteArray> queryInstallationPaths(const QString &toolPath, QByteArray &output)
{
    const QFileInfo tool(toolPath);
    if (!tool.exists()) {
        output.append(QString::fromLatin1("%1 is not existing").arg(toolPath).toUtf8());
        return {};
    }
    if (!tool.isExecutable()) {
        output.append(QString::fromLatin1("%1 is not executable").arg(toolPath).toUtf8());
        return {};
    }

    const QStringList arguments(QStringLiteral("-query"));
    QHash<QString, QByteArray> values;
    for (int failedAttempts = 0; failedAttempts < 3;) {
        QProcess process;
        process.start(tool.absoluteFilePath(), arguments, QIODevice::ReadOnly);
        if (process.waitForFinished(10000)) {
            if (process.exitStatus() == QProcess::CrashExit || process.exitCode() != 0) {
                const QStringList lines = {
                    QString::fromLatin1("%1 %2 returned with exit code: \"%3\".")
                        .arg(tool.absoluteFilePath(), arguments.join(QLatin1Char(' ')),
                             QString::number(process.exitCode())),
                    QString::fromLatin1("Standard output: \"%1\".")
                        .arg(QString::fromUtf8(process.readAllStandardOutput())),
                    QString::fromLatin1("Error output: \"%1\".")
                        .arg(QString::fromUtf8(process.readAllStandardError()))
                };
                output.append(lines.join(QLatin1Char('\n')).toUtf8());
                return {};
            }
            const QByteArray standardOutput = process.readAllStandardOutput();
            output.append(standardOutput);
            values = parseQueryOutput(standardOutput);
        }
        if (values.isEmpty()) {
            sleepProcessingEvents(500);
            ++failedAttempts;
        }
        if (process.state() != QProcess::NotRunning) {
            qCWarning(lcInstallerInstallLog) << "qmake process is still running, need to kill it.";
            process.kill();
            process.waitForFinished(1000);
        }
        if (!values.isEmpty())
            return values;
    }
    qCWarning(lcInstallerInstallLog) << "Cannot get any query output from qmake.";
    return {};
}

} // namespace Ostra
