#pragma once

#include <repositories/abstracttask.h>

namespace Ostra {

// Unpacks one archive into a directory on a pool thread, optionally leaving
// an empty "<sha1>.sha1" marker beside every unpacked file and removing the
// archive afterwards. Failures are reported as UnzipArchiveException.
class UnzipArchiveTask : public AbstractTask<void>
{
    Q_OBJECT
    Q_DISABLE_COPY(UnzipArchiveTask)

public:
    UnzipArchiveTask(const QString &archive, const QString &targetDirectory);

    QString archive() const { return m_archive; }
    QString targetDirectory() const { return m_targetDirectory; }

    void setRemoveArchive(bool remove) { m_removeArchive = remove; }
    void setStoreChecksums(bool store) { m_storeChecksums = store; }

    void perform(QFutureInterface<void> &fi) override;

private:
    QString m_archive;
    QString m_targetDirectory;
    bool m_removeArchive = false;
    bool m_storeChecksums = false;
};

} // namespace Ostra
