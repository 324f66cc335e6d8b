// Asks one of the console questions of a command-line core, in a process of
// its own so that tests get real standard streams, or (run under okt_ptyrun)
// a real terminal. Arguments:
//   continue           asks whether to go on
//   licenses [auto]    accepts the licences of a selection of three
//                      components, automatically with "auto"
//   purge              the complete uninstallation's confirmation
// Prints "result: true|false|<status>", or "error: " and the message of the
// error that ended the question.

#include <components/component.h>
#include <components/componentmodel.h>
#include <core/packagemanagercore.h>
#include <core/packagemanagercore_p.h>
#include <foundation/errors.h>
#include <foundation/logmanager.h>
#include <operations/init.h>

#include <QtCore/QCoreApplication>

#include <cstdio>

#include "../components/componenttree.h"

namespace {

QVariantMap license(const QString &content, const QString &priority)
{
    return { { QStringLiteral("content"), content }, { QStringLiteral("priority"), priority } };
}

void print(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

// app depends on lib; an installed tool brings a licence that is never asked.
void selectLicensedComponents(Ostra::PackageManagerCore &core)
{
    core.setInstaller();
    Ostra::Component *app = makeComponent(core, QStringLiteral("app"), nullptr,
                                          { { QStringLiteral("Dependencies"), QStringLiteral("lib") } });
    app->setLicenses({ { QStringLiteral("zlib"), license(QStringLiteral("zlib text"), QStringLiteral("1")) },
                       { QStringLiteral("Apache"), license(QStringLiteral("apache text"), QStringLiteral("1")) } });
    Ostra::Component *lib = makeComponent(core, QStringLiteral("lib"));
    lib->setLicenses({ { QStringLiteral("GPL"), license(QStringLiteral("GPL text\nline two"), QStringLiteral("2")) },
                       { QStringLiteral("bsd"), license(QStringLiteral("bsd text"), QStringLiteral("1")) } });
    core.defaultComponentModel()->reset(core.components(Ostra::PackageManagerCore::Root));
    app->setCheckState(Qt::Checked);
    core.calculateComponentsToInstall();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The framework's log on standard output; as in a command run its debug
    // lines (the questions) are shown.
    Ostra::initFramework();
    Ostra::LogManager::instance().setVerbose(true);
    const QStringList args = app.arguments().mid(1);
    Ostra::PackageManagerCore core;
    core.setCommandLineInstance(true);
    auto *d = Ostra::PackageManagerCorePrivate::get(&core);
    const QString question = args.value(0);
    try {
        if (question == QLatin1String("continue")) {
            print(d->askToContinue() ? "result: true\n" : "result: false\n");
        } else if (question == QLatin1String("licenses")) {
            if (args.value(1) == QLatin1String("auto"))
                core.setAutoAcceptLicenses();
            selectLicensedComponents(core);
            print(d->acceptLicensesOnConsole() ? "result: true\n" : "result: false\n");
        } else if (question == QLatin1String("purge")) {
            core.setUninstaller();
            print("result: " + QByteArray::number(core.uninstallEverythingFromCommandLine()) + '\n');
        } else {
            print("error: unknown question\n");
            return 2;
        }
    } catch (const Ostra::Error &error) {
        print("error: " + error.message().toUtf8() + '\n');
    }
    return 0;
}
