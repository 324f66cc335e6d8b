// The parts of a component that reach its scripts: loading and calling the
// component scripts, the script-made operations, forms, translations and
// licence texts.

#include "component.h"

#include "component_p.h"

#include <components/scriptengine.h>
#include <core/packagemanagercore.h>
#include <formats/abstractarchive.h>
#include <formats/archivefactory.h>
#include <foundation/errors.h>
#include <foundation/loggingcategories.h>
#include <foundation/settings.h>
#include <foundation/utils.h>
#include <operations/updateoperation.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QTranslator>
#include <QtUiTools/QUiLoader>
#include <QtWidgets/QApplication>

#include <memory>

namespace Ostra {

namespace {

const QString InstallerScheme = QStringLiteral("installer://");

QString cacheHint()
{
    return Component::tr("This may be solved by restarting the application after clearing the "
                         "cache from:");
}

QString localCachePath(PackageManagerCore *core)
{
    return core ? core->installerSettings().localCachePath() : QString();
}

// A checksum file beside its archive ("x.7z.sha1" next to "x.7z") is no
// part of the payload.
bool isChecksumOfExistingFile(const QString &path)
{
    const QFileInfo info(path);
    if (info.suffix() != QLatin1String("sha1"))
        return false;
    // isFile, not exists: the binary content reports a missing resource of
    // a known collection as an existing directory.
    return QFileInfo(info.path() + QLatin1Char('/') + info.completeBaseName()).isFile();
}

QString uiLanguage()
{
    const QStringList languages = QLocale().uiLanguages();
    return languages.isEmpty() ? QStringLiteral("en")
                               : QString(languages.constFirst()).replace(QLatin1Char('_'), QLatin1Char('-'));
}

QFileInfoList matchingFiles(const QString &directory, const QStringList &names)
{
    return QDir(directory).entryInfoList(names, QDir::Files);
}

QUiLoader &formLoader()
{
    static QUiLoader loader;
    static const bool prepared = [] {
        loader.setTranslationEnabled(true);
        loader.setLanguageChangeEnabled(true);
        return true;
    }();
    Q_UNUSED(prepared)
    return loader;
}

} // namespace

QString Component::scriptInjection(const QString &componentName)
{
    QString literal = QStringLiteral("'");
    for (const QChar c : componentName) {
        switch (c.unicode()) {
        case '\\': literal += QLatin1String("\\\\"); break;
        case '\'': literal += QLatin1String("\\'"); break;
        case '"': literal += QLatin1String("\\\""); break;
        case '\n': literal += QLatin1String("\\n"); break;
        case '\r': literal += QLatin1String("\\r"); break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x2028 || c.unicode() == 0x2029)
                literal += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                literal += c;
        }
    }
    literal += QLatin1Char('\'');
    return QStringLiteral("var component = installer.componentByName(%1); component.name;")
        .arg(literal);
}

// -- script calls

QJSValue Component::callScriptMethod(const QString &name, const QJSValueList &arguments) const
{
    if (!d->m_core)
        return QJSValue(QJSValue::UndefinedValue);
    const bool postLoadHasIt = !d->postLoadScriptComponent.isUndefined()
        && d->postLoadScriptComponent.property(name).isCallable();
    const QJSValue &target = postLoadHasIt ? d->postLoadScriptComponent : d->scriptComponent;
    if (!target.isObject())
        return QJSValue(QJSValue::UndefinedValue);
    return d->m_core->componentScriptEngine()->invokeScriptFunction(target, name, arguments);
}

void Component::loadComponentScript(bool postLoad)
{
    const QString key = postLoad ? QStringLiteral("postLoadScript") : QStringLiteral("installScript");
    const QString fileName = d->m_scripts.value(key).toString();
    if (fileName.isEmpty())
        return;
    loadComponentScriptFile(
        QStringLiteral("%1/%2/%3").arg(localMetadataPath(), name(), fileName), postLoad);
}

