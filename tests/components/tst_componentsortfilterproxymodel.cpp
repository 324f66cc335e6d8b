// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include <components/component.h>
#include <components/componentmodel.h>
#include <components/componentsortfilterproxymodel.h>
#include <core/packagemanagercore.h>
#include <operations/init.h>

#include <QtTest/QtTest>

using Ostra::Component;
using Ostra::ComponentModel;
using Ostra::ComponentSortFilterProxyModel;
using Ostra::PackageManagerCore;

// Filters the tree   a ─ a.b ─ a.b.c   and   other ─ other.leaf
class tst_ComponentSortFilterProxyModel : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this once, before the first init(), so the handler is in place when the first
    // core is built.
    void initTestCase();
    void init();
    void cleanup();
    void filter_data();
    void filter();
    void nonRecursiveHidesChildren();

private:
    // The display names of the visible rows, depth first.
    QStringList visibleRows(const QModelIndex &parent = QModelIndex()) const;
    // Flat counterpart of visibleRows(): the display texts in the order of the given list, without
    // descending into children.
    QStringList names(const QModelIndexList &indexes) const;

    std::unique_ptr<PackageManagerCore> m_core;
    // Taken from the core in init(); nothing here deletes it.
    ComponentSortFilterProxyModel *m_proxy = nullptr;
};

void tst_ComponentSortFilterProxyModel::initTestCase()
{
    qInstallMessageHandler(Ostra::initFramework());
}

void tst_ComponentSortFilterProxyModel::init()
{
    // init() runs before every data row, so a pattern or a recursion switch set by one row cannot
    // leak into the next.
    m_core = std::make_unique<PackageManagerCore>();
    Component *parent = nullptr;
    // Builds a chain: "a" finds no parent and goes to the root, "a.b" goes below "a", "a.b.c"
    // below "a.b".
    for (const char *name : { "a", "a.b", "a.b.c" }) {
        auto *component = new Component(m_core.get());
        component->setValue("Name", name);
        component->setValue("DisplayName", QString(name).toUpper());
        if (parent)
            parent->appendComponent(component);
        else
            m_core->appendRootComponent(component);
        parent = component;
    }
    auto *other = new Component(m_core.get());
    other->setValue("Name", "other");
    other->setValue("DisplayName", "OTHER");
    m_core->appendRootComponent(other);
    auto *leaf = new Component(m_core.get());
    leaf->setValue("Name", "other.leaf");
    leaf->setValue("DisplayName", "OTHER.LEAF");
    other->appendComponent(leaf);

    ComponentModel *model = m_core->defaultComponentModel();
    // The tree is complete by now, so the model gets both roots with their children attached.
    model->reset(m_core->components(PackageManagerCore::Root));
    m_proxy = m_core->componentSortFilterProxyModel();
    // The expected rows rest on these two defaults; if either differs, init() fails and the test
    // function is not run.
    QVERIFY(m_proxy->isRecursiveFilteringEnabled());
    QCOMPARE(m_proxy->filterCaseSensitivity(), Qt::CaseInsensitive);
    m_proxy->setSourceModel(model);
}

void tst_ComponentSortFilterProxyModel::cleanup()
{
    // The core goes first, then the pointer is cleared so that it cannot dangle until the next
    // init().
    m_core.reset();
    m_proxy = nullptr;
}

QStringList tst_ComponentSortFilterProxyModel::visibleRows(const QModelIndex &parent) const
{
    QStringList rows;
    for (int row = 0; row < m_proxy->rowCount(parent); ++row) {
        const QModelIndex index = m_proxy->index(row, 0, parent);
        rows << index.data().toString();
        // Adds the children right after their parent's text, which gives "A", "A.B", "A.B.C" for
        // the chain.
        rows << visibleRows(index);
    }
    return rows;
}

QStringList tst_ComponentSortFilterProxyModel::names(const QModelIndexList &indexes) const
{
    QStringList result;
    for (const QModelIndex &index : indexes)
        result << index.data().toString();
    return result;
}

void tst_ComponentSortFilterProxyModel::filter_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("visible");
    QTest::addColumn<QStringList>("direct");
    // The pattern matches A.B alone; A stays as its ancestor and A.B.C as its descendant, yet
    // neither counts as direct.
    QTest::newRow("middle of a chain: ancestors and descendants stay")
        << "^a\\.b$" << QStringList({ "A", "A.B", "A.B.C" }) << QStringList({ "A.B" });
    // A and A.B both match, but A has a matching row below it, so just A.B is reported.
    QTest::newRow("parent and child match: the deepest is direct")
        << "^a(\\.b)?$" << QStringList({ "A", "A.B", "A.B.C" }) << QStringList({ "A.B" });
    QTest::newRow("case is ignored") << "LEAF" << QStringList({ "OTHER", "OTHER.LEAF" })
                                     << QStringList({ "OTHER.LEAF" });
    // An empty pattern matches all five rows; by the same rule the two leaves remain as direct.
    QTest::newRow("empty filter: all, leaves direct")
        << "" << QStringList({ "A", "A.B", "A.B.C", "OTHER", "OTHER.LEAF" })
        << QStringList({ "A.B.C", "OTHER.LEAF" });
    QTest::newRow("no match") << "zzz" << QStringList() << QStringList();
}

void tst_ComponentSortFilterProxyModel::filter()
{
    QFETCH(QString, pattern);
    QFETCH(QStringList, visible);
    QFETCH(QStringList, direct);
    m_proxy->setFilterRegularExpression(pattern);
    QCOMPARE(visibleRows(), visible);
    QCOMPARE(names(m_proxy->directlyAcceptedIndexes()), direct);
}

void tst_ComponentSortFilterProxyModel::nonRecursiveHidesChildren()
{
    // Without recursion the leaf is judged by its own text: "^other$" does not match OTHER.LEAF,
    // although its parent is accepted.
    m_proxy->setRecursiveFilteringEnabled(false);
    m_proxy->setFilterRegularExpression("^other$");
    QCOMPARE(visibleRows(), QStringList("OTHER"));
    QCOMPARE(names(m_proxy->directlyAcceptedIndexes()), QStringList("OTHER"));
}

QTEST_MAIN(tst_ComponentSortFilterProxyModel)
#include "tst_componentsortfilterproxymodel.moc"
