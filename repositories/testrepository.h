#pragma once

#include <repositories/job.h>

#include <foundation/repository.h>
#include <repositories/filetaskitem.h>

#include <QtCore/QFutureWatcher>
#include <QtCore/QTimer>

#include <memory>

namespace Ostra {

class DownloadFileTask;
class PackageManagerCore;

// Checks that one repository can be reached: its Updates.xml must arrive
// within ten seconds and be a well-formed XML document.
class TestRepository : public Job
{
    Q_OBJECT
    Q_DISABLE_COPY(TestRepository)

public:
    explicit TestRepository(PackageManagerCore *core);
    ~TestRepository() override;

    Repository repository() const;
    void setRepository(const Repository &repository);

private Q_SLOTS:
    void doStart() override;
    void doCancel() override;
    void onTimeout();
    void downloadCompleted();

private:
    void reset();

    PackageManagerCore *m_core;
    QTimer m_timer;
    Repository m_repository;
    QFutureWatcher<FileTaskResult> m_xmlTask;
    std::unique_ptr<DownloadFileTask> m_downloadTask;
};

} // namespace Ostra
