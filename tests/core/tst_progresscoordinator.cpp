// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include <core/packagemanagercore.h>
#include <core/progresscoordinator.h>
#include <foundation/logmanager.h>

#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

using Ostra::ProgressCoordinator;

namespace {

// Stands for an operation or a download job: reports the fraction it has done.
class Sender : public QObject
{
    Q_OBJECT
public:
    // The object name is the sender's identity for the coordinator, so tests that use several
    // senders give each a different name.
    explicit Sender(const QString &name) { setObjectName(name); }
    void report(double fraction) { emit progressChanged(fraction); }
signals:
    void progressChanged(double fraction);
};

struct LogLine
{
    QString category;
    QtMsgType type;
    QString text;
};

// Records every message while it exists, in place of the test's handler.
class LogCapture
{
public:
    // Installing a handler pushes aside the one QtTest uses. While a capture lives,
    // QTest::ignoreMessage and QTest::failOnWarning therefore see no messages, and a test checks
    // texts() instead.
    LogCapture()
    {
        // The list is shared by all captures, so lines from an earlier test must go before the new
        // handler can add any.
        s_lines.clear();
        m_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    // A failed QCOMPARE returns from the test function, so the handler is put back here and not by
    // a call at the end of the test.
    ~LogCapture() { qInstallMessageHandler(m_previous); }

    // Returns the texts of one logging category in the order they were logged. The list is empty
    // if that category logged nothing.
    QStringList texts(const char *category) const
    {
        QStringList result;
        for (const LogLine &line : std::as_const(s_lines)) {
            if (line.category == QLatin1String(category))
                result.append(line.text);
        }
        return result;
    }

private:
    // Runs in place of the normal output, so a captured message is neither printed nor passed on
    // to the previous handler. The list is filled without a lock, which limits captures to tests
    // that log from one thread.
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        s_lines.append({ QString::fromLatin1(context.category), type, text });
    }

    // Static because a Qt message handler is a plain function pointer and gets no object to store
    // its lines in.
    static inline QList<LogLine> s_lines;
    QtMessageHandler m_previous = nullptr;
};

// Raises the verbosity for one test and lowers it again.
class VerboseScope
{
public:
    // The setting lives in a process-wide singleton, so it must be undone even when a check fails
    // and leaves the test early. The destructor sets it to false whatever it was before.
    VerboseScope() { Ostra::LogManager::instance().setVerbose(true); }
    ~VerboseScope() { Ostra::LogManager::instance().setVerbose(false); }
};

} // namespace

// All tests work on the one process-wide coordinator, so what a test leaves behind would reach the
// next one. QtTest runs the private slots as tests, except init(), which it calls before each test
// and each data row, and the _data slots, which supply the rows.
class tst_ProgressCoordinator : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void oneSenderAddsItsShareOnce();
    void manualAndReservedPoints();
    void unknownSendersAndBadFractions_data();
    void unknownSendersAndBadFractions();
    void decreasingProgressIsUsedWithAWarning();
    void percentageStaysWithinRange();
    void undoModeCountsDown();
    void undoModeWithSendersHalfway();
    void senderOnAnotherThread();
    void resetForgetsEverything();
    void labelAndDetailTexts();
    void progressLineAndSpinner();
    void eachRunStartsAtZero_data();
    void eachRunStartsAtZero();

private:
    ProgressCoordinator *coordinator = ProgressCoordinator::instance();
};

void tst_ProgressCoordinator::init()
{
    // Clears shares, points, label and undo mode, but not the spinner position, which
    // progressLineAndSpinner() has to allow for.
    coordinator->reset();
}

void tst_ProgressCoordinator::oneSenderAddsItsShareOnce()
{
    QVERIFY(ProgressCoordinator::instance() == coordinator);
    Sender first("operation_1");
    Sender second("operation_2");
    coordinator->registerPartProgress(&first, SIGNAL(progressChanged(double)), 0.5);
    // Registering again replaces the share and must not deliver twice.
    coordinator->registerPartProgress(&first, SIGNAL(progressChanged(double)), 0.5);
    coordinator->registerPartProgress(&second, SIGNAL(progressChanged(double)), 0.5);

    // Half of a 0.5 share is 0.25 of the bar, so 25.
    first.report(0.5);
    QCOMPARE(coordinator->progressInPercentage(), 25);
    // Adds 0.2 * 0.5 = 10 points to the 25 of the first sender.
    second.report(0.2);
    QCOMPARE(coordinator->progressInPercentage(), 35);
    // A sender's new fraction replaces its old one: 50 for the first plus 10 for the second is 60,
    // not 25 + 50 + 10.
    first.report(1.0);
    QCOMPARE(coordinator->progressInPercentage(), 60);
    // Reporting the same fraction twice must not count twice.
    first.report(1.0);
    QCOMPARE(coordinator->progressInPercentage(), 60);
    second.report(1.0);
    QCOMPARE(coordinator->progressInPercentage(), 100);
}

