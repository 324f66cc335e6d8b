/*
 * Checks the resources that Ostra::registerBuiltinResources() provides under ":/"; initTestCase
 * calls it before the first test opens one. Patch lists are compared byte for byte with text that
 * split() and lines() put together from the table, so order, blank lines and the final newline all
 * count. Images and icon files are checked by signature, size and directory fields, not by their
 * pixels. The embedded qt.conf is judged by its groups and by the plugin folder that Qt reports.
 */
#include <foundation/builtinresources.h>

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLibraryInfo>
#include <QtCore/QSettings>
#include <QtCore/QtEndian>
#include <QtGui/QImage>
#include <QtTest/QTest>

class tst_BuiltinResources : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Ostra::registerBuiltinResources(); }
    void patchLists_data();
    void patchLists();
    void noOtherPatchLists();
    void qtConf();
    void images_data();
    void images();
    void windowsIcon();
    void appleIcon();
    void registeringAgainIsHarmless();
};

// Builds the expected bytes of a list: binary names, a "%%" line, then text patterns, one entry
// per line. An empty binary list makes "%%" the first line. For example, no binaries, the pattern
// "*.pc" and 0 give "%%\n*.pc\n", while a count of 2 would append two more newlines.
static QByteArray lines(const QStringList &binary, const QStringList &text, int trailingEmptyLines,
                        bool finalNewline = true)
{
    QByteArray result = (binary + QStringList(QStringLiteral("%%")) + text).join(QLatin1Char('\n')).toUtf8();
    if (finalNewline)
        result += '\n';
    result += QByteArray(trailingEmptyLines, '\n');
    return result;
}

// Cuts at a comma followed by a space, so "*.la, *.pc" gives two entries. A comma without the
// space would stay inside an entry.
static QStringList split(const char *commaSeparated)
{
    return QString::fromLatin1(commaSeparated).split(QStringLiteral(", "), Qt::SkipEmptyParts);
}

