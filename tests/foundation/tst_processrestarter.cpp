#include <foundation/processrestarter.h>

#include "testfiles.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtTest/QtTest>

using namespace NyUpdater;
using namespace Qt::Literals::StringLiterals;

namespace {

// Changes the current directory for its lifetime.
class CurrentDirectory
{
public:
    explicit CurrentDirectory(const QString &path) : m_old(QDir::currentPath()) { QDir::setCurrent(path); }
    ~CurrentDirectory() { QDir::setCurrent(m_old); }

private:
    QString m_old;
};

} // namespace

class tst_ProcessRestarter : public QObject
{
    Q_OBJECT

private slots:
    void flagWithoutInstance()
    {
        QVERIFY(!ProcessRestarter::isRestartRequested());
        ProcessRestarter::setRestartRequested(true);
        QVERIFY(!ProcessRestarter::isRestartRequested());
    }

    void restartsRelativeProgramFromStartDirectory_data()
    {
        QTest::addColumn<bool>("requested");
        QTest::newRow("restart requested") << true;
        QTest::newRow("not requested") << false;
    }

    void restartsRelativeProgramFromStartDirectory()
    {
        QFETCH(bool, requested);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString startDir = dir.filePath(u"start"_s);
        QVERIFY(QDir().mkpath(startDir + u"/bin"_s));
        const QString out = dir.filePath(u"out"_s);
        QFile script(startDir + u"/bin/app"_s);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; echo end; } > '"
                     + QFile::encodeName(out) + "'\n");
        script.close();
        QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));

        char program[] = "bin/app";
        char first[] = "--start-server";
        char second[] = "two words";
        char *argv[] = { program, first, second, nullptr };
        {
            std::unique_ptr<ProcessRestarter> restarter;
            {
                CurrentDirectory cd(startDir);
                restarter.reset(new ProcessRestarter(3, argv));
            }
            QVERIFY(!ProcessRestarter::isRestartRequested());
            ProcessRestarter::setRestartRequested(requested);
            QCOMPARE(ProcessRestarter::isRestartRequested(), requested);
            // Destroyed from elsewhere: the start directory still counts.
        }
        QVERIFY(!ProcessRestarter::isRestartRequested());
        if (!requested) {
            QThread::msleep(300);
            QVERIFY(!QFile::exists(out));
            return;
        }
        QVERIFY(waitForFile(out, "end\n"));
        QCOMPARE(readFile(out), QDir(startDir).canonicalPath().toLocal8Bit()
                                    + "\n[--start-server]\n[two words]\nend\n");
    }
};

QTEST_GUILESS_MAIN(tst_ProcessRestarter)
#include "tst_processrestarter.moc"
