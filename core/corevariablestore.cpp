/*
 * Holds the installer's variables on top of the settings from its configuration file and replaces
 * "@Name@" in text by their values. The constructor fills the store in order of precedence: given
 * parameters, built-in defaults, then configuration values, each added only where the name is
 * still free. Lookups try the variables first and the settings second. Both substitute() overloads
 * resolve names through lookUp(), which warns once per unknown name.
 */
#include "corevariablestore.h"

#include <foundation/buildinfo.h>
#include <foundation/errors.h>
#include <foundation/loggingcategories.h>
#include <foundation/utils.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryFile>

#include <algorithm>

namespace Ostra {

// Handled apart by value() and lookUp().
static const QString targetDirKey = QStringLiteral("TargetDir");

CoreVariableStore::CoreVariableStore(const QHash<QString, QString> &parameters, bool isInstaller)
{
    // Must come first: addIfAbsent() below never replaces a value given here.
    setValues(parameters);

    // Names are case-sensitive, so both spellings are stored.
    addIfAbsent(QStringLiteral("rootDir"), QDir::rootPath());
    addIfAbsent(QStringLiteral("RootDir"), QDir::rootPath());
    addIfAbsent(QStringLiteral("homeDir"), QDir::homePath());
    addIfAbsent(QStringLiteral("HomeDir"), QDir::homePath());
    for (const char *name : { "ApplicationsDir", "ApplicationsDirUser", "ApplicationsDirX86", "ApplicationsDirX64" })
        addIfAbsent(QString::fromLatin1(name), QStringLiteral("/opt"));
    addIfAbsent(QStringLiteral("FrameworkVersion"), frameworkVersion());
    addIfAbsent(QStringLiteral("OKT_VERSION_STR"), frameworkVersion());
    addIfAbsent(QStringLiteral("InstallerDirPath"), QCoreApplication::applicationDirPath());
    addIfAbsent(QStringLiteral("InstallerFilePath"), QCoreApplication::applicationFilePath());
    addIfAbsent(QStringLiteral("os"), QStringLiteral("x11"));

    m_configurationFile = QStringLiteral(":/metadata/installer-config/config.xml");
    if (!isInstaller && !QFileInfo::exists(m_configurationFile)) {
        // A maintenance tool whose data file cannot be read (it may only
        // purge): the defaults, under the tool's own name.
        QTemporaryFile standIn;
        // Escaped because the name becomes XML text, where a bare "&" would make the file
        // unreadable.
        const QByteArray name = QCoreApplication::applicationName().toHtmlEscaped().toUtf8();
        if (!standIn.open()
            || standIn.write("<Installer><Name>" + name + "</Name><Version>1.0</Version><MaintenanceToolName>"
                              + name + "</MaintenanceToolName></Installer>\n") < 0
            || !standIn.flush()) {
            throw Error(QStringLiteral("Cannot write a temporary file: %1").arg(standIn.errorString()));
        }
        // Loaded inside this block because the temporary file is removed when it ends; the flush
        // above makes the text visible to a reader that opens the file by name.
        m_settings = Settings::loadFromFile(standIn.fileName(), QString(), Settings::Relaxed);
    } else {
        m_settings = Settings::loadFromFile(m_configurationFile, QFileInfo(m_configurationFile).absolutePath(),
                                            Settings::Relaxed);
    }

    // Variable and configuration key can differ, as with "Url" and "ProductUrl". An empty setting
    // still creates a variable, with empty text.
    const auto fromConfig = [this](const char *variable, const char *configKey) {
        addIfAbsent(QString::fromLatin1(variable), m_settings.value(QString::fromLatin1(configKey)).toString());
    };
    fromConfig("ProductName", "Name");
    fromConfig("ProductVersion", "Version");
    fromConfig("Title", "Title");
    fromConfig("Publisher", "Publisher");
    fromConfig("Url", "ProductUrl");
    fromConfig("Logo", "Logo");
    fromConfig("Watermark", "Watermark");
    fromConfig("Banner", "Banner");
    fromConfig("PageListPixmap", "PageListPixmap");
    const QString runProgramDescription = m_settings.value(QStringLiteral("RunProgramDescription")).toString();
    if (!runProgramDescription.isEmpty())
        addIfAbsent(QStringLiteral("RunProgramDescription"), runProgramDescription);
    if (isInstaller) {
        // Expanded only now, so that it can use the variables set above: "@HomeDir@/app" becomes
        // "/home/u/app" when the home directory is "/home/u". "StartMenuDir" can in turn refer to
        // the target directory.
        addIfAbsent(targetDirKey, substitute(m_settings.value(targetDirKey).toString()));
        addIfAbsent(QStringLiteral("TargetConfigurationFile"),
                    m_settings.value(QStringLiteral("TargetConfigurationFile")).toString());
        addIfAbsent(QStringLiteral("StartMenuDir"),
                    substitute(m_settings.value(QStringLiteral("StartMenuDir")).toString()));
    } else {
        // A maintenance tool takes the directory it runs from as its target.
        addIfAbsent(targetDirKey, QCoreApplication::applicationDirPath());
    }
    addIfAbsent(QStringLiteral("RemoveTargetDir"),
                substitute(m_settings.value(QStringLiteral("RemoveTargetDir")).toString()));
}

QVariant CoreVariableStore::value(const QString &name, const QVariant &defaultValue) const
{
    if (name == targetDirKey) {
        // An empty target directory counts as unset and falls back on the settings, whereas any
        // other variable is returned even when empty.
        QString dir = m_variables.value(name);
        if (dir.isEmpty())
            dir = substitute(m_settings.value(name, defaultValue).toString());
        // "~/apps" becomes "/home/u/apps"; a "~" elsewhere, or without the slash, stays as it is.
        if (dir.startsWith(QLatin1String("~/")))
            dir = QDir::home().absoluteFilePath(dir.mid(2));
        return dir;
    }
    const auto it = m_variables.constFind(name);
    if (it != m_variables.constEnd())
        return *it;
    return m_settings.value(name, defaultValue);
}

bool CoreVariableStore::contains(const QString &name) const
{
    return m_variables.contains(name) || m_settings.containsValue(name);
}

// The result tells whether anything changed. A new name counts as a change even with an empty
// value.
bool CoreVariableStore::setValue(const QString &name, const QString &value)
{
    const auto it = m_variables.find(name);
    if (it != m_variables.end() && *it == value)
        return false;
    m_variables.insert(name, value);
    return true;
}

// Replaces existing values and, unlike setValue(), does not report changes.
void CoreVariableStore::setValues(const QHash<QString, QString> &values)
{
    m_variables.insert(values);
}

// A name stored with an empty value counts as present and is kept.
void CoreVariableStore::addIfAbsent(const QString &name, const QString &value)
{
    if (!m_variables.contains(name))
        m_variables.insert(name, value);
}

// Several names can hold the same value, as "rootDir" and "RootDir" do by default; which one is
// returned is then unspecified. Empty when there is none.
QString CoreVariableStore::key(const QString &value) const
{
    return m_variables.key(value);
}

QStringList CoreVariableStore::keys() const
{
    return m_variables.keys();
}

bool CoreVariableStore::lookUp(const QString &name, QString *value) const
{
    // The target directory counts as known even when nothing is stored for it.
    if (name == targetDirKey || contains(name)) {
        *value = this->value(name, QString()).toString();
        return true;
    }
    // Text such as "a@example.org, b@example.org" has a "name" with blanks:
    // no one meant a variable there.
    const bool looksLikeAName = std::none_of(name.cbegin(), name.cend(),
                                             [](QChar c) { return c.isSpace(); });
    if (looksLikeAName && !m_unknownNames.contains(name)) {
        // Remembered so that a name used many times is logged once.
        m_unknownNames.insert(name);
        qCWarning(lcInstallerInstallLog).noquote()
            << QStringLiteral("No variable is called \"%1\": \"@%1@\" is left as written "
                              "(write \"@@\" for a literal \"@\").").arg(name);
    }
    return false;
}

QString CoreVariableStore::substitute(const QString &text) const
{
    return expandDelimited(text, QLatin1Char('@'), [this](const QString &name) -> std::optional<QString> {
        QString value;
        // "@@" arrives as an empty name and yields a single "@"; an empty optional marks a name
        // that is not replaced.
        if (name.isEmpty())
            return QStringLiteral("@");
        if (!lookUp(name, &value))
            return std::nullopt;
        return value;
    });
}

// Names and values pass through the local 8-bit encoding, so characters outside it do not survive.
QByteArray CoreVariableStore::substitute(const QByteArray &bytes) const
{
    return expandDelimited(bytes, '@', [this](const QByteArray &name) -> std::optional<QByteArray> {
        QString value;
        if (name.isEmpty())
            return QByteArray("@");
        if (!lookUp(QString::fromLocal8Bit(name), &value))
            return std::nullopt;
        return value.toLocal8Bit();
    });
}

// Drops the built-in defaults too, and lets unknown names be logged again.
void CoreVariableStore::clear()
{
    m_variables.clear();
    m_settings = Settings();
    m_unknownNames.clear();
}

} // namespace Ostra
