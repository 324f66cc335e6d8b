// The core's utilities for scripts: running programs, searching and reading
// files, console input, automatic answers and wizard page requests.

#include "packagemanagercore.h"
#include "packagemanagercore_p.h"

#include <components/component.h>
#include <components/scriptengine.h>
#include <foundation/consoleutils.h>
#include <foundation/errors.h>
#include <foundation/loggingcategories.h>
#include <foundation/logmanager.h>
#include <foundation/messageboxhandler.h>
#include <operations/operationtracer.h>
#include <operations/updateoperation.h>
#include <operations/updateoperationfactory.h>
#include <remote/qprocesswrapper.h>
#include <remote/qsettingswrapper.h>
#include <remote/remoteclient.h>

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QFutureWatcher>
#include <QtCore5Compat/QTextCodec>
#include <QtWidgets/QWidget>

#include <memory>

namespace Ostra {

namespace {

// One step of an operation on a pool thread, traced like every step of a run.
bool runOperationStep(NyUpdater::UpdateOperation *operation,
                      NyUpdater::UpdateOperation::OperationType type)
{
    // The tracer sits outside the try block, so it lives through the step and through the handling
    // of an error the step throws.
    OperationTracer tracer(operation);
    // An error thrown by the step (a broken connection to the elevated
    // server, say) is its failure; it must not leave the pool thread.
    try {
        switch (type) {
        case NyUpdater::UpdateOperation::Backup:
            tracer.trace(QStringLiteral("backup"));
            operation->backup();
            // backup() gives no result to check, so getting here without an Error counts as
            // success.
            return true;
        case NyUpdater::UpdateOperation::Perform:
            tracer.trace(QStringLiteral("perform"));
            return operation->performOperation();
        case NyUpdater::UpdateOperation::Undo:
            tracer.trace(QStringLiteral("undo"));
            return operation->undoOperation();
        }
    } catch (const Ostra::Error &error) {
        // The text is kept in the operation, where performOperation() reads it with errorString()
        // for its log line; the step then ends in the plain false below.
        operation->setError(NyUpdater::UpdateOperation::ErrorFailed, error.message());
    }
    return false;
}

// Gives null for a name Qt has no codec for, so callers must check before they decode or encode.
// The codec belongs to Qt and is not deleted by the caller.
QTextCodec *codecNamed(const QString &name)
{
    return QTextCodec::codecForName(name.toLocal8Bit());
}

} // namespace

// -- operation steps

bool PackageManagerCorePrivate::runOperationThreaded(NyUpdater::UpdateOperation *operation,
                                                     NyUpdater::UpdateOperation::OperationType type)
{
    // The step runs on a pool thread while a local event loop keeps this thread handling events.
    // The method returns once the step is over, so a caller may own the operation in a local
    // pointer, as performOperation() does.
    QFutureWatcher<bool> watcher;
    QEventLoop loop;
    // Connected before setFuture(), so that a step that ends very quickly cannot finish unnoticed.
    connect(&watcher, &QFutureWatcher<bool>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run(&runOperationStep, operation, type));
    // quit() has no effect on a loop that is not running yet; entering the loop after the finished
    // signal would wait for a signal that has already come.
    if (!watcher.isFinished())
        loop.exec();
    // A step done before the loop could look at its sockets (on a busy
    // machine the loop may only see the end) must not swallow what came in
    // meanwhile: a signal that cancels the run is noticed through a socket
    // notifier, and the next step checks the status it set.
    QCoreApplication::processEvents();
    const bool done = watcher.future().result();
    // A lost elevated server stops the run at once: every later step would
    // fail without the rights. An undo only fails; the rollback decides.
    if (type != NyUpdater::UpdateOperation::Undo && RemoteClient::instance().isServerLost())
        throw Error(RemoteClient::instance().lostServerMessage());
    return done;
}

// Runs one operation outside the run's own list: backup on the calling thread, then perform on the
// pool, and undo if perform fails. A name the factory does not know gives false, and so does a
// failed perform whose undo succeeded.
bool PackageManagerCore::performOperation(const QString &name, const QStringList &arguments)
{
    std::unique_ptr<NyUpdater::UpdateOperation> operation(
        NyUpdater::UpdateOperationFactory::instance().create(name, this));
    if (!operation)
        return false;

    // Set before the first step, so that backup, perform and undo work on the same substituted
    // values.
    operation->setArguments(substituteVariablesInList(arguments));
    operation->backup();
    const bool ok = d->runOperationThreaded(operation.get(), NyUpdater::UpdateOperation::Perform);
    if (!ok) {
        // Logged before the undo, because an error thrown by the undo would replace the stored
        // text.
        qCWarning(lcInstallerInstallLog).noquote()
            << "Operation" << name << "failed:" << operation->errorString();
        d->runOperationThreaded(operation.get(), NyUpdater::UpdateOperation::Undo);
    }
    return ok;
}

// -- programs and environment

QVariantList PackageManagerCore::execute(const QString &program, const QStringList &arguments,
                                         const QString &stdIn, const QString &stdInCodec,
                                         const QString &stdOutCodec) const
{
    // A null string means no input, an empty one means empty input: "" opens the write channel,
    // sends nothing and closes it again. Both ways the program sees the end of its input.
    const bool hasInput = !stdIn.isNull();
    QProcessWrapper process;
    process.start(substituteVariables(program), substituteVariablesInList(arguments),
                  hasInput ? QIODevice::ReadWrite : QIODevice::ReadOnly);
    if (!process.waitForStarted())
        return {};

    // Without input the program reads end of file at once instead of
    // waiting on a channel nobody writes to.
    if (!hasInput)
        process.closeWriteChannel();
    if (hasInput) {
        QTextCodec *codec = codecNamed(stdInCodec);
        if (!codec) {
            // The program is already running when the codec name turns out to be unknown, so it is
            // stopped and waited for before the process object goes away.
            process.kill();
            process.waitForFinished();
            return {};
        }
        process.write(codec->fromUnicode(substituteVariables(stdIn)));
        // A program that reads to the end of its input would otherwise keep waiting, and the wait
        // below has no time limit.
        process.closeWriteChannel();
    }
    process.waitForFinished(-1);

    QTextCodec *codec = codecNamed(stdOutCodec);
    // The name is checked after the program has ended, so an empty list does not prove that
    // nothing ran. Callers must test the list's size before they read the output at index 0 and
    // the exit code at index 1.
    if (!codec)
        return {};
    return { codec->toUnicode(process.readAllStandardOutput()), process.exitCode() };
}

// The result tells whether the program could be started; its exit code is never seen here. An
// empty directory, also one that is empty after substitution, means the current one.
bool PackageManagerCore::executeDetached(const QString &program, const QStringList &arguments,
                                         const QString &workingDirectory) const
{
    const QString command = substituteVariables(program);
    const QStringList commandArguments = substituteVariablesInList(arguments);
    const QString directory = substituteVariables(workingDirectory);
    qCDebug(lcInstallerInstallLog) << "run application as detached process:" << command
                                   << commandArguments << directory;
    return QProcess::startDetached(command, commandArguments,
                                   directory.isEmpty() ? QDir::currentPath() : directory);
}

void PackageManagerCore::launchRunProgram()
{
    // The test for an empty name comes after substitution, so a variable that resolves to nothing
    // also means there is no program to start.
    const QString program = substituteVariables(value(QStringLiteral("RunProgram")));
    if (program.isEmpty())
        return;
    const QStringList arguments =
        substituteVariablesInList(values(QStringLiteral("RunProgramArguments")));
    qCDebug(lcInstallerInstallLog) << "starting" << program << arguments;
    QProcess::startDetached(program, arguments, QDir::currentPath());
}

// An unset variable and an empty name both give an empty string, so a script cannot tell by the
// length whether the variable is unset or set to nothing.
QString PackageManagerCore::environmentVariable(const QString &name) const
{
    if (name.isEmpty())
        return QString();
    return QString::fromUtf8(qgetenv(name.toLocal8Bit().constData()));
}

// -- file search

QString PackageManagerCore::findPath(const QString &name, const QStringList &paths)
{
    // The order of the paths decides: the first folder with a match ends the search. A folder that
    // does not exist has no entries and is passed over.
    for (const QString &path : paths) {
        const QDir directory(path);
        // The name works as a wildcard filter, so "libz.so*" also finds "libz.so.1". With no
        // sorting, it is not fixed which of several matches in one folder comes first.
        const QFileInfoList entries = directory.entryInfoList(
            { name }, QDir::Files | QDir::Hidden, QDir::Unsorted);
        if (!entries.isEmpty())
            return entries.constFirst().absoluteFilePath();
    }
    return QString();
}

// Looks for the shared library in every folder before it tries the static one. For "z", a
// libz.so.1 in the last folder wins over a libz.a in the first.
QString PackageManagerCore::findLibrary(const QString &name, const QStringList &paths)
{
    QStringList folders = paths;
    if (folders.isEmpty()) {
        folders = { QStringLiteral("/lib"), QStringLiteral("/usr/lib"),
                    QStringLiteral("/usr/local/lib"), QStringLiteral("/lib64"),
                    QStringLiteral("/usr/lib64"), QStringLiteral("/usr/local/lib64") };
    }
    // Debian keeps its libraries in the multiarch folders only.
    for (const char *multiarch : { "/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu" }) {
        // Appended to a caller's own list too, but at the end, so the caller's folders are
        // searched first.
        const QString folder = QString::fromLatin1(multiarch);
        if (!folders.contains(folder))
            folders.append(folder);
    }
    const QString shared = findPath(QStringLiteral("lib%1.so*").arg(name), folders);
    return shared.isEmpty() ? findPath(QStringLiteral("lib%1.a").arg(name), folders) : shared;
}

// -- automatic answers

void PackageManagerCore::autoAcceptMessageBoxes()
{
    // The mode is kept in the shared MessageBoxHandler instance, not in this core. The next two
    // methods differ from this one just in the mode they set.
    MessageBoxHandler::instance()->setAutomaticAnswerMode(MessageBoxHandler::AcceptAnswer);
}

void PackageManagerCore::autoRejectMessageBoxes()
{
    MessageBoxHandler::instance()->setAutomaticAnswerMode(MessageBoxHandler::RejectAnswer);
}

void PackageManagerCore::acceptMessageBoxDefaultButton()
{
    MessageBoxHandler::instance()->setAutomaticAnswerMode(MessageBoxHandler::DefaultButtonAnswer);
}

// Scripts pass the button as a number. It is cast unchecked, so it must be a value of
// QMessageBox::StandardButton.
void PackageManagerCore::setMessageBoxAutomaticAnswer(const QString &identifier, int button)
{
    MessageBoxHandler::instance()->setAnswerForIdentifier(
        identifier, static_cast<QMessageBox::StandardButton>(button));
}

// A second answer for the same identifier replaces the first.
void PackageManagerCore::setFileDialogAutomaticAnswer(const QString &identifier, const QString &value)
{
    d->m_fileDialogAutomaticAnswers.insert(identifier, value);
}

void PackageManagerCore::removeFileDialogAutomaticAnswer(const QString &identifier)
{
    d->m_fileDialogAutomaticAnswers.remove(identifier);
}

// Tells a stored empty answer from no answer, which the text alone would not show.
bool PackageManagerCore::containsFileDialogAutomaticAnswer(const QString &identifier) const
{
    return d->m_fileDialogAutomaticAnswers.contains(identifier);
}

QHash<QString, QString> PackageManagerCore::fileDialogAutomaticAnswers() const
{
    return d->m_fileDialogAutomaticAnswers;
}

// -- files and the console

bool PackageManagerCore::isFileExtensionRegistered(const QString &extension) const
{
    // The extension is given without its dot: "txt" asks for ".txt/Default", the default value of
    // that registry key. A value that exists counts, whatever it holds.
    const QSettingsWrapper settings(QStringLiteral("HKEY_CLASSES_ROOT"), QSettings::NativeFormat);
    return settings.value(QStringLiteral(".%1/Default").arg(extension)).isValid();
}

// True for a folder as well as a file; a link whose target is gone counts as not existing.
bool PackageManagerCore::fileExists(const QString &filePath) const
{
    return !filePath.isEmpty() && QFileInfo::exists(filePath);
}

// A file that cannot be opened and an unknown codec both give an empty string, just as an empty
// file does. The path is taken as it is, without variable substitution.
QString PackageManagerCore::readFile(const QString &filePath, const QString &codecName) const
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    QTextCodec *codec = codecNamed(codecName);
    if (!codec)
        return QString();
    // The bytes are decoded once, with the codec the caller named; text mode
    // has already turned the line ends into '\n'.
    return codec->toUnicode(file.readAll());
}

