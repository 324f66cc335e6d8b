#pragma once

#include <QtWidgets/QWidget>

class QLabel;

namespace Ostra {

// A line of text with an icon in front of it.
class LabelWithPixmap : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY(LabelWithPixmap)

public:
    LabelWithPixmap(const QString &text, const QString &pixmapPath, QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_textLabel;
    QLabel *m_pixmapLabel;
};

} // namespace Ostra
