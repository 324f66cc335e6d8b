/*
 * Shows the component tree with its search field, selection labels and details, and has the core
 * recalculate the selection when check marks change. State changes of either model end in
 * onModelStateChanged(), which recalculates and then refreshes labels, description, tree and
 * required space. enterPage() must configure the tree before its other steps, as that sets
 * m_currentModel; scripts may come earlier and go through currentModel(). Fetches swap in a
 * progress view until the load returns. The page owns the private object, which holds most of the
 * state and logic.
 */
#include <gui/componentselectionpage.h>
#include <gui/componentselectionpage_p.h>

#include <components/component.h>
#include <components/componentmodelhelper.h>
#include <components/componentsortfilterproxymodel.h>
#include <core/packagemanagercore.h>
#include <core/installercalculator.h>
#include <core/packagemanagercore_p.h>
#include <foundation/errors.h>
#include <foundation/loggingcategories.h>
#include <foundation/messageboxhandler.h>
#include <foundation/settings.h>
#include <foundation/utils.h>
#include <gui/categorycombobox.h>
#include <gui/clickablelabel.h>
#include <gui/spacewidget.h>

#include <QtCore/QLoggingCategory>
#include <QtCore/QStandardPaths>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QHelpEvent>
#include <QtGui/QIcon>
#include <QtGui/QScreen>
#include <QtGui/QShowEvent>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QToolTip>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWizard>

#include <algorithm>

namespace Ostra {

namespace {

constexpr int ColumnCount = 6;
constexpr int ActionColumn = 1;

QLabel *headingLabel(const QString &text, const QFont &baseFont, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = baseFont;
    font.setPixelSize(16);
    label->setFont(font);
    return label;
}

// Left margin 0, the style's default on the other sides.
void dropLeftMargin(QLayout *layout, const QWidget *widget)
{
    const QStyle *style = widget->style();
    layout->setContentsMargins(0, style->pixelMetric(QStyle::PM_LayoutTopMargin),
                               style->pixelMetric(QStyle::PM_LayoutRightMargin),
                               style->pixelMetric(QStyle::PM_LayoutBottomMargin));
}

// Draws a component that the selection pulls in, a dependency the user did
// not check, as partly checked and tells why in its tool tip: the tree then
// shows what the summary will list.
class SelectionStateDelegate : public QStyledItemDelegate
{
public:
    // The private object is both the parent and the source of the reasons, so the delegate goes
    // away together with the object it asks.
    explicit SelectionStateDelegate(ComponentSelectionPagePrivate *page)
        : QStyledItemDelegate(page)
        , m_page(page)
    {
    }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        // The base class fills in features and checkState from the model, so it has to run before
        // they are tested. Only the drawing option is changed afterwards; the model still says
        // unchecked.
        QStyledItemDelegate::initStyleOption(option, index);
        if (option->features.testFlag(QStyleOptionViewItem::HasCheckIndicator)
            && option->checkState == Qt::Unchecked && !m_page->pulledInReason(index).isEmpty()) {
            option->checkState = Qt::PartiallyChecked;
        }
    }

    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override
    {
        if (event->type() != QEvent::ToolTip || m_page->pulledInReason(index).isEmpty())
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        QToolTip::showText(event->globalPos(), m_page->descriptionOf(index), view);
        return true;
    }

private:
    ComponentSelectionPagePrivate *m_page;
};

} // namespace

// -- private part

