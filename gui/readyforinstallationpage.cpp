/*
 * Shows what the coming run will change and tells the wizard whether it may go on. Each enterPage
 * calls refreshSummary, which hides all blocks, refills those that fit the core's mode and, except
 * for an uninstaller, requires resolved dependencies and enough disk space. Each tree is fed by a
 * ComponentSelectedProxyModel that filters the core's component model by the names the core has
 * marked for the run. The proxies and the space widget are created on first use and kept for later
 * visits.
 */
#include <gui/readyforinstallationpage.h>

#include <components/component.h>
#include <components/componentmodel.h>
#include <core/packagemanagercore.h>
#include <foundation/consoleutils.h>
#include <foundation/loggingcategories.h>
#include <foundation/settings.h>
#include <foundation/utils.h>
#include <gui/packagemanagergui.h>
#include <gui/spacewidget.h>
#include <gui/treeitemdelegate.h>

#include <QtCore/QDir>
#include <QtCore/QLoggingCategory>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QStyle>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWizard>

namespace Ostra {

namespace {

// styleSummaryTree hides columns 1 to 4, so this one follows the name column on screen. The two
// places have to agree.
constexpr int SizeColumn = 5;

// The widgets of the summary, with the object names scripts look up.
struct ComponentSummaryForm
{
    // These pointers are null until setupUi has run. The widgets belong to the page through their
    // parents, so this struct deletes nothing.
    QVBoxLayout *mainVLayout = nullptr;
    QLabel *removeAllMsgLabel = nullptr;
    QWidget *installComponentsWidget = nullptr;
    QLabel *installMsgLabel = nullptr;
    QTreeView *installComponentsTreeview = nullptr;
    QWidget *uninstallComponentsWidget = nullptr;
    QLabel *uninstallMsgLabel = nullptr;
    QTreeView *uninstallComponentsTreeview = nullptr;

