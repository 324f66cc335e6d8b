/*
 * Checks that Ostra::UnnamedSaveFile changes its target at commit() and leaves it alone when the
 * object is destroyed or its process dies first. The tests list the temporary folder as well as
 * read the target, so a stray working file shows up too. The last test puts the writer in a helper
 * process and steers it by lines of text.
 */
#include <foundation/unnamedsavefile.h>

#include "lockhelperprocess.h"
#include "testfiles.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

using namespace Qt::Literals::StringLiterals;

namespace {

QStringList entries(const QString &path)
{
    // Hidden and system entries count too, so a working file with a leading dot cannot slip past;
    // sorting by name lets the lists be compared directly.
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                QDir::Name);
}

} // namespace

// A file that appears at its path only complete: until commit() the folder
// holds nothing new, whatever happens to the writer.
class tst_UnnamedSaveFile : public QObject
{
    Q_OBJECT

private slots:
    void commitReplaces()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"out.bin"_s);
        QVERIFY(writeFile(path, "old"));
        Ostra::UnnamedSaveFile file(path);
        QVERIFY2(file.open(), qPrintable(file.errorString()));
        QCOMPARE(file.device()->write("new content"), qint64(11));
        QCOMPARE(entries(dir.path()), QStringList { u"out.bin"_s });
        QCOMPARE(readFile(path), QByteArray("old"));
        QVERIFY2(file.commit(), qPrintable(file.errorString()));
        QCOMPARE(entries(dir.path()), QStringList { u"out.bin"_s });
        QCOMPARE(readFile(path), QByteArray("new content"));
    }

    void cancelKeepsTheOldFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"out.bin"_s);
        QVERIFY(writeFile(path, "old"));
        {
            // Leaving this scope destroys the writer without commit(), before the folder is
            // checked.
            Ostra::UnnamedSaveFile file(path);
            QVERIFY(file.open());
            file.device()->write("half");
        }
        QCOMPARE(entries(dir.path()), QStringList { u"out.bin"_s });
        QCOMPARE(readFile(path), QByteArray("old"));

        // The error has to name the missing folder; open() reports it, not commit().
        Ostra::UnnamedSaveFile missing(dir.filePath(u"no/such/folder/x"_s));
        QVERIFY(!missing.open());
        QVERIFY2(missing.errorString().contains(dir.filePath(u"no/such/folder"_s)), qPrintable(missing.errorString()));
    }

    // A writer that dies before its commit leaves nothing in the folder.
    void killedWriterLeavesNothing()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"out.bin"_s);
        Helper killed;
        QVERIFY(killed.start({ u"unnamed"_s, path }));
        // Waiting for this line makes sure the process dies after it has begun writing.
        QCOMPARE(killed.readLine(), u"writing"_s);
        killed.send("die");
        QVERIFY(!killed.finish());
        QCOMPARE(entries(dir.path()), QStringList());

        Helper committed;
        QVERIFY(committed.start({ u"unnamed"_s, path }));
        QCOMPARE(committed.readLine(), u"writing"_s);
        committed.send("commit");
        QCOMPARE(committed.readLine(), u"committed 1"_s);
        QVERIFY(committed.finish());
        QCOMPARE(entries(dir.path()), QStringList { u"out.bin"_s });
        // 1 << 20 is 1048576 bytes, compared in full.
        QCOMPARE(readFile(path), QByteArray(1 << 20, 'u'));
    }
};

QTEST_GUILESS_MAIN(tst_UnnamedSaveFile)
#include "tst_unnamedsavefile.moc"
