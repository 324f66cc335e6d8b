#include <foundation/configfilecopy.h>
#include <foundation/errors.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtXml/QDomDocument>

using namespace Ostra;

class tst_ConfigFileCopy : public QObject
{
    Q_OBJECT

private:
    static bool writeFile(const QString &path, const QByteArray &content)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        return file.write(content) == content.size();
    }
    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QString source(const QString &name) const { return m_dir->filePath(QStringLiteral("src/") + name); }
    QString target(const QString &name) const { return m_dir->filePath(QStringLiteral("out/") + name); }
    QString writeConfig(const QString &elements)
    {
        const QString path = source(QStringLiteral("config.xml"));
        writeFile(path, QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Installer>\n"
                                       "<Name>Example</Name>\n<Version>1.0</Version>\n%1\n</Installer>\n")
                            .arg(elements).toUtf8());
        return path;
    }
    QDomElement copiedRoot()
    {
        m_document = QDomDocument();
        m_document.setContent(readFile(target(QStringLiteral("config.xml"))));
        return m_document.documentElement();
    }
    QString copiedText(const QString &tag)
    {
        return copiedRoot().firstChildElement(tag).text();
    }
    // Sorted, like the expected lists of the tests.
    QStringList targetEntries() const
    {
        QStringList entries = QDir(m_dir->filePath(QStringLiteral("out"))).entryList(QDir::Files | QDir::NoDotAndDotDot);
        entries.sort();
        return entries;
    }
    static QStringList sorted(QStringList list)
    {
        list.sort();
        return list;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    QDomDocument m_document;

private slots:
    void init()
    {
        m_dir.reset(new QTemporaryDir);
        QVERIFY(m_dir->isValid());
    }

    void namedFilesAreFlattened_data();
    void namedFilesAreFlattened();
    void unnamedOrMissingFilesStay();
    void applicationIconAndVariants();
    void sameFileNamedTwice();
    void filesOutsideTheFolderAreNotCopied();
    void elementsRemoved();
    void removedElementLogHidesPasswords();
    void rewrittenWithIndentation();
    void declaredLatin1Kept();
    void errors();
};

void tst_ConfigFileCopy::namedFilesAreFlattened_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("newName");
    QTest::newRow("Logo") << "Logo" << "logo.png" << "logo_png";
    QTest::newRow("ControlScript") << "ControlScript" << "scripts/control.qs" << "scripts_control_qs";
    QTest::newRow("StyleSheet") << "StyleSheet" << "style/main.v2.qss" << "style_main_v2_qss";
    QTest::newRow("Watermark") << "Watermark" << "images/wm.png" << "images_wm_png";
    QTest::newRow("Banner") << "Banner" << "b.png" << "b_png";
    QTest::newRow("Background") << "Background" << "bg.jpg" << "bg_jpg";
    QTest::newRow("PageListPixmap") << "PageListPixmap" << "pl.png" << "pl_png";
    QTest::newRow("InstallerWindowIcon") << "InstallerWindowIcon" << "icons/w.png" << "icons_w_png";
    QTest::newRow("AliasDefinitionsFile") << "AliasDefinitionsFile" << "aliases.json" << "aliases_json";
}

void tst_ConfigFileCopy::namedFilesAreFlattened()
{
    QFETCH(QString, tag);
    QFETCH(QString, file);
    QFETCH(QString, newName);
    QVERIFY(writeFile(source(file), "content of " + file.toUtf8()));
    const QString config = writeConfig(QStringLiteral("<%1>%2</%1>").arg(tag, file));

    copyConfigFileAndData(config, target(QStringLiteral("config.xml")));
    QCOMPARE(copiedText(tag), newName);
    QCOMPARE(readFile(target(newName)), "content of " + file.toUtf8());
    QCOMPARE(targetEntries(), sorted({QStringLiteral("config.xml"), newName}));
}

void tst_ConfigFileCopy::unnamedOrMissingFilesStay()
{
    QVERIFY(QDir().mkpath(source(QStringLiteral("images"))));
    QVERIFY(writeFile(source(QStringLiteral("title.png")), "x"));
    QVERIFY(writeFile(source(QStringLiteral("nested.png")), "x"));
    const QString config = writeConfig(QStringLiteral(
        "<Logo>missing.png</Logo>\n"
        "<Banner>images</Banner>\n"
        "<Title>title.png</Title>\n"
        "<Watermark></Watermark>\n"
        "<Other><Logo>nested.png</Logo></Other>\n"));
    copyConfigFileAndData(config, target(QStringLiteral("config.xml")));
    const QDomElement root = copiedRoot();
    QCOMPARE(root.firstChildElement(QStringLiteral("Logo")).text(), QStringLiteral("missing.png"));
    QCOMPARE(root.firstChildElement(QStringLiteral("Banner")).text(), QStringLiteral("images"));
    QCOMPARE(root.firstChildElement(QStringLiteral("Title")).text(), QStringLiteral("title.png"));
    QCOMPARE(root.firstChildElement(QStringLiteral("Other")).text(), QStringLiteral("nested.png"));
    QCOMPARE(targetEntries(), QStringList(QStringLiteral("config.xml")));
}

