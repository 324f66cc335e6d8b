#pragma once

#include <QtWidgets/QWidget>

namespace Ostra {

// A thin etched line across the page.
class HorizontalRuler : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY(HorizontalRuler)

public:
    explicit HorizontalRuler(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace Ostra
