#include <gui/packagemanagergui.h>

#include <components/component.h>
#include <components/scriptengine.h>
#include <core/packagemanagercore.h>
#include <foundation/errors.h>
#include <foundation/loggingcategories.h>
#include <foundation/messageboxhandler.h>
#include <foundation/settings.h>
#include <foundation/utils.h>
#include <gui/dynamicinstallerpage.h>
#include <gui/packagemanagerpage.h>

#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QStringListModel>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QKeySequence>
#include <QtGui/QScreen>
#include <QtGui/QShowEvent>
#include <QtGui/QTextDocument>
#include <QtQml/QJSValue>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QStyle>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace Ostra {

class PackageManagerGuiPrivate
{
public:
    explicit PackageManagerGuiPrivate(PackageManagerGui *wizard)
        : q(wizard)
        , m_buttonTypeNames {
              { QWizard::BackButton, QStringLiteral("QWizard::BackButton") },
              { QWizard::NextButton, QStringLiteral("QWizard::NextButton") },
              { QWizard::CommitButton, QStringLiteral("QWizard::CommitButton") },
              { QWizard::FinishButton, QStringLiteral("QWizard::FinishButton") },
              { QWizard::CancelButton, QStringLiteral("QWizard::CancelButton") },
              { QWizard::HelpButton, QStringLiteral("QWizard::HelpButton") },
              { QWizard::CustomButton1, QStringLiteral("QWizard::CustomButton1") },
              { QWizard::CustomButton2, QStringLiteral("QWizard::CustomButton2") },
              { QWizard::CustomButton3, QStringLiteral("QWizard::CustomButton3") },
              { QWizard::Stretch, QStringLiteral("QWizard::Stretch") } }
    {
    }

    QString buttonTypeName(QWizard::WizardButton button) const
    {
        return m_buttonTypeNames.value(button, QStringLiteral("unknown button"));
    }

    PackageManagerGui *q;
    int m_currentId = -1;
    // The sizes QWizard gave the header and its subtitle, kept while the
    // header gives way to a narrow window (the subtitle's minimum as set
    // last tells whether QWizard has set them anew since).
    struct HeaderSizes
    {
        QSize label;
        QSize header;
        int headerMaximumHeight = -1;
    };
    HeaderSizes m_headerGiven;
    QSize m_subtitleSet;
    QSize m_headerSet;
    QPointer<QWidget> m_headerFitted;
    bool m_modified = false;
    bool m_autoSwitchPage = true;
    bool m_showSettingsButton = false;
    bool m_showRetryButton = false;
    bool m_silent = false;
    // Where the run of this wizard pass stands: cancelling means something
    // else before, during and after it.
    enum class Run { NotStarted, Running, RunningUncancelable, Ended };
    Run m_run = Run::NotStarted;
    QHash<int, QWizardPage *> m_defaultPages;
    QHash<int, QString> m_defaultButtonText;
    QJSValue m_controlScriptContext;
    QHash<QWizard::WizardButton, QString> m_buttonTypeNames;
};

namespace {

// The side list's text of a page without page-list text and without title:
// "ComponentSelectionPage" becomes "Component Selection".
QString pageListTextFromObjectName(QString name)
{
    name.remove(QStringLiteral("Page"), Qt::CaseInsensitive);
    static const QRegularExpression words(QStringLiteral("(.)([A-Z][a-z]+)"));
    static const QRegularExpression camel(QStringLiteral("([a-z0-9])([A-Z])"));
    name.replace(words, QStringLiteral("\\1 \\2"));
    name.replace(camel, QStringLiteral("\\1 \\2"));
    return name;
}

} // namespace