    void setupUi(QWidget *page);

private:
    static QTreeView *summaryTree(QWidget *parent, const char *name, QSizePolicy::Policy vertical);
    static QWidget *componentBlock(QWidget *parent, const char *name, const char *layoutName,
                                   QLabel **label, const char *labelName, QTreeView *tree);
};

QTreeView *ComponentSummaryForm::summaryTree(QWidget *parent, const char *name,
                                             QSizePolicy::Policy vertical)
{
    auto *tree = new QTreeView(parent);
    tree->setObjectName(QLatin1String(name));
    tree->setFrameShape(QFrame::NoFrame);
    // fitSummaryTreeHeight makes each tree as tall as its rows, so a scroll bar of its own would
    // have nothing to do.
    tree->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tree->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    tree->setAutoScroll(false);
    tree->setSelectionMode(QAbstractItemView::NoSelection);
    tree->setSizePolicy(QSizePolicy::Expanding, vertical);
    return tree;
}

// Builds a label above the given tree and hands the label back through the pointer argument, which
// must not be null. The tree changes parent and from then on belongs to the returned widget.
QWidget *ComponentSummaryForm::componentBlock(QWidget *parent, const char *name,
                                              const char *layoutName, QLabel **label,
                                              const char *labelName, QTreeView *tree)
{
    auto *widget = new QWidget(parent);
    widget->setObjectName(QLatin1String(name));
    auto *layout = new QVBoxLayout(widget);
    layout->setObjectName(QLatin1String(layoutName));
    QMargins margins = layout->contentsMargins();
    // Only the left margin is removed; the other three keep the values the style gave the layout.
    margins.setLeft(0);
    layout->setContentsMargins(margins);
    *label = new QLabel(widget);
    (*label)->setObjectName(QLatin1String(labelName));
    (*label)->setWordWrap(true);
    layout->addWidget(*label);
    tree->setParent(widget);
    layout->addWidget(tree);
    return widget;
}

void ComponentSummaryForm::setupUi(QWidget *page)
{
    mainVLayout = new QVBoxLayout(page);
    mainVLayout->setObjectName(QStringLiteral("mainVLayout"));
    QMargins margins = mainVLayout->contentsMargins();
    margins.setLeft(0);
    margins.setTop(0);
    mainVLayout->setContentsMargins(margins);

    auto *scrollArea = new QScrollArea(page);
    scrollArea->setObjectName(QStringLiteral("ComponentSummaryScrollArea"));
    scrollArea->setWidgetResizable(true);
    auto *contents = new QWidget;
    contents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    auto *scrollLayout = new QVBoxLayout(contents);
    scrollLayout->setObjectName(QStringLiteral("ScrollAreaLayout"));
    margins = scrollLayout->contentsMargins();
    margins.setTop(0);
    scrollLayout->setContentsMargins(margins);

    removeAllMsgLabel = new QLabel(contents);
    removeAllMsgLabel->setObjectName(QStringLiteral("RemoveAllMsgLabel"));
    removeAllMsgLabel->setWordWrap(true);
    scrollLayout->addWidget(removeAllMsgLabel);

    // The tree has to exist before its block, because componentBlock moves it below the label it
    // creates.
    installComponentsTreeview = summaryTree(contents, "InstallComponentsTreeview", QSizePolicy::Minimum);
    installComponentsWidget = componentBlock(contents, "InstallComponentsWidget", "verticalLayout_2",
                                             &installMsgLabel, "InstallMsgLabel",
                                             installComponentsTreeview);
    scrollLayout->addWidget(installComponentsWidget);

    uninstallComponentsTreeview = summaryTree(contents, "UninstallComponentsTreeview", QSizePolicy::Maximum);
    uninstallComponentsWidget = componentBlock(contents, "UninstallComponentsWidget", "verticalLayout_3",
                                               &uninstallMsgLabel, "UninstallMsgLabel",
                                               uninstallComponentsTreeview);
    scrollLayout->addWidget(uninstallComponentsWidget);
    // Takes up the spare height, so the blocks stay together at the top when the summary is short.
    scrollLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

    // The contents widget had no parent so far; the scroll area takes ownership of it, along with
    // the trees and labels inside.
    scrollArea->setWidget(contents);
    mainVLayout->addWidget(scrollArea);

    // A starting text only: showInstallSummary replaces it with the wording for the mode on each
    // visit, while the uninstall text below is kept.
    installMsgLabel->setText(QCoreApplication::translate("ComponentSummaryForm", "You are installing"));
    uninstallMsgLabel->setText(QCoreApplication::translate("ComponentSummaryForm", "You are uninstalling"));
}

void enlargeFont(QLabel *label, int pixels)
{
    QFont font = label->font();
    // pixelSize is -1 for a font given in points, so the size is then taken from the resolved
    // font. A resolved size of 13 with 3 added becomes 16.
    const int size = font.pixelSize() > 0 ? font.pixelSize()
                                           : QFontInfo(font).pixelSize();
    font.setPixelSize(size + pixels);
    label->setFont(font);
}

// Adds up the heights of all rows below parent, children included, and needs a tree that already
// has a model. The result is the height the rows take without scrolling.
int summedRowHeights(const QTreeView *tree, const QModelIndex &parent)
{
    int height = 0;
    const QAbstractItemModel *model = tree->model();
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        const QRect rect = tree->visualRect(index);
        // A row from top 0 to bottom 23 counts 23 - 0 + 1 = 24. A row under a collapsed parent has
        // the null rectangle, with bottom -1, and counts -1 - 0 + 1 = 0, so the tree has to be
        // expanded first.
        height += rect.bottom() - rect.top() + 1;
        height += summedRowHeights(tree, index);
    }
    return height;
}

} // namespace

// Holds the widgets and models behind the page. It is a QObject so that it can be the parent of
// the proxies and delegates and translate its own texts; it has no parent itself, and the page
// deletes it.
class ReadyForInstallationPagePrivate : public QObject
{
    Q_OBJECT

public:
    ReadyForInstallationPagePrivate(ReadyForInstallationPage *page, PackageManagerCore *core);