void tst_ProgressCoordinator::manualAndReservedPoints()
{
    // Reserved points are held back from the senders but do not move the bar themselves.
    coordinator->addReservePercentagePoints(1);
    QCOMPARE(coordinator->progressInPercentage(), 0);
    coordinator->addManualPercentagePoints(1);
    QCOMPARE(coordinator->progressInPercentage(), 1);

    Sender half("operation_1");
    coordinator->registerPartProgress(&half, SIGNAL(progressChanged(double)), 0.5);
    // Senders share what the manual and reserved points leave: (100 - 1 - 1) * 0.5 = 49, plus the
    // 1 manual point gives 50.
    half.report(1.0);
    QCOMPARE(coordinator->progressInPercentage(), 50);

    // The end of a run adds what is missing; the bar never passes 100.
    coordinator->addManualPercentagePoints(70);
    // 50 + 70 would be 120 and is cut to 100.
    QCOMPARE(coordinator->progressInPercentage(), 100);
}

void tst_ProgressCoordinator::unknownSendersAndBadFractions_data()
{
    QTest::addColumn<double>("share");
    QTest::addColumn<bool>("registered");
    QTest::addColumn<double>("fraction");
    QTest::addColumn<QString>("warning");
    const QString unregistered = "It seems that this sender was not registered in the right way: .*";
    QTest::newRow("never registered") << 0.5 << false << 0.5 << unregistered;
    // A share of 0 counts as no registration at all, hence the same warning as in the row above.
    QTest::newRow("registered with share 0") << 0.0 << true << 0.5 << unregistered;
    QTest::newRow("fraction below 0") << 0.5 << true << -0.1 << "The fraction is outside from possible value: -0.1";
    QTest::newRow("fraction above 1") << 0.5 << true << 1.5 << "The fraction is outside from possible value: 1.5";
    // An empty warning text tells the test that no warning at all may appear.
    QTest::newRow("fraction 0 is silent") << 0.5 << true << 0.0 << QString();
}

void tst_ProgressCoordinator::unknownSendersAndBadFractions()
{
    QFETCH(double, share);
    QFETCH(bool, registered);
    QFETCH(double, fraction);
    QFETCH(QString, warning);

    // A valid sender first brings the bar to 0.2 * 0.5 = 10, so a bad report that wrongly added or
    // cleared progress would show as a different number.
    Sender known("operation_1");
    coordinator->registerPartProgress(&known, SIGNAL(progressChanged(double)), 0.2);
    known.report(0.5);
    QCOMPARE(coordinator->progressInPercentage(), 10);

    Sender sender("operation_2");
    if (registered)
        coordinator->registerPartProgress(&sender, SIGNAL(progressChanged(double)), share);
    else
        QObject::connect(&sender, &Sender::progressChanged, coordinator, &ProgressCoordinator::partProgressChanged);
    // The expectation has to be set before the report. A message announced with ignoreMessage that
    // never arrives fails the test, so the warning is required and not merely tolerated.
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression('^' + warning + '$'));
    else
        QTest::failOnWarning(QRegularExpression(".*"));
    sender.report(fraction);
    QCOMPARE(coordinator->progressInPercentage(), 10);

    // A direct call has no sender and changes nothing.
    coordinator->partProgressChanged(0.5);
    QCOMPARE(coordinator->progressInPercentage(), 10);
}

void tst_ProgressCoordinator::decreasingProgressIsUsedWithAWarning()
{
    Sender sender("downloadArchiveJob");
    coordinator->registerPartProgress(&sender, SIGNAL(progressChanged(double)), 1.0);
    sender.report(0.5);
    QCOMPARE(coordinator->progressInPercentage(), 50);
    QTest::ignoreMessage(QtWarningMsg, "Something is wrong with the calculation of the progress.");
    // The smaller fraction is still taken over, with a warning: the bar goes back from 50 to 20.
    sender.report(0.2);
    QCOMPARE(coordinator->progressInPercentage(), 20);
}