PackageManagerGui::PackageManagerGui(PackageManagerCore *core, QWidget *parent)
    : QWizard(parent)
    , d(new PackageManagerGuiPrivate(this))
    , m_core(core)
{
    const Settings &settings = core->installerSettings();
    const QString title = core->value(QStringLiteral("Title"));
    setWindowTitle(core->isInstaller() ? tr("%1 Setup").arg(title) : tr("Maintain %1").arg(title));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowIcon(QIcon(settings.installerWindowIcon()));

    if (!settings.wizardShowPageList()) {
        QString background = settings.background();
        selectHighDpiImagePath(background);
        setPixmap(QWizard::BackgroundPixmap, QPixmap(background));
    }

    setWizardStyle(QWizard::ModernStyle);
    setSizeGripEnabled(true);
    if (!settings.wizardStyle().isEmpty())
        setWizardStyle(wizardStyleFromName(settings.wizardStyle()));

    const QString styleSheetPath = settings.styleSheet();
    if (!styleSheetPath.isEmpty()) {
        QFile styleSheet(styleSheetPath);
        if (!styleSheet.exists()) {
            qCWarning(lcDeveloperBuild) << "A style sheet file is specified, but it does not exist.";
        } else if (!styleSheet.open(QIODevice::ReadOnly)) {
            qCWarning(lcDeveloperBuild) << "The specified style sheet file can not be opened.";
        } else {
            qApp->setStyleSheet(QString::fromLatin1(styleSheet.readAll()));
        }
    }

    setOption(QWizard::NoBackButtonOnStartPage);
    setOption(QWizard::NoBackButtonOnLastPage);

    if (settings.wizardShowPageList()) {
        auto *sideWidget = new QWidget(this);
        sideWidget->setObjectName(QStringLiteral("SideWidget"));

        m_pageListWidget = new QListWidget(sideWidget);
        m_pageListWidget->setObjectName(QStringLiteral("PageListWidget"));
        m_pageListWidget->viewport()->setAutoFillBackground(false);
        m_pageListWidget->setFrameShape(QFrame::NoFrame);
        m_pageListWidget->setMinimumWidth(200);
        m_pageListWidget->setFocusPolicy(Qt::NoFocus);
        m_pageListWidget->setSelectionMode(QAbstractItemView::NoSelection);
        m_pageListWidget->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        m_pageListWidget->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_pageListWidget->installEventFilter(this);

        auto *layout = new QVBoxLayout(sideWidget);
        layout->setContentsMargins(0, 0, 0, 0);

        QString pixmapPath = settings.pageListPixmap();
        if (!pixmapPath.isEmpty()) {
            selectHighDpiImagePath(pixmapPath);
            const QPixmap pixmap(pixmapPath);
            auto *label = new QLabel(sideWidget);
            label->setObjectName(QStringLiteral("PageListPixmapLabel"));
            label->setPixmap(pixmap);
            label->setMinimumWidth(pixmap.width());
            layout->addWidget(label);
        }
        layout->addWidget(m_pageListWidget);
        setSideWidget(sideWidget);
    }

    // Key presses for the wizard's disabled buttons are looked at before
    // the focused field gets them.
    qApp->installEventFilter(this);

    connect(this, &QDialog::rejected, this, &PackageManagerGui::cancelUnfinishedRun);
    // Direct, so that the state is known before any script hears of the run.
    const auto runStarted = [this] { d->m_run = PackageManagerGuiPrivate::Run::Running; };
    const auto runEnded = [this] { d->m_run = PackageManagerGuiPrivate::Run::Ended; };
    connect(core, &PackageManagerCore::installationStarted, this, runStarted);
    connect(core, &PackageManagerCore::offlineGenerationStarted, this, runStarted);
    // Undoing a removal half way would leave files that no list knows of.
    connect(core, &PackageManagerCore::uninstallationStarted, this,
            [this] { d->m_run = PackageManagerGuiPrivate::Run::RunningUncancelable; });
    connect(core, &PackageManagerCore::installationFinished, this, runEnded);
    connect(core, &PackageManagerCore::offlineGenerationFinished, this, runEnded);
    connect(core, &PackageManagerCore::uninstallationFinished, this, runEnded);
    connect(this, &PackageManagerGui::interrupted, core, &PackageManagerCore::interrupt);
    connect(core, &PackageManagerCore::installationFinished, this,
            &PackageManagerGui::showFinishedPage, Qt::QueuedConnection);
    connect(core, &PackageManagerCore::offlineGenerationFinished, this,
            &PackageManagerGui::showFinishedPage, Qt::QueuedConnection);
    connect(core, &PackageManagerCore::uninstallationFinished, this,
            &PackageManagerGui::showFinishedPage, Qt::QueuedConnection);
    connect(this, &QWizard::currentIdChanged, this, &PackageManagerGui::onCurrentIdChanged);
    connect(this, &QWizard::currentIdChanged, core, &PackageManagerCore::currentPageChanged);
    connect(button(QWizard::FinishButton), &QAbstractButton::clicked, this,
            &PackageManagerGui::finishButtonClicked);
    connect(button(QWizard::FinishButton), &QAbstractButton::clicked, core,
            &PackageManagerCore::finishButtonClicked);
    connect(this, &PackageManagerGui::languageChanged, core, &PackageManagerCore::languageChanged,
            Qt::QueuedConnection);
    connect(this, &PackageManagerGui::languageChanged, this, &PackageManagerGui::onLanguageChanged,
            Qt::QueuedConnection);
    connect(core, &PackageManagerCore::wizardPageInsertionRequested, this,
            &PackageManagerGui::wizardPageInsertionRequested);
    connect(core, &PackageManagerCore::wizardPageRemovalRequested, this,
            &PackageManagerGui::wizardPageRemovalRequested);
    connect(core, &PackageManagerCore::wizardWidgetInsertionRequested, this,
            &PackageManagerGui::wizardWidgetInsertionRequested);
    connect(core, &PackageManagerCore::wizardWidgetRemovalRequested, this,
            &PackageManagerGui::wizardWidgetRemovalRequested);
    connect(core, &PackageManagerCore::wizardPageVisibilityChangeRequested, this,
            &PackageManagerGui::wizardPageVisibilityChangeRequested, Qt::QueuedConnection);
    connect(core, &PackageManagerCore::setValidatorForCustomPageRequested, this,
            &PackageManagerGui::setValidatorForCustomPageRequested);
    connect(core, &PackageManagerCore::setAutomatedPageSwitchEnabled, this,
            &PackageManagerGui::setAutomatedPageSwitchEnabled);
    connect(this, &QWizard::customButtonClicked, this, &PackageManagerGui::customButtonClicked);

    storeDefaultButtonTexts();

    core->setGuiObject(this);

    QTimer::singleShot(30, this, &PackageManagerGui::setMaxSize);
}

