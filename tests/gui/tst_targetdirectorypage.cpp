// The target directory and start-menu pages in a real wizard: the proposed
// directory, the debounced check with the core's warnings, the questions about
// existing directories through automatic answers, and the values written to
// the core when the pages are left.
#undef QT_NO_CAST_FROM_ASCII

#include "messagelog.h"
#include "layoutcheck.h"
#include "wizardfixture.h"

#include <core/packagemanagercore.h>
#include <foundation/messageboxhandler.h>
#include <foundation/settings.h>
#include <gui/packagemanagergui.h>
#include <gui/startmenudirectorypage.h>
#include <gui/targetdirectorypage.h>

#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>

using namespace Ostra;
using WizardFixture::writeFile;

namespace {

using TestGui = WizardFixture::PageWizard<TargetDirectoryPage>;

} // namespace

// init() gives each test function a fresh core, a directory and a HOME inside it. Settings and
// core values that shape the proposal have to be in place before targetWizard() is called, because
// the field is already filled when it returns.
class tst_TargetDirectoryPage : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<PackageManagerCore> m_core;
    QByteArray m_home;

    // The wizard on the target directory page.
    std::unique_ptr<TestGui> targetWizard()
    {
        // The page sits between two neighbours, so tests can leave it in both directions: back to
        // Introduction and on to ReadyForInstallation.
        return WizardFixture::wizardOnPage<TargetDirectoryPage>(
            m_core.get(), { PackageManagerCore::Introduction, "IntroductionPage" },
            PackageManagerCore::TargetDirectory, { PackageManagerCore::ReadyForInstallation, "ReadyForInstallationPage" });
    }

    bool configure(const QByteArray &elements)
    {
        if (!WizardFixture::configure(*m_core, *m_dir, elements))
            return false;
        // The space in the name matters: the proposed folder is "My Widget" or "MyWidget"
        // depending on AllowSpaceInPath.
        m_core->setValue("ProductName", "My Widget");
        return true;
    }

    static void typeText(QLineEdit *edit, const QString &text)
    {
        // Clearing and then clicking single keys changes the text many times in a row, as a user
        // would, which is what the delayed check has to cope with.
        edit->clear();
        QTest::keyClicks(edit, text);
    }

