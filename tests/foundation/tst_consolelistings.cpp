#include <foundation/logmanager.h>

#include <components/component.h>
#include <components/componentalias.h>
#include <repositories/localpackagehub.h>
#include <repositories/update.h>

#include <QtCore/QTemporaryFile>
#include <QtTest/QtTest>

#include <cstdio>
#include <unistd.h>

using namespace Ostra;

namespace {

// Standard output of the listing calls in between, read back from a file.
class StdoutCapture
{
public:
    StdoutCapture()
    {
        std::fflush(stdout);
        m_file.open();
        m_saved = ::dup(STDOUT_FILENO);
        ::dup2(m_file.handle(), STDOUT_FILENO);
    }
    QByteArray take()
    {
        std::fflush(stdout);
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
        m_file.seek(0);
        return m_file.readAll();
    }

private:
    QTemporaryFile m_file;
    int m_saved = -1;
};

void setVerboseLevel(int level)
{
    while (LogManager::instance().verboseLevel() > level)
        LogManager::instance().setVerbose(false);
    while (LogManager::instance().verboseLevel() < level)
        LogManager::instance().setVerbose(true);
}

NyUpdater::LocalPackage samplePackage()
{
    NyUpdater::LocalPackage package;
    package.name = QStringLiteral("org.example.tool");
    package.title = QStringLiteral("Tool & <Co>");
    package.description = QStringLiteral("A \"tool\"");
    package.sortingPriority = -5;
    package.treeName = { QStringLiteral("org.example.misc.tool"), true };
    package.version = QStringLiteral("1.2.3");
    package.dependencies = { QStringLiteral("a"), QStringLiteral("b") };
    package.autoDependOn = { QStringLiteral("c") };
    package.installDate = QDate(2024, 3, 5);
    package.isVirtual = true;
    package.checkable = true;
    package.size = 5000000000ULL;
    return package;
}

} // namespace

