// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include <core/packagemanagercore.h>
#include <foundation/utils.h>
#include <gui/horizontalruler.h>
#include <gui/labelwithpixmap.h>
#include <gui/spacewidget.h>

#include <QtCore/QDir>
#include <QtCore/QStorageInfo>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtTest/QtTest>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>

using namespace Ostra;

namespace {

// A core whose selection needs a chosen amount of space.
class SizedCore : public PackageManagerCore
{
    Q_OBJECT
public:
    // Q_INVOKABLE lets this be called by name through the meta-object system. It reads the field
    // on each call, so a test can change the amount after the widget has been built.
    Q_INVOKABLE qlonglong requiredDiskSpace() const { return required; }
    // In bytes. A negative value stands for space that is freed, as in the last row of
    // requiredSpace_data().
    qlonglong required = 0;
};

// The space widget's own labels, in layout order: required, "|", available.
QList<QLabel *> spaceLabels(const SpaceWidget &widget)
{
    QList<QLabel *> labels;
    // Item 0 of the outer layout is the ruler and item 1 the row of labels; layout() checks both.
    const QLayout *row = widget.layout()->itemAt(1)->layout();
    // Stops before index 3, the warning, and index 4, the spacer. An item that is not a QLabel
    // gives a null entry, which layout() tests for.
    for (int i = 0; i < 3; ++i)
        labels.append(qobject_cast<QLabel *>(row->itemAt(i)->widget()));
    return labels;
}

// grab() renders the widget even if it was never shown. The point indexes pixels of the grabbed
// image, which match widget coordinates at a device pixel ratio of 1.
QColor pixelAt(QWidget &widget, const QPoint &point)
{
    return widget.grab().toImage().pixelColor(point);
}

} // namespace

// Qt Test runs the private slots as tests and feeds each one that has a matching _data slot once
// per row. The tests build their own core and widgets, so they share no state and do not depend on
// their order.
class tst_SpaceWidget : public QObject
{
    Q_OBJECT

private slots:
    void layout();
    void requiredSpace_data();
    void requiredSpace();
    void availableSpace();
    void warning_data();
    void warning();
    void followsCoreSignals();
    void withoutWarning();
    void narrowWidthTakesMoreLines_data();
    void narrowWidthTakesMoreLines();
    void labelWithPixmapSizeHint();
    void styleSheetBackground();
    void ruler();
};

void tst_SpaceWidget::layout()
{
    SizedCore core;
    SpaceWidget widget(&core, true);
    QCOMPARE(widget.objectName(), QString("SpaceItem"));

    auto *column = qobject_cast<QVBoxLayout *>(widget.layout());
    QVERIFY(column);
    QCOMPARE(column->contentsMargins(), QMargins());
    QVERIFY(qobject_cast<HorizontalRuler *>(column->itemAt(0)->widget()));
    auto *row = qobject_cast<QHBoxLayout *>(column->itemAt(1)->layout());
    QVERIFY(row);
    QCOMPARE(row->contentsMargins(), QMargins());
    QCOMPARE(row->count(), 5);
    const QList<QLabel *> labels = spaceLabels(widget);
    QVERIFY(!labels.contains(nullptr));
    QCOMPARE(labels.at(1)->text(), QString("|"));
    QVERIFY(row->itemAt(4)->spacerItem());

    // The required space is shown only once it has been computed.
    QCOMPARE(labels.at(0)->text(), QString());
    // No target directory yet: no volume to measure.
    QCOMPARE(labels.at(2)->text(), QString("Space available: 0 bytes"));

    auto *warning = qobject_cast<LabelWithPixmap *>(row->itemAt(3)->widget());
    QVERIFY(warning);
    QCOMPARE(warning->objectName(), QString("SpaceWarning"));
    // isHidden() reads the widget's own hidden state. isVisible() would be false here in any case,
    // because the parent is never shown.
    QVERIFY(warning->isHidden());
    QCOMPARE(warning->text(), QString("There is not enough disk space for the installation"));
    const QLabel *icon = warning->findChild<QLabel *>("PixmapLabel");
    QVERIFY(icon);
    QVERIFY(!icon->pixmap().isNull());
}

void tst_SpaceWidget::requiredSpace_data()
{
    QTest::addColumn<qlonglong>("required");
    QTest::addColumn<QString>("text");
    QTest::newRow("nothing") << 0LL << "Space required: 0 bytes";
    // Units are steps of 1024: 1536 / 1024 = 1.50.
    QTest::newRow("one and a half KB") << 1536LL << "Space required: 1.50 KB";
    // The sign picks the wording and the number is shown as its absolute value: -2097152 bytes
    // become "freed" and 2.00 MB.
    QTest::newRow("freed, shown without sign") << -2LL * 1024 * 1024 << "Space freed: 2.00 MB";
}

