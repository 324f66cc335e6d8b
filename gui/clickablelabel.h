#pragma once

#include <QtWidgets/QLabel>

namespace Ostra {

// An underlined rich-text label that acts as a link: it reports every mouse
// press, and Space or Enter while it has the keyboard focus (Tab reaches
// it), and shows the pointing hand while the mouse is over it.
class ClickableLabel : public QLabel
{
    Q_OBJECT
    Q_DISABLE_COPY(ClickableLabel)

public:
    ClickableLabel(const QString &text, const QString &objectName, QWidget *parent = nullptr);

signals:
    void clicked();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
};

} // namespace Ostra
