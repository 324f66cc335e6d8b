/*
 * Builds an installer executable by appending packed resources to a stamped copy of a base
 * program, and prepares what goes into it: the configuration with its data files, and resource
 * files compiled by Qt's rcc. Package files become Resource objects that are only opened while the
 * content is written, so they must stay in place until then. The two functions that compile
 * resources share one blocking rcc call, whose exit code each judges in its own way. Where rcc has
 * to run inside a certain folder, a scope object switches the current directory and restores it,
 * also when an exception is thrown.
 */
#include <formats/tools/binaryformat.h>

#include <formats/binarycontent.h>
#include <formats/fileio.h>
#include <foundation/buildinfo.h>
#include <foundation/configfilecopy.h>
#include <foundation/errors.h>
#include <foundation/temppaths.h>
#include <foundation/secretmask.h>
#include <foundation/unnamedsavefile.h>
#include <foundation/utils.h>
#include <operations/binarypatch.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLibraryInfo>
#include <QtCore/QProcess>
#include <QtCore/QSaveFile>
#include <QtCore/QTemporaryFile>
#include <QtXml/QDomDocument>

namespace OstraTools {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("OstraTools", text);
}

} // namespace

// Failures are reported in two ways: those up to the stamping of the copy throw, while those in
// assembling or committing the output are logged and give 1. The input is taken by value, so the
// collections added to its manager do not show up in the caller's.
int writeInstallerBinary(InstallerInput input, const InstallerCreationOptions &options)
{
    // Each package becomes a resource collection of its name; one named like
    // the meta resources would take their place, config.xml and all.
    for (const PackageInfo &package : std::as_const(input.packages)) {
        // Compared in UTF-8 because that is the form in which the name becomes the collection's
        // key further down.
        if (package.name.toUtf8() == Ostra::metaResourcesCollectionName()) {
            throw Ostra::Error(tr("The package name \"%1\" is reserved for the installer's own "
                                  "resources: rename the package \"%2\".")
                                   .arg(package.name, QDir::toNativeSeparators(package.directory)));
        }
    }

    // The base executable is copied and stamped in a folder of this run
    // first, which a later run removes should this one be killed.
    const Ostra::RunDirectory work(QStringLiteral("okt-installer-"));
    if (!work.isValid()) {
        throw Ostra::Error(tr("Cannot copy %1 to %2: %3")
                               .arg(input.installerExePath, input.outputFile, work.errorString()));
    }
    const QString stampedCopy = work.filePath(QStringLiteral("base"));
    {
        QFile base(input.installerExePath);
        if (!base.copy(stampedCopy)) {
            throw Ostra::Error(tr("Cannot copy %1 to %2: %3")
                                   .arg(input.installerExePath, stampedCopy, base.errorString()));
        }
    }

    const QByteArray ownCreationTime = Ostra::creationTimeField();
    const QByteArray now = QDateTime::currentDateTime()
                               .toString(QLatin1String(Ostra::CreationTimeFormat))
                               .toLatin1();
    // Stamping has to come before the copy is opened and its bytes go to the output. With an empty
    // field there is nothing to look for, and the copy stays as it is.
    if (!ownCreationTime.isEmpty())
        Ostra::patchBinaryFile(stampedCopy, ownCreationTime, now);

    // The installer is written unnamed in the output's folder and takes the
    // output's name only when it is complete, so an existing output is never
    // lost to a failed run, and a killed run leaves no half-written file.
    Ostra::UnnamedSaveFile output(input.outputFile);
    QFile base(stampedCopy);
    try {
        if (!output.open()) {
            throw Ostra::Error(tr("Cannot write installer to %1: %2").arg(input.outputFile, output.errorString()));
        }
        Ostra::openDeviceForReading(&base);
        // The program comes first and the content is appended behind it, at the position where
        // this copy ends.
        Ostra::copyDeviceData(output.device(), &base, base.size());

        // A maintenance tool gets an empty layout; the packages and the manager's collections are
        // not written to it.
        if (options.createMaintenanceTool) {
            writeEmptyBinaryLayout(output.device());
        } else {
            for (const PackageInfo &package : std::as_const(input.packages)) {
                Ostra::ResourceBundle collection;
                collection.setName(package.name.toUtf8());
                qDebug().noquote() << "Creating resource archive for" << package.name;
                for (const QString &path : package.dataFiles) {
                    // The resource is named after the file without its folder, so
                    // "/data/a/content.7z" is stored as "content.7z". Its size is taken now, its
                    // bytes are read in writeContent(); a file that shrinks in between makes the
                    // copy fail.
                    auto resource = QSharedPointer<Ostra::Resource>::create(path);
                    qDebug().noquote() << "Appending" << path
                                       << QStringLiteral("(%1)").arg(
                                              Ostra::formatByteSize(resource->size(), 2));
                    collection.appendResource(resource);
                }
                // Replaces a collection of the same name that the manager already holds, also one
                // from an earlier package in this loop.
                input.manager.insertCollection(collection);
            }
            Ostra::BinaryContent::writeContent(output.device(), {}, input.manager,
                                               Ostra::BinaryContent::InstallerMarker,
                                               Ostra::BinaryContent::InstallerCookie);
        }
    } catch (const Ostra::Error &error) {
        qCritical("Error occurred while assembling the installer: %s",
                  qPrintable(error.message()));
        // Gives up the unnamed file, so an output from an earlier run stays as it was.
        output.cancelWriting();
        base.close();
        QFile::remove(stampedCopy);
        return 1;
    }

    base.close();
    if (!output.commit()) {
        qCritical("Cannot write installer to %s: %s", qPrintable(input.outputFile),
                  qPrintable(output.errorString()));
        QFile::remove(stampedCopy);
        return 1;
    }
    // Comes to rwxr-xr-x. It has to follow commit(), since only then does the output's name refer
    // to the new file.
    QFile::setPermissions(input.outputFile,
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                              | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser
                              | QFile::ReadGroup | QFile::ExeGroup
                              | QFile::ReadOther | QFile::ExeOther);
    QFile::remove(stampedCopy);
    return 0;
}

