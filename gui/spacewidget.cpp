#include <gui/spacewidget.h>

#include "styledbackground_p.h"

#include <core/packagemanagercore.h>
#include <foundation/sysinfo.h>
#include <foundation/utils.h>
#include <gui/horizontalruler.h>
#include <gui/labelwithpixmap.h>

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStyle>

#include <algorithm>

namespace Ostra {

namespace {

// The largest executable Windows runs; an offline installer must stay below it.
constexpr qint64 maximumExecutableSize = 4294967295LL;

} // namespace

SpaceWidget::SpaceWidget(PackageManagerCore *core, bool showWarning, QWidget *parent)
    : QWidget(parent)
    , m_core(core)
    , m_spaceRequiredLabel(new QLabel(this))
    , m_spaceAvailableLabel(new QLabel(this))
    , m_separator(new QLabel(QStringLiteral("|"), this))
    , m_row(new QHBoxLayout)
    , m_showWarning(showWarning)
{
    setObjectName(QStringLiteral("SpaceItem"));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new HorizontalRuler(this));

    QBoxLayout *row = m_row;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_spaceRequiredLabel);
    row->addWidget(m_separator);
    row->addWidget(m_spaceAvailableLabel);
    if (m_showWarning) {
        m_warning = new LabelWithPixmap(tr("There is not enough disk space for the installation"),
                                        QStringLiteral(":/Notification-Type.png"), this);
        m_warning->setObjectName(QStringLiteral("SpaceWarning"));
        m_warning->hide();
        row->addWidget(m_warning);
    }
    row->addStretch();
    column->addLayout(row);

    if (m_core) {
        connect(m_core, &PackageManagerCore::installDirectoryChanged,
                this, &SpaceWidget::installDirectoryChanged);
        connect(m_core, &PackageManagerCore::availableSpaceChanged,
                this, &SpaceWidget::availableSpaceChanged);
        installDirectoryChanged(m_core->value(QStringLiteral("TargetDir")));
    }
}

void SpaceWidget::updateSpaceRequiredText()
{
    if (!m_core)
        return;
    // requiredDiskSpace() belongs to the core's script interface.
    qlonglong required = 0;
    if (!QMetaObject::invokeMethod(m_core, "requiredDiskSpace", Qt::DirectConnection,
                                   Q_RETURN_ARG(qlonglong, required))) {
        return;
    }
    const QString size = formatByteSize(required, 2);
    m_spaceRequiredLabel->setText(required >= 0 ? tr("Space required: %1").arg(size)
                                                : tr("Space freed: %1").arg(size));
    arrangeTexts();
}

void SpaceWidget::installDirectoryChanged(const QString &newDirectory)
{
    const NyUpdater::VolumeInfo volume = NyUpdater::volumeInfoFromPath(newDirectory);
    m_spaceAvailableLabel->setText(
        tr("Space available: %1").arg(formatByteSize(qint64(volume.availableSize()), 2)));
    arrangeTexts();
}

void SpaceWidget::availableSpaceChanged(int spaceStatus)
{
    updateSpaceRequiredText();
    if (!m_warning)
        return;
    if (spaceStatus == 0) {
        m_warning->hide();
        arrangeTexts();
        return;
    }
    if (spaceStatus == 2) {
        m_warning->setText(tr("Space exceeds the supported executable size %1 in Windows")
                               .arg(formatByteSize(maximumExecutableSize, 2)));
    } else {
        m_warning->setText(tr("There is not enough disk space for the installation"));
    }
    m_warning->show();
    arrangeTexts();
}

QSize SpaceWidget::minimumSizeHint() const
{
    QSize size = QWidget::minimumSizeHint();
    int widest = 0;
    const QList<QWidget *> texts = shownTexts();
    for (const QWidget *text : texts)
        widest = std::max(widest, text->minimumSizeHint().width());
    size.setWidth(widest);
    return size;
}

void SpaceWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrangeTexts();
}

QList<QWidget *> SpaceWidget::shownTexts() const
{
    QList<QWidget *> texts { m_spaceRequiredLabel, m_spaceAvailableLabel };
    if (m_warning && !m_warning->isHidden())
        texts.append(m_warning);
    return texts;
}

int SpaceWidget::oneLineWidth() const
{
    int spacing = m_row->spacing();
    if (spacing < 0)
        spacing = style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, this);
    const QList<QWidget *> texts = shownTexts();
    int width = m_separator->sizeHint().width();
    for (const QWidget *text : texts)
        width += text->sizeHint().width() + spacing;
    return width;
}

void SpaceWidget::arrangeTexts()
{
    // A text cut off in the middle says nothing: one below the other they
    // stay whole.
    const bool oneLine = width() >= oneLineWidth();
    const QBoxLayout::Direction direction = oneLine ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (m_row->direction() == direction && m_separator->isHidden() != oneLine)
        return;
    m_row->setDirection(direction);
    m_separator->setVisible(oneLine);
    updateGeometry();
}

void SpaceWidget::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    Internal::paintStyledBackground(this);
}

} // namespace Ostra
