#pragma once

#include <remote/remoteobject.h>

#include <QtCore/QSettings>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

namespace Ostra {

// A QSettings that, when it goes away, writes its file out and makes it
// readable for group and others.
class PermissionSettings : public QSettings
{
    Q_OBJECT
    Q_DISABLE_COPY(PermissionSettings)

public:
    using QSettings::QSettings;
    ~PermissionSettings() override;
};

class QSettingsWrapperPrivate;

// A settings store that is local or, while the remote client is active, held
// by the elevated server.
class QSettingsWrapper : public RemoteObject
{
    Q_OBJECT
    Q_DISABLE_COPY(QSettingsWrapper)

public:
    QSettingsWrapper(const QString &organization, const QString &application = QString(),
                     QObject *parent = nullptr);
    QSettingsWrapper(QSettings::Scope scope, const QString &organization,
                     const QString &application = QString(), QObject *parent = nullptr);
    QSettingsWrapper(QSettings::Format format, QSettings::Scope scope, const QString &organization,
                     const QString &application = QString(), QObject *parent = nullptr);
    QSettingsWrapper(const QString &fileName, QSettings::Format format, QObject *parent = nullptr);
    ~QSettingsWrapper() override;

    QString applicationName() const;
    void beginGroup(const QString &prefix);
    int beginReadArray(const QString &prefix);
    void beginWriteArray(const QString &prefix, int size = -1);
    void clear();
    bool contains(const QString &key) const;
    void endArray();
    void endGroup();
    bool fallbacksEnabled() const;
    QString fileName() const;
    QSettings::Format format() const;
    QString group() const;
    bool isWritable() const;
    QString organizationName() const;
    void remove(const QString &key);
    QSettings::Scope scope() const;
    void setArrayIndex(int i);
    void setFallbacksEnabled(bool b);
    QSettings::Status status() const;
    void sync();
    void setValue(const QString &key, const QVariant &value);
    QVariant value(const QString &key, const QVariant &defaultValue) const;
    QVariant value(const QString &key) const;
    QStringList allKeys() const;
    QStringList childGroups() const;
    QStringList childKeys() const;

private:
    QSettingsWrapperPrivate *const d;
};

} // namespace Ostra
