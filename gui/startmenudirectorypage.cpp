#include <gui/startmenudirectorypage.h>

#include <core/packagemanagercore.h>
#include <foundation/settings.h>

#include <QtCore/QDir>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWizard>

namespace Ostra {

namespace {

QStringList subfolderNames(const QString &path)
{
    return QDir(path).entryList(QDir::AllDirs | QDir::NoDotAndDotDot);
}

} // namespace

StartMenuDirectoryPage::StartMenuDirectoryPage(PackageManagerCore *core)
    : PackageManagerPage(core)
{
    setPixmap(QWizard::WatermarkPixmap, QPixmap());
    setObjectName(QStringLiteral("StartMenuDirectoryPage"));
    setTitleColored(tr("Choose a Start Menu folder"));
    setPageListText(tr("Start Menu Folder"));

    auto *label = new QLabel(this);
    label->setWordWrap(true);
    label->setText(tr("Select the Start Menu folder in which you would like to create the program’s shortcuts. You can also enter a name to create a new directory"));

    m_lineEdit = new QLineEdit(this);
    m_lineEdit->setObjectName(QStringLiteral("StartMenuPathLineEdit"));
    m_lineEdit->setText(core->value(QStringLiteral("StartMenuDir"), configuredProductName()));

    startMenuPath = core->value(QStringLiteral("UserStartMenuProgramsPath"));
    QStringList names = subfolderNames(startMenuPath);
    if (core->value(QStringLiteral("AllUsers"), QStringLiteral("false")) == QLatin1String("true")) {
        startMenuPath = core->value(QStringLiteral("AllUsersStartMenuProgramsPath"));
        names += subfolderNames(startMenuPath);
    }
    names.removeDuplicates();

    m_listWidget = new QListWidget(this);
    for (const QString &name : std::as_const(names))
        new QListWidgetItem(name, m_listWidget);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(m_lineEdit);
    layout->addWidget(m_listWidget);
    if (core->installerSettings().wizardShowPageList()) {
        QMargins margins = layout->contentsMargins();
        margins.setLeft(0);
        layout->setContentsMargins(margins);
    }

    connect(m_listWidget, &QListWidget::currentItemChanged, this,
            &StartMenuDirectoryPage::currentItemChanged);
}

QString StartMenuDirectoryPage::startMenuDir() const
{
    return m_lineEdit->text().trimmed();
}

void StartMenuDirectoryPage::setStartMenuDir(const QString &startMenuDir)
{
    m_lineEdit->setText(startMenuDir.trimmed());
}

void StartMenuDirectoryPage::leavePage()
{
    core()->setValue(QStringLiteral("StartMenuDir"), startMenuPath + QLatin1Char('/') + startMenuDir());
}

void StartMenuDirectoryPage::currentItemChanged(QListWidgetItem *current)
{
    if (current)
        setStartMenuDir(current->data(Qt::DisplayRole).toString());
}

} // namespace Ostra