void tst_ProgressCoordinator::percentageStaysWithinRange()
{
    // Shares that add up to more than the whole bar end at 100.
    Sender first("operation_1");
    Sender second("operation_2");
    coordinator->registerPartProgress(&first, SIGNAL(progressChanged(double)), 0.8);
    coordinator->registerPartProgress(&second, SIGNAL(progressChanged(double)), 0.8);
    first.report(1.0);
    second.report(1.0);
    QCOMPARE(coordinator->progressInPercentage(), 100);

    // Counting down past the start ends at 0.
    coordinator->setUndoMode();
    // Switching to undo mode drops the earlier shares, so both senders must register again before
    // they report.
    coordinator->registerPartProgress(&first, SIGNAL(progressChanged(double)), 0.8);
    coordinator->registerPartProgress(&second, SIGNAL(progressChanged(double)), 0.8);
    // Counts down from the 100 reached above: 100 - 0.8 * 100 = 20. The second sender would then
    // take it to -60, which is cut to 0.
    first.report(1.0);
    QCOMPARE(coordinator->progressInPercentage(), 20);
    second.report(1.0);
    QCOMPARE(coordinator->progressInPercentage(), 0);
}

void tst_ProgressCoordinator::undoModeCountsDown()
{
    Sender installed("operation_1");
    // 0.604 gives 60.4 points, which the percentage shows as 60.
    coordinator->registerPartProgress(&installed, SIGNAL(progressChanged(double)), 0.604);
    installed.report(1.0);
    QCOMPARE(coordinator->progressInPercentage(), 60);

    coordinator->setUndoMode();
    // Entering undo mode does not move the bar; the value reached so far becomes the start of the
    // countdown.
    QCOMPARE(coordinator->progressInPercentage(), 60);
    // Manual points no longer move the bar.
    coordinator->addManualPercentagePoints(5);
    QCOMPARE(coordinator->progressInPercentage(), 60);

    // The shares given before undo mode are gone.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^It seems that this sender was not registered in the right way: .*"));
    // The old connection still delivers the signal, but without a share it only causes the
    // warning.
    installed.report(0.5);
    QCOMPARE(coordinator->progressInPercentage(), 60);

    Sender undo("operation_2");
    coordinator->registerPartProgress(&undo, SIGNAL(progressChanged(double)), 0.25);
    // Undo shares are parts of the value at which undo began, not of 100: 60 - 0.25 * 60 = 45,
    // where a share of the whole bar would give 35.
    undo.report(1.0);
    QCOMPARE(coordinator->progressInPercentage(), 45);
}

void tst_ProgressCoordinator::undoModeWithSendersHalfway()
{
    Sender installed("operation_1");
    coordinator->registerPartProgress(&installed, SIGNAL(progressChanged(double)), 0.6);
    installed.report(1.0);
    coordinator->setUndoMode();

    // Steps that have not finished yet count down too: the bar never moves
    // back up while undoing.
    QTest::failOnWarning(QRegularExpression("Something is wrong"));
    Sender first("operation_2");
    Sender second("operation_3");
    coordinator->registerPartProgress(&first, SIGNAL(progressChanged(double)), 0.5);
    coordinator->registerPartProgress(&second, SIGNAL(progressChanged(double)), 0.5);
    // Each sender owns half of the 60 points, so every half step takes off 0.5 * 0.5 * 60 = 15:
    // 60, 45, 30, 15, 0.
    first.report(0.5);
    QCOMPARE(coordinator->progressInPercentage(), 45);
    second.report(0.5);
    QCOMPARE(coordinator->progressInPercentage(), 30);
    first.report(1.0);
    QCOMPARE(coordinator->progressInPercentage(), 15);
    second.report(1.0);
    QCOMPARE(coordinator->progressInPercentage(), 0);
}

