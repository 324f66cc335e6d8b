// The wizard and its page base as real widgets on a core with a written
// config.xml: the window built from the configuration, the page-change
// protocol with the control script's callbacks, the page list, the cancel
// questions answered automatically, the button row and the settings button.
#undef QT_NO_CAST_FROM_ASCII

#include "layoutcheck.h"
#include "wizardfixture.h"
#include "../components/componenttree.h"

#include <components/componentmodel.h>
#include <components/scriptengine.h>
#include <core/packagemanagercore.h>
#include <core/packagemanagercore_p.h>
#include <foundation/errors.h>
#include <foundation/messageboxhandler.h>
#include <foundation/settings.h>
#include <gui/packagemanagergui.h>
#include <gui/packagemanagerpage.h>

#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtTest/QtTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

using namespace Ostra;
using WizardFixture::writeFile;

namespace {

// Records every message while it lives, so that a test can look for a
// log line without depending on its exact quoting.
class MessageLog
{
public:
    // Starts with an empty list, so the counts of one test are not mixed with those of an earlier
    // one. List and saved handler are static because qInstallMessageHandler() takes a plain
    // function pointer. Hence keep one log alive at a time: a second would clear the first one's
    // lines and store this same handler as the previous one.
    MessageLog() { s_lines.clear(); s_previous = qInstallMessageHandler(&MessageLog::handler); }
    // Hands message output back to the earlier handler. The recorded lines stay in the static list
    // until the next log is constructed.
    ~MessageLog() { qInstallMessageHandler(s_previous); }

    // Counts matching lines, not matches: a line that fits the pattern twice adds 1. The pattern
    // is a regular expression searched for anywhere in the line, so a test that means the whole
    // line has to write ^ and $ itself.
    static int count(const QString &pattern)
    {
        const QRegularExpression re(pattern);
        int n = 0;
        for (const QString &line : std::as_const(s_lines))
            n += line.contains(re) ? 1 : 0;
        return n;
    }
    static QStringList lines() { return s_lines; }

private:
    // Stores "category:message" without a space after the colon, which is why patterns begin like
    // "^okt.developer.build:", or "^default:" for messages without a category of their own.
    // Nothing is passed on to the previous handler, and the severity is dropped, so a test cannot
    // ask for it.
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        s_lines.append(QString::fromLatin1(context.category) + QLatin1Char(':') + message);
        Q_UNUSED(type)
    }
    static inline QStringList s_lines;
    static inline QtMessageHandler s_previous = nullptr;
};

// Writes the virtual hooks and the matching signals into one list, so that their relative order
// can be compared. The list belongs to the caller and has to exist whenever a hook or signal can
// fire.
class TestPage : public PackageManagerPage
{
public:
    TestPage(PackageManagerCore *core, const QString &name, QStringList *events,
             bool interrupts = false)
        : PackageManagerPage(core), m_events(events), m_interrupts(interrupts)
    {
        // The name is more than a label: the tests expect the control script's callback name, the
        // lookup by object name and the default text in the page list to follow from it.
        // "TargetDirectoryPage" gives "TargetDirectoryPageCallback" and "Target Directory".
        setObjectName(name);
        connect(this, &PackageManagerPage::entered, this, [this] { record("entered"); });
        connect(this, &PackageManagerPage::left, this, [this] { record("left"); });
    }
    // Decides what a Yes to the cancel question does: on a page returning true it interrupts the
    // run and the window stays, otherwise the wizard closes. TestGui passes true for the
    // PerformInstallation page alone.
    bool cancelInterruptsOperation() const override { return m_interrupts; }
    void enterPage() override { record("enterPage"); }
    void leavePage() override { record("leavePage"); }

private:
    // Entries read "name what", for example "IntroductionPage entered"; the expected lists in
    // pageChangeProtocol() are written in this form.
    void record(const char *what) { m_events->append(objectName() + QLatin1Char(' ') + QLatin1String(what)); }
    QStringList *m_events;
    bool m_interrupts;
};

// A wizard with the installer's page set, as the concrete wizards build it
// after the base has registered itself with the core.
class TestGui : public PackageManagerGui
{
public:
    // The member m_pageCore is set before the body runs, as addPage() hands it to every page. The
    // base is constructed with the core first, so the pages are created on a core that already
    // knows its wizard.
    explicit TestGui(PackageManagerCore *core)
        : PackageManagerGui(core)
        , m_pageCore(core)
    {
        addPage(PackageManagerCore::Introduction, "IntroductionPage");
        addPage(PackageManagerCore::TargetDirectory, "TargetDirectoryPage");
        addPage(PackageManagerCore::ComponentSelection, "ComponentSelectionPage");
        addPage(PackageManagerCore::LicenseCheck, "LicenseAgreementPage");
        addPage(PackageManagerCore::ReadyForInstallation, "ReadyForInstallationPage");
        addPage(PackageManagerCore::PerformInstallation, "PerformInstallationPage", true);
        addPage(PackageManagerCore::InstallationFinished, "FinishedPage");
        // Ids are written in base 16 without a prefix, so that page 0x1000 reads "1000". The id -1
        // stands for no page, as before the first start or in the middle of a restart.
        connect(this, &PackageManagerGui::currentPageChanged, this, [this](int oldId, int newId) {
            events.append(QStringLiteral("currentPageChanged %1 %2").arg(oldId, 0, 16).arg(newId, 0, 16));
        });
    }
    ~TestGui() override = default;

    // The cast is unchecked. It holds because addPage() creates nothing but TestPage objects; an
    // id without a page gives a null pointer, which the caller must not use.
    TestPage *testPage(int id) { return static_cast<TestPage *>(page(id)); }
    // The pages keep the address of this list and write to it directly. A test clears it between
    // steps to compare the events of one step alone.
    QStringList events;

private:
    // The wizard takes over the page in setPage(), so nothing here deletes it. The page gets the
    // address of the events list, which is already constructed when the constructor body calls
    // this.
    void addPage(int id, const char *name, bool interrupts = false)
    {
        setPage(id, new TestPage(m_pageCore, QString::fromLatin1(name), &events, interrupts));
    }
    PackageManagerCore *m_pageCore;
};

} // namespace

