// The finished and restart pages in a real wizard: the outcome texts, the run
// check box, the button rearrangement of installer and maintenance runs, the
// location link through a stand-in xdg-open, and the restart page that either
// asks for a restart or closes the wizard.
#undef QT_NO_CAST_FROM_ASCII

#include "layoutcheck.h"
#include "wizardfixture.h"
#include "../components/componenttree.h"

#include <core/packagemanagercore.h>
#include <components/component.h>
#include <components/componentmodel.h>
#include <core/packagemanagercore_p.h>
#include <foundation/settings.h>
#include <gui/clickablelabel.h>
#include <gui/finishedpage.h>
#include <gui/packagemanagergui.h>
#include <gui/restartpage.h>

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

using namespace Ostra;
using WizardFixture::writeFile;

namespace {

// The page set around the two pages under test; the restart page belongs
// to the maintenance wizard only.
class TestGui : public PackageManagerGui
{
public:
    // The core's role is read here once. A test must therefore call setPackageManager() or
    // setUninstaller() before it creates the wizard, or the page set won't match the role.
    explicit TestGui(PackageManagerCore *core)
        : PackageManagerGui(core)
    {
        setPage(PackageManagerCore::Introduction, WizardFixture::plainPage(core, "IntroductionPage"));
        setPage(PackageManagerCore::InstallationFinished, new FinishedPage(core));
        if (core->isInstaller())
            return;
        auto *restart = new RestartPage(core);
        // The id right after the finished page makes the restart page its successor. It also means
        // that the finished page is no longer the last one in a maintenance run.
        setPage(PackageManagerCore::InstallationFinished + 1, restart);
        // Passes the page's signal on as the wizard's own, so the tests can watch gotRestarted for
        // both the restart page and the Back button.
        connect(restart, &RestartPage::restart, this, &PackageManagerGui::gotRestarted);
    }
    ~TestGui() override = default;

    // Searches the finished page by its id and not the current page, so it also works before that
    // page is entered. The result is null if no child has this type and name.
    template<typename T>
    T *child(const char *name) { return page(PackageManagerCore::InstallationFinished)->findChild<T *>(name); }
};

// Returns an empty string while the file doesn't exist, which lets a repeated check wait for
// another process to write it.
QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class tst_FinishedPage : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<PackageManagerCore> m_core;

    // Steps from the introduction to the finished page without any run taking place, so the core
    // reports no success. Set the role and the installer values first. The caller owns the wizard,
    // and it ends with the test function, before cleanup() takes the core down.
    std::unique_ptr<TestGui> finishedWizard()
    {
        auto gui = WizardFixture::startedWizard<TestGui>(m_core.get());
        gui->next();
        return gui;
    }

private slots:
    void init()
    {
        QVERIFY(WizardFixture::setUpInstaller(m_dir, m_core));
        // Just a path at this point: the folder is not created here, so the one test that opens it
        // makes it first.
        m_core->setValue("TargetDir", m_dir->filePath("target"));
    }

    void cleanup()
    {
        WizardFixture::tearDown(m_dir, m_core);
    }

    void failedInstallation()
    {
        // A program is configured on purpose. The check box must stay hidden because of the failed
        // outcome, not because there is nothing to run.
        m_core->setValue("RunProgram", "/bin/true");
        auto gui = finishedWizard();
        QCOMPARE(gui->currentId(), int(PackageManagerCore::InstallationFinished));
        QCOMPARE(gui->child<QLabel>("MessageLabel")->text(),
                 QString("Widget installation was not complete or was interrupted by some reason."));
        QCOMPARE(gui->currentPage()->title(), QString("<font color=\"\">Widget installation was unsuccessful.</font>"));
        QCOMPARE(static_cast<PackageManagerPage *>(gui->currentPage())->pageListText(), QString("Finished"));
        QVERIFY(gui->child<QLabel>("FinishText")->isVisible());
        QCOMPARE(gui->child<QLabel>("FinishText")->text(), QString("\nClick Finish to close the Widget Setup."));
        QVERIFY(!gui->child<ClickableLabel>("LocationLabel")->isVisible());
        QVERIFY(!gui->child<QCheckBox>("RunItCheckBox")->isVisible());
        QVERIFY(!gui->child<QCheckBox>("RunItCheckBox")->isChecked());

        // The installer ends with Finish alone.
        QVERIFY(gui->testOption(QWizard::NoCancelButton));
        QVERIFY(!gui->button(QWizard::CancelButton)->isVisible());
        QVERIFY(gui->button(QWizard::FinishButton)->isVisible());
        QVERIFY(static_cast<QPushButton *>(gui->button(QWizard::FinishButton))->isDefault());
    }