    bool refreshSummary();

private:
    ComponentModel *sourceModel() const;
    void showInstallSummary(const QString &message);
    void showUninstallSummary();
    void attachSummaryModel(ComponentSelectedProxyModel *proxy, QTreeView *tree, QWidget *widget);
    void refreshSummaryModel(ComponentSelectedProxyModel *proxy, QTreeView *tree, QWidget *widget);
    void styleSummaryTree(QTreeView *tree);
    void fitSummaryTreeHeight(QTreeView *tree);
    void showRemoveAllMessage();
    void setSpaceWidgetShown(bool show);

public:
    ComponentSummaryForm m_form;

private:
    ReadyForInstallationPage *m_page;
    PackageManagerCore *m_core;
    // Null until setSpaceWidgetShown is first called with true.
    SpaceWidget *m_spaceWidget = nullptr;
    // A proxy that is not null also means that its tree has been given its model and styled, so
    // later visits only refresh it.
    ComponentSelectedProxyModel *m_installProxy = nullptr;
    ComponentSelectedProxyModel *m_uninstallProxy = nullptr;
};

ReadyForInstallationPagePrivate::ReadyForInstallationPagePrivate(ReadyForInstallationPage *page,
                                                                 PackageManagerCore *core)
    : m_page(page)
    , m_core(core)
{
    m_form.setupUi(page);
    m_form.installComponentsWidget->hide();
    m_form.uninstallComponentsWidget->hide();
    enlargeFont(m_form.installMsgLabel, 3);
    enlargeFont(m_form.uninstallMsgLabel, 3);
    if (core->installerSettings().wizardShowPageList()) {
        // With the page list shown the left margin goes to 0, and the other sides use the style's
        // right margin.
        const int margin = page->style()->pixelMetric(QStyle::PM_LayoutRightMargin);
        m_form.mainVLayout->setContentsMargins(0, margin, margin, margin);
    }
}

ComponentModel *ReadyForInstallationPagePrivate::sourceModel() const
{
    return m_core->isUpdater() ? m_core->updaterComponentModel() : m_core->defaultComponentModel();
}

// Returns whether the page may be completed. It runs again on each visit, since the mode or the
// selection may have changed in between.
bool ReadyForInstallationPagePrivate::refreshSummary()
{
    // Everything is hidden first, so a block shown for another mode on an earlier visit does not
    // stay; each branch shows just what it needs.
    m_form.removeAllMsgLabel->hide();
    m_form.uninstallComponentsWidget->hide();
    m_form.installComponentsWidget->hide();

    QString buttonText;
    if (m_core->isUpdater()) {
        showInstallSummary(tr("You are updating"));
        buttonText = tr("U&pdate");
    } else if (m_core->isPackageManager()) {
        // The only mode that fills both trees, as one run can add some components and remove
        // others.
        showInstallSummary(tr("You are installing"));
        showUninstallSummary();
        buttonText = tr("U&pdate");
    } else if (m_core->isUninstaller()) {
        // Returns early: removing everything needs neither dependency resolution nor a space
        // check, so the page is complete at once.
        showRemoveAllMessage();
        m_page->setButtonText(QWizard::CommitButton, tr("U&ninstall"));
        setSpaceWidgetShown(false);
        return true;
    } else if (m_core->isOfflineGenerator()) {
        showInstallSummary(tr("You are including following packages"));
        buttonText = tr("Create Offline Installer");
    } else {
        showInstallSummary(tr("You are installing"));
        buttonText = tr("&Install");
    }
    m_page->setButtonText(QWizard::CommitButton, buttonText);

    // The result is kept instead of returned at once, so that the log entry, the space widget and
    // the space check also follow when resolution fails.
    const bool resolved = m_core->recalculateAllComponents();
    qCDebug(lcInstallerInstallLog).noquote() << htmlToString(m_core->dependencyResolutionHtml());

    setSpaceWidgetShown(true);
    // Called into a variable of its own, because as the right side of the && below it would be
    // skipped for unresolved dependencies and the space display would miss its update.
    const bool enoughSpace = m_core->verifyFreeDiskSpace();
    return resolved && enoughSpace;
}

void ReadyForInstallationPagePrivate::showInstallSummary(const QString &message)
{
    m_form.installMsgLabel->setText(message);
    if (!m_installProxy) {
        m_installProxy = new ComponentSelectedProxyModel(m_core, ComponentSelectedProxyModel::InstallMode, this);
        attachSummaryModel(m_installProxy, m_form.installComponentsTreeview, m_form.installComponentsWidget);
        return;
    }
    // Set again on each later visit, because the updater and the other modes use different
    // component models.
    m_installProxy->setSourceModel(sourceModel());
    refreshSummaryModel(m_installProxy, m_form.installComponentsTreeview, m_form.installComponentsWidget);
}

