#include <repositories/localpackagehub.h>

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <QtXml/QDomDocument>

#include <sys/stat.h>
#include <unistd.h>

using NyUpdater::LocalPackage;
using NyUpdater::LocalPackageHub;

static QStringList strings(std::initializer_list<const char *> texts)
{
    QStringList list;
    for (const char *text : texts)
        list.append(QString::fromUtf8(text));
    return list;
}

class tst_LocalPackageHub : public QObject
{
    Q_OBJECT

    static bool writeFile(const QString &path, const QByteArray &data)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
    }

    static void insertSimple(LocalPackageHub &hub, const QString &name, const QString &version,
                             const QString &title = QStringLiteral("Title"))
    {
        hub.insertPackage(name, version, title, { QString(), false }, QString(), 0, {}, {}, false, false, 0,
                          QString(), false, false, QString());
    }

private slots:
    void missingFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("components.xml"));
        {
            LocalPackageHub hub;
            QCOMPARE(hub.error(), int(LocalPackageHub::FileDoesNotExist));
            hub.setFileName(path);
            QVERIFY(hub.isValid());
            QCOMPARE(hub.errorString(), QStringLiteral("The file %1 does not exist.").arg(path));
            hub.setApplicationName(QStringLiteral("App"));
            hub.setApplicationVersion(QStringLiteral("1"));
            QVERIFY(hub.save());
            QVERIFY2(!QFile::exists(path), "name and version alone are no change");
            insertSimple(hub, QStringLiteral("a"), QStringLiteral("1.0"));
            hub.removePackage(QStringLiteral("a"));
            QVERIFY(hub.save());
            QVERIFY2(!QFile::exists(path), "no file for an empty list");
            insertSimple(hub, QStringLiteral("a"), QStringLiteral("1.0"));
            QVERIFY(hub.save());
            QVERIFY(QFile::exists(path));
        }
        struct stat status;
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
        QCOMPARE(status.st_mode & 0777, mode_t(0644));
    }

    void loadErrors_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong root") << QByteArray("<Components/>") << int(LocalPackageHub::InvalidContent)
                                    << "%1 contains invalid content: Root element Components unexpected, should be 'Packages'.";
        QTest::newRow("malformed") << QByteArray("<Packages>\n<Package>") << int(LocalPackageHub::ParseError)
                                   << "Parse error in %1 at 2, ";
    }

    void loadErrors()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, state);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("components.xml"));
        QVERIFY(writeFile(path, content));
        LocalPackageHub hub;
        hub.setFileName(path);
        QCOMPARE(hub.error(), state);
        QVERIFY(!hub.isValid());
        QVERIFY2(hub.errorString().startsWith(message.arg(path)), qPrintable(hub.errorString()));
        QCOMPARE(hub.packageCount(), 0);
    }

    void unreadableFile()
    {
        if (::geteuid() == 0)
            QSKIP("Root reads files without read permission; the open failure cannot happen.");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("components.xml"));
        QVERIFY(writeFile(path, "<Packages/>"));
        QFile::setPermissions(path, QFileDevice::WriteOwner);
        LocalPackageHub hub;
        hub.setFileName(path);
        QCOMPARE(hub.error(), int(LocalPackageHub::CannotOpenFile));
        QCOMPARE(hub.errorString(), QStringLiteral("Cannot open %1.").arg(path));
    }

    void reinsertKeepsFirstRecord()
    {
        LocalPackageHub hub;
        hub.insertPackage(QStringLiteral("a"), QStringLiteral("1.0"), QStringLiteral("First"), { QStringLiteral("t"), true },
                          QStringLiteral("desc"), 3, { QStringLiteral("x") }, {}, true, false, 10, QString(), false,
                          false, QString());
        const LocalPackage first = hub.packageInfo(QStringLiteral("a"));
        QCOMPARE(first.installDate, QDate::currentDate());
        QVERIFY(first.lastUpdateDate.isNull());
        hub.insertPackage(QStringLiteral("a"), QStringLiteral("2.0"), QStringLiteral("Second"), { QString(), false },
                          QString(), 0, {}, {}, false, true, 0, QString(), true, true, QStringLiteral("sha"));
        const LocalPackage second = hub.packageInfo(QStringLiteral("a"));
        QCOMPARE(second.version, QStringLiteral("2.0"));
        QCOMPARE(second.title, QStringLiteral("First"));
        QCOMPARE(second.dependencies, QStringList { QStringLiteral("x") });
        QVERIFY(second.forcedInstallation);
        QVERIFY(!second.isVirtual);
        QCOMPARE(second.lastUpdateDate, QDate::currentDate());
        QCOMPARE(second.installDate, first.installDate);
    }

    void roundTrip()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("components.xml"));
        {
            LocalPackageHub hub;
            hub.setFileName(path);
            hub.setApplicationName(QStringLiteral("App"));
            hub.setApplicationVersion(QStringLiteral("1.2"));
            hub.insertPackage(QStringLiteral("alpha"), QStringLiteral("1.0"), QStringLiteral("Alpha"),
                              { QStringLiteral("tree"), true }, QStringLiteral("D"), -4,
                              { QStringLiteral("a"), QStringLiteral("b") }, { QStringLiteral("c") }, true, true,
                              123456789012ull, QStringLiteral("Zeta"), true, true, QStringLiteral("0123abcd"));
            insertSimple(hub, QStringLiteral("Zeta"), QStringLiteral("2.0"));
            QVERIFY(hub.save());
        }

        // Element order and forms as written.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        QVERIFY2(!written.startsWith("<?xml"), written.constData());
        QVERIFY2(written.indexOf("<Name>Zeta") < written.indexOf("<Name>alpha"), "code-unit order: Z before a");
        QVERIFY(written.contains("\n    <ApplicationName>App</ApplicationName>"));
        QDomDocument document;
        QVERIFY(document.setContent(written));
        const QDomElement alpha = document.documentElement().elementsByTagName(QStringLiteral("Package")).at(1).toElement();
        QStringList tags;
        for (QDomElement e = alpha.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
            tags << e.tagName();
        QCOMPARE(tags, strings({ "Name", "Title", "Description", "SortingPriority", "TreeName", "Version",
                                     "LastUpdateDate", "InstallDate", "Size", "Dependencies", "AutoDependOn",
                                     "ForcedInstallation", "Virtual", "Checkable", "ExpandedByDefault", "ContentSha1" }));
        QCOMPARE(alpha.firstChildElement(QStringLiteral("Dependencies")).text(), QStringLiteral("a,b"));
        QCOMPARE(alpha.firstChildElement(QStringLiteral("Version")).attribute(QStringLiteral("inheritVersionFrom")),
                 QStringLiteral("Zeta"));
        const QDomElement zeta = document.documentElement().elementsByTagName(QStringLiteral("Package")).at(0).toElement();
        QCOMPARE(zeta.firstChildElement(QStringLiteral("TreeName")).attribute(QStringLiteral("moveChildren")),
                 QStringLiteral("false"));
        QVERIFY(!zeta.firstChildElement(QStringLiteral("Version")).hasAttribute(QStringLiteral("inheritVersionFrom")));
        QVERIFY(zeta.firstChildElement(QStringLiteral("Dependencies")).isNull());
        QVERIFY(zeta.firstChildElement(QStringLiteral("Virtual")).isNull());
        QVERIFY(!zeta.firstChildElement(QStringLiteral("LastUpdateDate")).isNull());

        LocalPackageHub hub;
        hub.setFileName(path);
        QCOMPARE(hub.error(), int(LocalPackageHub::NoError));
        QCOMPARE(hub.applicationName(), QStringLiteral("App"));
        QCOMPARE(hub.applicationVersion(), QStringLiteral("1.2"));
        QCOMPARE(hub.packageNames(), strings({ "Zeta", "alpha" }));
        const LocalPackage p = hub.packageInfo(QStringLiteral("alpha"));
        QCOMPARE(p.title, QStringLiteral("Alpha"));
        QCOMPARE(p.sortingPriority, -4);
        QCOMPARE(p.treeName, qMakePair(QStringLiteral("tree"), true));
        QCOMPARE(p.inheritVersionFrom, QStringLiteral("Zeta"));
        QCOMPARE(p.dependencies, strings({ "a", "b" }));
        QCOMPARE(p.autoDependOn, strings({ "c" }));
        QVERIFY(p.forcedInstallation && p.isVirtual && p.checkable && p.expandedByDefault);
        QCOMPARE(p.size, 123456789012ull);
        QCOMPARE(p.contentSha1, QStringLiteral("0123abcd"));
        QCOMPARE(p.installDate, QDate::currentDate());
        QVERIFY(p.lastUpdateDate.isNull());
        QVERIFY(!hub.packageInfo(QStringLiteral("Zeta")).isVirtual);
    }

    void readingRules()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("components.xml"));
        QVERIFY(writeFile(path, "<Packages><ApplicationName>A</ApplicationName><Package/>"
                                "<Package><Name>p</Name><Dependencies>a, b,c,,</Dependencies>"
                                "<TreeName moveChildren=\"yes\">t</TreeName><Virtual>yes</Virtual>"
                                "<Checkable>TRUE</Checkable><SortingPriority>99999999999</SortingPriority>"
                                "<Size>-1</Size><InstallDate>bad</InstallDate><Unknown/></Package></Packages>"));
        LocalPackageHub hub;
        hub.setFileName(path);
        QCOMPARE(hub.packageCount(), 1);
        const LocalPackage p = hub.packageInfo(QStringLiteral("p"));
        QCOMPARE(p.dependencies, strings({ "a", "b", "c" }));
        QVERIFY(p.treeName.second);
        QVERIFY(!p.isVirtual);
        QVERIFY(p.checkable);
        QCOMPARE(p.sortingPriority, 0);
        QCOMPARE(p.size, 0ull);
        QVERIFY(p.installDate.isNull());
    }

    void saveFailureIsReported()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("missing/components.xml"));
        LocalPackageHub hub;
        hub.setFileName(path);
        insertSimple(hub, QStringLiteral("a"), QStringLiteral("1"));
        QVERIFY(!hub.save());
        QVERIFY2(hub.saveErrorString().startsWith(QStringLiteral("Cannot write %1: ").arg(path)),
                 qPrintable(hub.saveErrorString()));
        // Still marked as changed: once the folder exists the write goes through.
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("missing"))));
        QVERIFY(hub.save());
        QVERIFY(QFile::exists(path));
    }

    void failedSaveKeepsOldFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("components.xml"));
        const QByteArray old = "<Packages><Package><Name>old</Name></Package></Packages>";
        QVERIFY(writeFile(path, old));
        LocalPackageHub hub;
        hub.setFileName(path);
        insertSimple(hub, QStringLiteral("new"), QStringLiteral("1"));
        // A directory where the temporary file would go makes the write fail
        // before the rename; the old list must be untouched.
        const QFileInfo info(path);
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        const bool saved = hub.save();
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        if (::geteuid() == 0) {
            QVERIFY(saved);
            QSKIP("Root writes into a read-only folder; the failed write was checked unprivileged only.");
        }
        QVERIFY(!saved);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), old);
    }
};

QTEST_GUILESS_MAIN(tst_LocalPackageHub)
#include "tst_localpackagehub.moc"
