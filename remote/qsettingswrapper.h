#pragma once

#include <remote/remoteobject.h>

#include <QtCore/QSettings>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

namespace Ostra {

// A QSettings that, when it goes away, writes its file out and, when the file
// did not exist before this object, makes it readable for group and others:
// a file written by the elevated server is then readable by every user, and
// the permissions of files that were already there are left as they are.
class PermissionSettings : public QSettings
{
    Q_OBJECT
    Q_DISABLE_COPY(PermissionSettings)

public:
    PermissionSettings(const QString &organization, const QString &application = QString());
    PermissionSettings(Scope scope, const QString &organization,
                       const QString &application = QString());
    PermissionSettings(Format format, Scope scope, const QString &organization,
                       const QString &application = QString());
    PermissionSettings(const QString &fileName, Format format);
    ~PermissionSettings() override;

private:
    bool m_fileExisted;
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
    bool createRemote() const;
    template <typename R, typename Local, typename... Args>
    R forward(const char *operation, Local local, const Args &...args) const;

    QSettingsWrapperPrivate *const d;
};

} // namespace Ostra