void ReadyForInstallationPagePrivate::showUninstallSummary()
{
    if (!m_uninstallProxy) {
        m_uninstallProxy = new ComponentSelectedProxyModel(m_core, ComponentSelectedProxyModel::UninstallMode, this);
        attachSummaryModel(m_uninstallProxy, m_form.uninstallComponentsTreeview,
                           m_form.uninstallComponentsWidget);
        return;
    }
    refreshSummaryModel(m_uninstallProxy, m_form.uninstallComponentsTreeview, m_form.uninstallComponentsWidget);
}

void ReadyForInstallationPagePrivate::attachSummaryModel(ComponentSelectedProxyModel *proxy,
                                                         QTreeView *tree, QWidget *widget)
{
    proxy->setSourceModel(sourceModel());
    tree->setModel(proxy);
    // The block was hidden by the caller and stays so when no component passes the filter, which
    // also keeps its heading off the page.
    if (proxy->rowCount() > 0)
        widget->show();
    // Has to follow setModel, as the header has no sections to size or hide before that, and to
    // precede the height, which counts expanded rows only.
    styleSummaryTree(tree);
    fitSummaryTreeHeight(tree);
}

void ReadyForInstallationPagePrivate::refreshSummaryModel(ComponentSelectedProxyModel *proxy,
                                                          QTreeView *tree, QWidget *widget)
{
    // The filter depends on name sets held by the core, not on data of the source model, so it has
    // to be told to run again.
    proxy->invalidate();
    if (proxy->rowCount() == 0) {
        widget->hide();
        return;
    }
    widget->show();
    // Rows that the new filtering brought in start out collapsed and would be left out of the
    // height.
    tree->expandAll();
    fitSummaryTreeHeight(tree);
}

void ReadyForInstallationPagePrivate::styleSummaryTree(QTreeView *tree)
{
    tree->setHeaderHidden(true);
    tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    // Otherwise the size column would grow as well and take room from the name column, which is
    // meant to stretch.
    tree->header()->setStretchLastSection(false);
    for (int column = 1; column <= 4; ++column)
        tree->hideColumn(column);
    tree->setIndentation(0);
    tree->setRootIsDecorated(false);
    tree->expandAll();
    // A view does not take ownership of its delegate, so this object is made the parent.
    tree->setItemDelegate(new TreeItemDelegate(this));
}

// Needs a model and expanded rows. Two visible rows of 24 pixels give 48, plus the header's
// height.
void ReadyForInstallationPagePrivate::fitSummaryTreeHeight(QTreeView *tree)
{
    // The tree shows all its rows; only the outer scroll area scrolls.
    tree->setFixedHeight(tree->header()->height() + summedRowHeights(tree, QModelIndex()));
}

void ReadyForInstallationPagePrivate::showRemoveAllMessage()
{
    // Both values go into a single arg call, so a "%2" inside the product name is not mistaken for
    // the place of the directory.
    m_form.removeAllMsgLabel->setText(
        tr("All required information is now available to begin removing %1 from your computer.<br>"
           "<font color=\"red\">The program directory %2 will be deleted completely</font>, "
           "including all content in that directory!")
            .arg(m_page->configuredProductName(),
                 QDir::toNativeSeparators(QDir(m_core->value(QStringLiteral("TargetDir"))).absolutePath())));
    m_form.removeAllMsgLabel->show();
}

void ReadyForInstallationPagePrivate::setSpaceWidgetShown(bool show)
{
    // Hiding does not create the widget, so an uninstaller that never showed it has none.
    if (!show) {
        if (m_spaceWidget)
            m_spaceWidget->hide();
        return;
    }
    if (m_spaceWidget) {
        m_spaceWidget->show();
        // A widget kept from an earlier visit still shows the requirement of that time.
        m_spaceWidget->updateSpaceRequiredText();
        return;
    }
    // The new widget follows availableSpaceChanged, which the space check
    // emits right after.
    m_spaceWidget = new SpaceWidget(m_core, true, m_page);
    m_form.mainVLayout->addWidget(m_spaceWidget);
    m_spaceWidget->show();
}

