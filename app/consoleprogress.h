#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

namespace Ostra {
class PackageManagerCore;
}

// The progress of a headless run on the console. On a terminal one line is
// rewritten in place per phase: the metadata fetch with its percentage, the
// download with bytes and rate, the unpacking and the operations as n of m.
// Elsewhere each phase and each component gets a plain line. The fetch and
// script-loading messages go to the log as well, so they reach the console
// and the installation log alike.
class ConsoleProgress : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(ConsoleProgress)

public:
    explicit ConsoleProgress(Ostra::PackageManagerCore *core, QObject *parent = nullptr);
    ~ConsoleProgress() override;

private:
    void phaseMessage(const QString &message);
    void phasePercentage(int percent);
    void status(const QString &text);

    QString m_phase;
    QString m_lastStatus;
    bool m_terminal = false;
};
