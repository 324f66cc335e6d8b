#include <repositories/filetaskitem.h>

namespace Ostra {

class AbstractTaskData::Data : public QSharedData
{
public:
    QHash<int, QVariant> values;
};

AbstractTaskData::AbstractTaskData() = default;
AbstractTaskData::AbstractTaskData(const AbstractTaskData &other) = default;
AbstractTaskData &AbstractTaskData::operator=(const AbstractTaskData &other) = default;
AbstractTaskData::~AbstractTaskData() = default;

QVariant AbstractTaskData::value(int role) const
{
    return d ? d->values.value(role) : QVariant();
}

void AbstractTaskData::insert(int role, const QVariant &value)
{
    if (!d)
        d = new Data;
    else
        d.detach();
    d->values.insert(role, value);
}

FileTaskItem::FileTaskItem(const QString &source)
{
    insert(SourceFile, source);
}

FileTaskItem::FileTaskItem(const QString &source, const QString &target)
{
    insert(SourceFile, source);
    insert(TargetFile, target);
}

} // namespace Ostra
