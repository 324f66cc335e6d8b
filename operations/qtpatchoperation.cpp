#include "qtpatchoperation.h"

#include <components/component.h>
#include <core/packagemanagercore.h>
#include <foundation/loggingcategories.h>
#include <operations/binarypatch.h>
#include <operations/extractarchiveoperation.h>
#include <operations/operationhelpers_p.h>
#include <operations/textpatch.h>

#include <QtCore/QDataStream>
#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QTextStream>

#ifndef OKT_BUG_REPORT_URL
#define OKT_BUG_REPORT_URL "https://bugreports.example.org"
#endif

namespace Ostra {

namespace {

const QString outputKeyKeyword = QStringLiteral("QmakeOutputInstallerKey=");
const QString oldPathKeyword = QStringLiteral("oldQtPath=");
const QString fileNameKeyword = QStringLiteral("fileName=");

QString bugReportUrl()
{
    return QString::fromUtf8(OKT_BUG_REPORT_URL);
}

// A wildcard pattern as a regular expression over the whole text, in which
// "*" also crosses "/".
QRegularExpression wildcardExpression(const QString &pattern)
{
    QString rx;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('*')) {
            rx += QLatin1String(".*");
        } else if (c == QLatin1Char('?')) {
            rx += QLatin1Char('.');
        } else if (c == QLatin1Char('[')) {
            const qsizetype end = pattern.indexOf(QLatin1Char(']'), i + 2);
            if (end < 0) {
                rx += QLatin1String("\\[");
                continue;
            }
            QString set = pattern.mid(i + 1, end - i - 1);
            if (set.startsWith(QLatin1Char('!')))
                set[0] = QLatin1Char('^');
            set.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
            rx += QLatin1Char('[') + set + QLatin1Char(']');
            i = end;
        } else {
            rx += QRegularExpression::escape(QString(c));
        }
    }
    return QRegularExpression(QRegularExpression::anchoredPattern(rx));
}

struct BinaryEntry
{
    const char *key;
    const char *name; // the searched template is name + "=" + old value
    const char *suffix; // appended to the new directory
};

} // namespace

QtPatchOperation::QtPatchOperation(PackageManagerCore *core)
    : UpdateOperation(core)
{
    setName(QStringLiteral("QtPatch"));
}

void QtPatchOperation::backup()
{
}

QStringList QtPatchOperation::getFilteredContent(const QStringList &paths, const QStringList &patterns)
{
    QStringList result;
    for (const QString &pattern : patterns) {
        const QRegularExpression expression = wildcardExpression(pattern);
        for (const QString &path : paths) {
            if (expression.match(path).hasMatch()) {
                qCDebug(lcInstallerInstallLog).noquote()
                    << QString::fromLatin1("QtPatchOperation::getFilteredContent match: '%1'").arg(path);
                result.append(path);
            }
        }
    }
    return result;
}

