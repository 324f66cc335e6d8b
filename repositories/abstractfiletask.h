#pragma once

#include <repositories/abstracttask.h>
#include <repositories/filetaskitem.h>

#include <QtCore/QList>
#include <QtCore/QReadWriteLock>

namespace Ostra {

// A pool task that works through a list of file items and reports one
// FileTaskResult per item.
class AbstractFileTask : public AbstractTask<FileTaskResult>
{
    Q_OBJECT
    Q_DISABLE_COPY(AbstractFileTask)

public:
    AbstractFileTask();
    explicit AbstractFileTask(const QString &source);
    explicit AbstractFileTask(const FileTaskItem &item);
    AbstractFileTask(const QString &source, const QString &target);
    ~AbstractFileTask() override;

    QList<FileTaskItem> taskItems() const;
    void clearTaskItems();
    void addTaskItem(const FileTaskItem &item);
    void addTaskItems(const QList<FileTaskItem> &items);
    void setTaskItem(const FileTaskItem &item);
    void setTaskItems(const QList<FileTaskItem> &items);

private:
    static void registerMetaTypes();

    QList<FileTaskItem> m_items;
    mutable QReadWriteLock m_lock;
};

} // namespace Ostra