void Component::loadComponentScriptFile(const QString &fileName, bool postLoad)
{
    if (!d->m_core)
        throw Error(tr("A component without a core cannot load scripts."));
    try {
        const QJSValue object = d->m_core->componentScriptEngine()->loadScriptObject(
            QStringLiteral("Component"), fileName, scriptInjection(name()));
        (postLoad ? d->postLoadScriptComponent : d->scriptComponent) = object;
    } catch (const Error &error) {
        qCWarning(lcDeveloperBuild).noquote() << error.message();
        markUnstable(ScriptLoadingFailed, error.message());
        if (postLoad || !d->m_core->installerSettings().allowUnstableComponents())
            throw Error(error.message());
    }
    emit loaded();
    callRetranslateUi();
}

void Component::callRetranslateUi()
{
    callScriptMethod(QStringLiteral("retranslateUi"));
}

bool Component::callValidatorCallback()
{
    if (validatorCallbackName.isEmpty())
        return true;
    return callScriptMethod(validatorCallbackName).toBool();
}

void Component::setValidatorCallbackName(const QString &name)
{
    validatorCallbackName = name;
}

void Component::beginInstallation()
{
    callScriptMethod(QStringLiteral("beginInstallation"));
}

// -- operations made through the script

QStringList Component::archives() const
{
    const QString directory = InstallerScheme + name() + QLatin1Char('/');
    const QString version = value(QStringLiteral("Version"));
    QStringList result;
    const QStringList entries = QDir(directory).entryList(QDir::NoFilter, QDir::Unsorted);
    for (const QString &entry : entries) {
        if (entry.contains(version))
            result.append(directory + entry);
    }
    return result;
}

void Component::createOperations()
{
    // The default runs only when the script has no createOperations (or
    // this call comes from inside the script's own one).
    if (callScriptMethod(QStringLiteral("createOperations")).isUndefined()) {
        collectExtractTargets();
        const QStringList archiveList = archives();
        for (const QString &archive : archiveList)
            createOperationsForArchive(archive);
        createMetadataOperations();
    }
    d->operationsCreated = true;
}

void Component::collectExtractTargets()
{
    for (const auto &operation : std::as_const(metadataOperations)) {
        if (operation.first != QLatin1String("Extract"))
            continue;
        const QStringList arguments = operation.second.toStringList();
        if (arguments.size() == 2) {
            archiveTargetDirectories.insert(
                QStringLiteral("installer://%1/%2")
                    .arg(name(), value(QStringLiteral("Version")) + arguments.at(1)),
                arguments.at(0));
        } else if (arguments.size() == 1) {
            defaultArchiveTargetDirectory = arguments.at(0);
        }
    }
}

void Component::createMetadataOperations()
{
    for (const auto &operation : std::as_const(metadataOperations)) {
        if (operation.first != QLatin1String("Extract"))
            addOperation(operation.first, operation.second.toStringList());
    }
}

void Component::createOperationsForArchive(const QString &archive)
{
    if (isChecksumOfExistingFile(archive))
        return;
    if (!callScriptMethod(QStringLiteral("createOperationsForArchive"), { QJSValue(archive) })
             .isUndefined()) {
        return;
    }
    std::unique_ptr<AbstractArchive> handler(ArchiveFactory::instance().create(archive));
    const bool isArchive = handler && handler->open(QIODevice::ReadOnly) && handler->isSupported();
    handler.reset();
    if (!isArchive) {
        createOperationsForPath(archive);
        return;
    }
    addOperation(QStringLiteral("Extract"),
                 { archive, archiveTargetDirectories.value(archive, defaultArchiveTargetDirectory) });
}

