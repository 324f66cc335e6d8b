#pragma once

#include <gui/packagemanagerpage.h>

QT_BEGIN_NAMESPACE
class QLineEdit;
class QListWidget;
class QListWidgetItem;
QT_END_NAMESPACE

namespace Ostra {

// Lets the user pick an existing start-menu folder or name a new one; the
// choice becomes the core value StartMenuDir when the page is left.
class StartMenuDirectoryPage : public PackageManagerPage
{
    Q_OBJECT
    Q_DISABLE_COPY(StartMenuDirectoryPage)

public:
    explicit StartMenuDirectoryPage(PackageManagerCore *core);

    QString startMenuDir() const;
    void setStartMenuDir(const QString &startMenuDir);

    void leavePage() override;

private Q_SLOTS:
    void currentItemChanged(QListWidgetItem *current);

private:
    QString startMenuPath;
    QLineEdit *m_lineEdit;
    QListWidget *m_listWidget;
};

} // namespace Ostra
