#pragma once

#include <QtCore/QSortFilterProxyModel>

namespace Ostra {

// Filters the component tree: a row stays when it matches, when an ancestor
// matches or, with recursive filtering, when a descendant matches.
class ComponentSortFilterProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT
    Q_DISABLE_COPY(ComponentSortFilterProxyModel)

public:
    explicit ComponentSortFilterProxyModel(QObject *parent = nullptr);

    // Along every branch, the deepest rows that match by themselves, in
    // depth-first order (proxy indexes).
    QModelIndexList directlyAcceptedIndexes() const;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    enum class AcceptedKind { Directly, ByParent, NotAccepted };

    AcceptedKind acceptsWithType(int sourceRow, const QModelIndex &sourceParent) const;
    bool collectDirectlyAccepted(const QModelIndex &index, QModelIndexList *result) const;
};

} // namespace Ostra
