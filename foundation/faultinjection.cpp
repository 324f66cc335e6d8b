#include <foundation/faultinjection.h>

#include <QtCore/QByteArray>
#include <QtCore/QList>

#include <csignal>
#include <cstdlib>

namespace Ostra {

bool injectedFailure(const char *step)
{
    const char *setting = std::getenv("OKT_FAULT_INJECTION");
    if (!setting || !*setting)
        return false;
    const QList<QByteArray> entries = QByteArray(setting).split(',');
    for (const QByteArray &entry : entries) {
        const qsizetype colon = entry.indexOf(':');
        if (colon < 0 || entry.mid(colon + 1) != step)
            continue;
        const QByteArray action = entry.left(colon);
        // A signal is sent once per step; a failure fails the step each time.
        static QList<QByteArray> signalled;
        if (action != "fail") {
            if (signalled.contains(entry))
                continue;
            signalled.append(entry);
        }
        if (action == "kill")
            std::raise(SIGKILL);
        else if (action == "stop")
            std::raise(SIGSTOP);
        else if (action == "term")
            std::raise(SIGTERM);
        else if (action == "int")
            std::raise(SIGINT);
        else if (action == "hup")
            std::raise(SIGHUP);
        else if (action == "fail")
            return true;
    }
    return false;
}

} // namespace Ostra
