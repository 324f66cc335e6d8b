/*
 * Keeps the original pixmap and gives QLabel a copy fitted to the current size. Each resize scales
 * from the original again, so repeated resizing does not add up losses. A press opens the link
 * stored with the pixmap, except shortly after the window was activated.
 */
#include <gui/proportionallabel.h>

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>

#include <cmath>

namespace Ostra {

AspectRatioLabel::AspectRatioLabel(QWidget *parent)
    : QLabel(parent)
{
    // Lets a layout shrink the label below the size of its pixmap.
    setMinimumSize(1, 1);
    setScaledContents(false);
    setAlignment(Qt::AlignCenter);
}

int AspectRatioLabel::heightForWidth(int width) const
{
    if (m_pixmap.isNull())
        return height();
    // A 600 by 200 pixmap at width 300 gives 300 * 200 / 600 = 100.
    return width * m_pixmap.height() / m_pixmap.width();
}

QSize AspectRatioLabel::sizeHint() const
{
    const int w = width();
    return QSize(w, heightForWidth(w));
}

void AspectRatioLabel::setPixmap(const QPixmap &pixmap)
{
    setPixmapAndUrl(pixmap, QString());
}

void AspectRatioLabel::setPixmapAndUrl(const QPixmap &pixmap, const QString &url)
{
    m_clickUrl = url;
    m_pixmap = pixmap;
    QLabel::setPixmap(fittedPixmap());
}

QPixmap AspectRatioLabel::fittedPixmap() const
{
    if (m_pixmap.isNull())
        return QPixmap();
    // Scaling works in device pixels: at ratio 2 a 100 by 50 label needs up to 200 by 100.
    const qreal ratio = m_pixmap.devicePixelRatio();
    return m_pixmap.scaled(int(std::lround(width() * ratio)), int(std::lround(height() * ratio)),
                           Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

void AspectRatioLabel::resizeEvent(QResizeEvent *event)
{
    Q_UNUSED(event)
    if (!m_pixmap.isNull())
        QLabel::setPixmap(fittedPixmap());
}

void AspectRatioLabel::mousePressEvent(QMouseEvent *event)
{
    Q_UNUSED(event)
    if (!m_clickUrl.isEmpty() && !m_discardMousePress)
        QDesktopServices::openUrl(QUrl(m_clickUrl, QUrl::TolerantMode));
}

bool AspectRatioLabel::event(QEvent *event)
{
    // The block outlasts activation by 100 ms, so the press that activated the window is still
    // discarded.
    if (event->type() == QEvent::WindowDeactivate)
        m_discardMousePress = true;
    else if (event->type() == QEvent::WindowActivate)
        QTimer::singleShot(100, this, [this] { m_discardMousePress = false; });
    return QLabel::event(event);
}

} // namespace Ostra