void tst_BuiltinResources::patchLists_data()
{
    QTest::addColumn<QString>("resource");
    QTest::addColumn<QByteArray>("content");

    const QStringList emb = split("bin/qmake, bin/lrelease, bin/qdoc, host-bin/qmake, host-bin/lrelease, host-bin/qdoc");
    const QStringList embText = split("*.la, *.prl, *.pc, *.pri, *.cmake");
    const QStringList winEmb = split("bin/qmake.exe, bin/lrelease.exe, bin/qdoc.exe, host-bin/qmake.exe, "
                                     "host-bin/lrelease.exe, host-bin/qdoc.exe");
    const QStringList macx = split(
        "bin/qmake, bin/lrelease, bin/lconvert, bin/lupdate, bin/macdeployqt, bin/qcollectiongenerator, "
        "bin/qdoc3, bin/qhelpgenerator, bin/qt3to4, bin/xmlpatterns, bin/xmlpatternsvalidator, "
        "lib/QtCore.framework/QtCore, lib/QtCore.framework/QtCore_debug, "
        "bin/Designer.app/Contents/MacOS/Designer, bin/Linguist.app/Contents/MacOS/Linguist, "
        "bin/qhelpconverter.app/Contents/MacOS/qhelpconverter, bin/QMLViewer.app/Contents/MacOS/QMLViewer, "
        "bin/qttracereplay.app/Contents/MacOS/qttracereplay");
    QStringList macxQt5 = macx;
    // indexOf matches whole entries, and replacing in place keeps the position, which matters
    // because the lists are compared in order. The name must be in the list, or the index would be
    // -1.
    macxQt5.replace(macxQt5.indexOf(QStringLiteral("bin/qdoc3")), QStringLiteral("bin/qdoc"));
    const QStringList laPc = split("*.la, *.pc");

    // The last number of a row is the count of blank lines at the end of that resource. It differs
    // between rows and is part of the comparison.
    QTest::newRow("linux") << ":/files-to-patch-linux" << lines(
        split("bin/qmake, bin/lrelease, lib/libQtCore.so"),
        split("*.la, *.prl, *.pc, *.pri, mkspecs/default-host/qmake.conf"), 1);
    QTest::newRow("linux-qt5") << ":/files-to-patch-linux-qt5" << lines(
        split("bin/qmake, bin/lrelease, bin/qdoc, lib/libQt5Core.so"),
        split("*.la, *.prl, *.pc, *.pri, lib/cmake/Qt5LinguistTools/Qt5LinguistToolsConfig.cmake, "
              "mkspecs/default-host/qmake.conf"), 1);
    QTest::newRow("linux-qt5-no-bin-patch") << ":/files-to-patch-linux-qt5-no-bin-patch" << lines({}, laPc, 0);
    QTest::newRow("linux-emb-arm") << ":/files-to-patch-linux-emb-arm" << lines(emb, embText, 0);
    QTest::newRow("linux-emb-arm-qt5") << ":/files-to-patch-linux-emb-arm-qt5" << lines(emb, embText, 0);
    QTest::newRow("linux-emb-arm-qt5-no-bin-patch") << ":/files-to-patch-linux-emb-arm-qt5-no-bin-patch"
                                                    << lines({}, laPc, 0);
    QTest::newRow("windows") << ":/files-to-patch-windows" << lines(
        split("bin/qmake.exe, bin/lrelease.exe, bin/QtCore4.dll, bin/QtCored4.dll, lib/QtCore4.dll, lib/QtCored4.dll"),
        split("mkspecs/default/qmake.conf, mkspecs/default-host/qmake.conf, .qmake.cache, *.prl, *.pc, *.la, "
              "*.pri, lib/prl.txt"), 0);
    QTest::newRow("windows-qt5") << ":/files-to-patch-windows-qt5" << lines(
        split("bin/qmake.exe, bin/lrelease.exe, bin/qdoc.exe, bin/Qt5Core.dll, bin/Qt5Cored.dll, "
              "lib/Qt5Core.dll, lib/Qt5Cored.dll"),
        split("*.la, *.prl, *.pc, *.pri, mkspecs/default/qmake.conf, mkspecs/default-host/qmake.conf, "
              ".qmake.cache, lib/cmake/Qt5LinguistTools/Qt5LinguistToolsConfig.cmake, lib/prl.txt"), 2);
    QTest::newRow("windows-qt5-no-bin-patch") << ":/files-to-patch-windows-qt5-no-bin-patch"
                                              << lines({}, split("*.pc"), 0);
    QTest::newRow("windows-emb-arm") << ":/files-to-patch-windows-emb-arm" << lines(winEmb, embText, 1);
    QTest::newRow("windows-emb-arm-qt5") << ":/files-to-patch-windows-emb-arm-qt5" << lines(winEmb, embText, 1);
    QTest::newRow("windows-emb-arm-qt5-no-bin-patch") << ":/files-to-patch-windows-emb-arm-qt5-no-bin-patch"
                                                      << lines({}, laPc, 0);
    // The one row whose last line has no newline, hence the explicit false.
    QTest::newRow("macx") << ":/files-to-patch-macx" << lines(
        macx, split("*.la, *.prl, *.pc, *.pri, mkspecs/default-host/qmake.conf"), 0, false);
    QTest::newRow("macx-qt5") << ":/files-to-patch-macx-qt5" << lines(
        macxQt5, split("*.la, *.prl, *.pc, *.pri, lib/cmake/Qt5LinguistTools/Qt5LinguistToolsConfig.cmake, "
                       "mkspecs/default-host/qmake.conf"), 1);
    QTest::newRow("macx-qt5-no-bin-patch") << ":/files-to-patch-macx-qt5-no-bin-patch" << lines({}, laPc, 0);
    QTest::newRow("macx-emb-arm-qt5") << ":/files-to-patch-macx-emb-arm-qt5"
                                      << lines(split("bin/qmake, bin/lrelease, bin/qdoc"), embText, 0);
    QTest::newRow("macx-emb-arm-qt5-no-bin-patch") << ":/files-to-patch-macx-emb-arm-qt5-no-bin-patch"
                                                   << lines({}, laPc, 0);
}

void tst_BuiltinResources::patchLists()
{
    QFETCH(QString, resource);
    QFETCH(QByteArray, content);
    QFile file(resource);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.errorString()));
    QCOMPARE(file.readAll(), content);

    // The content equals the file by now. Starting with the separator means that the list names no
    // binary to patch.
    if (resource.endsWith(QLatin1String("-no-bin-patch"))) {
        QVERIFY(content.startsWith("%%\n"));
    }
    // Spells out one list by numbers: four binaries, the separator and six text patterns make 11
    // lines, with the separator at index 4. The blank line at the end is filtered out first.
    if (resource == QLatin1String(":/files-to-patch-linux-qt5")) {
        QList<QByteArray> nonEmpty;
        for (const QByteArray &line : content.split('\n')) {
            if (!line.isEmpty())
                nonEmpty.append(line);
        }
        QCOMPARE(nonEmpty.size(), 11);
        QCOMPARE(nonEmpty.at(4), QByteArray("%%"));
    }
}

// Pins the gaps in the table: macx-emb-arm is there only with a qt5 suffix, and linux has no
// no-bin-patch list without one. Looking up such a name has to fail instead of finding another
// list.
void tst_BuiltinResources::noOtherPatchLists()
{
    QVERIFY(!QFile::exists(QStringLiteral(":/files-to-patch-macx-emb-arm")));
    QFile missing(QStringLiteral(":/files-to-patch-macx-emb-arm"));
    QVERIFY(!missing.open(QIODevice::ReadOnly));
    QVERIFY(!QFile::exists(QStringLiteral(":/files-to-patch-linux-no-bin-patch")));
}

