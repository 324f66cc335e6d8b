// Drives the logging, installation log, message-box and console helpers in a
// process of its own, so that tests see a fresh logging state, real standard
// streams and (run under okt_ptyrun) a real terminal. Arguments are a list of
// commands; results go to standard error, or to the file given by "results".

#include <foundation/consoleutils.h>
#include <foundation/errors.h>
#include <foundation/loggingcategories.h>
#include <foundation/logmanager.h>
#include <foundation/messageboxhandler.h>
#include <foundation/verbosewriter.h>
#include <foundation/verbosewriteradminoutput.h>

#include <core/packagemanagercore.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QLoggingCategory>
#include <QtCore/QMetaEnum>
#include <QtCore/QThread>

#include <cstdio>
#include <sys/stat.h>

using namespace Ostra;

namespace {

// Null until the "results" command; results before that go to standard output.
QFile *s_results = nullptr;

void result(const QString &text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    if (s_results) {
        s_results->write(bytes);
        // Flushed after every line, because a later "fatal" command aborts the process and
        // buffered results would be lost. The same holds for standard output, which is fully
        // buffered on a pipe.
        s_results->flush();
    } else {
        // Log lines go to standard error; the helper's results to standard
        // output, like the results of a command.
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        std::fflush(stdout);
    }
}

// Refuses every write, so that "flush-failing" can show what a flush does when its output can't be
// written.
class FailingOutput : public VerboseWriterOutput
{
public:
    bool write(const QString &, QIODevice::OpenMode, const QByteArray &) override { return false; }
};

QMessageBox::StandardButton buttonByName(const QString &name)
{
    const QMetaObject &mo = QMessageBox::staticMetaObject;
    const QMetaEnum e = mo.enumerator(mo.indexOfEnumerator("StandardButton"));
    // keysToValue also accepts several keys joined by "|": "Yes|No" gives 0x4000 | 0x10000 =
    // 0x14000. The result may therefore be a combination that is no single button, which "ask"
    // uses for its button set. The names are the plain enum keys, such as "Yes".
    return QMessageBox::StandardButton(e.keysToValue(name.toLatin1().constData()));
}

} // namespace

