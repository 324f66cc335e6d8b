#pragma once

#include <QtCore/QString>

namespace NyUpdater {
class UpdateOperation;
}

namespace Ostra {

// Writes the installation-log lines that name one step of one operation.
// "MinimumProgress" operations are not traced.
class AbstractOperationTracer
{
public:
    explicit AbstractOperationTracer(NyUpdater::UpdateOperation *operation);
    virtual ~AbstractOperationTracer() = default;

    virtual void trace(const QString &action) = 0;

protected:
    void writeLines(const QString &format, const QString &action);

    NyUpdater::UpdateOperation *m_operation = nullptr;
};

// For steps the core runs one at a time; the destructor writes "Done".
class OperationTracer : public AbstractOperationTracer
{
public:
    explicit OperationTracer(NyUpdater::UpdateOperation *operation);
    ~OperationTracer() override;

    void trace(const QString &action) override;
};

// For steps started by the concurrent runner.
class ConcurrentOperationTracer : public AbstractOperationTracer
{
public:
    explicit ConcurrentOperationTracer(NyUpdater::UpdateOperation *operation);

    void trace(const QString &action) override;
};

} // namespace Ostra
