#include <gui/treeitemdelegate.h>

#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>

namespace Ostra {

namespace {

constexpr int indentPerLevel = 15;
constexpr int sizeColumn = 5;

int depthOf(const QModelIndex &index)
{
    int depth = 0;
    for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent())
        ++depth;
    return depth;
}

} // namespace

TreeItemDelegate::TreeItemDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

void TreeItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);

    if (index.parent().isValid()) {
        if (index.column() == 0)
            opt.rect.setLeft(opt.rect.left() + indentPerLevel * depthOf(index));
    } else if (index.column() == 0) {
        opt.font.setWeight(QFont::Bold);
    }
    opt.features.setFlag(QStyleOptionViewItem::HasCheckIndicator, false);

    QStyle *style = opt.widget ? opt.widget->style() : QApplication::style();
    if (index.column() != sizeColumn) {
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
        return;
    }

    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, opt.widget);
    QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, opt.widget);
    textRect.setLeft(textRect.left() - style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, opt.widget));
    painter->save();
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(QPalette::Text));
    painter->drawText(textRect, Qt::AlignRight | Qt::AlignVCenter, index.data(Qt::DisplayRole).toString());
    painter->restore();
}

} // namespace Ostra