void tst_ConfigFileCopy::applicationIconAndVariants()
{
    QVERIFY(writeFile(source(QStringLiteral("setup.png")), "icon"));
    QVERIFY(writeFile(source(QStringLiteral("setup@2x.png")), "icon2x"));
    QVERIFY(writeFile(source(QStringLiteral("img/logo.png")), "logo"));
    QVERIFY(writeFile(source(QStringLiteral("img/logo@2x.png")), "logo2x"));
    QVERIFY(writeFile(source(QStringLiteral("shots/one.png")), "one"));
    QVERIFY(writeFile(source(QStringLiteral("shots/other.png")), "other"));
    const QString config = writeConfig(QStringLiteral(
        "<InstallerApplicationIcon>setup</InstallerApplicationIcon>\n"
        "<Logo><!-- the logo -->img/logo.png</Logo>\n"
        "<ProductImages><ProductImage><Image>shots/one.png</Image><Url>https://x</Url></ProductImage></ProductImages>\n"
        "<Elsewhere><ProductImage><Image>shots/other.png</Image></ProductImage></Elsewhere>\n"));
    copyConfigFileAndData(config, target(QStringLiteral("config.xml")));

    const QDomElement root = copiedRoot();
    QCOMPARE(root.firstChildElement(QStringLiteral("InstallerApplicationIcon")).text(), QStringLiteral("setup"));
    const QDomElement logo = root.firstChildElement(QStringLiteral("Logo"));
    QCOMPARE(logo.text(), QStringLiteral("img_logo_png"));
    QVERIFY(logo.firstChild().isComment()); // only the text was replaced
    const QDomElement image = root.firstChildElement(QStringLiteral("ProductImages"))
                                  .firstChildElement(QStringLiteral("ProductImage"));
    QCOMPARE(image.firstChildElement(QStringLiteral("Image")).text(), QStringLiteral("shots_one_png"));
    QCOMPARE(image.firstChildElement(QStringLiteral("Url")).text(), QStringLiteral("https://x"));
    QCOMPARE(root.firstChildElement(QStringLiteral("Elsewhere")).text(), QStringLiteral("shots/other.png"));

    QCOMPARE(readFile(target(QStringLiteral("setup.png"))), QByteArray("icon"));
    QCOMPARE(readFile(target(QStringLiteral("setup@2x.png"))), QByteArray("icon2x"));
    QCOMPARE(readFile(target(QStringLiteral("img_logo_png"))), QByteArray("logo"));
    // The variant sits where the double-resolution lookup of the new name
    // looks: a name without a suffix takes "@2x" at its end.
    QCOMPARE(readFile(target(QStringLiteral("img_logo_png@2x"))), QByteArray("logo2x"));
    QCOMPARE(targetEntries().size(), 6);
}

void tst_ConfigFileCopy::sameFileNamedTwice()
{
    QVERIFY(writeFile(source(QStringLiteral("logo.png")), "logo"));
    const QString config = writeConfig(QStringLiteral("<Logo>logo.png</Logo><Banner>logo.png</Banner>"));
    copyConfigFileAndData(config, target(QStringLiteral("config.xml")));
    QCOMPARE(copiedText(QStringLiteral("Logo")), QStringLiteral("logo_png"));
    QCOMPARE(copiedText(QStringLiteral("Banner")), QStringLiteral("logo_png"));
    QCOMPARE(targetEntries(), QStringList({QStringLiteral("config.xml"), QStringLiteral("logo_png")}));
}

