/*
 * Checks the record of installed packages that LocalPackageHub keeps in an XML file: its defaults,
 * its load errors, how inserted records merge and what save() writes. Setting the file name loads
 * the file at once, so the error state can be read right after it. The usual course is to insert
 * records into one hub, save, and load the same path into a second hub for comparison. Tests that
 * touch files use a temporary directory of their own. Those that rely on file permissions treat
 * root separately, because root is not stopped by them.
 */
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
        // Succeeds only if every byte was accepted. The QFile is closed on return, so its buffered
        // data has reached the file before a hub opens it.
        return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
    }

    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        // A file that cannot be opened gives the same empty result as an empty file, so callers
        // compare with content that is not empty.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Adds a record with just a name, a version and a title, for tests in which the other fields
    // do not matter. The essential flag is left at its default.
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
            // A hub without a file name already reports a missing file.
            QCOMPARE(hub.error(), int(LocalPackageHub::FileDoesNotExist));
            hub.setFileName(path);
            // A missing file is not a failure: the hub is valid and simply has no packages yet,
            // although error() and errorString() still tell of it.
            QVERIFY(hub.isValid());
            QCOMPARE(hub.errorString(), QStringLiteral("The file %1 does not exist.").arg(path));
            hub.setApplicationName(QStringLiteral("App"));
            hub.setApplicationVersion(QStringLiteral("1"));
            QVERIFY(hub.save());
            QVERIFY2(!QFile::exists(path), "name and version alone are no change");
            insertSimple(hub, QStringLiteral("a"), QStringLiteral("1.0"));
            // The list has been changed but is empty again, so save() succeeds without creating a
            // file.
            hub.removePackage(QStringLiteral("a"));
            QVERIFY(hub.save());
            QVERIFY2(!QFile::exists(path), "no file for an empty list");
            insertSimple(hub, QStringLiteral("a"), QStringLiteral("1.0"));
            QVERIFY(hub.save());
            QVERIFY(QFile::exists(path));
        }
        struct stat status;
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
        // Only the nine permission bits are compared: the owner may read and write, everybody else
        // may read.
        QCOMPARE(status.st_mode & 0777, mode_t(0644));
    }

    void loadErrors_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("message");
        // The %1 in each message is replaced by the path of the test file, and the result needs to
        // match only the beginning of the hub's error text.
        QTest::newRow("wrong root") << QByteArray("<Components/>") << int(LocalPackageHub::InvalidContent)
                                    << "%1 contains invalid content: Root element Components unexpected, should be 'Packages'.";
        // The input breaks off in its second line. The expected text ends after that line number,
        // leaving the column and the parser's own wording open.
        QTest::newRow("malformed") << QByteArray("<Packages>\n<Package>") << int(LocalPackageHub::ParseError)
                                   << "Parse error in %1 at 2, ";
        // The column follows from the depth limit. The three outer tags take 10 + 9 + 13 = 32
        // characters and use three levels, so 253 nested elements still fit. The 254th is level
        // 257, and its tag ends at 32 + 254 * 3 = 794.
        QTest::newRow("nested 100,000 levels deep")
            << QByteArray("<Packages><Package><Description>" + QByteArray("<n>").repeated(100000) + "x"
                          + QByteArray("</n>").repeated(100000) + "</Description></Package></Packages>")
            << int(LocalPackageHub::ParseError) << "Parse error in %1 at 1, 794: Elements are nested deeper than 256 levels";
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
        // A failed load leaves no partial list behind.
        QCOMPARE(hub.packageCount(), 0);
    }

    void unreadableFile()
    {
        if (::geteuid() == 0)
            QSKIP("Root reads files without read permission; the open failure cannot happen.");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("components.xml"));
        QVERIFY(writeFile(path, "<Packages/>"));
        // The file exists but its owner may only write to it, which separates a failed open from a
        // missing file.
        QFile::setPermissions(path, QFileDevice::WriteOwner);
        LocalPackageHub hub;
        hub.setFileName(path);
        QCOMPARE(hub.error(), int(LocalPackageHub::CannotOpenFile));
        QCOMPARE(hub.errorString(), QStringLiteral("Cannot open %1.").arg(path));
    }

    void reinsertKeepsFirstRecord()
    {
        LocalPackageHub hub;
        // The first record sets values that the second insert below contradicts, so that each
        // check shows which of the two was kept.
        hub.insertPackage(QStringLiteral("a"), QStringLiteral("1.0"), QStringLiteral("First"), { QStringLiteral("t"), true },
                          QStringLiteral("desc"), 3, { QStringLiteral("x") }, {}, true, false, 10, QString(), false,
                          false, QString());
        const LocalPackage first = hub.packageInfo(QStringLiteral("a"));
        QCOMPARE(first.installDate, QDate::currentDate());
        // A first installation is not an update, so this date stays null until the package is
        // inserted again.
        QVERIFY(first.lastUpdateDate.isNull());
        // Inserting a known name counts as an update: the version is replaced and the update date
        // set, while title, dependencies, forced installation, the virtual flag and the install
        // date stay as first recorded.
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
            // This record fills the optional fields with distinctive values: a negative priority,
            // a size that does not fit in 32 bits, and two dependencies to show the separator.
            // Zeta below leaves the same fields empty, for the opposite case.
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
        // The file starts directly with the root element, without an XML declaration.
        QVERIFY2(!written.startsWith("<?xml"), written.constData());
        QVERIFY2(written.indexOf("<Name>Zeta") < written.indexOf("<Name>alpha"), "code-unit order: Z before a");
        QVERIFY(written.contains("\n    <ApplicationName>App</ApplicationName>"));
        QDomDocument document;
        QVERIFY(document.setContent(written));
        // Index 1 is alpha although it was inserted first, because the records are written in name
        // order and Zeta comes before it.
        const QDomElement alpha = document.documentElement().elementsByTagName(QStringLiteral("Package")).at(1).toElement();
        QStringList tags;
        for (QDomElement e = alpha.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
            tags << e.tagName();
        // The exact sequence of elements is part of the format. LastUpdateDate is among them even
        // though this package was never updated.
        QCOMPARE(tags, strings({ "Name", "Title", "Description", "SortingPriority", "TreeName", "Version",
                                     "LastUpdateDate", "InstallDate", "Size", "Dependencies", "AutoDependOn",
                                     "ForcedInstallation", "Virtual", "Checkable", "ExpandedByDefault", "ContentSha1" }));
        QCOMPARE(alpha.firstChildElement(QStringLiteral("Dependencies")).text(), QStringLiteral("a,b"));
        QCOMPARE(alpha.firstChildElement(QStringLiteral("Version")).attribute(QStringLiteral("inheritVersionFrom")),
                 QStringLiteral("Zeta"));
        const QDomElement zeta = document.documentElement().elementsByTagName(QStringLiteral("Package")).at(0).toElement();
        // This attribute is written even when false, unlike inheritVersionFrom, which is left out
        // when there is nothing to inherit.
        QCOMPARE(zeta.firstChildElement(QStringLiteral("TreeName")).attribute(QStringLiteral("moveChildren")),
                 QStringLiteral("false"));
        QVERIFY(!zeta.firstChildElement(QStringLiteral("Version")).hasAttribute(QStringLiteral("inheritVersionFrom")));
        // Empty dependency lists and a false virtual flag produce no element at all, while the
        // unset update date still does.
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
        // The size must come back in full; 123456789012 is far above 4294967295, the largest
        // unsigned 32-bit value.
        QCOMPARE(p.size, 123456789012ull);
        QCOMPARE(p.contentSha1, QStringLiteral("0123abcd"));
        QCOMPARE(p.installDate, QDate::currentDate());
        // The update date element written for a package that was never updated reads back as a
        // null date.
        QVERIFY(p.lastUpdateDate.isNull());
        QVERIFY(!hub.packageInfo(QStringLiteral("Zeta")).isVirtual);
    }

    // Whether a package is essential is recorded, follows the new version on
    // an update, and a list written before it was recorded reads as not
    // essential.
    void essentialRecorded()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("components.xml"));
        {
            LocalPackageHub hub;
            hub.setFileName(path);
            // The final argument marks the package as essential. The plain package below omits it
            // and must load as not essential.
            hub.insertPackage(QStringLiteral("core"), QStringLiteral("1.0"), QStringLiteral("Core"), {}, QString(), 0,
                              {}, {}, false, false, 0, QString(), true, false, QString(), true);
            insertSimple(hub, QStringLiteral("plain"), QStringLiteral("1.0"));
            QVERIFY(hub.save());
        }
        QVERIFY(readFile(path).contains("<Essential>true</Essential>"));
        {
            LocalPackageHub hub;
            hub.setFileName(path);
            QVERIFY(hub.packageInfo(QStringLiteral("core")).essential);
            QVERIFY(!hub.packageInfo(QStringLiteral("plain")).essential);
            // On an update the essential flag is taken from the new call, in contrast to the
            // fields that reinsertKeepsFirstRecord() finds unchanged.
            hub.insertPackage(QStringLiteral("plain"), QStringLiteral("2.0"), QString(), {}, QString(), 0, {}, {},
                              false, false, 0, QString(), true, false, QString(), true);
            QVERIFY(hub.packageInfo(QStringLiteral("plain")).essential);
        }

        // An older list has no Essential element. Forced installation is set here to show that
        // essential is not derived from it.
        QVERIFY(writeFile(path, "<Packages><ApplicationName>A</ApplicationName><ApplicationVersion>1</ApplicationVersion>"
                                "<Package><Name>old</Name><Title>Old</Title><Version>1.0</Version>"
                                "<ForcedInstallation>true</ForcedInstallation></Package></Packages>"));
        LocalPackageHub hub;
        hub.setFileName(path);
        QCOMPARE(hub.error(), int(LocalPackageHub::NoError));
        QCOMPARE(hub.packageNames(), strings({ "old" }));
        QVERIFY(!hub.packageInfo(QStringLiteral("old")).essential);
        QVERIFY(hub.packageInfo(QStringLiteral("old")).forcedInstallation);
    }

    // Whatever text a record holds (a script may set any value), what save()
    // writes loads back as the hub keeps it.
    void textsReadBackAsKept_data()
    {
        QTest::addColumn<QString>("text");
        // False marks texts with characters that XML 1.0 cannot carry, not even as character
        // references. The hub has to change those on insertion, so that its own copy and the file
        // agree.
        QTest::addColumn<bool>("keptAsGiven");
        QTest::newRow("U+0001") << QStringLiteral("a\u0001b") << false;
        QTest::newRow("U+FFFE") << QStringLiteral("a\uFFFEb") << false;
        QTest::newRow("U+0000") << QString(QStringLiteral("a_b")).replace(QLatin1Char('_'), QChar(0)) << false;
        QTest::newRow("lone surrogate") << QString(QStringLiteral("a_b")).replace(QLatin1Char('_'), QChar(0xD800)) << false;
        // This character takes two UTF-16 code units, which are valid only together. Judging each
        // unit alone would wrongly drop them.
        QTest::newRow("pair outside the basic plane") << QString::fromUcs4(U"a\U0001F600b") << true;
        // An XML parser turns a literal CR LF or CR into a plain LF, so carriage returns survive
        // only if they are written in escaped form.
        QTest::newRow("CR LF and tab") << QStringLiteral("a\r\nb\tc\r") << true;
        // Besides quotes and angle brackets this includes the sequence that closes a CDATA
        // section, which may not stand unescaped in character data.
        QTest::newRow("markup characters") << QStringLiteral("<a> & \"b\" ]]> 'c'") << true;
        QTest::newRow("blanks around") << QStringLiteral("  a  ") << true;
    }

    void textsReadBackAsKept()
    {
        QFETCH(QString, text);
        QFETCH(bool, keptAsGiven);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("components.xml"));
        LocalPackageHub hub;
        hub.setFileName(path);
        hub.setApplicationName(text);
        hub.setApplicationVersion(text);
        // The same text goes into the text fields, both lists and the inherited version, so
        // elements and attributes are covered alike. No test text contains a comma, which would
        // split a list entry on reading.
        hub.insertPackage(QStringLiteral("p") + text, text, text, { text, true }, text, 1, { text }, { text }, false,
                          false, 0, text, false, false, text);
        QVERIFY(hub.save());
        // From here on the hub's own copy is the reference, not the text passed in, since
        // insertion may have altered it.
        const LocalPackage kept = hub.packageList().value(0);
        // Only this check compares with the original text. It makes sure that valid text is left
        // alone and that invalid text really was changed.
        QCOMPARE(kept.description == text, keptAsGiven);

        LocalPackageHub loaded;
        loaded.setFileName(path);
        QVERIFY2(loaded.error() == LocalPackageHub::NoError, qPrintable(loaded.errorString()));
        QCOMPARE(loaded.applicationName(), hub.applicationName());
        QCOMPARE(loaded.applicationVersion(), hub.applicationVersion());
        QCOMPARE(loaded.packageNames(), hub.packageNames());
        const LocalPackage back = loaded.packageList().value(0);
        QCOMPARE(back.name, kept.name);
        QCOMPARE(back.version, kept.version);
        QCOMPARE(back.title, kept.title);
        QCOMPARE(back.treeName, kept.treeName);
        QCOMPARE(back.description, kept.description);
        QCOMPARE(back.dependencies, kept.dependencies);
        QCOMPARE(back.autoDependOn, kept.autoDependOn);
        QCOMPARE(back.inheritVersionFrom, kept.inheritVersionFrom);
        QCOMPARE(back.contentSha1, kept.contentSha1);
    }

    // After a failed load the hub is empty; saving it must not replace the
    // records that the unreadable file still holds.
    void unreadableFileIsKept_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("unreadable");
        QTest::newRow("malformed") << QByteArray("<Packages><Package><Name>old</Name>") << false;
        QTest::newRow("wrong root") << QByteArray("<Components><Package><Name>old</Name></Package></Components>") << false;
        // This content is well-formed; here only the missing read permission makes the load fail.
        QTest::newRow("no read permission") << QByteArray("<Packages><Package><Name>old</Name></Package></Packages>")
                                            << true;
    }

    void unreadableFileIsKept()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, unreadable);
        if (unreadable && ::geteuid() == 0)
            QSKIP("Root reads files without read permission; checked unprivileged only.");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("components.xml"));
        const QString kept = path + QLatin1String(".unreadable");
        QVERIFY(writeFile(path, content));
        // The first backup name is already taken, so the hub has to move on to the one ending in
        // .1 and must not overwrite the earlier backup.
        QVERIFY(writeFile(kept, "an earlier one"));
        if (unreadable)
            QFile::setPermissions(path, QFileDevice::WriteOwner);

        LocalPackageHub hub;
        hub.setFileName(path);
        QVERIFY(!hub.isValid());
        // The insertion makes save() write; an unchanged or empty hub might leave the disk as it
        // is and prove nothing.
        insertSimple(hub, QStringLiteral("new"), QStringLiteral("1.0"));
        QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("The unreadable list of installed packages %1 is kept as %2.1.")
                                                           .arg(path, kept)));
        QVERIFY2(hub.save(), qPrintable(hub.saveErrorString()));
        // The error text of the failed load is extended with the place where the old file went, so
        // whoever reads it can find the records.
        QVERIFY2(hub.errorString().endsWith(QStringLiteral(" The unreadable file is kept as %1.1.").arg(kept)),
                 qPrintable(hub.errorString()));
        // The file set aside may still lack read permission, so it is given back before the
        // content is compared.
        QFile::setPermissions(kept + QLatin1String(".1"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(readFile(kept + QLatin1String(".1")), content);
        QCOMPARE(readFile(kept), QByteArray("an earlier one"));

        // The new file holds this run's records; saving again keeps it.
        insertSimple(hub, QStringLiteral("newer"), QStringLiteral("1.0"));
        // The file at this path is now the hub's own. A second save replaces it without setting it
        // aside, so no backup ending in .2 may appear.
        QVERIFY(hub.save());
        LocalPackageHub loaded;
        loaded.setFileName(path);
        QCOMPARE(loaded.packageNames(), strings({ "new", "newer" }));
        QVERIFY(!QFileInfo::exists(kept + QLatin1String(".2")));
    }

    void readingRules()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("components.xml"));
        // One file gathers unusual but well-formed input: a package without a name, blanks and
        // empty entries in a list, odd spellings of booleans, numbers out of range, an invalid
        // date and an unknown element. None of it may make the load fail.
        QVERIFY(writeFile(path, "<Packages><ApplicationName>A</ApplicationName><Package/>"
                                "<Package><Name>p</Name><Dependencies>a, b,c,,</Dependencies>"
                                "<TreeName moveChildren=\"yes\">t</TreeName><Virtual>yes</Virtual>"
                                "<Checkable>TRUE</Checkable><SortingPriority>99999999999</SortingPriority>"
                                "<Size>-1</Size><InstallDate>bad</InstallDate><Unknown/></Package></Packages>"));
        LocalPackageHub hub;
        hub.setFileName(path);
        // Two Package elements are in the file, but the one without a name is not counted.
        QCOMPARE(hub.packageCount(), 1);
        const LocalPackage p = hub.packageInfo(QStringLiteral("p"));
        // Entries are trimmed and empty ones dropped, so "a, b,c,," gives exactly three names.
        QCOMPARE(p.dependencies, strings({ "a", "b", "c" }));
        // The value "yes" counts as true for this attribute but as false for the Virtual element,
        // while Checkable accepts "TRUE" in capitals.
        QVERIFY(p.treeName.second);
        QVERIFY(!p.isVirtual);
        QVERIFY(p.checkable);
        // 99999999999 is beyond the int limit of 2147483647 and reads as 0, neither clamped nor
        // wrapped. The negative size becomes 0 in the same way.
        QCOMPARE(p.sortingPriority, 0);
        QCOMPARE(p.size, 0ull);
        QVERIFY(p.installDate.isNull());
    }

    void saveFailureIsReported()
    {
        QTemporaryDir dir;
        // The parent folder does not exist, and save() reports that instead of creating it.
        const QString path = dir.filePath(QStringLiteral("missing/components.xml"));
        LocalPackageHub hub;
        hub.setFileName(path);
        insertSimple(hub, QStringLiteral("a"), QStringLiteral("1"));
        QVERIFY(!hub.save());
        QVERIFY2(hub.saveErrorString().startsWith(QStringLiteral("Cannot write %1: ").arg(path)),
                 qPrintable(hub.saveErrorString()));
        // Still marked as changed: once the folder exists the write goes through.
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("missing"))));
        // Nothing was inserted since the failed attempt, so this call writes only because the hub
        // still remembers its unsaved change.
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
        // Without a change save() might have nothing to write and would not reach the failure.
        insertSimple(hub, QStringLiteral("new"), QStringLiteral("1"));
        // A directory where the temporary file would go makes the write fail
        // before the rename; the old list must be untouched.
        const QFileInfo info(path);
        // Without write permission on the folder no file can be created or renamed in it, although
        // the old list itself remains writable. The save therefore fails only if it goes through a
        // new file instead of overwriting the old one.
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        const bool saved = hub.save();
        // Permissions are restored before any check can leave the function, so the temporary
        // directory can still be removed.
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        if (::geteuid() == 0) {
            QVERIFY(saved);
            QSKIP("Root writes into a read-only folder; the failed write was checked unprivileged only.");
        }
        QVERIFY(!saved);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The old bytes must be unchanged, not merely readable as a list.
        QCOMPARE(file.readAll(), old);
    }
};

// The hub needs no widgets, so a plain core application is enough.
QTEST_GUILESS_MAIN(tst_LocalPackageHub)
#include "tst_localpackagehub.moc"
