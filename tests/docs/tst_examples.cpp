// The reference for installer authors shows the bundled example's real
// files; this test compares them with the tutorial, packs them with
// okt-pack as the tutorial does, installs the offline installer headless
// and removes it again, checking what the tutorial says happens.

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <unistd.h>

namespace {

const QString sourceDir = QDir::cleanPath(QStringLiteral(OKT_TEST_SOURCE_DIR "/../.."));
// A desktop entry name of this run's own: as root the entry goes into the
// system's folder, where another installation of the example has its
// org.example.tool.desktop.
const QString entryName = QStringLiteral("org.example.tool-test-%1.desktop").arg(::getpid());

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<cannot read>");
}

struct Run
{
    int exitCode = -1;
    QString output;
};

Run run(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Run result;
    if (!process.waitForFinished(180000)) {
        process.kill();
        process.waitForFinished(5000);
    } else if (process.exitStatus() == QProcess::NormalExit) {
        result.exitCode = process.exitCode();
    }
    result.output = QString::fromLocal8Bit(process.readAll());
    return result;
}

} // namespace

class tst_Examples : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QProcessEnvironment m_environment;
    // Where the core package's desktop entry goes: the user's applications
    // folder, or the system's for root.
    QString m_entry;

    // An entry that this run left when it failed half-way goes.
    void removeExampleEntry()
    {
        if (m_entryWritten)
            QFile::remove(m_entry);
    }
    bool m_entryWritten = false;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(QStringLiteral("TMPDIR"), m_dir.path());
        m_environment.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
        m_entry = ::geteuid() == 0 ? QStringLiteral("/usr/local/share/applications/") + entryName
                                   : m_dir.filePath(QStringLiteral("data/applications/")) + entryName;
        QVERIFY2(!QFileInfo::exists(m_entry), qPrintable(m_entry + QStringLiteral(" is there already")));
    }

    void cleanupTestCase()
    {
        removeExampleEntry();
    }

    // Each "File [`path`](...):" in the tutorial is followed by the file's
    // whole text.
    void tutorialShowsTheRealFiles()
    {
        const QString tutorial = QString::fromUtf8(readFile(sourceDir + QStringLiteral("/docs/tutorial.md")));
        static const QRegularExpression shown(QStringLiteral("^File \\[`([^`]+)`\\]\\([^)]*\\):\\n\\n```[a-z]*\\n(.*?)^```$"),
                                              QRegularExpression::MultilineOption
                                                  | QRegularExpression::DotMatchesEverythingOption);
        QStringList files;
        for (auto it = shown.globalMatch(tutorial); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            const QString path = match.captured(1);
            files.append(path);
            QCOMPARE(match.captured(2), QString::fromUtf8(readFile(sourceDir + QLatin1Char('/') + path)));
        }
        QCOMPARE(files, (QStringList { QStringLiteral("examples/config/config.xml"),
                                       QStringLiteral("examples/config/controlscript.qs"),
                                       QStringLiteral("examples/packages/org.example.core/meta/package.xml"),
                                       QStringLiteral("examples/packages/org.example.core/meta/installscript.qs"),
                                       QStringLiteral("examples/packages/org.example.docs/meta/package.xml") }));
    }

    void packInstallRemove()
    {
        const QString packages = sourceDir + QStringLiteral("/examples/packages");
        const QString pack = QStringLiteral(OKT_PACK_EXECUTABLE);

        // The repository, for this product only.
        const QString repository = m_dir.filePath(QStringLiteral("repository"));
        Run result = run(pack, { QStringLiteral("repository"), QStringLiteral("--application"),
                                 QStringLiteral("Example Application"), QStringLiteral("-p"), packages, repository },
                         m_environment);
        QVERIFY2(result.exitCode == 0, qPrintable(result.output));
        for (const char *line : { "Packing org.example.core 1.0.0\n", "Packing org.example.docs 1.0.0\n",
                                  "Packing org.example.samples 0.9.1\n" })
            QVERIFY2(result.output.contains(QLatin1String(line)), qPrintable(result.output));
        QVERIFY(readFile(repository + QStringLiteral("/Updates.xml"))
                    .contains("<ApplicationName>Example Application</ApplicationName>"));
        QVERIFY(QFileInfo::exists(repository + QStringLiteral("/org.example.core/1.0.0bin.7z.sha1")));

        // The offline installer: without debug information, well under 20 MB.
        const QString installer = m_dir.filePath(QStringLiteral("ExampleInstaller"));
        result = run(pack, { QStringLiteral("installer"), QStringLiteral("--config"),
                             sourceDir + QStringLiteral("/examples/config/config.xml"), QStringLiteral("--template"),
                             QStringLiteral(OKT_BASE_EXECUTABLE), QStringLiteral("--packages"), packages, installer },
                     m_environment);
        QVERIFY2(result.exitCode == 0, qPrintable(result.output));
        QVERIFY2(QFileInfo(installer).size() < 20 * 1024 * 1024, qPrintable(QString::number(QFileInfo(installer).size())));

        // The manual, and the core package for its dependency.
        const QString target = m_dir.filePath(QStringLiteral("example"));
        const QString cache = m_dir.filePath(QStringLiteral("cache"));
        result = run(installer, { QStringLiteral("-d"), QStringLiteral("--root"), target,
                                  QStringLiteral("--accept-licenses"), QStringLiteral("--confirm-command"),
                                  QStringLiteral("--cache-path"), cache, QStringLiteral("install"),
                                  QStringLiteral("org.example.docs"),
                                  QStringLiteral("ExampleDesktopEntry=") + entryName },
                     m_environment);
        m_entryWritten = QFileInfo::exists(m_entry);
        QVERIFY2(result.exitCode == 0, qPrintable(result.output));
        for (const char *file : { "README.txt", "bin/example-tool", "doc/manual.txt", "registered.txt",
                                  "Licenses/license.txt", "ExampleMaintenanceTool" })
            QVERIFY2(QFileInfo::exists(target + QLatin1Char('/') + QLatin1String(file)), file);
        QVERIFY(!QFileInfo::exists(target + QStringLiteral("/sample.txt")));
        QCOMPARE(readFile(target + QStringLiteral("/registered.txt")), QByteArray("Example tool registered\n"));
        // The control script's value reached the component script's entry.
        const QByteArray entry = readFile(m_entry);
        QVERIFY2(entry.contains("\nComment=The example tool of Ostrakit\n"), entry.constData());
        QVERIFY2(entry.contains(QByteArray("\nExec=" + QFile::encodeName(target) + "/bin/example-tool\n")), entry.constData());
        QVERIFY2(result.output.contains(QStringLiteral("Example Application: installation finished in ") + target),
                 qPrintable(result.output));

        // Removing the core package undoes its operations and takes the
        // manual, which needs it, along.
        const QString tool = target + QStringLiteral("/ExampleMaintenanceTool");
        result = run(tool, { QStringLiteral("--cache-path"), cache, QStringLiteral("--confirm-command"),
                             QStringLiteral("remove"), QStringLiteral("org.example.core") },
                     m_environment);
        QVERIFY2(result.exitCode == 0, qPrintable(result.output));
        for (const char *file : { "README.txt", "bin/example-tool", "doc/manual.txt", "Licenses" })
            QVERIFY2(!QFileInfo::exists(target + QLatin1Char('/') + QLatin1String(file)), file);
        QVERIFY(!QFileInfo::exists(m_entry));
        // The Execute undo ran the package's own tool before its files went.
        QVERIFY(!QFileInfo::exists(target + QStringLiteral("/registered.txt")));
        // The folders the packages' archives made went with their files.
        const QStringList left = QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const char *folder : { "bin", "doc", "installerResources", ".okt-update-backup" })
            QVERIFY2(!left.contains(QLatin1String(folder)), qPrintable(left.join(QLatin1String(", "))));

        result = run(tool, { QStringLiteral("--cache-path"), cache, QStringLiteral("--confirm-command"),
                             QStringLiteral("purge") },
                     m_environment);
        QVERIFY2(result.exitCode == 0, qPrintable(result.output));
        QVERIFY(!QFileInfo::exists(target));
    }
};

QTEST_GUILESS_MAIN(tst_Examples)
#include "tst_examples.moc"
