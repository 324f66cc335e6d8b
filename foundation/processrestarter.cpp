#include <foundation/processrestarter.h>

#include <foundation/utils.h>

#include <QtCore/QDir>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace NyUpdater {

class ProcessRestarter::Private
{
public:
    QString program;
    QStringList arguments;
    bool restartRequested = false;
    QString workingDirectory;
};

namespace {
ProcessRestarter *s_instance = nullptr;
} // namespace

ProcessRestarter::ProcessRestarter(int argc, char *argv[])
    : d(new Private)
{
    const QStringList words = Ostra::argvToStringList(argc, argv);
    if (!words.isEmpty()) {
        d->program = words.first();
        d->arguments = words.mid(1);
    }
    d->workingDirectory = QDir::currentPath();
    s_instance = this;
}

ProcessRestarter::~ProcessRestarter()
{
    if (d->restartRequested && !d->program.isEmpty())
        Ostra::startDetached(d->program, d->arguments, d->workingDirectory);
    if (s_instance == this)
        s_instance = nullptr;
}

bool ProcessRestarter::isRestartRequested()
{
    return s_instance && s_instance->d->restartRequested;
}

void ProcessRestarter::setRestartRequested(bool restart)
{
    if (s_instance)
        s_instance->d->restartRequested = restart;
}

} // namespace NyUpdater
