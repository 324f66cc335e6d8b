#include <foundation/logmanager.h>

#include <foundation/consoleutils.h>
#include <foundation/loggingcategories.h>
#include <foundation/secretmask.h>
#include <foundation/verbosewriter.h>

#include <QtCore/QGlobalStatic>
#include <QtCore/QStringList>

#include <cstdio>
#include <unistd.h>

namespace Ostra {

namespace {

Q_GLOBAL_STATIC(LogManager, s_logManager)

} // namespace

QString loggingFilterRules(LoggingRuleSet set, const QString &customRules, int verboseLevel)
{
    QString rules;
    switch (set) {
    case LoggingRuleSet::Default:
        rules = QStringLiteral("okt.* = false\nokt.installer.* = true\nokt.server = true\n"
                               "okt.progress.indicator = true\n");
        break;
    case LoggingRuleSet::AllFramework:
        rules = QStringLiteral("okt.* = true\nokt.developer.build = false\n");
        break;
    case LoggingRuleSet::Custom:
        rules = QStringLiteral("okt.* = false\n")
            + customRules.split(u',', Qt::SkipEmptyParts).join(u'\n');
        break;
    }
    if (verboseLevel == 2)
        rules += QStringLiteral("\nokt.developer.build = true\n");
    return rules;
}

LogManager::LogManager()
    : m_outputRedirected(::isatty(STDERR_FILENO) == 0)
{
}

LogManager::~LogManager() = default;

LogManager &LogManager::instance()
{
    return *s_logManager();
}

void LogManager::setVerbose(bool verbose)
{
    if (verbose)
        increaseVerbosity();
    else
        decreaseVerbosity();
}

void LogManager::increaseVerbosity()
{
    int level = m_verboseLevel.load();
    while (level < 2 && !m_verboseLevel.compare_exchange_weak(level, level + 1)) {
    }
}

void LogManager::decreaseVerbosity()
{
    int level = m_verboseLevel.load();
    while (level > 0 && !m_verboseLevel.compare_exchange_weak(level, level - 1)) {
    }
}

QString LogManager::formatMessage(QtMsgType type, const QString &message)
{
    QString text = message;
    if (text.endsWith(u' '))
        text.chop(1);
    if (text.startsWith(u'"') && text.endsWith(u'"'))
        text = text.size() < 2 ? QString() : text.mid(1, text.size() - 2);

    switch (type) {
    case QtWarningMsg:
        return QLatin1String("Warning: ") + text;
    case QtCriticalMsg:
        return QLatin1String("Critical: ") + text;
    case QtFatalMsg:
        return QLatin1String("Fatal: ") + text;
    case QtDebugMsg:
    case QtInfoMsg:
        break;
    }
    return text;
}

void LogManager::messageHandler(QtMsgType type, const QMessageLogContext &context,
                                const QString &message)
{
    // Nothing called below may log: the mutex is not recursive.
    QMutexLocker locker(&m_mutex);

    // Noise of the xcb platform plugin.
    if (message.contains(QLatin1String("This plugin does not support propagateSizeHints")))
        return;

    if (context.category
        && qstrcmp(context.category, lcProgressIndicator().categoryName()) == 0) {
        // One console line that each progress message overwrites (the rest
        // of a longer one before it is cleared); never logged.
        if (!m_outputRedirected)
            writeToStandardError(maskSecrets(message).toUtf8() + "\x1b[K\r");
        return;
    }

    // The first line starts the clock and carries 0 itself: asking the
    // clock right after starting it gives 1 or more once the thread was
    // preempted in between.
    qint64 elapsed = 0;
    if (m_elapsed.isValid())
        elapsed = m_elapsed.elapsed();
    else
        m_elapsed.start();

    QString line = u'[' + QString::number(elapsed) + QLatin1String("] ")
        + formatMessage(type, message);
    if (type != QtDebugMsg && context.file) {
        line += QStringLiteral(" (%1:%2, %3)")
                    .arg(QString::fromUtf8(context.file))
                    .arg(context.line)
                    .arg(QString::fromUtf8(context.function));
    }
    // A password never reaches the console or the installation log.
    line = maskSecrets(line);

    if (VerboseWriter *writer = VerboseWriter::instance())
        writer->appendLine(line);

    // Log lines share standard error with questions and progress, so that
    // standard output carries only a command's results.
    if (type != QtDebugMsg || verboseLevel() != 0)
        writeToStandardError(line.toLocal8Bit() + '\n');

    if (type == QtFatalMsg) {
        // The toolkit's default output prints to standard error and ends the process.
        const QtMessageHandler previous = qInstallMessageHandler(nullptr);
        qt_message_output(type, context, maskSecrets(message));
        qInstallMessageHandler(previous);
    }
}

void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (s_logManager.isDestroyed()) {
        // Process teardown: the logging state is gone; keep what matters.
        if (type == QtDebugMsg)
            return;
        const QByteArray bytes = LogManager::formatMessage(type, maskSecrets(message)).toLocal8Bit() + '\n';
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
        return;
    }
    s_logManager()->messageHandler(type, context, message);
}

} // namespace Ostra
