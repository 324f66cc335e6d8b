/*
 * Runs an external program for an installation step and, on undo, the command that follows the
 * undo marker, if there is one. Each command goes through parseCommand() and prepare() into a
 * Step, which run() starts, waits for and judges by its exit code. How run() waits depends on the
 * thread: a nested event loop on the main thread, polling elsewhere, so cancelOperation() serves
 * both ways. A failed undo may rewrite its Step and ask for a second run, which undoOperation()
 * grants once.
 */
#include "elevatedexecuteoperation.h"

#include <core/packagemanagercore.h>
#include <foundation/loggingcategories.h>
#include <operations/operationhelpers_p.h>
#include <operations/processenvironment.h>
#include <remote/qprocesswrapper.h>

#include <QtCore/QAtomicInt>
#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QEventLoop>
#include <QtCore/QRegularExpression>
#include <QtCore/QThread>

namespace Ostra {

namespace {

const QString undoExecuteMarker = QStringLiteral("UNDOEXECUTE");
const QString workingDirectoryKeyword = QStringLiteral("workingdirectory=");
const QString errorMessageKeyword = QStringLiteral("errormessage=");
const QString showStandardErrorKeyword = QStringLiteral("showStandardError");

// Without an application object the answer is false, so run() then polls and needs no event loop.
bool isMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// One command as read from the arguments as written: the keywords taken out,
// program and arguments still unsubstituted.
struct Command
{
    bool hasWorkingDirectory = false;
    QString workingDirectory;
    bool hasErrorMessage = false;
    QString errorMessage;
    bool showStandardError = false;
    // By default 0 alone counts as success. A list given in the arguments replaces this default
    // instead of extending it.
    QList<int> allowedExitCodes { 0 };
    QStringList commandLine; // program first; without a trailing "&"
    bool detached = false;
};

// The order of the steps decides what counts as a keyword. In "prog & showStandardError" the last
// word goes first, which leaves "&" at the end to be recognised; in "prog showStandardError &" the
// keyword is not last and stays an argument of the program.
Command parseCommand(QStringList arguments)
{
    Command command;
    command.hasWorkingDirectory = takeKeywordArgument(arguments, workingDirectoryKeyword,
                                                      &command.workingDirectory);
    command.hasErrorMessage = takeKeywordArgument(arguments, errorMessageKeyword,
                                                  &command.errorMessage);
    if (!arguments.isEmpty() && arguments.last() == showStandardErrorKeyword) {
        command.showStandardError = true;
        arguments.removeLast();
    }
    if (!arguments.isEmpty()) {
        // The list must be the whole first argument, without spaces. "{0,3}" accepts 0 and 3,
        // while "{3}" makes an exit code of 0 a failure.
        static const QRegularExpression codeList(QStringLiteral("^\\{((-?\\d+,)*-?\\d+)\\}$"));
        const QRegularExpressionMatch match = codeList.match(arguments.first());
        if (match.hasMatch()) {
            command.allowedExitCodes.clear();
            const QStringList codes = match.captured(1).split(QLatin1Char(','));
            for (const QString &code : codes)
                command.allowedExitCodes.append(code.toInt()); // out of range gives 0
            arguments.removeFirst();
        }
    }
    // A lone "&" is not taken off: it would be the program itself, hence the minimum of two.
    if (arguments.size() >= 2 && arguments.last() == QLatin1String("&")) {
        command.detached = true;
        arguments.removeLast();
    }
    command.commandLine = arguments;
    return command;
}

} // namespace

class ElevatedExecuteOperation::Private
{
public:
    explicit Private(ElevatedExecuteOperation *qq) : q(qq) {}

    // Retry means that the Step now holds other arguments and is worth running again. It can arise
    // for Undo alone, because replaceOldArguments() refuses the other types.
    enum Result { Success = 0, Failed = 1, Retry = 2 };

