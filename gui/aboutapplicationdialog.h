#pragma once

#include <QtWidgets/QDialog>

namespace Ostra {
class PackageManagerCore;
}

// The box of the wizard's about button: the product, the installer's window
// icon and the versions and revision of the build.
class AboutApplicationDialog : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY(AboutApplicationDialog)

public:
    explicit AboutApplicationDialog(Ostra::PackageManagerCore *core, QWidget *parent = nullptr);
};
