// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include <core/packagemanagercore.h>
#include <foundation/settings.h>
#include <gui/aboutapplicationdialog.h>

#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtTest/QtTest>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

using Ostra::PackageManagerCore;

namespace {

// The four modes that setMode() can put a core in. The title rows carry one as a column, so the
// type has to be known to Qt's meta-type system as well.
enum class Mode { Installer, Uninstaller, Updater, PackageManager };

// There is no default branch, so a compiler that warns about unhandled enumerators points here
// when a mode is added.
void setMode(PackageManagerCore &core, Mode mode)
{
    switch (mode) {
    case Mode::Installer: core.setInstaller(); break;
    case Mode::Uninstaller: core.setUninstaller(); break;
    case Mode::Updater: core.setUpdater(); break;
    case Mode::PackageManager: core.setPackageManager(); break;
    }
}

// Loads a config.xml in dir with the given extra elements into the core.
bool configure(PackageManagerCore &core, const QTemporaryDir &dir, const QString &elements)
{
    QFile file(dir.filePath("config.xml"));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The extra elements go in unescaped, right after Version, so the caller passes well-formed
    // XML or an empty string.
    file.write("<?xml version=\"1.0\"?>\n<Installer><Name>Demo</Name><Version>1.0</Version>"
               + elements.toUtf8() + "</Installer>\n");
    // Closing flushes the buffered text; the loader opens the file again by its name and would
    // otherwise find it empty or cut short.
    file.close();
    // installerSettings() returns a reference, so this assignment replaces the core's settings as
    // a whole. It has to happen before a dialog is built on the core.
    core.installerSettings() = Ostra::Settings::loadFromFile(file.fileName(), dir.path());
    return true;
}

// Null when the layout is no grid or its first cell holds something other than a label; callers
// check with QVERIFY. The cell itself has to be occupied.
QLabel *iconLabel(const AboutApplicationDialog &dialog)
{
    auto *grid = qobject_cast<QGridLayout *>(dialog.layout());
    return grid ? qobject_cast<QLabel *>(grid->itemAtPosition(0, 0)->widget()) : nullptr;
}

} // namespace

// The macro specialises a global template, so it stands after the unnamed namespace is closed.
Q_DECLARE_METATYPE(Mode)

class tst_AboutApplicationDialog : public QObject
{
    Q_OBJECT

private slots:
    void title_data();
    void title();
    void contents();
    void icon_data();
    void icon();
    void closing_data();
    void closing();
};

void tst_AboutApplicationDialog::title_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<QString>("productName");
    QTest::addColumn<QString>("title");
    QTest::newRow("installer") << Mode::Installer << "Demo" << "About Demo installer";
    QTest::newRow("uninstaller") << Mode::Uninstaller << "Demo" << "About Demo Maintenance Tool";
    QTest::newRow("updater") << Mode::Updater << "Demo" << "About Demo Maintenance Tool";
    QTest::newRow("package manager") << Mode::PackageManager << "Demo" << "About Demo Maintenance Tool";
    // An empty name leaves the spaces on both sides of it: "About " + "" + " installer" gives two
    // spaces in a row.
    QTest::newRow("installer without product name") << Mode::Installer << QString() << "About  installer";
    QTest::newRow("maintenance without product name")
        << Mode::PackageManager << QString() << "About  Maintenance Tool";
}

void tst_AboutApplicationDialog::title()
{
    QFETCH(Mode, mode);
    QFETCH(QString, productName);
    QFETCH(QString, title);
    PackageManagerCore core;
    setMode(core, mode);
    // With an empty name the value is never set, so those rows test a core without a ProductName,
    // not one with an empty name.
    if (!productName.isEmpty())
        core.setValue("ProductName", productName);
    AboutApplicationDialog dialog(&core);
    QCOMPARE(dialog.objectName(), QString("AboutApplicationDialog"));
    QCOMPARE(dialog.windowTitle(), title);
}

