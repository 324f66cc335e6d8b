// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include <gui/categorycombobox.h>
#include <gui/checkablecombobox.h>
#include <gui/clickablelabel.h>
#include <gui/treeitemdelegate.h>

#include <QtGui/QEnterEvent>
#include <QtGui/QStandardItemModel>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QListView>
#include <QtWidgets/QProxyStyle>
#include <QtWidgets/QTreeWidget>

using namespace Ostra;

namespace {

Qt::CheckState checkState(const QComboBox &box, int row)
{
    return Qt::CheckState(box.model()->index(row, 0).data(Qt::CheckStateRole).toInt());
}

// Records what the delegate asks the style to paint.
class RecordingStyle : public QProxyStyle
{
public:
    struct Item
    {
        QRect rect;
        QFont font;
        QStyleOptionViewItem::ViewItemFeatures features;
    };

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        if (element == CE_ItemViewItem) {
            const auto *item = qstyleoption_cast<const QStyleOptionViewItem *>(option);
            items.insert(item->index.data().toString(), { item->rect, item->font, item->features });
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        if (element == PE_PanelItemViewItem) {
            if (const auto *item = qstyleoption_cast<const QStyleOptionViewItem *>(option))
                panels.insert(item->index.data().toString(), { item->rect, item->font, item->features });
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    mutable QHash<QString, Item> items;  // drawn as a whole item, by text
    mutable QHash<QString, Item> panels; // item backgrounds, by text
};

} // namespace

class tst_SelectionWidgets : public QObject
{
    Q_OBJECT

private slots:
    void toggling();
    void onlyPartiallyCheckedItems();
    void addedItemsAndWidths();
    void choosingInThePopupToggles();
    void clickableLabel();
    void treeItemDelegate();
};

void tst_SelectionWidgets::toggling()
{
    CheckableComboBox box("Show");
    box.addCheckableItem("Alpha", "first", true);
    box.addCheckableItem("Beta", "second", false);
    box.addCheckableItem("Gamma", "third", false);
    box.model()->setData(box.model()->index(2, 0), Qt::PartiallyChecked, Qt::CheckStateRole);
    QSignalSpy changed(&box, &CheckableComboBox::currentIndexesChanged);

    box.updateCheckbox(-1);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(box.checkedItems(), QStringList { "Alpha" });
    QCOMPARE(box.uncheckedItems(), QStringList { "Beta" });

    box.updateCheckbox(0);
    box.updateCheckbox(1);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(box.checkedItems(), QStringList { "Beta" });
    QCOMPARE(box.uncheckedItems(), QStringList { "Alpha" });

    // A partially checked item stays so, but the change is still announced.
    box.updateCheckbox(2);
    QCOMPARE(changed.count(), 3);
    QCOMPARE(checkState(box, 2), Qt::PartiallyChecked);
}

void tst_SelectionWidgets::onlyPartiallyCheckedItems()
{
    CheckableComboBox box("Show");
    box.addCheckableItem("Alpha", QString(), true);
    box.addCheckableItem("Beta", QString(), false);
    for (int row = 0; row < 2; ++row)
        box.model()->setData(box.model()->index(row, 0), Qt::PartiallyChecked, Qt::CheckStateRole);
    QCOMPARE(box.checkedItems(), QStringList());
    QCOMPARE(box.uncheckedItems(), QStringList());
}

void tst_SelectionWidgets::addedItemsAndWidths()
{
    CheckableComboBox box("Show categories");
    QVERIFY(qobject_cast<QListView *>(box.view()));
    QCOMPARE(box.placeholderText(), QString("Show categories"));
    QCOMPARE(box.currentIndex(), -1);
    QCOMPARE(box.maximumWidth(),
             box.fontMetrics().horizontalAdvance("Show categories") + box.iconSize().width() + 30);

    box.addCheckableItem("Archive repositories", "Packed into one file", true);
    const auto *model = qobject_cast<QStandardItemModel *>(box.model());
    QVERIFY(model);
    const QStandardItem *item = model->item(0);
    QCOMPARE(item->text(), QString("Archive repositories"));
    QCOMPARE(item->toolTip(), QString("Packed into one file"));
    QCOMPARE(item->flags(), Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    QCOMPARE(item->checkState(), Qt::Checked);
}

void tst_SelectionWidgets::choosingInThePopupToggles()
{
    CategoryComboBox box("Show");
    box.setObjectName("CategoryGroupBox");
    box.addCheckableItem("Stable", QString(), false);
    box.addCheckableItem("Preview releases", QString(), false);
    connect(&box, &QComboBox::currentIndexChanged, &box, &CheckableComboBox::updateCheckbox);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));

