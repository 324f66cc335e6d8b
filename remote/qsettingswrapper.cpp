#include "qsettingswrapper.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace Ostra {

// PermissionSettings

PermissionSettings::PermissionSettings(const QString &organization, const QString &application)
    : QSettings(organization, application)
    , m_fileExisted(QFileInfo::exists(fileName()))
{
}

PermissionSettings::PermissionSettings(Scope scope, const QString &organization,
                                       const QString &application)
    : QSettings(scope, organization, application)
    , m_fileExisted(QFileInfo::exists(fileName()))
{
}

PermissionSettings::PermissionSettings(Format format, Scope scope, const QString &organization,
                                       const QString &application)
    : QSettings(format, scope, organization, application)
    , m_fileExisted(QFileInfo::exists(fileName()))
{
}

PermissionSettings::PermissionSettings(const QString &fileName, Format format)
    : QSettings(fileName, format)
    , m_fileExisted(QFileInfo::exists(fileName))
{
}

PermissionSettings::~PermissionSettings()
{
    const QString file = fileName();
    if (file.isEmpty())
        return;
    sync();
    if (m_fileExisted)
        return;
    QFile settingsFile(file);
    if (settingsFile.exists())
        settingsFile.setPermissions(settingsFile.permissions() | QFileDevice::ReadGroup | QFileDevice::ReadOther);
}

// QSettingsWrapper

class QSettingsWrapperPrivate
{
public:
    template <typename... Args>
    explicit QSettingsWrapperPrivate(const Args &...args)
        : settings(args...)
    {
        applicationName = settings.applicationName();
        organizationName = settings.organizationName();
        scope = settings.scope();
        format = settings.format();
    }

    QString fileName;
    QString applicationName;
    QString organizationName;
    int scope = QSettings::UserScope;
    int format = QSettings::NativeFormat;
    PermissionSettings settings;
};

QSettingsWrapper::QSettingsWrapper(const QString &organization, const QString &application, QObject *parent)
    : RemoteObject(QStringLiteral("QSettings"), parent)
    , d(new QSettingsWrapperPrivate(organization, application))
{
}

QSettingsWrapper::QSettingsWrapper(QSettings::Scope scope, const QString &organization,
                                   const QString &application, QObject *parent)
    : RemoteObject(QStringLiteral("QSettings"), parent)
    , d(new QSettingsWrapperPrivate(scope, organization, application))
{
}

QSettingsWrapper::QSettingsWrapper(QSettings::Format format, QSettings::Scope scope,
                                   const QString &organization, const QString &application, QObject *parent)
    : RemoteObject(QStringLiteral("QSettings"), parent)
    , d(new QSettingsWrapperPrivate(format, scope, organization, application))
{
}

QSettingsWrapper::QSettingsWrapper(const QString &fileName, QSettings::Format format, QObject *parent)
    : RemoteObject(QStringLiteral("QSettings"), parent)
    , d(new QSettingsWrapperPrivate(fileName, format))
{
    d->fileName = fileName;
}

QSettingsWrapper::~QSettingsWrapper()
{
    delete d;
}

bool QSettingsWrapper::createRemote() const
{
    return const_cast<QSettingsWrapper *>(this)->connectAndCreate(
        { d->applicationName, d->organizationName, d->scope, d->format, d->fileName });
}

// Each operation goes to the server-side settings while the client is
// active, else to the local settings object.
template <typename R, typename Local, typename... Args>
R QSettingsWrapper::forward(const char *operation, Local local, const Args &...args) const
{
    if (createRemote())
        return callRemote<R>(QLatin1String("QSettings::") + QLatin1String(operation), args...);
    return local();
}

QString QSettingsWrapper::applicationName() const
{
    return forward<QString>("applicationName", [&] { return d->settings.applicationName(); });
}

void QSettingsWrapper::beginGroup(const QString &prefix)
{
    forward<void>("beginGroup", [&] { d->settings.beginGroup(prefix); }, prefix);
}

int QSettingsWrapper::beginReadArray(const QString &prefix)
{
    return forward<qint32>("beginReadArray", [&] { return d->settings.beginReadArray(prefix); }, prefix);
}

void QSettingsWrapper::beginWriteArray(const QString &prefix, int size)
{
    forward<void>("beginWriteArray", [&] { d->settings.beginWriteArray(prefix, size); }, prefix,
                  qint32(size));
}

void QSettingsWrapper::clear()
{
    forward<void>("clear", [&] { d->settings.clear(); });
}

bool QSettingsWrapper::contains(const QString &key) const
{
    return forward<bool>("contains", [&] { return d->settings.contains(key); }, key);
}

void QSettingsWrapper::endArray()
{
    forward<void>("endArray", [&] { d->settings.endArray(); });
}

void QSettingsWrapper::endGroup()
{
    forward<void>("endGroup", [&] { d->settings.endGroup(); });
}

bool QSettingsWrapper::fallbacksEnabled() const
{
    return forward<bool>("fallbacksEnabled", [&] { return d->settings.fallbacksEnabled(); });
}

QString QSettingsWrapper::fileName() const
{
    return forward<QString>("fileName", [&] { return d->settings.fileName(); });
}

QSettings::Format QSettingsWrapper::format() const
{
    return d->settings.format();
}

QString QSettingsWrapper::group() const
{
    return forward<QString>("group", [&] { return d->settings.group(); });
}

bool QSettingsWrapper::isWritable() const
{
    return forward<bool>("isWritable", [&] { return d->settings.isWritable(); });
}

QString QSettingsWrapper::organizationName() const
{
    return forward<QString>("organizationName", [&] { return d->settings.organizationName(); });
}

void QSettingsWrapper::remove(const QString &key)
{
    forward<void>("remove", [&] { d->settings.remove(key); }, key);
}

QSettings::Scope QSettingsWrapper::scope() const
{
    return d->settings.scope();
}

void QSettingsWrapper::setArrayIndex(int i)
{
    forward<void>("setArrayIndex", [&] { d->settings.setArrayIndex(i); }, qint32(i));
}

void QSettingsWrapper::setFallbacksEnabled(bool b)
{
    forward<void>("setFallbacksEnabled", [&] { d->settings.setFallbacksEnabled(b); }, b);
}

QSettings::Status QSettingsWrapper::status() const
{
    return QSettings::Status(forward<qint32>("status", [&] { return qint32(d->settings.status()); }));
}

void QSettingsWrapper::sync()
{
    forward<void>("sync", [&] { d->settings.sync(); });
}

void QSettingsWrapper::setValue(const QString &key, const QVariant &value)
{
    forward<void>("setValue", [&] { d->settings.setValue(key, value); }, key, value);
}

QVariant QSettingsWrapper::value(const QString &key, const QVariant &defaultValue) const
{
    return forward<QVariant>("value", [&] { return d->settings.value(key, defaultValue); }, key,
                             defaultValue);
}

QVariant QSettingsWrapper::value(const QString &key) const
{
    return forward<QVariant>("value", [&] { return d->settings.value(key); }, key);
}

QStringList QSettingsWrapper::allKeys() const
{
    return forward<QStringList>("allKeys", [&] { return d->settings.allKeys(); });
}

QStringList QSettingsWrapper::childGroups() const
{
    return forward<QStringList>("childGroups", [&] { return d->settings.childGroups(); });
}

QStringList QSettingsWrapper::childKeys() const
{
    return forward<QStringList>("childKeys", [&] { return d->settings.childKeys(); });
}

} // namespace Ostra