void tst_AboutApplicationDialog::contents()
{
    PackageManagerCore core;
    core.setInstaller();
    AboutApplicationDialog dialog(&core);
    auto *grid = qobject_cast<QGridLayout *>(dialog.layout());
    QVERIFY(grid);
    // This constraint makes the layout hold the dialog at its size hint, which the resize at the
    // end of this test relies on.
    QCOMPARE(grid->sizeConstraint(), QLayout::SetFixedSize);

    auto *text = qobject_cast<QLabel *>(grid->itemAtPosition(0, 1)->widget());
    QVERIFY(text);
    // The pattern is anchored at both ends, so additional text fails too. The version's dots are
    // escaped to match only dots, and the day may be padded with a space: " 5" matches as well as
    // "15".
    const QRegularExpression expected(
        "^<h3>Built with Ostrakit 4\\.10\\.0</h3>"
        "Based on Qt " + QRegularExpression::escape(QT_VERSION_STR) + "<br/><br/>"
        "Built on (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123][0-9] [0-9]{4}<br/><br/>"
        "From revision [0-9a-f]{40}$");
    QVERIFY2(expected.match(text->text()).hasMatch(), qPrintable(text->text()));
    QVERIFY(text->wordWrap());
    QCOMPARE(text->textInteractionFlags(), Qt::TextBrowserInteraction);

    auto *buttons = dialog.findChild<QDialogButtonBox *>();
    QVERIFY(buttons);
    QCOMPARE(buttons->standardButtons(), QDialogButtonBox::Close);

    // Looks the widget up by its index in the grid, so it must be an item of that grid. The result
    // is row, column, row span and column span.
    const auto position = [grid](QWidget *widget) {
        int row, column, rowSpan, columnSpan;
        grid->getItemPosition(grid->indexOf(widget), &row, &column, &rowSpan, &columnSpan);
        return QList<int> { row, column, rowSpan, columnSpan };
    };
    QCOMPARE(position(iconLabel(dialog)), QList<int>({ 0, 0, 1, 1 }));
    // The text covers rows 0 to 3 and columns 1 to 4; the buttons follow in row 4 across columns 0
    // to 4, below both the icon and the text.
    QCOMPARE(position(text), QList<int>({ 0, 1, 4, 4 }));
    QCOMPARE(position(buttons), QList<int>({ 4, 0, 1, 5 }));

    // The dialog takes the size of its contents and cannot be resized.
    dialog.show();
    // The layout sets the fixed size while the dialog is being shown, so the sizes are read after
    // the window is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    const QSize size = dialog.size();
    dialog.resize(size + QSize(100, 100));
    QCOMPARE(dialog.size(), size);
}

void tst_AboutApplicationDialog::icon_data()
{
    QTest::addColumn<QString>("elements");
    QTest::addColumn<QSize>("size");
    // Width and height differ, so swapped dimensions would show. The numbers must match the logo
    // that icon() draws.
    QTest::newRow("configured icon") << "<InstallerWindowIcon>logo.png</InstallerWindowIcon>" << QSize(24, 16);
    // The expected size is read from the resource itself, so another picture there needs no change
    // here.
    QTest::newRow("built-in icon") << QString() << QPixmap(":/installer.png").size();
    // A null pixmap has the size 0x0: the built-in icon does not step in for a configured one that
    // is missing.
    QTest::newRow("icon that cannot be loaded")
        << "<InstallerWindowIcon>missing.png</InstallerWindowIcon>" << QSize(0, 0);
}

void tst_AboutApplicationDialog::icon()
{
    QFETCH(QString, elements);
    QFETCH(QSize, size);
    // Declared before the core and the dialog, so the directory and its logo outlive both.
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    QImage logo(24, 16, QImage::Format_ARGB32);
    logo.fill(Qt::darkGreen);
    QVERIFY(logo.save(dir.filePath("logo.png")));

    PackageManagerCore core;
    core.setInstaller();
    QVERIFY(configure(core, dir, elements));
    AboutApplicationDialog dialog(&core);
    QLabel *icon = iconLabel(dialog);
    QVERIFY(icon);
    QCOMPARE(icon->pixmap().size(), size);

    // It opens all the same.
    QTimer::singleShot(0, &dialog, &QDialog::reject);
    // exec() blocks in its own event loop. The timer queued before it fires inside that loop;
    // without it the test would hang here.
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
}

void tst_AboutApplicationDialog::closing_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Close button") << "button";
    QTest::newRow("Escape") << "escape";
    QTest::newRow("window close") << "window";
}

void tst_AboutApplicationDialog::closing()
{
    QFETCH(QString, how);
    PackageManagerCore core;
    core.setPackageManager();
    AboutApplicationDialog dialog(&core);
    // The closing action has to be queued before exec() and runs while the dialog is open. The
    // dialog is also the timer's context, so nothing fires once it is gone.
    QTimer::singleShot(0, &dialog, [&dialog, how] {
        if (how == "button")
            dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Close)->click();
        else if (how == "escape")
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else
            dialog.close();
    });
    // All three ways lead to reject(): the Close button has the reject role, Escape rejects a
    // QDialog, and so does closing its visible window.
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
}

QTEST_MAIN(tst_AboutApplicationDialog)

#include "tst_aboutapplicationdialog.moc"
