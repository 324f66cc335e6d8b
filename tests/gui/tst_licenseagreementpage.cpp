// The licence page in a real wizard: the licences of the components to
// install in priority order, the singular and plural texts, acceptance
// through the box and through its label enabling Next, links handed to the
// desktop, and an acceptance that does not carry over to other licences.
#undef QT_NO_CAST_FROM_ASCII

#include "urlrecorder.h"
#include "layoutcheck.h"
#include "wizardfixture.h"
#include "../components/componenttree.h"

#include <components/componentmodel.h>
#include <core/packagemanagercore.h>
#include <gui/licenseagreementpage.h>
#include <gui/packagemanagergui.h>

#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtGui/QDesktopServices>
#include <QtTest/QtTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QTextBrowser>

using namespace Ostra;

namespace {

using TestGui = WizardFixture::PageWizard<LicenseAgreementPage>;

// The licence names in the list, in its order.
QStringList listed(const TestGui &gui)
{
    auto *list = gui.child<QListWidget>("LicenseListWidget");
    QStringList names;
    for (int row = 0; row < list->count(); ++row)
        names << list->item(row)->text();
    return names;
}

// A null priority leaves the "priority" key out of the map altogether, while an empty but non-null
// string would still be inserted. So license("m") describes a licence with no priority, not one
// with a blank priority.
QVariantMap license(const QString &content, const QString &priority = QString())
{
    QVariantMap map { { "content", content } };
    if (!priority.isNull())
        map.insert("priority", priority);
    return map;
}

using Licenses = QHash<QString, QVariantMap>;

} // namespace

// Each test first builds the component tree with installComponents() and then opens the wizard
// with licenseWizard(), because the selection at that moment decides on which page the wizard ends
// up. The wizard works on the raw core pointer and is local to the test, so it is gone before
// cleanup() tears the core down.
class tst_LicenseAgreementPage : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<PackageManagerCore> m_core;

    // Components named after their index, each with its licences, checked
    // for installation.
    void installComponents(const QList<Licenses> &licenses)
    {
        // The position in the list becomes the name: the first entry is c0, the second c1. Tests
        // that change a single component later look it up by that name.
        for (int i = 0; i < licenses.size(); ++i)
            makeComponent(*m_core, QString("c%1").arg(i))->setLicenses(licenses.at(i));
        m_core->defaultComponentModel()->reset(m_core->components(PackageManagerCore::Root));
        for (int i = 0; i < licenses.size(); ++i)
            m_core->componentByName(QString("c%1").arg(i))->setCheckState(Qt::Checked);
        // QVERIFY expands to a plain return on failure, so this helper has to return void.
        QVERIFY(m_core->recalculateAllComponents());
    }

    // Plain pages stand on both sides of the licence page, so a test can go back to the selection
    // and forward to the summary. The returned wizard is on the licence page only if a checked
    // component has a licence; otherwise it is already on the summary.
    std::unique_ptr<TestGui> licenseWizard()
    {
        return WizardFixture::wizardOnPage<LicenseAgreementPage>(
            m_core.get(), { PackageManagerCore::ComponentSelection, "ComponentSelectionPage" },
            PackageManagerCore::LicenseCheck, { PackageManagerCore::ReadyForInstallation, "ReadyForInstallationPage" });
    }