ComponentSelectionPagePrivate::ComponentSelectionPagePrivate(ComponentSelectionPage *page,
                                                             PackageManagerCore *core)
    : q(page)
    , m_core(core)
    , m_treeView(new QTreeView(page))
    , m_allModel(core->defaultComponentModel())
    , m_updaterModel(core->updaterComponentModel())
    , m_proxyModel(core->componentSortFilterProxyModel())
{
    m_treeView->setObjectName(QStringLiteral("ComponentsTreeView"));
    // Lets the view use one row's height for all rows, which spares it measuring each; the rows
    // must therefore be equally high.
    m_treeView->setUniformRowHeights(true);
    // A view takes no ownership of its delegate, so the private object is the parent.
    m_treeView->setItemDelegateForColumn(0, new SelectionStateDelegate(this));

    // Right column: details and the advanced buttons.
    m_rightColumn = new QVBoxLayout;
    m_rightColumn->addWidget(headingLabel(tr("Details"), m_treeView->font(), page));

    m_descriptionLabel = new QLabel(page);
    m_descriptionLabel->setObjectName(QStringLiteral("ComponentDescriptionLabel"));
    m_descriptionLabel->setWordWrap(true);
    m_descriptionLabel->setAlignment(Qt::AlignTop);
    m_descriptionLabel->setTextInteractionFlags(Qt::TextSelectableByMouse
                                                | Qt::LinksAccessibleByMouse
                                                | Qt::LinksAccessibleByKeyboard);
    m_descriptionLabel->setOpenExternalLinks(true);
    auto *scrollArea = new QScrollArea(page);
    m_descriptionScrollArea = scrollArea;
    scrollArea->setObjectName(QStringLiteral("DescriptionScrollArea"));
    scrollArea->setWidgetResizable(true);
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setWidget(m_descriptionLabel);
    m_rightColumn->addWidget(scrollArea);

    m_advancedLabel = headingLabel(tr("Advanced"), m_treeView->font(), page);
    m_advancedLabel->hide();
    m_rightColumn->addWidget(m_advancedLabel);

    m_createOfflineButton = new QPushButton(page);
    m_createOfflineButton->setObjectName(QStringLiteral("CreateOfflineInstallerButton"));
    m_createOfflineButton->setText(ComponentSelectionPage::tr("Create Offline Installer"));
    m_createOfflineButton->setToolTip(ComponentSelectionPage::tr(
        "Create offline installer from selected components, instead of installing now."));
    m_createOfflineButton->hide();
    m_rightColumn->addWidget(m_createOfflineButton);

    m_kpakButton = new QPushButton(page);
    m_kpakButton->setObjectName(QStringLiteral("BrowseKpakButton"));
    m_kpakButton->setText(ComponentSelectionPage::tr("Browse &KPAK files"));
    m_kpakButton->setToolTip(ComponentSelectionPage::tr(
        "Select a KPAK file to install additional content that is not directly available from "
        "the online repositories."));
    m_kpakButton->hide();
    m_rightColumn->addWidget(m_kpakButton);

    // Top row: selection labels and the search field.
    m_topRow = new QHBoxLayout;
    m_topRow->addWidget(new QLabel(tr("Select"), page));
    m_selectAll = new ClickableLabel(tr("All"), QStringLiteral("SelectAll"), page);
    m_selectAll->setToolTip(tr("Select all components in the tree view."));
    m_topRow->addWidget(m_selectAll);
    m_topRow->addWidget(new QLabel(QStringLiteral("|"), page));
    m_selectNone = new ClickableLabel(tr("None"), QStringLiteral("SelectNone"), page);
    m_selectNone->setToolTip(tr("Deselect all components in the tree view."));
    m_topRow->addWidget(m_selectNone);
    // Hidden with the label after it, so that no separator stands alone.
    m_selectDefaultSeparator = new QLabel(QStringLiteral("|"), page);
    m_topRow->addWidget(m_selectDefaultSeparator);
    if (core->isInstaller()) {
        m_selectDefault = new ClickableLabel(tr("Default"), QStringLiteral("Default"), page);
        m_selectDefault->setToolTip(tr("Select default components in the tree view."));
    } else {
        m_selectDefault = new ClickableLabel(tr("Reset"), QStringLiteral("Reset"), page);
        m_selectDefault->setToolTip(
            tr("Reset all components to their original selection state in the tree view."));
    }
    m_topRow->addWidget(m_selectDefault);
    // One word each: wrapped they would break inside the word.
    for (ClickableLabel *label : { m_selectAll, m_selectNone, m_selectDefault })
        label->setWordWrap(false);

    m_searchLineEdit = new QLineEdit(page);
    m_searchLineEdit->setObjectName(QStringLiteral("SearchLineEdit"));
    m_searchLineEdit->setPlaceholderText(ComponentSelectionPage::tr("Search"));
    m_searchLineEdit->setClearButtonEnabled(true);
    QString iconPath = QStringLiteral(":/search.png");
    selectHighDpiImagePath(iconPath);
    m_searchAction = new QAction(QIcon(iconPath), QString(), this);
    m_searchLineEdit->addAction(m_searchAction, QLineEdit::TrailingPosition);
    // Room for the placeholder beside the magnifier and the clear button.
    const int iconRoom = m_searchLineEdit->sizeHint().height();
    // For a placeholder 45 pixels wide and a size hint 24 pixels high this gives 45 + 48 + 8 = 101
    // pixels.
    m_searchLineEdit->setMinimumWidth(m_searchLineEdit->fontMetrics().horizontalAdvance(
        m_searchLineEdit->placeholderText()) + 2 * iconRoom + 8);
    m_topRow->addWidget(m_searchLineEdit);

    // Tree column.
    m_spaceWidget = new SpaceWidget(core, false, page);
    auto *treeColumn = new QVBoxLayout;
    treeColumn->setObjectName(QStringLiteral("TreeviewLayout"));
    treeColumn->addWidget(m_treeView, 3);
    treeColumn->addWidget(m_spaceWidget);

    m_mainWidget = new QWidget(page);
    auto *mainWidget = m_mainWidget;
    m_mainGLayout = new QGridLayout(mainWidget);
    m_mainGLayout->setSpacing(10);
    m_mainGLayout->addLayout(m_topRow, 0, 0);
    m_mainGLayout->addLayout(treeColumn, 1, 0);
    // A row span of -1 stretches the details down to the last row of the grid. arrangeColumns()
    // later moves this same layout between column 1 and a row of its own.
    m_mainGLayout->addLayout(m_rightColumn, 0, 1, -1, 1);
    const Settings &settings = core->installerSettings();
    const int defaultWidth = settings.wizardDefaultWidth();
    // A quarter of the configured width, but at least 100 pixels: 800 gives 200, 400 gives 100,
    // and anything smaller stays at 100.
    m_detailsMinimumWidth = defaultWidth >= 400 ? defaultWidth / 4 : 100;
    m_mainGLayout->setColumnMinimumWidth(1, m_detailsMinimumWidth);
    m_mainGLayout->setColumnStretch(0, 3);
    m_mainGLayout->setColumnStretch(1, 0);
    if (settings.wizardShowPageList())
        dropLeftMargin(m_mainGLayout, page);

    // Progress view of a fetch.
    auto *progressWidget = new QWidget(page);
    auto *progressLayout = new QVBoxLayout(progressWidget);
    progressLayout->addSpacing(20);
    m_progressLabel = new QLabel(progressWidget);
    progressLayout->addWidget(m_progressLabel);
    m_progressBar = new QProgressBar(progressWidget);
    m_progressBar->setObjectName(QStringLiteral("CompressedInstallProgressBar"));
    // A range of 0 to 0 makes Qt draw a busy indicator, which stays until setTotalProgress()
    // brings a real maximum.
    m_progressBar->setRange(0, 0);
    progressLayout->addWidget(m_progressBar);
    progressLayout->addItem(new QSpacerItem(1, 1, QSizePolicy::Minimum, QSizePolicy::Expanding));

    m_stackedLayout = new QStackedLayout(page);
    // The order fixes the indexes used by updateWidgetVisibility(): 0 is the main view, 1 the
    // progress view.
    m_stackedLayout->addWidget(mainWidget);
    m_stackedLayout->addWidget(progressWidget);
    m_stackedLayout->setCurrentIndex(0);
    // Comes after the layouts, labels and minimum width are set, since eventFilter() leads to
    // arrangeColumns(), which uses them all.
    mainWidget->installEventFilter(this);

    connect(m_createOfflineButton, &QAbstractButton::clicked, this,
            &ComponentSelectionPagePrivate::createOfflineButtonClicked);
    connect(q, &QWizardPage::completeChanged, this,
            [this] { m_createOfflineButton->setEnabled(q->isComplete()); });
    connect(m_kpakButton, &QAbstractButton::clicked, this,
            &ComponentSelectionPagePrivate::kpakButtonClicked);
    connect(m_selectAll, &ClickableLabel::clicked, this, &ComponentSelectionPagePrivate::selectAll);
    connect(m_selectNone, &ClickableLabel::clicked, this, &ComponentSelectionPagePrivate::deselectAll);
    connect(m_selectDefault, &ClickableLabel::clicked, this, &ComponentSelectionPagePrivate::selectDefault);
    connect(m_searchLineEdit, &QLineEdit::textChanged, this, &ComponentSelectionPagePrivate::setSearchPattern);
    // Each visit starts with an empty search. clear() emits textChanged() only when there was
    // text, and setSearchPattern() then opens the initial items again.
    connect(q, &PackageManagerPage::entered, m_searchLineEdit, &QLineEdit::clear);
    connect(m_allModel, &ComponentModel::checkStateChanged, this,
            &ComponentSelectionPagePrivate::onModelStateChanged);
    connect(m_updaterModel, &ComponentModel::checkStateChanged, this,
            &ComponentSelectionPagePrivate::onModelStateChanged);
    connect(core, &PackageManagerCore::metaJobProgress, this, &ComponentSelectionPagePrivate::onProgressChanged);
    connect(core, &PackageManagerCore::metaJobInfoMessage, this, &ComponentSelectionPagePrivate::setMessage);
    connect(core, &PackageManagerCore::metaJobTotalProgress, this,
            &ComponentSelectionPagePrivate::setTotalProgress);
}