void copyInstallerConfiguration(const InstallerCreationOptions &options, const QString &targetDir)
{
    qDebug() << "Begin to copy configuration file and data.";

    const QString source = QFileInfo(options.configFile).absoluteFilePath();
    const QString target = targetDir + QLatin1String("/config.xml");
    QStringList elementsToDrop;
    // The repositories are dropped only for a purely offline installer; with hybrid set as well,
    // they stay in the configuration.
    if (options.offlineOnly && !options.hybrid)
        elementsToDrop << QStringLiteral("RemoteRepositories") << QStringLiteral("RepositoryCategories");

    // Copies the configuration with every file its path elements name (and
    // their high-resolution variants), rewriting those elements to the copies.
    Ostra::copyConfigFileAndData(source, target, elementsToDrop);

    // Parses the copy rather than the source, so a result that is not well-formed XML ends the run
    // here, with line and column.
    QFile file(target);
    Ostra::openDeviceForReading(&file);
    QDomDocument document;
    QString errorMessage;
    int line = 0;
    int column = 0;
    if (!document.setContent(&file, &errorMessage, &line, &column)) {
        throw Ostra::Error(tr("Cannot parse \"%1\": %2 (line %3, column %4)")
                               .arg(target, errorMessage, QString::number(line),
                                    QString::number(column)));
    }
    file.close();

    const QDomElement root = document.documentElement();
    for (QDomElement element = root.firstChildElement(); !element.isNull();
         element = element.nextSiblingElement()) {
        // Logs only the root's direct children, with the text that maskedXmlText() returns in
        // place of the element's raw text.
        qDebug().noquote() << QStringLiteral("Read dom element: <%1>%2</%1>.")
                                  .arg(element.tagName(), Ostra::maskedXmlText(element));
    }
    qDebug() << "done.\n";
}