void tst_ProgressCoordinator::senderOnAnotherThread()
{
    // Operations report from pool threads; the coordinator still knows them
    // by name when the queued signal arrives on the main thread.
    QThread worker;
    worker.start();
    // Declared after the thread, so it is destroyed before it.
    Sender sender("operation_7");
    coordinator->registerPartProgress(&sender, SIGNAL(progressChanged(double)), 0.4);
    // An object can only be pushed to another thread from the thread it lives in, so this happens
    // here on the main thread.
    sender.moveToThread(&worker);
    // Blocks until the worker has emitted the signal. By then the coordinator's slot is only
    // queued, as the main event loop has not run, so the bar still reads 0.
    QMetaObject::invokeMethod(&sender, [&sender] { sender.report(0.5); }, Qt::BlockingQueuedConnection);
    QCOMPARE(coordinator->progressInPercentage(), 0);
    // QTRY_COMPARE processes events while it waits, which lets the queued call run: 0.4 * 0.5 =
    // 20.
    QTRY_COMPARE(coordinator->progressInPercentage(), 20);
    // Only the worker can hand the sender back. Once it lives on the main thread again, it can be
    // destroyed there after the worker has stopped.
    QMetaObject::invokeMethod(&sender, [&sender] { sender.moveToThread(qApp->thread()); },
                              Qt::BlockingQueuedConnection);
    worker.quit();
    // A QThread must not be destroyed while it is running, so the test waits for its end.
    QVERIFY(worker.wait());
}

void tst_ProgressCoordinator::resetForgetsEverything()
{
    // Created after init() has run, so the count covers only the reset made in this test.
    QSignalSpy resetNeeded(coordinator, &ProgressCoordinator::detailTextResetNeeded);
    Sender sender("operation_1");
    coordinator->addReservePercentagePoints(10);
    coordinator->addManualPercentagePoints(10);
    coordinator->registerPartProgress(&sender, SIGNAL(progressChanged(double)), 0.5);
    sender.report(0.5);
    coordinator->setLabelText("Installing");
    coordinator->setUndoMode();
    // Points left for senders are 100 - 10 - 10 = 80; a quarter of them is 20, plus 10 manual
    // points is 30. Undo mode starts from there and changes nothing yet.
    QCOMPARE(coordinator->progressInPercentage(), 30);

    coordinator->reset();
    QCOMPARE(resetNeeded.count(), 1);
    QCOMPARE(coordinator->progressInPercentage(), 0);
    QCOMPARE(coordinator->labelText(), QString());

    // Counting up again, with no manual or reserved points left over, and the
    // earlier sender forgotten.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^It seems that this sender was not registered in the right way: .*"));
    sender.report(0.6);
    QCOMPARE(coordinator->progressInPercentage(), 0);
    // The sender needs a new share after the reset. Its report then moves the bar up from 0 to 50,
    // so undo mode is off as well.
    coordinator->registerPartProgress(&sender, SIGNAL(progressChanged(double)), 0.5);
    sender.report(1.0);
    QCOMPARE(coordinator->progressInPercentage(), 50);
}

void tst_ProgressCoordinator::labelAndDetailTexts()
{
    QSignalSpy details(coordinator, &ProgressCoordinator::detailTextChanged);
    QSignalSpy status(coordinator, &ProgressCoordinator::additionalProgressStatusChanged);
    LogCapture log;

    // The detail text goes out unchanged, line breaks included, while the label and the log line
    // lose the breaks around the text.
    coordinator->emitLabelAndDetailTextChanged("\nInstalling \"base\"\n");
    QCOMPARE(details.count(), 1);
    QCOMPARE(details.at(0).at(0).toString(), QString("\nInstalling \"base\"\n"));
    QCOMPARE(coordinator->labelText(), QString("Installing \"base\""));
    // Printed as it stands: no quotes, no added blanks.
    QCOMPARE(log.texts("okt.installer.installlog"), QStringList { "Installing \"base\"" });

    // The same label again prints nothing.
    coordinator->setLabelText("Installing \"base\"");
    QCOMPARE(log.texts("okt.installer.installlog").count(), 1);

    // A detail text alone leaves the label as it was.
    coordinator->emitDetailTextChanged("Extracting");
    QCOMPARE(details.count(), 2);
    QCOMPARE(details.at(1).at(0).toString(), QString("Extracting"));
    QCOMPARE(coordinator->labelText(), QString("Installing \"base\""));

    coordinator->emitAdditionalProgressStatus("3 of 7 operations completed.");
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.at(0).at(0).toString(), QString("3 of 7 operations completed."));
}

