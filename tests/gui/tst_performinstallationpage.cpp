// The perform page in a real wizard: the texts and run started for each
// mode, progress and details fed by the progress coordinator, the details
// toggle and its effect on the automatic page switch, the end of a run, the
// cancel button of an uninstallation and the product-image rotation.
#undef QT_NO_CAST_FROM_ASCII

#include "urlrecorder.h"
#include "layoutcheck.h"
#include "wizardfixture.h"
#include "../repositories/repositoryfixtures.h"

#include <core/packagemanagercore.h>
#include <components/componentmodel.h>
#include <core/progresscoordinator.h>
#include <foundation/messageboxhandler.h>
#include <foundation/settings.h>
#include <gui/proportionallabel.h>
#include <gui/packagemanagergui.h>
#include <gui/finishedpage.h>
#include <gui/performinstallationpage.h>
#include <gui/targetdirectorypage.h>
#include <operations/init.h>

#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtGui/QDesktopServices>
#include <QtGui/QImage>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QTextEdit>

using namespace Ostra;

namespace {

using TestGui = WizardFixture::PageWizard<PerformInstallationPage>;

// The installer's pages from the target directory on, with the real pages
// where a run and its end are seen.
class RunWizard : public PackageManagerGui
{
public:
    explicit RunWizard(PackageManagerCore *core)
        : PackageManagerGui(core)
    {
        setPage(PackageManagerCore::TargetDirectory, new TargetDirectoryPage(core));
        setPage(PackageManagerCore::ReadyForInstallation,
                WizardFixture::plainPage(core, "ReadyForInstallationPage"));
        setPage(PackageManagerCore::PerformInstallation, new PerformInstallationPage(core));
        setPage(PackageManagerCore::InstallationFinished, new FinishedPage(core));
    }
    ~RunWizard() override = default;
};

// Identifies the product image on show by its centre pixel, which works because writeImage() fills
// a picture with a single colour. With no pixmap set, the null image yields an invalid QColor, so
// a comparison with a real colour fails instead of crashing.
QColor shownColor(const AspectRatioLabel *label)
{
    const QImage image = label->pixmap().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

} // namespace

// Qt Test runs init() and cleanup() around each test function and each data row, so a row starts
// with a fresh directory and core. Wizards are locals of the test functions and are gone before
// cleanup() tears down the core they point to.
class tst_PerformInstallationPage : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Declared after m_dir so that, if both are still set when the test object dies, the core is
    // destroyed before the directory it works in.
    std::unique_ptr<PackageManagerCore> m_core;

    // Returns a wizard that already stands on the perform page, between two plain pages. Entering
    // the page schedules a real run on m_core, so mode, settings, verbosity and component
    // selection have to be in place before this call.
    std::unique_ptr<TestGui> performWizard()
    {
        return WizardFixture::wizardOnPage<PerformInstallationPage>(
            m_core.get(), { PackageManagerCore::ReadyForInstallation, "ReadyForInstallationPage" },
            PackageManagerCore::PerformInstallation, { PackageManagerCore::InstallationFinished, "FinishedPage" });
    }

    // config.xml with the elements, relative names resolved in the test's directory.
    bool configureWithPrefix(const QByteArray &elements)
    {
        // Stops here on failure, so the settings of the core are not replaced from a config.xml
        // that could not be set up.
        if (!WizardFixture::configure(*m_core, *m_dir, elements))
            return false;
        // Replaces the settings object as a whole. Anything set on installerSettings() earlier is
        // lost, which is why realInstallation() sets its cache path only after calling this.
        m_core->installerSettings() = Settings::loadFromFile(m_dir->filePath("config.xml"), m_dir->path());
        return true;
    }