QSharedPointer<Ostra::Resource> createUpdateResource(const QString &directory,
                                                     const QString &outputFile)
{
    // open() creates the file and fixes its unique name; it is then closed so that rcc can write
    // to it by name. The object must outlive both rcc runs, because its destructor removes the
    // file.
    QTemporaryFile project(directory + QLatin1String("/rccprojectXXXXXX.qrc"));
    if (!project.open())
        throw Ostra::Error(QStringLiteral("Cannot create temporary file for generated rcc project file"));
    project.close();
    const QString projectPath = QFileInfo(project.fileName()).absoluteFilePath();
    // Both paths are made absolute before the directory changes. With "out/meta.rcc" and a current
    // directory of /work, rcc must write /work/out/meta.rcc, not a file below the given directory.
    const QString outputPath = QFileInfo(outputFile).absoluteFilePath();

    {
        // rcc -project lists what it finds in the current directory, hence the switch. The block
        // ends before the resource is created, so a relative outputFile is again resolved from the
        // caller's directory.
        const WorkingDirectoryChange change(directory);
        if (runResourceCompiler({ QStringLiteral("rcc"), QStringLiteral("-project"),
                                  QStringLiteral("-o"), projectPath }) != 0) {
            throw Ostra::Error(QStringLiteral("Cannot create rcc project file."));
        }
        if (runResourceCompiler({ QStringLiteral("rcc"), QStringLiteral("-binary"),
                                  QStringLiteral("-o"), outputPath, projectPath }) != 0) {
            throw Ostra::Error(QStringLiteral("Cannot compile rcc project file."));
        }
    }
    // Created only after rcc has written the file, because the constructor takes the size. The
    // resource's name is the path as passed in, not just the file name.
    return QSharedPointer<Ostra::Resource>::create(outputFile, outputFile.toUtf8());
}

// Projects that do not exist or that rcc rejects are left out, so the result can be shorter than
// the input and its positions need not match. An rcc that is not installed or cannot be started
// throws instead.
QList<QSharedPointer<Ostra::Resource>> compileResourceFiles(const QStringList &projects)
{
    QList<QSharedPointer<Ostra::Resource>> resources;
    for (const QString &project : projects) {
        const QFileInfo info(project);
        if (!info.exists())
            continue;
        const QString compiled = Ostra::makeTemporaryFileName(QString());
        if (runResourceCompiler({ QStringLiteral("rcc"), QStringLiteral("-binary"),
                                  QStringLiteral("-o"), compiled, info.absoluteFilePath() }) == 0) {
            // The compiled file is still needed after this returns: the resource reads it only
            // when it is opened.
            resources.append(QSharedPointer<Ostra::Resource>::create(compiled, compiled.toUtf8()));
        }
    }
    return resources;
}

int runResourceCompiler(const QStringList &arguments)
{
    // Debian ships the resource compiler only as a program of the Qt
    // development tools.
    const QString program = QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath)
                            + QLatin1String("/rcc");
    const QFileInfo info(program);
    if (!info.exists() || !info.isExecutable()) {
        throw Ostra::Error(tr("Cannot run the resource compiler: \"%1\" is not installed. "
                              "Writing installers needs the Qt development tools "
                              "(Debian package qt6-base-dev-tools).").arg(program));
    }

    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    // The first argument is the program's name, as in argv, and is cut off here; callers must pass
    // it, or their first real option is lost.
    process.start(program, arguments.mid(1));
    if (!process.waitForStarted(-1)) {
        throw Ostra::Error(tr("Cannot run the resource compiler \"%1\": %2")
                               .arg(program, process.errorString()));
    }
    // Without -1 the wait would end after QProcess's default of 30 seconds. The result is not
    // used, as it is also false for a process that has already finished; exitStatus() tells how it
    // ended.
    process.waitForFinished(-1);
    // The exit code means nothing after a crash, so callers get a plain non-zero value.
    if (process.exitStatus() != QProcess::NormalExit)
        return 1;
    return process.exitCode();
}

// The old directory is stored before the switch. If the switch fails, the constructor throws and
// the destructor does not run, which is right because nothing has changed. The current directory
// belongs to the whole process, so relative paths in other threads are affected while the object
// lives.
WorkingDirectoryChange::WorkingDirectoryChange(const QString &directory)
    : m_previous(QDir::currentPath())
{
    if (!QDir::setCurrent(directory))
        throw Ostra::Error(tr("Cannot change the current directory to \"%1\".").arg(directory));
}

WorkingDirectoryChange::~WorkingDirectoryChange()
{
    QDir::setCurrent(m_previous);
}

} // namespace OstraTools
