#pragma once

#include <app/argumentparser.h>

#include <foundation/instanceguard.h>
#include <remote/protocol.h>

#include <QtCore/QByteArray>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QLocale>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

namespace Ostra {
class PackageManagerCore;
class ResourceBundle;
}

// The start-up helpers shared by both application kinds; the members of
// SDKApp below forward to them so that the template stays thin.
namespace SDKAppHelpers {
QString binaryFile();
QString datFile(const QString &binaryFile);
void dumpResourceTree();
// Registers every non-empty resource of the bundle under ":/metadata" and
// appends the registered bytes to registered.
void registerMetaResources(const Ostra::ResourceBundle &resources, QList<QByteArray> *registered);
void unregisterMetaResources(const QList<QByteArray> &registered);
QHash<QString, QString> userArguments(const QStringList &positionalArguments);
bool loadTranslations(const QLocale &locale, QObject *parent);
QStringList repositories(const QString &optionValue);
// Checks each identifier=Button entry and hands it to store; returns the
// message of the first bad entry, or an empty text.
QString applyAutoAnswers(const QStringList &entries,
                         const std::function<void(const QString &identifier, int button)> &store);
// The refusal of the first option value that cannot work (an empty cache
// path or repository list, a compressed repository that is not there, a
// thread count that is no number, a bad automatic answer of a command run),
// or an empty text: checked before anything runs.
QString optionValueRefusal(const ArgumentParser &parser);
// Stores the fixed answer of the message box with that identifier.
void setMessageBoxAutomaticAnswer(const QString &identifier, int button);
QString controlScript(const ArgumentParser &parser, const Ostra::PackageManagerCore *core);
QString lockFilePath();
// The rules text that start-up installs: the "logging-rules" option's rules,
// else the set of a command-line or a graphical run.
QString startUpLoggingRules(const ArgumentParser &parser, bool commandLineMode, int verboseLevel);
// The elevated server's socket name, key and mode: those of "start-client"
// (with the debug defaults), else two fresh random texts in production mode.
struct ServerAddress
{
    QString socketName;
    QString key;
    Ostra::Protocol::Mode mode = Ostra::Protocol::Production;
};
ServerAddress serverAddress(const ArgumentParser &parser);
// The start-up sequence of both application kinds; creates *core. False with
// errorMessage set when the application must not run. Throws Ostra::Error
// when the binary content cannot be read.
bool init(const ArgumentParser &parser, NyUpdater::InstanceGuard &runCheck,
          QList<QByteArray> *metaResources, Ostra::PackageManagerCore **core, QString &errorMessage);
void loadNetworkInformation();
bool notifyGuarded(const std::function<bool()> &notify);
} // namespace SDKAppHelpers

// The base of the graphical and the headless application: the run-once
// guard, the option parser over the process arguments, the Qt resources taken
// from the binary content and the package manager core.
template <typename T>
class SDKApp : public T
{
public:
    SDKApp(int &argc, char **argv)
        : T(argc, argv)
        , m_runCheck(SDKAppHelpers::lockFilePath())
    {
        // The entry point has checked and reported the command line already.
        m_parser.parse(QCoreApplication::arguments());
        SDKAppHelpers::loadNetworkInformation();
    }

    ~SDKApp() override { SDKAppHelpers::unregisterMetaResources(m_metaResources); }

    // Reads the binary content, installs the logging rules, creates the core
    // and applies the command-line options to it. Returns false with a
    // translated errorMessage when the application must not run; the core
    // then exists with every setting made before the failing step.
    bool init(QString &errorMessage)
    {
        return SDKAppHelpers::init(m_parser, m_runCheck, &m_metaResources, &m_core, errorMessage);
    }

    // An exception that escapes an event handler ends the process.
    bool notify(QObject *receiver, QEvent *event) override
    {
        return SDKAppHelpers::notifyGuarded([&] { return T::notify(receiver, event); });
    }

    // installer.dat beside the executable when it exists, else the executable.
    static QString binaryFile() { return SDKAppHelpers::binaryFile(); }
    // The maintenance tool's data file for the binary, or empty when the
    // binary is no maintenance tool. Throws Ostra::Error when the binary
    // carries no content.
    static QString datFile(const QString &binaryFile) { return SDKAppHelpers::datFile(binaryFile); }
    // Lists the resource tree on okt.developer.build.
    static void dumpResourceTree() { SDKAppHelpers::dumpResourceTree(); }
    void registerMetaResources(const Ostra::ResourceBundle &resources)
    {
        SDKAppHelpers::registerMetaResources(resources, &m_metaResources);
    }
    // The positional key=value arguments; a later key wins.
    QHash<QString, QString> userArguments() const
    {
        return SDKAppHelpers::userArguments(m_parser.positionalArguments());
    }
    // Installs the Qt and framework translations of the locale. False when
    // there is no Qt translation for a language other than English.
    static bool loadTranslations(const QLocale &locale)
    {
        return SDKAppHelpers::loadTranslations(locale, QCoreApplication::instance());
    }
    // The comma-separated repository list of an option value.
    static QStringList repositories(const QString &optionValue)
    {
        return SDKAppHelpers::repositories(optionValue);
    }
    // Stores the automatic answers of "auto-answer" entries (identifier=Button,
    // the button by its QMessageBox::StandardButton name). Returns the message
    // of the first bad entry; the entries before it are stored.
    QString applyAutoAnswers(const QStringList &entries)
    {
        return SDKAppHelpers::applyAutoAnswers(entries, &SDKAppHelpers::setMessageBoxAutomaticAnswer);
    }
    // The control script's path: the "script" option, else the configured one.
    QString controlScript() const { return SDKAppHelpers::controlScript(m_parser, m_core); }

protected:
    QList<QByteArray> m_metaResources;
    NyUpdater::InstanceGuard m_runCheck;
    Ostra::PackageManagerCore *m_core = nullptr;
    ArgumentParser m_parser;
};
