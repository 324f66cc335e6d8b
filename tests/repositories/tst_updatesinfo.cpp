/*
 * Parses small index files and checks the error code, the error text and the package values that
 * come out. Almost every test passes its XML to parsed(), which writes it to a file of its own and
 * returns the parsed object by value. Documents are put together from header, package() and a
 * closing root tag, so a row shows little more than the part that matters. The tests move from
 * refused input to accepted values, then to the choice of script and language, and end with the
 * independence of copies.
 */
#include <repositories/updatesinfo.h>

#include <QtCore/QLocale>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

using NyUpdater::PackageUpdateInfo;
using NyUpdater::UpdatesInfo;

namespace {

// Leaves the Updates element open: whoever uses it has to append the closing tag, unless the test
// wants a damaged file.
const char header[] = "<Updates><ApplicationName>App</ApplicationName>"
                      "<ApplicationVersion>1.0</ApplicationVersion>";

// Writes the three children that a package must have; extra goes in unescaped before the closing
// tag. The first literal is wrapped in a QByteArray because two char pointers cannot be added.
QByteArray package(const char *name, const char *extra = "")
{
    return QByteArray("<PackageUpdate><Name>") + name
        + "</Name><Version>1.0</Version><ReleaseDate>2024-01-01</ReleaseDate>" + extra
        + "</PackageUpdate>";
}

} // namespace

class tst_UpdatesInfo : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // The flag goes to the constructor and decides where a Script without a postLoad attribute is
    // filed.
    UpdatesInfo parsed(const QByteArray &content, bool postLoadByDefault = false)
    {
        // The counter outlives the call, so each parse gets a new file: Updates1.xml, Updates2.xml
        // and so on. Error texts still speak of Updates.xml, whatever the file is called.
        static int counter = 0;
        const QString path = m_dir.filePath(QStringLiteral("Updates%1.xml").arg(++counter));
        QFile file(path);
        // Opening creates the file even for empty content, so an empty document is tested as bad
        // content and not as a missing file.
        if (file.open(QIODevice::WriteOnly))
            file.write(content);
        file.close();
        UpdatesInfo info(postLoadByDefault);
        info.setFileName(path);
        info.parse();
        return info;
    }

