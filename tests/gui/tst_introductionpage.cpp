// The introduction page in a real wizard: the greeting of the installer, the
// maintenance actions and the mode switches they make, the Quit text of the
// Cancel button, the fetch progress driven by the core's signals and the
// validation outcomes.
#undef QT_NO_CAST_FROM_ASCII

#include "layoutcheck.h"
#include "wizardfixture.h"

#include <core/packagemanagercore.h>
#include <foundation/messageboxhandler.h>
#include <foundation/settings.h>
#include <gui/introductionpage.h>
#include <gui/packagemanagergui.h>

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QRadioButton>

using namespace Ostra;

namespace {

class TestGui : public PackageManagerGui
{
public:
    explicit TestGui(PackageManagerCore *core)
        : PackageManagerGui(core)
    {
        introduction = new IntroductionPage(core);
        setPage(PackageManagerCore::Introduction, introduction);
        setPage(PackageManagerCore::TargetDirectory, WizardFixture::plainPage(core, "TargetDirectoryPage"));
        setPage(PackageManagerCore::ReadyForInstallation,
                WizardFixture::plainPage(core, "ReadyForInstallationPage"));
    }
    ~TestGui() override = default;

    template<typename T>
    T *child(const char *name) { return introduction->findChild<T *>(name); }

    IntroductionPage *introduction;
};

} // namespace

class tst_IntroductionPage : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<PackageManagerCore> m_core;

    // A repository that counts as valid: enabled, with a valid URL.
    void configureRepository()
    {
        QVERIFY(WizardFixture::configure(*m_core, *m_dir,
            "<RemoteRepositories><Repository><Url>file:///nowhere/repo</Url></Repository></RemoteRepositories>"));
    }

    // The error as the page gives it: the label's text, or its tooltip
    // where the label shows a long path shortened.
    static QString wholeError(TestGui *gui)
    {
        const auto *label = gui->child<QLabel>("ErrorLabel");
        return label->toolTip().isEmpty() ? label->text() : label->toolTip();
    }

    std::unique_ptr<TestGui> startedWizard()
    {
        return WizardFixture::startedWizard<TestGui>(m_core.get());
    }

