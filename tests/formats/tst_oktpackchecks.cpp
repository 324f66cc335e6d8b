// okt-pack's checks of what an installer author gives it: the template,
// the files that config.xml names, unknown elements, missing folders; its
// line per package; installers without debug information; and the
// application that a repository names.

#include "packagefixture.h"

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>
#include <QtTest/QtTest>

using namespace Fixture;

namespace {

// The names of the sections of a 64-bit little-endian ELF file.
QStringList elfSectionNames(const QString &path)
{
    const QByteArray elf = readFile(path);
    // An ELF64 header is 64 bytes long, so once the size has passed, the fixed offsets read below,
    // the last being two bytes at 0x3e, lie inside the data. Byte 4 is the file class, where 2
    // means 64-bit. A file that does not qualify gives a one-entry list with a marker text, which
    // then shows up in the message of a failed check.
    if (elf.size() < 64 || !elf.startsWith("\x7f" "ELF") || elf.at(4) != 2)
        return { QStringLiteral("<not a 64-bit ELF file>") };
    const uchar *data = reinterpret_cast<const uchar *>(elf.constData());
    // The header holds the file offset of the section table at 0x28, the size of one entry at
    // 0x3a, the number of entries at 0x3c, and at 0x3e the index of the section that stores the
    // names.
    const quint64 headers = qFromLittleEndian<quint64>(data + 0x28);
    const quint16 entrySize = qFromLittleEndian<quint16>(data + 0x3a);
    const quint16 count = qFromLittleEndian<quint16>(data + 0x3c);
    const quint16 namesIndex = qFromLittleEndian<quint16>(data + 0x3e);
    // The table has to end within the file: with headers 1000, 30 entries and 64 bytes each it
    // ends at 2920, so a file of 2900 bytes is refused. The index test also turns away a file with
    // no sections, since 0 >= 0.
    if (headers + quint64(count) * entrySize > quint64(elf.size()) || namesIndex >= count)
        return { QStringLiteral("<bad section table>") };
    // Field 0x18 of a 64-bit section header is the section's offset in the file, so this is where
    // the name table starts.
    const quint64 names = qFromLittleEndian<quint64>(data + headers + quint64(namesIndex) * entrySize + 0x18);
    QStringList result;
    for (quint16 i = 0; i < count; ++i) {
        // The first four bytes of an entry are no text but an offset into the name table. With
        // names at 5000 and an offset of 27, the name begins at byte 5027 and runs to its
        // terminating zero.
        const quint32 name = qFromLittleEndian<quint32>(data + headers + quint64(i) * entrySize);
        if (names + name < quint64(elf.size()))
            result.append(QString::fromLatin1(elf.constData() + names + name));
    }
    return result;
}

// The marker texts of elfSectionNames() do not start with ".debug", so a file that cannot be read
// as ELF gives an empty list here, just like one without debug sections. A caller that expects an
// empty list must first make sure that the file has ordinary sections.
QStringList debugSections(const QString &path)
{
    QStringList sections = elfSectionNames(path);
    sections.removeIf([](const QString &name) { return !name.startsWith(QLatin1String(".debug")); });
    return sections;
}

QString configText(const QString &extra)
{
    // The extra text goes in unescaped as children of <Installer>, so it must be well-formed XML
    // by itself; an empty string gives the plain configuration. The name Demo matters to
    // repositoryNamesItsApplication(), which builds one repository for that name and one for
    // another.
    return QStringLiteral("<Installer><Name>Demo</Name><Version>1.0</Version>%1</Installer>").arg(extra);
}

} // namespace

// The tests share the packages and the configuration that initTestCase() puts into m_dir and use
// them as input. A test that needs broken or additional input, or leaves real output behind, makes
// a temporary folder of its own, so the tests do not depend on their order.
class tst_OktPackChecks : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_packages;
    QString m_config;

    // Builds a command line that is valid in all but what the caller passes, so a failure can be
    // put down to the configuration. The output path goes last, after the options.
    QStringList installer(const QString &config, const QString &output) const
    {
        return { QStringLiteral("installer"), QStringLiteral("--config"), config, QStringLiteral("--template"),
                 QStringLiteral(OKT_BASE_EXECUTABLE), QStringLiteral("--packages"), m_packages, output };
    }

