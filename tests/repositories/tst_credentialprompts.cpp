// The credential prompts of the repository jobs in a graphical run, driven on
// the offscreen platform: what an accepted or rejected dialog hands back, and
// a repository test that gets through a proxy and a server with credentials
// entered in the dialogs.
#include "metadatafixtures.h"
#include "testservers.h"

#include <core/packagemanagercore.h>
#include <foundation/errors.h>
#include <foundation/settings.h>
#include <repositories/credentialprompts.h>
#include <repositories/filedownloaderfactory.h>
#include <repositories/metadata.h>
#include <repositories/metadatajob.h>
#include <repositories/packagemanagerproxyfactory.h>
#include <repositories/testrepository.h>

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtTest/QtTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLineEdit>

using namespace Ostra;
using MetadataFixtures::writeFile;

namespace {

// A proxy that wants "user" and "secret" in front of the test server, and a
// core that reaches the server only through it.
struct ProxiedServer
{
    explicit ProxiedServer(const QString &dir)
        : nginx(dir + QLatin1String("/nginx")), tinyproxy(dir + QLatin1String("/proxy"))
    {
        QDir().mkpath(dir + QLatin1String("/proxy"));
    }

    bool start()
    {
        return nginx.start() && tinyproxy.start(nginx.port(), QStringLiteral("user"), QStringLiteral("secret"));
    }

    void useProxy(PackageManagerCore &core) const
    {
        core.installerSettings().setProxyType(Settings::UserDefinedProxy);
        core.installerSettings().setHttpProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), tinyproxy.port()));
        core.setProxyFactory(new PackageManagerProxyFactory(&core));
    }

    QUrl originUrl(const QString &path) const
    {
        return QUrl(QStringLiteral("http://origin.test:%1%2").arg(nginx.port()).arg(path));
    }

    TestServers::Nginx nginx;
    TestServers::TinyProxy tinyproxy;
};

// Fills in and accepts (or rejects) every modal dialog that shows up while the
// answerer lives, and counts them.
class DialogAnswerer : public QObject
{
public:
    DialogAnswerer(const QString &user, const QString &password, bool accept)
        : m_user(user), m_password(password), m_accept(accept)
    {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, &DialogAnswerer::answer);
        m_timer.start();
    }

    QStringList seen;

private:
    void answer()
    {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        seen.append(QString::fromLatin1(dialog->metaObject()->className()).section(QLatin1String("::"), -1));
        if (m_accept) {
            // Both dialogs make the user field first, then the password field.
            const QList<QLineEdit *> fields = dialog->findChildren<QLineEdit *>();
            fields.at(0)->setText(m_user);
            fields.at(1)->setText(m_password);
            dialog->accept();
        } else {
            dialog->reject();
        }
    }

    QTimer m_timer;
    QString m_user;
    QString m_password;
    bool m_accept;
};

struct Outcome
{
    int error = -1;
    QString text;
};

Outcome testRepository(PackageManagerCore &core, const Repository &repository)
{
    TestRepository job(&core);
    job.setRepository(repository);
    QSignalSpy finished(&job, &Job::finished);
    job.start();
    Outcome outcome;
    if (!finished.wait(30000))
        return outcome;
    outcome.error = job.error();
    outcome.text = job.errorString();
    return outcome;
}

} // namespace

class tst_CredentialPrompts : public QObject
{
    Q_OBJECT

private slots:
    void proxyDialog()
    {
        QVERIFY(canShowDialogs());
        const QNetworkProxy proxy(QNetworkProxy::HttpProxy, QStringLiteral("proxy.test"), 3128);
        QString user = QStringLiteral("before");
        QString password = QStringLiteral("before");
        {
            DialogAnswerer answerer(QStringLiteral("carol"), QStringLiteral("pw"), false);
            QVERIFY(!execProxyCredentialsDialog(proxy, &user, &password));
            QCOMPARE(answerer.seen, QStringList { QStringLiteral("ProxyCredentialsDialog") });
        }
        QCOMPARE(user, QStringLiteral("before"));
        QCOMPARE(password, QStringLiteral("before"));

        DialogAnswerer answerer(QStringLiteral("carol"), QStringLiteral("pw"), true);
        QVERIFY(execProxyCredentialsDialog(proxy, &user, &password));
        QCOMPARE(user, QStringLiteral("carol"));
        QCOMPARE(password, QStringLiteral("pw"));
    }