ComponentSelectionPagePrivate::~ComponentSelectionPagePrivate() = default;

void ComponentSelectionPagePrivate::createCategoryFilter()
{
    // enterPage() may ask for the filter on each visit; the box is built once and keeps the user's
    // check marks.
    if (m_categoryComboBox)
        return;
    m_categoryComboBox = new CategoryComboBox(tr("Show"), q);
    m_categoryComboBox->setObjectName(QStringLiteral("CategoryGroupBox"));
    m_topRow->addWidget(m_categoryComboBox);
    m_categoryComboBox->show();

    const QMap<QString, RepositoryCategory> categories =
        m_core->installerSettings().repositoryCategoriesByName();
    for (const RepositoryCategory &category : categories)
        m_categoryComboBox->addCheckableItem(category.displayname(), category.tooltip(), category.isEnabled());
    // The items are in and the current index is cleared before any signal is connected. Connected
    // earlier, an index change during the filling would reach updateCheckbox(), toggle an item and
    // start a fetch.
    m_categoryComboBox->setCurrentIndex(-1);

    connect(m_categoryComboBox, &QComboBox::currentIndexChanged, m_categoryComboBox,
            &CategoryComboBox::updateCheckbox);
    connect(m_categoryComboBox, &CheckableComboBox::currentIndexesChanged, this,
            &ComponentSelectionPagePrivate::fetchRepositoryCategories);
}

void ComponentSelectionPagePrivate::refreshArchiveBrowseButton()
{
    if (m_core->allowCompressedRepositoryInstall())
        m_kpakButton->setVisible(true);
    refreshAdvancedLabel();
}

void ComponentSelectionPagePrivate::setOfflineButtonShown(bool shown)
{
    // All conditions must hold together, so leavePage() can pass false and hide the button
    // whatever the others say.
    m_createOfflineButton->setVisible(shown && allowOfflineInstaller && m_core->isInstaller()
                                      && !m_core->isOfflineOnly());
    refreshAdvancedLabel();
}