QString PackageManagerCore::readConsoleLine(const QString &title, qint64 maxlen) const
{
    if (!isCommandLineInstance())
        return QString();
    if (LogManager::instance().isOutputRedirected()) {
        const QString message = tr("User input is required but the output device is not "
                                   "associated with a terminal.");
        // Called from a script, the script sees an error of the same text.
        if (ScriptEngine::throwInRunningScript(message))
            return QString();
        throw Error(message);
    }
    if (!title.isEmpty())
        qDebug().noquote() << title;
    QByteArray line;
    readStandardInputLine(&line);
    QString text = QString::fromLocal8Bit(line);
    // A limit of zero or less means none. Characters are counted after decoding, not bytes: with a
    // limit of 3, "hello" gives "hel", and the rest of the line is dropped.
    if (maxlen > 0 && text.size() > maxlen)
        text.truncate(qsizetype(maxlen));
    return text;
}

// Turns backslashes into slashes on Windows; on other platforms the path comes back unchanged.
QString PackageManagerCore::fromNativeSeparators(const QString &path) const
{
    return QDir::fromNativeSeparators(path);
}

// -- wizard page requests

namespace {
QWidget *formOf(const Component *component, const QString &name)
{
    return component ? component->userInterface(name) : nullptr;
}

// Only the standard pages are places for a script's page or widget; any
// other number (an undefined enum name in a script reads as 0) would make
// the form vanish while the call reported success.
bool isStandardPage(int page, const QString &name)
{
    // Steps from the first page to the last by the distance between the first two. This relies on
    // evenly spaced page values: a page placed between two steps would be refused here.
    for (int standard = PackageManagerCore::Introduction; standard <= PackageManagerCore::InstallationFinished;
         standard += PackageManagerCore::TargetDirectory - PackageManagerCore::Introduction) {
        if (page == standard)
            return true;
    }
    qCWarning(lcDeveloperBuild).noquote()
        << QStringLiteral("Cannot place the form \"%1\": %2 is not a wizard page.").arg(name).arg(page);
    return false;
}
} // namespace