void tst_SpaceWidget::requiredSpace()
{
    QFETCH(qlonglong, required);
    QFETCH(QString, text);
    SizedCore core;
    SpaceWidget widget(&core, false);
    // Set after construction, so the expected text can come only from the update call below
    // reading the core again.
    core.required = required;
    widget.updateSpaceRequiredText();
    QCOMPARE(spaceLabels(widget).at(0)->text(), text);
}

void tst_SpaceWidget::availableSpace()
{
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    SizedCore core;
    // Must come before the widget is built, because the first checks read the text the constructor
    // left in the label.
    core.setValue("TargetDir", dir.path());
    SpaceWidget widget(&core, false);
    QLabel *available = spaceLabels(widget).at(2);
    const QString prefix = "Space available: ";
    QVERIFY2(available->text().startsWith(prefix), qPrintable(available->text()));
    QVERIFY(available->text() != prefix + formatByteSize(0, 2));
    // An empty path must bring the label back to zero and not leave the previous volume's figure
    // standing.
    widget.installDirectoryChanged(QString());
    QCOMPARE(available->text(), prefix + formatByteSize(0, 2));

    // A directory that does not exist yet counts on the volume that will
    // hold it.
    widget.installDirectoryChanged(dir.filePath("not/yet/there"));
    QVERIFY2(available->text().startsWith(prefix), qPrintable(available->text()));
    // Other processes write to the same volume: compare the number loosely.
    const QStringList shown = available->text().mid(prefix.size()).split(' ');
    const QStringList expected = formatByteSize(QStorageInfo(dir.path()).bytesAvailable(), 2).split(' ');
    // The text splits at the space into number and unit. The unit has to match exactly, while the
    // number may differ by one percent: for 50.00 expected, anything from 49.50 to 50.50 passes.
    QCOMPARE(shown.value(1), expected.value(1));
    QVERIFY2(qAbs(shown.value(0).toDouble() - expected.value(0).toDouble()) <= expected.value(0).toDouble() / 100,
             qPrintable(available->text()));
}

void tst_SpaceWidget::warning_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("text");
    const QString notEnough = "There is not enough disk space for the installation";
    // The text of this row is not compared, since warning() looks at it only when the label is
    // shown.
    QTest::newRow("enough space") << 0 << false << notEnough;
    QTest::newRow("not enough space") << 1 << true << notEnough;
    QTest::newRow("larger than a Windows executable")
        << 2 << true << "Space exceeds the supported executable size 4.00 GB in Windows";
    // A status outside 0 to 2 still warns, with the plain text, and does not pass as enough space.
    QTest::newRow("unknown status") << 7 << true << notEnough;
}

void tst_SpaceWidget::warning()
{
    QFETCH(int, status);
    QFETCH(bool, shown);
    QFETCH(QString, text);
    SizedCore core;
    core.required = 2048;
    SpaceWidget widget(&core, true);
    auto *warning = widget.findChild<LabelWithPixmap *>("SpaceWarning");
    QVERIFY(warning);

    // The size-limit text is replaced again by the plain one.
    widget.availableSpaceChanged(2);
    // Starting from status 2 means the label is already visible with the size-limit text, so the
    // row with status 0 proves that it gets hidden and the rows with 1 and 7 that the text is
    // reset.
    widget.availableSpaceChanged(status);
    QCOMPARE(!warning->isHidden(), shown);
    if (shown)
        QCOMPARE(warning->text(), text);
    // No direct call to updateSpaceRequiredText() is made here: a status change refreshes the
    // required space too, whatever the status. 2048 bytes give 2.00 KB.
    QCOMPARE(spaceLabels(widget).at(0)->text(), QString("Space required: 2.00 KB"));

    widget.availableSpaceChanged(0);
    QVERIFY(warning->isHidden());
}