void tst_BuiltinResources::qtConf()
{
    const QFileInfo info(QStringLiteral(":/qt/etc/qt.conf"));
    QVERIFY(info.exists());
    // It must leave Qt on the paths it was built with: an empty file would
    // move the plugin folder below the test's own folder.
    const QSettings conf(info.filePath(), QSettings::IniFormat);
    // Exactly one group is allowed. A Paths group in a qt.conf could override the locations built
    // into Qt.
    QCOMPARE(conf.childGroups(), QStringList(QStringLiteral("Platforms")));
    const QString plugins = QLibraryInfo::path(QLibraryInfo::PluginsPath);
    QVERIFY2(!plugins.startsWith(QCoreApplication::applicationDirPath()), qPrintable(plugins));
    // Lying outside the test's folder is not enough; the reported folder must really hold the
    // platform plugins.
    QVERIFY2(QFileInfo(plugins + QStringLiteral("/platforms")).isDir(), qPrintable(plugins));
}

// The size is the edge length in pixels of a square image. The @2x rows are twice their plain
// counterparts: 16 and 32, 24 and 48.
void tst_BuiltinResources::images_data()
{
    QTest::addColumn<QString>("resource");
    QTest::addColumn<int>("size");
    QTest::newRow("installer") << ":/installer.png" << 48;
    QTest::newRow("install") << ":/install.png" << 15;
    QTest::newRow("uninstall") << ":/uninstall.png" << 15;
    QTest::newRow("keepinstalled") << ":/keepinstalled.png" << 15;
    QTest::newRow("keepuninstalled") << ":/keepuninstalled.png" << 15;
    QTest::newRow("search") << ":/search.png" << 16;
    QTest::newRow("search@2x") << ":/search@2x.png" << 32;
    QTest::newRow("Notification-Type") << ":/Notification-Type.png" << 24;
    QTest::newRow("Notification-Type@2x") << ":/Notification-Type@2x.png" << 48;
}

void tst_BuiltinResources::images()
{
    QFETCH(QString, resource);
    QFETCH(int, size);
    QFile file(resource);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(resource));
    // peek leaves the read position alone. The signature is checked separately because QImage can
    // recognise other formats by their content, whatever the file is called.
    QVERIFY(file.peek(8) == QByteArray("\x89PNG\r\n\x1a\n", 8));
    const QImage image(resource);
    QVERIFY(!image.isNull());
    QCOMPARE(image.size(), QSize(size, size));
    QVERIFY(image.hasAlphaChannel());
}

void tst_BuiltinResources::windowsIcon()
{
    QFile file(QStringLiteral(":/installer.ico"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    // The header takes six bytes, so the three fields read next are within the data.
    QVERIFY(data.size() > 6);
    // Both helpers take byte offsets and check no bounds; the caller has to stay within the data.
    const auto u16 = [&data](int at) { return qFromLittleEndian<quint16>(data.constData() + at); };
    const auto u32 = [&data](int at) { return qFromLittleEndian<quint32>(data.constData() + at); };
    QCOMPARE(u16(0), quint16(0));
    QCOMPARE(u16(2), quint16(1)); // icon
    QCOMPARE(u16(4), quint16(9));
    QMap<int, int> perSize;
    for (int i = 0; i < 9; ++i) {
        // Directory entries of 16 bytes follow the 6-byte header. Entry 2 starts at 6 + 32 = 38,
        // with its length at 46 and its offset at 50.
        const int entry = 6 + 16 * i;
        // Read as unsigned, since a plain char may be negative from 128 on.
        const int width = quint8(data.at(entry));
        QCOMPARE(quint8(data.at(entry + 1)), quint8(width));
        const quint32 length = u32(entry + 8);
        const quint32 offset = u32(entry + 12);
        // The image has to end within the file before its first field is read through the offset.
        QVERIFY(offset + length <= quint32(data.size()));
        // 40 is the size of a BITMAPINFOHEADER, which is the first field of such an image. An
        // entry stored as PNG would begin with the PNG signature instead.
        QCOMPARE(u32(int(offset)), quint32(40)); // each image is a DIB
        ++perSize[width];
    }
    // Three entries for each of three sizes account for all nine, so no other size can be among
    // them.
    QCOMPARE(perSize, (QMap<int, int>{{16, 3}, {32, 3}, {48, 3}}));
}

void tst_BuiltinResources::appleIcon()
{
    QFile file(QStringLiteral(":/installer.icns"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    QVERIFY(data.startsWith("icns"));
    // Bytes 4 to 7 hold the length of the whole file in big-endian order, header included, so a
    // truncated or padded file fails.
    QCOMPARE(qFromBigEndian<quint32>(data.constData() + 4), quint32(data.size()));
}

// Registers twice more on top of initTestCase and then reads a list, to show that repeated calls
// leave the resources readable.
void tst_BuiltinResources::registeringAgainIsHarmless()
{
    Ostra::registerBuiltinResources();
    Ostra::registerBuiltinResources();
    QFile file(QStringLiteral(":/files-to-patch-linux"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().startsWith("bin/qmake\n"));
}

// With Qt Gui in use this makes a GUI application, which loads its platform plugin before the
// first test runs.
QTEST_MAIN(tst_BuiltinResources)
#include "tst_builtinresources.moc"