void ComponentSelectionPagePrivate::refreshAdvancedLabel()
{
    // isHidden() tells whether a button itself was hidden. isVisible() would also be false while
    // the main view around it is not shown, as when updateWidgetVisibility() has just switched to
    // the progress view, and the heading would be hidden by mistake.
    m_advancedLabel->setVisible(!m_kpakButton->isHidden() || !m_createOfflineButton->isHidden());
}

void ComponentSelectionPagePrivate::configureTreeView()
{
    m_selectDefault->setVisible(m_core->isInstaller() || m_core->isPackageManager());
    // isVisibleTo() asks whether the label would show if the page did; isVisible() would be false
    // as long as the page is not on screen.
    m_selectDefaultSeparator->setVisible(m_selectDefault->isVisibleTo(q));

    // QTreeView keeps its selection model when setModel() gets the model it already has. Without
    // this disconnect each further visit would add another connection, and
    // currentSelectedChanged() would run several times for one change.
    if (QItemSelectionModel *old = m_treeView->selectionModel()) {
        disconnect(old, &QItemSelectionModel::currentChanged, this,
                   &ComponentSelectionPagePrivate::currentSelectedChanged);
    }

    m_currentModel = m_core->isUpdater() ? m_updaterModel : m_allModel;
    m_proxyModel->setSourceModel(m_currentModel);
    m_treeView->setModel(m_proxyModel);

    expandInitialItems();

    QHeaderView *header = m_treeView->header();
    const bool actionColumnVisible = m_core->installerSettings().installActionColumnVisible();
    if (!actionColumnVisible)
        m_treeView->hideColumn(ActionColumn);
    header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    if (m_core->isInstaller()) {
        m_treeView->setHeaderHidden(true);
        for (int column = 2; column < m_currentModel->columnCount(); ++column)
            m_treeView->hideColumn(column);
        if (actionColumnVisible) {
            // With the last section not stretched, column 0 takes the free width and the action
            // column keeps to its contents.
            header->setStretchLastSection(false);
            header->setSectionResizeMode(0, QHeaderView::Stretch);
            header->setSectionResizeMode(1, QHeaderView::ResizeToContents);
        }
    } else {
        header->setStretchLastSection(true);
        if (actionColumnVisible) {
            header->setSectionResizeMode(0, QHeaderView::Interactive);
            header->setSectionResizeMode(1, QHeaderView::Interactive);
        }
        for (int column = 0; column < m_currentModel->columnCount(); ++column)
            m_treeView->resizeColumnToContents(column);
    }

    bool hasChildren = false;
    for (int row = 0; row < m_currentModel->rowCount() && !hasChildren; ++row)
        hasChildren = m_currentModel->hasChildren(m_currentModel->index(row, 0));
    m_treeView->setRootIsDecorated(hasChildren);

    connect(m_treeView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &ComponentSelectionPagePrivate::currentSelectedChanged);
    // Set after the connect, so that a change of the current item already fills the details. In an
    // empty tree the index is invalid and there is no current item.
    m_treeView->setCurrentIndex(m_proxyModel->index(0, 0));
}

ComponentModel *ComponentSelectionPagePrivate::currentModel() const
{
    // The model of the core's mode, also before the tree first shows it: a
    // script may select from any page, even one shown before this one.
    return m_core->isUpdater() ? m_updaterModel : m_allModel;
}

bool ComponentSelectionPagePrivate::treeShowsModel() const
{
    // Guards the code that maps between the tree, the proxy and m_currentModel. The latter is set
    // in configureTreeView(), and the proxy comes from the core, so neither can be taken for
    // granted before the page was entered.
    return m_currentModel && m_treeView->model() == m_proxyModel
        && m_proxyModel->sourceModel() == m_currentModel;
}

void ComponentSelectionPagePrivate::expandInitialItems()
{
    if (!treeShowsModel())
        return;
    // The first row opens in any case, the others only if their component asks for it.
    m_treeView->expand(m_proxyModel->index(0, 0));
    const QList<Component *> components = m_core->components(PackageManagerCore::All);
    for (const Component *component : components) {
        const QModelIndex index = m_currentModel->indexFromComponentName(component->treeName());
        if (index.isValid() && index.data(ComponentModelHelper::ExpandedByDefault).toBool())
            m_treeView->expand(m_proxyModel->mapFromSource(index));
    }
}

void ComponentSelectionPagePrivate::expandMatchingItems()
{
    if (!treeShowsModel())
        return;
    freezeHeaderSections();
    const QModelIndexList matches = m_proxyModel->directlyAcceptedIndexes();
    for (const QModelIndex &match : matches) {
        for (QModelIndex parent = match.parent(); parent.isValid(); parent = parent.parent()) {
            // An ancestor that is already open ends the walk, since an earlier match opened it and
            // went on to the top. After collapseAll(), two matches x and y in B, itself inside A,
            // work like this: x opens B and A, y finds B open and stops.
            if (m_treeView->isExpanded(parent))
                break;
            m_treeView->expand(parent);
        }
    }
    restoreHeaderSections();
}

void ComponentSelectionPagePrivate::freezeHeaderSections()
{
    // Expanding many items would otherwise resize the sections each time.
    QHeaderView *header = m_treeView->header();
    // Read before it is switched off below, as restoreHeaderSections() needs the earlier value;
    // the loop does the same with each resize mode.
    m_headerStretchLastSection = header->stretchLastSection();
    m_headerResizeModes.clear();
    header->setStretchLastSection(false);
    for (int section = 0; section < ColumnCount && section < header->count(); ++section) {
        m_headerResizeModes.insert(section, header->sectionResizeMode(section));
        header->setSectionResizeMode(section, QHeaderView::Fixed);
    }
}