// True means that the request was sent, not that a wizard has acted on it. A command-line run
// refuses at once, and a missing component or form gives false without the warning about the page.
bool PackageManagerCore::addWizardPage(Component *component, const QString &name, int page)
{
    if (isCommandLineInstance()) {
        qCDebug(lcDeveloperBuild).noquote()
            << QLatin1String("Headless installation: skip wizard page addition: ") + name;
        return false;
    }
    QWidget *widget = formOf(component, name);
    if (!widget || !isStandardPage(page, name))
        return false;
    emit wizardPageInsertionRequested(widget, static_cast<WizardPage>(page));
    return true;
}

bool PackageManagerCore::removeWizardPage(Component *component, const QString &name)
{
    if (isCommandLineInstance()) {
        qCDebug(lcDeveloperBuild).noquote()
            << QLatin1String("Headless installation: skip wizard page removal: ") + name;
        return false;
    }
    QWidget *widget = formOf(component, name);
    if (!widget)
        return false;
    emit wizardPageRemovalRequested(widget);
    return true;
}

// The page is checked as in addWizardPage(), but the position is handed on unchecked to whoever
// receives the signal.
bool PackageManagerCore::addWizardPageItem(Component *component, const QString &name, int page,
                                           int position)
{
    if (isCommandLineInstance()) {
        qCDebug(lcDeveloperBuild).noquote()
            << QLatin1String("Headless installation: skip wizard page item addition: ") + name;
        return false;
    }
    QWidget *widget = formOf(component, name);
    if (!widget || !isStandardPage(page, name))
        return false;
    emit wizardWidgetInsertionRequested(widget, static_cast<WizardPage>(page), position);
    return true;
}

bool PackageManagerCore::removeWizardPageItem(Component *component, const QString &name)
{
    if (isCommandLineInstance())
        return false;
    QWidget *widget = formOf(component, name);
    if (!widget)
        return false;
    emit wizardWidgetRemovalRequested(widget);
    return true;
}

// The page number is not checked and the result is always true. Mind the order: the signal takes
// the visibility first, then the page.
bool PackageManagerCore::setDefaultPageVisible(int page, bool visible)
{
    emit wizardPageVisibilityChangeRequested(visible, page);
    return true;
}

// Neither the component nor the callback name is checked here; both go to the receiver as they
// came.
void PackageManagerCore::setValidatorForCustomPage(Component *component, const QString &name,
                                                   const QString &callbackName)
{
    emit setValidatorForCustomPageRequested(component, name, callbackName);
}

} // namespace Ostra
