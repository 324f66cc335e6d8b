#include <repositories/abstractfiletask.h>

#include <foundation/errors.h>

#include <QtCore/QReadLocker>
#include <QtCore/QWriteLocker>

namespace Ostra {

void AbstractFileTask::registerMetaTypes()
{
    qRegisterMetaType<Ostra::FileTaskItem>("Ostra::FileTaskItem");
    qRegisterMetaType<Ostra::FileTaskResult>("Ostra::FileTaskResult");
    qRegisterMetaType<Ostra::TaskException>("Ostra::TaskException");
}

AbstractFileTask::AbstractFileTask()
{
    registerMetaTypes();
}

AbstractFileTask::AbstractFileTask(const QString &source)
{
    registerMetaTypes();
    m_items.append(FileTaskItem(source));
}

AbstractFileTask::AbstractFileTask(const FileTaskItem &item)
{
    registerMetaTypes();
    m_items.append(item);
}

AbstractFileTask::AbstractFileTask(const QString &source, const QString &target)
{
    registerMetaTypes();
    m_items.append(FileTaskItem(source, target));
}

AbstractFileTask::~AbstractFileTask() = default;

QList<FileTaskItem> AbstractFileTask::taskItems() const
{
    QReadLocker locker(&m_lock);
    return m_items;
}

void AbstractFileTask::clearTaskItems()
{
    QWriteLocker locker(&m_lock);
    m_items.clear();
}

void AbstractFileTask::addTaskItem(const FileTaskItem &item)
{
    QWriteLocker locker(&m_lock);
    m_items.append(item);
}

void AbstractFileTask::addTaskItems(const QList<FileTaskItem> &items)
{
    QWriteLocker locker(&m_lock);
    m_items.append(items);
}

void AbstractFileTask::setTaskItem(const FileTaskItem &item)
{
    clearTaskItems();
    addTaskItem(item);
}

void AbstractFileTask::setTaskItems(const QList<FileTaskItem> &items)
{
    clearTaskItems();
    addTaskItems(items);
}

} // namespace Ostra