void ComponentSelectionPagePrivate::restoreHeaderSections()
{
    QHeaderView *header = m_treeView->header();
    header->setStretchLastSection(m_headerStretchLastSection);
    for (int section = 0; section < ColumnCount && section < header->count(); ++section) {
        // A section that was not there when the header was frozen has no saved mode and falls back
        // to Interactive.
        header->setSectionResizeMode(section,
            QHeaderView::ResizeMode(m_headerResizeModes.value(section, QHeaderView::Interactive)));
    }
}

// Adds up the least widths of the shown widgets and the gaps between them. Widths of 30, 10 and 40
// with a spacing of 6 give 80 + 2 * 6 = 92; with nothing shown the result is 0. The spacing is a
// parameter because the row's own spacing changes with the arrangement, and the caller wants the
// side-by-side figure.
int ComponentSelectionPagePrivate::topRowWidth(int spacing) const
{
    int width = 0;
    int shown = 0;
    for (int i = 0; i < m_topRow->count(); ++i) {
        const QWidget *widget = m_topRow->itemAt(i)->widget();
        if (!widget || widget->isHidden())
            continue;
        // The larger of hint and set minimum counts, which takes in the minimum width the
        // constructor gave the search field.
        width += widget->minimumSizeHint().expandedTo(widget->minimumSize()).width();
        ++shown;
    }
    return width + std::max(0, shown - 1) * spacing;
}

bool ComponentSelectionPagePrivate::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_mainWidget && event->type() == QEvent::Resize)
        arrangeColumns();
    return QObject::eventFilter(watched, event);
}

void ComponentSelectionPagePrivate::arrangeColumns()
{
    // Side by side the top row and the details column need their minimum
    // widths next to each other; in a narrower window the tree would be
    // squeezed until its labels break letter by letter.
    const QMargins margins = m_mainGLayout->contentsMargins();
    // Measured as if the columns stood side by side even when they do not: the grid's horizontal
    // spacing stays at 10 and the side margins are the same in both arrangements, so the result
    // does not swing with the current state. For example, margins of 0 and 11, a top row of 420
    // and details of 150 give 0 + 420 + 10 + 150 + 11 = 591, and a room of 560 puts the details
    // below.
    const int besideWidth = margins.left() + topRowWidth(m_mainGLayout->horizontalSpacing())
        + m_mainGLayout->horizontalSpacing() + std::max(m_detailsMinimumWidth, m_rightColumn->minimumSize().width())
        + margins.right();
    // The window may not grow beyond the screen either: at a large scale
    // factor the minimum width beside would push the window's frame and
    // its buttons off the screen.
    int room = m_mainWidget->width();
    QWidget *window = m_mainWidget->window();
    if (const QScreen *screen = m_mainWidget->screen()) {
        // Everything the window has beside this widget, its frame included. With a screen 1000
        // wide, a window of 700 and a widget of 600 this is 100, so the room is at most 900.
        const int aroundPage = window->frameGeometry().width() - m_mainWidget->width();
        room = std::min(room, screen->availableGeometry().width() - aroundPage);
    }
    const bool below = room < besideWidth;
    // While the arrangement stays there is nothing to do. This also keeps the layout changes
    // below, which can resize the widget again, from repeating themselves.
    if (below == m_detailsBelow)
        return;
    m_detailsBelow = below;
    // Below, the top row has the whole width, but still only just: its
    // texts stand as close as the style's own spacing. The rows do the same
    // and the page's own margins suffice, so that the tree keeps some rows.
    const QStyle *style = m_mainWidget->style();
    // -1 hands the spacing back to the surrounding grid, whose vertical spacing the next line
    // returns to 10, equal to the horizontal one.
    m_topRow->setSpacing(below ? style->pixelMetric(QStyle::PM_LayoutHorizontalSpacing) : -1);
    m_mainGLayout->setVerticalSpacing(below ? style->pixelMetric(QStyle::PM_LayoutVerticalSpacing) : 10);
    if (below) {
        // Saved on the way below, before the margins are overwritten, for the way back to restore.
        m_wideMargins = m_mainGLayout->contentsMargins();
        m_mainGLayout->setContentsMargins(m_wideMargins.left(), 0, m_wideMargins.right(), 0);
    } else {
        m_mainGLayout->setContentsMargins(m_wideMargins);
    }

    // A grid refuses a layout that still has a parent, so the column is taken out and detached
    // before it is added at its new place.
    m_mainGLayout->removeItem(m_rightColumn);
    m_rightColumn->setParent(nullptr);
    if (below) {
        // Column 1 is empty now, and its minimum width would still take room from the tree.
        m_mainGLayout->setColumnMinimumWidth(1, 0);
        m_mainGLayout->addLayout(m_rightColumn, 2, 0);
        // The tree keeps the room; a few lines of the description show and
        // the rest scrolls.
        m_mainGLayout->setRowStretch(1, 1);
        m_descriptionScrollArea->setMaximumHeight(3 * m_descriptionLabel->fontMetrics().lineSpacing());
        // A window that the wider layout made too wide for the screen comes
        // back onto it, once the layout lets it.
        if (const QScreen *screen = window->screen()) {
            const QRect available = screen->availableGeometry();
            const int frame = window->frameGeometry().width() - window->width();
            if (window->frameGeometry().width() > available.width()) {
                // Runs from the event loop, after the new layout had a chance to lower the
                // window's minimum size. The window is the timer's context, so the call is dropped
                // if the window is gone by then; available and frame are captured as copies.
                QTimer::singleShot(0, window, [window, available, frame] {
                    window->resize(std::max(window->minimumSizeHint().width(), available.width() - frame),
                                   window->height());
                    if (window->frameGeometry().left() < available.left()
                        || window->frameGeometry().right() > available.right()) {
                        window->move(available.left(), window->y());
                    }
                });
            }
        }
    } else {
        m_mainGLayout->setRowStretch(1, 0);
        m_descriptionScrollArea->setMaximumHeight(QWIDGETSIZE_MAX);
        // Beside the top row and the tree column only: the row the details
        // stood in below stays empty and takes no room.
        m_mainGLayout->addLayout(m_rightColumn, 0, 1, 2, 1);
        m_mainGLayout->setColumnMinimumWidth(1, m_detailsMinimumWidth);
    }
}

