/*
 * Checks that patching replaces byte sequences in place without changing the size of the data, in
 * memory through patchBinaryData and on disk through patchBinaryFile. A shorter replacement is
 * filled up with zero bytes, and a refused or failed patch returns false with a warning. The
 * warnings are announced with ignoreMessage before the call, and Qt Test fails a function whose
 * announced message does not arrive.
 */
#include <operations/binarypatch.h>

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

using namespace Ostra;

namespace {

// A read-write device whose writes fail.
class BrokenDevice : public QBuffer
{
public:
    // Opened for reading and writing, so that the device passes the mode check and the failure
    // comes only with the write.
    explicit BrokenDevice(const QByteArray &content)
    {
        setData(content);
        open(QIODevice::ReadWrite);
    }

protected:
    // Reads still come from the buffer, so the search finds its match; -1 is how a QIODevice
    // reports a write error.
    qint64 writeData(const char *, qint64) override { return -1; }
};

} // namespace

class tst_BinaryPatch : public QObject
{
    Q_OBJECT

private slots:
    void patchData_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("find");
        QTest::addColumn<QByteArray>("replace");
        QTest::addColumn<QByteArray>("expected");

        // The 16 bytes searched for become 8 new bytes and 8 zeros. The length 42 must be given,
        // because a QByteArray built from a bare literal ends at the first zero byte.
        QTest::newRow("shorter replacement is padded with zeros")
            << QByteArray("head/old/prefix/abcd!tail/old/prefix/abcd!")
            << QByteArray("/old/prefix/abcd") << QByteArray("/new/pre")
            << QByteArray("head/new/pre\0\0\0\0\0\0\0\0!tail/new/pre\0\0\0\0\0\0\0\0!", 42);
        QTest::newRow("same length") << QByteArray("0000-00-00 - 00:00:00\0\0\0", 24)
                                     << QByteArray("0000-00-00 - 00:00:00")
                                     << QByteArray("2026-12-31 - 08:15:00")
                                     << QByteArray("2026-12-31 - 08:15:00\0\0\0", 24);
        // The match at 0 becomes "b\0" and the search resumes at 2, where a single "a" is left.
        // The overlapping match at 1 is therefore not replaced.
        QTest::newRow("overlapping occurrences: search goes on behind the write")
            << QByteArray("aaa") << QByteArray("aa") << QByteArray("b")
            << QByteArray("b\0a", 3);
        QTest::newRow("nothing found") << QByteArray("plain text") << QByteArray("zz")
                                       << QByteArray("y") << QByteArray("plain text");
    }

    void patchData()
    {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, find);
        QFETCH(QByteArray, replace);
        QFETCH(QByteArray, expected);

        QBuffer buffer;
        buffer.setData(content);
        QVERIFY(buffer.open(QIODevice::ReadWrite));
        QVERIFY(patchBinaryData(&buffer, find, replace));
        // A successful patch leaves the device rewound to its start.
        QCOMPARE(buffer.pos(), qint64(0));
        QCOMPARE(buffer.data(), expected);
        QCOMPARE(buffer.data().size(), content.size());
    }

    void refusals_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QByteArray>("replace");
        QTest::addColumn<QString>("warning");
        QTest::newRow("read-only device") << int(QIODevice::ReadOnly) << QByteArray("x")
                                          << QStringLiteral("needs an open device for writing");
        // Writing alone is not enough, since the old bytes have to be read. Unlike a file, a
        // QBuffer opened write-only keeps its content, so the final comparison still means
        // something.
        QTest::newRow("write-only device") << int(QIODevice::WriteOnly) << QByteArray("x")
                                           << QStringLiteral("needs an open device for writing");
        // Six bytes cannot take the place of the three of "old" without moving what follows.
        QTest::newRow("longer replacement") << int(QIODevice::ReadWrite) << QByteArray("longer")
                                            << QStringLiteral("is longer than");
    }

    void refusals()
    {
        QFETCH(int, mode);
        QFETCH(QByteArray, replace);
        QFETCH(QString, warning);

        const QByteArray content("abc-old-def");
        QBuffer buffer;
        buffer.setData(content);
        QVERIFY(buffer.open(QIODevice::OpenMode(mode)));
        // The text is escaped to be taken literally, and as an unanchored pattern it may match
        // just part of the warning.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(warning)));
        QVERIFY(!patchBinaryData(&buffer, QByteArray("old"), replace));
        QCOMPARE(buffer.data(), content);
    }

    void failedWriteIsReported()
    {
        BrokenDevice device(QByteArray("xxoldxx"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot write")));
        QVERIFY(!patchBinaryData(&device, QByteArray("old"), QByteArray("new")));
    }

    void patchFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("program"));
        QByteArray content = QByteArray(100000, 'x');
        // One marker lies near the start and one ends four bytes before the end of the 100000, so
        // the whole file has to be searched.
        content.replace(10, 6, "MARKER");
        content.replace(99990, 6, "MARKER");
        {
            // The inner scope closes the file and so flushes it before it is patched by path.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        QVERIFY(patchBinaryFile(path, QByteArray("MARKER"), QByteArray("done")));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray expected = content;
        // "done" is two bytes shorter than "MARKER", hence the two zeros and the explicit length
        // 6.
        expected.replace(10, 6, QByteArray("done\0\0", 6));
        expected.replace(99990, 6, QByteArray("done\0\0", 6));
        QCOMPARE(file.readAll(), expected);
    }

    void missingFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("missing"));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("qpatch: warning: file .*missing.* not found")));
        QVERIFY(!patchBinaryFile(path, QByteArray("a"), QByteArray("b")));
    }

    // The file must be handed over closed, because openForPatching opens it itself.
    void openForPatchingRefusesOpenFile()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("f")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("is open, so it cannot be opened again")));
        QVERIFY(!openForPatching(&file));
    }
};

QTEST_GUILESS_MAIN(tst_BinaryPatch)
#include "tst_binarypatch.moc"