PackageManagerGui::~PackageManagerGui()
{
    m_core->setGuiObject(nullptr);
    delete d;
}

QWizard::WizardStyle PackageManagerGui::wizardStyleFromName(const QString &name)
{
    if (name == QLatin1String("Classic"))
        return QWizard::ClassicStyle;
    if (name == QLatin1String("Mac"))
        return QWizard::MacStyle;
    if (name == QLatin1String("Aero"))
        return QWizard::AeroStyle;
    return QWizard::ModernStyle;
}

void PackageManagerGui::storeDefaultButtonTexts()
{
    d->m_defaultButtonText.clear();
    for (int i = QWizard::BackButton; i <= QWizard::HelpButton; ++i)
        d->m_defaultButtonText.insert(i, buttonText(QWizard::WizardButton(i)));
}

QString PackageManagerGui::defaultButtonText(int wizardButton) const
{
    return d->m_defaultButtonText.value(wizardButton);
}

void PackageManagerGui::onLanguageChanged()
{
    storeDefaultButtonTexts();
}

bool PackageManagerGui::event(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        emit languageChanged();
    return QWizard::event(event);
}

// -- control script

void PackageManagerGui::loadControllerScript(const QString &fileName)
{
    d->m_controlScriptContext =
        m_core->controlScriptEngine()->loadScriptObject(QStringLiteral("Controller"), fileName);
    qCDebug(lcInstallerInstallLog) << "Loaded control script" << fileName;
}

void PackageManagerGui::callPageCallback(int pageId)
{
    if (auto *page = qobject_cast<PackageManagerPage *>(this->page(pageId)))
        invokeControlScriptFunction(page->objectName() + QLatin1String("Callback"));
}

void PackageManagerGui::invokeControlScriptFunction(const QString &name)
{
    if (d->m_controlScriptContext.isUndefined())
        return;
    try {
        const QJSValue result =
            m_core->controlScriptEngine()->invokeScriptFunction(d->m_controlScriptContext, name);
        if (result.isUndefined())
            qCDebug(lcDeveloperBuild) << "Control script callback" << name << "does not exist.";
    } catch (const Error &error) {
        qCritical().noquote() << error.message();
    }
}

// -- page change

void PackageManagerGui::onCurrentIdChanged(int newId)
{
    // A restart, or going back from a failed run, begins a new pass. The
    // change to -1 is QWizard's reset on closing, which ends no run.
    if (newId != -1 && newId < PackageManagerCore::PerformInstallation)
        d->m_run = PackageManagerGuiPrivate::Run::NotStarted;
    const int oldId = d->m_currentId;
    if (auto *oldPage = qobject_cast<PackageManagerPage *>(page(oldId))) {
        oldPage->leavePage();
        emit oldPage->left();
    }

    d->m_currentId = newId;
    if (auto *newPage = qobject_cast<PackageManagerPage *>(page(newId))) {
        newPage->enterPage();
        keepHeader(newPage);
        updatePageListWidget();
        emit newPage->entered();
    }

    updateRetryButton();
    fitHeaderToWidth();
    callPageCallback(newId);
    emit currentPageChanged(oldId, newId);
}

void PackageManagerGui::updatePageListWidget()
{
    if (!m_core->installerSettings().wizardShowPageList() || !m_pageListWidget)
        return;

    m_pageListWidget->clear();
    const QList<int> ids = pageIds();
    for (const int id : ids) {
        auto *page = qobject_cast<PackageManagerPage *>(this->page(id));
        if (!page || !page->isShownOnPageList())
            continue;

        QString text = page->pageListText();
        if (text.isEmpty() && !page->title().isEmpty()) {
            QTextDocument document;
            document.setHtml(page->title());
            text = document.toPlainText().trimmed();
        }
        if (text.isEmpty())
            text = pageListTextFromObjectName(page->objectName());

        auto *item = new QListWidgetItem(text, m_pageListWidget);
        item->setSizeHint(QSize(m_pageListWidget->width(), 30));
        if (id == d->m_currentId) {
            QFont font = item->font();
            font.setBold(true);
            item->setFont(font);
            m_pageListWidget->setCurrentItem(item);
        } else {
            item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
        }
    }
    fitPageList();
}