QString ComponentSelectionPagePrivate::pulledInReason(const QModelIndex &index) const
{
    if (!treeShowsModel())
        return QString();
    // The index comes from the view and so belongs to the proxy; it is moved to column 0 and then
    // mapped to the source model.
    Component *component = m_currentModel->componentFromIndex(m_proxyModel->mapToSource(index.siblingAtColumn(0)));
    // Only a component that is to be installed although its own box is empty has a reason. Callers
    // take the empty string to mean that there is none.
    if (!component || component->checkState() != Qt::Unchecked
        || component->installAction() != ComponentModelHelper::Install) {
        return QString();
    }
    const InstallerCalculator *calculator = PackageManagerCorePrivate::get(m_core)->installerCalculator();
    switch (calculator->reasonType(component)) {
    case CalculatorBase::DependencyOf: {
        const QString reference = calculator->reasonReference(component);
        // If the core finds no component for the reference, the reference itself is shown in place
        // of a display name.
        const Component *dependant = m_core->componentByName(reference);
        return ComponentSelectionPage::tr("Installed as a dependency of %1.")
            .arg(dependant ? dependant->displayName() : reference);
    }
    case CalculatorBase::AutoDependOnMatch:
        return ComponentSelectionPage::tr("Installed automatically with the components it belongs to.");
    case CalculatorBase::SelectedByAlias:
        return ComponentSelectionPage::tr("Installed as part of %1.").arg(calculator->reasonReference(component));
    default:
        return ComponentSelectionPage::tr("Installed because the selected components need it.");
    }
}

QString ComponentSelectionPagePrivate::descriptionOf(const QModelIndex &index) const
{
    QString description = m_proxyModel->data(index.siblingAtColumn(0), Qt::ToolTipRole).toString();
    const QString reason = pulledInReason(index);
    // The reason is escaped because an ampersand or angle bracket in a display name would
    // otherwise be read as markup.
    if (!reason.isEmpty())
        description += QLatin1String("<p><i>") + reason.toHtmlEscaped() + QLatin1String("</i></p>");
    return description;
}

void ComponentSelectionPagePrivate::currentSelectedChanged(const QModelIndex &current)
{
    // An item hidden by the search is described no longer.
    if (!current.isValid()) {
        m_descriptionLabel->clear();
        return;
    }
    m_descriptionLabel->setText(descriptionOf(current));
}

void ComponentSelectionPagePrivate::selectAll()
{
    // Goes through currentModel() and not m_currentModel, which is set only when the page is
    // entered.
    currentModel()->setCheckedState(ComponentModel::AllChecked);
}

void ComponentSelectionPagePrivate::deselectAll()
{
    currentModel()->setCheckedState(ComponentModel::AllUnchecked);
}

void ComponentSelectionPagePrivate::selectDefault()
{
    currentModel()->setCheckedState(ComponentModel::DefaultChecked);
}

void ComponentSelectionPagePrivate::updateWidgetVisibility(bool show)
{
    m_stackedLayout->setCurrentIndex(show ? 1 : 0);
    m_kpakButton->setEnabled(!show);
    refreshAdvancedLabel();
    // The user must not leave the page while a fetch runs. The page may have no wizard and the
    // wizard may lack a button, hence the checks.
    if (show) {
        if (QWizard *wizard = q->wizard()) {
            if (QAbstractButton *next = wizard->button(QWizard::NextButton))
                next->setEnabled(false);
            if (QAbstractButton *back = wizard->button(QWizard::BackButton))
                back->setEnabled(false);
        }
    }
}

void ComponentSelectionPagePrivate::showFetchError()
{
    MessageBoxHandler::showCritical(MessageBoxHandler::defaultParentWidget(),
                                    QStringLiteral("FailToFetchPackages"), tr("Error"),
                                    m_core->lastErrorText());
}