// Runs the commands from left to right in one process, so each sees the state left by those before
// it: "verbose level" reports the level after verbose was switched on. Settings such as "handler",
// "rules" or "logfile" must come before the commands they are meant to affect.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    PackageManagerCore *core = nullptr;

    // Removes and returns the next argument. When none is left it gives an empty string, which the
    // numeric commands turn into 0.
    const auto take = [&args]() { return args.isEmpty() ? QString() : args.takeFirst(); };
    while (!args.isEmpty()) {
        const QString command = take();
        if (command == QLatin1String("results")) {
            s_results = new QFile(take());
            // Append keeps earlier lines, so several runs can collect their results in one file.
            s_results->open(QIODevice::WriteOnly | QIODevice::Append);
        } else if (command == QLatin1String("handler")) {
            // Messages logged before this command still go to the handler that was installed until
            // then.
            qInstallMessageHandler(logMessageHandler);
        } else if (command == QLatin1String("rules")) {
            QLoggingCategory::setFilterRules(take());
        } else if (command == QLatin1String("verbose")) {
            LogManager::instance().setVerbose(true);
        } else if (command == QLatin1String("quiet")) {
            LogManager::instance().setVerbose(false);
        } else if (command == QLatin1String("level")) {
            result(QStringLiteral("level=%1").arg(LogManager::instance().verboseLevel()));
        } else if (command == QLatin1String("redirected")) {
            result(QStringLiteral("redirected=%1").arg(LogManager::instance().isOutputRedirected()));
        } else if (command == QLatin1String("debug")) {
            // The text is passed as an argument of "%s", so percent signs in it are printed as
            // they are.
            qCDebug(lcInstallerInstallLog, "%s", take().toUtf8().constData());
        } else if (command == QLatin1String("developer")) {
            qCDebug(lcDeveloperBuild, "%s", take().toUtf8().constData());
        } else if (command == QLatin1String("info")) {
            qCInfo(lcInstallerInstallLog, "%s", take().toUtf8().constData());
        } else if (command == QLatin1String("warning")) {
            qCWarning(lcInstallerInstallLog, "%s", take().toUtf8().constData());
        } else if (command == QLatin1String("critical")) {
            qCCritical(lcInstallerInstallLog, "%s", take().toUtf8().constData());
        } else if (command == QLatin1String("fatal")) {
            // qFatal aborts the process, so commands after this one don't run.
            qFatal("%s", take().toUtf8().constData());
        } else if (command == QLatin1String("progress")) {
            qCInfo(lcProgressIndicator, "%s", take().toUtf8().constData());
        } else if (command == QLatin1String("located-warning")) {
            // A warning that carries its source location, as debug builds log it.
            const QMessageLogContext context("installer.cpp", 42, "void Installer::run()",
                                             "okt.installer.installlog");
            // Calls the handler directly with a made-up location. Category rules are not
            // consulted, and the "handler" command isn't needed first.
            logMessageHandler(QtWarningMsg, context, take());
        } else if (command == QLatin1String("located-debug")) {
            const QMessageLogContext context("installer.cpp", 42, "void Installer::run()",
                                             "okt.installer.installlog");
            logMessageHandler(QtDebugMsg, context, take());
        } else if (command == QLatin1String("threads")) {
            // threads <count> <lines>: every thread logs its lines at once.
            const int count = take().toInt();
            // Taken in a statement of its own after the count, which fixes the order of the two
            // arguments.
            const int lines = take().toInt();
            QList<QThread *> threads;
            for (int t = 0; t < count; ++t) {
                // The lambda captures by value, because the loop variable has changed or is gone
                // by the time the thread runs.
                threads.append(QThread::create([t, lines]() {
                    for (int i = 0; i < lines; ++i)
                        qCInfo(lcInstallerInstallLog, "thread %d line %d", t, i);
                }));
            }
            // All threads exist before the first one starts, so their logging overlaps as much as
            // possible.
            for (QThread *thread : threads)
                thread->start();
            for (QThread *thread : threads) {
                // A QThread must have finished before it is deleted; destroying a running one ends
                // the program.
                thread->wait();
                delete thread;
            }
        } else if (command == QLatin1String("sleep")) {
            QThread::msleep(take().toULong());
        } else if (command == QLatin1String("umask")) {
            ::umask(mode_t(take().toUInt(nullptr, 8)));
        } else if (command == QLatin1String("logfile")) {
            VerboseWriter::instance()->setFileName(take());
        } else if (command == QLatin1String("flush")) {
            PlainVerboseWriterOutput output;
            result(QStringLiteral("flush=%1").arg(VerboseWriter::instance()->flush(&output)));
        } else if (command == QLatin1String("flush-failing")) {
            FailingOutput output;
            result(QStringLiteral("flush=%1").arg(VerboseWriter::instance()->flush(&output)));
        } else if (command == QLatin1String("core")) {
            // The pointer stays null without this command, so "core" has to come before
            // "flush-admin".
            core = new PackageManagerCore;
            // Any word other than "commandline" turns the command line instance off.
            core->setCommandLineInstance(take() == QLatin1String("commandline"));
        } else if (command == QLatin1String("flush-admin")) {
            VerboseWriterAdminOutput output(core);
            try {
                result(QStringLiteral("flush=%1").arg(VerboseWriter::instance()->flush(&output)));
            } catch (const Error &error) {
                // The error becomes a result line, so the caller can check its text and the
                // remaining commands still run.
                result(QStringLiteral("error=") + error.message());
            }
        } else if (command == QLatin1String("credentials")) {
            QString user;
            QString password;
            askForCredentials(&user, &password, QStringLiteral("Username: "),
                              QStringLiteral("Password: "));
            // The brackets make empty values and surrounding blanks visible to the test.
            result(QStringLiteral("user=[%1] password=[%2]").arg(user, password));
        } else if (command == QLatin1String("mode")) {
            MessageBoxHandler::instance()->setAutomaticAnswerMode(take().toInt());
        } else if (command == QLatin1String("answer")) {
            // Taken before the call so that the identifier is removed ahead of the button name.
            const QString identifier = take();
            MessageBoxHandler::instance()->setAnswerForIdentifier(identifier, buttonByName(take()));
        } else if (command == QLatin1String("ask")) {
            // ask <identifier> <buttons, e.g. Yes|No> <default>
            const QString identifier = take();
            // The button set goes through int because it may hold several buttons at once. Each
            // argument is taken in its own statement, as the order in which function arguments are
            // evaluated isn't fixed.
            const QMessageBox::StandardButtons buttons(int(buttonByName(take())));
            const QMessageBox::StandardButton defaultButton = buttonByName(take());
            // There is no parent window, and with a QCoreApplication no widget could be shown.
            const QMessageBox::StandardButton answer = MessageBoxHandler::showQuestion(
                nullptr, identifier, QStringLiteral("Title"), QStringLiteral("Question?"),
                buttons, defaultButton);
            result(QStringLiteral("answer=")
                   + enumToString(QMessageBox::staticMetaObject, "StandardButton", answer));
        } else {
            result(QStringLiteral("unknown command ") + command);
            // Stops at once, so a misspelt command gives exit code 2 and the rest of the list is
            // not run.
            return 2;
        }
    }
    // Deleting a null pointer does nothing, so this also holds when "core" was not given.
    delete core;
    return 0;
}
