// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include "operationtestutils.h"

#include <core/packagemanagercore.h>
#include <operations/createdesktopentryoperation.h>
#include <remote/protocol.h>
#include <remote/remoteclient.h>
#include <remote/remotefileengine.h>

#include <QtCore/QDirIterator>
#include <QtTest/QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace OperationTest;

// Desktop entries of a run with rights through the elevated server, as an
// unprivileged user against a root server; run through
// run-with-root-server.sh, which starts the server in a private mount
// namespace over an empty /usr/local/share. The entries go into the system's
// folder, and nothing of root's ever appears in the user's home.
class tst_ElevatedDesktopEntry : public QObject
{
    Q_OBJECT

    static QStringList homeContent()
    {
        QStringList found;
        QDirIterator it(QDir::homePath(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found.append(it.next());
        return found;
    }

    static uid_t ownerOf(const QString &path)
    {
        struct stat st;
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_uid : uid_t(-1);
    }

    // File work goes through the server, as in an installer's run.
    std::unique_ptr<Ostra::RemoteFileEngineHandler> m_handler;

    static QStringList systemFolderContent()
    {
        return QDir("/usr/local/share/applications").entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariable("OKT_TEST_SOCKET").isEmpty())
            QSKIP("Runs through run-with-root-server.sh, which starts the server.");
        QVERIFY2(::getuid() != 0, "the client side runs as an unprivileged user");
        qunsetenv("XDG_DATA_HOME");
        m_handler = std::make_unique<Ostra::RemoteFileEngineHandler>();
    }

    // A core shuts the client down when it goes: each test starts it again.
    void init()
    {
        Ostra::RemoteClient::instance().init(qEnvironmentVariable("OKT_TEST_SOCKET"),
                                             qEnvironmentVariable("OKT_TEST_KEY"), Ostra::Protocol::Debug,
                                             Ostra::Protocol::Administrator);
        Ostra::RemoteClient::instance().setActive(true);
        QVERIFY(Ostra::RemoteClient::instance().isActive());
    }

    void cleanupTestCase()
    {
        Ostra::RemoteClient::instance().setActive(false);
        m_handler.reset();
    }

    // Two installations with rights write an entry of the same name: both go
    // into the system folder (the second one finds the first's there), and
    // taking both back leaves that folder as empty as the user's home.
    void entriesGoToTheSystemFolder()
    {
        Ostra::PackageManagerCore core;
        QVERIFY(core.hasAdminRights());
        QString records[2];
        for (int i = 0; i < 2; ++i) {
            Ostra::CreateDesktopEntryOperation op(&core);
            op.setArguments({ "okt-elevated.desktop", QString("Exec=/opt/app%1/bin/app").arg(i) });
            op.backup();
            QVERIFY2(op.performOperation(), qPrintable(op.errorString()));
            QCOMPARE(op.value("directory").toString(), QString("/usr/local/share/applications"));
            records[i] = op.toXml().toString();
            QCOMPARE(homeContent(), QStringList());
        }
        const QString entry = "/usr/local/share/applications/okt-elevated.desktop";
        QCOMPARE(ownerOf(entry), uid_t(0));
        QCOMPARE(readFile(entry), QByteArray("[Desktop Entry]\nExec=/opt/app1/bin/app\n"));

        for (int i = 0; i < 2; ++i) {
            Ostra::CreateDesktopEntryOperation undo(&core);
            QVERIFY(undo.fromXml(records[i]));
            if (i == 1) {
                QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Cannot restore original desktop entry at "
                                                                      ".* does not exist anymore\\.$"));
            }
            QVERIFY(undo.undoOperation());
        }
        QCOMPARE(systemFolderContent(), QStringList());
        QCOMPARE(homeContent(), QStringList());
    }

    // A failed entry makes no folder anywhere.
    void failedEntryMakesNothing()
    {
        // Empty after the test above, or never made.
        QDir().rmdir("/usr/local/share/applications");
        QVERIFY(!QFileInfo::exists("/usr/local/share/applications"));
        Ostra::PackageManagerCore core;
        Ostra::CreateDesktopEntryOperation op(&core);
        op.setArguments({ "okt-elevated.desktop" });
        op.backup();
        QVERIFY(!op.performOperation());
        QVERIFY(op.undoOperation());
        QVERIFY(!QFileInfo::exists("/usr/local/share/applications"));
        QCOMPARE(homeContent(), QStringList());
    }
};

QTEST_GUILESS_MAIN(tst_ElevatedDesktopEntry)
#include "tst_elevateddesktopentry.moc"
