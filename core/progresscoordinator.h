#pragma once

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QString>

namespace Ostra {

// Turns the partial progress of many senders (operations, the archive
// download, rollback steps) into one percentage from 0 to 100, and carries
// the label, detail and additional status texts of a run. One per process;
// it lives on the main thread, senders on other threads reach it through
// queued signals.
//
// A sender is known by its object name, so names must be unique among the
// senders registered at one time.
class ProgressCoordinator : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(ProgressCoordinator)

public:
    static ProgressCoordinator *instance();
    ~ProgressCoordinator() override;

    // Gives the sender 'share' (0..1) of the whole bar and connects its
    // 'signal' (SIGNAL() form, one double argument: the fraction done from 0
    // to 1) to partProgressChanged(). A later registration under the same
    // object name replaces the share.
    void registerPartProgress(QObject *sender, const char *signal, double share);

signals:
    void detailTextChanged(const QString &text);
    void detailTextResetNeeded();
    void additionalProgressStatusChanged(const QString &status);

public slots:
    void reset();
    // Counts down from the current percentage until the next reset().
    void setUndoMode();
    QString labelText() const;
    void setLabelText(const QString &text);
    int progressInPercentage() const;
    void partProgressChanged(double fraction);
    void addManualPercentagePoints(int points);
    void addReservePercentagePoints(int points);
    void emitDetailTextChanged(const QString &text);
    // Texts that start a new line in the detail log begin with "\n"; the
    // label gets the text without line breaks.
    void emitLabelAndDetailTextChanged(const QString &text);
    void emitAdditionalProgressStatus(const QString &status);
    // The console progress line, printed only when the output is verbose.
    void printProgressPercentage(int percent);
    void printProgressMessage(const QString &message);

private:
    ProgressCoordinator();

    QHash<QString, double> m_senderShares;
    QHash<QString, double> m_senderPendingAmounts;
    int m_spinnerIndex = 0;
    QString m_labelText;
    double m_currentPercentage = 0;
    double m_basePercentage = 0;
    int m_manualPoints = 0;
    int m_reservedPoints = 0;
    bool m_undoMode = false;
    double m_undoBase = 0;
};

} // namespace Ostra