    void finishedText_data()
    {
        QTest::addColumn<bool>("uninstaller");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("runText");
        QTest::newRow("default run text") << false << QString() << "Run Widget now.";
        QTest::newRow("configured run text") << false << "Start %1 at once" << "Start Widget at once";
        // An empty run text stands for "no check box". The program is configured in this row too,
        // so it is the uninstaller role that hides the box.
        QTest::newRow("uninstaller, no run box") << true << QString() << QString();
    }

    void finishedText()
    {
        QFETCH(bool, uninstaller);
        QFETCH(QString, description);
        QFETCH(QString, runText);
        if (uninstaller)
            m_core->setUninstaller();
        // No run has succeeded here either, yet the configured text replaces the failure message
        // and the title reads Finished. This is the difference from failedInstallation().
        m_core->setValue("FinishedText", "All <b>done</b>.");
        m_core->setValue("RunProgram", "/bin/true");
        // Set only when the row has a text, so the first row tests a value that was never set and
        // not one set to empty.
        if (!description.isEmpty())
            m_core->setValue("RunProgramDescription", description);
        auto gui = finishedWizard();
        QCOMPARE(gui->child<QLabel>("MessageLabel")->text(), QString("All <b>done</b>."));
        QCOMPARE(gui->currentPage()->title(), QString("<font color=\"\">Finished</font>"));
        QVERIFY(!gui->child<ClickableLabel>("LocationLabel")->isVisible());
        auto *runIt = gui->child<QCheckBox>("RunItCheckBox");
        QCOMPARE(runIt->isVisible(), !runText.isEmpty());
        // The box is checked as soon as it is offered, so the program runs unless the user clears
        // it.
        QCOMPARE(runIt->isChecked(), !runText.isEmpty());
        if (!runText.isEmpty())
            QCOMPARE(runIt->text(), runText);
        QVERIFY(!gui->button(QWizard::CancelButton)->isVisible());
    }

    void maintenanceFinish()
    {
        m_core->setPackageManager();
        auto gui = finishedWizard();
        // The finished page reuses two wizard buttons: Commit leads on to the restart page and is
        // labelled Restart, and Cancel takes over the label and the role of Finish.
        QAbstractButton *commit = gui->button(QWizard::CommitButton);
        QAbstractButton *cancel = gui->button(QWizard::CancelButton);
        QVERIFY(commit->isVisible());
        QCOMPARE(commit->text(), QString("Restart"));
        QVERIFY(cancel->isVisible());
        QCOMPARE(cancel->text(), gui->defaultButtonText(QWizard::FinishButton));

        // The Finish-labelled Cancel closes without cancelling the core.
        QSignalSpy wizardFinish(gui.get(), &PackageManagerGui::finishButtonClicked);
        QSignalSpy coreFinish(m_core.get(), &PackageManagerCore::finishButtonClicked);
        cancel->click();
        QCOMPARE(wizardFinish.count(), 1);
        QCOMPARE(coreFinish.count(), 1);
        QVERIFY(!gui->isVisible());
        // Closing through an ordinary Cancel would leave the core Canceled, as restart() shows at
        // its end. Here the status has to stay untouched.
        QCOMPARE(m_core->status(), int(PackageManagerCore::Unfinished));
    }

    // After a failed run the maintenance tool leads back to its first page:
    // through Restart where the restart page follows, else through Back.
    void failedMaintenanceRun_data()
    {
        QTest::addColumn<bool>("uninstaller");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("backShown");
        QTest::addColumn<QString>("title");
        QTest::newRow("update failed: Restart") << false << int(PackageManagerCore::Failure) << false
                                                << "Widget update was unsuccessful.";
        QTest::newRow("removal failed: Back") << true << int(PackageManagerCore::Failure) << true
                                              << "Widget removal was unsuccessful.";
        QTest::newRow("removal succeeded: nothing to retry") << true << int(PackageManagerCore::Success) << false
                                                             << "Finished";
    }