void Component::createOperationsForPath(const QString &path)
{
    if (isChecksumOfExistingFile(path))
        return;
    if (!callScriptMethod(QStringLiteral("createOperationsForPath"), { QJSValue(path) })
             .isUndefined()) {
        return;
    }
    const QString target = QStringLiteral("@TargetDir@%1")
                               .arg(path.mid(InstallerScheme.size() + name().size()));
    const QFileInfo info(path);
    if (info.isFile()) {
        addOperation(QStringLiteral("Copy"), { path, target });
    } else if (info.isDir()) {
        QCoreApplication::processEvents();
        addOperation(QStringLiteral("Mkdir"), { target });
        const QFileInfoList entries =
            QDir(path).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        for (const QFileInfo &entry : entries)
            createOperationsForPath(entry.filePath());
    }
}

namespace {

// The operation name and its arguments of a script call: the values in
// order, arrays replaced by their elements; the unused trailing values are
// undefined and end the list.
QStringList scriptOperationCall(std::initializer_list<const QJSValue *> values)
{
    QList<const QJSValue *> given(values);
    while (!given.isEmpty() && given.constLast()->isUndefined())
        given.removeLast();
    QStringList list;
    for (const QJSValue *value : std::as_const(given)) {
        if (value->isArray()) {
            const int length = value->property(QStringLiteral("length")).toInt();
            for (int i = 0; i < length; ++i)
                list.append(value->property(quint32(i)).toString());
        } else {
            list.append(value->toString());
        }
    }
    return list;
}

} // namespace

bool Component::addOperation(const QJSValue &name,
                             const QJSValue &a1,
                             const QJSValue &a2,
                             const QJSValue &a3,
                             const QJSValue &a4,
                             const QJSValue &a5,
                             const QJSValue &a6,
                             const QJSValue &a7,
                             const QJSValue &a8,
                             const QJSValue &a9,
                             const QJSValue &a10,
                             const QJSValue &a11,
                             const QJSValue &a12,
                             const QJSValue &a13,
                             const QJSValue &a14,
                             const QJSValue &a15,
                             const QJSValue &a16,
                             const QJSValue &a17,
                             const QJSValue &a18,
                             const QJSValue &a19,
                             const QJSValue &a20)
{
    const QStringList call = scriptOperationCall({ &name, &a1, &a2, &a3, &a4, &a5, &a6, &a7, &a8, &a9, &a10, &a11, &a12, &a13, &a14, &a15, &a16, &a17, &a18, &a19, &a20 });
    if (call.size() < 2)
        return false;
    return addOperation(call.constFirst(), call.mid(1));
}

bool Component::addElevatedOperation(const QJSValue &name,
                                     const QJSValue &a1,
                                     const QJSValue &a2,
                                     const QJSValue &a3,
                                     const QJSValue &a4,
                                     const QJSValue &a5,
                                     const QJSValue &a6,
                                     const QJSValue &a7,
                                     const QJSValue &a8,
                                     const QJSValue &a9,
                                     const QJSValue &a10,
                                     const QJSValue &a11,
                                     const QJSValue &a12,
                                     const QJSValue &a13,
                                     const QJSValue &a14,
                                     const QJSValue &a15,
                                     const QJSValue &a16,
                                     const QJSValue &a17,
                                     const QJSValue &a18,
                                     const QJSValue &a19,
                                     const QJSValue &a20)
{
    const QStringList call = scriptOperationCall({ &name, &a1, &a2, &a3, &a4, &a5, &a6, &a7, &a8, &a9, &a10, &a11, &a12, &a13, &a14, &a15, &a16, &a17, &a18, &a19, &a20 });
    if (call.size() < 2)
        return false;
    return addElevatedOperation(call.constFirst(), call.mid(1));
}

// -- user interfaces

QWidget *Component::userInterface(const QString &name) const
{
    return d->m_userInterfaces.value(name).data();
}

QStringList Component::userInterfaces() const
{
    return d->m_userInterfaces.keys();
}

