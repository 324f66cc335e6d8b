#pragma once

#include <QtCore/QAbstractItemModel>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPersistentModelIndex>
#include <QtCore/QSet>

namespace Ostra {

class Component;
class PackageManagerCore;

// The checkable item model over the component tree. Checking a component
// checks its subtree and derives the state of its ancestors; the model state
// tells whether the current selection is all, none or the default one.
class ComponentModel : public QAbstractItemModel
{
    Q_OBJECT
    Q_DISABLE_COPY(ComponentModel)

public:
    enum ModelStateFlag {
        AllChecked = 0x01,
        AllUnchecked = 0x02,
        DefaultChecked = 0x04,
        PartiallyChecked = 0x08
    };
    Q_DECLARE_FLAGS(ModelState, ModelStateFlag)
    Q_FLAG(ModelState)

    ComponentModel(int columns, PackageManagerCore *core);
    ~ComponentModel() override;

    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant &value,
                       int role = Qt::EditRole) override;
    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;

    PackageManagerCore *core() const;
    ModelState checkedState() const;

    QSet<Component *> checkedComponents() const;
    QSet<Component *> partiallyCheckedComponents() const;
    QSet<Component *> uncheckedComponents() const;
    QSet<Component *> uncheckableComponents() const;

    Component *componentFromIndex(const QModelIndex &index) const;
    QModelIndex indexFromComponentName(const QString &treeName) const;

    bool isSelectionComplete() const;

Q_SIGNALS:
    void checkStateChanged(Ostra::ComponentModel::ModelState state);

public Q_SLOTS:
    void reset(const QList<Ostra::Component *> &rootComponents);
    void reset();
    void setCheckedState(Ostra::ComponentModel::ModelStateFlag state);

private Q_SLOTS:
    void onVirtualStateChanged();

private:
    using CheckStates = QHash<Qt::CheckState, QSet<Component *>>;

    QSet<QPersistentModelIndex> updateCheckedState(const QSet<Component *> &components,
                                                   Qt::CheckState state);
    void updateAndEmitModelState();
    QSet<Component *> currentSet(Qt::CheckState state) const;

    PackageManagerCore *m_core = nullptr;
    ModelState modelState = DefaultChecked;
    QSet<Component *> uncheckable;
    QList<QVariant> m_headerData;
    QList<Component *> m_rootComponents;
    CheckStates m_initialCheckedState;
    CheckStates m_currentCheckedState;
    mutable QHash<QString, QPersistentModelIndex> m_indexByNameCache;
};

} // namespace Ostra

Q_DECLARE_OPERATORS_FOR_FLAGS(Ostra::ComponentModel::ModelState)
Q_DECLARE_METATYPE(Ostra::ComponentModel::ModelStateFlag)
