#pragma once

#include <repositories/abstracttask.h>

namespace NyUpdater {

class UpdatesInfo;

// Parses one Updates.xml on a pool thread.
class ParseXmlFilesTask : public Ostra::AbstractTask<void>
{
    Q_OBJECT
    Q_DISABLE_COPY(ParseXmlFilesTask)

public:
    explicit ParseXmlFilesTask(UpdatesInfo *info) : m_info(info) {}

    void perform(QFutureInterface<void> &fi) override;

private:
    UpdatesInfo *m_info;
};

} // namespace NyUpdater
