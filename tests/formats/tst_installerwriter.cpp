#include <formats/binarycontent.h>
#include <formats/installerfileengine.h>
#include <formats/tools/binaryformat.h>
#include <foundation/buildinfo.h>
#include <foundation/errors.h>

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QResource>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

using namespace Ostra;
using namespace OstraTools;

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

qint64 int64At(const QByteArray &data, qint64 position)
{
    qint64 value;
    std::memcpy(&value, data.constData() + position, 8);
    return value;
}

// The trailer decoded by hand, independent of the reader under test.
struct Trailer
{
    qint64 cookie, marker, contentSize, metaCount;
    QList<QPair<qint64, qint64>> meta;
    QPair<qint64, qint64> operations, index;
};

Trailer decodeTrailer(const QByteArray &file)
{
    const qint64 end = file.size();
    Trailer t;
    t.cookie = int64At(file, end - 8);
    t.marker = int64At(file, end - 16);
    t.contentSize = int64At(file, end - 24);
    t.metaCount = int64At(file, end - 32);
    t.operations = { int64At(file, end - 48), int64At(file, end - 40) };
    for (qint64 i = 0; i < t.metaCount; ++i) {
        const qint64 at = end - 48 - 16 * t.metaCount + 16 * i;
        t.meta.append({ int64At(file, at), int64At(file, at + 8) });
    }
    const qint64 indexAt = end - 64 - 16 * t.metaCount;
    t.index = { int64At(file, indexAt), int64At(file, indexAt + 8) };
    return t;
}

QString runVersion(const QString &program)
{
    QProcess process;
    process.start(program, { QStringLiteral("--version") });
    if (!process.waitForFinished(30000))
        return QStringLiteral("<did not finish>");
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

} // namespace