    void serverDialog()
    {
        const AuthenticationRequiredException exception(AuthenticationRequiredException::Server,
                                                        QStringLiteral("Realm at repo.test"));
        QString user;
        QString password;
        {
            DialogAnswerer answerer(QStringLiteral("alice"), QStringLiteral("s3cret"), false);
            QVERIFY(!execServerAuthenticationDialog(exception, &user, &password));
            QCOMPARE(answerer.seen, QStringList { QStringLiteral("ServerAuthenticationDialog") });
        }
        QVERIFY(user.isEmpty());
        QVERIFY(password.isEmpty());

        DialogAnswerer answerer(QStringLiteral("alice"), QStringLiteral("s3cret"), true);
        QVERIFY(execServerAuthenticationDialog(exception, &user, &password));
        QCOMPARE(user, QStringLiteral("alice"));
        QCOMPARE(password, QStringLiteral("s3cret"));
    }

    void repositoryTestThroughProxyAndServer()
    {
        QTemporaryDir dir;
        ProxiedServer servers(dir.path());
        QVERIFY(writeFile(servers.nginx.wwwRoot() + QLatin1String("/auth/repo/Updates.xml"), "<Updates/>"));
        // The proxy and the server take the same pair, so one answerer serves
        // both dialogs.
        QVERIFY2(servers.start(), qPrintable(servers.nginx.errorText()));
        PackageManagerCore core;
        servers.useProxy(core);
        const Repository repository(servers.originUrl(QStringLiteral("/auth/repo")), false);

        {
            // A rejected prompt ends the test.
            DialogAnswerer answerer(QString(), QString(), false);
            const Outcome refused = testRepository(core, repository);
            QCOMPARE(refused.error, int(Job::Canceled));
            QCOMPARE(refused.text, QStringLiteral("Download canceled."));
            QCOMPARE(answerer.seen, QStringList { QStringLiteral("ProxyCredentialsDialog") });
        }

        DialogAnswerer answerer(QStringLiteral("user"), QStringLiteral("secret"), true);
        const Outcome passed = testRepository(core, repository);
        QCOMPARE(passed.error, 0);
        QCOMPARE(answerer.seen, (QStringList { QStringLiteral("ProxyCredentialsDialog"),
                                               QStringLiteral("ServerAuthenticationDialog") }));
        QVERIFY2(servers.tinyproxy.log().contains(QLatin1String("GET http://origin.test")),
                 qPrintable(servers.tinyproxy.log()));

        // The proxy credentials stay with the core for the rest of the run.
        std::unique_ptr<NyUpdater::FileDownloaderProxyFactory> installed(core.proxyFactory());
        const QNetworkProxy answered = installed->queryProxy(QNetworkProxyQuery(repository.url())).first();
        QCOMPARE(answered.user(), QStringLiteral("user"));
        QCOMPARE(answered.password(), QStringLiteral("secret"));
        NyUpdater::FileDownloaderFactory::setProxyFactory(nullptr);
    }

    void metadataJobThroughProxy()
    {
        QTemporaryDir dir;
        ProxiedServer servers(dir.path());
        QVERIFY(writeFile(servers.nginx.wwwRoot() + QLatin1String("/repo/Updates.xml"),
                          MetadataFixtures::updatesXml(MetadataFixtures::packageXml("A"))));
        QVERIFY2(servers.start(), qPrintable(servers.nginx.errorText()));
        PackageManagerCore core;
        core.setInstaller();
        core.installerSettings().setLocalCachePath(dir.filePath(QStringLiteral("cache")));
        core.installerSettings().setDefaultRepositories({ Repository(servers.originUrl(QStringLiteral("/repo")), true) });
        servers.useProxy(core);

        const auto run = [&core](int *error, QString *text, qsizetype *items) {
            MetadataJob job;
            job.setAutoDelete(false);
            job.setPackageManagerCore(&core);
            QSignalSpy finished(&job, &Job::finished);
            QTest::ignoreMessage(QtWarningMsg, "Proxy requires authentication.");
            job.start();
            if (!finished.wait(30000))
                return;
            *error = job.error();
            *text = job.errorString();
            *items = job.metadata().size();
        };

        int error = -1;
        QString text;
        qsizetype items = -1;
        {
            DialogAnswerer answerer(QString(), QString(), false);
            run(&error, &text, &items);
            QCOMPARE(error, int(Job::DownloadError));
            QCOMPARE(text, QStringLiteral("Missing proxy credentials."));
            QCOMPARE(answerer.seen, QStringList { QStringLiteral("ProxyCredentialsDialog") });
        }

        DialogAnswerer answerer(QStringLiteral("user"), QStringLiteral("secret"), true);
        run(&error, &text, &items);
        QCOMPARE(error, 0);
        QCOMPARE(items, 1);
        QCOMPARE(answerer.seen, QStringList { QStringLiteral("ProxyCredentialsDialog") });
        QVERIFY2(servers.tinyproxy.log().contains(QLatin1String("GET http://origin.test")),
                 qPrintable(servers.tinyproxy.log()));
        NyUpdater::FileDownloaderFactory::setProxyFactory(nullptr);
    }
};

QTEST_MAIN(tst_CredentialPrompts)
#include "tst_credentialprompts.moc"
