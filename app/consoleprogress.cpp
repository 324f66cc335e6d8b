#include <app/consoleprogress.h>

#include <core/packagemanagercore.h>
#include <core/progresscoordinator.h>
#include <foundation/consoleutils.h>
#include <foundation/loggingcategories.h>
#include <foundation/logmanager.h>

#include <QtCore/QDebug>
#include <QtCore/QRegularExpression>

ConsoleProgress::ConsoleProgress(Ostra::PackageManagerCore *core, QObject *parent)
    : QObject(parent)
    , m_terminal(!Ostra::LogManager::instance().isOutputRedirected())
{
    connect(core, &Ostra::PackageManagerCore::metaJobInfoMessage, this, &ConsoleProgress::phaseMessage);
    connect(core, &Ostra::PackageManagerCore::metaJobProgress, this, &ConsoleProgress::phasePercentage);
    connect(Ostra::ProgressCoordinator::instance(), &Ostra::ProgressCoordinator::additionalProgressStatusChanged,
            this, &ConsoleProgress::status);
}

ConsoleProgress::~ConsoleProgress() = default;

void ConsoleProgress::phaseMessage(const QString &message)
{
    if (message.isEmpty() || message == m_phase)
        return;
    m_phase = message;
    qCDebug(Ostra::lcInstallerInstallLog).noquote() << message;
}

void ConsoleProgress::phasePercentage(int percent)
{
    if (!m_terminal || m_phase.isEmpty())
        return;
    qCDebug(Ostra::lcProgressIndicator).noquote() << QStringLiteral("%1 %2%").arg(m_phase).arg(percent);
}

void ConsoleProgress::status(const QString &text)
{
    // The download's status is HTML with a line break between the archive
    // and the total.
    QString plain = text;
    plain.replace(QLatin1String("<br>"), QLatin1String(" - "));
    plain = Ostra::htmlToString(plain).simplified();
    if (plain.isEmpty() || plain == m_lastStatus)
        return;
    m_lastStatus = plain;
    if (m_terminal) {
        qCDebug(Ostra::lcProgressIndicator).noquote() << plain;
        return;
    }
    // Elsewhere no line per byte or per operation: the download's running
    // status is left out (its archives have lines of their own) and a count
    // "n of m" is shown once it is complete, except for the components.
    if (text.contains(QLatin1String("<br>")))
        return;
    static const QRegularExpression count(QStringLiteral("^(\\d+) of (\\d+) (\\S+)"));
    const QRegularExpressionMatch match = count.match(plain);
    if (match.hasMatch() && match.captured(1) != match.captured(2)
        && match.captured(3) != QLatin1String("components")) {
        return;
    }
    qCDebug(Ostra::lcInstallerInstallLog).noquote() << plain;
}