class tst_InstallerWriter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_base = QStringLiteral(OKT_BASE_EXECUTABLE);
        m_pack = QStringLiteral(OKT_PACK_EXECUTABLE);
        QVERIFY2(QFileInfo(m_base).isExecutable(), qPrintable(m_base));
        // The base is an unstamped build: it carries the placeholder text.
        QVERIFY(readAll(m_base).contains(QByteArray("0000-00-00 - 00:00:00")));
        QCOMPARE(creationTimeField(), QByteArray("0000-00-00 - 00:00:00"));
    }

    void init() { QVERIFY(m_dir.isValid()); }

    void installerWithTwoPackages()
    {
        const QString metaDir = m_dir.filePath(QStringLiteral("meta"));
        QVERIFY(writeFile(metaDir + QStringLiteral("/metadata/installer-config/config.xml"),
                          "<Installer><Name>Demo</Name></Installer>"));
        const QString rcc = m_dir.filePath(QStringLiteral("meta.rcc"));
        const QString before = QDir::currentPath();
        QSharedPointer<Resource> metaResource = createUpdateResource(metaDir, rcc);
        QCOMPARE(QDir::currentPath(), before);
        QCOMPARE(metaResource->name(), rcc.toUtf8());
        QCOMPARE(readAll(rcc).left(4), QByteArray("qres"));

        PackageInfo first;
        first.name = QStringLiteral("org.example.core");
        first.dataFiles = QStringList{ dataFile(QStringLiteral("1.0data.7z"), 5000),
                                       dataFile(QStringLiteral("1.0data.7z.sha1"), 40) };
        PackageInfo second;
        second.name = QStringLiteral("org.example.empty");

        InstallerInput input;
        input.outputFile = m_dir.filePath(QStringLiteral("out/setup"));
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("out"))));
        input.installerExePath = m_base;
        input.packages = { first, second };
        ResourceBundle meta;
        meta.setName("QResources");
        meta.appendResource(metaResource);
        input.manager.insertCollection(meta);

        const QDateTime start = QDateTime::currentDateTime().addSecs(-1);
        QCOMPARE(writeInstallerBinary(input, InstallerCreationOptions()), 0);
        const QDateTime end = QDateTime::currentDateTime().addSecs(1);

        // Only the installer is left in the output folder.
        QCOMPARE(QDir(m_dir.filePath(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden),
                 QStringList{ QStringLiteral("setup") });
        QCOMPARE(QFileInfo(input.outputFile).permissions() & 0x7777,
                 QFile::Permissions(0x7755));

        const QByteArray installer = readAll(input.outputFile);
        const qint64 baseSize = QFileInfo(m_base).size();
        const Trailer trailer = decodeTrailer(installer);
        QCOMPARE(trailer.cookie, qint64(0xc2630a1c99d668f8ull));
        QCOMPARE(trailer.marker, qint64(0x12023233));
        QCOMPARE(trailer.contentSize, installer.size() - baseSize);
        QCOMPARE(trailer.metaCount, qint64(1));
        QCOMPARE(trailer.meta.first(), qMakePair(qint64(0), QFileInfo(rcc).size()));
        QCOMPARE(installer.mid(baseSize, QFileInfo(rcc).size()), readAll(rcc));
        QCOMPARE(int64At(installer, baseSize + trailer.operations.first), qint64(0));
        QCOMPARE(trailer.operations.second, qint64(16));

        // The stamp: no placeholder left, a time of writing in its place.
        QVERIFY(!installer.contains(QByteArray("0000-00-00 - 00:00:00")));
        const QString version = runVersion(input.outputFile);
        const QRegularExpression stamped(
            QStringLiteral("Installer creation time: (\\d{4}-\\d\\d-\\d\\d - \\d\\d:\\d\\d:\\d\\d)"));
        const QRegularExpressionMatch match = stamped.match(version);
        QVERIFY2(match.hasMatch(), qPrintable(version));
        const QDateTime created = QDateTime::fromString(match.captured(1),
                                                        QLatin1String(CreationTimeFormat));
        QVERIFY2(created >= start.addMSecs(-start.time().msec()) && created <= end,
                 qPrintable(match.captured(1)));
        // The unstamped base says nothing about a creation time.
        QVERIFY(!runVersion(m_base).contains(QStringLiteral("Installer creation time")));

        // Read back through the library and served under installer://.
        QFile file(input.outputFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        ResourceCollectionManager collections;
        qint64 marker = 0;
        BinaryContent::readContent(&file, nullptr, &collections, &marker,
                                   BinaryContent::InstallerCookie);
        QCOMPARE(marker, BinaryContent::InstallerMarker);
        QCOMPARE(collections.collectionCount(), 3);
        QVERIFY(collections.collectionByName("org.example.empty").resources().isEmpty());
        QCOMPARE(collections.collectionByName("org.example.core").resources().size(), 2);

        BinaryFormatEngineHandler::instance()->clear();
        BinaryFormatEngineHandler::instance()->registerResourceCollections(collections.collections());
        QFile served(QStringLiteral("installer://org.example.core/1.0data.7z"));
        QVERIFY2(served.open(QIODevice::ReadOnly), qPrintable(served.errorString()));
        QCOMPARE(served.readAll(), readAll(first.dataFiles.first()));
        QCOMPARE(QDir(QStringLiteral("installer://org.example.core")).entryList(QDir::Files),
                 (QStringList{ QStringLiteral("1.0data.7z"), QStringLiteral("1.0data.7z.sha1") }));

        // The meta resource registers as Qt resources.
        const QSharedPointer<Resource> readMeta
            = collections.collectionByName("QResources").resources().constFirst();
        QVERIFY(readMeta->open());
        const QByteArray metaData = readMeta->readAll();
        QVERIFY(QResource::registerResource(reinterpret_cast<const uchar *>(metaData.constData())));
        QCOMPARE(readAll(QStringLiteral(":/metadata/installer-config/config.xml")),
                 QByteArray("<Installer><Name>Demo</Name></Installer>"));
        QResource::unregisterResource(reinterpret_cast<const uchar *>(metaData.constData()));
        BinaryFormatEngineHandler::instance()->clear();
    }

    void maintenanceToolMode()
    {
        InstallerInput input;
        input.outputFile = m_dir.filePath(QStringLiteral("maintenancetool"));
        input.installerExePath = m_base;
        PackageInfo package;
        package.name = QStringLiteral("ignored");
        package.dataFiles = { dataFile(QStringLiteral("ignored.7z"), 10) };
        input.packages = { package };
        InstallerCreationOptions options;
        options.createMaintenanceTool = true;
        QCOMPARE(writeInstallerBinary(input, options), 0);

        const QByteArray tool = readAll(input.outputFile);
        QCOMPARE(tool.size(), QFileInfo(m_base).size() + 48);
        QCOMPARE(int64At(tool, tool.size() - 8), BinaryContent::InstallerCookie);
        QCOMPARE(int64At(tool, tool.size() - 16), BinaryContent::MaintenanceToolMarker);
        QCOMPARE(int64At(tool, tool.size() - 24), qint64(32));
        QCOMPARE(tool.mid(tool.size() - 48, 24), QByteArray(24, '\0'));
    }

    void otherBaseIsCopiedUnchanged()
    {
        const QString base = m_dir.filePath(QStringLiteral("otherbase"));
        const QByteArray content = QByteArray("another build: 2024-01-01 - 10:00:00") + QByteArray(100, 'z');
        QVERIFY(writeFile(base, content));
        InstallerInput input;
        input.outputFile = m_dir.filePath(QStringLiteral("other-installer"));
        input.installerExePath = base;
        QCOMPARE(writeInstallerBinary(input, InstallerCreationOptions()), 0);
        const QByteArray written = readAll(input.outputFile);
        QCOMPARE(written.left(content.size()), content);
        // No meta resource, no package: trailer 64, area 8, index 16, operations 16.
        QCOMPARE(written.size(), content.size() + 104);
    }

    void failuresKeepExistingOutput()
    {
        const QString output = m_dir.filePath(QStringLiteral("kept"));
        QVERIFY(writeFile(output, "the previous installer"));

        PackageInfo package;
        package.name = QStringLiteral("broken");
        package.dataFiles = { m_dir.filePath(QStringLiteral("no-such-archive.7z")) };
        InstallerInput input;
        input.outputFile = output;
        input.installerExePath = m_base;
        input.packages = { package };
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression(QStringLiteral(
                                 "^Error occurred while assembling the installer: Cannot open resource "
                                 "no-such-archive.7z: ")));
        QCOMPARE(writeInstallerBinary(input, InstallerCreationOptions()), 1);
        QCOMPARE(readAll(output), QByteArray("the previous installer"));
        QCOMPARE(QDir(m_dir.path()).entryList({ QStringLiteral("kept*") },
                                              QDir::Files | QDir::Hidden),
                 QStringList{ QStringLiteral("kept") });
    }

    void outputThatCannotBeReplaced()
    {
        // A directory (with content) where the installer should go.
        const QString output = m_dir.filePath(QStringLiteral("taken"));
        QVERIFY(writeFile(output + QStringLiteral("/inside"), "x"));
        InstallerInput input;
        input.outputFile = output;
        input.installerExePath = m_base;
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("taken")));
        QCOMPARE(writeInstallerBinary(input, InstallerCreationOptions()), 1);
        QVERIFY(QFileInfo(output).isDir());
        QCOMPARE(readAll(output + QStringLiteral("/inside")), QByteArray("x"));
        QCOMPARE(QDir(m_dir.path()).entryList({ QStringLiteral("taken*") },
                                              QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{ QStringLiteral("taken") });
    }

    void missingBaseThrows()
    {
        InstallerInput input;
        input.outputFile = m_dir.filePath(QStringLiteral("never"));
        input.installerExePath = m_dir.filePath(QStringLiteral("no-base"));
        try {
            writeInstallerBinary(input, InstallerCreationOptions());
            QFAIL("no error");
        } catch (const Error &error) {
            QVERIFY2(error.message().startsWith(QStringLiteral("Cannot copy %1 to ")
                                                    .arg(input.installerExePath)),
                     qPrintable(error.message()));
        }
        QVERIFY(!QFileInfo::exists(input.outputFile));
    }

    void resourceCompilation()
    {
        const QString project = m_dir.filePath(QStringLiteral("extra.qrc"));
        QVERIFY(writeFile(m_dir.filePath(QStringLiteral("extra.txt")), "extra"));
        QVERIFY(writeFile(project, "<RCC><qresource prefix=\"/\"><file>extra.txt</file></qresource></RCC>"));
        const QString broken = m_dir.filePath(QStringLiteral("broken.qrc"));
        QVERIFY(writeFile(broken, "<RCC><qresource><file>missing.txt</file></qresource></RCC>"));

        const QList<QSharedPointer<Resource>> compiled = compileResourceFiles(
            { m_dir.filePath(QStringLiteral("none.qrc")), project, broken });
        QCOMPARE(compiled.size(), 1);
        QCOMPARE(readAll(compiled.first()->fileName()).left(4), QByteArray("qres"));
        QFile::remove(compiled.first()->fileName());

        // A failing compilation throws and still restores the directory.
        const QString before = QDir::currentPath();
        try {
            createUpdateResource(m_dir.filePath(QStringLiteral("meta-missing")),
                                 m_dir.filePath(QStringLiteral("x.rcc")));
            QFAIL("no error");
        } catch (const Error &) {
        }
        QCOMPARE(QDir::currentPath(), before);
        QVERIFY(writeFile(m_dir.filePath(QStringLiteral("m/file")), "x"));
        try {
            createUpdateResource(m_dir.filePath(QStringLiteral("m")),
                                 m_dir.filePath(QStringLiteral("no/such/dir/x.rcc")));
            QFAIL("no error");
        } catch (const Error &error) {
            QCOMPARE(error.message(), QStringLiteral("Cannot compile rcc project file."));
        }
        QCOMPARE(QDir::currentPath(), before);
    }

    void configurationCopy_data()
    {
        QTest::addColumn<bool>("offlineOnly");
        QTest::addColumn<bool>("hybrid");
        QTest::addColumn<bool>("kept");
        QTest::newRow("online") << false << false << true;
        QTest::newRow("offline only") << true << false << false;
        QTest::newRow("offline hybrid") << true << true << true;
    }

    void configurationCopy()
    {
        QFETCH(bool, offlineOnly);
        QFETCH(bool, hybrid);
        QFETCH(bool, kept);

        QTemporaryDir dir;
        const QString config = dir.filePath(QStringLiteral("source/config.xml"));
        QVERIFY(writeFile(config,
            "<?xml version=\"1.0\"?>\n<Installer><Name>Demo</Name>"
            "<RemoteRepositories><Repository><Url>http://127.0.0.1/repo</Url>"
            "<Password>secret-word</Password></Repository></RemoteRepositories>"
            "<RepositoryCategories/></Installer>"));
        InstallerCreationOptions options;
        options.configFile = config;
        options.offlineOnly = offlineOnly;
        options.hybrid = hybrid;
        const QString target = dir.filePath(QStringLiteral("target"));
        copyInstallerConfiguration(options, target);

        const QByteArray copied = readAll(target + QStringLiteral("/config.xml"));
        QVERIFY(copied.contains("<Name>Demo</Name>"));
        QCOMPARE(copied.contains("RemoteRepositories"), kept);
        QCOMPARE(copied.contains("RepositoryCategories"), kept);
    }

    void configurationCopyMasksPasswords()
    {
        QTemporaryDir dir;
        const QString config = dir.filePath(QStringLiteral("config.xml"));
        QVERIFY(writeFile(config,
            "<Installer><RemoteRepositories><Repository>"
            "<Url>http://user:url-token@127.0.0.1/repo</Url>"
            "<Password>secret-word</Password></Repository></RemoteRepositories></Installer>"));
        InstallerCreationOptions options;
        options.configFile = config;

        QStringList lines;
        static QStringList *sink = nullptr;
        sink = &lines;
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &message) {
                sink->append(message);
            });
        copyInstallerConfiguration(options, dir.filePath(QStringLiteral("target")));
        qInstallMessageHandler(previous);

        const QString all = lines.join(QLatin1Char('\n'));
        QVERIFY2(all.contains(QStringLiteral("Read dom element: <RemoteRepositories>")),
                 qPrintable(all));
        QVERIFY2(!all.contains(QStringLiteral("secret-word")), qPrintable(all));
        QVERIFY2(!all.contains(QStringLiteral("url-token")), qPrintable(all));
    }

    void applicationIconWithVariant()
    {
        QTemporaryDir dir;
        const QString config = dir.filePath(QStringLiteral("config/config.xml"));
        QVERIFY(writeFile(config,
            "<Installer><InstallerApplicationIcon>setup</InstallerApplicationIcon></Installer>"));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("config/setup.png")), "png"));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("config/setup@2x.png")), "png2x"));
        InstallerCreationOptions options;
        options.configFile = config;
        const QString target = dir.filePath(QStringLiteral("target"));
        copyInstallerConfiguration(options, target);

        QCOMPARE(readAll(target + QStringLiteral("/setup.png")), QByteArray("png"));
        QCOMPARE(readAll(target + QStringLiteral("/setup@2x.png")), QByteArray("png2x"));
        QVERIFY(readAll(target + QStringLiteral("/config.xml"))
                    .contains("<InstallerApplicationIcon>setup</InstallerApplicationIcon>"));
    }

    void okPackInstallerAndInspect()
    {
        QTemporaryDir dir;
        const QString config = dir.filePath(QStringLiteral("config/config.xml"));
        QVERIFY(writeFile(config, "<Installer><Name>Demo</Name><Version>1.0</Version><Title>Demo</Title>"
                                  "<Logo>logo.png</Logo></Installer>"));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("config/logo.png")), "logo"));
        const QString output = dir.filePath(QStringLiteral("demo-installer"));

        QProcess pack;
        pack.start(m_pack, { QStringLiteral("installer"), QStringLiteral("--config"), config,
                             QStringLiteral("--template"), m_base, output });
        QVERIFY(pack.waitForFinished(60000));
        QVERIFY2(pack.exitCode() == 0, pack.readAllStandardError().constData());
        QVERIFY(QFileInfo(output).isExecutable());
        QVERIFY(runVersion(output).contains(QStringLiteral("Installer creation time: ")));

        QProcess inspect;
        inspect.start(m_pack, { QStringLiteral("inspect"), output });
        QVERIFY(inspect.waitForFinished(30000));
        const QString printed = QString::fromLocal8Bit(inspect.readAllStandardOutput());
        QVERIFY2(inspect.exitCode() == 0, inspect.readAllStandardError().constData());
        QVERIFY2(printed.contains(QStringLiteral("Cookie: 0xc2630a1c99d668f8 (installer)")), qPrintable(printed));
        QVERIFY2(printed.contains(QStringLiteral("Marker: 0x12023233 (installer)")), qPrintable(printed));
        QVERIFY2(printed.contains(QStringLiteral("Meta resources: 1")), qPrintable(printed));
        // The executable part is the base without its debug information.
        const QString stripped = dir.filePath(QStringLiteral("stripped-base"));
        QCOMPARE(QProcess::execute(QStringLiteral("objcopy"), { QStringLiteral("--strip-debug"), m_base, stripped }), 0);
        QVERIFY2(printed.contains(QStringLiteral("Executable size: %1").arg(QFileInfo(stripped).size())),
                 qPrintable(printed));

        // With a package directory: its data become a collection.
        const QString package = dir.filePath(QStringLiteral("packages/org.example.a"));
        QVERIFY(writeFile(package + QStringLiteral("/meta/package.xml"),
                          "<?xml version=\"1.0\"?><Package><DisplayName>A</DisplayName>"
                          "<Description>a</Description><Version>1.0.0</Version>"
                          "<ReleaseDate>2026-01-01</ReleaseDate></Package>"));
        QVERIFY(writeFile(package + QStringLiteral("/data/hello.txt"), "hello"));
        const QString withPackages = dir.filePath(QStringLiteral("with-packages"));
        QCOMPARE(QProcess::execute(m_pack, { QStringLiteral("installer"), QStringLiteral("--config"), config,
                                              QStringLiteral("--template"), m_base,
                                              QStringLiteral("--packages"), dir.filePath(QStringLiteral("packages")),
                                              withPackages }), 0);
        inspect.start(m_pack, { QStringLiteral("inspect"), withPackages });
        QVERIFY(inspect.waitForFinished(30000));
        QCOMPARE(inspect.exitCode(), 0);
        const QString packaged = QString::fromLocal8Bit(inspect.readAllStandardOutput());
        QVERIFY2(packaged.contains(QStringLiteral("Collections: 1\n  org.example.a: 2 resource(s)\n")),
                 qPrintable(packaged));
        QVERIFY2(packaged.contains(QStringLiteral(".sha1: 40 bytes")), qPrintable(packaged));

        // A maintenance tool.
        const QString tool = dir.filePath(QStringLiteral("maintenancetool"));
        QCOMPARE(QProcess::execute(m_pack, { QStringLiteral("installer"), QStringLiteral("--maintenance-tool"),
                                              QStringLiteral("--template"), m_base, tool }), 0);
        inspect.start(m_pack, { QStringLiteral("inspect"), tool });
        QVERIFY(inspect.waitForFinished(30000));
        QCOMPARE(inspect.exitCode(), 0);
        QVERIFY(QString::fromLocal8Bit(inspect.readAllStandardOutput())
                    .contains(QStringLiteral("Marker: 0x12023234 (maintenance tool)")));

        // A truncated installer fails with a message naming the file.
        const QByteArray whole = readAll(output);
        const QString truncated = dir.filePath(QStringLiteral("truncated"));
        QVERIFY(writeFile(truncated, whole.left(whole.size() - 100)));
        inspect.start(m_pack, { QStringLiteral("inspect"), truncated });
        QVERIFY(inspect.waitForFinished(30000));
        QCOMPARE(inspect.exitCode(), 1);
        const QString error = QString::fromLocal8Bit(inspect.readAllStandardError());
        QVERIFY2(error.startsWith(QStringLiteral("okt-pack inspect: ")), qPrintable(error));

        // Wrong usage.
        QCOMPARE(QProcess::execute(m_pack, { QStringLiteral("installer"), output }), 2);
        QCOMPARE(QProcess::execute(m_pack, { QStringLiteral("no-such-command") }), 2);
    }

private:
    QString dataFile(const QString &name, int size)
    {
        QByteArray data(size, '\0');
        for (int i = 0; i < size; ++i)
            data[i] = char(i * 7 % 256);
        const QString path = m_dir.filePath(name);
        if (!writeFile(path, data))
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    QTemporaryDir m_dir;
    QString m_base;
    QString m_pack;
};

QTEST_GUILESS_MAIN(tst_InstallerWriter)
#include "tst_installerwriter.moc"
