// Pages and widgets that component scripts add from their forms, driven the
// way installer authors drive them: the component script requests pages,
// the control script reacts to entering them, and "gui" reaches the wizard.
#undef QT_NO_CAST_FROM_ASCII

#include "wizardfixture.h"

#include <components/component.h>
#include <components/scriptengine.h>
#include <core/packagemanagercore.h>
#include <gui/dynamicinstallerpage.h>
#include <gui/packagemanagergui.h>
#include <gui/packagemanagerpage.h>

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtTest/QtTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>

using namespace Ostra;
using WizardFixture::writeFile;

namespace {

// Plain standard pages under the installer's ids.
class TestGui : public PackageManagerGui
{
public:
    explicit TestGui(PackageManagerCore *core)
        : PackageManagerGui(core)
    {
        // The three standard pages get the ids 0x1000, 0x6000 and 0x8000, and the id lists
        // expected in the tests are built around them. Another entry here would change those
        // lists, and a gap below each of the two later pages must stay free for inserted pages.
        const QList<QPair<int, const char *>> pages {
            { PackageManagerCore::Introduction, "IntroductionPage" },
            { PackageManagerCore::ReadyForInstallation, "ReadyForInstallationPage" },
            { PackageManagerCore::InstallationFinished, "FinishedPage" },
        };
        // The name becomes the page's object name. Scripts find the page by that name, as in
        // gui.pageWidgetByObjectName('FinishedPage'), and the control engine knows it as a global
        // such as ReadyForInstallationPage.
        for (const auto &[id, name] : pages)
            setPage(id, WizardFixture::plainPage(core, name));
    }
    ~TestGui() override = default;
};

// Builds a minimal Designer form whose root widget carries the given name. The name and title go
// into the XML unescaped, so they must not contain markup characters. The three children serve
// different tests: pathEdit for the callback and validator, choice for setTextItems and goButton
// for clicking by name.
QByteArray form(const QByteArray &name, const QByteArray &title)
{
    return "<ui version=\"4.0\"><class>" + name + "</class>"
           "<widget class=\"QWidget\" name=\"" + name + "\">"
           "<property name=\"windowTitle\"><string>" + title + "</string></property>"
           "<layout class=\"QVBoxLayout\" name=\"layout\">"
           "<item><widget class=\"QLineEdit\" name=\"pathEdit\"/></item>"
           "<item><widget class=\"QComboBox\" name=\"choice\"/></item>"
           "<item><widget class=\"QPushButton\" name=\"goButton\"/></item>"
           "</layout></widget></ui>";
}

} // namespace

