/*
 * Turns a QLabel into something that can be pressed: the mouse and keyboard handlers both end in
 * clicked(), and the base class still gets each mouse press and the keys not used here.
 */
#include <gui/clickablelabel.h>

#include <QtCore/QEvent>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QStyleOptionFocusRect>
#include <QtWidgets/QStylePainter>

namespace Ostra {

ClickableLabel::ClickableLabel(const QString &text, const QString &objectName, QWidget *parent)
    : QLabel(text, parent)
{
    setObjectName(objectName);
    setOpenExternalLinks(true);
    setWordWrap(true);
    setTextFormat(Qt::RichText);
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    // A link that only the mouse reaches shuts out keyboard users.
    setFocusPolicy(Qt::StrongFocus);
}

bool ClickableLabel::event(QEvent *event)
{
    if (event->type() == QEvent::Enter)
        setCursor(Qt::PointingHandCursor);
    return QLabel::event(event);
}

void ClickableLabel::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Select:
        // When the label is disabled the key goes on to the base class instead of being swallowed.
        if (isEnabled()) {
            event->accept();
            emit clicked();
            return;
        }
        break;
    default:
        break;
    }
    QLabel::keyPressEvent(event);
}

void ClickableLabel::paintEvent(QPaintEvent *event)
{
    // The label draws first, so that the focus frame lies on top of it.
    QLabel::paintEvent(event);
    if (!hasFocus())
        return;
    QStylePainter painter(this);
    QStyleOptionFocusRect option;
    // Takes over the label's rectangle, palette and state, which the style needs to draw the
    // frame.
    option.initFrom(this);
    option.backgroundColor = palette().color(backgroundRole());
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, option);
}

void ClickableLabel::mousePressEvent(QMouseEvent *event)
{
    emit clicked();
    QLabel::mousePressEvent(event);
}

} // namespace Ostra
