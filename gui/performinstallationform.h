#pragma once

#include <QtCore/QObject>

QT_BEGIN_NAMESPACE
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QTextEdit;
class QTimer;
class QWidget;
QT_END_NAMESPACE

namespace Ostra {

class AspectRatioLabel;
class PackageManagerCore;

// The widgets of the perform page: the overall progress polled from the
// progress coordinator while a run goes on, the current step, the extra
// status line, and either the product images or the details log.
class PerformInstallationForm : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(PerformInstallationForm)

public:
    PerformInstallationForm(PackageManagerCore *core, QObject *parent);

    void setupForm(QWidget *page);

    void setDetailsButtonVisible(bool visible);
    void resetDetailsView();
    void enableDetailsButton(bool enable);
    void startProgressPolling();
    void stopProgressPolling();
    bool detailsShown() const;

Q_SIGNALS:
    void showDetailsChanged();

public Q_SLOTS:
    void appendProgressDetails(const QString &details);
    void updateProgress();
    void toggleDetails();
    void clearDetailsBrowser();
    void onAdditionalProgressStatusChanged(const QString &status);
    void setImageFromFileName(const QString &fileName, const QString &url);

private:
    QProgressBar *m_progressBar = nullptr;
    QLabel *m_progressLabel = nullptr;
    QLabel *m_downloadStatus = nullptr;
    QScrollArea *m_productImagesScrollArea = nullptr;
    AspectRatioLabel *m_productImagesLabel = nullptr;
    QPushButton *m_detailsButton = nullptr;
    QTextEdit *m_detailsBrowser = nullptr;
    QTimer *m_updateTimer = nullptr;
    PackageManagerCore *m_core;
    // The step label shown last; the label is only touched when it changes.
    QString m_lastLabelText;
};

} // namespace Ostra
