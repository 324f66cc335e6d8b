#include "operationtracer.h"

#include <foundation/loggingcategories.h>
#include <operations/updateoperation.h>

namespace Ostra {

AbstractOperationTracer::AbstractOperationTracer(NyUpdater::UpdateOperation *operation)
{
    if (operation && operation->name() != QLatin1String("MinimumProgress"))
        m_operation = operation;
}

void AbstractOperationTracer::writeLines(const QString &format, const QString &action)
{
    if (!m_operation)
        return;
    qCDebug(lcInstallerInstallLog).noquote()
        << format.arg(action, m_operation->value(QStringLiteral("component")).toString(), m_operation->name());

    // The arguments are logged as written, never with core variables substituted:
    // a variable may hold a password or a token, and the installation log is kept.
    qCDebug(lcInstallerInstallLog).noquote()
        << QStringLiteral("\t- arguments: %1").arg(m_operation->arguments().join(QLatin1String(", ")));
}

OperationTracer::OperationTracer(NyUpdater::UpdateOperation *operation)
    : AbstractOperationTracer(operation)
{
}

OperationTracer::~OperationTracer()
{
    if (m_operation)
        qCDebug(lcInstallerInstallLog) << "Done";
}

void OperationTracer::trace(const QString &action)
{
    writeLines(QStringLiteral("%1 %2 operation: %3"), action);
}

ConcurrentOperationTracer::ConcurrentOperationTracer(NyUpdater::UpdateOperation *operation)
    : AbstractOperationTracer(operation)
{
}

void ConcurrentOperationTracer::trace(const QString &action)
{
    if (!m_operation)
        return;
    writeLines(QStringLiteral("%1 %2 concurrent operation: %3"), action);
    qCDebug(lcInstallerInstallLog) << "Started";
}

} // namespace Ostra
