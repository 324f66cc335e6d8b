#include <components/filedialogproxy.h>

#include <core/packagemanagercore.h>
#include <foundation/consoleutils.h>
#include <foundation/errors.h>
#include <foundation/loggingcategories.h>
#include <foundation/logmanager.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtQml/QJSEngine>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>

namespace Ostra {

namespace {

bool isChosenKind(const QString &path, QFileDialogProxy::Choice choice)
{
    const QFileInfo info(path);
    return choice == QFileDialogProxy::Choice::Directory ? info.isDir() : info.isFile();
}

QString notFoundText(QFileDialogProxy::Choice choice)
{
    return choice == QFileDialogProxy::Choice::Directory ? QStringLiteral("Directory '%1' not found.")
                                                         : QStringLiteral("File '%1' not found.");
}

} // namespace

QFileDialogProxy::QFileDialogProxy(PackageManagerCore *core)
    : m_core(core)
{
}

QString QFileDialogProxy::answerOnCommandLine(const QHash<QString, QString> &answers,
                                              const QString &caption, const QString &identifier,
                                              Choice choice)
{
    QString error;
    const auto automatic = answers.constFind(identifier);
    if (automatic != answers.constEnd()) {
        const QString candidate = automatic.value();
        if (isChosenKind(candidate, choice)) {
            qCDebug(lcInstallerInstallLog).noquote()
                << QLatin1String("Automatic answer for ") + identifier + QLatin1String(": ")
                    + candidate;
            return candidate;
        }
        error = QLatin1String("Automatic answer for ") + identifier + QLatin1String(": ")
            + notFoundText(choice).arg(candidate);
    } else if (LogManager::instance().isOutputRedirected()) {
        qCDebug(lcInstallerInstallLog).noquote()
            << QLatin1String("No answer available for ") + identifier + QLatin1String(": ")
                + caption;
        throw Error(tr("User input is required but the output device is not associated with a "
                       "terminal."));
    } else {
        const QString prompt = identifier + QLatin1String(": ") + caption + QLatin1String(": ");
        qDebug().noquote() << prompt;
        // Debug lines reach the terminal only in verbose mode; the user must
        // see what is asked in any case.
        if (!LogManager::instance().isVerbose())
            writeToStandardError(prompt);
        QByteArray line;
        readStandardInputLine(&line);
        const QString typed = QString::fromLocal8Bit(line);
        if (isChosenKind(typed, choice))
            return typed;
        error = notFoundText(choice).arg(typed);
    }
    qCWarning(lcInstallerInstallLog).noquote() << error;
    return QString();
}

QString QFileDialogProxy::getExistingDirectory(const QString &caption, const QString &dir,
                                               const QString &identifier)
{
    if (isCommandLineQuery())
        return commandLineAnswer(caption, identifier, Choice::Directory);
    return QFileDialog::getExistingDirectory(nullptr, caption, dir, QFileDialog::ShowDirsOnly);
}

QString QFileDialogProxy::getOpenFileName(const QString &caption, const QString &dir,
                                          const QString &filter, const QString &identifier)
{
    if (isCommandLineQuery())
        return commandLineAnswer(caption, identifier, Choice::File);
    return QFileDialog::getOpenFileName(nullptr, caption, dir, filter, nullptr,
                                        QFileDialog::Options());
}

bool QFileDialogProxy::isCommandLineQuery() const
{
    // A dialog needs a widget application; anything else can only be asked
    // on the command line.
    return !m_core || m_core->isCommandLineInstance()
        || !qobject_cast<QApplication *>(QCoreApplication::instance());
}

QString QFileDialogProxy::commandLineAnswer(const QString &caption, const QString &identifier,
                                            Choice choice)
{
    try {
        return answerOnCommandLine(m_core ? m_core->fileDialogAutomaticAnswers()
                                          : QHash<QString, QString>(),
                                   caption, identifier, choice);
    } catch (const Error &error) {
        // A C++ exception must not unwind through the script engine: a call
        // from a script fails with a script error of the same text.
        QJSEngine *engine = qjsEngine(this);
        if (!engine)
            throw;
        engine->throwError(error.message());
        return QString();
    }
}

} // namespace Ostra
