#include <gui/spacewidget.h>

#include "styledbackground_p.h"

#include <core/packagemanagercore.h>
#include <foundation/sysinfo.h>
#include <foundation/utils.h>
#include <gui/horizontalruler.h>
#include <gui/labelwithpixmap.h>

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>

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
    , m_showWarning(showWarning)
{
    setObjectName(QStringLiteral("SpaceItem"));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new HorizontalRuler(this));

    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_spaceRequiredLabel);
    row->addWidget(new QLabel(QStringLiteral("|"), this));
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
}

void SpaceWidget::installDirectoryChanged(const QString &newDirectory)
{
    const NyUpdater::VolumeInfo volume = NyUpdater::volumeInfoFromPath(newDirectory);
    m_spaceAvailableLabel->setText(
        tr("Space available: %1").arg(formatByteSize(qint64(volume.availableSize()), 2)));
}

void SpaceWidget::availableSpaceChanged(int spaceStatus)
{
    updateSpaceRequiredText();
    if (!m_warning)
        return;
    if (spaceStatus == 0) {
        m_warning->hide();
        return;
    }
    if (spaceStatus == 2) {
        m_warning->setText(tr("Space exceeds the supported executable size %1 in Windows")
                               .arg(formatByteSize(maximumExecutableSize, 2)));
    } else {
        m_warning->setText(tr("There is not enough disk space for the installation"));
    }
    m_warning->show();
}

void SpaceWidget::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    Internal::paintStyledBackground(this);
}

} // namespace Ostra
