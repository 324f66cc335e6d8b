#include <repositories/parsexmlfilestask.h>

#include <repositories/updatesinfo.h>

namespace NyUpdater {

void ParseXmlFilesTask::perform(QFutureInterface<void> &fi)
{
    fi.reportStarted();
    if (!fi.isCanceled())
        m_info->parse();
    fi.reportFinished();
}

} // namespace NyUpdater