    // Writes a 40x20 picture in one opaque colour. The names used here end in .png, from which
    // QImage picks the format; PNG is lossless, so shownColor() can compare for the exact colour.
    bool writeImage(const QString &name, const QColor &color)
    {
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(color);
        return image.save(m_dir->filePath(name));
    }

private slots:
    // The argument is evaluated first: initFramework() does its setup, and the handler it returns
    // is then installed again. missingImage() depends on that, because QTest::ignoreMessage()
    // works through Qt Test's own handler.
    void initTestCase()
    {
        // The operations the runs create; the test keeps its own message
        // handler.
        qInstallMessageHandler(Ostra::initFramework());
    }

    void init()
    {
        // A failure in init() makes Qt Test skip the test function, so the tests can use m_core
        // without checking it.
        QVERIFY(WizardFixture::setUpInstaller(m_dir, m_core));
        // Entering the page starts a real run: it works in the test's own
        // directory, and its error boxes answer themselves.
        m_core->setValue("TargetDir", m_dir->filePath("target"));
        // Set before a wizard exists, since the run starts by itself shortly after the page is
        // entered.
        m_core->setMaintenanceToolWritingDisabled(true);
        MessageBoxHandler::instance()->setAutomaticAnswerMode(MessageBoxHandler::AcceptAnswer);
        // The coordinator is one instance for the whole process. Without the reset, points and
        // texts of the previous test would carry over into this one.
        ProgressCoordinator::instance()->reset();
        PackageManagerCore::setVerbose(false);
    }

    // Runs after a failed test too, where a check has returned early. Verbosity and the answer
    // mode outlive the core, so they are put back here and not at the end of the tests that change
    // them.
    void cleanup()
    {
        PackageManagerCore::setVerbose(false);
        MessageBoxHandler::instance()->setAutomaticAnswerMode(MessageBoxHandler::NoAnswer);
        WizardFixture::tearDown(m_dir, m_core);
    }