void tst_SpaceWidget::followsCoreSignals()
{
    SizedCore core;
    core.required = 4096;
    SpaceWidget widget(&core, true);
    auto *warning = widget.findChild<LabelWithPixmap *>("SpaceWarning");
    QVERIFY(warning);
    QVERIFY(warning->isHidden());

    // Emitted on the core and not called on the widget, so this passes only if the widget
    // connected itself. No event loop runs before the checks, so the slot must have finished when
    // emit returns.
    emit core.availableSpaceChanged(PackageManagerCore::NotEnoughSpace);
    QVERIFY(!warning->isHidden());
    QCOMPARE(spaceLabels(widget).at(0)->text(), QString("Space required: 4.00 KB"));
    emit core.availableSpaceChanged(PackageManagerCore::EnoughSpace);
    QVERIFY(warning->isHidden());

    // An empty directory has no volume; a real one reports its free space.
    emit core.installDirectoryChanged(QString());
    // Kept as the baseline for an empty path, so the last check needs no fixed number for the real
    // directory.
    const QString none = spaceLabels(widget).at(2)->text();
    emit core.installDirectoryChanged(QDir::tempPath());
    QVERIFY(spaceLabels(widget).at(2)->text().startsWith("Space available: "));
    QVERIFY(spaceLabels(widget).at(2)->text() != none);
}

void tst_SpaceWidget::withoutWarning()
{
    SizedCore core;
    core.required = 1024;
    SpaceWidget widget(&core, false);
    QVERIFY(!widget.findChild<LabelWithPixmap *>());
    // Comparing the whole list of children shows that no status, not even 1 or 2, creates or
    // removes a widget when the warning was turned off.
    const QList<QWidget *> before = widget.findChildren<QWidget *>();
    for (int status : { 1, 2, 0 }) {
        widget.availableSpaceChanged(status);
        QCOMPARE(widget.findChildren<QWidget *>(), before);
    }
    QCOMPARE(spaceLabels(widget).at(0)->text(), QString("Space required: 1.00 KB"));
}

void tst_SpaceWidget::narrowWidthTakesMoreLines_data()
{
    QTest::addColumn<bool>("warning");
    QTest::newRow("the two sizes") << false;
    QTest::newRow("with the warning shown") << true;
}

