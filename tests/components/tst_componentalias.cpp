// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include <components/component.h>
#include <components/componentalias.h>
#include <components/componentaliasloader.h>
#include <core/packagemanagercore.h>
#include <core/packagemanagercore_p.h>
#include <operations/init.h>

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include "../core/calculationfixtures.h"
#include "componenttree.h"

using Ostra::AliasSource;
using Ostra::ComponentAlias;
using Ostra::ComponentAliasLoader;
using Ostra::PackageManagerCore;
using Ostra::PackageManagerCorePrivate;

namespace {
// True needs both an open file and a write that took the whole content. The QFile closes when the
// function returns, so the data is out of its buffer before a loader opens the same path.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Returns the first match in list order, or nullptr. An empty or null name finds a definition that
// has none, since both kinds of QString compare equal; the tests use this to reach nameless
// aliases.
ComponentAlias *aliasNamed(const ComponentAliasLoader &loader, const QString &name)
{
    const QList<ComponentAlias *> aliases = loader.aliases();
    for (ComponentAlias *alias : aliases) {
        if (alias->name() == name)
            return alias;
    }
    return nullptr;
}

// Builds a document with a single alias. The extra bytes go in unescaped after the version, so
// they must be complete elements of their own, as the description passed by settleDuplicates() is.
QByteArray xmlAlias(const QByteArray &name, const QByteArray &version, const QByteArray &extra = {})
{
    return "<Aliases><Alias><Name>" + name + "</Name><Version>" + version + "</Version>" + extra
        + "</Alias></Aliases>";
}
} // namespace

// Qt Test runs initTestCase() first and then the private slots in the order declared here, calling
// settleDuplicates() once per row of its _data() slot. The tests that read files build their own
// temporary directory and loader, so no definitions carry over from one test to the next. The
// first tests cover reading and merging of sources, the later ones selection and the lookup of
// referenced components and aliases.
class tst_ComponentAlias : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sourceRecord();
    void xmlDefinitions();
    void jsonDefinitions();
    void unreadableSources();
    void settleDuplicates_data();
    void settleDuplicates();
    void selection();
    void componentResolution();
    void aliasResolution();
};

void tst_ComponentAlias::initTestCase()
{
    // The handler returned by initFramework() becomes the active one. The ignoreMessage() calls
    // below depend on messages arriving at Qt Test's own handler after this line.
    qInstallMessageHandler(Ostra::initFramework());
}

void tst_ComponentAlias::sourceRecord()
{
    const AliasSource empty;
    // A default source has priority -1, one below the 0 that most sources here are given.
    QCOMPARE(empty.priority, -1);
    QVERIFY(empty.fileName.isEmpty());
    const AliasSource xml(AliasSource::Xml, "a.xml", 0);
    QCOMPARE(xml, AliasSource(AliasSource::Xml, "a.xml", 0));
    // Only the format differs here, and only the priority in the next check, so each of them must
    // count in the comparison.
    QVERIFY(!(xml == AliasSource(AliasSource::Json, "a.xml", 0)));
    QVERIFY(!(xml == AliasSource(AliasSource::Xml, "a.xml", 1)));
    // The hash is the file name's hash XORed with the priority. With priority 0 the XOR changes
    // nothing, which leaves the plain hash of "a.xml".
    QCOMPARE(qHash(xml), qHash(QString("a.xml")) ^ size_t(0));
    // The loader takes its sources as a QSet, so naming the same source twice leaves a single
    // entry to load.
    QCOMPARE(QSet<AliasSource>({ xml, xml }).size(), 1);
    // A definition carries its source as a value.
    QCOMPARE(QVariant::fromValue(xml).value<AliasSource>(), xml);
}

