#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtQml/QJSValue>

namespace Ostra {

class ScriptEngine;

// The script object "QDesktopServices": opening URLs, the standard locations
// (numbered as on its prototype) and a recursive file search.
class QDesktopServicesProxy : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(QDesktopServicesProxy)

public:
    // The engine makes the result arrays; it is not owned.
    explicit QDesktopServicesProxy(ScriptEngine *engine);

    // The URL a script means by text: each doubled, then each single
    // backslash becomes "/", then the text is read as user input (a local
    // path becomes a file URL, a host name gets a scheme).
    static QUrl urlFromScriptText(const QString &text);

public Q_SLOTS:
    bool openUrl(const QString &url) const;
    QString displayName(int location) const;
    QString storageLocation(int location) const;
    // The regular, non-hidden files below path whose names match the wildcard
    // pattern, without following symbolic links: each folder's files, then
    // its subfolders depth first, in file-system order. Every subfolder is
    // entered whatever its name. An empty path names no folder: no files.
    QJSValue findFiles(const QString &path, const QString &pattern);

private:
    ScriptEngine *m_engine;
};

} // namespace Ostra
