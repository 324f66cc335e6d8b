#include <foundation/errors.h>
#include <foundation/temppaths.h>
#include <foundation/temppaths_p.h>

#include "rerun.h"
#include "testfiles.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtTest/QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace Ostra;
using namespace Qt::Literals::StringLiterals;

namespace {

const QString alphabet = u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890"_s;

QStringList entries(const QString &path)
{
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                QDir::Name);
}

} // namespace

class tst_TempPaths : public QObject
{
    Q_OBJECT

private slots:
    void randomName()
    {
        QSet<QChar> seen;
        for (int i = 0; i < 2000; ++i) {
            const QString name = Ostra::randomName();
            QCOMPARE(name.size(), 5);
            for (const QChar c : name) {
                QVERIFY2(alphabet.contains(c), qPrintable(name));
                seen.insert(c);
            }
        }
        QCOMPARE(seen.size(), 62);
    }

    void makeTemporaryFileNameFromTemplate()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString templ = dir.filePath(u"f"_s);
        const QString first = makeTemporaryFileName(templ);
        const QRegularExpression pattern(u"^%1\\.tmp\\.([a-zA-Z0-9]{5})\\.1$"_s
                                             .arg(QRegularExpression::escape(templ)));
        const QRegularExpressionMatch match = pattern.match(first);
        QVERIFY2(match.hasMatch(), qPrintable(first));
        QVERIFY(!QFileInfo::exists(first));
        QVERIFY(entries(dir.path()).isEmpty()); // nothing left behind
    }

    void temporaryNameCountsPastExisting()
    {
        // The random part is drawn once per call; the counter skips what exists
        // (a dangling link too).
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString templ = dir.filePath(u"f"_s);
        QCOMPARE(firstFreeTemporaryName(templ, u"AbC12"_s), templ + u".tmp.AbC12.1"_s);
        QVERIFY(writeFile(templ + u".tmp.AbC12.1"_s, "x"));
        QVERIFY(QFile::link(u"nowhere"_s, templ + u".tmp.AbC12.2"_s));
        QCOMPARE(firstFreeTemporaryName(templ, u"AbC12"_s), templ + u".tmp.AbC12.3"_s);
        QCOMPARE(firstFreeTemporaryName(templ, u"zzzzz"_s), templ + u".tmp.zzzzz.1"_s);
    }

    void makeTemporaryFileNameInUnwritableDirectory()
    {
        OKT_RUN_UNPRIVILEGED();
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        const QString templ = dir.filePath(u"f"_s);
        try {
            makeTemporaryFileName(templ);
            QFAIL("no error in a read-only directory");
        } catch (const Error &error) {
            QVERIFY2(error.message().startsWith(
                         u"Cannot open temporary file for template %1: "_s.arg(templ)),
                     qPrintable(error.message()));
            QVERIFY2(error.message().contains(u"ermission denied"_s), qPrintable(error.message()));
        }
        QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                      | QFileDevice::ExeOwner));
        QVERIFY(entries(dir.path()).isEmpty());
    }

    void makeTemporaryFileNameWithoutTemplate()
    {
        const QString name = makeTemporaryFileName();
        QCOMPARE(QFileInfo(name).absolutePath(), QDir::tempPath());
        QVERIFY(!QFileInfo::exists(name));
    }

    void createTemporaryDirectory()
    {
        const QDir first = Ostra::createTemporaryDirectory(u"remoterepo-"_s);
        QVERIFY(first.exists());
        const QString name = QFileInfo(first.path()).fileName();
        QVERIFY2(QRegularExpression(u"^remoterepo-[a-zA-Z0-9]{5}1$"_s).match(name).hasMatch(),
                 qPrintable(name));
        QCOMPARE(QFileInfo(first.path()).absolutePath(), QDir::tempPath());
        const QDir second = Ostra::createTemporaryDirectory(u"remoterepo-"_s);
        QVERIFY(second.exists());
        QVERIFY(first != second);
        QVERIFY(first.rmdir(first.path()));
        QVERIFY(second.rmdir(second.path()));
    }

    void tempPathDeleter()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(u"file"_s);
        const QString tree = dir.filePath(u"tree"_s);
        const QString missing = dir.filePath(u"missing"_s);
        const QString unregistered = dir.filePath(u"unregistered"_s);
        const QString link = dir.filePath(u"dangling"_s);
        QVERIFY(writeFile(file, "x"));
        QVERIFY(writeFile(tree + u"/sub/.hidden"_s, "x"));
        QVERIFY(writeFile(unregistered, "x"));
        QVERIFY(QFile::link(u"nowhere"_s, link));
        {
            TempPathDeleter deleter({ file, missing });
            deleter.add(tree);
            deleter.add(tree); // once only
            deleter.add(link);
            deleter.releaseAndDelete(unregistered); // never added: stays
            QVERIFY(QFileInfo::exists(unregistered));
            deleter.releaseAndDelete(file);
            QVERIFY(!QFileInfo::exists(file));
            QVERIFY(writeFile(file, "again"));
            // The destructor deletes what is still registered; the missing
            // file needs nothing and logs nothing.
        }
        QCOMPARE(entries(dir.path()), QStringList({ u"file"_s, u"unregistered"_s }));
    }

    void tempPathDeleterLogsFailures()
    {
        OKT_RUN_UNPRIVILEGED();
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString locked = dir.filePath(u"locked"_s);
        const QString file = locked + u"/file"_s;
        QVERIFY(writeFile(file, "x"));
        QVERIFY(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        TempPathDeleter deleter;
        deleter.add(file);
        deleter.add(locked);
        QTest::ignoreMessage(QtCriticalMsg,
            qPrintable(u"void Ostra::TempPathDeleter::releaseAndDelete(const QString&) Exception caught: "
                       "Cannot remove file \"%1\": Permission denied"_s.arg(file)));
        deleter.releaseAndDelete(file);
        QTest::ignoreMessage(QtCriticalMsg,
            qPrintable(u"void Ostra::TempPathDeleter::releaseAndDelete(const QString&) Exception caught: "
                       "Cannot remove file \"%1\": Permission denied"_s.arg(file)));
        deleter.releaseAndDeleteAll();
        // Forgotten after the failure: a second release does nothing.
        deleter.releaseAndDelete(file);
        QVERIFY(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                  | QFileDevice::ExeOwner));
    }

    void removeDirectoryThreadedKeepsEventsFlowing()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString tree = dir.filePath(u"tree"_s);
        for (int i = 0; i < 200; ++i)
            QVERIFY(writeFile(tree + u"/d%1/f"_s.arg(i % 20) + QString::number(i), "x"));
        bool eventSeen = false;
        QTimer::singleShot(0, this, [&eventSeen] { eventSeen = true; });
        removeDirectoryThreaded(tree, false);
        QVERIFY(!QFileInfo::exists(tree));
        QVERIFY(eventSeen);
    }

    void removeDirectoryThreadedReportsError()
    {
        OKT_RUN_UNPRIVILEGED();
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString locked = dir.filePath(u"tree/locked"_s);
        QVERIFY(writeFile(locked + u"/file"_s, "x"));
        QVERIFY(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        try {
            removeDirectoryThreaded(dir.filePath(u"tree"_s), false);
            QFAIL("no error for an undeletable file");
        } catch (const Error &error) {
            QCOMPARE(error.message(),
                     u"Cannot remove file \"%1/file\": Permission denied"_s.arg(locked));
        }
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Cannot remove "_s));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Cannot remove "_s));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Cannot remove "_s));
        removeDirectoryThreaded(dir.filePath(u"tree"_s), true);
        QVERIFY(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                  | QFileDevice::ExeOwner));
    }

    void removeDirectoryThreadObjectName()
    {
        RemoveDirectoryThread thread(QString(), false);
        QCOMPARE(thread.objectName(), u"RemoveDirectory"_s);
    }
};

QTEST_GUILESS_MAIN(tst_TempPaths)
#include "tst_temppaths.moc"