void PackageManagerGui::fitPageList()
{
    if (!m_pageListWidget)
        return;
    // The list keeps its full width down to the default window width; in a
    // narrower window it gives way, down to what its texts need, so that the
    // page keeps room for its own texts.
    constexpr int fullWidth = 200;
    QFont bold = m_pageListWidget->font();
    bold.setBold(true);
    // Item views measure with fractional advances and elide a text that
    // needs part of a pixel more.
    const QFontMetricsF metrics(bold);
    const int textMargin = m_pageListWidget->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr,
                                                                  m_pageListWidget) + 1;
    int textsWidth = 0;
    for (int row = 0; row < m_pageListWidget->count(); ++row)
        textsWidth = std::max(textsWidth, int(std::ceil(metrics.horizontalAdvance(m_pageListWidget->item(row)->text()))) + 1);
    textsWidth += 2 * textMargin + 2 * m_pageListWidget->frameWidth();

    const int shortfall = std::max(0, m_core->installerSettings().wizardDefaultWidth() - width());
    const int listWidth = std::max(std::min(fullWidth, textsWidth), fullWidth - shortfall);
    m_pageListWidget->setMinimumWidth(listWidth);
    // QWizard hands spare room to the side column first: the page needs it.
    QWidget *side = m_pageListWidget->parentWidget();
    int sideWidth = listWidth;
    if (const auto *pixmapLabel = side->findChild<QLabel *>(QStringLiteral("PageListPixmapLabel")))
        sideWidth = std::max(sideWidth, pixmapLabel->minimumWidth());
    side->setMaximumWidth(shortfall > 0 ? sideWidth : QWIDGETSIZE_MAX);
}

QLabel *PackageManagerGui::headerSubtitleLabel() const
{
    const QWizardPage *page = currentPage();
    if (!page || page->subTitle().isEmpty())
        return nullptr;
    const QList<QLabel *> labels = findChildren<QLabel *>();
    for (QLabel *label : labels) {
        if (label->wordWrap() && label->text() == page->subTitle() && label->parentWidget()
            && label->parentWidget()->layout() && !isPageOrSideWidget(label)) {
            return label;
        }
    }
    return nullptr;
}

void PackageManagerGui::fitHeaderToWidth()
{
    // QWizard gives the subtitle a minimum width of up to 512 pixels, so that
    // it does not wrap into many short lines, and the header a minimum and
    // maximum size from that; in a narrower window the header would then
    // run out of the window. The subtitle and the header give way by what is
    // missing, and the header grows by the lines the subtitle gains.
    QLabel *label = headerSubtitleLabel();
    if (!label)
        return;
    QWidget *header = label->parentWidget();
    PackageManagerGuiPrivate::HeaderSizes &given = d->m_headerGiven;
    if (given.headerMaximumHeight < 0)
        given.headerMaximumHeight = header->maximumHeight();
    if (label->minimumSize() != d->m_subtitleSet || header->minimumSize() != d->m_headerSet) {
        // QWizard has set the sizes anew for another title or subtitle.
        given.label = label->minimumSize();
        given.header = header->minimumSize();
    }
    d->m_headerFitted = header;

    label->ensurePolished();
    const int layoutMinimum = header->layout()->minimumSize().width() + given.label.width()
        - label->minimumWidth();
    const int missing = std::max(given.header.width(), layoutMinimum) + header->mapTo(this, QPoint()).x()
        - width();
    if (missing <= 0) {
        restoreHeader();
        return;
    }
    constexpr int narrowest = 120;
    const int labelWidth = std::max(narrowest, given.label.width() - missing);
    // QLabel measures its height at no less than its minimum width.
    label->setMinimumWidth(labelWidth);
    const int labelHeight = label->heightForWidth(labelWidth);
    label->setMinimumHeight(labelHeight);
    const int moreHeight = std::max(0, labelHeight - given.label.height());
    const QSize headerMinimum(std::max(given.header.width(), layoutMinimum) - (given.label.width() - labelWidth),
                              given.header.height() + moreHeight);
    header->setMinimumSize(headerMinimum);
    header->setMaximumHeight(std::max(given.headerMaximumHeight, headerMinimum.height()));
    d->m_subtitleSet = label->minimumSize();
    d->m_headerSet = header->minimumSize();
}

void PackageManagerGui::restoreHeader()
{
    // QWizard measures the next subtitle with the sizes it gave, not with
    // those of a narrow window.
    QWidget *header = d->m_headerFitted;
    if (!header)
        return;
    const PackageManagerGuiPrivate::HeaderSizes &given = d->m_headerGiven;
    for (QLabel *label : header->findChildren<QLabel *>(Qt::FindDirectChildrenOnly)) {
        if (label->minimumSize() == d->m_subtitleSet)
            label->setMinimumSize(given.label);
    }
    header->setMinimumSize(given.header);
    header->setMaximumHeight(given.headerMaximumHeight);
    d->m_subtitleSet = given.label;
    d->m_headerSet = given.header;
}

void PackageManagerGui::initializePage(int id)
{
    restoreHeader();
    QWizard::initializePage(id);
}

void PackageManagerGui::cleanupPage(int id)
{
    restoreHeader();
    QWizard::cleanupPage(id);
}

