#include "componentsortfilterproxymodel.h"

namespace Ostra {

ComponentSortFilterProxyModel::ComponentSortFilterProxyModel(QObject *parent)
    : QSortFilterProxyModel(parent)
{
}

ComponentSortFilterProxyModel::AcceptedKind
ComponentSortFilterProxyModel::acceptsWithType(int sourceRow, const QModelIndex &sourceParent) const
{
    if (QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent))
        return AcceptedKind::Directly;
    if (!isRecursiveFilteringEnabled())
        return AcceptedKind::NotAccepted;
    for (QModelIndex ancestor = sourceParent; ancestor.isValid(); ancestor = ancestor.parent()) {
        if (QSortFilterProxyModel::filterAcceptsRow(ancestor.row(), ancestor.parent()))
            return AcceptedKind::ByParent;
    }
    return AcceptedKind::NotAccepted;
}

bool ComponentSortFilterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    return acceptsWithType(sourceRow, sourceParent) != AcceptedKind::NotAccepted;
}

bool ComponentSortFilterProxyModel::collectDirectlyAccepted(const QModelIndex &index,
                                                            QModelIndexList *result) const
{
    bool childCollected = false;
    const int rows = rowCount(index);
    for (int row = 0; row < rows; ++row)
        childCollected = collectDirectlyAccepted(this->index(row, 0, index), result) || childCollected;
    if (rows > 0 && childCollected)
        return true;

    const QModelIndex source = mapToSource(index);
    if (acceptsWithType(source.row(), source.parent()) != AcceptedKind::Directly)
        return false;
    result->append(index);
    return true;
}

QModelIndexList ComponentSortFilterProxyModel::directlyAcceptedIndexes() const
{
    QModelIndexList result;
    const int rows = rowCount();
    for (int row = 0; row < rows; ++row)
        collectDirectlyAccepted(index(row, 0), &result);
    return result;
}

} // namespace Ostra
