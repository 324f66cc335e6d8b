/*
 * Keeps a check state in each item's model data, so that choosing an item toggles it rather than
 * making it the value of the box. addCheckableItem() stores the state, updateCheckbox() flips it
 * and signals the change, and itemsInState() reads it back for the two list getters.
 */
#include <gui/checkablecombobox.h>

#include <QtGui/QStandardItemModel>
#include <QtWidgets/QListView>

namespace Ostra {

CheckableComboBox::CheckableComboBox(const QString &placeholderText, QWidget *parent)
    : QComboBox(parent)
{
    setView(new QListView(this));
    setPlaceholderText(placeholderText);
    setMaximumWidth(fontMetrics().horizontalAdvance(placeholderText) + iconSize().width() + 30);
}

void CheckableComboBox::updateCheckbox(int index)
{
    // The reset in hidePopup() arrives here as -1 through the owner's connection and must toggle
    // nothing.
    if (index == -1)
        return;
    const QModelIndex item = model()->index(index, 0);
    const auto state = Qt::CheckState(item.data(Qt::CheckStateRole).toInt());
    if (state == Qt::Checked)
        model()->setData(item, Qt::Unchecked, Qt::CheckStateRole);
    else if (state == Qt::Unchecked)
        model()->setData(item, Qt::Checked, Qt::CheckStateRole);
    emit currentIndexesChanged();
}

QStringList CheckableComboBox::checkedItems() const
{
    return itemsInState(Qt::Checked);
}

QStringList CheckableComboBox::uncheckedItems() const
{
    return itemsInState(Qt::Unchecked);
}

QStringList CheckableComboBox::itemsInState(Qt::CheckState state) const
{
    QStringList texts;
    for (int row = 0; row < model()->rowCount(); ++row) {
        const QModelIndex item = model()->index(row, 0);
        // An item without a check state yields 0 here, which equals Qt::Unchecked, so it is listed
        // as unchecked.
        if (item.data(Qt::CheckStateRole).toInt() == state)
            texts.append(item.data(Qt::DisplayRole).toString());
    }
    return texts;
}

void CheckableComboBox::addCheckableItem(const QString &text, const QString &toolTip, bool checked)
{
    auto *item = new QStandardItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    item->setData(toolTip, Qt::ToolTipRole);
    item->setData(checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    // appendRow() takes ownership of the item; with another kind of model nothing does, so it is
    // deleted.
    if (auto *standardModel = qobject_cast<QStandardItemModel *>(model()))
        standardModel->appendRow(item);
    else
        delete item;
}

void CheckableComboBox::showPopup()
{
    // Wide enough for the longest item; an empty box gets just the margin.
    int widest = 0;
    for (int row = 0; row < count(); ++row)
        widest = qMax(widest, fontMetrics().horizontalAdvance(itemText(row)));
    // With a longest text of 100 pixels the list gets at least 142.
    view()->setMinimumWidth(widest + 42);
    QComboBox::showPopup();
}

void CheckableComboBox::hidePopup()
{
    setCurrentIndex(-1);
    QComboBox::hidePopup();
}

} // namespace Ostra
