// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include <remote/qprocesswrapper.h>
#include <remote/qsettingswrapper.h>
#include <remote/remoteclient.h>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

// With the remote client inactive both wrappers act locally.
class tst_ProcessSettingsWrappers : public QObject
{
    Q_OBJECT

private slots:
    void processRunsLocally();
    void processCancel();
    void startDetached();
    void settingsFile();
};

void tst_ProcessSettingsWrappers::processRunsLocally()
{
    // The client is a singleton; if it were active, the wrapper would go through a server and this
    // test would check something else.
    QVERIFY(!Ostra::RemoteClient::instance().isActive());
    Ostra::QProcessWrapper process;
    QSignalSpy finished(&process, &Ostra::QProcessWrapper::finished);
    QSignalSpy readyRead(&process, &Ostra::QProcessWrapper::readyRead);
    process.setProcessChannelMode(QProcess::MergedChannels);
    // This replaces the whole environment, leaving no PATH from the parent. The shell is therefore
    // named by its full path, and the script uses just builtins.
    process.setEnvironment({ "GREETING=hello" });
    process.start("/bin/sh", { "-c", "echo $GREETING; echo err >&2; exit 3" });
    QVERIFY(process.waitForStarted(10000));
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 3);
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // With merged channels the error line arrives in the same stream, in the order in which the
    // shell wrote it.
    QCOMPARE(process.readAll(), QByteArray("hello\nerr\n"));
    QCOMPARE(finished.count(), 1);
    // How many chunks the output arrives in depends on timing, so just a lower bound is checked.
    QVERIFY(readyRead.count() >= 1);
}

void tst_ProcessSettingsWrappers::processCancel()
{
    Ostra::QProcessWrapper process;
    process.start("/bin/sleep", { "30" });
    QVERIFY(process.waitForStarted(10000));
    QElapsedTimer timer;
    timer.start();
    // cancel must have ended the process by the time it returns, since the state is read with no
    // event loop or wait between. The time limit shows that the 30-second sleep was not waited
    // out.
    process.cancel();
    QCOMPARE(process.state(), QProcess::NotRunning);
    QVERIFY(timer.elapsed() < 10000);
}

void tst_ProcessSettingsWrappers::startDetached()
{
    QTemporaryDir dir;
    const QString marker = dir.filePath("started");
    QVERIFY(Ostra::QProcessWrapper::startDetached("/bin/sh", { "-c", "touch '" + marker + "'" }));
    // A detached program leaves no object to wait on, so the file it creates is polled for.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 10000);
}

void tst_ProcessSettingsWrappers::settingsFile()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("settings.ini");
    {
        // The inner scope destroys the wrapper before the file's permissions are checked.
        Ostra::QSettingsWrapper settings(file, QSettings::IniFormat);
        QVERIFY(settings.isWritable());
        settings.beginGroup("Group");
        settings.setValue("key", "value");
        settings.endGroup();
        settings.setValue("list", QStringList { "a", "b" });
        // Outside the group the key needs its full path, Group/key.
        QCOMPARE(settings.value("Group/key").toString(), QString("value"));
        QCOMPARE(settings.value("missing", "default").toString(), QString("default"));
        // The default passed in the line above is just returned, not stored.
        QVERIFY(!settings.value("missing").isValid());
        QCOMPARE(settings.fileName(), file);
        QCOMPARE(settings.format(), QSettings::IniFormat);
        settings.remove("list");
        settings.sync();
        QCOMPARE(settings.status(), QSettings::NoError);
        // Holds only because "list" was removed again; the group itself is not listed as a key.
        QCOMPARE(settings.allKeys(), QStringList("Group/key"));
    }
    // Made by the wrapper: written out with read permission for group and others.
    QVERIFY(QFile::permissions(file) & QFile::ReadGroup);
    QVERIFY(QFile::permissions(file) & QFile::ReadOther);
    // A file that was there keeps its permissions.
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    QFile::setPermissions(file, ownerOnly);
    {
        Ostra::QSettingsWrapper settings(file, QSettings::IniFormat);
        settings.setValue("another", 1);
    }
    // The User bits repeat the current user's rights, so they are masked out to leave the owner's
    // read and write.
    QCOMPARE(QFile::permissions(file) & ~(QFile::ReadUser | QFile::WriteUser), ownerOnly);
    // A plain QSettings reads the file without the wrapper and shows that the second wrapper added
    // its key and kept the first.
    QSettings check(file, QSettings::IniFormat);
    QCOMPARE(check.value("Group/key").toString(), QString("value"));
    QCOMPARE(check.value("another").toInt(), 1);
}

QTEST_GUILESS_MAIN(tst_ProcessSettingsWrappers)
#include "tst_processsettingswrappers.moc"
