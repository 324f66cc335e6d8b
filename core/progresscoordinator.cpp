/*
 * Keeps one running percentage by adding the amounts of unfinished senders to a base that finished
 * senders have raised. Senders are registered with a share first; their signals then reach
 * partProgressChanged(), which finds the share by object name, works out the new value and stores
 * it for progressInPercentage() and the console line. Manual points count as progress at once,
 * while reserved points only narrow the range the shares divide. setUndoMode() turns the
 * calculation round to count down from the value reached, and it drops the shares, so rollback
 * senders have to be registered after it.
 */
#include <core/progresscoordinator.h>

#include <foundation/loggingcategories.h>
#include <foundation/logmanager.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>

namespace Ostra {

namespace {

constexpr char spinnerCharacters[] = { '/', '-', '\\', '|' };
// sizeof gives the number of characters because a char is one byte and the array, unlike a string
// literal, has no terminating null.
constexpr int spinnerCount = int(sizeof(spinnerCharacters));

// Slots and event handlers may run before this returns, so callers finish updating their own state
// first. Without an application object it does nothing.
void processApplicationEvents()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

// The sender being updated is left out because its new amount replaces the stored one. Finished
// senders are stored with 0, as their part is already in the base.
double sumOfOthers(const QHash<QString, double> &amounts, const QString &name)
{
    double sum = 0;
    for (auto it = amounts.cbegin(); it != amounts.cend(); ++it) {
        if (it.key() != name)
            sum += it.value();
    }
    return sum;
}

} // namespace

ProgressCoordinator *ProgressCoordinator::instance()
{
    // Kept until the process ends: runs, the wizard and the console all hold
    // on to it, and it must outlive each of them.
    static ProgressCoordinator *const coordinator = new ProgressCoordinator;
    return coordinator;
}

ProgressCoordinator::ProgressCoordinator()
{
    // Its slots run on the main thread even when the first use comes from a
    // worker, so that senders anywhere reach it through queued signals.
    if (QCoreApplication *app = QCoreApplication::instance()) {
        if (thread() != app->thread())
            moveToThread(app->thread());
    }
}

ProgressCoordinator::~ProgressCoordinator() = default;

void ProgressCoordinator::registerPartProgress(QObject *sender, const char *signal, double share)
{
    if (!sender || !signal) {
        qCWarning(lcInstallerInstallLog) << "Cannot register a progress sender without an object and a signal.";
        return;
    }
    // The name is read here and again at each signal, so it must be set before registering and
    // stay the same afterwards.
    m_senderShares.insert(sender->objectName(), share);
    connect(sender, signal, this, SLOT(partProgressChanged(double)), Qt::UniqueConnection);
}

void ProgressCoordinator::reset()
{
    // Connections stay in place: a sender from before the reset that still reports finds no share
    // under its name and is ignored with a warning.
    m_senderShares.clear();
    m_senderPendingAmounts.clear();
    m_labelText.clear();
    m_currentPercentage = 0;
    m_basePercentage = 0;
    m_manualPoints = 0;
    m_reservedPoints = 0;
    m_undoMode = false;
    m_undoBase = 0;
    emit detailTextResetNeeded();
}

void ProgressCoordinator::setUndoMode()
{
    m_undoMode = true;
    m_senderShares.clear();
    m_senderPendingAmounts.clear();
    // The value reached already contains the manual points, so the countdown does not add them
    // again. m_undoBase keeps this start for scaling the shares while m_basePercentage sinks as
    // rollback senders finish.
    m_basePercentage = progressInPercentage();
    m_undoBase = m_basePercentage;
}

QString ProgressCoordinator::labelText() const
{
    return m_labelText;
}

void ProgressCoordinator::setLabelText(const QString &text)
{
    if (text == m_labelText)
        return;
    m_labelText = text;
    printProgressMessage(text);
    printProgressPercentage(progressInPercentage());
}

int ProgressCoordinator::progressInPercentage() const
{
    return qRound(m_currentPercentage);
}

void ProgressCoordinator::partProgressChanged(double fraction)
{
    if (fraction < 0 || fraction > 1) {
        qCWarning(lcInstallerInstallLog) << "The fraction is outside from possible value:" << fraction;
        return;
    }

    // Null when the slot is called directly instead of by a signal; there is then no name to look
    // a share up by.
    QObject *origin = sender();
    if (fraction == 0 || !origin)
        return;
    const QString name = origin->objectName();

    // A sender that already reported completion has nothing left to add.
    const auto pending = m_senderPendingAmounts.constFind(name);
    if (fraction == 1 && pending != m_senderPendingAmounts.cend() && pending.value() == 0)
        return;

    const double share = m_senderShares.value(name, 0);
    if (share == 0) {
        qCWarning(lcInstallerInstallLog) << "It seems that this sender was not registered in the right way:"
                                         << origin;
        return;
    }

    // Pending amounts are what senders that have not finished contributed so
    // far. In undo mode they count down, like the amount of this sender, so
    // they are taken off the base as well.
    const double others = sumOfOthers(m_senderPendingAmounts, name);
    double amount = 0;
    double newPercentage = 0;
    if (m_undoMode) {
        // Starting from 60, a sender with share 0.5 takes off 0.5 * 60 * 0.5 = 15 at fraction 0.5,
        // which gives 45. At fraction 1 it takes off 30, and the base becomes 30.
        amount = share * m_undoBase * fraction;
        newPercentage = m_basePercentage - amount - others;
    } else {
        // With 10 manual and 5 reserved points the shares divide 85: a share of 0.5 at fraction 1
        // gives 42.5, and the bar stands at 52.5.
        amount = (100 - m_manualPoints - m_reservedPoints) * share * fraction;
        newPercentage = m_manualPoints + m_basePercentage + amount + others;
    }

    if (newPercentage < 0) {
        qCDebug(lcDeveloperBuild) << newPercentage << "is smaller than 0 - this should not happen more than once";
        newPercentage = 0;
    } else if (newPercentage > 100) {
        qCDebug(lcDeveloperBuild) << newPercentage << "is bigger than 100 - this should not happen more than once";
        newPercentage = 100;
    }

    const int newRounded = qRound(newPercentage);
    const int currentRounded = progressInPercentage();
    // Compared as rounded values, so that tiny floating point differences raise no warning. The
    // new value is taken over even when it runs the wrong way.
    if ((!m_undoMode && newRounded < currentRounded) || (m_undoMode && newRounded > currentRounded))
        qCWarning(lcInstallerInstallLog) << "Something is wrong with the calculation of the progress.";

    m_currentPercentage = newPercentage;
    if (fraction == 1) {
        // The amount moves into the base and the pending entry drops to 0; keeping both would
        // count it twice at the next report of another sender. The 0 also marks the sender as
        // finished for the check above.
        m_basePercentage += m_undoMode ? -amount : amount;
        m_senderPendingAmounts.insert(name, 0);
    } else {
        m_senderPendingAmounts.insert(name, amount);
    }
    printProgressPercentage(progressInPercentage());
}

void ProgressCoordinator::addManualPercentagePoints(int points)
{
    m_manualPoints += points;
    if (m_undoMode)
        return;
    // Shown at once, without waiting for the next sender, whose calculation adds m_manualPoints
    // itself.
    m_currentPercentage = qMin(m_currentPercentage + points, 100.0);
    processApplicationEvents();
}

void ProgressCoordinator::addReservePercentagePoints(int points)
{
    // Nothing moves on the bar: with 5 points reserved, shares that add up to 1 end at 95.
    m_reservedPoints += points;
}

void ProgressCoordinator::emitDetailTextChanged(const QString &text)
{
    emit detailTextChanged(text);
}

void ProgressCoordinator::emitLabelAndDetailTextChanged(const QString &text)
{
    emit detailTextChanged(text);
    setLabelText(QString(text).remove(QLatin1Char('\n')));
    processApplicationEvents();
}

void ProgressCoordinator::emitAdditionalProgressStatus(const QString &status)
{
    emit additionalProgressStatusChanged(status);
}

void ProgressCoordinator::printProgressPercentage(int percent)
{
    if (!LogManager::instance().isVerbose())
        return;
    const QString line = QStringLiteral("[%1 %2%]")
                             .arg(QLatin1Char(spinnerCharacters[m_spinnerIndex]))
                             .arg(percent);
    qCDebug(lcProgressIndicator).noquote() << line;
    // Advances only when a line was printed, so the spinner turns by one step per visible line,
    // such as "[/ 42%]".
    m_spinnerIndex = (m_spinnerIndex + 1) % spinnerCount;
}

void ProgressCoordinator::printProgressMessage(const QString &message)
{
    qCDebug(lcInstallerInstallLog).noquote().nospace() << message;
}

} // namespace Ostra