private slots:
    void init()
    {
        QVERIFY(WizardFixture::setUpInstaller(m_dir, m_core));
    }

    void cleanup()
    {
        WizardFixture::tearDown(m_dir, m_core);
    }

    void installer()
    {
        auto gui = startedWizard();
        QCOMPARE(gui->introduction->title(), QString("<font color=\"\">Welcome</font>"));
        QCOMPARE(gui->child<QLabel>("MessageLabel")->text(), QString("Welcome to the Widget Setup."));
        for (const char *name : { "PackageManagerRadioButton", "UpdaterRadioButton", "UninstallerRadioButton" })
            QVERIFY2(!gui->child<QRadioButton>(name)->isVisible(), name);
        QVERIFY(!gui->child<QProgressBar>("InformationProgressBar")->isVisible());
        QCOMPARE(gui->button(QWizard::CancelButton)->text(), QString("&Quit"));
        QVERIFY(gui->introduction->isSettingsButtonRequested());

        const QString shots = qEnvironmentVariable("OKT_SCREENSHOT_DIR");
        if (!shots.isEmpty())
            QVERIFY(gui->grab().save(QDir(shots).filePath("introduction-installer.png")));

        // An installer that may go online needs a repository.
        gui->next();
        QCOMPARE(gui->currentId(), int(PackageManagerCore::Introduction));
        QCOMPARE(gui->child<QLabel>("ErrorLabel")->text(),
                 QString("<font color=\"red\">At least one valid and enabled repository required for this "
                         "action to succeed.</font>"));
    }

    void progress()
    {
        auto gui = startedWizard();
        auto *bar = gui->child<QProgressBar>("InformationProgressBar");
        emit m_core->metaJobTotalProgress(10);
        emit m_core->metaJobProgress(4);
        emit m_core->metaJobInfoMessage("Fetching Updates.xml");
        QCOMPARE(bar->maximum(), 10);
        QCOMPARE(bar->value(), 4);
        QCOMPARE(gui->child<QLabel>("InformationLabel")->text(), QString("Fetching Updates.xml"));

        // Red only while the core's status is Failure.
        auto *error = gui->child<QLabel>("ErrorLabel");
        gui->introduction->setErrorMessage("plain");
        QVERIFY(error->palette().color(QPalette::WindowText) != QColor(Qt::red));
        // A run without a target directory fails; its error box is answered.
        Ostra::MessageBoxHandler::instance()->setAnswerForIdentifier("installationError", QMessageBox::Ok);
        m_core->runInstaller();
        QCOMPARE(m_core->status(), int(PackageManagerCore::Failure));
        gui->introduction->setErrorMessage("broken");
        QCOMPARE(error->text(), QString("broken"));
        QCOMPARE(error->palette().color(QPalette::WindowText), QColor(Qt::red));
        // Drawn red too: the page's background makes the label paint with Text.
        const WizardFixture::InkCount ink = WizardFixture::inkOf(error);
        QVERIFY2(ink.red > 10 && ink.dark < ink.red,
                 qPrintable(QString("%1 red and %2 dark pixels").arg(ink.red).arg(ink.dark)));

        // Entering again resets the bar and both texts.
        gui->restart();
        QCOMPARE(bar->maximum(), 0);
        QCOMPARE(bar->value(), 0);
        QCOMPARE(error->text(), QString());
    }

    void maintenanceActions()
    {
        configureRepository();
        m_core->setPackageManager();
        auto gui = startedWizard();
        QCOMPARE(gui->introduction->title(), QString("<font color=\"\">Maintenance Actions</font>"));
        QCOMPARE(gui->child<QLabel>("MessageLabel")->text(),
                 QString("Select from following options, which way you want to proceed."));
        auto *packageManager = gui->child<QRadioButton>("PackageManagerRadioButton");
        auto *updater = gui->child<QRadioButton>("UpdaterRadioButton");
        auto *uninstaller = gui->child<QRadioButton>("UninstallerRadioButton");
        QVERIFY(packageManager->isChecked());
        QVERIFY(packageManager->isVisible() && updater->isVisible() && uninstaller->isVisible());
        QVERIFY(packageManager->isEnabled() && updater->isEnabled() && uninstaller->isEnabled());

        QSignalSpy typeChanged(gui->introduction, &IntroductionPage::packageManagerCoreTypeChanged);
        updater->click();
        QVERIFY(m_core->isUpdater());
        QCOMPARE(typeChanged.count(), 1);
        // The settings button is the page's own request now.
        QVERIFY(gui->button(QWizard::CustomButton1)->isVisible());

        // A fetch that fails keeps the wizard here with the core's reason.
        gui->next();
        QCOMPARE(gui->currentId(), int(PackageManagerCore::Introduction));
        QCOMPARE(wholeError(gui.get()), m_core->lastErrorText());
        QVERIFY(!gui->button(QWizard::NextButton)->isEnabled());

        // Remove all goes straight to the ready page without a fetch.
        uninstaller->click();
        QVERIFY(m_core->isUninstaller());
        QCOMPARE(typeChanged.count(), 2);
        QVERIFY(gui->button(QWizard::NextButton)->isEnabled());
        gui->next();
        QCOMPARE(gui->currentId(), int(PackageManagerCore::ReadyForInstallation));
    }

    // A fetch that fails in the maintenance tool says why on the page; Next
    // staying disabled without a word is a dead end.
    void failedFetchSaysWhy_data()
    {
        QTest::addColumn<QString>("updatesXml"); // empty: no repository at the URL
        QTest::addColumn<bool>("updater");
        for (const bool updater : { false, true }) {
            const char *mode = updater ? "update" : "add or remove";
            QTest::addRow("%s, no repository there", mode) << QString() << updater;
            QTest::addRow("%s, repository without packages", mode) << "<Updates/>" << updater;
        }
    }

    void failedFetchSaysWhy()
    {
        QFETCH(QString, updatesXml);
        QFETCH(bool, updater);
        const QString repository = m_dir->filePath("repo");
        if (!updatesXml.isEmpty()) {
            QVERIFY(QDir().mkpath(repository));
            QVERIFY(WizardFixture::writeFile(repository + "/Updates.xml", updatesXml.toUtf8()));
        }
        QVERIFY(WizardFixture::configure(*m_core, *m_dir,
            "<RemoteRepositories><Repository><Url>" + QUrl::fromLocalFile(repository).toEncoded()
            + "</Url></Repository></RemoteRepositories>"));
        QVERIFY(WizardFixture::writeFile(m_dir->filePath("components.xml"),
            "<Packages><ApplicationName>Demo</ApplicationName><ApplicationVersion>1.0</ApplicationVersion>"
            "<Package><Name>app</Name><Title>App</Title><Version>1.0</Version></Package></Packages>"));
        m_core->setValue("TargetDir", m_dir->path());
        m_core->setPackageManager();
        auto gui = startedWizard();
        if (updater)
            gui->child<QRadioButton>("UpdaterRadioButton")->click();
        gui->next();
        QCOMPARE(gui->currentId(), int(PackageManagerCore::Introduction));
        QVERIFY(!gui->button(QWizard::NextButton)->isEnabled());
        // The core keeps the finder's reason for the page to show.
        QVERIFY(m_core->lastErrorText().startsWith("Cannot retrieve remote tree: "));
        QCOMPARE(wholeError(gui.get()), m_core->lastErrorText());
        QVERIFY(gui->child<QLabel>("ErrorLabel")->isVisible());
    }

    void uninstallerStart_data()
    {
        QTest::addColumn<bool>("chosenByOption");
        QTest::newRow("no mode option") << false;
        QTest::newRow("uninstaller mode by option") << true;
    }

    void uninstallerStart()
    {
        QFETCH(bool, chosenByOption);
        configureRepository();
        if (chosenByOption)
            m_core->setUserSetBinaryMarker(0x12023234);
        else
            m_core->setUninstaller();
        auto gui = startedWizard();
        QCOMPARE(gui->child<QRadioButton>("PackageManagerRadioButton")->isChecked(), !chosenByOption);
        QCOMPARE(gui->child<QRadioButton>("UninstallerRadioButton")->isChecked(), chosenByOption);
        QCOMPARE(m_core->isPackageManager(), !chosenByOption);
        QCOMPARE(m_core->isUninstaller(), chosenByOption);
    }

    void readableInTheSmallestWindow_data()
    {
        LayoutCheck::addWindowSizes();
    }

    // The maintenance actions and a failed fetch's reason read whole in
    // every size.
    void readableInTheSmallestWindow()
    {
        QFETCH(QSize, size);
        configureRepository();
        m_core->setPackageManager();
        auto gui = startedWizard();
        QStringList problems = LayoutCheck::problemsAt(gui.get(), size, "introduction");
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
        gui->next();
        QVERIFY(!gui->child<QLabel>("ErrorLabel")->text().isEmpty());
        problems = LayoutCheck::problemsAt(gui.get(), size, "introduction-error");
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
    }

    void longErrorText_data()
    {
        LayoutCheck::addWindowSizes();
    }

    // An error that names a deep path (a checkout, a user's folder) still
    // reads in every size: the path is shortened on the page, the whole
    // text shows on hover, and a link keeps its address.
    void longErrorText()
    {
        QFETCH(QSize, size);
        auto gui = startedWizard();
        const QString path = "/home/" + QString("a-rather-long-folder-name/").repeated(12) + "components.xml";
        const QString error = QString("<font color=\"red\">Cannot read the installed components from %1: "
                                      "permission denied. See <a href=\"file://%1\">the file</a>.</font>")
                                  .arg(path);
        gui->introduction->setErrorMessage(error);
        auto *label = gui->child<QLabel>("ErrorLabel");
        QCOMPARE(label->toolTip(), error);
        // Shortened in the text; whole in the link's address.
        QCOMPARE(label->text().count(path), 1);
        QVERIFY(label->text().contains(QString("<a href=\"file://%1\">").arg(path)));
        QVERIFY(label->text().contains(QString("/home/a-rather-long-") + QChar(0x2026)));
        QVERIFY(label->text().contains("-name/components.xml: permission denied."));
        const QStringList problems = LayoutCheck::problemsAt(gui.get(), size, "introduction-long-error");
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));

        // A short text has no tooltip of its own.
        gui->introduction->setErrorMessage("Short.");
        QCOMPARE(label->text(), QString("Short."));
        QVERIFY(label->toolTip().isEmpty());
    }
};

QTEST_MAIN(tst_IntroductionPage)
#include "tst_introductionpage.moc"
