#pragma once

#include <QtWidgets/QStyledItemDelegate>

// Shows the texts of a column either in the clear or as one black circle per
// character, and can refuse to open editors at all.
class PasswordDelegate : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY(PasswordDelegate)

public:
    explicit PasswordDelegate(QObject *parent = nullptr);

    void setPasswordsShown(bool shown);
    void setEditorBlocked(bool blocked);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    QString displayText(const QVariant &value, const QLocale &locale) const override;

private:
    bool m_showPasswords = true;
    bool m_noEditor = true;
};
