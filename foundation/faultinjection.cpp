#include <foundation/faultinjection.h>

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>

#include <mutex>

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
        if (colon < 0)
            continue;
        // "STEP@N": only the N-th time the step is reached (counted from 1).
        const QByteArray named = entry.mid(colon + 1);
        const qsizetype at = named.indexOf('@');
        if (at >= 0) {
            if (named.left(at) != step)
                continue;
            static std::mutex mutex;
            static QHash<QByteArray, qint64> reached;
            std::lock_guard<std::mutex> locker(mutex);
            if (++reached[entry] != named.mid(at + 1).toLongLong())
                continue;
        } else if (named != step) {
            continue;
        }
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
