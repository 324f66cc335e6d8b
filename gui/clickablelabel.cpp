#include <gui/clickablelabel.h>

#include <QtCore/QEvent>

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
}

bool ClickableLabel::event(QEvent *event)
{
    if (event->type() == QEvent::Enter)
        setCursor(Qt::PointingHandCursor);
    return QLabel::event(event);
}

void ClickableLabel::mousePressEvent(QMouseEvent *event)
{
    emit clicked();
    QLabel::mousePressEvent(event);
}

} // namespace Ostra