bool PackageManagerGui::isPageOrSideWidget(const QWidget *widget) const
{
    for (const QWidget *parent = widget; parent && parent != this; parent = parent->parentWidget()) {
        if (qobject_cast<const QWizardPage *>(parent) || parent == sideWidget())
            return true;
    }
    return false;
}

bool PackageManagerGui::isMnemonicOfDisabledButton(QObject *receiver, const QKeyEvent *event) const
{
    if (!(event->modifiers() & Qt::AltModifier))
        return false;
    const auto *widget = qobject_cast<const QWidget *>(receiver);
    if (!widget || widget->window() != this)
        return false;
    const QKeySequence pressed(event->keyCombination());
    for (int which = QWizard::BackButton; which <= QWizard::CustomButton3; ++which) {
        const QAbstractButton *wizardButton = button(QWizard::WizardButton(which));
        if (wizardButton && !wizardButton->isEnabled()
            && QKeySequence::mnemonic(wizardButton->text()).matches(pressed) == QKeySequence::ExactMatch) {
            return true;
        }
    }
    return false;
}

bool PackageManagerGui::eventFilter(QObject *watched, QEvent *event)
{
    // The mnemonic of a disabled button does nothing: the key must not
    // reach the field that has the focus either.
    if (event->type() == QEvent::KeyPress && isMnemonicOfDisabledButton(watched, static_cast<QKeyEvent *>(event)))
        return true;
    // Items as wide as the list, also after it gave way.
    if (watched == m_pageListWidget && event->type() == QEvent::Resize) {
        for (int row = 0; row < m_pageListWidget->count(); ++row)
            m_pageListWidget->item(row)->setSizeHint(QSize(m_pageListWidget->width(), 30));
    }
    return QWizard::eventFilter(watched, event);
}

void PackageManagerGui::resizeEvent(QResizeEvent *event)
{
    QWizard::resizeEvent(event);
    fitPageList();
    fitHeaderToWidth();
}

// -- cancel

void PackageManagerGui::reject()
{
    cancelButtonClicked();
}