private slots:
    void initTestCase()
    {
        // Saved once, because init() overwrites HOME for each test; cleanup() puts this value
        // back.
        m_home = qgetenv("HOME");
    }

    void init()
    {
        QVERIFY(WizardFixture::setUpInstaller(m_dir, m_core));
        m_core->setValue("ProductName", "My Widget");
        // Needs the directory that setUpInstaller() has just created. The proposal starts from
        // HOME, so the redirect keeps the expected paths independent of the user running the test.
        QVERIFY(QDir(m_dir->path()).mkpath("home"));
        qputenv("HOME", QFile::encodeName(m_dir->filePath("home")));
    }

    void cleanup()
    {
        // Restored before the teardown, so that HOME does not point into a directory that is being
        // removed.
        qputenv("HOME", m_home);
        WizardFixture::tearDown(m_dir, m_core);
    }

    void textsAndWidgets()
    {
        // The page list is switched on for this test, and the zero margins and the null watermark
        // pixmap further down are checked in that setting.
        QVERIFY(configure("<WizardShowPageList>true</WizardShowPageList>"));
        auto gui = targetWizard();
        QCOMPARE(gui->currentId(), int(PackageManagerCore::TargetDirectory));
        QCOMPARE(gui->page->objectName(), QString("TargetDirectoryPage"));
        QCOMPARE(gui->page->title(), QString("<font color=\"\">Installation Folder</font>"));
        QCOMPARE(gui->child<QLabel>("MessageLabel")->text(),
                 QString("Please specify the directory where My Widget will be installed."));
        auto *browse = gui->child<QPushButton>("BrowseDirectoryButton");
        QCOMPARE(browse->text(), QString("B&rowse..."));
        QCOMPARE(browse->toolTip(), QString("Browse file system to choose the installation directory."));
        // Alt+R comes from the ampersand in "B&rowse...", so moving it changes the shortcut.
        QCOMPARE(browse->shortcut(), QKeySequence("Alt+R"));
        auto *warning = gui->child<QLabel>("WarningLabel");
        // Compares just the palette entry; warningIsDrawnRed() counts the pixels actually painted.
        QCOMPARE(warning->palette().color(QPalette::WindowText), QColor(Qt::red));
        QVERIFY(warning->text().isEmpty());
        QCOMPARE(gui->page->layout()->contentsMargins().left(), 0);
        QCOMPARE(gui->page->layout()->contentsMargins().bottom(), 0);
        QVERIFY(gui->page->pixmap(QWizard::WatermarkPixmap).isNull());
        QVERIFY(static_cast<QPushButton *>(gui->button(QWizard::NextButton))->isDefault());
        QVERIFY(gui->button(QWizard::NextButton)->isEnabled());

        // A picture is written only when the variable names a directory; without it the step is
        // skipped.
        const QString shots = qEnvironmentVariable("OKT_SCREENSHOT_DIR");
        if (!shots.isEmpty())
            QVERIFY(gui->grab().save(QDir(shots).filePath("targetdirectory.png")));
    }

    void proposal_data()
    {
        QTest::addColumn<QByteArray>("elements");
        QTest::addColumn<QString>("homeName");
        // "%home" is a placeholder for the row's home folder, whose full path is known only once
        // the temporary directory exists.
        QTest::addColumn<QString>("expected");
        QTest::newRow("spaces allowed by default") << QByteArray() << "home" << "%home/My Widget";
        QTest::newRow("spaces not allowed") << QByteArray("<AllowSpaceInPath>false</AllowSpaceInPath>")
                                            << "home" << "%home/MyWidget";
        // A home containing a space cannot serve as the base when spaces are forbidden, and
        // dropping its space would name a different folder, so the proposal becomes "/MyWidget".
        QTest::newRow("home with a space starts at the root")
            << QByteArray("<AllowSpaceInPath>false</AllowSpaceInPath>") << "my home" << "/MyWidget";
    }

    void proposal()
    {
        QFETCH(QByteArray, elements);
        QFETCH(QString, homeName);
        QFETCH(QString, expected);
        QVERIFY(configure(elements));
        const QString home = m_dir->filePath(homeName);
        QVERIFY(QDir().mkpath(home));
        // Replaces the HOME from init() and has to precede targetWizard(), since the proposal is
        // made on the way to the page.
        qputenv("HOME", QFile::encodeName(home));
        expected.replace("%home", home);

        auto gui = targetWizard();
        QCOMPARE(gui->child<QLineEdit>("TargetDirectoryLineEdit")->text(), expected);
    }

    void valueWinsOverProposal()
    {
        // A set TargetDir is shown instead of a proposal, in cleaned form: "chosen/../chosen"
        // becomes "chosen". The test creates no such folder, so the path need not exist.
        m_core->setValue("TargetDir", m_dir->filePath("chosen/../chosen"));
        auto gui = targetWizard();
        QCOMPARE(gui->child<QLineEdit>("TargetDirectoryLineEdit")->text(), m_dir->filePath("chosen"));
    }

    void invalidPaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("warning");
        // Three spaces rather than an empty string, so the row also shows that blanks around the
        // text do not count as a path.
        QTest::newRow("empty") << "   "
            << "The installation path cannot be empty, please specify a valid directory.";
        QTest::newRow("relative") << "relative/dir"
            << "The installation path cannot be relative, please specify an absolute path.";
        QTest::newRow("root") << "/"
            << "As the install directory is completely deleted, installing in / is forbidden.";
        // "opt" is fine; the second name has 256 one-byte letters, one over the limit. The limit
        // applies to a single folder name, not to the whole path.
        QTest::newRow("folder name over 255 bytes") << "/opt/" + QString(256, 'x')
            << "The installation path contains a folder name longer than 255 bytes, please specify a "
               "shorter name.";
    }

    void invalidPaths()
    {
        QFETCH(QString, path);
        QFETCH(QString, warning);
        auto gui = targetWizard();
        auto *edit = gui->child<QLineEdit>("TargetDirectoryLineEdit");
        auto *label = gui->child<QLabel>("WarningLabel");
        // Created once the wizard stands on the page, so signals from entering it are not counted.
        QSignalSpy completeChanged(gui->page, &QWizardPage::completeChanged);

        typeText(edit, path);
        // The check waits for a pause in the typing.
        QVERIFY(label->text().isEmpty());
        // Next stays enabled until the check has run, which is why next() needs a check of its
        // own; see nextBeforeTheDebounceChecksAtOnce().
        QVERIFY(gui->button(QWizard::NextButton)->isEnabled());
        QTRY_COMPARE(label->text(), warning);
        // One signal for the whole typing: "relative/dir" takes twelve key clicks but leads to a
        // single change of state. A check per key could announce more.
        QCOMPARE(completeChanged.size(), 1);
        QVERIFY(!gui->button(QWizard::NextButton)->isEnabled());

        // A valid path clears the warning again.
        typeText(edit, m_dir->filePath("valid"));
        QTRY_VERIFY(label->text().isEmpty());
        QVERIFY(gui->button(QWizard::NextButton)->isEnabled());
    }

    // The mnemonic of the disabled Next does nothing: no page change, and no
    // letter in the field that has the focus.
    void mnemonicOfDisabledNext()
    {
        auto gui = targetWizard();
        auto *edit = gui->child<QLineEdit>("TargetDirectoryLineEdit");
        typeText(edit, "relative/dir");
        // The key press below proves nothing while Next is still enabled, so the delayed check has
        // to finish first.
        QTRY_VERIFY(!gui->button(QWizard::NextButton)->isEnabled());
        // Guards the test itself: with another mnemonic on Next, Alt+N would have no effect for an
        // unrelated reason and the test would pass without testing anything.
        QCOMPARE(QKeySequence::mnemonic(gui->button(QWizard::NextButton)->text()), QKeySequence("Alt+N"));
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_N, Qt::AltModifier);
        QCOMPARE(edit->text(), QString("relative/dir"));
        QCOMPARE(gui->currentId(), int(PackageManagerCore::TargetDirectory));
        // Other keys still reach the field.
        QTest::keyClick(edit, Qt::Key_X);
        QCOMPARE(edit->text(), QString("relative/dirx"));
    }

    // The warning is drawn red on screen, not only set in a palette role
    // that the label does not paint with.
    void warningIsDrawnRed()
    {
        auto gui = targetWizard();
        auto *edit = gui->child<QLineEdit>("TargetDirectoryLineEdit");
        auto *label = gui->child<QLabel>("WarningLabel");
        typeText(edit, "relative");
        QTRY_VERIFY(!label->text().isEmpty());
        const WizardFixture::InkCount ink = WizardFixture::inkOf(label);
        // Red has to dominate, not just occur: 0 red and 300 dark pixels fail, and so do 30 red
        // and 40 dark ones. Both counts go into the failure message.
        QVERIFY2(ink.red > 20 && ink.dark < ink.red,
                 qPrintable(QString("%1 red and %2 dark pixels").arg(ink.red).arg(ink.dark)));
    }

    void nextBeforeTheDebounceChecksAtOnce()
    {
        auto gui = targetWizard();
        auto *edit = gui->child<QLineEdit>("TargetDirectoryLineEdit");
        typeText(edit, "relative");
        const QString refused("The installation path cannot be relative, please specify an absolute path.");
        // Called straight after the last key, before the delayed check has shown a warning, so the
        // refusal has to come from a check made during next() itself.
        gui->next();
        QCOMPARE(gui->currentId(), int(PackageManagerCore::TargetDirectory));
        QCOMPARE(gui->child<QLabel>("WarningLabel")->text(), refused);

        // It stays refused after Back then Next: it is not made absolute
        // below the working directory.
        gui->back();
        QCOMPARE(gui->currentId(), int(PackageManagerCore::Introduction));
        gui->next();
        // Read after re-entering the page and before the second next(): a path that had been made
        // absolute would already show here.
        QCOMPARE(edit->text(), QString("relative"));
        gui->next();
        QCOMPARE(gui->currentId(), int(PackageManagerCore::TargetDirectory));
        QCOMPARE(gui->child<QLabel>("WarningLabel")->text(), refused);
    }

    void installDirectoryChangedOnEveryPassingCheck()
    {
        auto gui = targetWizard();
        QSignalSpy changed(m_core.get(), &PackageManagerCore::installDirectoryChanged);
        auto *edit = gui->child<QLineEdit>("TargetDirectoryLineEdit");
        typeText(edit, "  " + m_dir->filePath("a") + " ");
        QTRY_VERIFY(!changed.isEmpty());
        // The signal carries the trimmed path: the two leading spaces and the trailing one are
        // gone.
        QCOMPARE(changed.last().at(0).toString(), m_dir->filePath("a"));
        // A failing check announces nothing.
        const qsizetype passed = changed.size();
        typeText(edit, "x");
        // When nothing is announced there is no signal to wait for, so a fixed pause gives the
        // delayed check time to run. The count taken beforehand allows for more than one passing
        // check earlier.
        QTest::qWait(300);
        QCOMPARE(changed.size(), passed);
    }

    void browseDialog_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QString>("chosen"); // relative to the test's folder; empty: the start folder
        QTest::addColumn<QString>("expected");
        QTest::newRow("another folder") << true << "chosen" << "chosen";
        // No folder is picked in this row, so the dialog is accepted with the folder it opened in,
        // which equals the text of the field.
        QTest::newRow("the same folder") << true << QString() << "start";
        QTest::newRow("cancelled") << false << "chosen" << "start";
    }

    // Browse opens a folder dialog at the typed directory; a chosen other
    // folder replaces the text and is checked like typing, while the same
    // folder or a cancelled dialog changes nothing.
    void browseDialog()
    {
        QFETCH(bool, accept);
        QFETCH(QString, chosen);
        QFETCH(QString, expected);
        QVERIFY(QDir(m_dir->path()).mkpath("start"));
        QVERIFY(QDir(m_dir->path()).mkpath("chosen"));
        auto gui = targetWizard();
        auto *edit = gui->child<QLineEdit>("TargetDirectoryLineEdit");
        QSignalSpy changed(m_core.get(), &PackageManagerCore::installDirectoryChanged);
        edit->setText(m_dir->filePath("start"));
        QTRY_VERIFY(!changed.isEmpty());
        // Every check the wizard asks for announces the directory again.
        QTest::qWait(300);
        // Signals caused by setting the start folder are dropped, so whatever the spy holds later
        // stems from Browse.
        changed.clear();

        WizardFixture::FileDialogSeen dialog;
        // Arranged before the click, because the dialog opens and closes inside it: dialog.shown
        // is read right afterwards.
        WizardFixture::answerFileDialog(this, &dialog, accept, chosen.isEmpty() ? QString() : m_dir->filePath(chosen));
        gui->child<QPushButton>("BrowseDirectoryButton")->click();
        QVERIFY(dialog.shown);
        QCOMPARE(dialog.title, QString("Select Installation Folder"));
        QCOMPARE(dialog.folder, m_dir->filePath("start"));
        QCOMPARE(edit->text(), m_dir->filePath(expected));
        // Two rows expect "start": the unchanged folder and the cancelled dialog. Both must stay
        // silent, so the test waits a fixed time instead of polling for a signal.
        if (expected == "start") {
            QTest::qWait(300);
            QVERIFY(changed.isEmpty());
        } else {
            QTRY_VERIFY(!changed.isEmpty());
            QCOMPARE(changed.last().at(0).toString(), m_dir->filePath(expected));
        }
    }

    // Both ways out of the page are tried, Next with blanks around the path and Back with a plain
    // one; the second value replaces the first in TargetDir.
    void leavingWritesTrimmedTargetDir()
    {
        auto gui = targetWizard();
        typeText(gui->child<QLineEdit>("TargetDirectoryLineEdit"), "  " + m_dir->filePath("new") + "\t");
        gui->next();
        QCOMPARE(gui->currentId(), int(PackageManagerCore::ReadyForInstallation));
        QCOMPARE(m_core->value("TargetDir"), m_dir->filePath("new"));

        // Going back writes too, and the page shows the value it wrote.
        gui->back();
        typeText(gui->child<QLineEdit>("TargetDirectoryLineEdit"), m_dir->filePath("other"));
        gui->back();
        QCOMPARE(m_core->value("TargetDir"), m_dir->filePath("other"));
    }

    void existingDirectories_data()
    {
        QTest::addColumn<QString>("removeTargetDir");
        QTest::addColumn<QString>("content");
        // The prepared answer to the overwrite question; existingDirectories() answers the in-use
        // box with Ok whatever the row says.
        QTest::addColumn<int>("answer");
        // An empty name means that neither of the two boxes may appear.
        QTest::addColumn<QString>("box");
        QTest::addColumn<bool>("accepted");
        const int yes = QMessageBox::Yes;
        const int no = QMessageBox::No;
        QTest::newRow("non-empty, overwrite accepted") << "true" << "file" << yes << "OverwriteTargetDirectory" << true;
        QTest::newRow("non-empty, overwrite refused") << "true" << "file" << no << "OverwriteTargetDirectory" << false;
        QTest::newRow("hidden entries count") << "true" << ".hidden" << no << "OverwriteTargetDirectory" << false;
        // The prepared answer is No, yet the step is accepted, which shows that an empty directory
        // raises no question.
        QTest::newRow("empty directory") << "true" << QString() << no << QString() << true;
        // A prepared Yes to the overwrite question does not help here: the in-use box appears
        // instead and the page is kept.
        QTest::newRow("holds an installation") << "true" << "maintenancetool" << yes << "TargetDirectoryInUse" << false;
        // With RemoveTargetDir false a filled directory is accepted without asking; the prepared
        // No would expose a stray question.
        QTest::newRow("no removal: no question") << "false" << "file" << no << QString() << true;
        QTest::newRow("no removal: installation still refused")
            << "false" << "maintenancetool" << yes << "TargetDirectoryInUse" << false;
    }

    void existingDirectories()
    {
        QFETCH(QString, removeTargetDir);
        QFETCH(QString, content);
        QFETCH(int, answer);
        QFETCH(QString, box);
        QFETCH(bool, accepted);
        m_core->setValue("RemoveTargetDir", removeTargetDir);
        const QString target = m_dir->filePath("existing");
        QVERIFY(QDir().mkpath(target));
        if (!content.isEmpty())
            QVERIFY(writeFile(QDir(target).filePath(content), "x"));
        // An installation is a maintenance tool with its data file.
        if (content == "maintenancetool")
            QVERIFY(writeFile(QDir(target).filePath("maintenancetool.dat"), "x"));
        // The answers have to be set before next(), which would otherwise wait for someone to
        // close the box.
        MessageBoxHandler *handler = MessageBoxHandler::instance();
        handler->setAnswerForIdentifier("OverwriteTargetDirectory", QMessageBox::StandardButton(answer));
        handler->setAnswerForIdentifier("TargetDirectoryInUse", QMessageBox::Ok);

        auto gui = targetWizard();
        typeText(gui->child<QLineEdit>("TargetDirectoryLineEdit"), target);
        // Started after the typing, so it records the boxes that next() raises.
        MessageLog log;
        gui->next();
        QCOMPARE(gui->currentId(), accepted ? int(PackageManagerCore::ReadyForInstallation)
                                            : int(PackageManagerCore::TargetDirectory));
        // Checked both ways: the box named in the row has to be logged and the other one must not
        // be. For an empty name both comparisons expect false.
        QCOMPARE(log.hasBox("OverwriteTargetDirectory"), box == "OverwriteTargetDirectory");
        QCOMPARE(log.hasBox("TargetDirectoryInUse"), box == "TargetDirectoryInUse");
        // A refusal keeps the path as typed.
        QCOMPARE(gui->page->targetDir(), target);
    }

    // Enter on the question about a folder that will be wiped answers No:
    // pressing Enter through the installer must not agree to lose files.
    void enterRefusesTheWipeQuestion()
    {
        m_core->setValue("RemoveTargetDir", "true");
        const QString target = m_dir->filePath("existing");
        QVERIFY(QDir().mkpath(target));
        QVERIFY(writeFile(QDir(target).filePath("precious.txt"), "x"));
        // The handler is shared between the tests, so an answer set by existingDirectories() could
        // still apply and keep the box from being shown.
        MessageBoxHandler::instance()->removeAnswerForIdentifier("OverwriteTargetDirectory");

        auto gui = targetWizard();
        typeText(gui->child<QLineEdit>("TargetDirectoryLineEdit"), target);
        QString defaultButton;
        // Queued before next(), because next() blocks while the box is open; the zero timer then
        // fires in the box's own event loop.
        QTimer::singleShot(0, this, [&defaultButton] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            // Without a box defaultButton stays empty, and the comparison with "&No" below fails.
            if (!box)
                return;
            if (QPushButton *button = box->defaultButton())
                defaultButton = button->text();
            // Return presses the default button and closes the box, so the button's text had to be
            // copied first.
            QTest::keyClick(box, Qt::Key_Return);
        });
        gui->next();
        QCOMPARE(defaultButton, QString("&No"));
        QCOMPARE(gui->currentId(), int(PackageManagerCore::TargetDirectory));
    }

    void fileIsRefused()
    {
        const QString target = m_dir->filePath("file");
        QVERIFY(writeFile(target, "x"));
        // The automatic Ok keeps next() from blocking. The target itself is a regular file here,
        // unlike the folders with content in existingDirectories().
        MessageBoxHandler::instance()->setAnswerForIdentifier("WrongTargetDirectory", QMessageBox::Ok);
        auto gui = targetWizard();
        typeText(gui->child<QLineEdit>("TargetDirectoryLineEdit"), target);
        MessageLog log;
        gui->next();
        QCOMPARE(gui->currentId(), int(PackageManagerCore::TargetDirectory));
        QVERIFY(log.hasBox("WrongTargetDirectory"));
    }

    void startMenuPage_data()
    {
        QTest::addColumn<bool>("allUsers");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("user folders") << false << QStringList{ "Games", "Tools" };
        // "Games" exists in both places but is listed once. The user's folders come first and the
        // additional common ones follow, hence "Office" after "Tools".
        QTest::newRow("all users adds its folders once") << true << QStringList{ "Games", "Tools", "Office" };
    }

    void startMenuPage()
    {
        QFETCH(bool, allUsers);
        QFETCH(QStringList, items);
        const QString user = m_dir->filePath("user");
        const QString common = m_dir->filePath("common");
        for (const QString &dir : QStringList{ user + "/Games", user + "/Tools", common + "/Games", common + "/Office" })
            QVERIFY(QDir().mkpath(dir));
        // A plain file beside the folders must not turn up in the list.
        QVERIFY(writeFile(user + "/file", "not a folder"));
        m_core->setValue("UserStartMenuProgramsPath", user);
        m_core->setValue("AllUsersStartMenuProgramsPath", common);
        if (allUsers)
            m_core->setValue("AllUsers", "true");

        // Built after the core values are set and used without a wizard: nothing enters the page,
        // so the edit and the list have to be filled by the constructor.
        StartMenuDirectoryPage page(m_core.get());
        QCOMPARE(page.objectName(), QString("StartMenuDirectoryPage"));
        QCOMPARE(page.title(), QString("<font color=\"\">Choose a Start Menu folder</font>"));
        QCOMPARE(page.pageListText(), QString("Start Menu Folder"));
        auto *label = page.findChild<QLabel *>();
        QCOMPARE(label->text(), QString::fromUtf8("Select the Start Menu folder in which you would like to "
            "create the program\u2019s shortcuts. You can also enter a name to create a new directory"));
        auto *edit = page.findChild<QLineEdit *>("StartMenuPathLineEdit");
        QCOMPARE(edit->text(), QString("My Widget"));
        auto *list = page.findChild<QListWidget *>();
        QStringList shown;
        for (int row = 0; row < list->count(); ++row)
            shown << list->item(row)->text();
        QCOMPARE(shown, items);

        // Row 1 is "Tools" with and without the common folders, so one expectation serves both
        // data rows.
        list->setCurrentRow(1);
        QCOMPARE(page.startMenuDir(), QString("Tools"));
        page.setStartMenuDir("  Custom  ");
        page.leavePage();
        // The name is trimmed and the programs path put in front: "  Custom  " becomes common +
        // "/Custom" with AllUsers set, otherwise user + "/Custom".
        QCOMPARE(m_core->value("StartMenuDir"), (allUsers ? common : user) + "/Custom");
    }

    void readableInTheSmallestWindow_data()
    {
        // The helper supplies the "size" column that the test fetches.
        LayoutCheck::addWindowSizes();
    }

    // The page's texts, a warning among them, read whole in every size.
    void readableInTheSmallestWindow()
    {
        QFETCH(QSize, size);
        auto gui = targetWizard();
        auto *label = gui->child<QLabel>("WarningLabel");
        typeText(gui->child<QLineEdit>("TargetDirectoryLineEdit"), "relative/dir");
        // The layout is measured once the warning is there, because its text takes room that an
        // empty label does not.
        QTRY_VERIFY(!label->text().isEmpty());
        const QStringList problems = LayoutCheck::problemsAt(gui.get(), size, "targetdirectory");
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
    }
};

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// here, after the class.
QTEST_MAIN(tst_TargetDirectoryPage)
#include "tst_targetdirectorypage.moc"
