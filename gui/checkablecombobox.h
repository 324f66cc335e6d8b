#pragma once

#include <QtWidgets/QComboBox>

namespace Ostra {

// A combo box whose items carry check boxes. Its owner connects
// currentIndexChanged(int) to updateCheckbox(int): choosing an item in the
// popup toggles it, and closing the popup shows the placeholder again, so the
// same item can be chosen (and toggled) again.
class CheckableComboBox : public QComboBox
{
    Q_OBJECT
    Q_DISABLE_COPY(CheckableComboBox)

public:
    explicit CheckableComboBox(const QString &placeholderText, QWidget *parent = nullptr);

    Q_INVOKABLE QStringList checkedItems() const;
    Q_INVOKABLE QStringList uncheckedItems() const;
    void addCheckableItem(const QString &text, const QString &toolTip, bool checked);

    void showPopup() override;
    void hidePopup() override;

signals:
    void currentIndexesChanged();

public slots:
    // Toggles the item in row index; a partially checked item stays as it is.
    virtual void updateCheckbox(int index);

private:
    QStringList itemsInState(Qt::CheckState state) const;
};

} // namespace Ostra
