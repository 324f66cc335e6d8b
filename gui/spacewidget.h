#pragma once

#include <QtWidgets/QWidget>

class QBoxLayout;
class QLabel;

namespace Ostra {

class LabelWithPixmap;
class PackageManagerCore;

// The line under the component lists that shows the disk space the
// selection needs (or frees) and the space available in the target
// directory, with an optional warning when it does not fit.
class SpaceWidget : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY(SpaceWidget)

public:
    SpaceWidget(PackageManagerCore *core, bool showWarning, QWidget *parent = nullptr);

    Q_INVOKABLE void updateSpaceRequiredText();

    // Narrower than the one line of texts needs, the widget shows them one
    // below the other: as wide as the widest of them.
    QSize minimumSizeHint() const override;

public slots:
    void installDirectoryChanged(const QString &newDirectory);
    // 0 enough space or not checked, 1 not enough space, 2 larger than an
    // executable may be on Windows.
    void availableSpaceChanged(int spaceStatus);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QList<QWidget *> shownTexts() const;
    int oneLineWidth() const;
    void arrangeTexts();

    PackageManagerCore *m_core;
    QLabel *m_spaceRequiredLabel;
    QLabel *m_spaceAvailableLabel;
    QLabel *m_separator;
    QBoxLayout *m_row;
    LabelWithPixmap *m_warning = nullptr;
    bool m_showWarning;
};

} // namespace Ostra
