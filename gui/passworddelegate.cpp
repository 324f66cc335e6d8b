/*
 * Masks or reveals a column's texts and gates its editing; both switches start true, so texts show
 * and no editor opens until a caller changes that.
 */
#include <gui/passworddelegate.h>

#include <QtWidgets/QLineEdit>

PasswordDelegate::PasswordDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

void PasswordDelegate::setPasswordsShown(bool shown)
{
    m_showPasswords = shown;
}

void PasswordDelegate::setEditorBlocked(bool blocked)
{
    m_noEditor = blocked;
}

QWidget *PasswordDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                        const QModelIndex &index) const
{
    Q_UNUSED(option)
    Q_UNUSED(index)
    if (m_noEditor)
        return nullptr;
    auto *editor = new QLineEdit(parent);
    editor->setEchoMode(m_showPasswords ? QLineEdit::Normal : QLineEdit::Password);
    return editor;
}

QString PasswordDelegate::displayText(const QVariant &value, const QLocale &locale) const
{
    // The base class formats the value first, so the mask follows the formatted text: "abc" gives
    // three circles, an empty text none.
    const QString text = QStyledItemDelegate::displayText(value, locale);
    if (m_showPasswords)
        return text;
    return QString(text.size(), QChar(0x25CF));
}
