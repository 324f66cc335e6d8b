#pragma once

#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>
#include <QtCore/QVariantList>

namespace Ostra {

// The queue of a server-side signal receiver: one flat list in which each
// recorded signal is its name followed by its arguments. Groups are appended
// whole under the mutex, so they never interleave.
class SignalQueue
{
public:
    void append(const QVariantList &values)
    {
        QMutexLocker locker(&m_mutex);
        m_signals += values;
    }

    // The queued signals; the queue is emptied.
    QVariantList take()
    {
        QMutexLocker locker(&m_mutex);
        QVariantList result;
        result.swap(m_signals);
        return result;
    }

private:
    QMutex m_mutex;
    QVariantList m_signals;
};

} // namespace Ostra