void tst_ComponentAlias::xmlDefinitions()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("aliases.xml");
    // The root element has an arbitrary name and is still accepted. The adjacent literals join
    // without white space, so the comment is the only node between elements that has no element
    // name; it causes the warning with the empty name below.
    QVERIFY(writeFile(path, "<anything>"
                            "<Alias><Name>@Product@-sdk</Name><DisplayName>SDK</DisplayName>"
                            "<Version>1.0</Version><Virtual>TRUE</Virtual><Unknown>x</Unknown>"
                            "<RequiredComponents>a, b</RequiredComponents><Name>@Product@-sdk</Name></Alias>"
                            "<!-- between aliases -->"
                            "<Alias><DisplayName>nameless</DisplayName></Alias>"
                            "<Other/>"
                            "</anything>"));
    PackageManagerCore core;
    // The alias is looked up as "tool-sdk" below, so this value has to be known to the core for
    // @Product@ to be replaced.
    core.setValue("Product", "tool");
    ComponentAliasLoader loader(&core);
    loader.setAliasSources({ AliasSource(AliasSource::Xml, path, -1) });

    // Each ignoreMessage() accounts for one occurrence and fails the test if the message never
    // comes. Thus an unknown element is reported both inside an alias and next to one, while
    // loading goes on.
    QTest::ignoreMessage(QtWarningMsg, "Unexpected element name: \"Unknown\"");
    QTest::ignoreMessage(QtWarningMsg, "Unexpected element name: \"\"");
    QTest::ignoreMessage(QtWarningMsg, "Unexpected element name: \"Other\"");
    QVERIFY(loader.loadAliases());
    // The alias without a name counts as a definition, the "Other" element does not.
    QCOMPARE(loader.aliases().size(), 2);

    ComponentAlias *sdk = aliasNamed(loader, "tool-sdk");
    QVERIFY(sdk);
    QCOMPARE(sdk->displayName(), "SDK");
    QCOMPARE(sdk->version(), "1.0");
    // The text "TRUE" is enough, so the case of the letters does not matter in XML.
    QVERIFY(sdk->isVirtual());
    // The list stays the raw text, space included. It is taken apart only when components are
    // resolved, see componentResolution().
    QCOMPARE(sdk->value("RequiredComponents"), "a, b");
    // Where a definition came from is not exposed among its keys, and an element with an unknown
    // name is dropped after its warning.
    QVERIFY(!sdk->keys().contains("source"));
    QVERIFY(!sdk->keys().contains("Unknown"));

    ComponentAlias *nameless = aliasNamed(loader, QString());
    QVERIFY(nameless);
    QCOMPARE(nameless->displayName(), "nameless");

    loader.clear();
    QVERIFY(loader.aliases().isEmpty());
}

void tst_ComponentAlias::jsonDefinitions()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("aliases.json");
    // The values have deliberately mixed JSON types: a number as version, a string as boolean, a
    // string in place of a list and a number inside a list. The checks below show what each of
    // them turns into.
    QVERIFY(writeFile(path, R"({ "alias-packages": [
        { "Name": "one", "Version": 2, "Virtual": "true", "Extra": 1,
          "RequiredComponents": ["a", "b", "a"], "OptionalAliases": "x,y", "RequiredAliases": ["p", 3] },
        { "Name": "two", "Virtual": true },
        "not an object"
    ] })"));
    // No core is needed here, as none of the values holds a placeholder such as @Product@.
    ComponentAliasLoader loader(nullptr);
    loader.setAliasSources({ AliasSource(AliasSource::Json, path, 0) });

    QTest::ignoreMessage(QtWarningMsg, "Unexpected element name: \"Extra\"");
    QVERIFY(loader.loadAliases());
    QCOMPARE(loader.aliases().size(), 3);

    ComponentAlias *one = aliasNamed(loader, "one");
    QVERIFY(one);
    // The number 2 is not converted to text; a version that is no JSON string ends up empty.
    QVERIFY(one->version().isEmpty());
    // Unlike in XML, the string "true" does not count. Only a JSON boolean switches the flag on,
    // as "two" shows, and anything else is stored as "false".
    QVERIFY(!one->isVirtual());
    QCOMPARE(one->value("Virtual"), "false");
    // Array entries are joined with a bare comma and duplicates survive, so ["a", "b", "a"] gives
    // "a,b,a".
    QCOMPARE(one->value("RequiredComponents"), "a,b,a");
    // The number 3 becomes an empty entry rather than being left out, hence the trailing comma.
    QCOMPARE(one->value("RequiredAliases"), "p,");
    // A string where an array is expected yields nothing, although "x,y" would be a valid list in
    // XML.
    QVERIFY(one->value("OptionalAliases").isEmpty());
    QVERIFY(aliasNamed(loader, "two")->isVirtual());
    // The element that is no object still makes a definition without a name.
    QVERIFY(aliasNamed(loader, QString()));
}

void tst_ComponentAlias::unreadableSources()
{
    QTemporaryDir dir;
    const QString broken = dir.filePath("broken.xml");
    QVERIFY(writeFile(broken, "<Aliases><Alias>"));
    const QString brokenJson = dir.filePath("broken.json");
    QVERIFY(writeFile(brokenJson, "{ not json"));
    const QString good = dir.filePath("good.xml");
    QVERIFY(writeFile(good, xmlAlias("kept", "1.0")));

    ComponentAliasLoader loader(nullptr);
    // Without any source there is nothing to load, which is reported as false.
    QVERIFY(!loader.loadAliases());

    // The good file is listed twice, but format and priority differ, so the set keeps both
    // entries. A QSet has no fixed order, so the result must not depend on which source is read
    // first.
    loader.setAliasSources({ AliasSource(AliasSource::Xml, dir.filePath("missing.xml"), 0),
                             AliasSource(AliasSource::Unknown, good, 0),
                             AliasSource(AliasSource::Xml, broken, 0),
                             AliasSource(AliasSource::Json, brokenJson, 0),
                             AliasSource(AliasSource::Xml, good, 1) });
    // The pattern leaves the path open, since the temporary directory is different in each run. No
    // message is expected for the broken JSON file.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^Cannot open alias definition for reading: \".+\"$"));
    QTest::ignoreMessage(QtWarningMsg, qPrintable("Unknown alias source format for file: \"" + good + "\""));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^Cannot read alias definition document: \".+\" line: \\d+ column: \\d+$"));
    // One usable source is enough for true; the four others contribute no alias and do not stop
    // the load.
    QVERIFY(loader.loadAliases());
    QCOMPARE(loader.aliases().size(), 1);
    QVERIFY(aliasNamed(loader, "kept"));
}

