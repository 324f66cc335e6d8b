#include <components/desktopservicesproxy.h>

#include <components/scriptengine.h>

#include <QtCore/QDir>
#include <QtCore/QStandardPaths>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>

namespace Ostra {

namespace {

void collectFiles(const QString &path, const QStringList &nameFilters, QStringList *files)
{
    const QDir dir(path);
    const QStringList entries =
        dir.entryList(nameFilters, QDir::Files | QDir::NoSymLinks, QDir::Unsorted);
    for (const QString &entry : entries)
        files->append(path + QLatin1Char('/') + entry);
    const QStringList folders =
        dir.entryList(QDir::Dirs | QDir::NoSymLinks | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString &folder : folders)
        collectFiles(path + QLatin1Char('/') + folder, nameFilters, files);
}

} // namespace

QDesktopServicesProxy::QDesktopServicesProxy(ScriptEngine *engine)
    : m_engine(engine)
{
}

QUrl QDesktopServicesProxy::urlFromScriptText(const QString &text)
{
    QString path = text;
    path.replace(QLatin1String("\\\\"), QLatin1String("/"));
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QUrl::fromUserInput(path);
}

bool QDesktopServicesProxy::openUrl(const QString &url) const
{
    return QDesktopServices::openUrl(urlFromScriptText(url));
}

QString QDesktopServicesProxy::displayName(int location) const
{
    return QStandardPaths::displayName(QStandardPaths::StandardLocation(location));
}

QString QDesktopServicesProxy::storageLocation(int location) const
{
    return QStandardPaths::writableLocation(QStandardPaths::StandardLocation(location));
}

QJSValue QDesktopServicesProxy::findFiles(const QString &path, const QString &pattern)
{
    QStringList files;
    // QDir reads an empty path as the current folder, whose files would then
    // be named as if they lay in the root folder.
    if (!path.isEmpty())
        collectFiles(path, QStringList { pattern }, &files);
    QJSValue array = m_engine->newArray(uint(files.size()));
    for (qsizetype i = 0; i < files.size(); ++i)
        array.setProperty(quint32(i), files.at(i));
    return array;
}

} // namespace Ostra
