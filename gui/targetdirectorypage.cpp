#include <gui/targetdirectorypage.h>

#include <core/packagemanagercore.h>
#include <foundation/settings.h>

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QKeySequence>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWizard>

namespace Ostra {

TargetDirectoryPage::TargetDirectoryPage(PackageManagerCore *core)
    : PackageManagerPage(core)
{
    setPixmap(QWizard::WatermarkPixmap, QPixmap());
    setObjectName(QStringLiteral("TargetDirectoryPage"));
    setTitleColored(tr("Installation Folder"));

    auto *layout = new QVBoxLayout(this);

    auto *msgLabel = new QLabel(this);
    msgLabel->setWordWrap(true);
    msgLabel->setObjectName(QStringLiteral("MessageLabel"));
    msgLabel->setText(tr("Please specify the directory where %1 will be installed.")
                          .arg(configuredProductName()));
    layout->addWidget(msgLabel);

    auto *row = new QHBoxLayout;
    m_lineEdit = new QLineEdit(this);
    m_lineEdit->setObjectName(QStringLiteral("TargetDirectoryLineEdit"));
    row->addWidget(m_lineEdit);

    auto *browseButton = new QPushButton(this);
    browseButton->setObjectName(QStringLiteral("BrowseDirectoryButton"));
    browseButton->setText(tr("B&rowse..."));
    browseButton->setToolTip(tr("Browse file system to choose the installation directory."));
    browseButton->setShortcut(QKeySequence(tr("Alt+R", "Browse file system to choose a file")));
    row->addWidget(browseButton);
    layout->addLayout(row);

    m_warningLabel = new QLabel(this);
    m_warningLabel->setObjectName(QStringLiteral("WarningLabel"));
    m_warningLabel->setWordWrap(true);
    // On a page with a base-coloured background a label paints with the
    // Text role, elsewhere with WindowText: both are red.
    QPalette palette = m_warningLabel->palette();
    palette.setColor(QPalette::WindowText, Qt::red);
    palette.setColor(QPalette::Text, Qt::red);
    m_warningLabel->setPalette(palette);
    layout->addWidget(m_warningLabel);

    if (core->installerSettings().wizardShowPageList()) {
        QMargins margins = layout->contentsMargins();
        margins.setLeft(0);
        margins.setBottom(0);
        layout->setContentsMargins(margins);
    }

    debounceTimer.setSingleShot(true);
    debounceTimer.setInterval(200);
    connect(m_lineEdit, &QLineEdit::textChanged, &debounceTimer, qOverload<>(&QTimer::start));
    connect(&debounceTimer, &QTimer::timeout, this, &QWizardPage::completeChanged);
    connect(browseButton, &QPushButton::clicked, this, &TargetDirectoryPage::dirRequested);
}

QString TargetDirectoryPage::targetDir() const
{
    return m_lineEdit->text().trimmed();
}

void TargetDirectoryPage::initializePage()
{
    QString dir = core()->value(QStringLiteral("TargetDir"));
    if (dir.isEmpty()) {
        dir = QDir::homePath() + QLatin1Char('/');
        const QString productName = configuredProductName();
        if (core()->installerSettings().allowSpaceInPath()) {
            dir += productName;
        } else {
            if (dir.contains(QLatin1Char(' ')))
                dir = QDir::rootPath();
            dir += QString(productName).remove(QLatin1Char(' '));
        }
    }
    // Only an absolute path is cleaned: a relative one the user typed and
    // was refused for stays as typed, or Back then Next would accept it as
    // a folder below the working directory.
    if (QDir::isAbsolutePath(dir))
        dir = QDir::cleanPath(dir);
    m_lineEdit->setText(QDir::toNativeSeparators(dir));
    PackageManagerPage::initializePage();
}

bool TargetDirectoryPage::isComplete() const
{
    const QString dir = targetDir();
    const QString error = core()->targetDirectoryError(dir);
    if (error.isEmpty())
        emit core()->installDirectoryChanged(dir);
    m_warningLabel->setText(error);
    return error.isEmpty();
}

bool TargetDirectoryPage::validatePage()
{
    debounceTimer.stop();
    const bool complete = isComplete();
    if (!complete || !isVisible())
        return complete;

    const QString dir = targetDir();
    if (QVariant(core()->value(QStringLiteral("RemoveTargetDir"))).toBool())
        return core()->confirmTargetDirectory(dir);

    // Without the overwrite question a directory that holds another
    // installation is still refused: installing there would mix two
    // installations under one maintenance tool. The core's confirmation
    // says so and refuses.
    const QString tool = core()->installerSettings().maintenanceToolName();
    if (!tool.isEmpty() && QFileInfo::exists(QDir(dir).filePath(tool)))
        return core()->confirmTargetDirectory(dir);
    return true;
}

void TargetDirectoryPage::enterPage()
{
    if (QWizard *wizard = this->wizard()) {
        if (auto *next = qobject_cast<QPushButton *>(wizard->button(QWizard::NextButton)))
            next->setDefault(true);
    }
}

void TargetDirectoryPage::leavePage()
{
    core()->setValue(QStringLiteral("TargetDir"), targetDir());
}

void TargetDirectoryPage::dirRequested()
{
    const QString current = targetDir();
    const QString dir = QFileDialog::getExistingDirectory(this, tr("Select Installation Folder"),
                                                          current, QFileDialog::ShowDirsOnly);
    if (!dir.isEmpty() && dir != current)
        m_lineEdit->setText(QDir::toNativeSeparators(dir));
}

} // namespace Ostra