// Column names and types must match the QFETCH lines of settleDuplicates(). An empty second
// version is a switch: it puts both definitions into one file instead of two.
void tst_ComponentAlias::settleDuplicates_data()
{
    QTest::addColumn<QByteArray>("firstVersion");
    QTest::addColumn<int>("firstPriority");
    QTest::addColumn<QByteArray>("secondVersion");
    QTest::addColumn<int>("secondPriority");
    QTest::addColumn<QString>("winner"); // empty: no alias at all
    QTest::addColumn<QString>("removal"); // the debug line of the removed definition
    // With version and priority both tied there is no way to choose, so both definitions go and
    // the load returns false.
    QTest::newRow("equal versions and priorities")
        << QByteArray("1.0") << 0 << QByteArray("1.0") << 0 << QString() << QString();
    QTest::newRow("equal versions, higher priority wins")
        << QByteArray("1.0") << -1 << QByteArray("1.0") << 0 << "second"
        << "^Remove Alias 'Name: x, Priority: -1, Source: .*/first.xml' found an alias with higher "
           "priority 'Name: x, Priority: 0, Source: .*/second.xml'$";
    // Version is compared before priority: 2.0 beats 1.0 although the priorities are -1 against 5.
    // The debug line therefore names the versions and not the priorities.
    QTest::newRow("higher version wins over priority")
        << QByteArray("2.0") << -1 << QByteArray("1.0") << 5 << "first"
        << "^Remove Alias 'Name: x, Version: 1.0, Source: .*/second.xml' found an alias with higher "
           "version 'Name: x, Version: 2.0, Source: .*/first.xml'$";
    // The "1.0" has no effect in this row, because the definitions written for it carry no
    // version.
    QTest::newRow("identical definitions from one file")
        << QByteArray("1.0") << 0 << QByteArray() << 0 << "first" << QString();
}

void tst_ComponentAlias::settleDuplicates()
{
    QFETCH(QByteArray, firstVersion);
    QFETCH(int, firstPriority);
    QFETCH(QByteArray, secondVersion);
    QFETCH(int, secondPriority);
    QFETCH(QString, winner);
    QFETCH(QString, removal);

    QTemporaryDir dir;
    const QString first = dir.filePath("first.xml");
    const QString second = dir.filePath("second.xml");
    QSet<AliasSource> sources = { AliasSource(AliasSource::Xml, first, firstPriority) };
    if (secondVersion.isEmpty()) {
        // The same definition twice in one file.
        QVERIFY(writeFile(first, "<a><Alias><Name>x</Name><Description>first</Description></Alias>"
                                 "<Alias><Name>x</Name><Description>first</Description></Alias></a>"));
    } else {
        QVERIFY(writeFile(first, xmlAlias("x", firstVersion, "<Description>first</Description>")));
        // The description tells which file the surviving alias came from, as name and possibly
        // version are the same in both.
        QVERIFY(writeFile(second, xmlAlias("x", secondVersion, "<Description>second</Description>")));
        sources.insert(AliasSource(AliasSource::Xml, second, secondPriority));
    }

    ComponentAliasLoader loader(nullptr);
    loader.setAliasSources(sources);
    // Registering an empty pattern would demand a message that the row does not expect, and the
    // test would fail for lack of it.
    if (!removal.isEmpty())
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(removal));
    QCOMPARE(loader.loadAliases(), !winner.isEmpty());
    if (winner.isEmpty()) {
        QVERIFY(loader.aliases().isEmpty());
        // Leaving here keeps first() below from being called on an empty list, which Qt does not
        // allow.
        return;
    }
    QCOMPARE(loader.aliases().size(), 1);
    QCOMPARE(loader.aliases().first()->description(), winner);
}

