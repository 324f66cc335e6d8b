#include <foundation/verbosewriteradminoutput.h>

#include <core/packagemanagercore.h>
#include <remote/remoteclient.h>
#include <remote/remotefileengine.h>

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

namespace Ostra {

bool VerboseWriterAdminOutput::write(const QString &fileName, QIODevice::OpenMode openMode,
                                     const QByteArray &data)
{
    // A folder that is not there (a failed or refused installation left
    // none) takes no log: asking for rights again would only show the user
    // a second authentication for nothing.
    if (!RemoteClient::instance().isActive() && !QFileInfo(fileName).absoluteDir().exists())
        return false;

    bool gainedAdminRights = false;
    if (!RemoteClient::instance().isActive()) {
        m_core->gainAdminRights();
        gainedAdminRights = true;
    }

    RemoteFileEngine file;
    file.setFileName(fileName);
    // A link at the log's path is removed, never written through.
    const bool linkRemoved = !(file.fileFlags(QAbstractFileEngine::LinkType) & QAbstractFileEngine::LinkType)
        || file.remove();
    const bool opened = linkRemoved && file.open(openMode);
    if (opened) {
        file.write(data.constData(), data.size());
        file.close();
    }

    if (gainedAdminRights)
        m_core->dropAdminRights();
    return opened;
}

} // namespace Ostra
