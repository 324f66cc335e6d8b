// Reading of the installer configuration file (config.xml) into Settings.

#include <foundation/settings.h>
#include <foundation/settings_p.h>

#include <foundation/constants.h>
#include <foundation/errors.h>
#include <foundation/loggingcategories.h>

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QXmlStreamReader>

namespace Ostra {

namespace Keys = ConfigurationKeys;

const QStringList &Settings::elementNames()
{
    static const QStringList elements = {
        Keys::Name, Keys::Version, Keys::Title, Keys::Publisher, Keys::ProductUrl,
        Keys::TargetDir, Keys::AdminTargetDir,
        Keys::InstallerApplicationIcon, Keys::InstallerWindowIcon,
        Keys::Logo, Keys::Watermark, Keys::Banner, Keys::Background, Keys::PageListPixmap,
        Keys::AliasDefinitionsFile, Keys::StartMenuDir,
        Keys::MaintenanceToolName, Keys::MaintenanceToolIniFile, Keys::MaintenanceToolAlias,
        Keys::RemoveTargetDir, Keys::LocalCacheDir, Keys::PersistentLocalCache,
        Keys::RunProgram, Keys::RunProgramArguments, Keys::RunProgramDescription,
        Keys::DependsOnLocalInstallerBinary, Keys::AllowSpaceInPath, Keys::AllowNonAsciiCharacters,
        Keys::AllowRepositoriesForOfflineInstaller, Keys::DisableAuthorizationFallback,
        Keys::DisableCommandLineInterface,
        Keys::WizardStyle, Keys::StyleSheet, Keys::TitleColor,
        Keys::WizardDefaultWidth, Keys::WizardDefaultHeight,
        Keys::WizardMinimumWidth, Keys::WizardMinimumHeight, Keys::WizardShowPageList,
        Keys::ProductImages, Keys::RepositorySettingsPageVisible, Keys::TargetConfigurationFile,
        Keys::RemoteRepositories, Keys::Translations, Keys::UrlQueryString,
        QStringLiteral("ControlScript"),
        Keys::CreateLocalRepository, Keys::InstallActionColumnVisible, Keys::SupportsModify,
        Keys::AllowUnstableComponents, Keys::SaveDefaultRepositories, Keys::RepositoryCategories
    };
    return elements;
}

// Reports a problem of the document: an error that stops the reading in the
// strict mode, a warning in the relaxed one.
static void logReaderError(QXmlStreamReader &reader, const QString &message, Settings::ParseMode mode)
{
    if (mode == Settings::Strict) {
        reader.raiseError(message);
        return;
    }
    if (const QFile *file = qobject_cast<const QFile *>(reader.device())) {
        qCWarning(lcInstallerInstallLog()).noquote().nospace()
            << "Ignoring following settings reader error in " << file->fileName()
            << ", line " << reader.lineNumber() << ", column " << reader.columnNumber()
            << ": " << message;
    } else {
        qCWarning(lcInstallerInstallLog()).noquote().nospace()
            << "Ignoring following settings reader error:  " << message;
    }
}

static QString unexpectedElement(QStringView name)
{
    return QStringLiteral("Unexpected element \"%1\".").arg(name);
}

static QString unexpectedAttribute(QStringView name)
{
    return QStringLiteral("Unexpected attribute for element \"%1\".").arg(name);
}

static void checkAttributes(QXmlStreamReader &reader, Settings::ParseMode mode)
{
    if (!reader.attributes().isEmpty())
        logReaderError(reader, unexpectedAttribute(reader.name()), mode);
}

// Reports an unexpected child element. In the relaxed mode the child is
// skipped whole, so that its content is not mistaken for its parent's.
static void rejectChild(QXmlStreamReader &reader, Settings::ParseMode mode)
{
    logReaderError(reader, unexpectedElement(reader.name()), mode);
    if (!reader.hasError())
        reader.skipCurrentElement();
}

// A list made of the texts of the childName children and of the words of
// the character data between them.
static QStringList readTextList(QXmlStreamReader &reader, Settings::ParseMode mode,
                                const QString &childName)
{
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    QStringList list;
    QString pendingText;
    auto flushText = [&] {
        if (!pendingText.isEmpty())
            list += pendingText.split(whiteSpace, Qt::SkipEmptyParts);
        pendingText.clear();
    };

    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::Characters) {
            pendingText += reader.text();
            continue;
        }
        flushText();
        if (token == QXmlStreamReader::StartElement) {
            if (reader.name() != childName) {
                rejectChild(reader, mode);
            } else {
                checkAttributes(reader, mode);
                if (!reader.hasError()) {
                    const QString text = reader.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
                    if (!reader.hasError())
                        list.append(text);
                }
            }
            if (reader.hasError())
                break;
        } else if (token == QXmlStreamReader::EndElement || token == QXmlStreamReader::Invalid) {
            break;
        }
    }
    return list;
}

