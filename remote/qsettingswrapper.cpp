#include "qsettingswrapper.h"

#include <QtCore/QFile>

// Calls act on the local settings object. The elevated server is not part of
// this build yet, so the remote client never becomes active.

namespace Ostra {

PermissionSettings::~PermissionSettings()
{
    const QString file = fileName();
    if (file.isEmpty())
        return;
    sync();
    QFile settingsFile(file);
    if (settingsFile.exists())
        settingsFile.setPermissions(settingsFile.permissions() | QFileDevice::ReadGroup | QFileDevice::ReadOther);
}

class QSettingsWrapperPrivate
{
public:
    template <typename... Args>
    explicit QSettingsWrapperPrivate(const Args &...args)
        : m_settings(args...)
    {}

    PermissionSettings m_settings;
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
}

QSettingsWrapper::~QSettingsWrapper()
{
    delete d;
}

QString QSettingsWrapper::applicationName() const { return d->m_settings.applicationName(); }
void QSettingsWrapper::beginGroup(const QString &prefix) { d->m_settings.beginGroup(prefix); }
int QSettingsWrapper::beginReadArray(const QString &prefix) { return d->m_settings.beginReadArray(prefix); }
void QSettingsWrapper::beginWriteArray(const QString &prefix, int size) { d->m_settings.beginWriteArray(prefix, size); }
void QSettingsWrapper::clear() { d->m_settings.clear(); }
bool QSettingsWrapper::contains(const QString &key) const { return d->m_settings.contains(key); }
void QSettingsWrapper::endArray() { d->m_settings.endArray(); }
void QSettingsWrapper::endGroup() { d->m_settings.endGroup(); }
bool QSettingsWrapper::fallbacksEnabled() const { return d->m_settings.fallbacksEnabled(); }
QString QSettingsWrapper::fileName() const { return d->m_settings.fileName(); }
QSettings::Format QSettingsWrapper::format() const { return d->m_settings.format(); }
QString QSettingsWrapper::group() const { return d->m_settings.group(); }
bool QSettingsWrapper::isWritable() const { return d->m_settings.isWritable(); }
QString QSettingsWrapper::organizationName() const { return d->m_settings.organizationName(); }
void QSettingsWrapper::remove(const QString &key) { d->m_settings.remove(key); }
QSettings::Scope QSettingsWrapper::scope() const { return d->m_settings.scope(); }
void QSettingsWrapper::setArrayIndex(int i) { d->m_settings.setArrayIndex(i); }
void QSettingsWrapper::setFallbacksEnabled(bool b) { d->m_settings.setFallbacksEnabled(b); }
QSettings::Status QSettingsWrapper::status() const { return d->m_settings.status(); }
void QSettingsWrapper::sync() { d->m_settings.sync(); }
void QSettingsWrapper::setValue(const QString &key, const QVariant &value) { d->m_settings.setValue(key, value); }
QVariant QSettingsWrapper::value(const QString &key, const QVariant &defaultValue) const
{
    return d->m_settings.value(key, defaultValue);
}
QVariant QSettingsWrapper::value(const QString &key) const { return d->m_settings.value(key); }
QStringList QSettingsWrapper::allKeys() const { return d->m_settings.allKeys(); }
QStringList QSettingsWrapper::childGroups() const { return d->m_settings.childGroups(); }
QStringList QSettingsWrapper::childKeys() const { return d->m_settings.childKeys(); }

} // namespace Ostra