    // The arguments of one step: the command as read, the substituted program
    // line that is run, and the same line as it is shown in messages and the
    // log (unsubstituted, so that values of core variables stay out of both).
    struct Step
    {
        Command command;
        QStringList arguments;
        QStringList shown;
        QString shownWorkingDirectory;
    };

    Step prepare(const QStringList &rawArguments) const;
    int run(Step &step, UpdateOperation::OperationType type);
    bool replaceOldArguments(Step &step, UpdateOperation::OperationType type) const;
    void readProcessOutput();

    QString commandText(const Step &step) const
    {
        // parseCommand() took the "&" off, so it is put back to show the command as it was
        // written.
        QString text = step.shown.join(QLatin1Char(' '));
        if (step.command.detached)
            text += QLatin1String(" &");
        return text;
    }

    QString failureText(const QString &text) const
    {
        return customErrorMessage.isEmpty() ? text : customErrorMessage;
    }

    ElevatedExecuteOperation *const q;
    // Set only while run() waits for a program that is not detached, and null otherwise;
    // readProcessOutput() relies on that.
    QProcessWrapper *process = nullptr;
    bool showStandardError = false;
    QString customErrorMessage;
    // Written by cancelOperation(), possibly from another thread, and polled by run(). It carries
    // no other data, so relaxed access is enough.
    QAtomicInt canceled = 0;
};

ElevatedExecuteOperation::Private::Step
ElevatedExecuteOperation::Private::prepare(const QStringList &rawArguments) const
{
    Step step;
    step.command = parseCommand(rawArguments);
    // Copied ahead of the substitution: for an argument "@Dir@", shown keeps "@Dir@" while
    // arguments gets the value. Without a core both stay as written.
    step.shown = step.command.commandLine;
    step.arguments = step.command.commandLine;
    step.shownWorkingDirectory = step.command.workingDirectory;
    if (PackageManagerCore *core = q->packageManager()) {
        step.arguments = core->substituteVariablesInList(step.arguments);
        step.command.workingDirectory = core->substituteVariables(step.command.workingDirectory);
        step.command.errorMessage = core->substituteVariables(step.command.errorMessage);
    }
    return step;
}

int ElevatedExecuteOperation::Private::run(Step &step, UpdateOperation::OperationType type)
{
    const Command &command = step.command;
    if (command.hasErrorMessage)
        customErrorMessage = command.errorMessage;
    if (command.showStandardError)
        showStandardError = true;

    // Reached when nothing but keywords was given, for example "{0,3}" alone, or when the undo
    // marker is the first argument of a perform.
    if (step.arguments.isEmpty()) {
        q->setError(UpdateOperation::ErrorFailed,
                    failureText(tr("Cannot start: \"%1\": %2").arg(commandText(step),
                                                                 tr("No program given."))));
        return Failed;
    }

    const QString program = step.arguments.first();
    const QStringList programArguments = step.arguments.mid(1);

    // Success here means only that the program was started. Nobody waits for it, so its exit code,
    // output and cancellation are not handled.
    if (command.detached) {
        if (!QProcessWrapper::startDetached(program, programArguments)) {
            q->setError(UpdateOperation::ErrorFailed,
                        failureText(tr("Cannot start detached: \"%1\"").arg(commandText(step))));
            return Failed;
        }
        return Success;
    }

    const bool mainThread = isMainThread();
    process = new QProcessWrapper;
    if (command.hasWorkingDirectory) {
        process->setWorkingDirectory(command.workingDirectory);
        qCDebug(lcInstallerInstallLog) << "ElevatedExecuteOperation setWorkingDirectory:"
                                       << step.shownWorkingDirectory;
    }
    // This is where variables set by EnvironmentVariableOperation reach the program: they are laid
    // over the system's environment.
    process->setEnvironment(
        processEnvironment().applyTo(QProcessEnvironment::systemEnvironment()).toStringList());
    if (showStandardError)
        process->setProcessChannelMode(QProcess::MergedChannels);

    QEventLoop loop;
    if (mainThread) {
        // A pool thread cannot take queued calls while it waits for the
        // program; there the cancel request is polled below instead.
        QObject::connect(q, &ElevatedExecuteOperation::cancelProcess, process,
                         &QProcessWrapper::cancel);
        QObject::connect(process, &QProcessWrapper::finished, &loop, &QEventLoop::quit);
    }
    // The operation may live in another thread than the one that runs it. A direct call keeps the
    // reading in the thread that owns the process.
    QObject::connect(process, &QProcessWrapper::readyRead, q,
                     &ElevatedExecuteOperation::readProcessOutput, Qt::DirectConnection);

    process->start(program, programArguments, QIODevice::ReadWrite);
    qCDebug(lcInstallerInstallLog) << step.shown.value(0) << "started, arguments:"
                                   << QStringList(step.shown.mid(1)).join(QLatin1Char(' '));

    int result = Success;
    const bool started = process->waitForStarted(30000);
    if (!started) {
        q->setError(UpdateOperation::ErrorFailed,
                    failureText(tr("Cannot start: \"%1\": %2")
                                    .arg(commandText(step), process->errorString())));
        result = replaceOldArguments(step, type) ? Retry : Failed;
    } else if (mainThread) {
        // A program may end while waitForStarted() is still waiting. Its finished() signal has
        // then gone by before the loop runs, and exec() would wait for a quit that never comes.
        if (process->state() != QProcess::NotRunning)
            loop.exec();
        readProcessOutput();
    } else {
        // A cancel request is noticed after at most about 100 ms; the program then gets up to a
        // second to end before the loop is left.
        while (process->state() != QProcess::NotRunning) {
            if (canceled.loadRelaxed()) {
                process->cancel();
                process->waitForFinished(1000);
                break;
            }
            process->waitForFinished(100);
        }
        readProcessOutput();
    }

    // Stored ahead of the verdict, so the value is also there when the exit code is not accepted.
    // A second run overwrites it.
    q->setValue(QStringLiteral("ExitCode"), process->exitCode());

    if (started) {
        const QByteArray standardError =
            showStandardError ? QByteArray() : process->readAllStandardError();
        if (!standardError.isEmpty())
            qCWarning(lcInstallerInstallLog).noquote() << QString::fromLocal8Bit(standardError);

        // Tested first because the exit code means nothing after a crash. A crash is also not
        // retried with other arguments.
        if (process->exitStatus() == QProcess::CrashExit) {
            q->setError(UpdateOperation::ErrorFailed,
                        failureText(tr("Program crashed: \"%1\"").arg(commandText(step))));
            result = Failed;
        } else if (!command.allowedExitCodes.contains(process->exitCode())) {
            // No error is set when a retry is possible, since the second run decides the outcome.
            if (replaceOldArguments(step, type)) {
                result = Retry;
            } else {
                q->setError(UpdateOperation::ErrorFailed,
                            failureText(tr("Execution failed (Unexpected exit code: %1): \"%2\"")
                                            .arg(QString::number(process->exitCode()),
                                                 commandText(step))));
                result = Failed;
            }
        }
    }

    delete process;
    process = nullptr;
    return result;
}

// Looks for arguments whose whole value belongs to a core variable named "..._OLD" and puts the
// current variable in its place. If the value belongs to "Dir_OLD" and "Dir" exists, the argument
// becomes the value of "@Dir@". Returns whether anything changed; if not, a second run would only
// repeat the first.
bool ElevatedExecuteOperation::Private::replaceOldArguments(Step &step,
                                                            UpdateOperation::OperationType type) const
{
    if (type != UpdateOperation::Undo)
        return false;
    PackageManagerCore *core = q->packageManager();
    if (!core)
        return false;

    bool replaced = false;
    for (int i = 0; i < step.arguments.size(); ++i) {
        QString key = core->key(step.arguments.at(i));
        if (key.isEmpty() || !key.endsWith(QLatin1String("_OLD")))
            continue;
        key.chop(4);
        if (!core->containsValue(key))
            continue;
        const QString placeholder = QLatin1Char('@') + key + QLatin1Char('@');
        step.arguments[i] = core->substituteVariables(placeholder);
        // The messages get the placeholder, not the value. The index fits because shown and
        // arguments run in parallel.
        step.shown[i] = placeholder;
        replaced = true;
    }
    return replaced;
}

void ElevatedExecuteOperation::Private::readProcessOutput()
{
    if (!process)
        return;
    if (QThread::currentThread() != process->thread()) {
        qCDebug(lcInstallerInstallLog) << Q_FUNC_INFO
                                       << "can only be called from the same thread as the process is.";
    }
    const QByteArray output = process->readAll();
    if (output.isEmpty())
        return;
    if (q->error() == UpdateOperation::ErrorFailed)
        qCWarning(lcInstallerInstallLog).noquote() << output;
    else
        qCDebug(lcInstallerInstallLog).noquote() << output;
    emit q->outputTextChanged(QString::fromLocal8Bit(output));
}

ElevatedExecuteOperation::ElevatedExecuteOperation(PackageManagerCore *core)
    : UpdateOperation(core)
    , d(new Private(this))
{
    setName(QStringLiteral("Execute"));
    // prepare() has to see the arguments before substitution, as it separates keywords from
    // program arguments first.
    setRequiresRawArguments(true);
}

ElevatedExecuteOperation::~ElevatedExecuteOperation()
{
    delete d;
}

void ElevatedExecuteOperation::backup()
{
}

bool ElevatedExecuteOperation::performOperation()
{
    if (!checkArgumentCount(1, std::numeric_limits<int>::max()))
        return false;

    const QStringList args = arguments();
    // With "a b UNDOEXECUTE c" the index is 2: perform runs "a b", and undo takes what starts at
    // index 3, "c".
    const qsizetype undoIndex = args.indexOf(undoExecuteMarker);
    const QStringList command = undoIndex < 0 ? args : args.mid(0, undoIndex);

    // Forgets a cancel request left from an earlier run, which would otherwise stop this one at
    // its first poll.
    d->canceled.storeRelaxed(0);
    Private::Step step = d->prepare(command);
    return d->run(step, Perform) == Private::Success;
}

bool ElevatedExecuteOperation::undoOperation()
{
    const QStringList args = arguments();
    const qsizetype undoIndex = args.indexOf(undoExecuteMarker);
    // A missing undo command is no failure: there is simply nothing to run.
    if (undoIndex < 0)
        return true;
    const QStringList command = args.mid(undoIndex + 1);
    if (command.isEmpty())
        return true;

    d->canceled.storeRelaxed(0);
    Private::Step step = d->prepare(command);
    int result = d->run(step, Undo);
    if (result == Private::Retry) {
        qCDebug(lcInstallerInstallLog).noquote()
            << QString::fromLatin1("Failed to run undo operation \"%1\" for component %2. "
                                   "Trying again with arguments %3")
                   .arg(name(), value(QStringLiteral("component")).toString(),
                        step.shown.join(QLatin1String(", ")));
        // A failed start has already set an error. It is cleared so that a successful second run
        // does not leave the operation marked as failed.
        setError(ErrorNone, QString::fromLatin1(""));
        result = d->run(step, Undo);
    }
    return result == Private::Success;
}

bool ElevatedExecuteOperation::checkOperation()
{
    return true;
}

void ElevatedExecuteOperation::cancelOperation()
{
    // Both ways are used because the caller cannot know how run() is waiting: the flag serves the
    // polling loop, the signal the main thread's event loop.
    d->canceled.storeRelaxed(1);
    emit cancelProcess();
}

void ElevatedExecuteOperation::readProcessOutput()
{
    d->readProcessOutput();
}

} // namespace Ostra
