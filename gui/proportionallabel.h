#pragma once

#include <QtWidgets/QLabel>

namespace Ostra {

// Shows a pixmap scaled to the label keeping its proportions; with a
// URL a click opens it, except the click that brings the window back to the
// front.
class AspectRatioLabel : public QLabel
{
    Q_OBJECT
    Q_DISABLE_COPY(AspectRatioLabel)

public:
    explicit AspectRatioLabel(QWidget *parent = nullptr);

    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

public Q_SLOTS:
    void setPixmap(const QPixmap &pixmap);
    void setPixmapAndUrl(const QPixmap &pixmap, const QString &url);
    void resizeEvent(QResizeEvent *event) override;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;

private:
    QPixmap fittedPixmap() const;

    QPixmap m_pixmap;
    QString m_clickUrl;
    bool m_discardMousePress = false;
};

} // namespace Ostra
