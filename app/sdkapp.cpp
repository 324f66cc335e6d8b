#include <app/sdkapp.h>

#include <core/packagemanagercore.h>
#include <formats/binarycontent.h>
#include <formats/resources.h>
#include <foundation/constants.h>
#include <foundation/errors.h>
#include <foundation/loggingcategories.h>
#include <foundation/messageboxhandler.h>
#include <foundation/secretmask.h>
#include <foundation/settings.h>

#include <QtCore/QDirIterator>
#include <QtCore/QFileInfo>
#include <QtCore/QMetaEnum>
#include <QtCore/QResource>
#include <QtCore/QTranslator>
#include <QtWidgets/QMessageBox>
#include <QtNetwork/QNetworkInformation>

#include <exception>

namespace SDKAppHelpers {

namespace {

const QString &metaResourceRoot()
{
    static const QString root = QStringLiteral("/metadata");
    return root;
}

// Loads "<baseName>_<locale>" from the translation folders, the newer one
// first, and installs it. False when neither folder has it.
bool installTranslator(const QString &baseName, const QLocale &locale, QObject *parent)
{
    for (const QString &directory : { QStringLiteral(":/translations_new"), QStringLiteral(":/translations") }) {
        auto *translator = new QTranslator(parent);
        if (translator->load(locale, baseName, QStringLiteral("_"), directory)) {
            QCoreApplication::installTranslator(translator);
            return true;
        }
        delete translator;
    }
    return false;
}

} // namespace

QString binaryFile()
{
    const QString executable = QCoreApplication::applicationFilePath();
    const QString installerDat =
        QFileInfo(executable).absoluteDir().absoluteFilePath(QStringLiteral("installer.dat"));
    return QFileInfo::exists(installerDat) ? installerDat : executable;
}

QString datFile(const QString &binaryFile)
{
    // The search for the data file (and which ".dat" files it may take) is
    // the binary content's own; given the binary itself it looks no further.
    const Ostra::BinaryContent::ContentFile content =
        Ostra::BinaryContent::findContentFile(binaryFile, QCoreApplication::applicationName());
    if (content.marker != Ostra::BinaryContent::MaintenanceToolMarker)
        return QString();
    return content.contentFile;
}

void dumpResourceTree()
{
    const QLoggingCategory &category = Ostra::lcDeveloperBuild();
    if (!category.isDebugEnabled())
        return;
    qCDebug(category) << "Resource tree:";
    QDirIterator it(QStringLiteral(":/"), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.startsWith(QLatin1String(":/qt-project.org")))
            continue;
        qCDebug(category).noquote() << QLatin1String("    ") + path;
    }
}

void registerMetaResources(const Ostra::ResourceBundle &resources, QList<QByteArray> *registered)
{
    const QList<QSharedPointer<Ostra::Resource>> list = resources.resources();
    for (const QSharedPointer<Ostra::Resource> &resource : list) {
        const bool openedHere = !resource->isOpen();
        if (openedHere && !resource->open())
            continue;
        if (resource->seek(0)) {
            const QByteArray data = resource->readAll();
            if (!data.isEmpty()
                && QResource::registerResource(reinterpret_cast<const uchar *>(data.constData()),
                                               metaResourceRoot())) {
                // The registered tree points into these bytes: they stay alive
                // until they are unregistered.
                registered->append(data);
            }
        }
        if (openedHere)
            resource->close();
    }
}

void unregisterMetaResources(const QList<QByteArray> &registered)
{
    for (const QByteArray &data : registered)
        QResource::unregisterResource(reinterpret_cast<const uchar *>(data.constData()), metaResourceRoot());
}

QHash<QString, QString> userArguments(const QStringList &positionalArguments)
{
    QHash<QString, QString> parameters;
    for (const QString &argument : positionalArguments) {
        const qsizetype equals = argument.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        parameters.insert(argument.left(equals), argument.mid(equals + 1));
    }
    return parameters;
}

bool loadTranslations(const QLocale &locale, QObject *parent)
{
    const QLoggingCategory &category = Ostra::lcDeveloperBuild();
    const QString language = QLocale::languageToString(locale.language());
    if (!installTranslator(QStringLiteral("qt"), locale, parent)
        && locale.language() != QLocale::English) {
        qCWarning(category).noquote() << "Could not load Qt translation for language" << language;
        return false;
    }
    // The framework's texts are English: only another language misses them.
    if (!installTranslator(QStringLiteral("okt"), locale, parent)
        && locale.language() != QLocale::English)
        qCWarning(category).noquote() << "Could not load OKT translation for language" << language;
    return true;
}

QStringList repositories(const QString &optionValue)
{
    const QStringList list = optionValue.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &entry : list) {
        // A URL may carry a user name and password; they stay out of the log.
        qCDebug(Ostra::lcInstallerInstallLog).noquote()
            << "Adding custom repository:" << Ostra::maskSecrets(entry);
    }
    return list;
}

QString applyAutoAnswers(const QStringList &entries,
                         const std::function<void(const QString &identifier, int button)> &store)
{
    const QMetaObject &metaObject = QMessageBox::staticMetaObject;
    for (const QString &entry : entries) {
        if (!entry.contains(QLatin1Char('='))) {
            return QObject::tr("Incorrect arguments for %1")
                .arg(Ostra::CommandLineOptionNames::AutoAnswer);
        }
        const int enumIndex = metaObject.indexOfEnumerator("StandardButton");
        if (enumIndex < 0)
            continue;
        const QStringList parts = entry.split(QLatin1Char('='));
        const QString buttonName = QLatin1String("QMessageBox::") + parts.at(1);
        bool ok = false;
        const int button = metaObject.enumerator(enumIndex).keyToValue(buttonName.toLatin1().constData(), &ok);
        if (!ok)
            return QObject::tr("Invalid button value %1 ").arg(buttonName);
        store(parts.at(0), button);
    }
    return QString();
}

void setMessageBoxAutomaticAnswer(const QString &identifier, int button)
{
    Ostra::MessageBoxHandler::instance()->setAnswerForIdentifier(
        identifier, static_cast<QMessageBox::StandardButton>(button));
}

QString controlScript(const ArgumentParser &parser, const Ostra::PackageManagerCore *core)
{
    const QString option = Ostra::CommandLineOptionNames::Script;
    if (parser.isSet(option)) {
        const QString path = parser.value(option);
        if (!QFileInfo::exists(path))
            qCDebug(Ostra::lcInstallerInstallLog) << "Script file does not exist.";
        return path;
    }
    if (core) {
        const QString configured = core->installerSettings().controlScript();
        if (!configured.isEmpty())
            return QLatin1String(":/metadata/installer-config/") + configured;
    }
    return QString();
}

QString lockFilePath()
{
    return QDir::tempPath() + QLatin1Char('/') + QCoreApplication::applicationName()
        + QLatin1String("1234865.lock");
}

void loadNetworkInformation()
{
    // Without a backend (no network manager on the bus) the downloads simply
    // get no reachability notices.
    QNetworkInformation::loadDefaultBackend();
}

bool notifyGuarded(const std::function<bool()> &notify)
{
    try {
        return notify();
    } catch (const Ostra::Error &error) {
        qFatal("Exception thrown: %s", error.message().toLocal8Bit().constData());
    } catch (const std::exception &error) {
        qFatal("Exception thrown: %s", error.what());
    } catch (...) {
        qFatal("Unknown exception caught.");
    }
    return false;
}

} // namespace SDKAppHelpers
