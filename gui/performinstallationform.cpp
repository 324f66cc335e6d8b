/*
 * Builds the widgets that show a run and keeps them up to date. setupForm has to run before the
 * other methods, which use the widgets it creates. Between startProgressPolling and
 * stopProgressPolling a timer pulls the percentage and step label from the ProgressCoordinator
 * singleton, while the extra status line is pushed by that object's signal. The details log and
 * the product images share the lower area, and once resetDetailsView has run, toggleDetails swaps
 * one for the other.
 */
#include <gui/performinstallationform.h>

#include <core/packagemanagercore.h>
#include <core/progresscoordinator.h>
#include <foundation/loggingcategories.h>
#include <foundation/settings.h>
#include <foundation/utils.h>
#include <gui/proportionallabel.h>

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>
#include <QtCore/QTimer>
#include <QtGui/QImageReader>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QVBoxLayout>

namespace Ostra {

PerformInstallationForm::PerformInstallationForm(PackageManagerCore *core, QObject *parent)
    : QObject(parent)
    , m_core(core)
{
}

void PerformInstallationForm::setupForm(QWidget *page)
{
    auto *baseLayout = new QVBoxLayout(page);
    baseLayout->setObjectName(QStringLiteral("BaseLayout"));
    // A margin of -1 leaves that side to the style; with the page list shown only the left side is
    // forced to 0.
    if (m_core->installerSettings().wizardShowPageList())
        baseLayout->setContentsMargins(0, -1, -1, -1);

    auto *topLayout = new QVBoxLayout;
    topLayout->setObjectName(QStringLiteral("TopLayout"));

    m_progressBar = new QProgressBar(page);
    m_progressBar->setObjectName(QStringLiteral("ProgressBar"));
    topLayout->addWidget(m_progressBar);

    m_progressLabel = new QLabel(page);
    m_progressLabel->setObjectName(QStringLiteral("ProgressLabel"));
    m_progressLabel->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);
    topLayout->addWidget(m_progressLabel);

    m_downloadStatus = new QLabel(page);
    m_downloadStatus->setObjectName(QStringLiteral("DownloadStatus"));
    m_downloadStatus->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);
    m_downloadStatus->setWordWrap(true);
    m_downloadStatus->setTextFormat(Qt::RichText);
    topLayout->addWidget(m_downloadStatus);
    connect(ProgressCoordinator::instance(), &ProgressCoordinator::additionalProgressStatusChanged,
            this, &PerformInstallationForm::onAdditionalProgressStatusChanged);

    m_detailsButton = new QPushButton(tr("&Show Details"), page);
    m_detailsButton->setObjectName(QStringLiteral("DetailsButton"));
    m_detailsButton->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(m_detailsButton, &QAbstractButton::clicked, this, &PerformInstallationForm::toggleDetails);
    topLayout->addWidget(m_detailsButton);

    auto *bottomLayout = new QVBoxLayout;
    bottomLayout->setObjectName(QStringLiteral("BottomLayout"));
    bottomLayout->addStretch(0);

    m_productImagesScrollArea = new QScrollArea(page);
    m_productImagesScrollArea->setObjectName(QStringLiteral("ProductImagesScrollArea"));
    m_productImagesScrollArea->setWidgetResizable(true);
    m_productImagesScrollArea->setFrameShape(QFrame::NoFrame);
    m_productImagesScrollArea->setStyleSheet(QStringLiteral("background-color:transparent;"));
    m_productImagesLabel = new AspectRatioLabel;
    m_productImagesLabel->setObjectName(QStringLiteral("ProductImagesLabel"));
    // The label was created without a parent; the scroll area takes ownership of it here.
    m_productImagesScrollArea->setWidget(m_productImagesLabel);
    bottomLayout->addWidget(m_productImagesScrollArea);

    m_detailsBrowser = new QTextEdit(page);
    m_detailsBrowser->setObjectName(QStringLiteral("DetailsBrowser"));
    m_detailsBrowser->setReadOnly(true);
    m_detailsBrowser->setWordWrapMode(QTextOption::NoWrap);
    m_detailsBrowser->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    bottomLayout->addWidget(m_detailsBrowser);
    // Index 0 is the stretch added first, so 1 is the image area and 2 the details log. An item
    // inserted before them would shift these numbers.
    bottomLayout->setStretch(1, 10);
    bottomLayout->setStretch(2, 10);

    baseLayout->addLayout(topLayout);
    baseLayout->addLayout(bottomLayout);

    // Owned by the page, not by this object. Deleting this object drops the connection, so a later
    // timeout reaches nothing here.
    m_updateTimer = new QTimer(page);
    connect(m_updateTimer, &QTimer::timeout, this, &PerformInstallationForm::updateProgress);
    m_updateTimer->setInterval(30);

    m_progressBar->setRange(0, 100);
}