    void failedMaintenanceRun()
    {
        QFETCH(bool, uninstaller);
        QFETCH(int, status);
        QFETCH(bool, backShown);
        QFETCH(QString, title);
        m_core->setPackageManager();
        if (uninstaller)
            m_core->setUninstaller();
        auto gui = WizardFixture::startedWizard<TestGui>(m_core.get());
        // Hiding the restart page leaves nothing behind the finished page. That is the condition
        // under which Back is offered in place of Restart.
        if (uninstaller)
            gui->wizardPageVisibilityChangeRequested(false, PackageManagerCore::InstallationFinished + 1);
        // The outcome is written straight into the core's private part, so no real run is needed
        // to get a failure.
        PackageManagerCorePrivate::get(m_core.get())->setStatus(status);
        // With automatic switching off, the finished signal doesn't move the wizard, and next()
        // below makes the single step. Otherwise both could advance it.
        emit m_core->setAutomatedPageSwitchEnabled(false);
        emit m_core->uninstallationFinished();
        gui->next();
        QCOMPARE(gui->currentId(), int(PackageManagerCore::InstallationFinished));
        QCOMPARE(gui->canRetryFailedRun(), status == PackageManagerCore::Failure);
        QCOMPARE(gui->currentPage()->title(), "<font color=\"\">" + title + "</font>");

        // The button may not exist at all when there is nothing to go back for, so the pointer is
        // tested before its visibility.
        auto *back = gui->findChild<QAbstractButton *>("RetryBackButton");
        QCOMPARE(back && back->isVisible(), backShown);
        QCOMPARE(gui->button(QWizard::CommitButton)->isVisible(), !uninstaller);
        if (!backShown)
            return;
        QSignalSpy restarted(gui.get(), &PackageManagerGui::gotRestarted);
        back->click();
        QCOMPARE(restarted.count(), 1);
        // Going back also resets the failure, so the next run starts from Unfinished.
        QCOMPARE(m_core->status(), int(PackageManagerCore::Unfinished));
    }

    // A maintenance run says what it did: installed, removed or both.
    void maintenanceOutcome_data()
    {
        QTest::addColumn<bool>("add");
        QTest::addColumn<bool>("remove");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("removed only") << false << true
            << "The selected components of Widget have now been removed from your computer.";
        QTest::newRow("added only") << true << false
            << "The selected components of Widget have now been installed on your computer.";
        QTest::newRow("added and removed") << true << true << "Widget has now been updated on your computer.";
    }

    void maintenanceOutcome()
    {
        QFETCH(bool, add);
        QFETCH(bool, remove);
        QFETCH(QString, sentence);
        m_core->setPackageManager();
        // Both start as installed and checked, which means no change is pending. "kept" is never
        // touched and stands for the components that a run leaves alone.
        for (const char *name : { "kept", "gone" }) {
            Component *component = makeComponent(*m_core, name);
            component->setInstalled();
            component->setCheckState(Qt::Checked);
        }
        makeComponent(*m_core, "new");
        // The model is filled once all three components exist, because the changes below look up
        // their indexes in it by name.
        m_core->defaultComponentModel()->reset(m_core->components(PackageManagerCore::Root));
        ComponentModel *model = m_core->defaultComponentModel();
        if (add)
            QVERIFY(model->setData(model->indexFromComponentName("new"), Qt::Checked, Qt::CheckStateRole));
        if (remove)
            QVERIFY(model->setData(model->indexFromComponentName("gone"), Qt::Unchecked, Qt::CheckStateRole));
        // Turns the changed check marks into what is to be installed and removed. Checking "new"
        // alone counts as added, clearing "gone" alone as removed, and both together as an update.
        QVERIFY(m_core->recalculateAllComponents());

        auto gui = WizardFixture::startedWizard<TestGui>(m_core.get());
        emit m_core->installationStarted();
        // The status has to be set before the finished signal, because the page reads the outcome
        // when it is entered. The wizard then switches to the page by itself, so the test waits
        // instead of calling next().
        PackageManagerCorePrivate::get(m_core.get())->setStatus(PackageManagerCore::Success);
        emit m_core->installationFinished();
        QTRY_COMPARE(gui->currentId(), int(PackageManagerCore::InstallationFinished));
        // Only the start of the message is compared, since more text may follow the sentence. On
        // failure the whole message is printed.
        QVERIFY2(gui->child<QLabel>("MessageLabel")->text().startsWith(sentence),
                 qPrintable(gui->child<QLabel>("MessageLabel")->text()));
        // The maintenance tool is no setup.
        QCOMPARE(gui->child<QLabel>("FinishText")->text(),
                 QString("\nClick Finish to close the Widget Maintenance Tool."));
    }

    // Enter on the maintenance tool's finished page means Finish, as on
    // every last page, not Restart.
    void enterFinishesTheMaintenanceTool()
    {
        m_core->setPackageManager();
        auto gui = finishedWizard();
        QSignalSpy restarted(gui.get(), &PackageManagerGui::gotRestarted);
        QSignalSpy finished(gui.get(), &PackageManagerGui::finishButtonClicked);
        // Cancel carries the Finish label here, so it has to be the default button that the Enter
        // key presses.
        QVERIFY(static_cast<QPushButton *>(gui->button(QWizard::CancelButton))->isDefault());
        QTest::keyClick(gui.get(), Qt::Key_Return);
        QCOMPARE(finished.count(), 1);
        QVERIFY(!gui->isVisible());
        QCOMPARE(restarted.count(), 0);
    }

