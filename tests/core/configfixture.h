#pragma once

#include <core/packagemanagercore.h>
#include <foundation/errors.h>
#include <foundation/settings.h>

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QString>

// Loads a configuration with the maintenance tool's names and the extra
// elements into the core.
inline bool loadConfiguration(Ostra::PackageManagerCore &core, const QString &directory,
                              const QByteArray &extra = {})
{
    const QString path = directory + QStringLiteral("/config-") + QString::number(qHash(extra))
        + QStringLiteral(".xml");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("<?xml version=\"1.0\"?>\n<Installer><Name>Demo</Name><Version>1.0.0</Version>"
               "<MaintenanceToolName>maintenancetool</MaintenanceToolName>"
               "<MaintenanceToolIniFile>maintenancetool.ini</MaintenanceToolIniFile>"
               + extra + "</Installer>\n");
    file.close();
    try {
        core.installerSettings() = Ostra::Settings::loadFromFile(path);
    } catch (const Ostra::Error &error) {
        qWarning("%s", qPrintable(error.message()));
        return false;
    }
    return true;
}