ReadyForInstallationPage::ReadyForInstallationPage(PackageManagerCore *core)
    : PackageManagerPage(core)
    , d(new ReadyForInstallationPagePrivate(this, core))
{
    setPixmap(QWizard::WatermarkPixmap, QPixmap());
    setObjectName(QStringLiteral("ReadyForInstallationPage"));
    setTitleColored(tr("Installation Summary"));
    setCommitPage(true);
}

ReadyForInstallationPage::~ReadyForInstallationPage()
{
    // Takes the proxies and delegates with it while the trees still exist; those are children of
    // the page and go later, in the base destructor.
    delete d;
}

void ReadyForInstallationPage::enterPage()
{
    setCompleteFlag(d->refreshSummary());
}

void ReadyForInstallationPage::leavePage()
{
    if (auto *gui = qobject_cast<PackageManagerGui *>(wizard()))
        setButtonText(QWizard::CommitButton, gui->defaultButtonText(QWizard::CommitButton));
}

// -- ComponentSelectedProxyModel

ComponentSelectedProxyModel::ComponentSelectedProxyModel(PackageManagerCore *core, int mode,
                                                         QObject *parent)
    : QSortFilterProxyModel(parent)
    , m_core(core)
    , installMode(mode)
{
    // Keeps a parent row when a row below it is accepted, so a component deep in the tree stays
    // reachable even if its parents are not affected themselves.
    setRecursiveFilteringEnabled(true);
}

QSet<QString> ComponentSelectedProxyModel::affectedNames() const
{
    if (installMode == InstallMode)
        return m_core->componentSetToInstall();
    if (installMode == UninstallMode)
        return m_core->componentSetToUninstall();
    return {};
}

bool ComponentSelectedProxyModel::hasAffectedDescendant(const Component *component,
                                                        const QSet<QString> &names) const
{
    // A parent that is not installed is not counted for its children's sake; it can still appear
    // through the recursive filtering, but without a size.
    if (!component->isInstalled())
        return false;
    const QList<Component *> descendants = component->descendantComponents();
    // Looks at the whole subtree rather than direct children; a component without descendants
    // gives false.
    return std::any_of(descendants.cbegin(), descendants.cend(), [&names](const Component *descendant) {
        return names.contains(descendant->name());
    });
}

// The one test behind both the filter and the size column, so the two cannot disagree. It returns
// null for an unknown mode, a source that is not a ComponentModel, an index without a component,
// and a component the run does not touch.
Component *ComponentSelectedProxyModel::acceptedComponent(const QModelIndex &sourceIndex) const
{
    if (installMode != InstallMode && installMode != UninstallMode)
        return nullptr;
    auto *model = qobject_cast<ComponentModel *>(sourceModel());
    if (!model)
        return nullptr;
    Component *component = model->componentFromIndex(sourceIndex);
    if (!component)
        return nullptr;
    const QSet<QString> names = affectedNames();
    if (names.contains(component->name()) || hasAffectedDescendant(component, names))
        return component;
    return nullptr;
}

bool ComponentSelectedProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    // No source model means no rows; the index call below would otherwise go through a null
    // pointer.
    if (!sourceModel())
        return false;
    return acceptedComponent(sourceModel()->index(sourceRow, 0, sourceParent)) != nullptr;
}

QVariant ComponentSelectedProxyModel::data(const QModelIndex &index, int role) const
{
    if (index.column() != SizeColumn)
        return QSortFilterProxyModel::data(index, role);

    // The index belongs to this proxy, while the component lookup needs one of the source model.
    // Column 0 is used there, the same column filterAcceptsRow passes.
    const QModelIndex source = mapToSource(index);
    const Component *component = source.isValid()
        ? acceptedComponent(source.siblingAtColumn(0)) : nullptr;
    // A parent kept only by the recursive filtering ends here, so its size cell stays empty.
    if (!component)
        return QVariant();
    // The mode decides which size is asked for. A value other than the two modes cannot get this
    // far, because acceptedComponent has already returned null.
    const auto action = installMode == InstallMode ? ComponentModelHelper::Install
                                                   : ComponentModelHelper::Uninstall;
    return formatByteSize(qint64(component->uncompressedSizeForAction(action)), 2);
}

} // namespace Ostra

#include "readyforinstallationpage.moc"