// A line too narrow for its texts puts them one below the other, whole,
// instead of cutting them off; given the room again it is one line.
void tst_SpaceWidget::narrowWidthTakesMoreLines()
{
    QFETCH(bool, warning);
    SizedCore core;
    // Gives a longer text, "117.74 MB", than a round number would.
    core.required = 123456789;
    // Declared after the core, so the window and the space widget it owns are destroyed while the
    // core still exists.
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    // Without margins the width given to the window is the width the space widget gets.
    layout->setContentsMargins(QMargins());
    auto *widget = new SpaceWidget(&core, true, &window);
    layout->addWidget(widget);
    widget->availableSpaceChanged(warning ? 1 : 0);
    const QList<QLabel *> labels = spaceLabels(*widget);
    // The "|" label is left out because it is expected to disappear once the texts are stacked.
    QList<QWidget *> texts { labels.at(0), labels.at(2) };
    if (warning)
        texts.append(widget->findChild<LabelWithPixmap *>("SpaceWarning"));
    // With hints of 150 and 180 pixels, widest is 180 and oneLine 330. The window is then first
    // 200 wide, enough for either text but not both, and later 430, enough for both side by side.
    int widest = 0;
    int oneLine = 0;
    for (const QWidget *text : texts) {
        widest = std::max(widest, text->sizeHint().width());
        oneLine += text->sizeHint().width();
    }
    // A larger minimum would keep the layout from letting the window shrink to the narrow width
    // used below.
    QVERIFY(widget->minimumSizeHint().width() <= widest);

    window.resize(widest + 20, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Gives pending layout events time to run before positions are read.
    QTest::qWait(20);
    QVERIFY(labels.at(1)->isHidden());
    // Starts at -1 so that a first text at y = 0 still counts as below it.
    int bottom = -1;
    for (const QWidget *text : texts) {
        // A text narrower than its size hint would be cut off or wrapped.
        QVERIFY(text->width() >= text->sizeHint().width());
        QVERIFY(text->y() > bottom);
        bottom = text->geometry().bottom();
    }
    // The widget has to grow with its lines; otherwise the last one would stick out below it.
    QVERIFY(widget->height() > bottom);

    // The extra 100 pixels leave room for the separator and the spacing between the items.
    window.resize(oneLine + 100, 200);
    QTest::qWait(20);
    QVERIFY(!labels.at(1)->isHidden());
    for (const QWidget *text : texts) {
        QCOMPARE(text->y(), labels.at(0)->y());
        QVERIFY(text->width() >= text->sizeHint().width());
    }
}

void tst_SpaceWidget::labelWithPixmapSizeHint()
{
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString tall = dir.filePath("tall.png");
    // Taller than a line of text, so the picture decides the height of the size hint below.
    QImage image(12, 60, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    QVERIFY(image.save(tall));

    LabelWithPixmap empty(QString(), dir.filePath("missing.png"));
    QCOMPARE(empty.objectName(), QString("LabelWithPixmap"));
    // Margins and spacing can depend on the style, so they are read from the layout and reused in
    // the sizes expected below.
    const QMargins margins = empty.layout()->contentsMargins();
    const int spacing = empty.layout()->spacing();
    // With no text and no loadable picture, the fixed 10 pixels, the spacing and the margins
    // remain in the width, and the height is the margins alone.
    QCOMPARE(empty.sizeHint(),
             QSize(10 + spacing + margins.left() + margins.right(), margins.top() + margins.bottom()));

    LabelWithPixmap label("Low disk space", tall);
    const auto *text = label.findChild<QLabel *>("LabelText");
    const auto *pixmap = label.findChild<QLabel *>("PixmapLabel");
    QVERIFY(text && pixmap);
    QVERIFY(text->wordWrap());
    auto *row = qobject_cast<QHBoxLayout *>(label.layout());
    QVERIFY(row);
    QCOMPARE(row->itemAt(0)->widget(), pixmap);
    QCOMPARE(row->itemAt(1)->widget(), text);
    QCOMPARE(row->stretch(1), 1);
    QCOMPARE(pixmap->pixmap().size(), QSize(12, 60));
    const QFontMetrics metrics(text->font());
    // The width is the text measured as one unwrapped line plus 10, the picture's 12, spacing and
    // margins. The height takes the taller of picture and text, here 60.
    QCOMPARE(label.sizeHint(),
             QSize(metrics.horizontalAdvance("Low disk space") + 10 + 12 + spacing + margins.left() + margins.right(),
                   60 + margins.top() + margins.bottom()));

    label.setText("Space");
    QCOMPARE(text->text(), QString("Space"));
    LabelWithPixmap textOnly("Space", dir.filePath("missing.png"));
    // Without a picture the height falls back to that of one line of text.
    QCOMPARE(textOnly.sizeHint().height(), metrics.height() + margins.top() + margins.bottom());
}

void tst_SpaceWidget::styleSheetBackground()
{
    // Both widgets paint their style-sheet background themselves.
    SizedCore core;
    SpaceWidget space(&core, false);
    space.setStyleSheet("#SpaceItem { background-color: rgb(200, 0, 0); }");
    space.resize(600, 60);
    // Sampled near the bottom right corner, away from the labels, which start at the left.
    QCOMPARE(pixelAt(space, QPoint(590, 50)), QColor(200, 0, 0));

    LabelWithPixmap label("Note", ":/Notification-Type.png");
    label.setStyleSheet("#LabelWithPixmap { background-color: rgb(0, 0, 200); }");
    label.resize(300, 60);
    QCOMPARE(pixelAt(label, QPoint(1, 1)), QColor(0, 0, 200));
}

void tst_SpaceWidget::ruler()
{
    HorizontalRuler ruler;
    QCOMPARE(ruler.objectName(), QString("HorizontalRuler"));
    QCOMPARE(ruler.minimumHeight(), 4);
    QCOMPARE(ruler.maximumHeight(), 4);

    QPalette palette = ruler.palette();
    // Two distinct colours tell the line, drawn in Mid, from the area around it, drawn in Base.
    palette.setColor(QPalette::Mid, QColor(10, 20, 30));
    palette.setColor(QPalette::Base, QColor(240, 230, 220));
    ruler.setPalette(palette);
    ruler.resize(50, 4);
    const QImage image = ruler.grab().toImage();
    QCOMPARE(image.pixelColor(0, 2), QColor(10, 20, 30));
    QCOMPARE(image.pixelColor(48, 2), QColor(10, 20, 30));
    // The line ends one pixel before the right edge: at width 50 it covers x = 0 to 48 in row 2,
    // and column 49 keeps the Base colour.
    QCOMPARE(image.pixelColor(49, 2), QColor(240, 230, 220));
    QCOMPARE(image.pixelColor(0, 3), QColor(240, 230, 220));
    QCOMPARE(image.pixelColor(49, 3), QColor(240, 230, 220));
}

// Creates the QApplication that widgets need before running the test slots.
QTEST_MAIN(tst_SpaceWidget)

#include "tst_spacewidget.moc"
