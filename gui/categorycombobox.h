#pragma once

#include <gui/checkablecombobox.h>

namespace Ostra {

// The box of repository categories on the component selection page.
class CategoryComboBox : public CheckableComboBox
{
    Q_OBJECT
    Q_DISABLE_COPY(CategoryComboBox)

public:
    explicit CategoryComboBox(const QString &placeholderText, QWidget *parent = nullptr);

public slots:
    void updateCheckbox(int index) override;
};

} // namespace Ostra
