/*
 * Runs the built executable with --version and checks its output line by line, first as built,
 * then from a copy whose date field was overwritten in the file. Both tests go through runVersion,
 * which returns standard output as a list of lines.
 */
#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

// Runs the real executable: the version lines, and a copy whose creation-time
// field was stamped in the file the way the installer writer does it.
class tst_Version : public QObject
{
    Q_OBJECT

private:
    // An empty list stands for a failed start, a timeout or a nonzero exit code, so callers catch
    // these by the line count.
    static QStringList runVersion(const QString &program)
    {
        QProcess p;
        p.start(program, { QStringLiteral("--version") });
        if (!p.waitForFinished(30000) || p.exitCode() != 0)
            return {};
        return QString::fromLocal8Bit(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private slots:
    void versionLines()
    {
        const QStringList lines = runVersion(QStringLiteral(OKT_BASE_EXECUTABLE));
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines.at(0), QStringLiteral("OKT Version: 4.10.0, built with Qt " QT_VERSION_STR "."));
        QVERIFY(lines.at(1).startsWith(QStringLiteral("Build date: ")));
        QVERIFY(lines.at(2).startsWith(QStringLiteral("Ostrakit SHA1: ")));
        // The prefix has 15 characters and a SHA-1 in hex has 40.
        QCOMPARE(lines.at(2).size(), 15 + 40);
        QVERIFY(lines.at(3).startsWith(QStringLiteral("Libarchive version: libarchive 3.")));
    }

    void stampedCopyPrintsCreationTime()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString copy = dir.filePath(QStringLiteral("stamped"));
        QVERIFY(QFile::copy(QStringLiteral(OKT_BASE_EXECUTABLE), copy));
        QFile f(copy);
        QVERIFY2(f.open(QIODevice::ReadWrite), qPrintable(f.errorString()));
        QByteArray bytes = f.readAll();
        const QByteArray placeholder("0000-00-00 - 00:00:00");
        QCOMPARE(bytes.count(placeholder), 1);
        // Both texts are 21 bytes long, so no later byte moves and the file keeps its size.
        bytes.replace(placeholder, QByteArray("2025-12-18 - 12:47:41"));
        QVERIFY(f.seek(0));
        QCOMPARE(f.write(bytes), bytes.size());
        // Closing flushes the bytes before the copy is started.
        f.close();
        const QStringList lines = runVersion(copy);
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines.at(4), QStringLiteral("Installer creation time: 2025-12-18 - 12:47:41"));
    }
};

QTEST_GUILESS_MAIN(tst_Version)
#include "tst_version.moc"