void Component::loadUserInterfaces(const QString &directory, const QStringList &names)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    const QFileInfoList files = matchingFiles(directory, names);
    for (const QFileInfo &info : files) {
        QFile file(info.absoluteFilePath());
        if (!file.open(QIODevice::ReadOnly)) {
            throw Error(tr("Cannot open the requested UI file \"%1\": %2.\n\n%3 \"%4\"")
                            .arg(info.fileName(), file.errorString(), cacheHint(),
                                 localCachePath(d->m_core)));
        }
        QUiLoader &loader = formLoader();
        QWidget *widget = loader.load(&file, nullptr);
        if (!widget) {
            throw Error(tr("Cannot load the requested UI file \"%1\": %2.\n\n%3 \"%4\"")
                            .arg(info.fileName(), loader.errorString(), cacheHint(),
                                 localCachePath(d->m_core)));
        }
        if (d->m_core)
            d->m_core->componentScriptEngine()->wrapObject(widget);
        // A later form of the same object name replaces the earlier one.
        if (QWidget *previous = d->m_userInterfaces.value(widget->objectName()).data())
            delete previous;
        d->m_userInterfaces.insert(widget->objectName(), widget);
    }
}

// -- translations

void Component::loadTranslations(const QString &directory, const QStringList &names)
{
    const QString language = uiLanguage();
    const QStringList configured = d->m_core ? d->m_core->installerSettings().translations()
                                             : QStringList();
    const QFileInfoList files = matchingFiles(directory, names);
    for (const QFileInfo &info : files) {
        const QString baseName = info.baseName();
        bool take = false;
        if (!configured.isEmpty()) {
            const QString prefix = QLatin1String("okt_") + baseName;
            take = std::any_of(configured.cbegin(), configured.cend(), [&prefix](const QString &entry) {
                return entry.startsWith(prefix, Qt::CaseInsensitive);
            });
        } else {
            take = language.startsWith(baseName, Qt::CaseInsensitive);
        }
        if (!take)
            continue;
        auto *translator = new QTranslator(this);
        if (translator->load(info.absoluteFilePath()))
            QCoreApplication::installTranslator(translator);
        else
            delete translator;
    }
}

// -- licences

namespace {

// The locale names a localized file may carry, most specific first. Qt lists
// the user's languages with a script ("de-Latn-DE", "de-DE", "de"): every
// listed language is tried before any of them is shortened, so that
// license_de-DE.txt wins over license_de.txt for a German user in Germany.
// The list ends before the first English language, which uses the plain file.
QStringList licenseLocaleNames()
{
    QStringList languages;
    const QStringList uiLanguages = QLocale().uiLanguages();
    for (QString language : uiLanguages) {
        language.replace(QLatin1Char('_'), QLatin1Char('-'));
        if (QLocale(language).language() == QLocale::English)
            break;
        languages.append(language);
    }
    QStringList names = languages;
    for (const QString &language : std::as_const(languages)) {
        const QStringList fallbacks = localeFallbackNames(language);
        for (const QString &fallback : fallbacks) {
            if (!names.contains(fallback))
                names.append(fallback);
        }
    }
    return names;
}

} // namespace

void Component::loadLicenses(const QString &directory, const QHash<QString, QVariant> &licenseHash)
{
    const QStringList localeNames = licenseLocaleNames();
    for (auto it = licenseHash.cbegin(); it != licenseHash.cend(); ++it) {
        QVariantMap license = it.value().toMap();
        const QString fileName = license.value(QStringLiteral("file")).toString();
        const QFileInfo plain(directory + fileName);
        QString path = plain.filePath();
        for (const QString &localeName : localeNames) {
            const QString candidate = QStringLiteral("%1%2_%3.%4")
                                          .arg(directory, plain.baseName(), localeName, plain.completeSuffix());
            if (QFileInfo::exists(candidate)) {
                path = candidate;
                break;
            }
        }

        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            throw Error(tr("Cannot open the requested license file \"%1\": %2.\n\n%3 \"%4\"")
                            .arg(path, file.errorString(), cacheHint(),
                                 localCachePath(d->m_core)));
        }
        license.insert(QStringLiteral("content"), QString::fromUtf8(file.readAll()));
        d->m_licenses.insert(it.key(), license);
    }
}

} // namespace Ostra
