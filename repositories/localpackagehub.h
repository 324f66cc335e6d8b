#pragma once

#include <QtCore/QDate>
#include <QtCore/QMap>
#include <QtCore/QPair>
#include <QtCore/QScopedPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace NyUpdater {

// One installed package, as kept in components.xml.
struct LocalPackage
{
    QString name;
    QString title;
    QString description;
    int sortingPriority = 0;
    QPair<QString, bool> treeName { QString(), false }; // tree name, move children
    QString version;
    QString inheritVersionFrom;
    QStringList dependencies;
    QStringList autoDependOn;
    QDate lastUpdateDate; // null when never updated
    QDate installDate;
    bool forcedInstallation = false;
    bool isVirtual = false;
    quint64 size = 0;
    bool checkable = false;
    bool expandedByDefault = false;
    QString contentSha1;
    // Removing what it depends on must not take it away; absent from files
    // written before it was recorded, which read as not essential.
    bool essential = false;
};

// The installed packages of one installation, kept in components.xml in the
// target directory. Saving is explicit and atomic; the destructor saves what
// is still unsaved.
class LocalPackageHub
{
    Q_DISABLE_COPY(LocalPackageHub)

public:
    enum Error {
        NoError = 0,
        FileDoesNotExist = 1,
        CannotOpenFile = 2,
        ParseError = 3,
        InvalidContent = 4
    };

    LocalPackageHub();
    ~LocalPackageHub();

    // True after a successful load and while the file does not exist yet.
    bool isValid() const;
    QString errorString() const;
    int error() const;

    QString fileName() const;
    // A different path is stored and loaded at once.
    void setFileName(const QString &fileName);

    QString applicationName() const;
    void setApplicationName(const QString &name);
    QString applicationVersion() const;
    void setApplicationVersion(const QString &version);

    QMap<QString, LocalPackage> packageMap() const;
    int packageCount() const;
    QStringList packageNames() const;
    QList<LocalPackage> packageList() const;
    LocalPackage packageInfo(const QString &name) const;

    // A known name only gets the new version, today as its update date and
    // whether the new version is essential.
    void insertPackage(const QString &name, const QString &version, const QString &title,
                       const QPair<QString, bool> &treeName, const QString &description,
                       int sortingPriority, const QStringList &dependencies,
                       const QStringList &autoDependencies, bool forcedInstallation,
                       bool virtualComp, quint64 uncompressedSize,
                       const QString &inheritVersionFrom, bool checkable,
                       bool expandedByDefault, const QString &contentSha1, bool essential = false);
    bool removePackage(const QString &name);
    void clearPackages();

    void load();
    // Writes the file when something changed. Returns false when it cannot
    // be written; saveErrorString() then names the file and the cause and
    // the list stays marked as changed.
    bool save();
    // Writes the list, changed or not, to another file (synced to disk), for
    // a caller that renames it over fileName() at its own commit point. The
    // list stays marked as changed until save() or markSaved().
    bool saveAs(const QString &fileName);
    // The list on disk is what the hub holds: the caller renamed the file of
    // saveAs() into place.
    void markSaved();
    QString saveErrorString() const;

private:
    class Private;
    QScopedPointer<Private> d;
};

} // namespace NyUpdater