void PackageManagerGui::cancelButtonClicked()
{
    // Escape and closing the window arrive here too, also while the Cancel
    // button is disabled: a removal under way is never stopped half way.
    if (d->m_run == PackageManagerGuiPrivate::Run::RunningUncancelable)
        return;
    const int id = currentId();
    if (id == PackageManagerCore::Introduction || id == PackageManagerCore::InstallationFinished) {
        // The finished page only follows a run, whose result stays.
        if (id == PackageManagerCore::InstallationFinished)
            d->m_run = PackageManagerGuiPrivate::Run::Ended;
        m_core->setRestartWizardRequested(false);
        QDialog::reject();
        return;
    }

    auto *page = qobject_cast<PackageManagerPage *>(currentPage());
    const int status = m_core->status();
    // A run that has ended has nothing left to interrupt.
    const bool interrupting = page && page->cancelInterruptsOperation()
        && d->m_run != PackageManagerGuiPrivate::Run::Ended
        && status != PackageManagerCore::Canceled && status != PackageManagerCore::Failure;

    QString question;
    if (interrupting) {
        question = m_core->isUninstaller() ? tr("Do you want to cancel the removal process?")
                                           : tr("Do you want to cancel the installation process?");
    } else {
        question = tr("Do you want to quit the installer application?");
        if (m_core->isUninstaller())
            question = tr("Do you want to quit the uninstaller application?");
        if (m_core->isMaintenanceMode())
            question = tr("Do you want to quit the maintenance application?");
    }

    const QMessageBox::StandardButton answer = MessageBoxHandler::showQuestion(
        MessageBoxHandler::defaultParentWidget(), QStringLiteral("cancelInstallation"),
        tr("%1 Question").arg(m_core->value(QStringLiteral("Title"))), question,
        QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    if (interrupting)
        emit interrupted();
    else
        QDialog::reject();
}

void PackageManagerGui::cancelUnfinishedRun()
{
    // Closing after the run keeps what it did and how it ended: a finished
    // installation is neither rolled back nor reported as cancelled.
    if (d->m_run != PackageManagerGuiPrivate::Run::Ended)
        m_core->setCanceled();
}

void PackageManagerGui::rejectWithoutPrompt()
{
    QDialog::reject();
}

// -- buttons

void PackageManagerGui::updateButtonLayout()
{
    QList<QWizard::WizardButton> layout(12, QWizard::NoButton);
    if (testOption(QWizard::HaveHelpButton) && !testOption(QWizard::HelpButtonOnRight))
        layout[0] = QWizard::HelpButton;
    if (testOption(QWizard::HaveCustomButton1)) {
        layout[1] = QWizard::CustomButton1;
        layout[2] = QWizard::Stretch;
    } else {
        layout[1] = QWizard::Stretch;
    }
    if (testOption(QWizard::HaveCustomButton2))
        layout[3] = QWizard::CustomButton2;
    if (testOption(QWizard::HaveCustomButton3))
        layout[4] = QWizard::CustomButton3;
    const bool cancel = !testOption(QWizard::NoCancelButton);
    if (cancel && testOption(QWizard::CancelButtonOnLeft))
        layout[5] = QWizard::CancelButton;
    layout[6] = QWizard::BackButton;
    layout[7] = QWizard::NextButton;
    layout[8] = QWizard::CommitButton;
    layout[9] = QWizard::FinishButton;
    if (cancel && !testOption(QWizard::CancelButtonOnLeft))
        layout[10] = QWizard::CancelButton;
    if (testOption(QWizard::HaveHelpButton) && testOption(QWizard::HelpButtonOnRight))
        layout[11] = QWizard::HelpButton;

    setOption(QWizard::NoBackButtonOnLastPage);
    setOption(QWizard::NoBackButtonOnStartPage);
    setButtonLayout(layout);
}

void PackageManagerGui::showSettingsButton(bool show)
{
    m_core->setValue(QStringLiteral("ShowSettingsButton"), QString::number(show ? 1 : 0));
    setSettingsButtonShown(show);
}

void PackageManagerGui::showSettingsButtonForPage(bool show)
{
    if (!m_core->value(QStringLiteral("ShowSettingsButton")).isEmpty())
        return;
    setSettingsButtonShown(show);
}

void PackageManagerGui::setSettingsButtonShown(bool show)
{
    if (d->m_showSettingsButton == show)
        return;
    setOption(QWizard::HaveCustomButton1, show);
    setButtonText(QWizard::CustomButton1, tr("&Settings"));
    button(QWizard::CustomButton1)
        ->setToolTip(tr("Specify proxy settings and configure repositories for add-on components."));
    updateButtonLayout();
    d->m_showSettingsButton = show;
}

void PackageManagerGui::setSettingsButtonEnabled(bool enable)
{
    if (QAbstractButton *settings = button(QWizard::CustomButton1))
        settings->setEnabled(enable);
}

void PackageManagerGui::customButtonClicked(int which)
{
    if (which == QWizard::CustomButton1 && d->m_showSettingsButton)
        emit settingsButtonClicked();
    else if (which == QWizard::CustomButton2 && d->m_showRetryButton)
        retryFailedRun();
}

// -- failed runs

bool PackageManagerGui::canRetryFailedRun() const
{
    return d->m_run == PackageManagerGuiPrivate::Run::Ended
        && m_core->status() == PackageManagerCore::Failure;
}

void PackageManagerGui::updateRetryButton()
{
    // QWizard's own Back cannot pass the commit page of the run; a button
    // of ours in its place leads back instead.
    // A maintenance tool whose restart page follows already has Restart.
    const bool restartOffered = !m_core->isInstaller() && page(PackageManagerCore::InstallationFinished + 1);
    const bool show = currentId() == PackageManagerCore::InstallationFinished && canRetryFailedRun()
        && !restartOffered;
    if (show == d->m_showRetryButton)
        return;
    d->m_showRetryButton = show;
    setOption(QWizard::HaveCustomButton2, show);
    if (show) {
        setButtonText(QWizard::CustomButton2, defaultButtonText(QWizard::BackButton));
        button(QWizard::CustomButton2)->setObjectName(QStringLiteral("RetryBackButton"));
        button(QWizard::CustomButton2)->setToolTip(tr("Go back, change the settings and try again."));
    }
    updateButtonLayout();
}

void PackageManagerGui::retryFailedRun()
{
    if (!canRetryFailedRun())
        return;
    m_core->reset();
    if (!page(PackageManagerCore::TargetDirectory)) {
        // The controller writes the tool, resets the core and fetches again.
        emit gotRestarted();
        return;
    }

    const int start = startId();
    setStartId(PackageManagerCore::TargetDirectory);
    restart();
    setStartId(start);
    // The finished page of an installer took the Cancel button away.
    setOption(QWizard::NoCancelButton, false);
    updateButtonLayout();
    if (QAbstractButton *cancel = button(QWizard::CancelButton)) {
        cancel->setEnabled(true);
        cancel->setVisible(true);
    }
}

// -- script operations

QAbstractButton *PackageManagerGui::scriptButton(int wizardButton)
{
    if (wizardButton == QWizard::FinishButton && currentId() == PackageManagerCore::InstallationFinished
        && !m_core->isInstaller() && !m_core->isUninstaller()) {
        wizardButton = QWizard::CancelButton;
    }
    QAbstractButton *found = button(QWizard::WizardButton(wizardButton));
    if (!found) {
        qCWarning(lcDeveloperBuild) << "Button with type: "
            << d->buttonTypeName(QWizard::WizardButton(wizardButton)) << "not found!";
    }
    return found;
}

void PackageManagerGui::clickButton(int wizardButton, int delayInMs)
{
    if (QAbstractButton *found = scriptButton(wizardButton))
        QTimer::singleShot(delayInMs, found, &QAbstractButton::click);
}

bool PackageManagerGui::isButtonEnabled(int wizardButton)
{
    QAbstractButton *found = scriptButton(wizardButton);
    return found && found->isEnabled();
}

void PackageManagerGui::clickButtonByObjectName(const QString &objectName, int delayInMs)
{
    if (auto *found = findChild<QAbstractButton *>(objectName))
        QTimer::singleShot(delayInMs, found, &QAbstractButton::click);
    else
        qCWarning(lcDeveloperBuild) << "Button with objectname: " << objectName << "not found!";
}

void PackageManagerGui::setWizardPageButtonText(int pageId, int buttonId, const QString &buttonText)
{
    if (auto *page = qobject_cast<PackageManagerPage *>(this->page(pageId)))
        page->setButtonText(QWizard::WizardButton(buttonId), buttonText);
}

QWidget *PackageManagerGui::pageById(int id) const
{
    return page(id);
}

QWidget *PackageManagerGui::pageByObjectName(const QString &name) const
{
    const QList<int> ids = pageIds();
    for (const int id : ids) {
        auto *candidate = qobject_cast<PackageManagerPage *>(page(id));
        if (candidate && candidate->objectName() == name)
            return candidate;
    }
    qCDebug(lcDeveloperBuild) << "No page found for object name" << name;
    return nullptr;
}

QWidget *PackageManagerGui::currentPageWidget() const
{
    return currentPage();
}

QWidget *PackageManagerGui::pageWidgetByObjectName(const QString &name) const
{
    QWidget *found = pageByObjectName(name);
    if (!found) {
        qCDebug(lcDeveloperBuild) << "No page found for object name" << name;
        return nullptr;
    }
    if (auto *dynamicPage = qobject_cast<DynamicInstallerPage *>(found))
        return dynamicPage->widget();
    return found;
}

void PackageManagerGui::setTextItems(QObject *object, const QStringList &items)
{
    if (auto *comboBox = qobject_cast<QComboBox *>(object)) {
        comboBox->setModel(new QStringListModel(items, comboBox));
        return;
    }
    if (auto *view = qobject_cast<QAbstractItemView *>(object)) {
        view->setModel(new QStringListModel(items, view));
        return;
    }
    qCWarning(lcDeveloperBuild) << "Cannot set text items on object of type"
                                << (object ? object->metaObject()->className() : "null") << ".";
}

void PackageManagerGui::wizardPageVisibilityChangeRequested(bool visible, int page)
{
    QWizardPage *current = this->page(page);
    if (visible && !current) {
        QWizardPage *parked = d->m_defaultPages.value(page);
        auto *dynamicPage = qobject_cast<DynamicInstallerPage *>(parked);
        if (dynamicPage && !dynamicPage->widget()) {
            // Its form was deleted while it was hidden: nothing to show.
            d->m_defaultPages.remove(page);
            withdrawDynamicPage(dynamicPage);
        } else if (parked) {
            d->m_defaultPages.remove(page);
            setPage(page, parked);
        }
    } else if (!visible && current) {
        d->m_defaultPages.insert(page, current);
        removePage(page);
    }
    updatePageListWidget();
}

// -- dynamic pages

void PackageManagerGui::wizardPageInsertionRequested(QWidget *widget,
                                                     PackageManagerCore::WizardPage page)
{
    if (!widget)
        return;
    wizardPageRemovalRequested(widget);

    // The first free id below the named page sorts directly before it.
    int id = int(page) - 1;
    while (this->page(id))
        --id;
    setPage(id, new DynamicInstallerPage(widget, m_core));
    updatePageListWidget();
}

void PackageManagerGui::wizardPageRemovalRequested(QWidget *widget)
{
    const QList<int> ids = pageIds();
    for (const int id : ids) {
        auto *dynamicPage = qobject_cast<DynamicInstallerPage *>(page(id));
        if (!dynamicPage || dynamicPage->widget() != widget)
            continue;
        removePage(id);
        withdrawDynamicPage(dynamicPage);
    }
    // A hidden page goes too: shown again later, it would wrap a deleted form.
    for (auto it = d->m_defaultPages.begin(); it != d->m_defaultPages.end();) {
        auto *dynamicPage = qobject_cast<DynamicInstallerPage *>(it.value());
        if (dynamicPage && dynamicPage->widget() == widget) {
            withdrawDynamicPage(dynamicPage);
            it = d->m_defaultPages.erase(it);
        } else {
            ++it;
        }
    }
    updatePageListWidget();
}

void PackageManagerGui::withdrawDynamicPage(DynamicInstallerPage *dynamicPage)
{
    // Kept as a child of the wizard and deleted with it; it no longer
    // follows the widget, which a later page may wrap.
    if (QWidget *widget = dynamicPage->widget())
        widget->removeEventFilter(dynamicPage);
    m_core->controlScriptEngine()->removeGlobalObject(dynamicPage);
    m_core->componentScriptEngine()->removeGlobalObject(dynamicPage);
}

void PackageManagerGui::setValidatorForCustomPageRequested(Component *component, const QString &name,
                                                           const QString &callbackName)
{
    if (!component)
        return;
    component->setValidatorCallbackName(callbackName);
    const QString pageName = QLatin1String("Dynamic") + name;
    const QList<int> ids = pageIds();
    for (const int id : ids) {
        auto *candidate = qobject_cast<PackageManagerPage *>(page(id));
        if (candidate && candidate->objectName() == pageName) {
            candidate->setValidatorComponent(component);
            return;
        }
    }
}

// -- widgets on standard pages

void PackageManagerGui::wizardWidgetInsertionRequested(QWidget *widget,
                                                       PackageManagerCore::WizardPage page,
                                                       int position)
{
    auto *target = qobject_cast<PackageManagerPage *>(this->page(page));
    if (!target || !widget)
        return;

    // A page without a layout of its own gets a plain column for them.
    QLayout *layout = target->layout();
    if (!layout)
        layout = new QVBoxLayout(target);

    QMultiMap<int, QWidget *> &widgets = target->customWidgets();
    widgets.insert(position, widget);
    if (widgets.size() > 1) {
        for (QWidget *custom : std::as_const(widgets))
            layout->removeWidget(custom);
        for (QWidget *custom : std::as_const(widgets))
            layout->addWidget(custom);
    } else {
        layout->addWidget(widget);
    }

    m_core->controlScriptEngine()->exposeGlobalObject(target);
    m_core->componentScriptEngine()->exposeGlobalObject(target);
}

void PackageManagerGui::wizardWidgetRemovalRequested(QWidget *widget)
{
    if (!widget)
        return;
    const QList<int> ids = pageIds();
    for (const int id : ids) {
        if (auto *page = qobject_cast<PackageManagerPage *>(this->page(id)))
            page->removeCustomWidget(widget);
    }
    widget->setParent(nullptr);
    m_core->controlScriptEngine()->removeGlobalObject(widget);
    m_core->componentScriptEngine()->removeGlobalObject(widget);
}

// -- flags

bool PackageManagerGui::isSilent() const
{
    return d->m_silent;
}

void PackageManagerGui::setSilent(bool silent)
{
    d->m_silent = silent;
    setVisible(!silent);
}

void PackageManagerGui::setModified(bool value)
{
    d->m_modified = value;
}

void PackageManagerGui::setAutomatedPageSwitchEnabled(bool request)
{
    d->m_autoSwitchPage = request;
}

void PackageManagerGui::showFinishedPage()
{
    if (d->m_autoSwitchPage)
        next();
    else if (QAbstractButton *cancel = button(QWizard::CancelButton))
        cancel->setEnabled(false);
}

// -- showing

void PackageManagerGui::showEvent(QShowEvent *event)
{
    if (!event->spontaneous()) {
        const bool blankTitles =
            wizardStyle() == QWizard::ClassicStyle || wizardStyle() == QWizard::ModernStyle;
        const QList<int> ids = pageIds();
        for (const int id : ids) {
            QWizardPage *page = this->page(id);
            if (blankTitles && page->title().isEmpty())
                page->setTitle(QStringLiteral(" "));
            keepHeader(page);
        }

        const Settings &settings = m_core->installerSettings();
        const int minimumWidth = settings.wizardMinimumWidth();
        const int minimumHeight = settings.wizardMinimumHeight();
        setMinimumSize(minimumWidth ? minimumWidth : width(), minimumHeight ? minimumHeight : height());
        if (width() < settings.wizardDefaultWidth())
            resize(settings.wizardDefaultWidth(), height());
        if (height() < settings.wizardDefaultHeight())
            resize(width(), settings.wizardDefaultHeight());
    }
    QWizard::showEvent(event);
    QMetaObject::invokeMethod(this, "dependsOnLocalInstallerBinary", Qt::QueuedConnection);
}

void PackageManagerGui::keepHeader(QWizardPage *page) const
{
    // These styles draw the header band only for a page with a subtitle and
    // put the page list below it: without one on every page the list would
    // jump up and down between pages.
    const bool headerStyle = wizardStyle() == QWizard::ClassicStyle || wizardStyle() == QWizard::ModernStyle;
    if (headerStyle && page && page->subTitle().isEmpty())
        page->setSubTitle(QStringLiteral(" "));
}

void PackageManagerGui::setMaxSize()
{
    const QScreen *screen = this->screen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    setMaximumSize(available.width(),
                   available.height() - (frameGeometry().height() - geometry().height()));
}

void PackageManagerGui::dependsOnLocalInstallerBinary()
{
    if (m_core->installerSettings().dependsOnLocalInstallerBinary()
        && !m_core->localInstallerBinaryUsed()) {
        MessageBoxHandler::showCritical(MessageBoxHandler::defaultParentWidget(),
            QStringLiteral("Installer_Needs_To_Be_Local_Error"), tr("Error"),
            tr("It is not possible to install from network location.\n"
               "Please copy the installer to a local drive"),
            QMessageBox::Ok);
        rejectWithoutPrompt();
    }
}

} // namespace Ostra
