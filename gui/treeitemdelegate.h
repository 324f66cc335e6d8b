#pragma once

#include <QtWidgets/QStyledItemDelegate>

namespace Ostra {

// Paints the summary trees of the selection and ready pages: no check boxes,
// top-level names in bold, child names indented by depth, and the size
// column right-aligned.
class TreeItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY(TreeItemDelegate)

public:
    explicit TreeItemDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

} // namespace Ostra
