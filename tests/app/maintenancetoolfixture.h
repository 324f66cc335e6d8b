#pragma once

#include <formats/binarycontent.h>
#include <formats/fileio.h>
#include <formats/resources.h>

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QString>

// Writes a maintenance tool as an installation leaves one: the base binary
// with a marker trailer at toolPath, and the installer's content in the data
// file beside it (the tool's name with ".dat"). False when a file cannot be
// written; throws Ostra::Error when the installer cannot be read.
inline bool writeMaintenanceTool(const QString &baseBinary, const QString &installerPath,
                                 const QString &toolPath)
{
    if (!QFile::copy(baseBinary, toolPath))
        return false;
    QFile tool(toolPath);
    if (!tool.open(QIODevice::Append))
        return false;
    OstraTools::writeEmptyBinaryLayout(&tool);
    tool.close();

    QFile installer(installerPath);
    Ostra::openDeviceForReading(&installer);
    QList<Ostra::OperationRecord> operations;
    Ostra::ResourceCollectionManager collections;
    qint64 marker = 0;
    Ostra::BinaryContent::readContent(&installer, &operations, &collections, &marker,
                                      Ostra::BinaryContent::InstallerCookie);
    QFile data(QFileInfo(toolPath).absoluteFilePath() + QLatin1String(".dat"));
    if (!data.open(QIODevice::WriteOnly))
        return false;
    Ostra::BinaryContent::writeContent(&data, operations, collections,
                                       Ostra::BinaryContent::MaintenanceToolMarker,
                                       Ostra::BinaryContent::DataFileCookie);
    return true;
}