void PerformInstallationForm::setDetailsButtonVisible(bool visible)
{
    m_detailsButton->setVisible(visible);
}

void PerformInstallationForm::resetDetailsView()
{
    // A finished run can leave the button disabled and the log open, so every part is set back.
    // showDetailsChanged is not emitted here; the page's enterPage sets the automatic switch
    // itself.
    m_detailsButton->setEnabled(true);
    m_detailsButton->setText(tr("&Show Details"));
    m_detailsBrowser->setVisible(false);
    m_productImagesScrollArea->setVisible(true);
}

void PerformInstallationForm::enableDetailsButton(bool enable)
{
    m_detailsButton->setEnabled(enable);
}

void PerformInstallationForm::startProgressPolling()
{
    m_updateTimer->start();
    // Shows the current values at once instead of after the first timer interval.
    updateProgress();
}

void PerformInstallationForm::stopProgressPolling()
{
    m_updateTimer->stop();
    // One last pull after the timer has stopped picks up whatever changed since the last tick,
    // such as the final percentage.
    updateProgress();
}

bool PerformInstallationForm::detailsShown() const
{
    // Hidden explicitly rather than by an unshown page.
    return !m_detailsBrowser->isHidden();
}

void PerformInstallationForm::appendProgressDetails(const QString &details)
{
    m_detailsBrowser->append(details);
}

void PerformInstallationForm::updateProgress()
{
    ProgressCoordinator *coordinator = ProgressCoordinator::instance();
    m_progressBar->setValue(coordinator->progressInPercentage());

    const QString labelText = coordinator->labelText();
    // The full text is compared, not the shortened one on screen, so an unchanged step costs no
    // new layout on each tick.
    if (labelText == m_lastLabelText)
        return;
    m_lastLabelText = labelText;
    // The size policy treats the text's width as a minimum, so a long step text would widen the
    // page if it were not cut to the present width.
    m_progressLabel->setText(m_progressLabel->fontMetrics().elidedText(labelText, Qt::ElideRight,
                                                                       m_progressLabel->width()));
}

void PerformInstallationForm::toggleDetails()
{
    const bool willShow = !detailsShown();
    m_detailsBrowser->setVisible(willShow);
    m_productImagesScrollArea->setVisible(!willShow);
    m_detailsButton->setText(willShow ? tr("&Hide Details") : tr("&Show Details"));
    // Emitted after the visibility has changed, because the page's slot asks detailsShown again to
    // decide about the automatic switch.
    emit showDetailsChanged();
}

void PerformInstallationForm::clearDetailsBrowser()
{
    m_detailsBrowser->clear();
}

void PerformInstallationForm::onAdditionalProgressStatusChanged(const QString &status)
{
    m_downloadStatus->setText(status);
}

void PerformInstallationForm::setImageFromFileName(const QString &fileName, const QString &url)
{
    // A relative name lives in the configuration's folder; without one it
    // stays as written rather than becoming a path below the root.
    QString path = fileName;
    // With a prefix of "/opt/cfg", "a.png" becomes "/opt/cfg/a.png"; an absolute name ignores the
    // prefix.
    const QString prefix = m_core->installerSettings().value(QStringLiteral("Prefix")).toString();
    if (QFileInfo(fileName).isRelative() && !prefix.isEmpty())
        path = prefix + QLatin1Char('/') + fileName;
    selectHighDpiImagePath(path);
    // On a missing or unreadable file the method returns early, so the previous picture and its
    // link stay in place.
    if (!QFileInfo::exists(path)) {
        qCWarning(lcInstallerInstallLog) << "Image file does not exist:" << path;
        return;
    }
    // A named reader rather than a direct pixmap load, since its errorString supplies the reason
    // for the warning below.
    QImageReader reader(path);
    const QPixmap pixmap = QPixmap::fromImageReader(&reader);
    if (pixmap.isNull()) {
        qCWarning(lcInstallerInstallLog).noquote()
            << QStringLiteral("Failed to load image '%1' : %2.").arg(path, reader.errorString());
        return;
    }
    m_productImagesLabel->setPixmapAndUrl(pixmap, url);
}

} // namespace Ostra
