#include <foundation/verbosewriteradminoutput.h>

#include <core/packagemanagercore.h>
#include <remote/remoteclient.h>
#include <remote/remotefileengine.h>

namespace Ostra {

bool VerboseWriterAdminOutput::write(const QString &fileName, QIODevice::OpenMode openMode,
                                     const QByteArray &data)
{
    bool gainedAdminRights = false;
    if (!RemoteClient::instance().isActive()) {
        m_core->gainAdminRights();
        gainedAdminRights = true;
    }

    RemoteFileEngine file;
    file.setFileName(fileName);
    const bool opened = file.open(openMode);
    if (opened) {
        file.write(data.constData(), data.size());
        file.close();
    }

    if (gainedAdminRights)
        m_core->dropAdminRights();
    return opened;
}

} // namespace Ostra
