// The questions of the HTTP downloader in a graphical run: its own
// authentication form and the certificate box, driven on the offscreen platform.
#include "downloadwait.h"
#include "testservers.h"

#include <repositories/httpdownloader.h>

#include <QtCore/QTemporaryDir>
#include <QtNetwork/QAuthenticator>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

using namespace NyUpdater;
using namespace TestServers;

namespace {

// Calls handler with the first modal widget that shows up.
void whenModalAppears(QObject *context, std::function<void(QWidget *)> handler)
{
    // The timer belongs to context, so it goes away with the test object if no modal ever shows.
    // Polling by timer also works while a dialog runs its own event loop, when the test function
    // itself cannot continue.
    auto *timer = new QTimer(context);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, context, [timer, handler] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            // The timer stops before the handler runs, because the handler may process events and
            // a further tick would call it again. Deletion is deferred because this code still
            // runs inside the timer's own signal.
            timer->stop();
            timer->deleteLater();
            handler(modal);
        }
    });
    timer->start();
}

} // namespace

// One server, started in initTestCase(), serves all the tests, while every case builds its own
// HttpDownloader. Each test arms whenModalAppears() before download(), so that the question is
// answered while waitForDownload() is waiting.
class tst_HttpDownloaderDialogs : public QObject
{
    Q_OBJECT

private:
    // Declared before m_nginx and therefore destroyed after it: the directory still exists while
    // the server object is torn down.
    QTemporaryDir m_dir;
    std::unique_ptr<Nginx> m_nginx;

private slots:
    void initTestCase()
    {
        m_nginx = std::make_unique<Nginx>(m_dir.filePath(QStringLiteral("nginx")));
        QVERIFY(writeFile(m_nginx->wwwRoot() + QStringLiteral("/auth/secret.txt"), "secret\n"));
        QVERIFY(writeFile(m_nginx->wwwRoot() + QStringLiteral("/plain.txt"), "plain\n"));
        // The redirect leads back to the same server under the name localhost instead of
        // 127.0.0.1. Only the host name differs, which is all that
        // storedCredentialsNotShownToAnotherHost() needs.
        QVERIFY2(m_nginx->start(QStringLiteral("location = /to-other-host { return 302 "
                                               "http://localhost:%HTTP%/auth/secret.txt; }\n"),
                                true),
                 qPrintable(m_nginx->errorText()));
    }