// Each test function, and each row of a data-driven one, gets a fresh directory and core from
// init(). The wizards are local to the test functions and so are gone before cleanup() destroys
// the core they were built on.
class tst_PackageManagerGui : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Declared after the directory, so that destruction without cleanup() would also take the core
    // first.
    std::unique_ptr<PackageManagerCore> m_core;

    // Replaces the configuration of the existing core; an empty array stands for no extra
    // elements. A test calls it before makeGui() when the elements are to shape the window, and
    // may call it again for a second wizard with other settings.
    bool configure(const QByteArray &elements)
    {
        return WizardFixture::configure(*m_core, *m_dir, elements);
    }

    // The wizard comes back neither shown nor started: it has no current page until show() or
    // restart() is called. The core must outlive it.
    std::unique_ptr<TestGui> makeGui()
    {
        return std::make_unique<TestGui>(m_core.get());
    }

    // A shown wizard moved on with Next to the page of that id.
    std::unique_ptr<TestGui> guiOnPage(int id)
    {
        // Built with whatever mode the core has at this moment, so callers that want an
        // uninstaller switch the core afterwards, once the page is reached.
        auto gui = makeGui();
        gui->show();
        gui->restart();
        // Ends only if the id lies on the path that Next takes. A page that is skipped or not set
        // would keep the loop running for good, since Next on the last page stays there.
        while (gui->currentId() != id)
            gui->next();
        return gui;
    }

    // Puts the Controller constructor before the body. The bodies assign to Controller.prototype,
    // which would fail without it. A second call in the same test overwrites the first script.
    QString writeScript(const QByteArray &body)
    {
        const QString path = m_dir->filePath("control.qs");
        writeFile(path, "function Controller() {}\n" + body);
        return path;
    }

    // Turns the list into one string to compare: a bold item gets "*" and a disabled one "-". In
    // "Introduction*, Target Directory-" the first page is the current one and the second is
    // greyed out.
    static QString pageListTexts(QListWidget *list)
    {
        QStringList texts;
        for (int i = 0; i < list->count(); ++i) {
            const QListWidgetItem *item = list->item(i);
            texts.append(item->text() + (item->font().bold() ? "*" : "")
                         + ((item->flags() & Qt::ItemIsEnabled) ? "" : "-"));
        }
        return texts.join(", ");
    }

