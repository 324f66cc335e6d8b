#pragma once

#include <components/componentmodel.h>

#include <QtCore/QHash>
#include <QtCore/QMargins>
#include <QtCore/QObject>

QT_BEGIN_NAMESPACE
class QAction;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QModelIndex;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QTreeView;
class QVBoxLayout;
QT_END_NAMESPACE

namespace Ostra {

class CategoryComboBox;
class ClickableLabel;
class ComponentSelectionPage;
class ComponentSortFilterProxyModel;
class PackageManagerCore;
class SpaceWidget;

class ComponentSelectionPagePrivate : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(ComponentSelectionPagePrivate)

public:
    ComponentSelectionPagePrivate(ComponentSelectionPage *page, PackageManagerCore *core);
    ~ComponentSelectionPagePrivate() override;

    ComponentModel *currentModel() const;
    bool treeShowsModel() const;
    // Why an item of the tree that the user did not check will be
    // installed; empty when it will not be, or was checked.
    QString pulledInReason(const QModelIndex &index) const;
    // The item's description, with that reason.
    QString descriptionOf(const QModelIndex &index) const;
    void setupCategoryLayout();
    void createCategoryFilter();
    void refreshArchiveBrowseButton();
    void setOfflineButtonShown(bool shown);
    void refreshAdvancedLabel();
    void showFetchError();
    void configureTreeView();
    void expandInitialItems();
    void expandMatchingItems();
    void freezeHeaderSections();
    void restoreHeaderSections();
    // Details beside the tree while the page is wide enough for both,
    // below it when it is not.
    void arrangeColumns();
    // The top row's minimum width with that spacing between its widgets.
    int topRowWidth(int spacing) const;
    bool eventFilter(QObject *watched, QEvent *event) override;

public Q_SLOTS:
    void currentSelectedChanged(const QModelIndex &current);
    void selectAll();
    void deselectAll();
    void updateWidgetVisibility(bool show);
    void fetchRepositoryCategories();
    void createOfflineButtonClicked();
    void kpakButtonClicked();
    void onProgressChanged(int progress);
    void setMessage(const QString &msg);
    void setTotalProgress(int totalProgress);
    void selectDefault();
    void onModelStateChanged(Ostra::ComponentModel::ModelState state);
    void setSearchPattern(const QString &text);

public:
    ComponentSelectionPage *q;
    PackageManagerCore *m_core;
    QTreeView *m_treeView;
    QLabel *m_descriptionLabel;
    QScrollArea *m_descriptionScrollArea;
    QPushButton *m_createOfflineButton;
    QPushButton *m_kpakButton;
    QLabel *m_progressLabel;
    QProgressBar *m_progressBar;
    QWidget *m_mainWidget;
    QGridLayout *m_mainGLayout;
    int m_detailsMinimumWidth = 0;
    bool m_detailsBelow = false;
    QMargins m_wideMargins;
    QHBoxLayout *m_topRow;
    QVBoxLayout *m_rightColumn;
    bool allowOfflineInstaller = false;
    ComponentModel *m_allModel;
    ComponentModel *m_updaterModel;
    ComponentModel *m_currentModel = nullptr;
    QStackedLayout *m_stackedLayout;
    ComponentSortFilterProxyModel *m_proxyModel;
    QLineEdit *m_searchLineEdit;
    bool selectionResolved = false;
    CategoryComboBox *m_categoryComboBox = nullptr;
    ClickableLabel *m_selectAll;
    ClickableLabel *m_selectNone;
    ClickableLabel *m_selectDefault;
    QLabel *m_selectDefaultSeparator;
    QLabel *m_advancedLabel;
    SpaceWidget *m_spaceWidget;
    QAction *m_searchAction;
    bool m_headerStretchLastSection = false;
    QHash<int, int> m_headerResizeModes;
};

} // namespace Ostra