// Reads the Repository children of a repository list. The receivers take a
// category's DisplayName, Preselected and Tooltip; without them those
// elements are unexpected.
static QSet<Repository> readRepositories(QXmlStreamReader &reader, Settings::ParseMode mode,
                                         QString *displayName = nullptr, bool *preselected = nullptr,
                                         QString *tooltip = nullptr)
{
    QSet<Repository> set;
    const bool isCategory = displayName && preselected && tooltip;

    while (!reader.hasError() && reader.readNextStartElement()) {
        const QStringView name = reader.name();
        if (name == QLatin1String("Repository")) {
            checkAttributes(reader, mode);
            if (reader.hasError())
                break;
            Repository repository(QUrl(), true);
            if (isCategory && !displayName->isEmpty())
                repository.setCategoryName(*displayName);
            while (!reader.hasError() && reader.readNextStartElement()) {
                checkAttributes(reader, mode);
                if (reader.hasError())
                    break;
                const QStringView child = reader.name();
                if (child == QLatin1String("Url")) {
                    repository.setUrl(QUrl(reader.readElementText(), QUrl::TolerantMode));
                } else if (child == QLatin1String("Username")) {
                    repository.setUsername(reader.readElementText());
                } else if (child == QLatin1String("Password")) {
                    repository.setPassword(reader.readElementText());
                } else if (child == QLatin1String("DisplayName")) {
                    repository.setDisplayName(reader.readElementText());
                } else if (child == QLatin1String("Enabled")) {
                    bool ok = false;
                    const int enabled = reader.readElementText().toInt(&ok, 10);
                    repository.setEnabled(ok && enabled != 0);
                } else {
                    rejectChild(reader, mode);
                }
            }
            if (reader.hasError())
                break;
            set.insert(repository);
        } else if (isCategory && name == QLatin1String("DisplayName")) {
            checkAttributes(reader, mode);
            if (!reader.hasError())
                *displayName = reader.readElementText();
        } else if (isCategory && name == QLatin1String("Preselected")) {
            checkAttributes(reader, mode);
            if (!reader.hasError())
                *preselected = reader.readElementText() == QLatin1String("true");
        } else if (isCategory && name == QLatin1String("Tooltip")) {
            checkAttributes(reader, mode);
            if (!reader.hasError())
                *tooltip = reader.readElementText();
        } else {
            rejectChild(reader, mode);
        }
    }
    return set;
}

// Image file mapped to its URL; a later image of the same name wins.
static QVariantMap readProductImages(QXmlStreamReader &reader)
{
    QVariantMap images;
    while (!reader.hasError() && reader.readNextStartElement()) {
        if (reader.name() != QLatin1String("ProductImage")) {
            reader.skipCurrentElement();
            continue;
        }
        QString image;
        QString url;
        while (!reader.hasError() && reader.readNextStartElement()) {
            if (reader.name() == QLatin1String("Image"))
                image = reader.readElementText(QXmlStreamReader::SkipChildElements);
            else if (reader.name() == QLatin1String("Url"))
                url = reader.readElementText(QXmlStreamReader::SkipChildElements);
            else
                reader.skipCurrentElement();
        }
        if (!image.isEmpty())
            images.insert(image, url);
    }
    return images;
}

class SettingsReader
{
public:
    static void readCategories(QXmlStreamReader &reader, Settings::ParseMode mode, Settings &settings)
    {
        QSet<RepositoryCategory> categories;
        QString categoriesTitle;
        while (!reader.hasError() && reader.readNextStartElement()) {
            if (reader.name() == Keys::RemoteRepositories) {
                checkAttributes(reader, mode);
                if (reader.hasError())
                    break;
                QString displayName;
                bool preselected = false;
                QString tooltip;
                const QSet<Repository> repositories
                    = readRepositories(reader, mode, &displayName, &preselected, &tooltip);
                RepositoryCategory category;
                category.addRepositories(repositories);
                category.setDisplayname(displayName);
                category.setTooltip(tooltip);
                category.setEnabled(preselected);
                if (!categories.contains(category))
                    categories.insert(category);
            } else if (reader.name() == QLatin1String("RepositoryCategoryDisplayname")) {
                categoriesTitle = reader.readElementText(QXmlStreamReader::SkipChildElements);
            } else {
                reader.skipCurrentElement();
            }
        }
        if (reader.hasError())
            return;
        settings.addRepositoryCategories(categories);
        if (!categoriesTitle.isEmpty())
            settings.setValue(Keys::RepositoryCategoryDisplayName, categoriesTitle);
    }

