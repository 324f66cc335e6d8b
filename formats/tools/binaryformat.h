#pragma once

#include <formats/resources.h>
#include <formats/tools/packageinfo.h>
#include <formats/tools/dataarchives.h>

#include <QtCore/QList>
#include <QtCore/QSharedPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace OstraTools {

// What writeInstallerBinary() writes.
struct InstallerInput
{
    QString outputFile;        // the installer to write
    QString installerExePath;  // the base executable
    PackageInfoVector packages; // their data files become resource collections
    Ostra::ResourceCollectionManager manager; // at least the meta collection "QResources"
};

// The settings of one installer creation run.
struct InstallerCreationOptions
{
    QString target;
    QString configFile;
    QString templateFile;
    QStringList packageDirectories;
    QStringList repositoryDirectories;
    QString archiveSuffix = QStringLiteral("7z");
    Compression compressionLevel = Normal;
    bool onlineOnly = false;
    bool offlineOnly = false;
    bool hybrid = false;
    QStringList resources;
    QStringList filteredPackages;
    PackageFilterMode filterMode = ExcludeListed;
    bool updateResourceOnly = false;
    bool createMaintenanceTool = false;
};

// Copies the base executable, stamps the copy with the time of making,
// appends the packages' data files as resource collections, the meta
// resources and the trailer, and moves the result to input.outputFile with
// mode 0755. An existing output file is replaced only by a complete new one.
// Returns 0 on success and 1 on failure (with a critical log message);
// throws Ostra::Error when the base executable cannot be copied.
int writeInstallerBinary(InstallerInput input, const InstallerCreationOptions &options);

// Copies options.configFile and the files it names into targetDir as
// "config.xml". Throws Ostra::Error.
void copyInstallerConfiguration(const InstallerCreationOptions &options,
                                const QString &targetDir);

// Compiles every file of directory into the compiled resource file
// outputFile and returns a resource over it. Throws Ostra::Error.
QSharedPointer<Ostra::Resource> createUpdateResource(const QString &directory,
                                                     const QString &outputFile);

// Compiles each existing resource project file into a temporary compiled
// resource file; missing projects and failed compilations are skipped.
QList<QSharedPointer<Ostra::Resource>> compileResourceFiles(const QStringList &projects);

// Runs the resource compiler with arguments (the first being the program
// name "rcc") and returns its exit code. Throws Ostra::Error, naming the
// program, when the compiler is not installed or cannot be started.
int runResourceCompiler(const QStringList &arguments);

// Makes directory the process's current directory for the life of the
// object. Not thread-safe: the current directory is process-wide.
class WorkingDirectoryChange
{
    Q_DISABLE_COPY_MOVE(WorkingDirectoryChange)

public:
    explicit WorkingDirectoryChange(const QString &directory);
    virtual ~WorkingDirectoryChange();

private:
    QString m_previous;
};

} // namespace OstraTools