// Each test sets up the component first, then creates the wizard as a local variable, and then
// calls a script function that requests pages. Because the wizard is local, it is gone before
// cleanup() takes the core down, even if a check returns early.
class tst_DynamicPages : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Declared after the directory, so that implicit destruction would end the core before its
    // folder disappears.
    std::unique_ptr<PackageManagerCore> m_core;
    // A plain pointer that this class does not delete. It is valid from setUpComponent() until
    // cleanup(), and call() dereferences it without a check.
    Component *m_component = nullptr;

    // A component "A" with the forms MyPage and Other and a script whose
    // functions the tests call.
    bool setUpComponent(const QByteArray &scriptBody,
                        const QList<QByteArray> &formNames = { "MyPage", "Other" })
    {
        // Returns false as soon as the folder or a file can't be written, so callers wrap the call
        // in QVERIFY and stop before they use a half-built component.
        const QString folder = m_dir->filePath("A");
        if (!QDir().mkpath(folder))
            return false;
        QStringList files;
        for (const QByteArray &name : formNames) {
            // Non-word characters are replaced in the file name but kept in the form: "my-page" is
            // stored as my_page.ui while its root widget is still called my-page. Scripts ask for
            // the form by the inner name. Two names that differ just in such characters, like a-b
            // and a_b, would share one file.
            const QString file = QString::fromLatin1(name).replace(QRegularExpression("\\W"), "_") + ".ui";
            if (!writeFile(folder + '/' + file, form(name, name + " Title")))
                return false;
            files.append(file);
        }
        // The empty constructor goes first because the bodies passed in do nothing but assign to
        // Component.prototype.
        if (!writeFile(folder + "/script.qs", "function Component() {}\n" + scriptBody))
            return false;
        m_component = new Component(m_core.get());
        m_component->setValue("Name", "A");
        m_core->appendRootComponent(m_component);
        // The forms are loaded ahead of the script, so they already exist when the script is read.
        // The script's functions later fetch them with component.userInterface().
        m_component->loadUserInterfaces(folder, files);
        m_component->loadComponentScriptFile(folder + "/script.qs");
        return true;
    }

    // Runs a function of the component script without arguments. Tests that have to pass something
    // either store it as an installer value first or use callScriptMethod() directly. The result
    // carries whatever the script returned, which the tests read as a string or a bool.
    QJSValue call(const QString &function)
    {
        return m_component->callScriptMethod(function);
    }

    // The control script has an engine of its own, apart from the one that runs the component
    // script. Evaluating here shows which globals the wizard has published or withdrawn on that
    // side.
    QJSValue evaluateInControlEngine(const QString &program)
    {
        return m_core->controlScriptEngine()->evaluate(program);
    }

    // The wizard loads the control script, so it has to exist already. The body only needs to add
    // methods to Controller.prototype, since the constructor is put in front of it. Load it before
    // entering the page whose callback is under test.
    QString loadControlScript(TestGui &gui, const QByteArray &body)
    {
        const QString path = m_dir->filePath("control.qs");
        writeFile(path, "function Controller() {}\n" + body);
        gui.loadControllerScript(path);
        return path;
    }

