#pragma once

#include <gui/packagemanagerpage.h>

#include <QtCore/QTimer>

QT_BEGIN_NAMESPACE
class QLabel;
class QLineEdit;
QT_END_NAMESPACE

namespace Ostra {

// Asks for the installation directory. The proposal comes from the core
// value TargetDir or, without one, from the home directory and the product
// name; the core checks the typed path 200 ms after the last key, a warning
// in red keeps Next disabled, and the chosen path becomes TargetDir when the
// page is left.
class TargetDirectoryPage : public PackageManagerPage
{
    Q_OBJECT
    Q_DISABLE_COPY(TargetDirectoryPage)

public:
    explicit TargetDirectoryPage(PackageManagerCore *core);

    // The line edit's text without surrounding white space.
    QString targetDir() const;

    void initializePage() override;
    bool isComplete() const override;
    bool validatePage() override;
    void enterPage() override;
    void leavePage() override;

private Q_SLOTS:
    void dirRequested();

private:
    QLineEdit *m_lineEdit;
    QLabel *m_warningLabel;
    QTimer debounceTimer;
};

} // namespace Ostra
