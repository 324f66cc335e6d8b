/*
 * Passes its constructor arguments and each toggle on to CheckableComboBox, adding no behaviour of
 * its own.
 */
#include <gui/categorycombobox.h>

namespace Ostra {

CategoryComboBox::CategoryComboBox(const QString &placeholderText, QWidget *parent)
    : CheckableComboBox(placeholderText, parent)
{
}

void CategoryComboBox::updateCheckbox(int index)
{
    CheckableComboBox::updateCheckbox(index);
}

} // namespace Ostra