void ComponentSelectionPagePrivate::fetchRepositoryCategories()
{
    updateWidgetVisibility(true);
    // Categories are passed by the text of their item, which createCategoryFilter() set to the
    // display name. Both lists go to the core before the load, so that the load can work with the
    // new choice.
    const QStringList checked = m_categoryComboBox->checkedItems();
    for (const QString &text : checked)
        m_core->setRepositoryCategoryEnabled(text, true);
    const QStringList unchecked = m_categoryComboBox->uncheckedItems();
    for (const QString &text : unchecked)
        m_core->setRepositoryCategoryEnabled(text, false);

    if (!m_core->loadRemoteComponentTree(QStringList()))
        showFetchError();
    updateWidgetVisibility(false);

    // The tree is opened to suit the search field: down to the matches if there is a pattern, else
    // to the default items.
    if (!m_searchLineEdit->text().isEmpty())
        expandMatchingItems();
    else
        expandInitialItems();
}

void ComponentSelectionPagePrivate::createOfflineButtonClicked()
{
    // The mode is set before the wizard moves on; enterPage() calls clearGeneratorMode() on the
    // next visit.
    m_core->setOfflineGenerator();
    if (QWizard *wizard = q->wizard())
        wizard->next();
}

void ComponentSelectionPagePrivate::kpakButtonClicked()
{
    const QStringList files = QFileDialog::getOpenFileNames(
        q, ComponentSelectionPage::tr("Open File"),
        QStandardPaths::writableLocation(QStandardPaths::DownloadLocation),
        tr("KPAK or 7z Files (*.kpak *.7z)"));
    if (m_core->addLocalArchiveRepositories(files)) {
        updateWidgetVisibility(true);
        if (!m_core->loadCompressedRepositoryPackages())
            showFetchError();
    }
    updateWidgetVisibility(false);
}

void ComponentSelectionPagePrivate::onProgressChanged(int progress)
{
    m_progressBar->setValue(progress);
}

void ComponentSelectionPagePrivate::setMessage(const QString &msg)
{
    QWizard *wizard = q->wizard();
    // The connection stays in place whatever page is current, so messages that come while another
    // page is shown are ignored here.
    if (wizard && wizard->currentPage()
        && wizard->currentPage()->objectName() == QLatin1String("ComponentSelectionPage")) {
        m_progressLabel->setText(msg);
    }
}

void ComponentSelectionPagePrivate::setTotalProgress(int totalProgress)
{
    m_progressBar->setRange(0, totalProgress);
}

void ComponentSelectionPagePrivate::onModelStateChanged(ComponentModel::ModelState state)
{
    // Tested first, because -1 has every bit set and testFlag() would answer yes for each state.
    // Nothing is recalculated in this case and selectionResolved keeps its last value.
    if (state == ComponentModel::ModelState(-1)) {
        m_selectAll->setEnabled(false);
        m_selectNone->setEnabled(false);
        m_selectDefault->setEnabled(false);
        return;
    }

    // Comes before the refreshing below, since that reads its outcome: isComplete() reads
    // selectionResolved, and pulledInReason() asks the calculator for its reasons.
    selectionResolved = m_core->recalculateAllComponents();
    if (!selectionResolved) {
        // The failure may lie in either calculation, so the uninstall text is used when the
        // install text is empty.
        QString error = m_core->installCalculationError();
        if (error.isEmpty())
            error = m_core->uninstallCalculationError();
        MessageBoxHandler::showCritical(MessageBoxHandler::defaultParentWidget(),
                                        QStringLiteral("CalculateComponentsError"), tr("Error"), error);
    }

    q->setModified(!state.testFlag(ComponentModel::DefaultChecked));

    bool noneEnabled = !state.testFlag(ComponentModel::AllUnchecked);
    if (noneEnabled && !PackageManagerCore::noForceInstallation()) {
        // Only what cannot be unchecked is checked: None would do nothing.
        const ComponentModel *model = currentModel();
        // If A cannot be unchecked and B can, having only A checked makes the two equal and None
        // is disabled; with A and B checked they differ and it stays enabled.
        noneEnabled = model->checkedComponents() != model->uncheckableComponents();
    }
    m_selectNone->setEnabled(noneEnabled);
    m_selectAll->setEnabled(!state.testFlag(ComponentModel::AllChecked));
    m_selectDefault->setEnabled(!state.testFlag(ComponentModel::DefaultChecked));

    // The reason in the details may have changed although the current item did not, so the text is
    // set again.
    if (QItemSelectionModel *selection = m_treeView->selectionModel())
        currentSelectedChanged(selection->currentIndex());
    // Dependencies pulled in or dropped change how other items are drawn.
    m_treeView->viewport()->update();
    m_spaceWidget->updateSpaceRequiredText();
}

void ComponentSelectionPagePrivate::setSearchPattern(const QString &text)
{
    // The filter is set even if the tree does not show the model yet; only the opening and closing
    // of rows needs the tree.
    m_proxyModel->setFilterWildcard(text);
    if (!treeShowsModel())
        return;
    // Starting from closed rows is what lets expandMatchingItems() stop at the first open
    // ancestor.
    m_treeView->collapseAll();
    if (text.isEmpty()) {
        // With the search cleared, the current item and its ancestors are opened, so that
        // scrollTo() can bring it into view in the full tree.
        const QModelIndex current = m_treeView->currentIndex();
        for (QModelIndex index = current; index.isValid(); index = index.parent())
            m_treeView->expand(index);
        expandInitialItems();
        m_treeView->scrollTo(current, QAbstractItemView::EnsureVisible);
        m_searchLineEdit->addAction(m_searchAction, QLineEdit::TrailingPosition);
    } else {
        expandMatchingItems();
        m_searchLineEdit->removeAction(m_searchAction);
    }
}