private slots:
    // The title "Foo" set here is what later tests meet again in "Foo Setup" and "Foo Question".
    // The core starts as an installer; tests for the other modes switch it themselves.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_core = std::make_unique<PackageManagerCore>();
        m_core->setInstaller();
        m_core->setValue("Title", "Foo");
        QVERIFY(configure(QByteArray()));
        // The message box handler is shared by the whole process, so the mode is set anew for
        // every test. It is separate from the answers stored by identifier, which is why
        // cancelQuestionBox() has to run before cancel() stores one.
        MessageBoxHandler::instance()->setAutomaticAnswerMode(MessageBoxHandler::NoAnswer);
    }

    void cleanup()
    {
        // The core goes before the directory, whose config.xml and pictures it was set up with.
        m_core.reset();
        m_dir.reset();
        // The style sheet belongs to the application, not to the wizard. Left in place, the one
        // from styleSheet() would colour every later window and could shift the positions that the
        // layout tests measure.
        qApp->setStyleSheet(QString());
    }

    // The title is put into the text as it stands, with no fallback and no trimming: an empty
    // title leaves the blank, giving " Setup" and "Maintain ".
    void windowTitle_data()
    {
        QTest::addColumn<bool>("installer");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("expected");
        QTest::newRow("installer") << true << "Foo" << "Foo Setup";
        QTest::newRow("maintenance tool") << false << "Foo" << "Maintain Foo";
        QTest::newRow("installer, empty title") << true << "" << " Setup";
        QTest::newRow("maintenance tool, empty title") << false << "" << "Maintain ";
    }

    void windowTitle()
    {
        QFETCH(bool, installer);
        QFETCH(QString, title);
        QFETCH(QString, expected);
        // Mode and title are both set before the wizard is built, because the window title is read
        // straight after construction.
        if (!installer)
            m_core->setPackageManager();
        m_core->setValue("Title", title);
        auto gui = makeGui();
        QCOMPARE(gui->windowTitle(), expected);
        QCOMPARE(m_core->guiObject(), gui.get());
        QVERIFY(!(gui->windowFlags() & Qt::WindowContextHelpButtonHint));
        // Destroying the wizard must take it off the core as well; otherwise guiObject() would go
        // on pointing to a deleted window.
        gui.reset();
        QCOMPARE(m_core->guiObject(), nullptr);
    }

    void wizardStyle_data()
    {
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<int>("style");
        QTest::newRow("Aero") << QByteArray("<WizardStyle>Aero</WizardStyle>") << int(QWizard::AeroStyle);
        QTest::newRow("Classic") << QByteArray("<WizardStyle>Classic</WizardStyle>") << int(QWizard::ClassicStyle);
        QTest::newRow("Mac") << QByteArray("<WizardStyle>Mac</WizardStyle>") << int(QWizard::MacStyle);
        // Style names are matched with their exact case, so "aero" is as unknown as "Windows", and
        // both end in the same modern style as no element at all.
        QTest::newRow("aero, lower case") << QByteArray("<WizardStyle>aero</WizardStyle>") << int(QWizard::ModernStyle);
        QTest::newRow("Windows") << QByteArray("<WizardStyle>Windows</WizardStyle>") << int(QWizard::ModernStyle);
        QTest::newRow("not configured") << QByteArray() << int(QWizard::ModernStyle);
    }

    void wizardStyle()
    {
        QFETCH(QByteArray, element);
        QFETCH(int, style);
        // Replaces the configuration written by init(); the style is taken from it while the
        // wizard is constructed, so the order of this line and the next matters.
        QVERIFY(configure(element));
        auto gui = makeGui();
        QCOMPARE(int(gui->wizardStyle()), style);
        // The stored default texts are those of the chosen style.
        QCOMPARE(gui->defaultButtonText(QWizard::CancelButton), gui->buttonText(QWizard::CancelButton));
        QCOMPARE(gui->defaultButtonText(QWizard::NextButton), gui->buttonText(QWizard::NextButton));
        // A custom button has no text of its own at first, so its stored default is empty.
        QCOMPARE(gui->defaultButtonText(QWizard::CustomButton1), QString());
    }

    void styleSheet()
    {
        {
            QVERIFY(configure("<StyleSheet>" + m_dir->filePath("missing.qss").toUtf8() + "</StyleSheet>"));
            // The log has to exist before the wizard, as the line about the missing file is
            // written during construction. The block ends both before the second half installs a
            // sheet that does exist.
            MessageLog log;
            auto gui = makeGui();
            QCOMPARE(MessageLog::count("^okt.developer.build:A style sheet file is specified, but it does not exist.$"), 1);
            QCOMPARE(qApp->styleSheet(), QString());
        }
        // The byte e9 is a letter in Latin-1 but not valid UTF-8 on its own. If the file were
        // decoded as UTF-8, the comparison with fromLatin1() below would fail. It stands inside a
        // CSS comment, so the sheet itself still parses.
        const QByteArray sheet = "QWizard { background: #e8f0e0; } /* \xe9 */";
        QVERIFY(writeFile(m_dir->filePath("style.qss"), sheet));
        QVERIFY(configure("<StyleSheet>" + m_dir->filePath("style.qss").toUtf8() + "</StyleSheet>"));
        auto gui = makeGui();
        QCOMPARE(qApp->styleSheet(), QString::fromLatin1(sheet));
    }

    void sidePanel()
    {
        // The width of 40 returns below as the minimum width of the picture label, while the list
        // beside it has its own minimum of 200.
        QImage image(40, 60, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QVERIFY(image.save(m_dir->filePath("side.png")));
        QVERIFY(configure("<PageListPixmap>" + m_dir->filePath("side.png").toUtf8() + "</PageListPixmap>"));
        auto gui = makeGui();
        QWidget *side = gui->findChild<QWidget *>("SideWidget");
        QVERIFY(side);
        QCOMPARE(gui->sideWidget(), side);
        auto *label = side->findChild<QLabel *>("PageListPixmapLabel");
        QVERIFY(label);
        QCOMPARE(label->minimumWidth(), 40);
        auto *list = side->findChild<QListWidget *>("PageListWidget");
        QVERIFY(list);
        QCOMPARE(list->minimumWidth(), 200);
        QCOMPARE(list->selectionMode(), QAbstractItemView::NoSelection);

        QVERIFY(configure("<WizardShowPageList>false</WizardShowPageList>"));
        // A second wizard on the same core while the first one lives. The first keeps its side
        // panel, since the configuration is applied when a window is built; that is why the last
        // check can still use it.
        auto plain = makeGui();
        QVERIFY(!plain->findChild<QWidget *>("SideWidget"));
        QVERIFY(!plain->findChild<QListWidget *>("PageListWidget"));
        // Without the page list the pages carry a watermark; with it they
        // do not.
        QVERIFY(gui->page(PackageManagerCore::Introduction)->pixmap(QWizard::WatermarkPixmap).isNull());
    }

    // Follows the entries through a page change. Without a title or text of its own, a page is
    // listed under its object name, split at the capitals and without the ending "Page":
    // "ReadyForInstallationPage" becomes "Ready For Installation".
    void pageList()
    {
        auto gui = makeGui();
        gui->restart();
        auto *list = gui->findChild<QListWidget *>("PageListWidget");
        QCOMPARE(pageListTexts(list),
                 QString("Introduction*, Target Directory-, Component Selection-, License Agreement-, "
                         "Ready For Installation-, Perform Installation-, Finished-"));

        // Own page-list text wins over the title, the title over the name.
        gui->testPage(PackageManagerCore::TargetDirectory)->setTitle("<b>Installation</b> Folder ");
        gui->testPage(PackageManagerCore::ComponentSelection)->setPageListText("Pick");
        gui->next();
        // After Next, bold and enabled have both moved on to the second entry. The page just left
        // is disabled again like the ones still to come.
        QCOMPARE(pageListTexts(list),
                 QString("Introduction-, Installation Folder*, Pick-, License Agreement-, "
                         "Ready For Installation-, Perform Installation-, Finished-"));

        // A page taken off the list rebuilds it at once; the same value again
        // emits nothing.
        TestPage *licence = gui->testPage(PackageManagerCore::LicenseCheck);
        // The spy is attached before the first call, so two calls with the same value must add up
        // to one signal.
        QSignalSpy changed(licence, &PackageManagerPage::showOnPageListChanged);
        licence->setShowOnPageList(false);
        licence->setShowOnPageList(false);
        QCOMPARE(changed.count(), 1);
        QVERIFY(!pageListTexts(list).contains("License"));
    }

    // Checks the exact order of hooks, signals and callbacks on start, Next and restart. The
    // callbacks append to the core's value "calls", so the test can read from outside the script
    // which of them ran and how often.
    void pageChangeProtocol()
    {
        const QString script = writeScript(
            "Controller.prototype.IntroductionPageCallback = function() {\n"
            "    installer.setValue('calls', installer.value('calls') + 'Introduction;');\n"
            "}\n"
            "Controller.prototype.TargetDirectoryPageCallback = function() {\n"
            "    installer.setValue('calls', installer.value('calls') + 'Target;');\n"
            "}\n"
            "Controller.prototype.ComponentSelectionPageCallback = function() {\n"
            "    throw new Error('broken callback');\n"
            "}\n");
        auto gui = makeGui();
        // Loaded before restart(), so that the callback of the start page is found on the very
        // first entry.
        gui->loadControllerScript(script);

        // Collects the ids heard from the core in base 16, to be compared at the end with the path
        // that was walked. After four pages this is "1000" to "4000".
        QStringList coreChanges;
        connect(m_core.get(), &PackageManagerCore::currentPageChanged, this,
                [&](int page) { coreChanges.append(QString::number(page, 16)); });
        // The core hears of the change after the wizard's protocol ran.
        connect(m_core.get(), &PackageManagerCore::currentPageChanged, this,
                [&] { gui->events.append("core"); });

        // A licensed component to install, so that the licence page is visited.
        makeComponent(*m_core, "licensed")->setLicenses({ { "GPL", { { "content", "text" } } } });
        // The model is filled again after the component was made, and before the component is
        // checked for installation. Without a component to install that has a licence, Next would
        // go past page 4000.
        m_core->defaultComponentModel()->reset(m_core->components(PackageManagerCore::Root));
        m_core->componentByName("licensed")->setCheckState(Qt::Checked);

        MessageLog log;
        // On the first start there is no page to leave, so the list has no leave events and the
        // old id is -1. The page's own hook comes first, then its signal, the wizard's signal and
        // the core's.
        gui->restart();
        QCOMPARE(gui->events, QStringList({ "IntroductionPage enterPage", "IntroductionPage entered",
            "currentPageChanged -1 1000", "core" }));
        gui->events.clear();

        gui->next();
        QCOMPARE(gui->events, QStringList({ "IntroductionPage leavePage", "IntroductionPage left",
            "TargetDirectoryPage enterPage", "TargetDirectoryPage entered",
            "currentPageChanged 1000 2000", "core" }));
        // Both callbacks have run once here: the first on restart(), the second on Next.
        QCOMPARE(m_core->value("calls"), QString("Introduction;Target;"));

        // A script error is logged as critical and the page change goes on.
        gui->next();
        QCOMPARE(gui->currentId(), int(PackageManagerCore::ComponentSelection));
        QVERIFY2(MessageLog::count("^default:.*broken callback") == 1, qPrintable(MessageLog::lines().join('\n')));

        // Pages without a function log one debug line each.
        gui->next();
        // The name looked for is the page's object name plus "Callback". One line is expected for
        // the page without a function, and none for the Introduction page, whose function exists.
        QCOMPARE(MessageLog::count("^okt.developer.build:Control script callback \"LicenseAgreementPageCallback\" does not exist.$"), 1);
        QCOMPARE(MessageLog::count("Control script callback \"IntroductionPageCallback\" does not exist"), 0);
        QCOMPARE(coreChanges, QStringList({ "1000", "2000", "3000", "4000" }));

        // A restart leaves the current page (no page is entered, no callback
        // found) and enters the start page again.
        gui->events.clear();
        // A restart gives two page changes: 4000 to -1 for leaving, then -1 to 1000 for entering.
        // The core passes both on.
        gui->restart();
        QCOMPARE(gui->events, QStringList({ "LicenseAgreementPage leavePage", "LicenseAgreementPage left",
            "currentPageChanged 4000 -1", "core", "IntroductionPage enterPage", "IntroductionPage entered",
            "currentPageChanged -1 1000", "core" }));
        // The value lives in the core and is not reset by the restart, so the second visit to the
        // Introduction page adds to it. The page that threw and the page without a function left
        // nothing in it.
        QCOMPARE(m_core->value("calls"), QString("Introduction;Target;Introduction;"));
    }

    // With no script loaded the callbacks are not looked up at all. Two pages are entered, and
    // neither writes the "does not exist" line that a loaded script would bring.
    void withoutControlScript()
    {
        auto gui = makeGui();
        MessageLog log;
        gui->restart();
        gui->next();
        QCOMPARE(MessageLog::count("Control script callback"), 0);
    }

    void brokenControlScript()
    {
        auto gui = makeGui();
        // The file is not created, so loading has to report the failure by throwing Error to the
        // caller.
        QVERIFY_THROWS_EXCEPTION(Error, gui->loadControllerScript(m_dir->filePath("nothing.qs")));
    }

    void cancelQuestionBox()
    {
        // Runs before the automatic answers of cancel() are set.
        // Without an automatic answer the question is a real box; Escape
        // on it is No.
        auto gui = makeGui();
        gui->show();
        gui->restart();
        // Moves off the Introduction page, on which cancelling asks no question and would show no
        // box.
        gui->next();
        QString text;
        // Queued before the question is asked, because cancelButtonClicked() does not return while
        // the box is open. The timer fires in the box's own event loop, reads the text and closes
        // it.
        QTimer::singleShot(0, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            text = box->windowTitle() + " / " + box->text();
            box->reject();
        });
        gui->cancelButtonClicked();
        QCOMPARE(text, QString("Foo Question / Do you want to quit the installer application?"));
        QVERIFY(gui->isVisible());
    }

    // An empty question means that the wizard closes without asking. The last column tells whether
    // a Yes interrupts the run instead of closing the window.
    void cancel_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("runCanceled");
        QTest::addColumn<QString>("question");
        QTest::addColumn<bool>("interrupts");

        // Codes for the mode column. 0 needs no action in cancel(), since init() has already made
        // the core an installer.
        const int installer = 0, uninstaller = 1, packageManager = 2;
        QTest::newRow("introduction page, no question") << int(PackageManagerCore::Introduction) << installer << false << "" << false;
        QTest::newRow("finished page, no question") << int(PackageManagerCore::InstallationFinished) << installer << false << "" << false;
        QTest::newRow("installer") << int(PackageManagerCore::TargetDirectory) << installer << false
                                   << "Do you want to quit the installer application?" << false;
        QTest::newRow("uninstaller") << int(PackageManagerCore::TargetDirectory) << uninstaller << false
                                     << "Do you want to quit the uninstaller application?" << false;
        QTest::newRow("maintenance") << int(PackageManagerCore::TargetDirectory) << packageManager << false
                                     << "Do you want to quit the maintenance application?" << false;
        QTest::newRow("running installation") << int(PackageManagerCore::PerformInstallation) << installer << false
                                              << "Do you want to cancel the installation process?" << true;
        QTest::newRow("running removal") << int(PackageManagerCore::PerformInstallation) << uninstaller << false
                                         << "Do you want to cancel the removal process?" << true;
        // Same page and mode as "running installation", but with the core already cancelled: the
        // question is now about quitting, and Yes closes the window.
        QTest::newRow("canceled installation") << int(PackageManagerCore::PerformInstallation) << installer << true
                                               << "Do you want to quit the installer application?" << false;
    }

    // Asks twice where a question is expected, with No first and then Yes. Each row walks to its
    // page as an installer and changes the mode there, so the path does not depend on the mode.
    void cancel()
    {
        QFETCH(int, page);
        QFETCH(int, mode);
        QFETCH(bool, runCanceled);
        QFETCH(QString, question);
        QFETCH(bool, interrupts);

        auto gui = makeGui();
        gui->show();
        gui->restart();
        while (gui->currentId() != page)
            gui->next();
        if (mode == 1)
            m_core->setUninstaller();
        else if (mode == 2)
            m_core->setPackageManager();
        if (runCanceled)
            m_core->setCanceled();

        QSignalSpy rejected(gui.get(), &QDialog::rejected);
        QSignalSpy interrupted(gui.get(), &PackageManagerGui::interrupted);
        QSignalSpy coreInterrupted(m_core.get(), &PackageManagerCore::installationInterrupted);
        // Set to true so that a change can be seen: closing without a question through the Cancel
        // button clears the request, whereas an answer of No, or a Yes through reject(), leaves it
        // set.
        m_core->setRestartWizardRequested(true);

        // No first: nothing happens, unless no question is asked.
        MessageBoxHandler::instance()->setAnswerForIdentifier("cancelInstallation", QMessageBox::No);
        {
            MessageLog log;
            gui->cancelButtonClicked();
            if (question.isEmpty()) {
                QCOMPARE(MessageLog::count("cancelInstallation"), 0);
                QCOMPARE(rejected.count(), 1);
                QVERIFY(!gui->isVisible());
                QVERIFY(!m_core->restartWizardRequested());
                // Only the finished page follows a run, whose result stays.
                QCOMPARE(m_core->status(), page == PackageManagerCore::InstallationFinished
                                               ? int(PackageManagerCore::Unfinished)
                                               : int(PackageManagerCore::Canceled));
                return;
            }
            // An automatic answer is logged as identifier, title, text and buttons, joined by " :
            // ". The question is escaped because its "?" would otherwise be a regular expression
            // operator, and so is the "|" between the button names.
            QCOMPARE(MessageLog::count("^okt.installer.installlog:cancelInstallation : Foo Question : "
                                       + QRegularExpression::escape(question) + " Yes\\|No$"), 1);
            QCOMPARE(rejected.count(), 0);
            QVERIFY(gui->isVisible());
        }

        // Yes: an interrupting page interrupts the run and stays open;
        // otherwise the wizard closes and cancels the core.
        MessageBoxHandler::instance()->setAnswerForIdentifier("cancelInstallation", QMessageBox::Yes);
        // reject() leads to the same question as the Cancel button above, now answered with Yes.
        gui->reject();
        QCOMPARE(interrupted.count(), interrupts ? 1 : 0);
        QCOMPARE(coreInterrupted.count(), interrupts ? 1 : 0);
        QCOMPARE(rejected.count(), interrupts ? 0 : 1);
        QCOMPARE(gui->isVisible(), interrupts);
        // Holds for both outcomes: interrupting the run and closing the wizard each leave the core
        // cancelled.
        QCOMPARE(m_core->status(), int(PackageManagerCore::Canceled));
        QVERIFY(m_core->restartWizardRequested());

        if (interrupts) {
            // The run is cancelled now: the same page asks to quit.
            MessageLog log;
            // The stored answer is still Yes, so this second call closes the window. The spy
            // counted 0 before it and must now show 1.
            gui->reject();
            QCOMPARE(MessageLog::count("Do you want to quit the"), 1);
            QCOMPARE(rejected.count(), 1);
        }
    }

    // After the run, closing the window, Escape or a script's gui.reject()
    // leave the result as it is: nothing is interrupted or rolled back.
    void closeAfterTheRun_data()
    {
        QTest::addColumn<bool>("uninstaller");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("close"); // 0 reject(), 1 Escape, 2 close()
        const char *closes[] = { "reject", "Escape", "close" };
        // The loop number is both the index of the row's name and the code that the test function
        // reads, so the order of the names has to agree with the codes. Three results times three
        // ways of closing give nine rows.
        for (int close = 0; close < 3; ++close) {
            QTest::addRow("installed, %s", closes[close]) << false << int(PackageManagerCore::Success) << close;
            QTest::addRow("installation failed, %s", closes[close]) << false << int(PackageManagerCore::Failure) << close;
            QTest::addRow("removed, %s", closes[close]) << true << int(PackageManagerCore::Success) << close;
        }
    }

    void closeAfterTheRun()
    {
        QFETCH(bool, uninstaller);
        QFETCH(int, status);
        QFETCH(int, close);
        auto gui = guiOnPage(PackageManagerCore::PerformInstallation);
        if (uninstaller)
            m_core->setUninstaller();
        // Keeps the wizard on the PerformInstallation page when the finished signal comes. With
        // switching on it would move to the last page, and closing would be tested there instead.
        emit m_core->setAutomatedPageSwitchEnabled(false);
        // No real run takes place: the status is set through the core's private part and the
        // signals are sent by hand. The status goes first each time, so that whoever handles the
        // signal already sees the new state.
        PackageManagerCorePrivate::get(m_core.get())->setStatus(PackageManagerCore::Running);
        if (uninstaller)
            emit m_core->uninstallationStarted();
        else
            emit m_core->installationStarted();
        PackageManagerCorePrivate::get(m_core.get())->setStatus(status);
        if (uninstaller)
            emit m_core->uninstallationFinished();
        else
            emit m_core->installationFinished();

        QSignalSpy interrupted(m_core.get(), &PackageManagerCore::installationInterrupted);
        // If a question did come up, it would be answered with Yes and show as an interruption or
        // a changed status, instead of a box that waits for a user.
        MessageBoxHandler::instance()->setAnswerForIdentifier("cancelInstallation", QMessageBox::Yes);
        if (close == 0)
            gui->reject();
        else if (close == 1)
            QTest::keyClick(gui.get(), Qt::Key_Escape);
        else
            gui->close();
        QVERIFY(!gui->isVisible());
        QCOMPARE(interrupted.count(), 0);
        // The result of the run, Success or Failure, has to survive the closing; cancelling would
        // have replaced it with Canceled.
        QCOMPARE(m_core->status(), status);
    }

    // A removal under way cannot be cancelled: its Cancel button is off, and
    // Escape and closing the window do nothing either.
    void closeDuringRemoval()
    {
        auto gui = guiOnPage(PackageManagerCore::PerformInstallation);
        m_core->setUninstaller();
        PackageManagerCorePrivate::get(m_core.get())->setStatus(PackageManagerCore::Running);
        emit m_core->uninstallationStarted();

        QSignalSpy interrupted(m_core.get(), &PackageManagerCore::installationInterrupted);
        QSignalSpy rejected(gui.get(), &QDialog::rejected);
        // With Yes stored, a question asked by mistake would end the removal and be noticed. The
        // log further down also proves that no question was asked.
        MessageBoxHandler::instance()->setAnswerForIdentifier("cancelInstallation", QMessageBox::Yes);
        MessageLog log;
        // All three ways are tried in a row on the same window, so the checks below cover them
        // together.
        QTest::keyClick(gui.get(), Qt::Key_Escape);
        gui->close();
        gui->reject();
        QVERIFY(gui->isVisible());
        QCOMPARE(interrupted.count(), 0);
        QCOMPARE(rejected.count(), 0);
        QCOMPARE(MessageLog::count("cancelInstallation"), 0);
        QCOMPARE(m_core->status(), int(PackageManagerCore::Running));

        // Once it has ended the window closes as after any run.
        PackageManagerCorePrivate::get(m_core.get())->setStatus(PackageManagerCore::Success);
        emit m_core->uninstallationFinished();
        gui->close();
        QVERIFY(!gui->isVisible());
        QCOMPARE(m_core->status(), int(PackageManagerCore::Success));
    }

    void buttonLayout()
    {
        auto gui = makeGui();
        gui->show();
        gui->restart();
        // Leaves the start page, so that Back, whose position is compared below, has a page to go
        // back to.
        gui->next();
        QAbstractButton *settings = gui->button(QWizard::CustomButton1);
        QVERIFY(!settings->isVisible());

        QSignalSpy clicked(gui.get(), &PackageManagerGui::settingsButtonClicked);
        // The request of a page; it shows the button as long as no script has decided otherwise,
        // which the second half of the test relies on.
        gui->showSettingsButtonForPage(true);
        QVERIFY(settings->isVisible());
        QCOMPARE(settings->text(), QString("&Settings"));
        QCOMPARE(settings->toolTip(), QString("Specify proxy settings and configure repositories for add-on components."));
        // The settings button sits left of a stretch, the others on the right.
        QVERIFY(settings->geometry().right() < gui->button(QWizard::BackButton)->geometry().left());
        QVERIFY(gui->button(QWizard::NextButton)->geometry().right()
                < gui->button(QWizard::CancelButton)->geometry().left());
        settings->click();
        QCOMPARE(clicked.count(), 1);

        gui->setSettingsButtonEnabled(false);
        QVERIFY(!settings->isEnabled());
        gui->setSettingsButtonEnabled(true);

        // A script's decision stops the per-page requests.
        gui->showSettingsButton(false);
        QCOMPARE(m_core->value("ShowSettingsButton"), QString("0"));
        QVERIFY(!settings->isVisible());
        gui->showSettingsButtonForPage(true);
        QVERIFY(!settings->isVisible());
        gui->showSettingsButton(true);
        QCOMPARE(m_core->value("ShowSettingsButton"), QString("1"));
        QVERIFY(settings->isVisible());

        // Other custom buttons are not the settings button.
        emit gui->customButtonClicked(QWizard::CustomButton2);
        QCOMPARE(clicked.count(), 1);
    }

    void finishedRun()
    {
        auto gui = guiOnPage(PackageManagerCore::PerformInstallation);
        // With switching off, the end of the run must leave the page alone and merely disable
        // Cancel.
        emit m_core->setAutomatedPageSwitchEnabled(false);
        emit m_core->installationFinished();
        QCOMPARE(gui->currentId(), int(PackageManagerCore::PerformInstallation));
        // Polled, because the button may change after the signal has returned. The page is checked
        // again afterwards, so a delayed page change would be caught too.
        QTRY_VERIFY(!gui->button(QWizard::CancelButton)->isEnabled());
        QCOMPARE(gui->currentId(), int(PackageManagerCore::PerformInstallation));

        emit m_core->setAutomatedPageSwitchEnabled(true);
        // The end of a removal moves on to the last page just as that of an installation; this
        // half also shows that switching can be turned on again.
        emit m_core->uninstallationFinished();
        QTRY_COMPARE(gui->currentId(), int(PackageManagerCore::InstallationFinished));
    }

    // The page list stays where it is on pages with and without a subtitle.
    void pageListDoesNotJump()
    {
        QVERIFY(configure("<WizardShowPageList>true</WizardShowPageList>"));
        auto gui = makeGui();
        // Set on the second of the three pages measured, so that the list is seen before, with and
        // after the subtitle.
        gui->page(PackageManagerCore::TargetDirectory)->setSubTitle("A subtitle of the target page");
        gui->show();
        gui->restart();
        auto *list = gui->findChild<QListWidget *>("PageListWidget");
        QVERIFY(list);
        QList<int> tops;
        for (int page = 0; page < 3; ++page) {
            // Lets pending layout work finish before the position is read.
            QCoreApplication::processEvents();
            // The position is taken relative to the window, not to the parent, so a shift of the
            // whole side panel counts as well.
            tops.append(list->mapTo(gui.get(), QPoint()).y());
            gui->next();
        }
        QCOMPARE(tops.at(1), tops.at(0));
        QCOMPARE(tops.at(2), tops.at(0));
    }

    // In a narrow window the page list gives way to the page, down to what
    // its texts need, and a long subtitle takes more lines instead of
    // running out of the window; the next page's header is as high as
    // before, and at the default width everything is as it was.
    void narrowWindow()
    {
        QVERIFY(configure("<WizardShowPageList>true</WizardShowPageList>"));
        auto gui = makeGui();
        // The text is too long for one line at 500 pixels, and the tag forces a second line at any
        // width.
        gui->page(PackageManagerCore::TargetDirectory)->setSubTitle(
            "Please read the following license agreement. You must accept the terms contained in this "
            "agreement before continuing with the installation.<br>A second line.");
        gui->show();
        gui->restart();
        QVERIFY(QTest::qWaitForWindowExposed(gui.get()));
        QCOMPARE(gui->minimumSize(), QSize(500, 360));
        auto *list = gui->findChild<QListWidget *>("PageListWidget");
        // Finds the header through the label that shows the current subtitle but lies outside the
        // page itself, and takes the height of that label's parent. The result is -1 if no such
        // label exists.
        const auto headerHeight = [&gui] {
            for (const QLabel *label : gui->findChildren<QLabel *>()) {
                if (label->text() == gui->currentPage()->subTitle() && !gui->currentPage()->isAncestorOf(label))
                    return label->parentWidget()->height();
            }
            return -1;
        };
        QStringList problems = LayoutCheck::problemsAt(gui.get(), gui->size());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
        // Taken on the Introduction page at the first size. It is the reference for the last
        // check, so that one has to be made on the same page.
        const QStringList wide = LayoutCheck::placements(gui.get());
        const int plainHeader = headerHeight();
        QCOMPARE(list->width(), 200);

        problems = LayoutCheck::problemsAt(gui.get(), QSize(500, 360));
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
        // The window is expected to keep the size just given to the layout check; the list has
        // shrunk below the 200 it had before.
        QVERIFY(list->width() < 200);
        gui->next();
        problems = LayoutCheck::problemsAt(gui.get(), QSize(500, 360));
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
        QVERIFY(headerHeight() > plainHeader);
        gui->next();
        // Gives the window time to lay itself out again after the page with the long subtitle.
        QTest::qWait(50);
        QCOMPARE(headerHeight(), plainHeader);

        // Two steps back for the two forward, returning to the page on which the reference
        // placements were recorded.
        gui->back();
        gui->back();
        problems = LayoutCheck::problemsAt(gui.get(), QSize(800, 360));
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
        QCOMPARE(LayoutCheck::placements(gui.get()), wide);
    }

    void sizes()
    {
        // The minimum height is left out on purpose of the elements, so below it is only required
        // to be above zero, while the three given numbers must come back exactly.
        QVERIFY(configure("<WizardDefaultWidth>700</WizardDefaultWidth><WizardDefaultHeight>500</WizardDefaultHeight>"
                          "<WizardMinimumWidth>600</WizardMinimumWidth>"));
        auto gui = makeGui();
        gui->restart();
        gui->show();
        QVERIFY(QTest::qWaitForWindowExposed(gui.get()));
        QCOMPARE(gui->width(), 700);
        QCOMPARE(gui->height(), 500);
        QCOMPARE(gui->minimumWidth(), 600);
        QVERIFY(gui->minimumHeight() > 0);
        // Pages without a title get a blank one in the modern style.
        QCOMPARE(gui->page(PackageManagerCore::TargetDirectory)->title(), QString(" "));
        // Polled, since the height limit may be set after the window has appeared.
        QTRY_VERIFY(gui->maximumHeight() <= 800);

        // A picture of the window to look at, when asked for.
        const QString shots = qEnvironmentVariable("OKT_SCREENSHOT_DIR");
        // Skipped when the variable is unset or empty. The folder has to exist already: saving
        // does not create it, and a failed save fails the test.
        if (!shots.isEmpty())
            QVERIFY(gui->grab().save(QDir(shots).filePath("wizard-introduction.png")));
    }

    void pageBase()
    {
        QVERIFY(configure("<TitleColor>#336699</TitleColor>"));
        auto gui = makeGui();
        TestPage *page = gui->testPage(PackageManagerCore::TargetDirectory);
        // The colour is taken from the TitleColor element and wrapped around the text as a font
        // tag.
        page->setTitleColored("Folder");
        QCOMPARE(page->title(), QString("<font color=\"#336699\">Folder</font>"));

        QVERIFY(configure(QByteArray()));
        // A page outside any wizard, on the stack. It writes to the events list of the wizard,
        // which is declared earlier and therefore destroyed later.
        TestPage plain(m_core.get(), "Plain", &gui->events);
        plain.setSubTitleColored("Sub");
        // Without a configured colour the font tag is still written, with an empty colour.
        QCOMPARE(plain.subTitle(), QString("<font color=\"\">Sub</font>"));
        QCOMPARE(plain.configuredProductName(), QString());
        m_core->setValue("ProductName", "Widget Pro");
        // The name is asked from the core at each call, so a page that already exists sees the
        // value set after its construction.
        QCOMPARE(plain.configuredProductName(), QString("Widget Pro"));
        QVERIFY(plain.validatePage());

        // The complete flag: Next takes the focus whatever the value.
        gui->show();
        gui->activateWindow();
        // Keyboard focus is given to active windows alone, so the focus checks below would fail
        // without this wait.
        QVERIFY(QTest::qWaitForWindowActive(gui.get()));
        gui->restart();
        gui->next();
        QSignalSpy completeChanged(page, &QWizardPage::completeChanged);
        QAbstractButton *next = gui->button(QWizard::NextButton);
        // Moves the focus away from Next first; otherwise Next taking it would be no change and
        // the spy would stay empty.
        gui->button(QWizard::CancelButton)->setFocus();
        QSignalSpy focusChanged(qApp, &QApplication::focusChanged);
        page->setCompleteFlag(false);
        QCOMPARE(completeChanged.count(), 1);
        QVERIFY(!page->isComplete());
        QVERIFY(!next->isEnabled());
        // Next took the focus before the wizard disabled it.
        QVERIFY(!focusChanged.isEmpty());
        // The signal carries the old widget and then the new one, so index 1 is the widget that
        // received the focus.
        QCOMPARE(focusChanged.first().at(1).value<QWidget *>(), next);
        page->setCompleteFlag(true);
        QVERIFY(next->isEnabled());

        // Widgets inserted beside a sibling of a box layout.
        auto *layout = new QVBoxLayout(page);
        auto *first = new QLabel("first", page);
        first->setObjectName("First");
        layout->addWidget(first);
        layout->addWidget(new QLabel("second", page));
        auto *inserted = new QLabel("inserted");
        // "First" sits at index 0, so the offset 1 gives index 1 and pushes the second label from
        // 1 to 2. The page's layout becomes the parent side of the new label, which had none
        // before.
        page->insertWidgetBesideSibling(inserted, "First", 1);
        QCOMPARE(layout->indexOf(inserted), 1);
        QCOMPARE(page->childWidgetByName("First"), first);
        auto *stray = new QLabel("stray");
        // No child has this name, so the label is not taken: it stays without a parent and the
        // test has to delete it.
        page->insertWidgetBesideSibling(stray, "Nobody", 0);
        QCOMPARE(stray->parent(), nullptr);
        delete stray;

        page->customWidgets().insert(1, first);
        page->customWidgets().insert(2, inserted);
        page->customWidgets().insert(3, first);
        // The same widget is stored under positions 1 and 3. Removal goes by the widget, not the
        // position, so both entries go and the one at 2 remains.
        page->removeCustomWidget(first);
        QCOMPARE(page->customWidgets().values(), QList<QWidget *>({ inserted }));
    }

    void bannerScaling()
    {
        QImage banner(2000, 100, QImage::Format_RGB32);
        banner.fill(Qt::darkRed);
        QVERIFY(banner.save(m_dir->filePath("banner.png")));
        QImage logo(2000, 50, QImage::Format_RGB32);
        logo.fill(Qt::blue);
        QVERIFY(logo.save(m_dir->filePath("logo.png")));
        m_core->setValue("Banner", m_dir->filePath("banner.png"));
        m_core->setValue("Logo", m_dir->filePath("logo.png"));

        QVERIFY(configure("<WizardDefaultWidth>500</WizardDefaultWidth>"));
        auto gui = makeGui();
        QWizardPage *page = gui->page(PackageManagerCore::Introduction);
        // The banner is scaled to the default width with its proportions kept: 500 of 2000 is a
        // quarter, so the height goes from 100 to 25. The logo, though just as wide, stays at
        // 2000.
        QCOMPARE(page->pixmap(QWizard::BannerPixmap).width(), 500);
        QCOMPARE(page->pixmap(QWizard::BannerPixmap).height(), 25);
        QCOMPARE(page->pixmap(QWizard::LogoPixmap).width(), 2000);

        QVERIFY(configure(QByteArray()));
        TestPage unsized(m_core.get(), "Unsized", &gui->events);
        // With no default width in the configuration, the page's own width is the measure.
        QCOMPARE(unsized.pixmap(QWizard::BannerPixmap).width(), unsized.width());
    }

    void scriptOperations()
    {
        auto gui = makeGui();
        gui->show();
        gui->restart();
        QVERIFY(gui->isButtonEnabled(QWizard::NextButton));
        // The click is delayed by 10 milliseconds and the call returns at once, which is why the
        // page is still the old one on the next line and the new one is polled for.
        gui->clickButton(QWizard::NextButton, 10);
        QCOMPARE(gui->currentId(), int(PackageManagerCore::Introduction));
        QTRY_COMPARE(gui->currentId(), int(PackageManagerCore::TargetDirectory));

        // Made a child of the current page so that it can be found by its object name.
        auto *pageButton = new QPushButton("Pick", gui->currentPage());
        pageButton->setObjectName("PickButton");
        QSignalSpy picked(pageButton, &QPushButton::clicked);
        gui->clickButtonByObjectName("PickButton");
        QTRY_COMPARE(picked.count(), 1);

        {
            MessageLog log;
            gui->clickButtonByObjectName("NoSuchButton");
            // A stretch is a place in the button row, not a button. The question is answered with
            // false and a log line, and nothing is thrown.
            QVERIFY(!gui->isButtonEnabled(QWizard::Stretch));
            // The two blanks are real: one belongs to the text, the other is put by the debug
            // stream before the quoted name.
            QCOMPARE(MessageLog::count("^okt.developer.build:Button with objectname:  \"NoSuchButton\" not found!$"), 1);
            QCOMPARE(MessageLog::count("^okt.developer.build:Button with type:  \"QWizard::Stretch\" not found!$"), 1);
        }

        // The text is given for a page not yet reached and shows on the button once Next has led
        // there.
        gui->setWizardPageButtonText(PackageManagerCore::ComponentSelection, QWizard::NextButton, "Onwards");
        gui->next();
        QCOMPARE(gui->button(QWizard::NextButton)->text(), QString("Onwards"));

        QCOMPARE(gui->currentPageWidget(), gui->page(PackageManagerCore::ComponentSelection));
        QCOMPARE(gui->pageById(PackageManagerCore::LicenseCheck), gui->page(PackageManagerCore::LicenseCheck));
        // TestGui sets no page for this id, which makes it the example of an unknown page in later
        // tests too.
        QCOMPARE(gui->pageById(PackageManagerCore::StartMenuSelection), nullptr);
        QCOMPARE(gui->pageByObjectName("FinishedPage"), gui->page(PackageManagerCore::InstallationFinished));
        {
            MessageLog log;
            QCOMPARE(gui->pageByObjectName("NoPage"), nullptr);
            QCOMPARE(MessageLog::count("^okt.developer.build:No page found for object name \"NoPage\"$"), 1);
        }

        QComboBox combo;
        QListView view;
        // Combo boxes and list views take the texts; the view has no model beforehand and must
        // have one afterwards. Another kind of widget, such as the label below, gets a log line
        // instead.
        gui->setTextItems(&combo, { "one", "two" });
        gui->setTextItems(&view, { "three" });
        QCOMPARE(combo.count(), 2);
        QCOMPARE(combo.itemText(1), QString("two"));
        QCOMPARE(view.model()->index(0, 0).data().toString(), QString("three"));
        {
            MessageLog log;
            QLabel label;
            gui->setTextItems(&label, { "x" });
            QCOMPARE(MessageLog::count("^okt.developer.build:Cannot set text items on object of type QLabel .$"), 1);
        }

        // Going silent hides the shown window, and leaving that mode shows it again.
        gui->setSilent(true);
        QVERIFY(gui->isSilent());
        QVERIFY(!gui->isVisible());
        gui->setSilent(false);
        QVERIFY(gui->isVisible());
    }

    void finishOfMaintenanceRun()
    {
        // Set before the wizard is built, unlike in cancel(), so the whole walk to the last page
        // happens in maintenance mode.
        m_core->setPackageManager();
        auto gui = makeGui();
        gui->show();
        gui->restart();
        while (gui->currentId() != PackageManagerCore::InstallationFinished)
            gui->next();
        // Finish stands for Cancel here, which closes without a question.
        QSignalSpy rejected(gui.get(), &QDialog::rejected);
        QVERIFY(gui->isButtonEnabled(QWizard::FinishButton));
        gui->clickButton(QWizard::FinishButton);
        QTRY_COMPARE(rejected.count(), 1);
        QVERIFY(!gui->isVisible());
    }

    void pageVisibility()
    {
        auto gui = makeGui();
        gui->restart();
        auto *list = gui->findChild<QListWidget *>("PageListWidget");
        // Becomes null by itself when the page is deleted. So it can tell a page that is merely
        // taken out of the wizard from one that is gone, both here and at the end.
        QPointer<QWizardPage> licence = gui->page(PackageManagerCore::LicenseCheck);

        // The request is queued: nothing changes while the script runs.
        emit m_core->wizardPageVisibilityChangeRequested(false, PackageManagerCore::LicenseCheck);
        QCOMPARE(gui->page(PackageManagerCore::LicenseCheck), licence.data());
        QTRY_COMPARE(gui->page(PackageManagerCore::LicenseCheck), nullptr);
        // The hidden page is out of the wizard but still alive, so showing it again brings back
        // the same object with whatever a script did to it.
        QVERIFY(licence);
        QVERIFY(!pageListTexts(list).contains("License"));

        emit m_core->wizardPageVisibilityChangeRequested(true, PackageManagerCore::LicenseCheck);
        QTRY_COMPARE(gui->page(PackageManagerCore::LicenseCheck), licence.data());
        QVERIFY(pageListTexts(list).contains("License"));

        // An id that was never hidden gets no page.
        emit m_core->wizardPageVisibilityChangeRequested(true, PackageManagerCore::StartMenuSelection);
        // The request is queued, so the event loop has to run before the check can mean anything.
        QTest::qWait(10);
        QCOMPARE(gui->page(PackageManagerCore::StartMenuSelection), nullptr);

        // A parked page is still deleted with the wizard.
        emit m_core->wizardPageVisibilityChangeRequested(false, PackageManagerCore::LicenseCheck);
        QTRY_COMPARE(gui->page(PackageManagerCore::LicenseCheck), nullptr);
        gui.reset();
        QVERIFY(!licence);
    }

    void scriptWidgets()
    {
        auto gui = makeGui();
        TestPage *page = gui->testPage(PackageManagerCore::TargetDirectory);
        // Object name and text are the same, so a widget can be looked up by the name and
        // recognised by its text.
        auto named = [](const char *name) {
            auto *label = new QLabel(QString::fromLatin1(name));
            label->setObjectName(QString::fromLatin1(name));
            return label;
        };
        QLabel *late = named("Late"), *first = named("First"), *second = named("Second");
        // Sent as 200, 50, 50, out of order on purpose of the check: the layout must end as
        // second, first, late at 0, 1 and 2. Unlike the visibility request, these take effect
        // before the signal returns.
        emit m_core->wizardWidgetInsertionRequested(late, PackageManagerCore::TargetDirectory, 200);
        emit m_core->wizardWidgetInsertionRequested(first, PackageManagerCore::TargetDirectory, 50);
        emit m_core->wizardWidgetInsertionRequested(second, PackageManagerCore::TargetDirectory, 50);
        // Ascending positions; of equal positions the later request first.
        QLayout *layout = page->layout();
        QVERIFY(layout);
        QCOMPARE(layout->indexOf(second), 0);
        QCOMPARE(layout->indexOf(first), 1);
        QCOMPARE(layout->indexOf(late), 2);
        QCOMPARE(first->parent(), page);

        // Scripts reach the new children through the page.
        ScriptEngine *engine = m_core->controlScriptEngine();
        QCOMPARE(engine->evaluate("TargetDirectoryPage.Late.text").toString(), QString("Late"));

        // A page id without a page takes nothing.
        QLabel *stray = named("Stray");
        emit m_core->wizardWidgetInsertionRequested(stray, PackageManagerCore::StartMenuSelection, 0);
        QCOMPARE(stray->parent(), nullptr);
        delete stray;

        // Removal takes the widget out of the layout and clears its parent but does not delete it,
        // so the test does that itself. The other two stay, listed by position: 50, then 200.
        emit m_core->wizardWidgetRemovalRequested(first);
        QCOMPARE(first->parent(), nullptr);
        QCOMPARE(layout->indexOf(first), -1);
        QCOMPARE(page->customWidgets().values(), QList<QWidget *>({ second, late }));
        delete first;
    }

    void licencePageSkipping()
    {
        auto gui = makeGui();
        gui->restart();
        while (gui->currentId() != PackageManagerCore::ComponentSelection)
            gui->next();
        // The mode changes while the wizard stands on the page before the licence, and the next id
        // follows at once: 3000 leads past 4000 to ReadyForInstallation.
        m_core->setUninstaller();
        QCOMPARE(gui->currentPage()->nextId(), int(PackageManagerCore::ReadyForInstallation));
        gui->next();
        QCOMPARE(gui->currentId(), int(PackageManagerCore::ReadyForInstallation));

        // With the licence page last, skipping it leaves no next page.
        gui->removePage(PackageManagerCore::ReadyForInstallation);
        gui->removePage(PackageManagerCore::PerformInstallation);
        gui->removePage(PackageManagerCore::InstallationFinished);
        QCOMPARE(gui->page(PackageManagerCore::ComponentSelection)->nextId(), -1);
    }
};

// Creates the application and runs the private slots in the order of their declaration, pairing
// each with its "_data" function. The class is declared in a source file, so its generated moc
// code has to be included after it.
QTEST_MAIN(tst_PackageManagerGui)
#include "tst_packagemanagergui.moc"