void tst_ProgressCoordinator::progressLineAndSpinner()
{
    LogCapture log;

    // Not verbose: no line, and the spinner stays where it is.
    coordinator->printProgressPercentage(45);
    // A label reaches the install log even when not verbose; only the progress line depends on the
    // verbosity.
    coordinator->setLabelText("Preparing");
    QCOMPARE(log.texts("okt.progress.indicator"), QStringList());
    QCOMPARE(log.texts("okt.installer.installlog"), QStringList { "Preparing" });

    VerboseScope verbose;
    // Turn the spinner to its last mark, wherever earlier calls left it.
    for (int i = 0; i < 4; ++i) {
        // The spinner has four marks and each printed line turns it by one, so at most four calls
        // reach "|".
        coordinator->printProgressPercentage(0);
        if (log.texts("okt.progress.indicator").constLast().startsWith("[|"))
            break;
    }
    QVERIFY(log.texts("okt.progress.indicator").constLast().startsWith("[|"));
    // Lines printed while turning the spinner are skipped in the comparisons below.
    const qsizetype before = log.texts("okt.progress.indicator").count();
    coordinator->printProgressPercentage(45);
    coordinator->printProgressPercentage(46);
    coordinator->reset(); // keeps the spinner where it is
    coordinator->printProgressPercentage(100);
    coordinator->printProgressPercentage(7);
    // The same percentage again is still printed and still turns the spinner.
    coordinator->printProgressPercentage(7);
    QCOMPARE(log.texts("okt.progress.indicator").mid(before),
             QStringList({ "[/ 45%]", "[- 46%]", "[\\ 100%]", "[| 7%]", "[/ 7%]" }));

    // A new label prints itself and the current percentage.
    Sender sender("operation_1");
    coordinator->registerPartProgress(&sender, SIGNAL(progressChanged(double)), 0.5);
    sender.report(0.5);
    coordinator->setLabelText("Installing");
    QCOMPARE(log.texts("okt.installer.installlog").constLast(), QString("Installing"));
    QCOMPARE(log.texts("okt.progress.indicator").mid(before + 5), QStringList({ "[- 25%]", "[\\ 25%]" }));
}

void tst_ProgressCoordinator::eachRunStartsAtZero_data()
{
    QTest::addColumn<QString>("run");
    QTest::newRow("installation") << "install";
    QTest::newRow("update") << "update";
    QTest::newRow("uninstallation") << "uninstall";
}

// A run started again in the same process (after the wizard restarted)
// counts from 0, counting up, with none of the earlier run's texts.
void tst_ProgressCoordinator::eachRunStartsAtZero()
{
    QFETCH(QString, run);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ProgressCoordinator *coordinator = ProgressCoordinator::instance();
    // Where an earlier run that was rolled back left it.
    coordinator->addManualPercentagePoints(100);
    // The bar now stands at 100 in undo mode. A run that kept this state would start at 100 and
    // ignore manual points.
    coordinator->setUndoMode();
    coordinator->setLabelText("Rolling back the earlier run");

    Ostra::PackageManagerCore core;
    // An update or uninstallation works on an existing target, so it gets package manager mode and
    // a path inside the temporary folder, which keeps the run away from real files.
    if (run != "install") {
        core.setPackageManager();
        core.setValue("TargetDir", dir.filePath("target"));
    }
    int started = 0;
    // -1 is no possible percentage, so a run that never announces its start cannot pass by chance.
    int percentage = -1;
    int counted = -1;
    QString label = "not started";
    // Takes the values at the moment the run announces its start, since the run itself may move
    // the bar afterwards. The 3 manual points show the direction: they would not count in undo
    // mode.
    const auto onStart = [&] {
        ++started;
        percentage = coordinator->progressInPercentage();
        label = coordinator->labelText();
        coordinator->addManualPercentagePoints(3);
        counted = coordinator->progressInPercentage();
    };
    // Both signals lead to the same function, so the check for exactly one start below holds for
    // all three kinds of run.
    connect(&core, &Ostra::PackageManagerCore::installationStarted, this, onStart);
    connect(&core, &Ostra::PackageManagerCore::uninstallationStarted, this, onStart);
    if (run == "install")
        core.runInstaller();
    else if (run == "update")
        core.runPackageUpdater();
    else
        core.runUninstaller();
    QCOMPARE(started, 1);
    QCOMPARE(percentage, 0);
    QCOMPARE(label, QString());
    QCOMPARE(counted, 3);
    // Without a configuration the tool's names are empty: this program's
    // folder holds no installation, and the run takes nothing of it.
    QVERIFY(QFileInfo::exists(QCoreApplication::applicationFilePath()));
    // No lock file may be left beside the test program either.
    QVERIFY(!QFileInfo::exists(QCoreApplication::applicationDirPath() + "/.installation.lock"));
}

// Creates a QCoreApplication without a GUI. Its event loop delivers the queued signal in
// senderOnAnotherThread(), and qApp there refers to it.
QTEST_GUILESS_MAIN(tst_ProgressCoordinator)

#include "tst_progresscoordinator.moc"
