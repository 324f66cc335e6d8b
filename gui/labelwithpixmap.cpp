#include <gui/labelwithpixmap.h>

#include "styledbackground_p.h"

#include <foundation/utils.h>

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>

namespace Ostra {

LabelWithPixmap::LabelWithPixmap(const QString &text, const QString &pixmapPath, QWidget *parent)
    : QWidget(parent)
    , m_textLabel(new QLabel(text, this))
    , m_pixmapLabel(new QLabel(this))
{
    setObjectName(QStringLiteral("LabelWithPixmap"));

    QString path = pixmapPath;
    selectHighDpiImagePath(path);
    m_pixmapLabel->setObjectName(QStringLiteral("PixmapLabel"));
    m_pixmapLabel->setPixmap(QPixmap(path));

    m_textLabel->setObjectName(QStringLiteral("LabelText"));
    m_textLabel->setWordWrap(true);

    auto *layout = new QHBoxLayout(this);
    layout->addWidget(m_pixmapLabel);
    layout->addWidget(m_textLabel, 1);
}

QString LabelWithPixmap::text() const
{
    return m_textLabel->text();
}

void LabelWithPixmap::setText(const QString &text)
{
    m_textLabel->setText(text);
}

QSize LabelWithPixmap::sizeHint() const
{
    int width = 10;
    int height = 0;
    const QString text = m_textLabel->text();
    if (!text.isEmpty()) {
        const QFontMetrics metrics(m_textLabel->font());
        width = metrics.horizontalAdvance(text) + 10;
        height = metrics.height();
    }
    const QPixmap pixmap = m_pixmapLabel->pixmap();
    if (!pixmap.isNull()) {
        height = qMax(height, pixmap.height());
        width += pixmap.width();
    }
    const QMargins margins = layout()->contentsMargins();
    return QSize(width + layout()->spacing() + margins.left() + margins.right(),
                 height + margins.top() + margins.bottom());
}

void LabelWithPixmap::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    Internal::paintStyledBackground(this);
}

} // namespace Ostra