// -- page

ComponentSelectionPage::ComponentSelectionPage(PackageManagerCore *core)
    : PackageManagerPage(core)
    , d(new ComponentSelectionPagePrivate(this, core))
{
    setPixmap(QWizard::WatermarkPixmap, QPixmap());
    setObjectName(QStringLiteral("ComponentSelectionPage"));
    setTitleColored(tr("Select Components"));
    if (core->installerSettings().wizardShowPageList())
        dropLeftMargin(layout(), this);
}

ComponentSelectionPage::~ComponentSelectionPage()
{
    // Deleted in the destructor body, while the page and its child widgets still exist;
    // connections with the private object as receiver end here.
    delete d;
}

void ComponentSelectionPage::showEvent(QShowEvent *event)
{
    // A spontaneous show comes from the window system, as when a minimised window is restored, and
    // must not put saved states over the user's changes.
    if (!event->spontaneous())
        core()->restoreSavedCheckStates();
    PackageManagerPage::showEvent(event);
}

void ComponentSelectionPage::enterPage()
{
    PackageManagerCore *core = this->core();
    QString subTitle;
    if (core->hasMandatoryUpdate() && core->isUpdater()) {
        subTitle = tr("Mandatory components need to be updated first before you can select other "
                      "components to update.");
    } else if (core->isPackageManager()) {
        subTitle = tr("Select the components to install. Deselect installed components to uninstall "
                      "them.<br>Any components already installed will not be updated.");
    } else if (core->isUninstaller()) {
        subTitle = tr("Please select the components you want to uninstall.");
    } else if (core->isInstaller()) {
        subTitle = tr("Please select the components you want to install.");
    } else {
        subTitle = tr("Please select the components you want to update.");
    }
    setSubTitleColored(subTitle);

    d->configureTreeView();
    // Called directly so that labels, details and space are up to date on entry without waiting
    // for a model signal. It relies on configureTreeView() having set m_currentModel.
    d->onModelStateChanged(d->m_currentModel->checkedState());
    // Replaces the flag that onModelStateChanged() has just set from the default state with
    // whether the selection is complete.
    setModified(isComplete());
    if (core->allowUnstableComponentsForCategories())
        d->createCategoryFilter();
    d->refreshArchiveBrowseButton();
    d->setOfflineButtonShown(true);
    core->clearGeneratorMode();
}

void ComponentSelectionPage::leavePage()
{
    d->m_kpakButton->hide();
    d->refreshAdvancedLabel();
    d->setOfflineButtonShown(false);
    emit componentsSelected(d->currentModel()->checkedComponents());
}

bool ComponentSelectionPage::isComplete() const
{
    // The last calculation must have succeeded and the model must find its selection complete;
    // either one alone is not enough.
    return d->selectionResolved && d->currentModel()->isSelectionComplete();
}

bool ComponentSelectionPage::validatePage()
{
    PackageManagerCore *core = this->core();
    try {
        // Scripts are loaded for the components about to be installed, and an Error thrown there
        // keeps the wizard on this page. The selection is calculated anew before the message is
        // shown.
        PackageManagerCorePrivate::get(core)->loadComponentScripts(core->componentsToInstallInOrder(), true);
    } catch (const Error &error) {
        core->recalculateAllComponents();
        MessageBoxHandler::showCritical(MessageBoxHandler::defaultParentWidget(),
                                        QStringLiteral("Error"), tr("Error"), error.message());
        return false;
    }
    return true;
}

void ComponentSelectionPage::selectAll()
{
    d->selectAll();
}

void ComponentSelectionPage::deselectAll()
{
    d->deselectAll();
}

void ComponentSelectionPage::selectDefault()
{
    // Does nothing outside the installer; the Reset label calls the private object directly and is
    // not bound by this test.
    if (core()->isInstaller())
        d->selectDefault();
}

void ComponentSelectionPage::selectComponent(const QString &id)
{
    core()->selectComponent(id);
}

void ComponentSelectionPage::deselectComponent(const QString &id)
{
    core()->deselectComponent(id);
}

bool ComponentSelectionPage::addVirtualComponentToUninstall(const QString &name)
{
    PackageManagerCore *core = this->core();
    Component *component =
        PackageManagerCore::findComponentInList(name, core->components(PackageManagerCore::All));
    // Names that are unknown, not installed or not virtual give false and change nothing.
    if (!component || !component->isInstalled() || !component->isVirtual())
        return false;
    // A virtual component has no row in the tree; its own state is the item.
    component->setCheckState(Qt::Unchecked);
    // The state was set on the component and not through the model, whose signal otherwise starts
    // the calculation.
    core->recalculateAllComponents();
    qCDebug(lcDeveloperBuild).noquote()
        << QLatin1String("Virtual component ") + name + QLatin1String(" was selected for uninstall by script.");
    return true;
}

void ComponentSelectionPage::setOfflineInstallerCreationAllowed(bool allowed)
{
    // Only stored here; the button takes it up at the next setOfflineButtonShown(), as when the
    // page is entered.
    d->allowOfflineInstaller = allowed;
}

void ComponentSelectionPage::setModified(bool modified)
{
    setCompleteFlag(modified);
}

} // namespace Ostra