bool QtPatchOperation::performOperation()
{
    QStringList args = arguments();
    if (args.size() < 2 || args.size() > 6) {
        setError(ErrorInvalidArguments, tr("Invalid arguments in %0: %1 arguments given, %2 expected%3.")
                                            .arg(name(), QString::number(args.size()),
                                                 QLatin1String("2 to 6"), QString()));
        return false;
    }

    PackageManagerCore *const core = value(QStringLiteral("installer")).value<PackageManagerCore *>();
    if (!core) {
        setError(ErrorFailed, tr("Needed installer object in \"%1\" operation is empty.").arg(name()));
        return false;
    }
    const QString componentName = value(QStringLiteral("component")).toString();
    if (componentName.isEmpty()) {
        setError(ErrorFailed, tr("Qt patch error: Component name cannot be empty."));
        return false;
    }

    const QString targetDir = core->value(QStringLiteral("TargetDir"));
    m_installedFiles.clear();
    if (Component *component = core->componentByName(componentName)) {
        const OperationList operations = component->operations(AllPhases);
        for (const Operation *operation : operations) {
            if (operation->name() == QLatin1String("Extract"))
                m_installedFiles += ExtractArchiveOperation::recordedFiles(operation, targetDir);
        }
    }

    QString outputKey;
    takeKeywordArgument(args, outputKeyKeyword, &outputKey);

    const QString type = args.value(0);
    const bool isLinux = type.contains(QLatin1String("linux"), Qt::CaseInsensitive);
    const bool isWindows = type.contains(QLatin1String("windows"), Qt::CaseInsensitive);
    const bool isMac = type.contains(QLatin1String("mac"), Qt::CaseInsensitive);
    if (!isLinux && !isWindows && !isMac) {
        setError(ErrorInvalidArguments, tr("First argument should be 'linux', 'mac' or 'windows'. "
                                           "No other type is supported at this time."));
        return false;
    }

    if (!outputKey.isEmpty() && core->value(outputKey).isEmpty()) {
        setError(ErrorFailed, tr("Could not find the required QmakeOutputInstallerKey(%1) value on the "
                                 "installer object. The ConsumeOutput operation on the valid qmake "
                                 "needs to be called first.").arg(outputKey));
        return false;
    }

    if (args.size() < 2) {
        setError(ErrorInvalidArguments, tr("Invalid arguments in %0: %1 arguments given, %2 expected%3.")
                                            .arg(name(), QString::number(args.size()),
                                                 QLatin1String("2 to 6"), QString()));
        return false;
    }
    const QString newDir = args.at(1);
    const QByteArray newDirBytes = newDir.toUtf8();
    const QString qmake = newDir + QLatin1String("/bin/qmake");

    QHash<QString, QByteArray> query;
    if (!outputKey.isEmpty()) {
        query = parseQueryOutput(core->value(outputKey).toLatin1());
    } else if (!QFileInfo::exists(qmake)) {
        setError(ErrorFailed, tr("QMake from the current Qt version \n(%1) doesn't exist. Please file a "
                                 "bugreport with this dialog at %2.").arg(qmake, bugReportUrl()));
        return false;
    } else {
        QByteArray diagnostics;
        query = queryInstallationPaths(qmake, diagnostics);
        if (query.isEmpty()) {
            setError(ErrorFailed, tr("The output of \n%1 -query\nis not parseable. Please file a "
                                     "bugreport with this dialog at URL %2.\noutput: \"%3\"")
                                      .arg(qmake, bugReportUrl(), QString::fromUtf8(diagnostics)));
            return false;
        }
    }

    QString oldPathArgument;
    QByteArray oldDir;
    if (takeKeywordArgument(args, oldPathKeyword, &oldPathArgument))
        oldDir = oldPathArgument.toUtf8();
    else
        oldDir = query.value(QStringLiteral("QT_INSTALL_PREFIX"));

    if (newDirBytes.size() > 255) {
        setError(ErrorFailed, tr("Qt patch error: new Qt dir(%1)\nneeds to be less than 255 characters.")
                                  .arg(newDir));
        return false;
    }

    // Without the old directory, nothing can be patched consistently: fail
    // before any file is touched.
    if (oldDir.isEmpty()) {
        setError(ErrorFailed, tr("The installer was not able to get the unpatched path from \n%1. Maybe "
                                 "it is broken or removed.\nIt tried to patch the Qt binaries, but all "
                                 "other files in Qt are unpatched.\nThis could result in a broken Qt "
                                 "version.\nSometimes it helps to restart the installer with a switched "
                                 "off antivirus software.").arg(qmake));
        return false;
    }

    QString listFileName;
    QString fileNameArgument;
    if (takeKeywordArgument(args, fileNameKeyword, &fileNameArgument)) {
        listFileName = fileNameArgument;
    } else {
        if (isLinux)
            listFileName = QStringLiteral(":/files-to-patch-linux");
        else if (isWindows)
            listFileName = QStringLiteral(":/files-to-patch-windows");
        else
            listFileName = QStringLiteral(":/files-to-patch-macx");
        if (args.size() > 2)
            listFileName += QLatin1Char('-') + args.at(2).toLower();
    }
    qCDebug(lcDeveloperBuild).noquote() << QLatin1String("Using patch file: ") + listFileName;

    QFile list(listFileName);
    if (!list.open(QIODevice::ReadOnly)) {
        setError(ErrorFailed, tr("Qt patch error: Can not open %1.(%2)")
                                  .arg(list.fileName(), list.errorString()));
        return false;
    }

    QStringList binaryFiles;
    QStringList textFiles;
    QStringList textPatterns;
    bool afterSeparator = false;
    QTextStream listStream(&list);
    QString line;
    while (listStream.readLineInto(&line)) {
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        if (!afterSeparator && line.startsWith(QLatin1String("%%"))) {
            afterSeparator = true;
            continue;
        }
        if (!afterSeparator)
            binaryFiles.append(line);
        else if (line.startsWith(QLatin1String("*."), Qt::CaseInsensitive))
            textPatterns.append(line);
        else
            textFiles.append(line);
    }
    list.close();

    QString prefix = newDir;
    if (!prefix.endsWith(QLatin1Char('/')) && !prefix.endsWith(QLatin1Char('\\')))
        prefix += QLatin1Char('/');

    // A file of the tree that is a symbolic link to somewhere else on the
    // system is not patched: the write would land outside the installation.
    const QStringList installationDirs { newDir, targetDir };
    const auto staysInside = [&installationDirs](const QString &path) {
        if (resolvesInside(path, installationDirs))
            return true;
        qCWarning(lcInstallerInstallLog) << "qpatch: warning: file" << path
                                         << "leads out of the installation, not patched.";
        return false;
    };

    const auto isInstalled = [this](const QString &candidate) {
        for (const QString &path : std::as_const(m_installedFiles)) {
            if (path.contains(candidate))
                return true;
        }
        return false;
    };

    // Binary pairs: each entry's old value in "name=<old>" becomes the new
    // directory, or a folder of it.
    const bool windowsLibexec = type == QLatin1String("windows");
    const BinaryEntry entries[] = {
        { "QT_INSTALL_PREFIX", "qt_prfxpath", "" },
        { "QT_INSTALL_PREFIX", "qt_epfxpath", "" },
        { "QT_INSTALL_ARCHDATA", "qt_adatpath", "" },
        { "QT_INSTALL_DOCS", "qt_docspath", "/doc" },
        { "QT_INSTALL_HEADERS", "qt_hdrspath", "/include" },
        { "QT_INSTALL_LIBS", "qt_libspath", "/lib" },
        { "QT_INSTALL_LIBEXECS", "qt_lbexpath", windowsLibexec ? "/bin" : "/libexec" },
        { "QT_INSTALL_BINS", "qt_binspath", "/bin" },
        { "QT_INSTALL_PLUGINS", "qt_plugpath", "/plugins" },
        { "QT_INSTALL_IMPORTS", "qt_impspath", "/imports" },
        { "QT_INSTALL_QML", "qt_qml2path", "/qml" },
        { "QT_INSTALL_DATA", "qt_datapath", "/" },
        { "QT_INSTALL_TRANSLATIONS", "qt_trnspath", "/translations" },
        { "QT_INSTALL_EXAMPLES", "qt_xmplpath", "/examples" },
        { "QT_INSTALL_DEMOS", "qt_demopath", "/demos" },
        { "QT_INSTALL_TESTS", "qt_tstspath", "/tests" },
        { "QT_HOST_PREFIX", "qt_hpfxpath", "" },
        { "QT_HOST_BINS", "qt_hbinpath", "/bin" },
        { "QT_HOST_DATA", "qt_hdatpath", "" },
        { "QT_HOST_LIBS", "qt_hlibpath", "/lib" },
    };
    QHash<QByteArray, QByteArray> binaryPairs;
    for (const BinaryEntry &entry : entries) {
        QByteArray find = QByteArray(entry.name) + '=' + query.value(QLatin1String(entry.key));
        const QByteArray replace = QByteArray(entry.name) + '=' + newDirBytes + entry.suffix;
        // The entries are zero-padded fields of a fixed size: a longer path
        // may only take the padding behind the old one, and one zero byte
        // must stay to end it.
        if (replace.size() > find.size())
            find.append(QByteArray(replace.size() - find.size() + 1, '\0'));
        binaryPairs.insert(find, replace);
    }

    for (const QString &entry : std::as_const(binaryFiles)) {
        const QString candidate = prefix + entry;
        if (!isInstalled(candidate) || !QFileInfo::exists(candidate) || !staysInside(candidate))
            continue;
        QFile file(candidate);
        if (!openForPatching(&file)) {
            setError(ErrorFailed, tr("Qt patch error: Can not open %1.(%2)")
                                      .arg(file.fileName(), file.errorString()));
            return false;
        }
        for (auto it = binaryPairs.constBegin(); it != binaryPairs.constEnd(); ++it) {
            if (!patchBinaryData(&file, it.key(), it.value())) {
                qCDebug(lcInstallerInstallLog).noquote()
                    << QString::fromLatin1("qpatch: warning: file '%1' could not patched").arg(candidate);
            }
        }
    }

    QHash<QByteArray, QByteArray> textPairs;
    textPairs.insert(oldDir, newDirBytes);
    textPairs.insert(QByteArray(oldDir).replace('/', '\\'), newDirBytes);
    textPairs.insert(QByteArray(oldDir).replace('\\', '/'), newDirBytes);

    if (!textPatterns.isEmpty()) {
        const QStringList matching = getFilteredContent(m_installedFiles, textPatterns);
        for (const QString &path : matching) {
            if (QFileInfo::exists(path) && staysInside(path))
                patchTextFile(path, textPairs);
        }
    }
    for (const QString &entry : std::as_const(textFiles)) {
        const QString candidate = prefix + entry;
        if (isInstalled(candidate) && QFileInfo::exists(candidate) && staysInside(candidate))
            patchTextFile(candidate, textPairs);
    }
    return true;
}

bool QtPatchOperation::undoOperation()
{
    return true;
}

bool QtPatchOperation::checkOperation()
{
    return true;
}

} // namespace Ostra