void tst_ConfigFileCopy::filesOutsideTheFolderAreNotCopied()
{
    QVERIFY(writeFile(m_dir->filePath(QStringLiteral("secret.txt")), "secret"));
    QVERIFY(QDir().mkpath(source(QString())));
    QVERIFY(QFile::link(m_dir->filePath(QStringLiteral("secret.txt")), source(QStringLiteral("link.png"))));
    QVERIFY(writeFile(source(QStringLiteral("inside.png")), "inside"));
    const QString absoluteInside = source(QStringLiteral("inside.png"));
    // An absolute name inside the folder is copied like a relative one.
    const QString config = writeConfig(QStringLiteral("<StyleSheet>%1</StyleSheet>").arg(absoluteInside));
    copyConfigFileAndData(config, target(QStringLiteral("config.xml")));
    const QString flattened = QString(absoluteInside).replace(QLatin1Char('/'), QLatin1Char('_'))
                                  .replace(QLatin1Char('.'), QLatin1Char('_'));
    QCOMPARE(copiedRoot().firstChildElement(QStringLiteral("StyleSheet")).text(), flattened);
    QCOMPARE(targetEntries(), sorted({QStringLiteral("config.xml"), flattened}));

    // A file outside, by a relative name, an absolute one or a link, is not
    // copied: the new installer would lack it, so the copy fails.
    const QString secret = m_dir->filePath(QStringLiteral("secret.txt"));
    const QList<QPair<QString, QString>> outside = {
        { QStringLiteral("<Logo>../secret.txt</Logo>"), QStringLiteral("Logo") },
        { QStringLiteral("<Banner>%1</Banner>").arg(secret), QStringLiteral("Banner") },
        { QStringLiteral("<Watermark>link.png</Watermark>"), QStringLiteral("Watermark") },
    };
    for (const auto &[element, name] : outside) {
        QFile::remove(target(QStringLiteral("config.xml")));
        const QString named = name == QLatin1String("Watermark") ? source(QStringLiteral("link.png"))
            : name == QLatin1String("Logo") ? source(QStringLiteral("../secret.txt")) : secret;
        try {
            copyConfigFileAndData(writeConfig(element), target(QStringLiteral("config.xml")));
            QFAIL("no error");
        } catch (const Error &error) {
            QCOMPARE(error.message(), QStringLiteral("The element <%1> names the file \"%2\", which lies outside "
                                                     "of the configuration's folder \"%3\": move the file into "
                                                     "that folder.")
                                          .arg(name, QFileInfo(named).absoluteFilePath(),
                                               QDir(source(QString())).absolutePath()));
        }
    }
}

void tst_ConfigFileCopy::elementsRemoved()
{
    const QString config = writeConfig(QStringLiteral(
        "<RemoteRepositories><Repository><Url>http://a/</Url></Repository></RemoteRepositories>\n"
        "<RepositoryCategories><RemoteRepositories><DisplayName>X</DisplayName></RemoteRepositories>"
        "</RepositoryCategories>\n"
        "<RemoteRepositories><Repository><Url>http://b/</Url></Repository></RemoteRepositories>\n"
        "<Title>kept</Title>"));
    copyConfigFileAndData(config, target(QStringLiteral("config.xml")),
                          {QStringLiteral("RemoteRepositories"), QStringLiteral("NoSuchElement")});
    const QDomElement root = copiedRoot();
    QCOMPARE(m_document.elementsByTagName(QStringLiteral("RemoteRepositories")).count(), 0);
    QVERIFY(!root.firstChildElement(QStringLiteral("RepositoryCategories")).isNull());
    QCOMPARE(root.firstChildElement(QStringLiteral("Title")).text(), QStringLiteral("kept"));
    QCOMPARE(root.firstChildElement(QStringLiteral("Name")).text(), QStringLiteral("Example"));

    QFile::remove(target(QStringLiteral("config.xml")));
    copyConfigFileAndData(config, target(QStringLiteral("config.xml")), {QStringLiteral("NoSuchElement")});
    copiedRoot();
    QCOMPARE(m_document.elementsByTagName(QStringLiteral("RemoteRepositories")).count(), 3);
}

static QStringList s_messages;
static void collectMessages(QtMsgType, const QMessageLogContext &, const QString &message)
{
    s_messages.append(message);
}

void tst_ConfigFileCopy::removedElementLogHidesPasswords()
{
    const QString config = writeConfig(QStringLiteral(
        "<RemoteRepositories><Repository><Url>https://user:urlsecret@host.example/repo</Url>"
        "<Username>user</Username><Password>elementsecret</Password></Repository></RemoteRepositories>"));
    QLoggingCategory::setFilterRules(QStringLiteral("okt.developer.build.debug=true"));
    s_messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectMessages);
    copyConfigFileAndData(config, target(QStringLiteral("config.xml")), {QStringLiteral("RemoteRepositories")});
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());

    const QString all = s_messages.join(QLatin1Char('\n'));
    QVERIFY2(all.contains(QLatin1String("Removed dom element from target file:")), qPrintable(all));
    QVERIFY2(all.contains(QLatin1String("host.example/repo")), qPrintable(all));
    QVERIFY2(!all.contains(QLatin1String("elementsecret")), qPrintable(all));
    QVERIFY2(!all.contains(QLatin1String("urlsecret")), qPrintable(all));
    QVERIFY(all.contains(QLatin1String("Copying configuration file and associated data.")));
    QVERIFY(all.contains(QLatin1String("Finished copying configuration data.")));
}