    // The button texts include the ampersand that marks the shortcut key, as
    // QAbstractButton::text() returns it. Package manager and updater expect the same three texts.
    void modes_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("buttonText");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("pageListText");
        QTest::newRow("installer") << "installer" << "&Install" << "Installing Widget" << "Installing";
        QTest::newRow("package manager") << "packagemanager" << "&Update" << "Updating components of Widget" << "Updating";
        QTest::newRow("updater") << "updater" << "&Update" << "Updating components of Widget" << "Updating";
        QTest::newRow("uninstaller") << "uninstaller" << "U&ninstall" << "Uninstalling Widget" << "Uninstalling";
        QTest::newRow("offline generator") << "offline" << "&Create Offline Installer"
                                           << "Creating Offline Installer for Widget" << "Creating Offline Installer";
    }

    void modes()
    {
        QFETCH(QString, mode);
        QFETCH(QString, buttonText);
        QFETCH(QString, title);
        QFETCH(QString, pageListText);
        // The mode is set before the wizard is built, because the page takes its texts from the
        // core on entering. The "installer" row needs no branch: it keeps the mode that
        // setUpInstaller() left.
        if (mode == "packagemanager")
            m_core->setPackageManager();
        else if (mode == "updater")
            m_core->setUpdater();
        else if (mode == "uninstaller")
            m_core->setUninstaller();
        else if (mode == "offline")
            m_core->setOfflineGenerator();
        // Asks the core whether the switch took effect, so a core without this mode skips the row
        // instead of failing on the texts.
        if (mode == "offline" && !m_core->isOfflineGenerator())
            QSKIP("This build's core has no offline-generator mode yet.");
        auto gui = performWizard();
        QCOMPARE(gui->currentId(), int(PackageManagerCore::PerformInstallation));
        QCOMPARE(gui->page->objectName(), QString("PerformInstallationPage"));
        QVERIFY(gui->page->isCommitPage());
        QVERIFY(gui->page->cancelInterruptsOperation());
        QCOMPARE(gui->button(QWizard::CommitButton)->text(), buttonText);
        // The page wraps its title in a font tag, here with an empty colour, so the comparison has
        // to include the markup.
        QCOMPARE(gui->page->title(), "<font color=\"\">" + title + "</font>");
        // The page was built in installer mode; a marker change recomputes the entry.
        emit m_core->installerBinaryMarkerChanged(0);
        QCOMPARE(gui->page->pageListText(), pageListText);

        // The run starts 30 ms after entering, on the core.
        QCOMPARE(m_core->status(), int(PackageManagerCore::Unfinished));
        // The delayed start needs the event loop, which QTRY_VERIFY keeps running. Any status but
        // Unfinished will do: the row tests that the run starts, not how it ends.
        QTRY_VERIFY(m_core->status() != PackageManagerCore::Unfinished);
    }

    void widgets()
    {
        auto gui = performWizard();
        // isVisible() is true only when the parents are shown as well, so this also requires the
        // wizard to be on screen with this page current.
        for (const char *name : { "ProgressBar", "ProgressLabel", "DownloadStatus", "DetailsButton",
                                  "ProductImagesScrollArea" })
            QVERIFY2(gui->child<QWidget>(name)->isVisible(), name);
        // The log stays closed on entering because init() turned verbose off;
        // verboseRunWaitsForTheUser() covers the opposite case.
        QVERIFY(!gui->child<QTextEdit>("DetailsBrowser")->isVisible());
        QVERIFY(gui->child<QTextEdit>("DetailsBrowser")->isReadOnly());
        QVERIFY(gui->child<AspectRatioLabel>("ProductImagesLabel"));
        QCOMPARE(gui->child<QPushButton>("DetailsButton")->text(), QString("&Show Details"));
        // With a maximum of 100 the bar's value can be read as a percentage, as the later tests
        // do.
        QCOMPARE(gui->child<QProgressBar>("ProgressBar")->maximum(), 100);
        QVERIFY(!gui->button(QWizard::CommitButton)->isEnabled());
        QVERIFY(gui->page->pixmap(QWizard::WatermarkPixmap).isNull());
    }

    // Plays a run by hand: the core's signals mark its start and end, and the coordinator is fed
    // the values in between. The page's own run has to be over first, or its reports would mix
    // with the ones checked here.
    void progressFromTheCoordinator()
    {
        auto gui = performWizard();
        // The page's own run, with nothing to install, ends at once; then
        // the coordinator reports what a test run feeds it.
        QTRY_VERIFY(m_core->status() != PackageManagerCore::Unfinished
                    && m_core->status() != PackageManagerCore::Running);
        ProgressCoordinator *coordinator = ProgressCoordinator::instance();
        // Drops what the page's own run left behind, so that the 42 points below start from zero.
        // The signal after it clears the log on the page in the same way.
        coordinator->reset();
        emit coordinator->detailTextResetNeeded();
        emit m_core->installationStarted();
        coordinator->addManualPercentagePoints(42);
        coordinator->setLabelText("Extracting app.7z");
        coordinator->emitDetailTextChanged("Installing component app");
        coordinator->emitDetailTextChanged("Done");
        coordinator->emitAdditionalProgressStatus("Downloading <b>2 of 3</b>");

        // The bar and the progress label follow the coordinator by polling, so their values may
        // arrive late and are retried.
        QTRY_COMPARE(gui->child<QProgressBar>("ProgressBar")->value(), 42);
        QTRY_COMPARE(gui->child<QLabel>("ProgressLabel")->text(), QString("Extracting app.7z"));
        // The two detail texts were sent without line breaks; the page puts them on separate
        // lines.
        QCOMPARE(gui->child<QTextEdit>("DetailsBrowser")->toPlainText(), QString("Installing component app\nDone"));
        // QLabel::text() returns the string as it was set, markup included, so the bold tags are
        // expected here.
        QCOMPARE(gui->child<QLabel>("DownloadStatus")->text(), QString("Downloading <b>2 of 3</b>"));

        gui->child<QPushButton>("DetailsButton")->click();
        const QString shots = qEnvironmentVariable("OKT_SCREENSHOT_DIR");
        // Pictures are written only when the variable names a directory. It has to exist already,
        // as saving does not create it, and a failed save fails the test.
        if (!shots.isEmpty())
            QVERIFY(gui->grab().save(QDir(shots).filePath("performinstallation-details.png")));

        emit coordinator->detailTextResetNeeded();
        QVERIFY(gui->child<QTextEdit>("DetailsBrowser")->toPlainText().isEmpty());

        // Finishing polls once more, so the final state shows.
        coordinator->addManualPercentagePoints(58);
        // The points add up: 42 from before plus 58 make the 100 expected below. Both the points
        // and this text are set before the end signal, so that the last poll finds them.
        coordinator->setLabelText("Finished");
        emit m_core->installationFinished();
        // Compared without a retry, which requires the last poll to happen while the signal is
        // being handled.
        QCOMPARE(gui->child<QProgressBar>("ProgressBar")->value(), 100);
        QCOMPARE(gui->child<QLabel>("ProgressLabel")->text(), QString("Finished"));
        coordinator->setLabelText("after the run");
        // Leaves time for a poll that should no longer come. If polling went on after the end, the
        // label would take the new text and the next check would fail.
        QTest::qWait(100);
        QCOMPARE(gui->child<QLabel>("ProgressLabel")->text(), QString("Finished"));
    }

    void detailsToggleSwitchesAutomaticPaging()
    {
        auto gui = performWizard();
        // Despite its name, setAutomatedPageSwitchEnabled is a signal of the core, which is what
        // QSignalSpy needs. The spy is created after the wizard, so it counts the two clicks and
        // nothing sent while the page was entered.
        QSignalSpy switching(m_core.get(), &PackageManagerCore::setAutomatedPageSwitchEnabled);
        auto *button = gui->child<QPushButton>("DetailsButton");
        button->click();
        QCOMPARE(button->text(), QString("&Hide Details"));
        QVERIFY(gui->child<QTextEdit>("DetailsBrowser")->isVisible());
        // The log and the product images take turns: opening one hides the other.
        QVERIFY(!gui->child<QScrollArea>("ProductImagesScrollArea")->isVisible());
        QVERIFY(!gui->page->autoSwitchWanted());
        button->click();
        QCOMPARE(button->text(), QString("&Show Details"));
        QVERIFY(gui->page->autoSwitchWanted());
        QCOMPARE(switching.size(), 2);
        // The first click opens the log and reports false, the second closes it and reports true.
        QCOMPARE(switching.at(0).at(0).toBool(), false);
        QCOMPARE(switching.at(1).at(0).toBool(), true);

        // With the log closed the run's end leaves the paging to the wizard.
        emit m_core->installationFinished();
        // Retried because the page change may need the event loop to run before it shows.
        QTRY_COMPARE(gui->currentId(), int(PackageManagerCore::InstallationFinished));
    }

    void verboseRunWaitsForTheUser()
    {
        // Has to come before performWizard(), since the page opens the log while it is being
        // entered.
        PackageManagerCore::setVerbose(true);
        auto gui = performWizard();
        auto *button = gui->child<QPushButton>("DetailsButton");
        QCOMPARE(button->text(), QString("&Hide Details"));
        QVERIFY(gui->child<QTextEdit>("DetailsBrowser")->isVisible());
        QVERIFY(!gui->page->autoSwitchWanted());

        emit m_core->installationStarted();
        emit m_core->installationFinished();
        // Gives an unwanted page change time to happen. The 50 ms also outlast the 30 ms after
        // which the page starts its own run.
        QTest::qWait(50);
        QCOMPARE(gui->currentId(), int(PackageManagerCore::PerformInstallation));
        QVERIFY(!button->isEnabled());
        QVERIFY(gui->button(QWizard::CommitButton)->isEnabled());
        // After the run the commit button serves as the way forward and carries the text of Next,
        // so the user decides when to leave the log.
        QCOMPARE(gui->button(QWizard::CommitButton)->text(), gui->defaultButtonText(QWizard::NextButton));
        gui->next();
        QCOMPARE(gui->currentId(), int(PackageManagerCore::InstallationFinished));
        // Once the run is done there must be no usable way back; a disabled button and a hidden
        // one both count.
        QVERIFY(!gui->button(QWizard::BackButton)->isEnabled() || !gui->button(QWizard::BackButton)->isVisible());
    }

    // A silent wizard in verbose mode opens the log but nobody reads it:
    // the run's end still moves on to the finished page.
    void silentVerboseRunGoesOn()
    {
        PackageManagerCore::setVerbose(true);
        // Built by hand because performWizard() returns with the page already entered, which would
        // be too late for setSilent().
        auto gui = std::make_unique<TestGui>(
            m_core.get(), WizardFixture::PlainPage { PackageManagerCore::ReadyForInstallation, "ReadyForInstallationPage" },
            PackageManagerCore::PerformInstallation,
            WizardFixture::PlainPage { PackageManagerCore::InstallationFinished, "FinishedPage" });
        gui->setSilent(true);
        gui->restart();
        gui->next();
        QCOMPARE(gui->currentId(), int(PackageManagerCore::PerformInstallation));
        // The log is open as in verboseRunWaitsForTheUser(), yet the answer is the opposite:
        // silent mode outweighs the open log.
        QVERIFY(gui->page->autoSwitchWanted());

        emit m_core->installationStarted();
        emit m_core->installationFinished();
        QTRY_COMPARE(gui->currentId(), int(PackageManagerCore::InstallationFinished));
    }

    // A cancel that the run was asked for shows at once, while the step
    // under way is finished: the title says so and Cancel is off.
    void cancelShowsAtOnce()
    {
        auto gui = performWizard();
        QAbstractButton *cancel = gui->button(QWizard::CancelButton);
        emit m_core->installationStarted();
        // Cancel has to be usable while the run is under way, otherwise the check after the
        // interruption would prove nothing.
        QVERIFY(cancel->isEnabled());
        emit m_core->installationInterrupted();
        // Compared without a retry, so the title has to change while the signal is being handled.
        QCOMPARE(gui->page->title(), QString("<font color=\"\">Canceling the Installer</font>"));
        QVERIFY(!cancel->isEnabled());
        const QString shots = qEnvironmentVariable("OKT_SCREENSHOT_DIR");
        if (!shots.isEmpty())
            QVERIFY(gui->grab().save(QDir(shots).filePath("performinstallation-canceling.png")));
    }

    void uninstallationCannotBeCancelled()
    {
        m_core->setUninstaller();
        auto gui = performWizard();
        QAbstractButton *cancel = gui->button(QWizard::CancelButton);
        // Before the uninstallation starts Cancel still works; the start signal is what turns it
        // off.
        QVERIFY(cancel->isEnabled());
        emit m_core->uninstallationStarted();
        QVERIFY(!cancel->isEnabled());
        // Turned on only after the page was entered, so the log was not opened by it. cleanup()
        // turns it off again.
        PackageManagerCore::setVerbose(true);
        emit m_core->uninstallationFinished();
        // The end of the run must not bring Cancel back either.
        QVERIFY(!cancel->isEnabled());
    }

    void productImages()
    {
        QVERIFY(writeImage("b.png", Qt::green));
        QVERIFY(writeImage("a.png", Qt::red));
        QVERIFY(writeImage("c.png", Qt::blue));
        // Listed out of order: the rotation goes by file name, so the
        // absolute name comes first.
        QVERIFY(configureWithPrefix(
            "<ProductImages>"
            "<ProductImage><Image>c.png</Image></ProductImage>"
            "<ProductImage><Image>a.png</Image><Url>https://example.com/a</Url></ProductImage>"
            "<ProductImage><Image>" + m_dir->filePath("b.png").toUtf8() + "</Image></ProductImage>"
            "</ProductImages>"));
        auto gui = performWizard();
        auto *label = gui->child<AspectRatioLabel>("ProductImagesLabel");
        // The absolute name of b.png sorts before the relative "a.png" and "c.png", which gives
        // the order green, red, blue.
        QCOMPARE(shownColor(label), QColor(Qt::green));
        // Steps the rotation directly, so the test does not depend on how long an image stays on
        // show.
        gui->page->changeCurrentImage();
        QCOMPARE(shownColor(label), QColor(Qt::red));
        gui->page->changeCurrentImage();
        QCOMPARE(shownColor(label), QColor(Qt::blue));
        gui->page->changeCurrentImage();
        // After blue, the last of the three, the rotation starts over with green.
        QCOMPARE(shownColor(label), QColor(Qt::green));

        const QString shots = qEnvironmentVariable("OKT_SCREENSHOT_DIR");
        if (!shots.isEmpty())
            QVERIFY(gui->grab().save(QDir(shots).filePath("performinstallation.png")));

        // Leaving and entering again goes on after the image shown last.
        gui->back();
        gui->next();
        // Green was shown last, so entering again shows red. A rotation that began anew on each
        // visit would show green here.
        QCOMPARE(shownColor(label), QColor(Qt::red));
    }

    void missingImage()
    {
        QVERIFY(configureWithPrefix(
            "<ProductImages><ProductImage><Image>gone.png</Image></ProductImage></ProductImages>"));
        // Registered before the wizard is built, since the warning comes while the page is set up.
        // Qt Test matches the whole text, including the resolved path, and fails the test if the
        // message never comes.
        QTest::ignoreMessage(QtWarningMsg,
            qPrintable("Image file does not exist: \"" + m_dir->filePath("gone.png") + "\""));
        auto gui = performWizard();
        // A missing file leaves the label empty; the page still opens without it.
        QVERIFY(gui->child<AspectRatioLabel>("ProductImagesLabel")->pixmap().isNull());
    }

    void aspectRatioLabel()
    {
        AspectRatioLabel label;
        label.resize(100, 100);
        // Qt delivers the resize event of a hidden widget only once it is shown, so the label has
        // to be visible for the later resize to take effect at once.
        label.show();
        // With no pixmap there is no ratio to keep, and the label answers 100, the height it was
        // given, whatever the width asked for.
        QCOMPARE(label.heightForWidth(60), 100);
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::red);
        label.setPixmapAndUrl(QPixmap::fromImage(image), QString());
        // The 40x20 image is twice as wide as high, so a width of 60 needs a height of 60 * 20 /
        // 40 = 30.
        QCOMPARE(label.heightForWidth(60), 30);
        // pixmap() returns the scaled picture, not the source. In 100x100 the width is the limit,
        // so the image grows to 100x50.
        QCOMPARE(label.pixmap().size(), QSize(100, 50));
        label.resize(50, 100);
        // Narrowing the label to 50 scales the picture again, to 50x25, although the height of 100
        // leaves room.
        QCOMPARE(label.pixmap().size(), QSize(50, 25));
    }

    void imageClicks()
    {
        UrlRecorder recorder;
        // Sends https links opened through QDesktopServices to the recorder's open slot, so no
        // browser starts.
        QDesktopServices::setUrlHandler("https", &recorder, "open");
        // The handler is registered for the whole process while the recorder is a local. Declared
        // after it, the guard runs first, also when a failed check returns early, so no handler is
        // left pointing to a destroyed object.
        auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler("https"); });
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::red);
        AspectRatioLabel label;
        label.resize(100, 100);
        label.show();

        // Without a URL the image is no link.
        label.setPixmap(QPixmap::fromImage(image));
        QTest::mouseClick(&label, Qt::LeftButton);
        QVERIFY(recorder.urls.isEmpty());

        label.setPixmapAndUrl(QPixmap::fromImage(image), "https://example.com/product");
        QTest::mouseClick(&label, Qt::LeftButton);
        QCOMPARE(recorder.urls.size(), 1);
        QCOMPARE(recorder.urls.first(), QUrl("https://example.com/product"));

        // The click that brings the window back opens nothing.
        QEvent deactivate(QEvent::WindowDeactivate);
        QCoreApplication::sendEvent(&label, &deactivate);
        // This click arrives while the window counts as inactive, the one after the activate event
        // right on its heels. Neither may open the link, so the count stays at 1.
        QTest::mouseClick(&label, Qt::LeftButton);
        QEvent activate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(&label, &activate);
        QTest::mouseClick(&label, Qt::LeftButton);
        QCOMPARE(recorder.urls.size(), 1);
        // Shortly after activation clicks are still ignored. The wait has to be longer than that
        // pause for the next click to count.
        QTest::qWait(150);
        QTest::mouseClick(&label, Qt::LeftButton);
        QCOMPARE(recorder.urls.size(), 2);
    }

    // The page runs a real installation from a repository written by
    // okt-pack into a fresh target directory.
    // A failed run is no dead end: Back on the finished page leads to the
    // target directory page, where another folder can be tried.
    void failedRunGoesBackToTheTargetDirectory()
    {
        // Nobody can make a folder in /proc, root included; the target
        // directory page has no objection to it.
        const QString blocked = QStringLiteral("/proc/okt-no-such-process/target");
        // Replaces the usable directory that init() set.
        m_core->setValue("TargetDir", blocked);
        RunWizard gui(m_core.get());
        gui.show();
        gui.restart();
        auto *edit = gui.findChild<QLineEdit *>("TargetDirectoryLineEdit");
        QCOMPARE(edit->text(), blocked);
        // The first step leaves the target directory page for the plain ready page; the second
        // enters the perform page, which starts the run.
        gui.next();
        gui.next();
        QTRY_COMPARE_WITH_TIMEOUT(gui.currentId(), int(PackageManagerCore::InstallationFinished), 30000);
        QCOMPARE(m_core->status(), int(PackageManagerCore::Failure));
        QVERIFY(gui.canRetryFailedRun());
        // The perform page says what happened, not what the run did last.
        QCOMPARE(gui.page(PackageManagerCore::PerformInstallation)->title(),
                 QString("<font color=\"\">Installing Widget failed</font>"));

        auto *back = gui.findChild<QAbstractButton *>("RetryBackButton");
        QVERIFY(back);
        QVERIFY(back->isVisible());
        QVERIFY(back->isEnabled());
        QCOMPARE(back->text(), gui.defaultButtonText(QWizard::BackButton));
        back->click();
        // The retry button jumps over the ready and perform pages in one go. QWizard's own Back
        // cannot return past a commit page, hence a separate button.
        QCOMPARE(gui.currentId(), int(PackageManagerCore::TargetDirectory));
        QVERIFY(!back->isVisible());
        QVERIFY(gui.button(QWizard::CancelButton)->isVisible());
        QVERIFY(gui.button(QWizard::NextButton)->isEnabled());
        // The folder the user chose is still there to be changed.
        QCOMPARE(edit->text(), blocked);
        // Going back also resets the core from Failure to Unfinished, so the second attempt starts
        // like a first one.
        QCOMPARE(m_core->status(), int(PackageManagerCore::Unfinished));

        const QString target = m_dir->filePath("elsewhere");
        // Changes only the edit field; the page has to hand the new folder to the core on the way
        // forward for the second run to use it.
        edit->setText(target);
        gui.next();
        gui.next();
        QTRY_COMPARE_WITH_TIMEOUT(gui.currentId(), int(PackageManagerCore::InstallationFinished), 30000);
        QCOMPARE(m_core->status(), int(PackageManagerCore::Success));
        QCOMPARE(gui.page(PackageManagerCore::PerformInstallation)->title(),
                 QString("<font color=\"\">Installed Widget</font>"));
        QVERIFY(QFileInfo(target).isDir());
        // Success must leave no trace of the retry: the button stays hidden and the wizard no
        // longer offers one.
        QVERIFY(!gui.findChild<QAbstractButton *>("RetryBackButton")->isVisible());
        QVERIFY(!gui.canRetryFailedRun());
    }

    // Goes the whole way: packages are written and packed into a repository, a file URL in
    // config.xml points to it, the core loads its component tree, both components are ticked, and
    // the wizard then runs the installation without further help.
    void realInstallation()
    {
        const QString packages = m_dir->filePath("packages");
        QVERIFY(RepositoryFixtures::writePackage(packages, "org.demo.app", "1.0", false));
        QVERIFY(RepositoryFixtures::writePackage(packages, "org.demo.tools", "1.0", false));
        const QString repository = m_dir->filePath("repository");
        const QString packError = RepositoryFixtures::makeRepository(packages, repository);
        // makeRepository() reports failure through its text; an empty string means the repository
        // was written.
        QVERIFY2(packError.isEmpty(), qPrintable(packError));
        QVERIFY(configureWithPrefix("<RemoteRepositories><Repository><Url>"
                                    + QUrl::fromLocalFile(repository).toEncoded()
                                    + "</Url></Repository></RemoteRepositories>"));
        // Keeps downloaded data inside the test's own directory, which goes away with the test.
        m_core->installerSettings().setLocalCachePath(m_dir->filePath("cache"));
        const QString target = m_dir->filePath("target");
        m_core->setValue("TargetDir", target);
        // The model follows the trees the core builds from its creation on,
        // as the selection page's does.
        ComponentModel *model = m_core->defaultComponentModel();
        QVERIFY2(m_core->loadRemoteComponentTree(), qPrintable(m_core->lastErrorText()));

        for (const char *name : { "org.demo.app", "org.demo.tools" })
            QVERIFY(model->setData(model->indexFromComponentName(name), Qt::Checked, Qt::CheckStateRole));
        // Ticking the boxes only records the wish; what to install is worked out here, and that
        // has to be done before the page starts the run.
        QVERIFY(m_core->recalculateAllComponents());

        auto gui = performWizard();
        // The log stays closed, so the wizard moves to the finished page by itself once the run
        // ends.
        QTRY_COMPARE_WITH_TIMEOUT(gui->currentId(), int(PackageManagerCore::InstallationFinished), 60000);
        QCOMPARE(m_core->status(), int(PackageManagerCore::Success));
        QCOMPARE(gui->child<QProgressBar>("ProgressBar")->value(), 100);
        QVERIFY(!gui->child<QTextEdit>("DetailsBrowser")->toPlainText().isEmpty());

        QFile installed(target + "/components.xml");
        QVERIFY(installed.open(QIODevice::ReadOnly));
        const QByteArray list = installed.readAll();
        QVERIFY(list.contains("org.demo.app"));
        QVERIFY(list.contains("org.demo.tools"));

        // The archives of online components are not downloaded by the run yet.
        QVERIFY(QFile::exists(target + "/org.demo.app.txt"));
        for (const char *name : { "org.demo.app", "org.demo.tools" }) {
            QFile data(target + '/' + name + ".txt");
            // Each package installs one file that is named after it and holds its name:
            // org.demo.app.txt contains "org.demo.app".
            QVERIFY2(data.open(QIODevice::ReadOnly), qPrintable(data.fileName()));
            QCOMPARE(data.readAll(), QByteArray(name));
        }
    }

    void readableInTheSmallestWindow_data()
    {
        LayoutCheck::addWindowSizes();
    }

    // The progress texts, and the details when shown, read whole in every
    // size.
    void readableInTheSmallestWindow()
    {
        QFETCH(QSize, size);
        auto gui = performWizard();
        // The page's own run ends quickly and would move the wizard on, so the layout would be
        // measured on the wrong page.
        gui->setAutomatedPageSwitchEnabled(false);
        QStringList problems = LayoutCheck::problemsAt(gui.get(), size, "performinstallation");
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
        // Opening the log swaps the images for the text view, a different layout that is checked
        // at the same size.
        gui->child<QPushButton>("DetailsButton")->click();
        problems = LayoutCheck::problemsAt(gui.get(), size, "performinstallation-details");
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
    }
};

// The tests need widgets, so this creates a QApplication. The moc output is included below because
// the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(tst_PerformInstallationPage)
#include "tst_performinstallationpage.moc"
