#pragma once

#include <QtCore/QElapsedTimer>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QMutex>
#include <QtCore/QString>
#include <QtCore/QtGlobal>

#include <atomic>

class QMessageLogContext;

namespace NyUpdater {
struct LocalPackage;
class Update;
}

namespace Ostra {

class Component;
class ComponentAlias;

// The filter-rule sets that start-up chooses from before it installs them
// with QLoggingCategory::setFilterRules().
enum class LoggingRuleSet {
    Default,      // installer, server and progress-indicator categories only
    AllFramework, // every framework category except the developer one
    Custom        // only the categories named by the logging-rules option
};

// Builds the rule text of a set. customRules (comma-separated) is used by
// LoggingRuleSet::Custom; verbose level 2 also enables okt.developer.build.
QString loggingFilterRules(LoggingRuleSet set, const QString &customRules = QString(),
                           int verboseLevel = 0);

// The process-wide logging state: verbosity, whether standard error is a
// terminal, and the lock that serialises the message handler of all threads.
class LogManager
{
    Q_DISABLE_COPY(LogManager)

public:
    static LogManager &instance();

    bool isVerbose() const { return m_verboseLevel.load() != 0; }
    int verboseLevel() const { return m_verboseLevel.load(); }
    // true raises the level by one (at most 2), false lowers it (at least 0).
    void setVerbose(bool verbose);
    void increaseVerbosity();
    void decreaseVerbosity();

    // True when standard error, where log lines, questions and progress go,
    // is not a terminal, so that nobody can answer there; decided once.
    bool isOutputRedirected() const { return m_outputRedirected; }

    void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);
    static QString formatMessage(QtMsgType type, const QString &message);

    // Machine-readable listings of the command line, printed on standard output.
    void printUpdates(const QList<Component *> &components);
    void printLocalPackages(const QList<NyUpdater::LocalPackage> &packages);
    void printAvailablePackages(const QList<NyUpdater::Update *> &updates,
                                const QMap<QString, NyUpdater::LocalPackage> &installed);
    void printAliases(const QList<ComponentAlias *> &aliases);

    LogManager();
    ~LogManager();

private:
    std::atomic<int> m_verboseLevel { 0 };
    bool m_outputRedirected = false;
    QMutex m_mutex;
    QElapsedTimer m_elapsed;
};

// Message handler with the toolkit's signature; installed by the framework's
// initialisation. Forwards to LogManager::messageHandler().
void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

} // namespace Ostra