private slots:
    void initTestCase()
    {
        // A failed check in initTestCase() keeps Qt Test from running the test functions, so none
        // of them sees half-made packages.
        QVERIFY(m_dir.isValid());
        m_packages = m_dir.filePath(QStringLiteral("packages"));
        QVERIFY(writePackage(m_packages, QStringLiteral("A"), basicPackage("A", "1.0")));
        // The path below data is the path below the target folder: repositoryNamesItsApplication()
        // looks for a.txt directly in its target after installing A.
        QVERIFY(writeFile(m_packages + QStringLiteral("/A/data/a.txt"), "a"));
        // B needs A, so the shared set has a dependency that can be met. The names and versions
        // given here are repeated in the lines that linePerPackage() expects; change them
        // together.
        QVERIFY(writePackage(m_packages, QStringLiteral("B"),
                             basicPackage("B", "2.0", "<Dependencies>A</Dependencies>")));
        QVERIFY(writeFile(m_packages + QStringLiteral("/B/data/b/b.txt"), "b"));
        m_config = m_dir.filePath(QStringLiteral("config/config.xml"));
        QVERIFY(writeFile(m_config, configText(QString()).toUtf8()));
    }

    void templateMustBeInstallerBase_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("cause");
        QTest::addColumn<bool>("maintenanceTool");
        const QString text = m_dir.filePath(QStringLiteral("notes.txt"));
        QVERIFY(writeFile(text, "not a program\n"));
        struct Row { const char *name; QString base; QString cause; };
        // The second and third templates are real programs, so being executable is not enough to
        // pass. They must give another cause than the text file does.
        const Row rows[] = {
            { "a text file", text, QStringLiteral("it is no executable program") },
            { "/bin/ls", QStringLiteral("/bin/ls"), QStringLiteral("it is a program, but not the installer program") },
            { "okt-pack", QStringLiteral(OKT_PACK_EXECUTABLE),
              QStringLiteral("it is a program, but not the installer program") },
        };
        // Each template is tried for both kinds of output, which makes six rows, such as "a text
        // file, maintenance tool".
        for (const Row &row : rows) {
            for (bool tool : { false, true }) {
                QTest::addRow("%s, %s", row.name, tool ? "maintenance tool" : "installer")
                    << row.base << row.cause << tool;
            }
        }
    }

    void templateMustBeInstallerBase()
    {
        QFETCH(QString, base);
        QFETCH(QString, cause);
        QFETCH(bool, maintenanceTool);
        const QString output = m_dir.filePath(QStringLiteral("from-wrong-base"));
        // A maintenance tool is made from the template alone, without configuration or packages.
        // In both forms the template is the one wrong argument, so the error has to be about it.
        const QStringList arguments = maintenanceTool
            ? QStringList { QStringLiteral("installer"), QStringLiteral("--maintenance-tool"),
                            QStringLiteral("--template"), base, output }
            : QStringList { QStringLiteral("installer"), QStringLiteral("--config"), m_config,
                            QStringLiteral("--template"), base, QStringLiteral("--packages"), m_packages, output };
        const Result result = pack(arguments);
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.contains(QStringLiteral("\"%1\" is not an installer base: %2").arg(base, cause)),
                 qPrintable(result.err));
        // The rows share this output path, so a file left by one of them would also fail the rows
        // after it.
        QVERIFY(!QFileInfo::exists(output));
    }

    // Every file that config.xml names must be beside it (or given with an
    // absolute path); the installer would otherwise start without it.
    void configurationNamesMissingFile_data()
    {
        QTest::addColumn<QString>("extra");
        QTest::addColumn<QString>("element");
        QTest::addColumn<QString>("missing");
        // The element name serves as the file's suffix too: Logo gives
        // <Logo>files/missing.Logo</Logo> and the missing file files/missing.Logo. arg() replaces
        // each %1 in the text, so one call fills all three places.
        for (const char *element : { "ControlScript", "StyleSheet", "Logo", "Watermark", "Banner", "Background",
                                     "PageListPixmap", "InstallerWindowIcon", "AliasDefinitionsFile" }) {
            const QString name = QString::fromLatin1(element);
            QTest::newRow(element) << QStringLiteral("<%1>files/missing.%1</%1>").arg(name) << name
                                   << QStringLiteral("files/missing.%1").arg(name);
        }
        // Here the missing file differs from the text of the element: the configuration says
        // setup, and the message must name setup.png, the file that is looked for.
        QTest::newRow("InstallerApplicationIcon, with its .png")
            << QStringLiteral("<InstallerApplicationIcon>setup</InstallerApplicationIcon>")
            << QStringLiteral("InstallerApplicationIcon") << QStringLiteral("setup.png");
        // The message must name the inner element that holds the file name, not the list around
        // it. The Url beside it is an address and must not be reported as a missing file.
        QTest::newRow("a product image")
            << QStringLiteral("<ProductImages><ProductImage><Image>shot.png</Image><Url>https://example.org</Url>"
                              "</ProductImage></ProductImages>")
            << QStringLiteral("Image") << QStringLiteral("shot.png");
    }

    void configurationNamesMissingFile()
    {
        QFETCH(QString, extra);
        QFETCH(QString, element);
        QFETCH(QString, missing);
        // A fresh folder for each row keeps the file written in the second half out of the other
        // rows. The configuration lies directly in it, so relative names are expected below dir
        // and not below the working directory.
        QTemporaryDir dir;
        const QString config = dir.filePath(QStringLiteral("config.xml"));
        QVERIFY(writeFile(config, configText(extra).toUtf8()));
        const QString output = dir.filePath(QStringLiteral("installer"));
        Result result = pack(installer(config, output));
        QCOMPARE(result.exitCode, 1);
        // The whole error output is compared, so a second message would fail the test. The three
        // values go into one arg() call, which fills the places in a single pass; a percent sign
        // in a path is therefore not taken for another place.
        QCOMPARE(result.err.trimmed(), QStringLiteral("okt-pack installer: The file \"%1\" that <%2> names in "
                                                      "\"%3\" does not exist.")
                                           .arg(dir.filePath(missing), element, config));
        QVERIFY(!QFileInfo::exists(output));

        // With the file in place the same configuration is packed.
        QVERIFY(writeFile(dir.filePath(missing), "file"));
        // The file's content is the word "file" even where an image is named, and packing must
        // still succeed: the check is for existence, not for a usable format.
        result = pack(installer(config, output));
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        QVERIFY(QFileInfo(output).isExecutable());
    }

    // An element the installer does not know gets a warning with the name
    // it probably meant. package.xml is still packed (a script may read its
    // own elements); config.xml is read strictly, so its error follows.
    void unknownElements()
    {
        // The odd package gets its own folder because its warnings would break the exact
        // comparison in linePerPackage() if it lay in the shared one.
        QTemporaryDir dir;
        const QString packages = dir.filePath(QStringLiteral("packages"));
        // The four names cover different cases: a misspelling, one that also differs in case
        // (defaultt for Default), one that resembles nothing known, and one inside a nested
        // element.
        QVERIFY(writePackage(packages, QStringLiteral("C"), basicPackage("C", "1.0",
            "<Dependancies>A</Dependancies><defaultt>true</defaultt><Frobnicate>x</Frobnicate>"
            "<Licenses><Licence name=\"L\" file=\"l.txt\"/></Licenses>")));
        const QString description = packages + QStringLiteral("/C/meta/package.xml");
        Result result = pack({ QStringLiteral("repository"), QStringLiteral("-p"), packages,
                               dir.filePath(QStringLiteral("repository")) });
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        // The end of the sentence is left open, since a warning closes either with a suggestion
        // or, as for Frobnicate, with a full stop.
        const QString warning = QStringLiteral("Warning: \"%1\": unknown element <%2> in <%3>");
        for (const QString &expected : QStringList {
                 warning.arg(description, QStringLiteral("Dependancies"), QStringLiteral("Package"))
                     + QStringLiteral("; did you mean <Dependencies>?"),
                 warning.arg(description, QStringLiteral("defaultt"), QStringLiteral("Package"))
                     + QStringLiteral("; did you mean <Default>?"),
                 warning.arg(description, QStringLiteral("Frobnicate"), QStringLiteral("Package")) + QLatin1Char('.'),
                 warning.arg(description, QStringLiteral("Licence"), QStringLiteral("Licenses"))
                     + QStringLiteral("; did you mean <License>?") }) {
            // The newline pins the end of the line, so text after the expected ending, such as a
            // needless suggestion, fails the check.
            QVERIFY2(result.err.contains(expected + QLatin1Char('\n')), qPrintable(result.err));
        }

        const QString config = dir.filePath(QStringLiteral("config.xml"));
        QVERIFY(writeFile(config, configText(QStringLiteral("<Titel>Demo</Titel>")).toUtf8()));
        const QString output = dir.filePath(QStringLiteral("installer"));
        result = pack(installer(config, output));
        QCOMPARE(result.exitCode, 1);
        // The warning has to be the first thing written: the strict reader stops at the same
        // element, and the hint is of use only if it was printed before that.
        QVERIFY2(result.err.startsWith(warning.arg(config, QStringLiteral("Titel"), QStringLiteral("Installer"))
                                       + QStringLiteral("; did you mean <Title>?\n")),
                 qPrintable(result.err));
        QVERIFY2(result.err.contains(QStringLiteral("Unexpected element \"Titel\".")), qPrintable(result.err));
        QVERIFY(!QFileInfo::exists(output));
    }

    void missingFolderIsNamed()
    {
        const QString missing = m_dir.filePath(QStringLiteral("no-such-folder"));
        // The arguments are written out because installer() always passes the shared packages
        // folder, and here that folder is the one that must be missing.
        Result result = pack({ QStringLiteral("installer"), QStringLiteral("--config"), m_config,
                               QStringLiteral("--template"), QStringLiteral(OKT_BASE_EXECUTABLE),
                               QStringLiteral("--packages"), missing, m_dir.filePath(QStringLiteral("never")) });
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.err.trimmed(), QStringLiteral("okt-pack installer: Error: Package directory %1 not found "
                                                      "at the specified location.").arg(missing));

        const QString output = m_dir.filePath(QStringLiteral("never-repository"));
        // With -p the option appears twice, first with a good folder and then with the missing
        // one, so a valid folder must not hide a bad one. The message has to tell the two kinds of
        // folder apart by the word "package" or "repository".
        for (const QString &option : { QStringLiteral("-p"), QStringLiteral("--repository") }) {
            result = pack({ QStringLiteral("repository"), QStringLiteral("-p"), m_packages, option, missing, output });
            QCOMPARE(result.exitCode, 1);
            QCOMPARE(result.err.trimmed(), QStringLiteral("okt-pack repository: the %1 directory \"%2\" does not exist.")
                                               .arg(option == QLatin1String("-p") ? QStringLiteral("package")
                                                                                  : QStringLiteral("repository"),
                                                    missing));
            QVERIFY(!QFileInfo::exists(output));
        }
    }

    void linePerPackage()
    {
        QTemporaryDir dir;
        for (const QStringList &arguments : QList<QStringList> {
                 QStringList { QStringLiteral("repository"), QStringLiteral("-p"), m_packages,
                               dir.filePath(QStringLiteral("repository")) },
                 installer(m_config, dir.filePath(QStringLiteral("installer"))) }) {
            const Result result = pack(arguments);
            QVERIFY2(result.exitCode == 0, qPrintable(result.err));
            // Both commands must write these two lines to the error output and nothing else but
            // empty lines. A new warning or progress message in okt-pack would fail here, as would
            // B before A.
            const QStringList lines = result.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            QCOMPARE(lines, QStringList({ QStringLiteral("Packing A 1.0"), QStringLiteral("Packing B 2.0") }));
        }
    }

    void installersCarryNoDebugInformation()
    {
        QTemporaryDir dir;
        const QString output = dir.filePath(QStringLiteral("installer"));
        Result result = pack(installer(m_config, output));
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        const QString tool = dir.filePath(QStringLiteral("maintenancetool"));
        result = pack({ QStringLiteral("installer"), QStringLiteral("--maintenance-tool"), QStringLiteral("--template"),
                        QStringLiteral(OKT_BASE_EXECUTABLE), tool });
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        for (const QString &written : { output, tool }) {
            // This has to come before the comparison with an empty list, which a damaged or
            // non-ELF file would pass as well.
            QVERIFY2(elfSectionNames(written).contains(QStringLiteral(".text")),
                     qPrintable(elfSectionNames(written).join(QLatin1Char(' '))));
            QCOMPARE(debugSections(written), QStringList());
            // Removing sections must not spoil the program or what is attached to it, so each
            // written file is also started.
            result = run(written, { QStringLiteral("--version") });
            QCOMPARE(result.exitCode, 0);
            QVERIFY2(result.out.contains(QStringLiteral("Installer creation time: ")), qPrintable(result.out));
        }
        // The base of a build with debug information keeps it for developers.
        if (QByteArray(OKT_BUILD_TYPE).contains("Deb"))
            QVERIFY(debugSections(QStringLiteral(OKT_BASE_EXECUTABLE)).contains(QStringLiteral(".debug_info")));
    }

    // A repository names the application whose installers take it; an
    // installer of another application finds nothing in it.
    void repositoryNamesItsApplication()
    {
        QTemporaryDir dir;
        // If the document cannot be parsed or lacks the element, the result is an empty string,
        // which equals none of the names expected below.
        const auto applicationOf = [](const QString &repository) {
            QDomDocument document;
            document.setContent(readFile(repository + QStringLiteral("/Updates.xml")));
            return document.documentElement().firstChildElement(QStringLiteral("ApplicationName")).text();
        };
        // The next steps work on this one repository and build on each other: created without a
        // name, updated without one, then updated with Demo. Their order must stay.
        const QString any = dir.filePath(QStringLiteral("any"));
        QCOMPARE(pack({ QStringLiteral("repository"), QStringLiteral("-p"), m_packages, any }).exitCode, 0);
        QCOMPARE(applicationOf(any), QStringLiteral("{AnyApplication}"));
        // An update keeps the name unless another is given.
        QCOMPARE(pack({ QStringLiteral("repository"), QStringLiteral("--update"), QStringLiteral("-p"), m_packages,
                        any }).exitCode, 0);
        QCOMPARE(applicationOf(any), QStringLiteral("{AnyApplication}"));
        QCOMPARE(pack({ QStringLiteral("repository"), QStringLiteral("--update"), QStringLiteral("--application"),
                        QStringLiteral("Demo"), QStringLiteral("-p"), m_packages, any }).exitCode, 0);
        QCOMPARE(applicationOf(any), QStringLiteral("Demo"));
        // An empty name is refused with exit code 2, while the failures tested elsewhere in this
        // class end with 1.
        QCOMPARE(pack({ QStringLiteral("repository"), QStringLiteral("--application"), QString(), QStringLiteral("-p"),
                        m_packages, dir.filePath(QStringLiteral("unnamed")) }).exitCode, 2);

        // The configuration below is named Demo both times, so the first repository fits the
        // installer and the second does not. The blank in the second name also takes a path with a
        // space through the whole chain.
        for (const QString &application : { QStringLiteral("Demo"), QStringLiteral("Other Product") }) {
            const QString repository = dir.filePath(application);
            Result result = pack({ QStringLiteral("repository"), QStringLiteral("--application"), application,
                                   QStringLiteral("-p"), m_packages, repository });
            QVERIFY2(result.exitCode == 0, qPrintable(result.err));
            QCOMPARE(applicationOf(repository), application);

            const QString config = dir.filePath(application + QStringLiteral(".xml"));
            // The repository is given as a file URL, so no server is needed. The inner arg() puts
            // it into the element before configText() wraps the result.
            QVERIFY(writeFile(config, configText(QStringLiteral("<RemoteRepositories><Repository><Url>%1</Url>"
                                                                "</Repository></RemoteRepositories>")
                                                     .arg(QUrl::fromLocalFile(repository).toString()))
                                          .toUtf8()));
            const QString online = dir.filePath(application + QStringLiteral("-installer"));
            // No packages folder is passed, so the installer has to get A from the repository.
            result = pack({ QStringLiteral("installer"), QStringLiteral("--online-only"), QStringLiteral("--config"),
                            config, QStringLiteral("--template"), QStringLiteral(OKT_BASE_EXECUTABLE), online });
            QVERIFY2(result.exitCode == 0, qPrintable(result.err));
            const QString target = dir.filePath(application + QStringLiteral("-target"));
            // Starting from the system's environment keeps variables such as PATH; TMPDIR points
            // into the test's folder so that temporary files go away with it.
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("TMPDIR"), dir.path());
            // Target and cache carry the application's name, so the second round cannot find a.txt
            // or cached data from the first and pass or fail for the wrong reason.
            result = run(online, { QStringLiteral("--root"), target, QStringLiteral("--accept-licenses"),
                                   QStringLiteral("--confirm-command"), QStringLiteral("--cache-path"),
                                   dir.filePath(application + QStringLiteral("-cache")), QStringLiteral("install"),
                                   QStringLiteral("A") }, environment);
            if (application == QLatin1String("Demo")) {
                QVERIFY2(result.exitCode == 0, qPrintable(result.out + result.err));
                QVERIFY(QFileInfo::exists(target + QStringLiteral("/a.txt")));
            } else {
                // Finding nothing must count as a failure of the command, not as a successful
                // install of no packages.
                QVERIFY2(result.exitCode != 0, qPrintable(result.out + result.err));
                QVERIFY(!QFileInfo::exists(target + QStringLiteral("/a.txt")));
            }
        }
    }
};

// The guiless main runs the tests with a QCoreApplication, so no display is needed. The moc
// include has to follow the class, because Q_OBJECT is used in a source file and not in a header.
QTEST_GUILESS_MAIN(tst_OktPackChecks)
#include "tst_oktpackchecks.moc"