private slots:
    // Qt Test calls this before each test function and each data row, so installer values and page
    // ids never carry over from one case to the next.
    void init()
    {
        QVERIFY(WizardFixture::setUpInstaller(m_dir, m_core));
    }

    // Runs after failed tests too. The component pointer is cleared before the core goes, so that
    // it never points into a core that has been torn down.
    void cleanup()
    {
        m_component = nullptr;
        WizardFixture::tearDown(m_dir, m_core);
    }

    void insertedBeforeTheNamedPage()
    {
        QVERIFY(setUpComponent(
            "Component.prototype.addPages = function() {\n"
            "  installer.addWizardPage(component, 'MyPage', Ostra.ReadyForInstallation);\n"
            "  installer.addWizardPage(component, 'Other', Ostra.ReadyForInstallation); };\n"
            "Component.prototype.addAgain = function() {\n"
            "  installer.addWizardPage(component, 'MyPage', Ostra.InstallationFinished); };\n"
            "Component.prototype.remove = function() {\n"
            "  installer.removeWizardPage(component, 'Other'); };\n"));
        TestGui gui(m_core.get());
        call("addPages");
        // A new page takes the nearest free id below the page it names. MyPage gets 0x6000 - 1 =
        // 0x5FFF, and Other finds that taken and gets 0x5FFE, so the page requested later comes
        // earlier in the wizard. The extra parentheses keep the commas of the list from splitting
        // the macro's arguments.
        QCOMPARE(gui.pageIds(), (QList<int> { 0x1000, 0x5FFE, 0x5FFF, 0x6000, 0x8000 }));

        auto *page = qobject_cast<DynamicInstallerPage *>(gui.page(0x5FFF));
        QVERIFY(page);
        // The page is named "Dynamic" plus the form's name, which leaves the plain name free for
        // the widget itself.
        QCOMPARE(page->objectName(), QString("DynamicMyPage"));
        QCOMPARE(page->widget(), m_component->userInterface("MyPage"));
        QCOMPARE(gui.page(0x5FFE)->objectName(), QString("DynamicOther"));
        QVERIFY(page->isComplete());
        QVERIFY(!page->isFinalPage());
        QVERIFY(!page->isCommitPage());
        // The title is taken from the form's window title and wrapped in a font tag, so the
        // expected text includes the tag.
        QCOMPARE(page->title(), QString("<font color=\"\">MyPage Title</font>"));
        QVERIFY(page->pixmap(QWizard::WatermarkPixmap).isNull());

        // Published to both engines, the widget under its own name.
        for (ScriptEngine *engine : { m_core->controlScriptEngine(), m_core->componentScriptEngine() }) {
            // The child pathEdit is reachable as a property of the form's global, which is what
            // lets scripts read and fill the fields of a form.
            QCOMPARE(engine->evaluate("[typeof DynamicMyPage, typeof MyPage, typeof MyPage.pathEdit].join()")
                         .toString(),
                     QString("object,object,object"));
        }

        // A second request for the same widget moves its page.
        call("addAgain");
        // The page leaves 0x5FFF and takes 0x8000 - 1 = 0x7FFF, so the form never sits on two
        // pages. Other keeps 0x5FFE: ids are not closed up after a move.
        QCOMPARE(gui.pageIds(), (QList<int> { 0x1000, 0x5FFE, 0x6000, 0x7FFF, 0x8000 }));
        QCOMPARE(gui.page(0x7FFF)->objectName(), QString("DynamicMyPage"));

        // A QPointer turns null when its object is deleted, so it can tell a page taken out of the
        // wizard from one that was destroyed.
        QPointer<QWizardPage> removed = gui.page(0x5FFE);
        call("remove");
        QCOMPARE(gui.pageIds(), (QList<int> { 0x1000, 0x6000, 0x7FFF, 0x8000 }));
        QVERIFY(removed); // kept by the wizard
        // In script, typeof on a name that doesn't exist gives "undefined" instead of throwing, so
        // a withdrawn global can be checked this way.
        QCOMPARE(evaluateInControlEngine("typeof DynamicOther").toString(), QString("undefined"));
        QCOMPARE(m_core->componentScriptEngine()->evaluate("typeof DynamicOther").toString(),
                 QString("undefined"));
    }

    // Without the page list the standard pages show the watermark; a
    // dynamic page never does.
    void noWatermark()
    {
        QVERIFY(WizardFixture::configure(*m_core, *m_dir, "<WizardShowPageList>false</WizardShowPageList>"));
        const QString watermark = m_dir->filePath("watermark.png");
        QImage image(20, 40, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QVERIFY(image.save(watermark));
        m_core->setValue("Watermark", watermark);
        QVERIFY(setUpComponent(
            "Component.prototype.addPages = function() {\n"
            "  installer.addWizardPage(component, 'MyPage', Ostra.ReadyForInstallation); };\n"));
        TestGui gui(m_core.get());
        call("addPages");
        // The introduction page is the counter-check: it proves that the image was found and is in
        // use, so the null pixmap of the dynamic page can't come from a missing file.
        QVERIFY(!gui.page(PackageManagerCore::Introduction)->pixmap(QWizard::WatermarkPixmap).isNull());
        QVERIFY(gui.page(0x5FFF)->pixmap(QWizard::WatermarkPixmap).isNull());
    }

    void scriptDrivesThePageThroughItsWidget()
    {
        QVERIFY(setUpComponent(
            "Component.prototype.addPages = function() {\n"
            "  installer.addWizardPage(component, 'MyPage', Ostra.ReadyForInstallation); };\n"
            "Component.prototype.setComplete = function() {\n"
            "  component.userInterface('MyPage').complete = installer.value('complete') == 'yes'; };\n"
            "Component.prototype.state = function() {\n"
            "  var w = component.userInterface('MyPage'); return [w.complete, w.final, w.commit].join(); };\n"));
        TestGui gui(m_core.get());
        gui.show();
        gui.restart();
        // The page is added while the wizard is already running on the introduction page, and the
        // next step must still lead to it: from 0x1000 to 0x5FFF instead of 0x6000.
        call("addPages");
        auto *page = qobject_cast<DynamicInstallerPage *>(gui.page(0x5FFF));
        QVERIFY(page);
        gui.next();
        QCOMPARE(gui.currentId(), 0x5FFF);
        QAbstractButton *next = gui.button(QWizard::NextButton);
        QVERIFY(next->isEnabled());
        // The values are complete, final and commit in that order. A new dynamic page starts out
        // complete, so it doesn't block Next until a script says so.
        QCOMPARE(call("state").toString(), QString("true,false,false"));
        // A picture is saved only when the environment variable names a folder; an ordinary run
        // skips this.
        const QString shots = qEnvironmentVariable("OKT_SCREENSHOT_DIR");
        if (!shots.isEmpty())
            QVERIFY(gui.grab().save(QDir(shots).filePath("dynamic-page.png")));

        // Through the widget's forwarded property in the component engine.
        QSignalSpy completeChanged(page, &QWizardPage::completeChanged);
        // The script compares this value with 'yes', so "no" sets complete to false. The value
        // serves as the argument that call() can't pass.
        m_core->setValue("complete", "no");
        call("setComplete");
        QVERIFY(!page->isComplete());
        QVERIFY(!next->isEnabled());
        QCOMPARE(page->widget()->property("complete").toBool(), false);
        // One signal for one real change. The wizard updates its Next button from this signal,
        // which is why the button state is checked along with it.
        QCOMPARE(completeChanged.count(), 1);
        // The same value again sends nothing.
        call("setComplete");
        QCOMPARE(completeChanged.count(), 1);
        m_core->setValue("complete", "yes");
        call("setComplete");
        QVERIFY(next->isEnabled());

        // Through the widget's global in the control engine.
        evaluateInControlEngine("MyPage.final = true; MyPage.commit = true;");
        QVERIFY(page->isFinalPage());
        QVERIFY(page->isCommitPage());
        // The flags were set from the control engine and are read here through the component
        // engine, so both must work on the same page state.
        QCOMPARE(call("state").toString(), QString("true,true,true"));
        QVERIFY(gui.button(QWizard::FinishButton)->isVisible());

        // Through the page's properties.
        evaluateInControlEngine("DynamicMyPage.final = false;");
        QVERIFY(!page->isFinalPage());

        // The title is not a copy made when the page was added: changing the form's window title
        // later changes the page title as well.
        page->widget()->setWindowTitle("Renamed");
        QCOMPARE(page->title(), QString("<font color=\"\">Renamed</font>"));
    }

    // A component that goes away asks to remove its pages and deletes its
    // forms; a page hidden at that moment must not come back empty.
    void hiddenPageWhoseFormWasDeleted_data()
    {
        QTest::addColumn<bool>("removalRequested");
        QTest::newRow("removal requested, then deleted") << true;
        QTest::newRow("deleted without a request") << false;
    }

    void hiddenPageWhoseFormWasDeleted()
    {
        QFETCH(bool, removalRequested);
        QVERIFY(setUpComponent(
            "Component.prototype.addPages = function() {\n"
            "  installer.addWizardPage(component, 'MyPage', Ostra.ReadyForInstallation); };\n"));
        TestGui gui(m_core.get());
        gui.show();
        gui.restart();
        call("addPages");
        QVERIFY(gui.page(0x5FFF));
        // Hiding takes the page out of the wizard, so its id drops out of the list while the form
        // still exists. The form is deleted in exactly this state.
        gui.wizardPageVisibilityChangeRequested(false, 0x5FFF);
        QCOMPARE(gui.pageIds(), (QList<int> { 0x1000, 0x6000, 0x8000 }));

        // A removal request has to succeed for a hidden page as well, although the wizard no
        // longer lists it.
        if (removalRequested)
            QVERIFY(m_core->removeWizardPage(m_component, "MyPage"));
        delete m_component->userInterface("MyPage");
        // Asking to show the page again must do nothing now. Without its form it would come back
        // as an empty page between 0x1000 and 0x6000.
        gui.wizardPageVisibilityChangeRequested(true, 0x5FFF);
        QCOMPARE(gui.pageIds(), (QList<int> { 0x1000, 0x6000, 0x8000 }));
        QCOMPARE(evaluateInControlEngine("typeof DynamicMyPage").toString(), QString("undefined"));
        gui.next();
        // The wizard goes straight from the introduction to 0x6000, which shows that no trace of
        // the deleted page is left in the page order.
        QCOMPARE(gui.currentId(), 0x6000);
        QVERIFY(gui.button(QWizard::NextButton)->isEnabled());
    }

    // A page number that names no page (an undefined enum name reads as 0)
    // is refused: the call says so and the form stays where it was.
    void requestForNoPage_data()
    {
        QTest::addColumn<QString>("request");
        QTest::newRow("page, undefined enum name") << "installer.addWizardPage(component, 'MyPage', Ostra.NoSuchPage)";
        QTest::newRow("page, 0") << "installer.addWizardPage(component, 'MyPage', 0)";
        // The id 0x2001 lies between two existing pages, but no page has exactly this id. Being in
        // range is not enough.
        QTest::newRow("page, between pages") << "installer.addWizardPage(component, 'MyPage', 0x2001)";
        QTest::newRow("widget, undefined enum name") << "installer.addWizardPageItem(component, 'MyPage', Ostra.NoSuchPage)";
    }

    void requestForNoPage()
    {
        QFETCH(QString, request);
        // The request is placed behind a return, so its result comes back through call(). The same
        // test body thus covers both the page and the widget function.
        QVERIFY(setUpComponent("Component.prototype.add = function() { return " + request.toUtf8() + "; };\n"));
        TestGui gui(m_core.get());
        const QList<int> pages = gui.pageIds();
        QWidget *form = m_component->userInterface("MyPage");
        QWidget *parent = form->parentWidget();
        // The message has to be announced before the call. Qt Test fails the test if an announced
        // message doesn't arrive, so this also proves that the refusal is reported. The middle of
        // the pattern is left open because the rows name different page numbers.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Cannot place the form \"MyPage\": .* is not a wizard page\\.$"));
        QCOMPARE(call("add").toBool(), false);
        QCOMPARE(gui.pageIds(), pages);
        // Together with the unchanged id list this shows that a refused form was not moved to
        // another parent first.
        QCOMPARE(form->parentWidget(), parent);
    }

    // A language change reaches the component scripts, which translate
    // their forms in retranslateUi.
    void languageChangeRetranslatesForms()
    {
        // Number() is needed because installer values are text: '0' + 1 would give "01" and not 1.
        QVERIFY(setUpComponent(
            "Component.prototype.retranslateUi = function() {\n"
            "  installer.setValue('retranslated', Number(installer.value('retranslated', '0')) + 1); };\n"));
        TestGui gui(m_core.get());
        // Read after the wizard is built, so that a retranslation during construction doesn't
        // count. The test then expects exactly one more.
        const int before = m_core->value("retranslated").toInt();
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(&gui, &change);
        // The check repeats while events are processed, because the script need not have run by
        // the time sendEvent() returns.
        QTRY_COMPARE(m_core->value("retranslated").toInt(), before + 1);
    }

    void callbacksAndValidator()
    {
        QVERIFY(setUpComponent(
            "Component.prototype.addPages = function() {\n"
            "  installer.addWizardPage(component, 'MyPage', Ostra.ReadyForInstallation);\n"
            "  installer.setValidatorForCustomPage(component, 'MyPage', 'validate'); };\n"
            "Component.prototype.validate = function() {\n"
            "  installer.setValue('validated', installer.value('validated') + 'x');\n"
            "  return component.userInterface('MyPage').pathEdit.text == 'ok'; };\n"));
        TestGui gui(m_core.get());
        // The callback's name is the page's object name plus "Callback". It has to be loaded
        // before the page is entered, since entering is what calls it.
        loadControlScript(gui,
            "Controller.prototype.DynamicMyPageCallback = function() {\n"
            "  installer.setValue('entered', installer.value('entered') + 'e');\n"
            "  gui.pageWidgetByObjectName('DynamicMyPage').pathEdit.text = 'typed'; };\n");
        gui.show();
        gui.restart();
        call("addPages");
        gui.next();
        QCOMPARE(gui.currentId(), 0x5FFF);
        // The callback appends one letter per call, so "e" means that the page was entered exactly
        // once; a second call would give "ee".
        QCOMPARE(m_core->value("entered"), QString("e"));
        auto *edit = m_component->userInterface("MyPage")->findChild<QLineEdit *>("pathEdit");
        QCOMPARE(edit->text(), QString("typed"));

        // The validator keeps the wizard here until the form says ok.
        gui.next();
        // The field holds "typed" from the callback, so the validator returns false and next()
        // leaves the wizard on this page.
        QCOMPARE(gui.currentId(), 0x5FFF);
        QCOMPARE(m_core->value("validated"), QString("x"));
        edit->setText("ok");
        gui.next();
        QCOMPARE(gui.currentId(), int(PackageManagerCore::ReadyForInstallation));
        // One x for each attempt: the refused step gave "x" and the accepted one makes it "xx".
        // The validator is therefore asked once per step and not in between.
        QCOMPARE(m_core->value("validated"), QString("xx"));
    }

    // Names of form files become script text: only identifiers are
    // forwarded.
    void nonIdentifierObjectName()
    {
        QVERIFY(setUpComponent(
            "Component.prototype.addPages = function() {\n"
            "  installer.addWizardPage(component, 'my-page', Ostra.ReadyForInstallation); };\n",
            { "my-page" }));
        TestGui gui(m_core.get());
        // Each ignoreMessage() covers one message, so the two lines expect the warning twice.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("\"my-page\" of a page form is no script identifier"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("\"my-page\" of a page form is no script identifier"));
        call("addPages");
        auto *page = qobject_cast<DynamicInstallerPage *>(gui.page(0x5FFF));
        QVERIFY(page);
        QCOMPARE(page->objectName(), QString("Dynamicmy-page"));
        // The page is still added and published under its full name. A script has to use brackets,
        // because Dynamicmy-page written plainly would be read as a subtraction.
        QCOMPARE(evaluateInControlEngine("typeof this['Dynamicmy-page']").toString(), QString("object"));
        // No getter was installed on the widget's object.
        QCOMPARE(evaluateInControlEngine("typeof Object.getOwnPropertyDescriptor(this['my-page'], 'complete')")
                     .toString(),
                 QString("undefined"));
    }

    void widgetsOnStandardPages()
    {
        QVERIFY(setUpComponent(
            "Component.prototype.addItems = function() {\n"
            "  installer.addWizardPageItem(component, 'Other', Ostra.ReadyForInstallation, 5);\n"
            "  installer.addWizardPageItem(component, 'MyPage', Ostra.ReadyForInstallation, 1); };\n"
            "Component.prototype.removeItem = function() {\n"
            "  installer.removeWizardPageItem(component, 'MyPage'); };\n"
            "Component.prototype.hide = function(visible) {\n"
            "  installer.setDefaultPageVisible(Ostra.ReadyForInstallation, visible); };\n"));
        TestGui gui(m_core.get());
        QWidget *page = gui.page(PackageManagerCore::ReadyForInstallation);
        call("addItems");
        QWidget *myPage = m_component->userInterface("MyPage");
        QWidget *other = m_component->userInterface("Other");
        // The items were added with position 5 first and 1 second. The layout is ordered by
        // position and not by call order, so MyPage comes to index 0 and Other to index 1.
        QCOMPARE(myPage->parentWidget(), page);
        QCOMPARE(page->layout()->indexOf(myPage), 0);
        QCOMPARE(page->layout()->indexOf(other), 1);
        QCOMPARE(evaluateInControlEngine("typeof ReadyForInstallationPage.MyPage").toString(), QString("object"));

        call("removeItem");
        // Removal takes the form out of the layout and leaves it without a parent. The widget
        // itself lives on, as the pointer is still used here.
        QCOMPARE(myPage->parentWidget(), nullptr);
        QCOMPARE(page->layout()->indexOf(myPage), -1);
        QCOMPARE(evaluateInControlEngine("typeof MyPage").toString(), QString("undefined"));

        // Visibility requests arrive queued.
        m_component->callScriptMethod("hide", { QJSValue(false) });
        // Despite its name the script function passes its argument on as the visibility, so false
        // hides the page and true shows it again.
        QTRY_VERIFY(!gui.page(PackageManagerCore::ReadyForInstallation));
        m_component->callScriptMethod("hide", { QJSValue(true) });
        // The comparison is with the pointer taken at the start: the page that comes back is the
        // same object, not a newly built one.
        QTRY_COMPARE(gui.page(PackageManagerCore::ReadyForInstallation), page);
    }

    // "gui" in a component script reaches the wizard.
    void guiFromComponentScript()
    {
        QVERIFY(setUpComponent(
            "Component.prototype.addPages = function() {\n"
            "  installer.addWizardPage(component, 'MyPage', Ostra.ReadyForInstallation); };\n"
            "Component.prototype.look = function() {\n"
            "  return [gui.pageById(Ostra.Introduction).objectName,\n"
            "          gui.pageByObjectName('DynamicMyPage').objectName,\n"
            "          gui.pageWidgetByObjectName('DynamicMyPage').objectName,\n"
            "          gui.pageWidgetByObjectName('FinishedPage').objectName,\n"
            "          gui.pageById(0x4321), gui.pageByObjectName('Nope'),\n"
            "          gui.currentPageWidget().objectName,\n"
            "          gui.isButtonEnabled(buttons.NextButton),\n"
            "          gui.defaultButtonText(buttons.NextButton) != ''].join(); };\n"
            "Component.prototype.drive = function() {\n"
            "  gui.setWizardPageButtonText(Ostra.Introduction, buttons.NextButton, 'Onward');\n"
            "  gui.setTextItems(gui.pageWidgetByObjectName('DynamicMyPage').choice, ['one', 'two']);\n"
            "  gui.clickButton(buttons.NextButton, 10); };\n"
            "Component.prototype.silence = function() { gui.setSilent(true); };\n"
            "Component.prototype.byName = function() { gui.clickButton('goButton'); };\n"));
        TestGui gui(m_core.get());
        gui.show();
        gui.restart();
        call("addPages");
        // Joining an array writes null and undefined as empty text. The two lookups that find
        // nothing therefore appear as the run of three commas after FinishedPage. A plain page has
        // no inner form, so asking for its widget by name gives the page itself.
        QCOMPARE(call("look").toString(),
                 QString("IntroductionPage,DynamicMyPage,MyPage,FinishedPage,,,IntroductionPage,true,true"));

        call("drive");
        QCOMPARE(gui.button(QWizard::NextButton)->text(), QString("Onward"));
        auto *choice = m_component->userInterface("MyPage")->findChild<QComboBox *>("choice");
        QCOMPARE(choice->count(), 2);
        QCOMPARE(choice->itemText(1), QString("two"));
        // The click was given a delay of 10, so right after the call the wizard must still be on
        // the introduction page. The button text and the list items, in contrast, are in place at
        // once.
        QCOMPARE(gui.currentId(), int(PackageManagerCore::Introduction)); // after the delay
        QTRY_COMPARE(gui.currentId(), 0x5FFF);

        // Any button of the wizard by its object name, here the form's own.
        auto *go = m_component->userInterface("MyPage")->findChild<QAbstractButton *>("goButton");
        // The spy has to exist before the script runs, or a click made directly during the call
        // would be missed.
        QSignalSpy clicked(go, &QAbstractButton::clicked);
        call("byName");
        QTRY_COMPARE(clicked.count(), 1);

        // This comes last because silent mode hides the wizard, and the steps above need it
        // visible.
        call("silence");
        QVERIFY(gui.isSilent());
        QVERIFY(!gui.isVisible());
    }
};

// The class with Q_OBJECT is declared in this source file, so its generated moc code has to be
// included below the class.
QTEST_MAIN(tst_DynamicPages)
#include "tst_dynamicpages.moc"
