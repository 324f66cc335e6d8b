#include <gui/proxycredentialsdialog.h>
#include <gui/serverauthenticationdialog.h>

#include <QtCore/QTimer>
#include <QtNetwork/QAuthenticator>
#include <QtTest/QtTest>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

using namespace Ostra;

class tst_CredentialDialogs : public QObject
{
    Q_OBJECT

private slots:
    void serverAuthentication()
    {
        FileTaskItem item(QStringLiteral("http://repo.test/Updates.xml"));
        QAuthenticator auth;
        auth.setUser(QStringLiteral("alice"));
        item.insert(TaskRole::Authenticator, QVariant::fromValue(auth));
        ServerAuthenticationDialog dialog(QStringLiteral("Realm at repo.test"), item);
        QVERIFY(dialog.isModal());
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("detailLabel"))->text(), QStringLiteral("Realm at repo.test"));
        auto *password = dialog.findChild<QLineEdit *>(QStringLiteral("passwordEdit"));
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        QCOMPARE(dialog.user(), QStringLiteral("alice"));

        QTimer::singleShot(0, &dialog, [&dialog, password] {
            password->setText(QStringLiteral("s3cret"));
            dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        });
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        QCOMPARE(dialog.password(), QStringLiteral("s3cret"));

        ServerAuthenticationDialog rejected(QStringLiteral("x"), FileTaskItem());
        QTimer::singleShot(0, &rejected, &QDialog::reject);
        QCOMPARE(rejected.exec(), int(QDialog::Rejected));
    }

    void proxyCredentials()
    {
        QNetworkProxy proxy(QNetworkProxy::HttpProxy, QStringLiteral("proxy.test"), 3128, QStringLiteral("bob"));
        ProxyCredentialsDialog dialog(proxy);
        QVERIFY(dialog.isModal());
        QVERIFY(dialog.findChild<QLabel *>(QStringLiteral("introLabel"))->text().contains(QLatin1String("proxy.test:3128")));
        QCOMPARE(dialog.userName(), QStringLiteral("bob"));
        dialog.setUserName(QStringLiteral("carol"));
        dialog.setPassword(QStringLiteral("pw"));
        QTimer::singleShot(0, &dialog, &QDialog::accept);
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        QCOMPARE(dialog.userName(), QStringLiteral("carol"));
        QCOMPARE(dialog.password(), QStringLiteral("pw"));
    }
};

QTEST_MAIN(tst_CredentialDialogs)
#include "tst_credentialdialogs.moc"
