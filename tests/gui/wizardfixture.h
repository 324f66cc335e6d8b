#pragma once

// Shared set-up of the wizard tests: files written in the test's own
// directory and a config.xml loaded into the core.
#include <core/packagemanagercore.h>
#include <foundation/settings.h>
#include <gui/packagemanagerpage.h>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <memory>

namespace WizardFixture {

inline bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Writes a config.xml with the title Demo and the extra elements into dir
// and makes it the core's installer settings.
inline bool configure(Ostra::PackageManagerCore &core, const QTemporaryDir &dir,
                      const QByteArray &elements = QByteArray())
{
    const QString path = dir.filePath(QStringLiteral("config.xml"));
    if (!writeFile(path, "<?xml version=\"1.0\"?>\n<Installer><Name>Demo</Name><Version>1.0</Version>"
                         "<Title>Demo</Title>" + elements + "</Installer>\n"))
        return false;
    core.installerSettings() = Ostra::Settings::loadFromFile(path);
    return true;
}

// Gives a page test a fresh directory and an installer core configured in it
// for the product Widget.
inline bool setUpInstaller(std::unique_ptr<QTemporaryDir> &dir,
                           std::unique_ptr<Ostra::PackageManagerCore> &core)
{
    dir = std::make_unique<QTemporaryDir>();
    if (!dir->isValid())
        return false;
    core = std::make_unique<Ostra::PackageManagerCore>();
    if (!configure(*core, *dir))
        return false;
    core->setInstaller();
    core->setValue(QStringLiteral("ProductName"), QStringLiteral("Widget"));
    return true;
}

// A shown wizard of the given type, restarted on its first page.
template<typename Gui>
std::unique_ptr<Gui> startedWizard(Ostra::PackageManagerCore *core)
{
    auto gui = std::make_unique<Gui>(core);
    gui->show();
    gui->restart();
    return gui;
}

// A page of the base class standing in for a standard page of that name.
inline Ostra::PackageManagerPage *plainPage(Ostra::PackageManagerCore *core, const char *objectName)
{
    auto *page = new Ostra::PackageManagerPage(core);
    page->setObjectName(QString::fromLatin1(objectName));
    return page;
}

// Drops the core before the directory it works in.
inline void tearDown(std::unique_ptr<QTemporaryDir> &dir, std::unique_ptr<Ostra::PackageManagerCore> &core)
{
    core.reset();
    dir.reset();
}

} // namespace WizardFixture