private slots:
    void initialState()
    {
        UpdatesInfo info;
        QCOMPARE(info.error(), int(UpdatesInfo::NotYetReadError));
        QVERIFY(!info.isValid());
        // An index outside the list, here -1 and 0 with nothing read, gives an entry without data.
        QCOMPARE(info.packageUpdate(-1).data.size(), 0);
        QCOMPARE(info.packageUpdate(0).data.size(), 0);
    }

    void missingFile()
    {
        UpdatesInfo info;
        info.setFileName(m_dir.filePath(QStringLiteral("nothing.xml")));
        info.parse();
        // A file that cannot be read has its own code, distinct from the one for bad content, and
        // the text names the path.
        QCOMPARE(info.error(), int(UpdatesInfo::CouldNotReadUpdateInfoFileError));
        QCOMPARE(info.errorString(), QStringLiteral("Cannot read \"%1\"").arg(info.fileName()));
    }

    void invalidContent_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("detail");
        // The number of packages that were read before the error and stay available after it.
        QTest::addColumn<int>("packages");

        // Element names are matched by case, so a lower-case root is refused.
        QTest::newRow("lower-case root") << QByteArray("<updates/>")
                                         << QStringLiteral("Root element updates unexpected, should be \"Updates\".") << 0;
        // An ApplicationVersion that is present but empty is reported as missing.
        QTest::newRow("empty ApplicationVersion")
            << QByteArray("<Updates><ApplicationName>A</ApplicationName><ApplicationVersion/></Updates>")
            << QStringLiteral("ApplicationVersion element is missing.") << 0;
        QTest::newRow("no ApplicationName") << QByteArray("<Updates><ApplicationVersion>1</ApplicationVersion></Updates>")
                                            << QStringLiteral("ApplicationName element is missing.") << 0;
        // The header elements are absent too, but the error names the package, so the package
        // fault is the one reported. The first package was complete and is counted, hence 1.
        QTest::newRow("second package without Name, header checks skipped")
            << QByteArray("<Updates>" + package("first")
                          + "<PackageUpdate><Version>1</Version><ReleaseDate/></PackageUpdate></Updates>")
            << QStringLiteral("PackageUpdate element without Name") << 1;
        // The empty ReleaseDate passes as present, so the complaint is about Version alone. An
        // empty ApplicationVersion is treated differently.
        QTest::newRow("without Version")
            << QByteArray(QByteArray(header) + "<PackageUpdate><Name>a</Name><ReleaseDate/></PackageUpdate></Updates>")
            << QStringLiteral("PackageUpdate element without Version") << 0;
        QTest::newRow("without ReleaseDate")
            << QByteArray(QByteArray(header) + "<PackageUpdate><Name>a</Name><Version>1</Version></PackageUpdate></Updates>")
            << QStringLiteral("PackageUpdate element without ReleaseDate") << 0;
    }

    void invalidContent()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, detail);
        QFETCH(int, packages);
        const UpdatesInfo info = parsed(content);
        QCOMPARE(info.error(), int(UpdatesInfo::InvalidContentError));
        QCOMPARE(info.errorString(), QStringLiteral("Updates.xml contains invalid content: %1").arg(detail));
        QCOMPARE(info.packageUpdateCount(), packages);
    }

    // A damaged index must not pass as a shorter one.
    void damagedXmlIsAnError_data()
    {
        QTest::addColumn<QByteArray>("content");
        const QByteArray complete = QByteArray(header) + package("a") + package("b") + "</Updates>";
        // Four characters are kept from the second package's Name tag, so the text ends in "<Nam"
        // after one complete package.
        QTest::newRow("cut inside the second package") << complete.left(complete.indexOf("<Name>b") + 4);
        // Drops the last four characters, leaving "</Upda". Both packages are whole, and the
        // damage shows only to a reader that checks the end of the root.
        QTest::newRow("cut after the last package") << complete.left(complete.size() - 4);
        QTest::newRow("mismatched tag") << QByteArray(QByteArray(header) + package("a") + "<Foo></Bar></Updates>");
        // This is well-formed XML. It fails because a value such as Title may hold text but no
        // child elements.
        QTest::newRow("child element inside a text element")
            << QByteArray(QByteArray(header) + package("a", "<Title>x<b/></Title>") + "</Updates>");
        // The index itself is complete here, so the reader has to go on past the closing root tag
        // to notice the rest.
        QTest::newRow("junk after the root") << QByteArray(complete + "<more>");
        QTest::newRow("empty file") << QByteArray();
    }

    void damagedXmlIsAnError()
    {
        QFETCH(QByteArray, content);
        const UpdatesInfo info = parsed(content);
        QCOMPARE(info.error(), int(UpdatesInfo::InvalidContentError));
        QVERIFY2(info.errorString().startsWith(QLatin1String("Updates.xml contains invalid content: ")),
                 qPrintable(info.errorString()));
        // Faults of the XML itself have to say where they are; the texts expected in
        // invalidContent() carry no position.
        QVERIFY2(info.errorString().contains(QLatin1String("line")), qPrintable(info.errorString()));
    }

    // Nesting is refused before any reading, also inside elements that
    // the reader would skip.
    void deepNestingIsRefused_data()
    {
        QTest::addColumn<QByteArray>("content");
        // Makes 100,000 start tags of 3 bytes, one character and 100,000 end tags of 4 bytes:
        // 700,001 bytes, small for a file but very deep.
        const QByteArray nested = QByteArray("<n>").repeated(100000) + "x" + QByteArray("</n>").repeated(100000);
        QTest::newRow("100,000 levels in a skipped element")
            << QByteArray(QByteArray(header) + "<Extra>" + nested + "</Extra>" + package("a") + "</Updates>");
        // The temporary QByteArray lives until the whole expression ends, and package() copies its
        // characters into the result, so the pointer stays valid long enough.
        QTest::newRow("100,000 levels in a package value")
            << QByteArray(QByteArray(header) + package("a", QByteArray("<Title>" + nested + "</Title>").constData()) + "</Updates>");
        // Updates and Extra are two levels, and 255 more make 257, one above the limit.
        QTest::newRow("257 levels")
            << QByteArray(QByteArray(header) + "<Extra>" + QByteArray("<n>").repeated(255) + QByteArray("</n>").repeated(255)
                          + "</Extra></Updates>");
    }

    void deepNestingIsRefused()
    {
        QFETCH(QByteArray, content);
        QElapsedTimer timer;
        timer.start();
        const UpdatesInfo info = parsed(content);
        // The bound catches a refusal that comes only after slow work on the deep input.
        QVERIFY2(timer.elapsed() < 10000, "refused at once");
        QCOMPARE(info.error(), int(UpdatesInfo::InvalidContentError));
        QVERIFY2(info.errorString().startsWith(QLatin1String("Updates.xml contains invalid content: Elements are nested "
                                                             "deeper than 256 levels at line 1, column ")),
                 qPrintable(info.errorString()));
        QCOMPARE(info.packageUpdateCount(), 0);
    }

    // The counterpart of the 257-level row: Updates, Extra and 254 more make exactly 256 levels.
    // The document has 262 elements in all, so it also shows that depth is limited, not the number
    // of elements.
    void nestingUpToTheLimitPasses()
    {
        const UpdatesInfo info = parsed(QByteArray(header) + "<Extra>" + QByteArray("<n>").repeated(254)
                                        + QByteArray("</n>").repeated(254) + "</Extra>" + package("a") + "</Updates>");
        QVERIFY2(info.isValid(), qPrintable(info.errorString()));
        QCOMPARE(info.packageUpdateCount(), 1);
    }

    void packageValues()
    {
        // Checksum and RepositoryUpdate stand beside the package, not in it; the checks at the end
        // make sure that they do not leak into its data.
        const QByteArray content = QByteArray(header)
            + "<Checksum>true</Checksum><RepositoryUpdate><Repository action=\"add\" url=\"x\"/></RepositoryUpdate>"
              "<PackageUpdate><Name>pkg</Name><Version>2.0</Version><ReleaseDate/>"
              "<SHA1>abc</SHA1><Title>T</Title>"
              "<TreeName moveChildren=\"TRUE\">tree</TreeName>"
              "<UpdateFile CompressedSize=\"12\" UncompressedSize=\"34\" OS=\"Any\"/>"
              "<Licenses><License name=\"GPL\" file=\"gpl.txt\"/><License name=\"MIT\" file=\"mit.txt\" priority=\"3\"/></Licenses>"
              "<Script>a.js</Script><Script postLoad=\"TRUE\">b.js</Script>"
              "<Operations><Operation name=\"Mkdir\"><Argument>@TargetDir@/x</Argument></Operation>"
              "<Operation name=\"Copy\"><Argument>a</Argument><Argument>b</Argument></Operation></Operations>"
              "</PackageUpdate></Updates>";
        const UpdatesInfo info = parsed(content);
        QVERIFY2(info.isValid(), qPrintable(info.errorString()));
        QCOMPARE(info.applicationName(), QStringLiteral("App"));
        QCOMPARE(info.applicationVersion(), QStringLiteral("1.0"));
        QCOMPARE(info.packageUpdateCount(), 1);
        const QHash<QString, QVariant> data = info.packageUpdate(0).data;
        QCOMPARE(data.value(QStringLiteral("Version")).toString(), QStringLiteral("2.0"));
        // The Version element has no such attribute, yet the key is present with an empty value.
        // contains() is needed because value() gives an empty string for an absent key as well.
        QVERIFY(data.contains(QStringLiteral("inheritVersionFrom")));
        QCOMPARE(data.value(QStringLiteral("inheritVersionFrom")).toString(), QString());
        QVERIFY(data.contains(QStringLiteral("ReleaseDate")));
        QCOMPARE(data.value(QStringLiteral("SHA1")).toString(), QStringLiteral("abc"));
        // The element is stored as its text together with the moveChildren flag, and "TRUE" in
        // capitals counts as true.
        const auto tree = data.value(QStringLiteral("TreeName")).value<QPair<QString, bool>>();
        QCOMPARE(tree.first, QStringLiteral("tree"));
        QVERIFY(tree.second);
        // The attributes of UpdateFile become direct entries of the package data, kept as text.
        QCOMPARE(data.value(QStringLiteral("CompressedSize")).toString(), QStringLiteral("12"));
        QCOMPARE(data.value(QStringLiteral("UncompressedSize")).toString(), QStringLiteral("34"));
        // Licenses are keyed by name, each with a map of its attributes. GPL gives no priority and
        // gets "0".
        const QVariantHash licenses = data.value(QStringLiteral("Licenses")).toHash();
        QCOMPARE(licenses.value(QStringLiteral("GPL")).toMap().value(QStringLiteral("priority")).toString(), QStringLiteral("0"));
        QCOMPARE(licenses.value(QStringLiteral("MIT")).toMap().value(QStringLiteral("file")).toString(), QStringLiteral("mit.txt"));
        // Two Script elements do not replace each other, because they are filed under different
        // keys: a.js has no attribute and goes to the install script, b.js asks for postLoad.
        const QVariantHash scripts = data.value(QStringLiteral("Script")).toHash();
        QCOMPARE(scripts.value(QStringLiteral("installScript")).toString(), QStringLiteral("a.js"));
        QCOMPARE(scripts.value(QStringLiteral("postLoadScript")).toString(), QStringLiteral("b.js"));
        // A list, not a hash, so operations keep the order of the document: Mkdir first, then Copy
        // with its two arguments in order.
        const auto operations = data.value(QStringLiteral("Operations")).value<QList<QPair<QString, QStringList>>>();
        QCOMPARE(operations.size(), 2);
        QCOMPARE(operations.at(0).first, QStringLiteral("Mkdir"));
        QCOMPARE(operations.at(1).second, QStringList({ QStringLiteral("a"), QStringLiteral("b") }));
        QVERIFY(!data.contains(QStringLiteral("Checksum")));
        QVERIFY(!data.contains(QStringLiteral("RepositoryUpdate")));
        QVERIFY(!data.contains(QStringLiteral("Repository")));
    }

    // The attribute decides when it is there; otherwise the constructor's flag does. "True" is
    // accepted in mixed case, while "yes" does not count as true and selects the install script
    // even though the flag is set.
    void scriptPlacement_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<bool>("postLoadByDefault");
        QTest::addColumn<QString>("key");
        QTest::newRow("no attribute, default install") << QByteArray("<Script>s</Script>") << false << "installScript";
        QTest::newRow("no attribute, default postLoad") << QByteArray("<Script>s</Script>") << true << "postLoadScript";
        QTest::newRow("postLoad=True") << QByteArray("<Script postLoad=\"True\">s</Script>") << false << "postLoadScript";
        QTest::newRow("postLoad=yes beats the flag") << QByteArray("<Script postLoad=\"yes\">s</Script>") << true << "installScript";
    }

    void scriptPlacement()
    {
        QFETCH(QByteArray, script);
        QFETCH(bool, postLoadByDefault);
        QFETCH(QString, key);
        const UpdatesInfo info = parsed(QByteArray(header) + package("p", script.constData()) + "</Updates>",
                                        postLoadByDefault);
        QVERIFY(info.isValid());
        const QVariantHash scripts = info.packageUpdate(0).data.value(QStringLiteral("Script")).toHash();
        // Comparing the whole key list also proves that the script is not filed under the other
        // key as well.
        QCOMPARE(scripts.keys(), QStringList { key });
    }

    // The document offers A and C without a language, B for "de" and D for "de-de". A German
    // locale gets B, which the later D does not replace; an English one gets A, not the later C.
    void displayNameLanguage_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected");
        QTest::newRow("de_DE takes the de text") << "de_DE" << "B";
        QTest::newRow("en_US keeps the first plain text") << "en_US" << "A";
    }

    void displayNameLanguage()
    {
        QFETCH(QString, locale);
        QFETCH(QString, expected);
        // A default-constructed QLocale is the current default, so this remembers what to restore.
        const QLocale previous;
        QLocale::setDefault(QLocale(locale));
        const UpdatesInfo info = parsed(QByteArray(header)
                                        + package("p", "<DisplayName>A</DisplayName><DisplayName xml:lang=\"de\">B</DisplayName>"
                                                       "<DisplayName>C</DisplayName><DisplayName xml:lang=\"de-de\">D</DisplayName>")
                                        + "</Updates>");
        // Restored before the check, because a failing QCOMPARE leaves the function at once and
        // would pass the changed locale on to later tests. It also shows that the language is
        // chosen while parsing.
        QLocale::setDefault(previous);
        QCOMPARE(info.packageUpdate(0).data.value(QStringLiteral("DisplayName")).toString(), expected);
    }

    void copiesShareUntilChanged()
    {
        UpdatesInfo info = parsed(QByteArray(header) + package("a") + package("b") + "</Updates>");
        UpdatesInfo copy = info;
        QCOMPARE(copy.packageUpdateCount(), 2);
        // A new file name discards what was read, so the copy drops to 0 packages. The original
        // must keep its 2, which fails if the change reaches data that both share.
        copy.setFileName(QStringLiteral("/other"));
        QCOMPARE(copy.packageUpdateCount(), 0);
        QCOMPARE(info.packageUpdateCount(), 2);
        QCOMPARE(info.packageUpdate(1).data.value(QStringLiteral("Name")).toString(), QStringLiteral("b"));
    }
};

QTEST_GUILESS_MAIN(tst_UpdatesInfo)
#include "tst_updatesinfo.moc"