void tst_ComponentAlias::selection()
{
    PackageManagerCore core;
    ComponentAlias plain(&core);
    plain.setSelected(true);
    QVERIFY(plain.isSelected());
    plain.setSelected(false);
    QVERIFY(!plain.isSelected());

    ComponentAlias virtualAlias(&core);
    virtualAlias.setValue("Virtual", "True");
    virtualAlias.setSelected(true);
    // The request to select a virtual alias is ignored without an error, so callers have to read
    // the state back.
    QVERIFY(!virtualAlias.isSelected());

    ComponentAlias unstable(&core);
    unstable.setValue("Name", "u");
    QSignalSpy found(&core, &PackageManagerCore::unstableComponentFound);
    // The name is set beforehand because the signal carries it as third argument, after the
    // enumerator's name as text and the message.
    unstable.setUnstable(ComponentAlias::ComponentNameConfict, "clash");
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.first(), QVariantList({ "ComponentNameConfict", "clash", "u" }));
    unstable.setSelected(true);
    QVERIFY(!unstable.isSelected());

    // An empty value for an absent key is not stored.
    plain.setValue("Description", QString());
    QVERIFY(!plain.keys().contains("Description"));
}

void tst_ComponentAlias::componentResolution()
{
    PackageManagerCore core;
    makeComponent(core, "a");
    makeComponent(core, "b");
    // The two ways in which an existing component can be unusable: it cannot be checked, or it is
    // unstable.
    makeComponent(core, "locked")->setCheckable(false);
    makeComponent(core, "broken")->setValue("Unstable", "true");

    ComponentAlias good(&core);
    good.setValue("Name", "good");
    good.setValue("RequiredComponents", "a,b");
    // Of these entries none adds to the result: "a" is already there through the required list,
    // and the rest is unusable or unknown.
    good.setValue("OptionalComponents", "locked, gone, a ,broken");
    QCOMPARE(componentNames(good.components()), QStringList({ "a", "b" }));
    // An optional component that is not found only sets this flag; the alias itself stays stable
    // and selectable.
    QVERIFY(good.hasMissingOptionalComponent());
    QVERIFY(!good.isUnstable());

    ComponentAlias bad(&core);
    bad.setValue("Name", "bad");
    // Two spaces precede the last "b". One belongs to the separator and the other stays in the
    // name, so " b" is looked up and not found.
    bad.setValue("RequiredComponents", "a, gone, locked, broken,  b");
    bad.setSelected(true);
    QSignalSpy found(&core, &PackageManagerCore::unstableComponentFound);
    // This call does the lookup. The error text, the unstable mark and the signals checked below
    // exist only after it, so the spy has to be in place before.
    QCOMPARE(componentNames(bad.components()), QStringList({ "a" }));
    QVERIFY(bad.isUnstable());
    QVERIFY(!bad.isSelected());
    // A failing entry does not end the lookup. Each one adds a line in list order, joined by line
    // breaks.
    QCOMPARE(bad.requirementErrorText(), "bad alias requires component gone, that is not found\n"
                                         "bad alias requires component locked, that is uncheckable or unstable\n"
                                         "bad alias requires component broken, that is uncheckable or unstable\n"
                                         "bad alias requires component  b, that is not found");
    QCOMPARE(found.first().at(0).toString(), "MissingComponent");
    QCOMPARE(found.at(1).at(0).toString(), "UnselectableComponent");
}

void tst_ComponentAlias::aliasResolution()
{
    PackageManagerCore core;
    makeAlias(core, "stable", {});
    // Marked before the spy below exists, so this signal is not part of its count.
    makeAlias(core, "shaky", {})->setUnstable(ComponentAlias::MissingComponent, "x");
    ComponentAlias *outer = makeAlias(core, "outer", { { "RequiredAliases", "stable" },
                                                        { "OptionalAliases", "shaky, nowhere, stable" } });
    // The unstable and the unknown alias are merely optional here, so outer stays stable; the same
    // two names in the required list break the next alias.
    QCOMPARE(outer->aliases().size(), 2);
    QVERIFY(!outer->isUnstable());

    ComponentAlias *broken = makeAlias(core, "broken", { { "RequiredAliases", "shaky, nowhere, stable" } });
    QSignalSpy found(&core, &PackageManagerCore::unstableComponentFound);
    // Both expectations must be registered before aliases() is called, since the lookup logs the
    // warnings.
    QTest::ignoreMessage(QtWarningMsg, "broken alias requires alias shaky, that is marked unstable");
    QTest::ignoreMessage(QtWarningMsg, "broken alias requires alias nowhere, that is not found");
    QCOMPARE(broken->aliases().size(), 1);
    QVERIFY(broken->isUnstable());
    // One signal per failing entry, in list order: first "shaky", which exists but is unstable,
    // then "nowhere", which does not exist.
    QCOMPARE(found.size(), 2);
    QCOMPARE(found.at(0).at(0).toString(), "ReferenceToUnstable");
    QCOMPARE(found.at(1).at(0).toString(), "MissingAlias");
}

QTEST_MAIN(tst_ComponentAlias)

#include "tst_componentalias.moc"
