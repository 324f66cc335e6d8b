#pragma once

#include <foundation/verbosewriter.h>

namespace Ostra {

class PackageManagerCore;

// Writes the installation log through the elevated server, gaining
// administrator rights for the write when they are not held yet.
class VerboseWriterAdminOutput : public VerboseWriterOutput
{
public:
    explicit VerboseWriterAdminOutput(PackageManagerCore *core) : m_core(core) {}

    // Throws Ostra::Error when rights cannot be gained.
    bool write(const QString &fileName, QIODevice::OpenMode openMode,
               const QByteArray &data) override;

private:
    PackageManagerCore *m_core;
};

} // namespace Ostra