    for (const Qt::CheckState expected : { Qt::Checked, Qt::Unchecked }) {
        box.showPopup();
        QAbstractItemView *view = box.view();
        QTRY_VERIFY(view->isVisible());
        QCOMPARE(view->minimumWidth(), box.fontMetrics().horizontalAdvance("Preview releases") + 42);
        const QRect rect = view->visualRect(box.model()->index(1, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center(), 300);
        QTRY_VERIFY(!view->isVisible());
        QCOMPARE(checkState(box, 1), expected);
        QCOMPARE(checkState(box, 0), Qt::Unchecked);
        // Closed again: the placeholder shows.
        box.hidePopup();
        QCOMPARE(box.currentIndex(), -1);
        QCOMPARE(box.currentText(), QString());
    }
}

void tst_SelectionWidgets::clickableLabel()
{
    ClickableLabel label("<b>Details</b>", "DetailsLink");
    QCOMPARE(label.objectName(), QString("DetailsLink"));
    QCOMPARE(label.text(), QString("<b>Details</b>"));
    QVERIFY(label.openExternalLinks());
    QVERIFY(label.wordWrap());
    QCOMPARE(label.textFormat(), Qt::RichText);
    QVERIFY(label.font().underline());

    QVERIFY(label.cursor().shape() != Qt::PointingHandCursor);
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), label.mapToGlobal(QPointF(1, 1)));
    QCoreApplication::sendEvent(&label, &enter);
    QCOMPARE(label.cursor().shape(), Qt::PointingHandCursor);

    QSignalSpy clicked(&label, &ClickableLabel::clicked);
    label.show();
    QVERIFY(QTest::qWaitForWindowExposed(&label));
    QTest::mousePress(&label, Qt::LeftButton);
    QTest::mousePress(&label, Qt::RightButton);
    QCOMPARE(clicked.count(), 2);
}

void tst_SelectionWidgets::treeItemDelegate()
{
    RecordingStyle style;
    QTreeWidget tree;
    tree.setColumnCount(6);
    tree.setStyle(&style);
    tree.setItemDelegate(new TreeItemDelegate(&tree));
    auto *top = new QTreeWidgetItem(&tree, { "Top", "", "", "", "", "12.00 MB" });
    auto *child = new QTreeWidgetItem(top, { "Child", "1.0" });
    auto *grandchild = new QTreeWidgetItem(child, { "Grandchild", "2.0" });
    for (QTreeWidgetItem *item : { top, child, grandchild })
        item->setCheckState(0, Qt::Checked);
    tree.expandAll();
    tree.setColumnWidth(0, 200);
    tree.setColumnWidth(5, 200);
    tree.resize(900, 300);
    tree.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tree));
    const QImage image = tree.viewport()->grab().toImage();

    const auto visualRect = [&tree](QTreeWidgetItem *item, int column) {
        return tree.visualRect(tree.indexFromItem(item, column));
    };

    // Column 0: top level bold, children indented 15 pixels per level.
    QVERIFY(style.items.contains("Top"));
    QVERIFY(style.items.value("Top").font.bold());
    QVERIFY(!style.items.value("Child").font.bold());
    QCOMPARE(style.items.value("Top").rect.left(), visualRect(top, 0).left());
    QCOMPARE(style.items.value("Child").rect.left(), visualRect(child, 0).left() + 15);
    QCOMPARE(style.items.value("Grandchild").rect.left(), visualRect(grandchild, 0).left() + 30);
    QCOMPARE(style.items.value("Child").rect.right(), visualRect(child, 0).right());
    for (const char *name : { "Top", "Child", "Grandchild" })
        QVERIFY2(!(style.items.value(name).features & QStyleOptionViewItem::HasCheckIndicator), name);
    // The other columns of a child keep their place.
    QCOMPARE(style.items.value("1.0").rect.left(), visualRect(child, 1).left());

    // The size column is painted by the delegate itself: a panel, no bold
    // font, and the text at the right edge of the cell.
    QVERIFY(!style.items.contains("12.00 MB"));
    QVERIFY(style.panels.contains("12.00 MB"));
    QVERIFY(!style.panels.value("12.00 MB").font.bold());
    const QRect sizeCell = visualRect(top, 5);
    const QColor background = image.pixelColor(sizeCell.left() + 2, sizeCell.center().y());
    int leftmostInk = -1;
    int rightmostInk = -1;
    for (int x = sizeCell.left(); x <= sizeCell.right(); ++x) {
        for (int y = sizeCell.top(); y <= sizeCell.bottom(); ++y) {
            if (image.pixelColor(x, y) != background) {
                if (leftmostInk < 0)
                    leftmostInk = x;
                rightmostInk = x;
                break;
            }
        }
    }
    QVERIFY2(leftmostInk > sizeCell.center().x(), qPrintable(QString::number(leftmostInk)));
    QVERIFY2(rightmostInk > sizeCell.right() - 10, qPrintable(QString::number(rightmostInk)));
}

QTEST_MAIN(tst_SelectionWidgets)

#include "tst_selectionwidgets.moc"