    void restart()
    {
        m_core->setPackageManager();
        auto gui = finishedWizard();
        QSignalSpy restarted(gui.get(), &PackageManagerGui::gotRestarted);
        gui->button(QWizard::CommitButton)->click();
        QCOMPARE(gui->currentId(), int(PackageManagerCore::InstallationFinished + 1));
        // The restart page is already shown but the signal has not been sent yet. It follows from
        // the event loop, which is why the later check waits for it.
        QCOMPARE(restarted.count(), 0);
        QVERIFY(!gui->button(QWizard::FinishButton)->isVisible());
        QTRY_COMPARE(restarted.count(), 1);
        QCOMPARE(gui->currentPage()->nextId(), int(PackageManagerCore::Introduction));
        QVERIFY(!static_cast<PackageManagerPage *>(gui->currentPage())->isShownOnPageList());

        // Restart restored the cancellation: the page's texts are back and
        // closing the wizard cancels the core again.
        QCOMPARE(gui->button(QWizard::CommitButton)->text(), gui->defaultButtonText(QWizard::CommitButton));
        // Back on the first page, closing must count as a cancellation again. If the finished
        // page's changed Cancel were still in force, the status would not become Canceled.
        gui->restart();
        gui->rejectWithoutPrompt();
        QCOMPARE(m_core->status(), int(PackageManagerCore::Canceled));
    }

    void restartRequested()
    {
        m_core->setPackageManager();
        auto gui = finishedWizard();
        // Set after the finished page has been entered and before the click, so the restart page
        // finds the request when it is entered and closes the wizard with Accepted.
        m_core->setRestartWizardRequested(true);
        QSignalSpy restarted(gui.get(), &PackageManagerGui::gotRestarted);
        gui->button(QWizard::CommitButton)->click();
        QVERIFY(!gui->isVisible());
        QCOMPARE(gui->result(), int(QDialog::Accepted));
        // Showing that nothing happens needs a real wait. A repeated check for zero would pass at
        // once, before a delayed restart signal had a chance to arrive.
        QTest::qWait(20);
        QCOMPARE(restarted.count(), 0);
    }

    void locationLink()
    {
        // The file manager is a stand-in xdg-open first on PATH that records
        // its arguments.
        const QString record = m_dir->filePath("xdg-open.args");
        const auto restorePath = WizardFixture::installXdgOpenStandIn(*m_dir, record);
        QVERIFY(restorePath);
        // The guard restores PATH on any way out of the test, including the early return of a
        // failed check.
        auto restore = qScopeGuard(restorePath);

        auto gui = finishedWizard();
        auto *location = gui->child<ClickableLabel>("LocationLabel");
        const QString target = m_dir->filePath("target");
        QVERIFY(QDir().mkpath(target));
        location->setText(target);
        emit location->clicked();
        // Another process writes the record, so the test polls for it. The folder must be the
        // single argument, followed by the line end.
        QTRY_COMPARE(readFile(record), target + '\n');
    }

    void readableInTheSmallestWindow_data()
    {
        LayoutCheck::addWindowSizes();
    }

    // After a finished installation the sentence, the location, the program
    // to run and the closing text read whole in every size.
    void readableInTheSmallestWindow()
    {
        QFETCH(QSize, size);
        m_core->setValue("RunProgram", "/bin/true");
        auto gui = WizardFixture::startedWizard<TestGui>(m_core.get());
        // A run that counts as successful is needed, because after a failed one the location and
        // the check box are hidden and the layout check would have less to measure.
        emit m_core->installationStarted();
        PackageManagerCorePrivate::get(m_core.get())->setStatus(PackageManagerCore::Success);
        emit m_core->installationFinished();
        QTRY_COMPARE(gui->currentId(), int(PackageManagerCore::InstallationFinished));
        // Both widgets are confirmed visible first, so that the check below covers the page at its
        // fullest.
        QVERIFY(gui->child<ClickableLabel>("LocationLabel")->isVisible());
        QVERIFY(gui->child<QCheckBox>("RunItCheckBox")->isVisible());
        const QStringList problems = LayoutCheck::problemsAt(gui.get(), size, "finished");
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
    }
};

QTEST_MAIN(tst_FinishedPage)
#include "tst_finishedpage.moc"