private slots:
    // Qt Test runs this before every test function and every data row, so no acceptance or check
    // state carries over between rows.
    void init()
    {
        QVERIFY(WizardFixture::setUpInstaller(m_dir, m_core));
    }

    void cleanup()
    {
        WizardFixture::tearDown(m_dir, m_core);
    }

    void singleLicense()
    {
        // The outer braces list components, the next level is one component's licences, and the
        // innermost pair is a licence name with its map.
        installComponents({ { { "GPL", license("<b>GPL</b> text") } } });
        auto gui = licenseWizard();
        QCOMPARE(gui->currentId(), int(PackageManagerCore::LicenseCheck));
        QCOMPARE(gui->page->objectName(), QString("LicenseAgreementPage"));
        QCOMPARE(gui->page->title(), QString("<font color=\"\">License Agreement</font>"));
        QCOMPARE(gui->page->subTitle(), QString("<font color=\"\">Please read the following license agreement. "
            "You must accept the terms contained in this agreement before continuing with the installation.</font>"));
        QCOMPARE(gui->child<QLabel>("AcceptLicenseLabel")->text(), QString("I accept the license."));
        QVERIFY(!gui->child<QListWidget>("LicenseListWidget")->isVisible());
        auto *browser = gui->child<QTextBrowser>("LicenseTextBrowser");
        // Rich text is shown as HTML.
        QCOMPARE(browser->toPlainText(), QString("GPL text"));
        QVERIFY(browser->isReadOnly());
        // With openLinks on, the browser would load a clicked link itself and replace the licence
        // text.
        QVERIFY(!browser->openLinks());
        QCOMPARE(gui->child<QCheckBox>("AcceptLicenseCheckBox")->shortcut(), QKeySequence("Alt+A"));
        QVERIFY(!gui->child<QCheckBox>("AcceptLicenseCheckBox")->isChecked());
        QVERIFY(!gui->button(QWizard::NextButton)->isEnabled());

        // Screenshots are optional: without the variable nothing is written, with it the directory
        // must be writable or the test fails.
        const QString shots = qEnvironmentVariable("OKT_SCREENSHOT_DIR");
        if (!shots.isEmpty())
            QVERIFY(gui->grab().save(QDir(shots).filePath("license-single.png")));
    }

    void priorityOrder_data()
    {
        QTest::addColumn<QList<Licenses>>("licenses");
        QTest::addColumn<QStringList>("expected");
        // As text "2" beats "10", since '2' sorts after '1', and "10" beats "1" because it is
        // longer with the same start. A numeric comparison would give ten, two, one instead.
        QTest::newRow("priorities compare as text, highest first")
            << QList<Licenses>{ { { "one", license("1", "1") }, { "ten", license("10", "10") } },
                                { { "two", license("2", "2") } } }
            << QStringList{ "two", "ten", "one" };
        // Both priorities are equal, so the name decides; names run upwards although priorities
        // run downwards.
        QTest::newRow("names within a priority, case-insensitive")
            << QList<Licenses>{ { { "beta", license("b", "1") }, { "Alpha", license("a", "1") } } }
            << QStringList{ "Alpha", "beta" };
        // Three entries go in and two names come out, BSD first by name because none has a
        // priority.
        QTest::newRow("a licence of several components is listed once")
            << QList<Licenses>{ { { "MIT", license("m") } }, { { "MIT", license("m") }, { "BSD", license("b") } } }
            << QStringList{ "BSD", "MIT" };
    }

    void priorityOrder()
    {
        QFETCH(QList<Licenses>, licenses);
        QFETCH(QStringList, expected);
        installComponents(licenses);
        auto gui = licenseWizard();
        QCOMPARE(listed(*gui), expected);
        QVERIFY(gui->child<QListWidget>("LicenseListWidget")->isVisible());
        QCOMPARE(gui->child<QListWidget>("LicenseListWidget")->currentRow(), 0);
        // The plural wording and the visible list hold for each data row because every row has at
        // least two distinct licences. A row with a single one would fail here.
        QCOMPARE(gui->child<QLabel>("AcceptLicenseLabel")->text(), QString("I accept the licenses."));
        QVERIFY(gui->page->subTitle().contains("following license agreements."));
        // The core keeps licences only while the page builds its list.
        QVERIFY(m_core->sortedLicenses().isEmpty());
    }

    void currentItemShowsItsText()
    {
        installComponents({ { { "A", license("plain <text") }, { "B", license("second") } } });
        auto gui = licenseWizard();
        auto *browser = gui->child<QTextBrowser>("LicenseTextBrowser");
        // The content has a "<" but no complete tag, so it has to appear as typed; read as HTML,
        // the end of the text could be lost.
        QCOMPARE(browser->toPlainText(), QString("plain <text"));
        gui->child<QListWidget>("LicenseListWidget")->setCurrentRow(1);
        QCOMPARE(browser->toPlainText(), QString("second"));

        const QString shots = qEnvironmentVariable("OKT_SCREENSHOT_DIR");
        if (!shots.isEmpty())
            QVERIFY(gui->grab().save(QDir(shots).filePath("license-several.png")));
    }

    void acceptance()
    {
        installComponents({ { { "GPL", license("text") } } });
        auto gui = licenseWizard();
        auto *box = gui->child<QCheckBox>("AcceptLicenseCheckBox");
        auto *label = gui->child<QLabel>("AcceptLicenseLabel");
        QAbstractButton *next = gui->button(QWizard::NextButton);

        // The label's text clicks the box.
        QTest::mouseClick(label, Qt::LeftButton);
        QVERIFY(box->isChecked());
        QVERIFY(next->isEnabled());
        // A second click withdraws the acceptance, and Next has to follow it back to disabled.
        QTest::mouseClick(label, Qt::LeftButton);
        QVERIFY(!box->isChecked());
        QVERIFY(!next->isEnabled());

        box->click();
        QVERIFY(next->isEnabled());
        gui->next();
        QCOMPARE(gui->currentId(), int(PackageManagerCore::ReadyForInstallation));

        // The same licences again: the acceptance stays.
        gui->back();
        QVERIFY(box->isChecked());
        QVERIFY(next->isEnabled());
    }

    void acceptanceDoesNotCoverOtherLicenses()
    {
        installComponents({ { { "GPL", license("text") } }, { { "EULA", license("eula") } } });
        // installComponents() checks every component, so c1 is unchecked again to let the wizard
        // start with GPL alone.
        m_core->componentByName("c1")->setCheckState(Qt::Unchecked);
        QVERIFY(m_core->recalculateAllComponents());
        auto gui = licenseWizard();
        QCOMPARE(listed(*gui), QStringList{ "GPL" });
        gui->child<QCheckBox>("AcceptLicenseCheckBox")->click();
        gui->next();

        // Back to the selection, which now adds a component with a licence.
        gui->back();
        // The first step back leads from the summary to the licence page, the second to the
        // selection. The change has to be made there so that next() enters the licence page anew.
        gui->back();
        m_core->componentByName("c1")->setCheckState(Qt::Checked);
        QVERIFY(m_core->recalculateAllComponents());
        gui->next();
        QCOMPARE(gui->currentId(), int(PackageManagerCore::LicenseCheck));
        // The extra parentheses keep the macro from splitting the braced list at its comma.
        QCOMPARE(listed(*gui), (QStringList{ "EULA", "GPL" }));
        // GPL was accepted before, but the set grew from GPL to EULA and GPL, so the whole set
        // needs a new acceptance.
        QVERIFY(!gui->child<QCheckBox>("AcceptLicenseCheckBox")->isChecked());
        QVERIFY(!gui->button(QWizard::NextButton)->isEnabled());
    }

    // The page is visited only while the selection carries licences: a
    // component without one goes from the selection straight to the
    // summary, and checking a licensed one brings the page back.
    void visitedOnlyForLicensedComponents()
    {
        installComponents({ {}, { { "GPL", license("text") } } });
        // The last calculation, in installComponents(), still had c1 checked, and the test
        // requests no other after this change.
        m_core->componentByName("c1")->setCheckState(Qt::Unchecked);
        auto gui = licenseWizard();
        QCOMPARE(gui->currentId(), int(PackageManagerCore::ReadyForInstallation));

        // QWizard goes back through visited pages only, so the skipped licence page does not turn
        // up here.
        gui->back();
        QCOMPARE(gui->currentId(), int(PackageManagerCore::ComponentSelection));
        m_core->componentByName("c1")->setCheckState(Qt::Checked);
        // The following page is worked out when asked for, so the new check state counts without
        // leaving the selection first.
        QCOMPARE(gui->currentPage()->nextId(), int(PackageManagerCore::LicenseCheck));
        gui->next();
        QCOMPARE(gui->currentId(), int(PackageManagerCore::LicenseCheck));
        QCOMPARE(listed(*gui), QStringList{ "GPL" });
    }

    void linksOpenInTheDesktop()
    {
        // Declared first so that it is destroyed last: the wizard goes, then the guard removes the
        // handler, and only then the recorder it points to.
        UrlRecorder recorder;
        QDesktopServices::setUrlHandler("https", &recorder, "open");
        auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler("https"); });

        installComponents({ { { "Linked", license("<p>See <a href=\"https://example.com/terms\">terms</a></p>") } } });
        auto gui = licenseWizard();
        auto *browser = gui->child<QTextBrowser>("LicenseTextBrowser");
        // Emitting the signal stands in for a click, which would need the link's position in the
        // laid-out text. The registered handler receives the URL, so no real browser starts.
        emit browser->anchorClicked(QUrl("https://example.com/terms"));
        QCOMPARE(recorder.urls, QList<QUrl>{ QUrl("https://example.com/terms") });
        // The licence is still displayed, so following the link did not navigate away from it.
        QVERIFY(browser->toPlainText().startsWith("See terms"));
    }

    void readableInTheSmallestWindow_data()
    {
        LayoutCheck::addWindowSizes();
    }

    // The list of licences, the text and the acceptance read whole in every
    // size.
    void readableInTheSmallestWindow()
    {
        QFETCH(QSize, size);
        // Two licences are needed, as the list stays hidden for one; the long name tests the
        // list's width.
        installComponents({ { { "GNU Lesser General Public License", license("LGPL text") } },
                            { { "Example Application Licence", license("Licence text") } } });
        auto gui = licenseWizard();
        QVERIFY(gui->child<QListWidget>("LicenseListWidget")->isVisible());
        const QStringList problems = LayoutCheck::problemsAt(gui.get(), size, "license");
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
    }
};

QTEST_MAIN(tst_LicenseAgreementPage)
#include "tst_licenseagreementpage.moc"
