#pragma once

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QVariant>

namespace NyUpdater {

// One PackageUpdate element of an Updates.xml, as named values.
struct PackageUpdateInfo
{
    QHash<QString, QVariant> data;
};

} // namespace NyUpdater
