#include <app/installerbase.h>

#include <core/packagemanagercore.h>
#include <foundation/constants.h>
#include <foundation/loggingcategories.h>
#include <foundation/messageboxhandler.h>
#include <gui/installergui.h>
#include <gui/tabcontroller.h>
#include <operations/init.h>

#include <QtCore/QDir>
#include <QtCore/QLocale>
#include <QtGui/QFont>
#include <QtGui/QFontDatabase>

#include <memory>

using namespace Ostra;

namespace {

// The attach entry of the closed test-automation kit, which this build does
// not include: nothing listens on the port, so it never succeeds.
bool attachToTestAutomation(quint16 port)
{
    Q_UNUSED(port)
    return false;
}

} // namespace

InstallerBase::InstallerBase(int &argc, char *argv[])
    : SDKApp<QApplication>(argc, argv)
{
    initFramework();
}

InstallerBase::~InstallerBase()
{
    delete m_core;
    m_core = nullptr;
}

bool InstallerBase::attachSquishHook(quint16 port)
{
    qputenv("SQUISH_PREFIX", ":/");
    return attachToTestAutomation(port);
}

void InstallerBase::registerFonts()
{
    const QDir fonts(QStringLiteral(":/fonts"));
    const QStringList entries = fonts.entryList(QDir::Files);
    for (const QString &entry : entries) {
        const QString path = fonts.filePath(entry);
        qCDebug(lcDeveloperBuild) << "Registering custom font" << path;
        if (QFontDatabase::addApplicationFont(path) == -1)
            qCWarning(lcDeveloperBuild) << "Failed to register font!";
    }
}

int InstallerBase::run()
{
    QString errorMessage;
    if (!init(errorMessage)) {
        MessageBoxHandler::showInformation(nullptr, QStringLiteral("UnableToStart"),
                                           tr("Unable to start installer"), errorMessage,
                                           QMessageBox::Ok, QMessageBox::NoButton);
        return 1;
    }

    if (m_parser.isSet(CommandLineOptionNames::ShowVirtualComponents)) {
        QFont italic;
        italic.setItalic(true);
        PackageManagerCore::setVirtualComponentsFont(italic);
    }

    if (lcInstallerInstallLog().isDebugEnabled()) {
        const QStringList languages = QLocale().uiLanguages();
        if (languages.isEmpty())
            qCDebug(lcInstallerInstallLog) << "No UI language set";
        else
            qCDebug(lcInstallerInstallLog) << "Language:" << languages.constFirst();
    }

    registerFonts();

    // Destroyed when run() returns, after the exit code is fixed: it has
    // the maintenance tool written and deletes the wizard.
    auto controller = std::make_unique<TabController>();
    controller->setCore(m_core);
    controller->setControlScriptFile(controlScript());
    if (m_core->isInstaller())
        controller->setWizard(new InstallerGui(m_core));
    else
        controller->setWizard(new MaintenanceGui(m_core));

    emit m_core->guiElementsReady();

    const int status = controller->init();
    if (status != PackageManagerCore::Success)
        return status;

    m_core->setCommandLineOptionNames(m_parser.optionNames());

    if (m_parser.isSet(CommandLineOptionNames::SquishPort)) {
        bool ok = false;
        int port = m_parser.value(CommandLineOptionNames::SquishPort).toInt(&ok);
        if (!ok)
            port = 0;
        if (port < 1 || port > 65535) {
            qWarning() << "Invalid Squish port:" << port;
        } else {
            const bool attached = attachSquishHook(quint16(port));
            qCDebug(lcDeveloperBuild) << "Attach to squish port" << port << "succeeded: "
                                      << (attached ? "true" : "false");
        }
    }

    int result = QCoreApplication::exec();
    if (result == 0 && !m_core->runSucceeded()) {
        const int coreStatus = m_core->status();
        if (coreStatus == PackageManagerCore::Canceled)
            result = PackageManagerCore::Canceled;
        else if (coreStatus != PackageManagerCore::Success)
            result = 1;
    }
    return result;
}