void tst_ConfigFileCopy::rewrittenWithIndentation()
{
    const QString path = source(QStringLiteral("config.xml"));
    QVERIFY(writeFile(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<Installer><Name>Exämple</Name><RunProgramArguments><Argument>a</Argument>"
                            "</RunProgramArguments></Installer>"));
    copyConfigFileAndData(path, target(QStringLiteral("sub/dir/config.xml")));
    const QByteArray written = readFile(target(QStringLiteral("sub/dir/config.xml")));
    QVERIFY2(written.contains("\n    <Name>Exämple</Name>\n"), written.constData());
    QVERIFY2(written.contains("\n        <Argument>a</Argument>\n"), written.constData());
    // The declared encoding is kept and used.
    QVERIFY2(written.startsWith("<?xml version='1.0' encoding='UTF-8'?>\n<Installer>\n"), written.constData());
    QCOMPARE(QFileInfo(target(QStringLiteral("sub/dir/config.xml"))).permissions() & 0x0777,
             QFileDevice::Permissions(0x0644));
}

void tst_ConfigFileCopy::declaredLatin1Kept()
{
    const QString path = source(QStringLiteral("config.xml"));
    QVERIFY(writeFile(path, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                            "<Installer><Title>K\xe4se</Title></Installer>\n"));
    copyConfigFileAndData(path, target(QStringLiteral("config.xml")));
    const QByteArray written = readFile(target(QStringLiteral("config.xml")));
    QVERIFY2(written.contains("<Title>K\xe4se</Title>"), written.constData());
    QCOMPARE(copiedText(QStringLiteral("Title")), QStringLiteral("K\u00e4se"));
}

void tst_ConfigFileCopy::errors()
{
    QVERIFY(writeFile(source(QStringLiteral("logo.png")), "logo"));
    const QString config = writeConfig(QStringLiteral("<Logo>logo.png</Logo>"));

    // An existing target configuration is never overwritten.
    QVERIFY(writeFile(target(QStringLiteral("config.xml")), "old"));
    try {
        copyConfigFileAndData(config, target(QStringLiteral("config.xml")));
        QFAIL("No error was thrown.");
    } catch (const Error &error) {
        QVERIFY2(error.message().startsWith(QStringLiteral("Cannot copy file \"%1\" to \"%2\": ")
                                               .arg(config, target(QStringLiteral("config.xml")))),
                 qPrintable(error.message()));
    }
    QCOMPARE(readFile(target(QStringLiteral("config.xml"))), QByteArray("old"));

    // Neither is a named file already in the target directory.
    QVERIFY(QFile::remove(target(QStringLiteral("config.xml"))));
    QVERIFY(writeFile(target(QStringLiteral("logo_png")), "other"));
    try {
        copyConfigFileAndData(config, target(QStringLiteral("config.xml")));
        QFAIL("No error was thrown.");
    } catch (const Error &error) {
        QCOMPARE(error.message(), QStringLiteral("Cannot copy file \"%1\" to \"%2\".")
                                      .arg(source(QStringLiteral("logo.png")), target(QStringLiteral("logo_png"))));
    }
    QCOMPARE(readFile(target(QStringLiteral("logo_png"))), QByteArray("other"));

    // A target directory that cannot be made: a file stands in its way.
    const QString blocked = target(QStringLiteral("logo_png/sub/config.xml"));
    try {
        copyConfigFileAndData(config, blocked);
        QFAIL("No error was thrown.");
    } catch (const Error &error) {
        QCOMPARE(error.message(), QStringLiteral("Cannot create directory \"%1\".")
                                      .arg(QFileInfo(blocked).absolutePath()));
    }

    // A source that does not parse: the message names the file and the place.
    const QString broken = source(QStringLiteral("broken.xml"));
    QVERIFY(writeFile(broken, "<Installer><Name>x</Installer>"));
    try {
        copyConfigFileAndData(broken, target(QStringLiteral("broken.xml")));
        QFAIL("No error was thrown.");
    } catch (const Error &error) {
        QVERIFY2(error.message().startsWith(QStringLiteral("Cannot parse configuration file \"%1\" at line 1, column ")
                                                .arg(target(QStringLiteral("broken.xml")))),
                 qPrintable(error.message()));
    }
}

QTEST_GUILESS_MAIN(tst_ConfigFileCopy)
#include "tst_configfilecopy.moc"