class tst_ConsoleListings : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { setVerboseLevel(0); }

    void updates()
    {
        Component first(nullptr);
        first.setValue(QStringLiteral("Name"), QStringLiteral("org.example.a"));
        first.setValue(QStringLiteral("DisplayName"), QStringLiteral("A"));
        first.setValue(QStringLiteral("Version"), QStringLiteral("2.0"));
        first.setValue(QStringLiteral("UncompressedSize"), QStringLiteral("1024"));
        Component second(nullptr);
        second.setValue(QStringLiteral("Name"), QStringLiteral("org.example.b"));

        StdoutCapture capture;
        LogManager::instance().printUpdates({ &first, &second });
        QCOMPARE(capture.take(),
                 QByteArray("<?xml version=\"1.0\"?>\n"
                            "<updates>\n"
                            "    <update name=\"A\" version=\"2.0\" size=\"1024\" id=\"org.example.a\"/>\n"
                            "    <update name=\"\" version=\"\" size=\"\" id=\"org.example.b\"/>\n"
                            "</updates>\n"));
    }

    void emptyListIsShortForm()
    {
        StdoutCapture capture;
        LogManager::instance().printUpdates({});
        QCOMPARE(capture.take(), QByteArray("<?xml version=\"1.0\"?>\n<updates/>\n"));
    }

    void localPackages_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray brief = "<?xml version=\"1.0\"?>\n<localpackages>\n"
            "    <package name=\"org.example.tool\" displayname=\"Tool &amp; &lt;Co&gt;\" version=\"1.2.3\"/>\n"
            "</localpackages>\n";
        QTest::newRow("level 0: three attributes") << 0 << brief;
        QTest::newRow("level 1: three attributes") << 1 << brief;
        QTest::newRow("level 2: fifteen attributes") << 2 << QByteArray(
            "<?xml version=\"1.0\"?>\n<localpackages>\n"
            "    <package name=\"org.example.tool\" displayname=\"Tool &amp; &lt;Co&gt;\" version=\"1.2.3\""
            " description=\"A &quot;tool&quot;\" sortingPriority=\"-5\" treeName=\"org.example.misc.tool\""
            " moveChildren=\"true\" dependencies=\"a,b\" autoDependencies=\"c\" virtual=\"true\""
            " forcedInstallation=\"false\" checkable=\"true\" uncompressedSize=\"5000000000\""
            " installDate=\"Tue Mar 5 2024\" lastUpdateDate=\"\"/>\n"
            "</localpackages>\n");
    }

    void localPackages()
    {
        QFETCH(int, level);
        QFETCH(QByteArray, expected);
        setVerboseLevel(level);
        StdoutCapture capture;
        LogManager::instance().printLocalPackages({ samplePackage() });
        QCOMPARE(capture.take(), expected);
    }

    void availablePackages_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("level 1") << 1 << QByteArray(
            "<?xml version=\"1.0\"?>\n<availablepackages>\n"
            "    <package name=\"org.example.tool\" displayname=\"Tool\" version=\"2.0\" installedVersion=\"1.2.3\"/>\n"
            "    <package name=\"org.example.new\" displayname=\"\" version=\"0.1\"/>\n"
            "</availablepackages>\n");
        QTest::newRow("level 2") << 2 << QByteArray(
            "<?xml version=\"1.0\"?>\n<availablepackages>\n"
            "    <package name=\"org.example.tool\" displayname=\"Tool\" version=\"2.0\" installedVersion=\"1.2.3\""
            " description=\"\" treeName=\"tree.tool\" moveChildren=\"true\" dependencies=\"a, b\""
            " autoDependencies=\"\" virtual=\"\" forcedInstallation=\"\" checkable=\"\" default=\"true\""
            " essential=\"\" forcedUpdate=\"\" compressedsize=\"10\" uncompressedsize=\"20\""
            " releaseDate=\"2024-01-02\" downloadableArchives=\"\" licenses=\"\" script=\"\""
            " sortingPriority=\"7\" replaces=\"\" requiresAdminRights=\"\"/>\n"
            "    <package name=\"org.example.new\" displayname=\"\" version=\"0.1\""
            " description=\"\" treeName=\"\" moveChildren=\"false\" dependencies=\"\""
            " autoDependencies=\"\" virtual=\"\" forcedInstallation=\"\" checkable=\"\" default=\"\""
            " essential=\"\" forcedUpdate=\"\" compressedsize=\"\" uncompressedsize=\"\""
            " releaseDate=\"\" downloadableArchives=\"\" licenses=\"\" script=\"\""
            " sortingPriority=\"\" replaces=\"\" requiresAdminRights=\"\"/>\n"
            "</availablepackages>\n");
    }

    void availablePackages()
    {
        QFETCH(int, level);
        QFETCH(QByteArray, expected);
        setVerboseLevel(level);
        NyUpdater::Update installed({}, {
            { QStringLiteral("Name"), QStringLiteral("org.example.tool") },
            { QStringLiteral("DisplayName"), QStringLiteral("Tool") },
            { QStringLiteral("Version"), QStringLiteral("2.0") },
            { QStringLiteral("TreeName"), QVariant::fromValue(qMakePair(QStringLiteral("tree.tool"), true)) },
            { QStringLiteral("Dependencies"), QStringLiteral("a, b") },
            { QStringLiteral("Default"), true },
            { QStringLiteral("CompressedSize"), QStringLiteral("10") },
            { QStringLiteral("UncompressedSize"), 20 },
            { QStringLiteral("ReleaseDate"), QStringLiteral("2024-01-02") },
            { QStringLiteral("SortingPriority"), QStringLiteral("7") },
            // Values without a text form print as empty.
            { QStringLiteral("Licenses"), QVariant::fromValue(QHash<QString, QVariant>{ { QStringLiteral("l"), 1 } }) },
        });
        NyUpdater::Update fresh({}, {
            { QStringLiteral("Name"), QStringLiteral("org.example.new") },
            { QStringLiteral("Version"), QStringLiteral("0.1") },
        });
        QMap<QString, NyUpdater::LocalPackage> map;
        map.insert(QStringLiteral("org.example.tool"), samplePackage());

        StdoutCapture capture;
        LogManager::instance().printAvailablePackages({ &installed, &fresh }, map);
        QCOMPARE(capture.take(), expected);
    }

    void aliases_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray separator = QByteArray(40, '=') + '\n';
        QTest::newRow("level 1") << 1 << QByteArray("\n"
            "Name: Beta\nDisplay name: B\nDescription: \nVersion: 1\n"
            "Components: x,y\nRequired aliases: \nOptional components: \nOptional aliases: \n"
            + separator +
            "Name: alpha\nDisplay name: \nDescription: d\nVersion: \n"
            "Components: \nRequired aliases: Beta\nOptional components: z\nOptional aliases: w\n"
            + separator +
            "Name: beta\nDisplay name: \nDescription: \nVersion: \n"
            "Components: \nRequired aliases: \nOptional components: \nOptional aliases: \n");
        QTest::newRow("level 2 adds Virtual") << 2 << QByteArray("\n"
            "Name: Beta\nDisplay name: B\nDescription: \nVersion: 1\nVirtual: true\n"
            "Components: x,y\nRequired aliases: \nOptional components: \nOptional aliases: \n"
            + separator +
            "Name: alpha\nDisplay name: \nDescription: d\nVersion: \nVirtual: \n"
            "Components: \nRequired aliases: Beta\nOptional components: z\nOptional aliases: w\n"
            + separator +
            "Name: beta\nDisplay name: \nDescription: \nVersion: \nVirtual: \n"
            "Components: \nRequired aliases: \nOptional components: \nOptional aliases: \n");
    }

    void aliases()
    {
        QFETCH(int, level);
        QFETCH(QByteArray, expected);
        setVerboseLevel(level);
        ComponentAlias lowerBeta(nullptr);
        lowerBeta.setValue(QStringLiteral("Name"), QStringLiteral("beta"));
        ComponentAlias alpha(nullptr);
        alpha.setValue(QStringLiteral("Name"), QStringLiteral("alpha"));
        alpha.setValue(QStringLiteral("Description"), QStringLiteral("d"));
        alpha.setValue(QStringLiteral("RequiredAliases"), QStringLiteral("Beta"));
        alpha.setValue(QStringLiteral("OptionalComponents"), QStringLiteral("z"));
        alpha.setValue(QStringLiteral("OptionalAliases"), QStringLiteral("w"));
        ComponentAlias upperBeta(nullptr);
        upperBeta.setValue(QStringLiteral("Name"), QStringLiteral("Beta"));
        upperBeta.setValue(QStringLiteral("DisplayName"), QStringLiteral("B"));
        upperBeta.setValue(QStringLiteral("Version"), QStringLiteral("1"));
        upperBeta.setValue(QStringLiteral("Virtual"), QStringLiteral("true"));
        upperBeta.setValue(QStringLiteral("RequiredComponents"), QStringLiteral("x,y"));

        StdoutCapture capture;
        LogManager::instance().printAliases({ &lowerBeta, &alpha, &upperBeta });
        QCOMPARE(capture.take(), expected);
    }

    void singleAliasHasNoSeparator()
    {
        ComponentAlias alias(nullptr);
        alias.setValue(QStringLiteral("Name"), QStringLiteral("only"));
        StdoutCapture capture;
        LogManager::instance().printAliases({ &alias });
        const QByteArray text = capture.take();
        QVERIFY(text.startsWith("\nName: only\n"));
        QVERIFY(!text.contains("===="));
    }
};

QTEST_GUILESS_MAIN(tst_ConsoleListings)
#include "tst_consolelistings.moc"
