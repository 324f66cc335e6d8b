// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include <components/component.h>
#include <components/componentmodel.h>
#include <core/packagemanagercore.h>
#include <operations/init.h>

#include <QtTest/QtTest>

#include "../components/componenttree.h"

using Ostra::Component;
using Ostra::PackageManagerCore;

namespace {
// A null priority leaves the key out of the map altogether, which is how a license without
// priority is described. An empty but not null string would still be inserted.
QVariantMap license(const QString &content, const QString &priority = QString())
{
    QVariantMap map { { "content", content } };
    if (!priority.isNull())
        map.insert("priority", priority);
    return map;
}
} // namespace

// The first test works on the license table of the core alone; the other one asks about licenses
// after a calculation, so it needs components and a selection.
class tst_Licenses : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void table();
    void componentsToInstallHaveLicenses_data();
    void componentsToInstallHaveLicenses();
};

void tst_Licenses::initTestCase()
{
    qInstallMessageHandler(Ostra::initFramework());
}

void tst_Licenses::table()
{
    PackageManagerCore core;
    core.addLicenses({ { "GPL", license("old text", "1") }, { "MIT", license("mit", "2") } });
    // The second call adds to the table instead of replacing it: GPL gets the new text, while MIT
    // from the first call remains.
    core.addLicenses({ { "GPL", license("new text", "1") }, { "BSD", license("bsd", "1") },
                       { "Plain", license("plain") } });

    const QHash<QString, QMap<QString, QString>> sorted = core.sortedLicenses();
    // Four licenses fall into three groups, one for each priority: "1", "2" and none. Plain has no
    // priority and is found under the null string.
    QCOMPARE(sorted.size(), 3);
    QCOMPARE(sorted.value("1"), (QMap<QString, QString> { { "BSD", "bsd" }, { "GPL", "new text" } }));
    QCOMPARE(sorted.value("2"), (QMap<QString, QString> { { "MIT", "mit" } }));
    QCOMPARE(sorted.value(QString()), (QMap<QString, QString> { { "Plain", "plain" } }));

    core.clearLicenses();
    QVERIFY(core.sortedLicenses().isEmpty());
}

void tst_Licenses::componentsToInstallHaveLicenses_data()
{
    QTest::addColumn<bool>("maintenance");
    QTest::addColumn<bool>("licensedIsInstalled");
    QTest::addColumn<bool>("expected");
    QTest::newRow("installer, new licensed component") << false << false << true;
    QTest::newRow("maintenance, new licensed component") << true << false << true;
    QTest::newRow("maintenance, licensed component installed already") << true << true << false;
}

void tst_Licenses::componentsToInstallHaveLicenses()
{
    QFETCH(bool, maintenance);
    QFETCH(bool, licensedIsInstalled);
    QFETCH(bool, expected);
    PackageManagerCore core;
    if (maintenance)
        core.setPackageManager();
    else
        core.setInstaller();
    // The version requirement forces lib into the install list in every row: it is either new, or
    // installed as 1.0, which does not satisfy >=2.0.
    makeComponent(core, "app", nullptr, { { "Dependencies", "lib:>=2.0" } });
    Component *lib = makeComponent(core, "lib", nullptr, { { "Version", "2.0" } });
    lib->setLicenses({ { "GPL", license("text", "1") } });
    if (licensedIsInstalled) {
        // Installed in an older version, so the calculation installs it again.
        lib->setInstalled();
        lib->setValue("InstalledVersion", "1.0");
    }
    core.defaultComponentModel()->reset(core.components(PackageManagerCore::Root));
    core.componentByName("app")->setCheckState(Qt::Checked);

    // Nothing is scheduled before the calculation, so the answer is false even where it becomes
    // true afterwards.
    QVERIFY(!core.componentsToInstallHaveLicenses());
    QVERIFY(core.calculateComponentsToInstall());
    // With lib known to be scheduled, a false answer in the last row comes from its being
    // installed already, not from its absence.
    QVERIFY(core.componentsToInstallInOrder().contains(lib));
    QCOMPARE(core.componentsToInstallHaveLicenses(), expected);
}

QTEST_MAIN(tst_Licenses)

#include "tst_licenses.moc"