    static Settings load(const QString &path, const QString &prefix, Settings::ParseMode mode)
    {
        static const QString overrideConfig = QStringLiteral(":/overrideconfig.xml");
        QFile file(path);
        if (QFile::exists(overrideConfig))
            file.setFileName(overrideConfig);

        if (!file.open(QIODevice::ReadOnly)) {
            throw Error(Settings::tr("Cannot open settings file %1 for reading: %2")
                            .arg(path, file.errorString()));
        }

        QXmlStreamReader reader(&file);
        if (reader.readNextStartElement() && reader.name() != QLatin1String("Installer")) {
            reader.raiseError(QStringLiteral("Unexpected element \"%1\" as root element.")
                                  .arg(reader.name()));
        }

        const QStringList &elements = Settings::elementNames();
        Settings settings;
        settings.setValue(Keys::Prefix, prefix);

        while (!reader.hasError() && reader.readNextStartElement()) {
            const QString name = reader.name().toString();
            const bool expected = elements.contains(name);
            if (!expected)
                logReaderError(reader, unexpectedElement(name), mode);
            checkAttributes(reader, mode);
            if (settings.containsValue(name)) {
                reader.raiseError(QStringLiteral("Element \"%1\" has been defined before.").arg(name));
            }
            if (reader.hasError())
                break;

            if (name == Keys::Translations) {
                settings.setValue(name, readTextList(reader, mode, QStringLiteral("Translation")));
            } else if (name == Keys::RunProgramArguments) {
                settings.setValue(name, readTextList(reader, mode, QStringLiteral("Argument")));
            } else if (name == Keys::ProductImages) {
                settings.setValue(name, readProductImages(reader));
            } else if (name == Keys::RemoteRepositories) {
                settings.addDefaultRepositories(readRepositories(reader, mode));
            } else if (name == Keys::RepositoryCategories) {
                readCategories(reader, mode, settings);
            } else {
                const QString text = reader.readElementText(QXmlStreamReader::SkipChildElements);
                // A text under a repository set's key would read back as a
                // repository with no address.
                const bool reservedKey = !expected
                    && (name == Keys::Repositories || name == Keys::UserRepositories
                        || name == Keys::TemporaryRepositories);
                if (!reservedKey)
                    settings.setValue(name, text);
            }
        }
        // Anything after the root element must be well formed as well.
        while (!reader.hasError() && !reader.atEnd())
            reader.readNext();

        if (reader.hasError()) {
            throw Error(QStringLiteral("Error in %1, line %2, column %3: %4")
                            .arg(path)
                            .arg(reader.lineNumber())
                            .arg(reader.columnNumber())
                            .arg(reader.errorString()));
        }

        if (settings.value(Keys::Name).toString().isEmpty())
            throw Error(QStringLiteral("Missing or empty <Name> tag in %1.").arg(file.fileName()));
        if (settings.value(Keys::Version).toString().isEmpty())
            throw Error(QStringLiteral("Missing or empty <Version> tag in %1.").arg(file.fileName()));

        fillDefaults(settings);
        return settings;
    }

    static void fillDefaults(Settings &settings)
    {
        if (!settings.containsValue(Keys::InstallerApplicationIcon))
            settings.setValue(Keys::InstallerApplicationIcon, QStringLiteral(":/installer"));
        if (!settings.containsValue(Keys::InstallerWindowIcon))
            settings.setValue(Keys::InstallerWindowIcon, QString(QStringLiteral(":/installer") + iconFileSuffix));
        if (!settings.containsValue(Keys::RemoveTargetDir))
            settings.setValue(Keys::RemoveTargetDir, QStringLiteral("true"));

        if (settings.value(Keys::MaintenanceToolName).toString().isEmpty()) {
            const QString legacy = settings.value(QStringLiteral("UninstallerName")).toString();
            settings.setValue(Keys::MaintenanceToolName,
                              legacy.isEmpty() ? QStringLiteral("maintenancetool") : legacy);
        }
        if (settings.value(Keys::TargetConfigurationFile).toString().isEmpty())
            settings.setValue(Keys::TargetConfigurationFile, QStringLiteral("components.xml"));
        if (settings.value(Keys::MaintenanceToolIniFile).toString().isEmpty()) {
            const QString legacy = settings.value(QStringLiteral("UninstallerIniFile")).toString();
            settings.setValue(Keys::MaintenanceToolIniFile, legacy.isEmpty()
                              ? settings.maintenanceToolName() + QLatin1String(".ini") : legacy);
        }

        const auto defaultFlag = [&settings](QLatin1String key, bool value) {
            if (!settings.containsValue(key))
                settings.setValue(key, value);
        };
        defaultFlag(Keys::DependsOnLocalInstallerBinary, false);
        defaultFlag(Keys::RepositorySettingsPageVisible, true);
        defaultFlag(Keys::CreateLocalRepository, false);
        defaultFlag(Keys::InstallActionColumnVisible, false);
        defaultFlag(Keys::AllowUnstableComponents, false);
        defaultFlag(Keys::SaveDefaultRepositories, true);
    }
};

Settings Settings::loadFromFile(const QString &path, const QString &prefix, ParseMode mode)
{
    return SettingsReader::load(path, prefix, mode);
}

} // namespace Ostra
