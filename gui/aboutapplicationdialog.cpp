/*
 * Fills a fixed-size dialog with an icon, a build description and a Close button, all laid out
 * once in the constructor. The core may be null: the icon then stays empty and the title names no
 * product.
 */
#include <gui/aboutapplicationdialog.h>

#include <core/packagemanagercore.h>
#include <foundation/buildinfo.h>
#include <foundation/settings.h>

#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>

namespace {

// Fixed when the program is built, so not translated.
QString buildDescription()
{
    // The single arg() call with four strings replaces all markers in one pass, so a percent sign
    // followed by a digit inside one value is not taken for a marker.
    return QStringLiteral("<h3>Built with Ostrakit %1</h3>"
                          "Based on Qt %2<br/><br/>"
                          "Built on %3<br/><br/>"
                          "From revision %4")
        .arg(Ostra::frameworkVersion(), Ostra::qtBuildVersion(), Ostra::buildDate(), Ostra::sourceRevision());
}

} // namespace

AboutApplicationDialog::AboutApplicationDialog(Ostra::PackageManagerCore *core, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutApplicationDialog"));

    const QString productName = core ? core->value(QStringLiteral("ProductName")) : QString();
    if (core && core->isInstaller())
        setWindowTitle(tr("About %1 installer").arg(productName));
    else
        setWindowTitle(tr("About %1 Maintenance Tool").arg(productName));

    auto *layout = new QGridLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto *icon = new QLabel(this);
    if (core)
        icon->setPixmap(QPixmap(core->installerSettings().installerWindowIcon()));

    auto *text = new QLabel(buildDescription(), this);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextBrowserInteraction);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // A Close button has the reject role, so it reports through rejected() and not accepted().
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    layout->addWidget(icon, 0, 0);
    layout->addWidget(text, 0, 1, 4, 4);
    layout->addWidget(buttons, 4, 0, 1, 5);
}
