#include <formats/installerfileengine.h>
#include <formats/installerfileengine_p.h>

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

using namespace Ostra;

class tst_InstallerFileEngine : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        BinaryFormatEngineHandler::instance()->clear();
        m_archive = writeFile(QStringLiteral("archive.bin"), QByteArray("0123456789abcdef"));
        m_second = writeFile(QStringLiteral("second.bin"), QByteArray("second archive"));

        // A collection as the binary content would give it: a resource over
        // a segment of a bigger file, under another name.
        ResourceBundle comp;
        comp.setName("comp");
        auto resource = QSharedPointer<Resource>::create(m_archive, Range::fromStartAndEnd(4, 14));
        resource->setName("data.7z");
        comp.appendResource(resource);
        auto meta = QSharedPointer<Resource>::create(m_archive, QByteArray("meta.7z"));
        comp.appendResource(meta);
        ResourceBundle other;
        other.setName("other");
        BinaryFormatEngineHandler::instance()->registerResourceCollections({ comp, other });
    }

    void addressing_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << QStringLiteral("installer://comp/data.7z");
        QTest::newRow("upper-case scheme") << QStringLiteral("INSTALLER://comp/data.7z");
        QTest::newRow("trailing slash") << QStringLiteral("installer://comp/data.7z/");
        QTest::newRow("extra piece ignored") << QStringLiteral("installer://comp/data.7z/x");
    }

    void addressing()
    {
        QFETCH(QString, path);
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.errorString()));
        QCOMPARE(file.size(), qint64(10));
        QCOMPARE(file.readAll(), QByteArray("456789abcd"));
        QVERIFY(file.seek(3));
        QCOMPARE(file.read(2), QByteArray("78"));
        QVERIFY(QFileInfo(path).isFile());
        QVERIFY(QFileInfo::exists(path));
    }

    void twoOpenFilesOnOnePath()
    {
        QFile first(QStringLiteral("installer://comp/data.7z"));
        QFile second(QStringLiteral("installer://comp/data.7z"));
        QVERIFY(first.open(QIODevice::ReadOnly));
        QVERIFY(second.open(QIODevice::ReadOnly));
        QCOMPARE(first.read(3), QByteArray("456"));
        QCOMPARE(second.read(5), QByteArray("45678"));
        QCOMPARE(first.read(3), QByteArray("789"));
    }

    void directories()
    {
        QFileInfo collection(QStringLiteral("installer://comp"));
        QVERIFY(collection.exists());
        QVERIFY(collection.isDir());
        QVERIFY(QFileInfo(QStringLiteral("installer://comp/")).isDir());

        QFileInfo unregistered(QStringLiteral("installer://nothing"));
        QVERIFY(unregistered.exists());
        QVERIFY(unregistered.isDir());
        QVERIFY(QDir(QStringLiteral("installer://nothing")).entryList(QDir::Files).isEmpty());

        QFileInfo root(QStringLiteral("installer://"));
        QVERIFY(!root.exists());

        QFileInfo missingResource(QStringLiteral("installer://comp/none.7z"));
        QVERIFY(!missingResource.isFile());
        QFile missing(QStringLiteral("installer://comp/none.7z"));
        QVERIFY(!missing.open(QIODevice::ReadOnly));
    }

    void listing()
    {
        QDir comp(QStringLiteral("installer://comp/"));
        QCOMPARE(comp.entryList(QDir::Files, QDir::Unsorted),
                 (QStringList{ QStringLiteral("data.7z"), QStringLiteral("meta.7z") }));

        BinaryFormatEngine root(BinaryFormatEngineHandler::instance()->registeredCollections(),
                                QStringLiteral("installer://"));
        QStringList collections = root.entryList(QDir::Dirs, {});
        collections.sort();
        QCOMPARE(collections, (QStringList{ QStringLiteral("comp"), QStringLiteral("other") }));
        QVERIFY(root.entryList(QDir::Files, {}).isEmpty());

        BinaryFormatEngine compEngine(BinaryFormatEngineHandler::instance()->registeredCollections(),
                                      QStringLiteral("installer://comp"));
        QCOMPARE(compEngine.entryList(QDir::Files, { QStringLiteral("*.7Z") }).size(), 2);
        QCOMPARE(compEngine.entryList(QDir::Files, { QStringLiteral("d*") }),
                 QStringList{ QStringLiteral("data.7z") });
        QVERIFY(compEngine.entryList(QDir::Dirs, {}).isEmpty());

        BinaryFormatEngine fileEngine(BinaryFormatEngineHandler::instance()->registeredCollections(),
                                      QStringLiteral("installer://comp/data.7z"));
        QVERIFY(fileEngine.entryList(QDir::Files | QDir::Dirs, {}).isEmpty());

        // Iteration as QDirIterator does it.
        QStringList iterated;
        QDirIterator it(QStringLiteral("installer://comp"), QDir::Files);
        while (it.hasNext())
            iterated.append(it.next());
        QCOMPARE(iterated, (QStringList{ QStringLiteral("installer://comp/data.7z"),
                                         QStringLiteral("installer://comp/meta.7z") }));
    }

    void names()
    {
        QFileInfo info(QStringLiteral("installer://comp/data.7z"));
        QCOMPARE(info.fileName(), QStringLiteral("data.7z"));
        BinaryFormatEngine engine(BinaryFormatEngineHandler::instance()->registeredCollections(),
                                  QStringLiteral("installer://comp/data.7z"));
        QCOMPARE(engine.fileName(QAbstractFileEngine::PathName), QStringLiteral("installer:/comp"));
        QCOMPARE(engine.fileName(QAbstractFileEngine::BaseName), QStringLiteral("data.7z"));
        QCOMPARE(engine.fileName(QAbstractFileEngine::AbsoluteName),
                 QStringLiteral("installer://comp/data.7z"));
        QVERIFY(engine.fileName(QAbstractFileEngine::BundleName).isEmpty());
        QCOMPARE(engine.fileFlags(QAbstractFileEngine::PermsMask), QAbstractFileEngine::FileFlags());
    }

    void readOnly()
    {
        QFile file(QStringLiteral("installer://comp/data.7z"));
        QVERIFY(file.open(QIODevice::ReadWrite | QIODevice::Unbuffered));
        QCOMPARE(file.write("x"), qint64(-1));
        file.close();
        QFile buffered(QStringLiteral("installer://comp/data.7z"));
        QVERIFY(buffered.open(QIODevice::WriteOnly));
        buffered.write("x");
        QVERIFY(!buffered.flush());
        buffered.close();
        QVERIFY(!QFile::remove(QStringLiteral("installer://comp/data.7z")));
        QCOMPARE(readAll(m_archive), QByteArray("0123456789abcdef"));
    }

    void copy()
    {
        const QString target = m_dir.filePath(QStringLiteral("copied.7z"));
        QVERIFY(QFile::copy(QStringLiteral("installer://comp/data.7z"), target));
        QCOMPARE(readAll(target), QByteArray("456789abcd"));

        // An existing target stays untouched.
        const QString existing = writeFile(QStringLiteral("existing"), QByteArray("keep"));
        QVERIFY(!QFile::copy(QStringLiteral("installer://comp/data.7z"), existing));
        QCOMPARE(readAll(existing), QByteArray("keep"));

        // An unregistered resource copies nothing and leaves nothing.
        BinaryFormatEngine engine(BinaryFormatEngineHandler::instance()->registeredCollections(),
                                  QStringLiteral("installer://comp/none.7z"));
        const QString none = m_dir.filePath(QStringLiteral("none.7z"));
        QVERIFY(!engine.copy(none));
        QVERIFY(!QFileInfo::exists(none));
    }

    void failedCopyLeavesNoFile()
    {
        // The file behind the resource shrank since it was registered: the
        // copy comes up short, fails and removes what it had written.
        QFile archive(m_archive);
        QVERIFY2(archive.resize(8), qPrintable(archive.errorString()));
        BinaryFormatEngine engine(BinaryFormatEngineHandler::instance()->registeredCollections(),
                                  QStringLiteral("installer://comp/data.7z"));
        const QString target = m_dir.filePath(QStringLiteral("short.7z"));
        QVERIFY(!engine.copy(target));
        QVERIFY(!QFileInfo::exists(target));
    }

    void copyDoesNotWriteThroughALink()
    {
        // A dangling link at the target name counts as an existing target:
        // the copy must not create the file the link points to.
        const QString elsewhere = m_dir.filePath(QStringLiteral("elsewhere"));
        const QString link = m_dir.filePath(QStringLiteral("link.7z"));
        QVERIFY(QFile::link(elsewhere, link));
        BinaryFormatEngine engine(BinaryFormatEngineHandler::instance()->registeredCollections(),
                                  QStringLiteral("installer://comp/data.7z"));
        QVERIFY(!engine.copy(link));
        QVERIFY(!QFileInfo::exists(elsewhere));
        QVERIFY(QFileInfo(link).isSymLink());
    }

    void registerResource()
    {
        BinaryFormatEngineHandler *handler = BinaryFormatEngineHandler::instance();
        handler->registerResource(QStringLiteral("installer://downloads/first.7z"), m_archive);
        BinaryFormatEngine before(handler->registeredCollections(),
                                  QStringLiteral("installer://downloads"));
        handler->registerResource(QStringLiteral("installer://downloads/second.7z/"), m_second);

        QDir downloads(QStringLiteral("installer://downloads"));
        QCOMPARE(downloads.entryList(QDir::Files, QDir::Unsorted),
                 (QStringList{ QStringLiteral("first.7z"), QStringLiteral("second.7z") }));
        QCOMPARE(before.entryList(QDir::Files, {}), QStringList{ QStringLiteral("first.7z") });

        QFile second(QStringLiteral("installer://downloads/second.7z"));
        QVERIFY(second.open(QIODevice::ReadOnly));
        QCOMPARE(second.readAll(), QByteArray("second archive"));

        handler->clear();
        QVERIFY(!QFileInfo(QStringLiteral("installer://downloads/second.7z")).isFile());
    }

    void otherPathsAreNotServed()
    {
        QVERIFY(!BinaryFormatEngineHandler::instance()->create(m_archive));
        QVERIFY(!BinaryFormatEngineHandler::instance()->create(QStringLiteral("installer:/comp")));
        QFile plain(m_archive);
        QVERIFY(plain.open(QIODevice::ReadOnly));
        QCOMPARE(plain.size(), qint64(16));
    }

    void concurrentUse()
    {
        // Engines made on many threads while resources are registered.
        std::atomic<int> good{0};
        QList<QThread *> threads;
        for (int t = 0; t < 4; ++t) {
            threads.append(QThread::create([&good] {
                for (int i = 0; i < 200; ++i) {
                    QFile file(QStringLiteral("installer://comp/data.7z"));
                    if (file.open(QIODevice::ReadOnly) && file.readAll() == "456789abcd")
                        ++good;
                }
            }));
            threads.last()->start();
        }
        for (int i = 0; i < 200; ++i) {
            BinaryFormatEngineHandler::instance()->registerResource(
                QStringLiteral("installer://busy/%1.7z").arg(i), m_second);
        }
        for (QThread *thread : std::as_const(threads)) {
            thread->wait();
            delete thread;
        }
        QCOMPARE(good.load(), 800);
        QCOMPARE(QDir(QStringLiteral("installer://busy")).entryList(QDir::Files).size(), 200);
    }

private:
    QString writeFile(const QString &name, const QByteArray &data)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    static QByteArray readAll(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<cannot open>");
    }

    QTemporaryDir m_dir;
    QString m_archive;
    QString m_second;
};

QTEST_GUILESS_MAIN(tst_InstallerFileEngine)
#include "tst_installerfileengine.moc"
