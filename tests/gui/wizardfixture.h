#pragma once

// Shared set-up of the wizard tests: files written in the test's own
// directory and a config.xml loaded into the core.
#include <core/packagemanagercore.h>
#include <foundation/settings.h>
#include <gui/packagemanagergui.h>
#include <gui/packagemanagerpage.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>

#include <functional>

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

// Puts a stand-in xdg-open first on PATH that writes its arguments, one a
// line, to record; the returned guard puts PATH back. Empty when the
// stand-in cannot be written.
inline std::function<void()> installXdgOpenStandIn(const QTemporaryDir &dir, const QString &record)
{
    const QString bin = dir.filePath(QStringLiteral("bin"));
    const QString script = bin + QStringLiteral("/xdg-open");
    if (!QDir().mkpath(bin)
        || !writeFile(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.toUtf8() + "'\n")
        || !QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return {};
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin) + ':' + path);
    return [path] { qputenv("PATH", path); };
}

// A plain page standing in for a standard page of the wizard.
struct PlainPage
{
    int id;
    const char *objectName;
};

// A wizard of three pages: the page under test between two plain pages, so
// that entering, leaving forwards and leaving backwards can be driven.
template<typename Page>
class PageWizard : public Ostra::PackageManagerGui
{
public:
    PageWizard(Ostra::PackageManagerCore *core, PlainPage before, int pageId, PlainPage after)
        : Ostra::PackageManagerGui(core)
    {
        addPlainPage(core, before);
        page = new Page(core);
        setPage(pageId, page);
        addPlainPage(core, after);
    }
    ~PageWizard() override = default;

    // The page's descendant with that object name.
    template<typename T>
    T *child(const char *name) const { return page->template findChild<T *>(QLatin1String(name)); }

    Page *page;

private:
    void addPlainPage(Ostra::PackageManagerCore *core, PlainPage plain)
    {
        setPage(plain.id, plainPage(core, plain.objectName));
    }
};

// A shown page wizard, started and moved on to the page under test.
template<typename Page>
std::unique_ptr<PageWizard<Page>> wizardOnPage(Ostra::PackageManagerCore *core, PlainPage before,
                                               int pageId, PlainPage after)
{
    auto gui = std::make_unique<PageWizard<Page>>(core, before, pageId, after);
    gui->show();
    gui->restart();
    gui->next();
    return gui;
}

// What the file dialog that answerFileDialog answered showed.
struct FileDialogSeen
{
    bool shown = false;
    QString title;
    QString folder;
    QStringList nameFilters;
};

// Answers the modal file dialog that the next call opens: records what it
// shows, then selects path (when not empty) and accepts, or rejects it.
inline void answerFileDialog(QObject *context, FileDialogSeen *seen, bool accept, const QString &path = QString())
{
    QTimer::singleShot(0, context, [seen, accept, path] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        seen->shown = true;
        seen->title = dialog->windowTitle();
        seen->folder = dialog->directory().absolutePath();
        seen->nameFilters = dialog->nameFilters();
        if (!accept) {
            dialog->reject();
            return;
        }
        if (!path.isEmpty())
            dialog->selectFile(path);
        // accept() is protected; the dialog's own slot is reached by name.
        QMetaObject::invokeMethod(dialog, "accept");
    });
}

// How many pixels of the widget as drawn are clearly red, and how many are
// dark (black text).
struct InkCount
{
    int red = 0;
    int dark = 0;
};

inline InkCount inkOf(QWidget *widget)
{
    InkCount count;
    const QImage image = widget->grab().toImage();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor color = image.pixelColor(x, y);
            if (color.red() > 150 && color.green() < 100 && color.blue() < 100)
                ++count.red;
            else if (color.red() < 100 && color.green() < 100 && color.blue() < 100)
                ++count.dark;
        }
    }
    return count;
}

// Drops the core before the directory it works in.
inline void tearDown(std::unique_ptr<QTemporaryDir> &dir, std::unique_ptr<Ostra::PackageManagerCore> &core)
{
    core.reset();
    dir.reset();
}

} // namespace WizardFixture