    void authenticationFormAccepted()
    {
        HttpDownloader downloader;
        downloader.setUrl(m_nginx->url(QStringLiteral("/auth/secret.txt")));
        QAuthenticator stored;
        stored.setUser(QStringLiteral("user"));
        // The right user with a wrong password makes the server refuse the stored credentials, so
        // the form has to open.
        stored.setPassword(QStringLiteral("wrong"));
        downloader.setAuthenticator(stored);
        QSignalSpy changed(&downloader, &FileDownloader::authenticatorChanged);

        // The handler copies what the form shows into these locals. They are compared after the
        // download, because a failing check in the lambda would return only from the lambda.
        QString description;
        QString prefilledUser;
        QString title;
        whenModalAppears(this, [&](QWidget *modal) {
            auto *dialog = qobject_cast<QDialog *>(modal);
            QVERIFY(dialog);
            title = dialog->windowTitle();
            description = dialog->findChild<QLabel *>(QStringLiteral("siteDescription"))->text();
            auto *user = dialog->findChild<QLineEdit *>(QStringLiteral("userEdit"));
            auto *password = dialog->findChild<QLineEdit *>(QStringLiteral("passwordEdit"));
            prefilledUser = user->text();
            QCOMPARE(password->echoMode(), QLineEdit::Password);
            // Only the password is typed. The login can succeed only if the user name was carried
            // over from the stored credentials.
            password->setText(QStringLiteral("secret"));
            dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok)->click();
        });
        downloader.download();
        QCOMPARE(waitForDownload(&downloader), QStringLiteral("completed"));
        QCOMPARE(readFile(downloader.resultFileName()), QByteArray("secret\n"));
        QCOMPARE(title, QStringLiteral("Http authentication required"));
        QCOMPARE(description, QStringLiteral("Test Realm at 127.0.0.1"));
        QCOMPARE(prefilledUser, QStringLiteral("user"));
        // The change is announced once, and it carries the typed password, not the stored wrong
        // one.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().first().value<QAuthenticator>().password(), QStringLiteral("secret"));
    }

    void authenticationFormRejected()
    {
        HttpDownloader downloader;
        downloader.setUrl(m_nginx->url(QStringLiteral("/auth/secret.txt")));
        QSignalSpy canceled(&downloader, &FileDownloader::downloadCanceled);
        whenModalAppears(this, [](QWidget *modal) { qobject_cast<QDialog *>(modal)->reject(); });
        downloader.download();
        QCOMPARE(waitForDownload(&downloader), QStringLiteral("aborted: Authentication request canceled."));
        // The wait has already returned the abort text; QTRY_COMPARE gives downloadCanceled time
        // to arrive if it comes later.
        QTRY_COMPARE(canceled.count(), 1);
    }

    void storedCredentialsNotShownToAnotherHost()
    {
        HttpDownloader downloader;
        downloader.setUrl(m_nginx->url(QStringLiteral("/to-other-host")));
        // Without following the redirect the request would never reach the protected file under
        // the other host name.
        downloader.setFollowRedirects(true);
        QAuthenticator stored;
        stored.setUser(QStringLiteral("user"));
        // This password is the correct one. If it were sent on to localhost, the download would
        // complete without a form and the expected abort would not come.
        stored.setPassword(QStringLiteral("secret"));
        downloader.setAuthenticator(stored);

        QString description;
        QString prefilledUser;
        QString prefilledPassword;
        whenModalAppears(this, [&](QWidget *modal) {
            auto *dialog = qobject_cast<QDialog *>(modal);
            QVERIFY(dialog);
            description = dialog->findChild<QLabel *>(QStringLiteral("siteDescription"))->text();
            prefilledUser = dialog->findChild<QLineEdit *>(QStringLiteral("userEdit"))->text();
            prefilledPassword = dialog->findChild<QLineEdit *>(QStringLiteral("passwordEdit"))->text();
            dialog->reject();
        });
        downloader.download();
        QCOMPARE(waitForDownload(&downloader), QStringLiteral("aborted: Authentication request canceled."));
        QCOMPARE(description, QStringLiteral("Test Realm at localhost"));
        // Both fields must be empty: credentials set for the first host may not even be offered
        // for the second.
        QCOMPARE(prefilledUser, QString());
        QCOMPARE(prefilledPassword, QString());
    }

    void canceledWhileAsking()
    {
        // The download is canceled while the form is open: it ends once, as canceled.
        HttpDownloader downloader;
        downloader.setUrl(m_nginx->url(QStringLiteral("/auth/secret.txt")));
        QSignalSpy canceled(&downloader, &FileDownloader::downloadCanceled);
        QSignalSpy aborted(&downloader, &FileDownloader::downloadAborted);
        QSignalSpy completed(&downloader, &FileDownloader::downloadCompleted);
        whenModalAppears(this, [&downloader](QWidget *modal) {
            // The order matters: the download is canceled while the form is still open, and only
            // then is the form closed. The rejection that follows must not turn the result into an
            // abort.
            downloader.cancelDownload();
            qobject_cast<QDialog *>(modal)->reject();
        });
        downloader.download();
        QCOMPARE(waitForDownload(&downloader), QStringLiteral("canceled"));
        // Another 200 ms of event processing lets a late second signal arrive, so the counts below
        // would reveal it.
        QTest::qWait(200);
        QCOMPARE(canceled.count(), 1);
        QCOMPARE(aborted.count(), 0);
        QCOMPARE(completed.count(), 0);
    }

    void certificateBox()
    {
        // Cancel refuses.
        {
            // Each half has its own downloader, so the box must appear again after the first
            // refusal.
            HttpDownloader downloader;
            downloader.setUrl(m_nginx->tlsUrl(QStringLiteral("/plain.txt")));
            QString title;
            whenModalAppears(this, [&title](QWidget *modal) {
                auto *box = qobject_cast<QMessageBox *>(modal);
                QVERIFY(box);
                title = box->windowTitle();
                // With Cancel as the default button, pressing Enter refuses the certificate.
                QCOMPARE(box->defaultButton(), box->button(QMessageBox::Cancel));
                box->button(QMessageBox::Cancel)->click();
            });
            // The expectation has to be set before the download starts, and the test fails if no
            // warning matching it is logged.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("self-signed")));
            downloader.download();
            QVERIFY(waitForDownload(&downloader).contains(QLatin1String("is not trusted")));
            QCOMPARE(title, QStringLiteral("Secure Connection Failed"));
        }
        // "Try again" accepts the certificate for this host.
        {
            HttpDownloader downloader;
            downloader.setUrl(m_nginx->tlsUrl(QStringLiteral("/plain.txt")));
            whenModalAppears(this, [](QWidget *modal) {
                auto *box = qobject_cast<QMessageBox *>(modal);
                // The button is found by its label. If the label changes, nothing is clicked and
                // the box stays open.
                for (QAbstractButton *button : box->buttons()) {
                    if (button->text() == QLatin1String("Try again"))
                        button->click();
                }
            });
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("self-signed")));
            downloader.download();
            QCOMPARE(waitForDownload(&downloader), QStringLiteral("completed"));
            QCOMPARE(readFile(downloader.resultFileName()), QByteArray("plain\n"));
        }
    }
};

// The dialogs are widgets and need a QApplication, so the variant without a GUI will not do here.
QTEST_MAIN(tst_HttpDownloaderDialogs)
#include "tst_httpdownloaderdialogs.moc"
